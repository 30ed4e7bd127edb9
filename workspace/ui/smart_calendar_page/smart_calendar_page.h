#pragma once

// The member's news calendar ("/app/smart-calendar"): the scheduled USD
// releases that move gold, a live countdown to the next one, each release's
// figures and, after it, the service's note on gold's reaction. The calendar
// is read through the workspace store and kept fresh while the workspace may
// read; a saved or unreadable copy says so.

#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/smart_calendar/smart_calendar.h"
#include "workspace/ui/components/support/component_support.h"

#include <QDateTime>
#include <QPointer>

#include <QCoroTask>

#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velk::platform {
class Timer;
}

namespace velk::workspace {
class MemberActivity;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class SmartCalendarNextCard;

class SmartCalendarPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int maxContentWidth = 1100;
    inline static const QString resourceKey = QStringLiteral("smart-calendar");
    inline static const QString resourcePath = QStringLiteral("/api/smart-calendar");
    // Every time the page shows is broker-day time, whatever the device's zone.
    inline static const QString subtitle = QStringLiteral("USD releases · Gold context · Cambodia time (UTC+7)");

    // `eventId` is the release to put on top (from a news alert's link).
    SmartCalendarPage(workspace::VelkStore& store, bool embedded, std::optional<QString> eventId = std::nullopt,
                      QWidget* parent = nullptr);
    ~SmartCalendarPage() override;

    // New inputs for the page kept by its builder; another store closes the
    // alert settings and reads at once.
    void setInputs(workspace::VelkStore& store, bool embedded, std::optional<QString> eventId);

    workspace::VelkStore* store() const;
    bool embedded() const { return _embedded; }
    std::optional<QString> eventId() const { return _eventId; }
    bool showsReleased() const { return _showReleased; }
    void setShowReleased(bool released);
    bool readsAllowed() const { return _readsAllowed; }
    // The open alert settings (dialog or sheet), or none.
    QDialog* alertRoute() const;
    // How often the page's content and its next-release card were built.
    int contentBuilds() const { return _contentBuilds; }
    SmartCalendarNextCard* nextCard() const { return _nextCard; }

protected:
    void applyTheme() override;
    bool event(QEvent* event) override;

private:
    void watchStore();
    void load(bool force = false);
    void loadAfterFrame();
    void schedule();
    void lifecycleChanged(platform::AppLifecycle::State state);
    void scheduleRebuild();
    void rebuild();
    void tick();
    QDateTime clockNow() const;
    QCoro::Task<void> openAlertSettings(bool alertsEnabled);
    void dismissAlertSettings();

    QWidget* buildHeading(bool withData, bool loading);
    QWidget* buildEvent(const workspace::SmartCalendarEvent& event, bool analysisFirst, const QDateTime& now,
                        const QString& aiState);

    QPointer<workspace::VelkStore> _store;
    bool _embedded;
    std::optional<QString> _eventId;
    bool _readsAllowed = true;
    bool _showReleased = false;
    bool _rebuildPending = false;
    int _contentBuilds = 0;
    bool _builtDark = false;
    std::unique_ptr<platform::Timer> _refreshTimer;
    std::unique_ptr<platform::Timer> _tickTimer;
    QMetaObject::Connection _storeChanged;
    QMetaObject::Connection _lifecycleChanged;
    QPointer<QDialog> _alertRoute;
    QPointer<workspace::MemberActivity> _alertActivity;

    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _content = nullptr;
    QPointer<SmartCalendarNextCard> _nextCard;
};

// The next release with its live countdown; only this card is rebuilt by the
// page's one-second tick. Keyed "calendar-next-<impact in lower case>".
class SmartCalendarNextCard final : public AdaptiveWidget {
    Q_OBJECT
public:
    SmartCalendarNextCard(const workspace::SmartCalendarEvent& event, const QDateTime& now, QWidget* parent = nullptr);

    void setNow(const QDateTime& now);
    int builds() const { return _builds; }
    QString note() const;
    QString countdown() const;
    QString windowLabel() const;

protected:
    int arrangementFor(int width) const override { return width >= 700 ? 1 : 0; }
    void arrange(int sideBySide) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fill();

    workspace::SmartCalendarEvent _event;
    QDateTime _now;
    int _builds = 0;
    QWidget* _left;
    QWidget* _right;
    QLabel* _note;
    QLabel* _window;
    FittedText* _countdown;
};

} // namespace velk::ui
