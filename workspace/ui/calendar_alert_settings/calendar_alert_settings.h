#pragma once

// The small panel in which the member chooses which news alerts reach them.
// The two choices are notification preferences kept by the service, so they
// are read from and saved through the member activity and apply on every
// device. The panel holds nothing of its own: it shows the activity as it
// stands at each change.

#include "workspace/ui/components/support/component_support.h"

#include <QList>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velk::workspace {
class MemberActivity;
}

namespace velk::ui {

class ToggleSwitch;

struct CalendarAlertOption {
    QString key;
    QString title;
    QString subtitle;
};

class CalendarAlertSettings final : public ThemedWidget {
    Q_OBJECT
public:
    // The two choices, in the order shown.
    static const QList<CalendarAlertOption>& options();

    // `current` says whether the page, store, member and activity that
    // opened the panel are still the current ones; nothing is sent when it
    // does not hold. `close` closes the dialog or sheet around the panel.
    CalendarAlertSettings(workspace::MemberActivity* activity, bool alertsEnabled, std::function<bool()> current,
                          std::function<void()> close, QWidget* parent = nullptr);

    // The switch of a preference key ("calendar-alert-<key>").
    ToggleSwitch* toggle(const QString& key) const;
    QLabel* statusLine() const { return _status; }
    QLabel* explanation() const { return _explanation; }
    QPushButton* doneButton() const { return _done; }
    QToolButton* closeButton() const { return _close; }
    // The height the panel asks for at a width, at most 85 % of the screen.
    int heightFor(int width) const;

protected:
    void applyTheme() override;

private:
    void refresh();

    QPointer<workspace::MemberActivity> _activity;
    std::function<bool()> _current;
    std::function<void()> _closePanel;
    QWidget* _body = nullptr;
    QList<ToggleSwitch*> _toggles;
    QList<IconGlyph*> _icons;
    QWidget* _bellTile = nullptr;
    QLabel* _explanation = nullptr;
    QLabel* _status = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _footnote = nullptr;
    IconGlyph* _infoIcon = nullptr;
    QPushButton* _done = nullptr;
    QToolButton* _close = nullptr;
};

} // namespace velk::ui
