#pragma once

// The floating panel that carries the terminal's trade dock over the chart.
// It spans the chart area and places its content inside it: where the member
// dragged it, else at the stored fractions of the area, else 10 from the
// right and 30 from the bottom, always kept 8 inside the edges. Only the
// content (and its shadow) takes the pointer; the rest of the area passes
// it to the chart below.
//
// The first place it shows becomes its drag offset, so a shrinking area only
// clamps the panel and it returns to its place when the area grows again.
// The stored fractions change only at a drag end and on resetPosition.

#include "workspace/core/models/json.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace velk::ui::chart_terminal {

// A drag step of the content's handle, in global coordinates.
using MovableTradePanelDrag = std::function<void(QPointF)>;

struct MovableTradePanelInputs {
    // The stored place: `collapsed`, and `x`, `y` as fractions of the area.
    Json layout = Json::object();
    // A new map to store.
    std::function<void(const Json&)> onLayout;
    // The panel's rectangle in the area.
    std::function<void(const QRectF&)> onRect;
    // Builds (or hands new inputs to) the content, given the drag start, move
    // and end and the tallest the content may be.
    std::function<QWidget*(MovableTradePanelDrag, MovableTradePanelDrag, MovableTradePanelDrag, double)> content;
};

// `offset` kept 8 inside the area for a panel of `panel` size; at 8 when the
// area is too small for it.
QPointF boundTradePanel(QPointF offset, QSizeF area, QSizeF panel);

class MovableTradePanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal margin = 8;
    static constexpr qreal defaultRight = 10;
    static constexpr qreal defaultBottom = 30;
    static constexpr QSizeF unmeasured{232, 220};

    explicit MovableTradePanel(MovableTradePanelInputs inputs, QWidget* parent = nullptr);

    void setInputs(MovableTradePanelInputs inputs);
    // Forgets the drag offset and the stored fractions (keeping `collapsed`);
    // reports no rectangle.
    void resetPosition();
    // Measures the content again after the frame and remembers where it shows.
    void resized();

    QWidget* content() const { return _content.data(); }
    QSizeF areaSize() const { return _area; }
    QSizeF panelSize() const { return _panel; }
    std::optional<QPointF> dragOffset() const { return _dragOffset; }
    // Where the panel shows now.
    QPointF shownPosition() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildContent();
    // Measures and moves the content to the shown position.
    void place();
    void dragStart(QPointF global);
    void dragMove(QPointF global);
    void dragEnd();
    void reportRect(QPointF position);
    double contentMaxHeight() const;

    MovableTradePanelInputs _inputs;
    QPointer<QWidget> _content;
    QSizeF _area{0, 0};
    QSizeF _panel = unmeasured;
    std::optional<QPointF> _dragOffset;
    QPointF _lastDrag;
    double _builtMaxHeight = -1;
    bool _placing = false;
    bool _placePosted = false;
    bool _awaitingArea = false;
};

} // namespace velk::ui::chart_terminal
