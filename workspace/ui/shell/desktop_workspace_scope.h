#pragma once

// What the desktop frame tells the pages inside it: whether focus mode is on
// (the page has the whole window), how to toggle it, whether the studio pane
// beside the terminal is shown and how to toggle it (none while the window is
// too narrow for it). The terminal page and the order-flow page read it for
// their focus and studio buttons; they find it without linking the frame.

#include <QObject>

#include <functional>

class QWidget;

namespace velk::ui {

class DesktopWorkspaceScope final : public QObject {
    Q_OBJECT
public:
    struct State {
        bool focusMode = false;
        std::function<void()> toggleFocus;
        // None while the studio cannot open.
        std::function<void()> toggleStudio;
        bool studioVisible = false;
    };

    // Becomes a child of `host`, seen by every widget at or below it.
    explicit DesktopWorkspaceScope(QWidget* host);
    DesktopWorkspaceScope(QWidget* host, State state);

    bool focusMode() const { return _state.focusMode; }
    bool studioVisible() const { return _state.studioVisible; }
    bool studioOffered() const { return static_cast<bool>(_state.toggleStudio); }
    void toggleFocus() const;
    // Does nothing while the studio is not offered.
    void toggleStudio() const;

    // Takes the frame's new state. Announces only when the focus flag, the
    // studio-visible flag or the presence of the studio action changed: a
    // freshly made action alone rebuilds no page.
    void setState(State state);

    // The nearest scope at or above the widget, or none.
    static DesktopWorkspaceScope* maybeOf(const QWidget* widget);

Q_SIGNALS:
    void changed();

private:
    State _state;
};

} // namespace velk::ui
