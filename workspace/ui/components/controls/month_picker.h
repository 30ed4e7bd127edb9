#pragma once

// The month switcher of the history pages: the selected month and buttons to
// the month before and after it. The month after is offered only while the
// selected month lies before the current one.

#include "workspace/ui/components/support/component_support.h"

#include <QDate>
#include <QDateTime>
#include <QObject>

#include <concepts>
#include <type_traits>

class QLabel;
class QToolButton;

namespace velk::platform {
class Clock;
}

namespace velk::ui {

class MonthPicker final : public ThemedWidget {
    Q_OBJECT
public:
    // `clock` tells the current month (local time); it must outlive the picker.
    MonthPicker(const QDate& month, const platform::Clock& clock, QWidget* parent = nullptr);

    // The month shown (its first day).
    QDate month() const { return _month; }
    // Shows another month, as the store announces it.
    void setMonth(const QDate& month);

    QLabel* monthLabel() const { return _label; }
    QToolButton* previousButton() const { return _previous; }
    QToolButton* nextButton() const { return _next; }

    // "January 2026" in the default locale.
    static QString monthText(const QDate& month);

Q_SIGNALS:
    // The member chose the month before or after (its first day).
    void monthSelected(const QDate& month);

protected:
    void applyTheme() override;
    void showEvent(QShowEvent* event) override;

private:
    void step(int months);
    void refresh();

    QDate _month;
    const platform::Clock& _clock;
    QLabel* _label;
    QToolButton* _previous;
    QToolButton* _next;
};

// A picker that shows the store's selected month and moves it through the
// store's month selection. The store is a QObject with a `changed` signal,
// `month()` (a date or a local date-time) and `setMonth(...)` taking a
// date-time or a date.
template <class Store>
MonthPicker* monthPickerFor(Store* store, const platform::Clock& clock, QWidget* parent = nullptr)
{
    const auto monthOf = [](Store* s) -> QDate {
        const auto value = s->month();
        if constexpr (std::same_as<std::remove_cvref_t<decltype(value)>, QDateTime>)
            return value.date();
        else
            return QDate(value);
    };
    auto* picker = new MonthPicker(monthOf(store), clock, parent);
    QObject::connect(store, &Store::changed, picker, [picker, store, monthOf] { picker->setMonth(monthOf(store)); });
    QObject::connect(picker, &MonthPicker::monthSelected, store, [store](const QDate& month) {
        if constexpr (requires { store->setMonth(QDateTime(month, QTime(0, 0))); })
            store->setMonth(QDateTime(month, QTime(0, 0)));
        else
            store->setMonth(month);
    });
    return picker;
}

} // namespace velk::ui
