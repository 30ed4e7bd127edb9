#pragma once

// What a scroll area without a standing scroll bar shows of the rest: a fade
// over each edge where its content is cut, and a thin bar over the far edge
// while the pointer is over the area. A row that scrolls sideways also
// scrolls with a plain mouse wheel, which turns vertically.
//
// The cues are children of the area laid over its viewport, transparent for
// the pointer except the bar, which drags as a scroll bar does. They follow
// the area's own (hidden) scroll bar, so code that scrolls the area moves them.

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;
class QScrollBar;
class QWidget;

namespace velk::ui {

class ScrollCues final : public QObject {
    Q_OBJECT
public:
    static constexpr int fadeLength = 28;

    // `background` gives the colour the content fades into (what lies under
    // the area); without one, the theme's surface colour.
    ScrollCues(QAbstractScrollArea* area, Qt::Orientation orientation, std::function<QColor()> background = {});

    Qt::Orientation orientation() const { return _orientation; }
    // The fades over the start (top or left) and end (bottom or right) edges,
    // keyed "scroll-cue-start" and "scroll-cue-end"; each shown only while
    // content is cut at its edge.
    QWidget* startFade() const { return _start; }
    QWidget* endFade() const { return _end; }
    // The thin bar, keyed "scroll-cue-bar", shown while the pointer is over
    // the area and the content does not fit.
    QScrollBar* bar() const { return _bar; }
    QColor background() const;

    // Places and shows or hides the cues for the area as it is now.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollBar* areaBar() const;
    // The area while it is whole: null once it is gone and while it is being
    // destroyed, when it is no longer a scroll area (it still sends events).
    QAbstractScrollArea* area() const;

    QPointer<QObject> _area;
    Qt::Orientation _orientation;
    std::function<QColor()> _background;
    QWidget* _start = nullptr;
    QWidget* _end = nullptr;
    QScrollBar* _bar = nullptr;
    bool _hovered = false;
};

// The cues of `area`, made on the first call (later calls return the same).
ScrollCues* installScrollCues(QAbstractScrollArea* area, Qt::Orientation orientation,
                              std::function<QColor()> background = {});

} // namespace velk::ui
