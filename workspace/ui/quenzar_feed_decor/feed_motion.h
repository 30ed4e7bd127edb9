#pragma once

// Whether the feed's drawings may move at a place of the widget tree, and
// the watch that tells a clock's owner when that may have changed. They sit
// here, below the feed's screens, because the decorations that the feed
// places follow the same rule.

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace velk::ui {

class PlatformSettings;

// False while the nearest platform settings ask for reduced motion;
// otherwise whether the widget is shown, so a page under an opaque route or
// held hidden by the shell does not animate.
bool feedMoves(const QWidget* widget);

// Calls `onChange` whenever `feedMoves(widget)` may have changed: the
// settings above announced a change, the widget was shown or hidden (also
// through an ancestor), or it moved to another parent. It goes with the
// widget.
class FeedMotionWatch final : public QObject {
    Q_OBJECT
public:
    FeedMotionWatch(QWidget* widget, std::function<void()> onChange);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget* _widget;
    std::function<void()> _onChange;
    QPointer<PlatformSettings> _settings;
    QMetaObject::Connection _connection;
};

// Keeps a purely decorative layer out of the accessibility tree and out of
// the mouse's way.
void markDecorative(QWidget* widget);

} // namespace velk::ui
