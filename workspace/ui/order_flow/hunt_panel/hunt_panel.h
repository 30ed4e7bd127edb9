#pragma once

// The side panel that reads the main pane's stop-hunt study as text: what is
// hunted now, the current setup, where the resting stops sit and the zones
// already taken. It keeps nothing of its own: at every notification of the
// controller it is filled again, in place, from the controller's cached
// study, so its scroll position survives the tick. Rows that name a price
// call `onPrice` with it.

#include "workspace/core/order_flow/hunt.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velk::order_flow {

class OrderFlowController;
struct FlowHuntLook;

class FlowHuntPanel final : public QWidget {
    Q_OBJECT
public:
    // The table of the STOP ZONES section is wide from this width.
    static constexpr int wideFrom = 270;

    FlowHuntPanel(OrderFlowController* controller, std::function<void(double)> onPrice, QWidget* parent = nullptr);

    // Fills the panel again from the controller.
    void rebuild();
    // The study shown (none while the panel is empty).
    const FlowHuntStudy* shownStudy() const { return _shown.get(); }
    // The scrolling list (key "flow-hunt-panel").
    QScrollArea* list() const { return _scroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* nowSection(const FlowHuntLook& look);
    QWidget* setupSection(const FlowHuntLook& look);
    QWidget* stopZonesSection(const FlowHuntLook& look);
    QWidget* logSection(const FlowHuntLook& look);
    QWidget* section(const QString& title, const QString& tail, const QList<QWidget*>& children,
                     const FlowHuntLook& look);
    QWidget* priceRow(QWidget* row, double price);

    QPointer<OrderFlowController> _controller;
    std::function<void(double)> _onPrice;
    QLabel* _empty;
    QScrollArea* _scroll;
    QWidget* _body;
    QVBoxLayout* _sections;
    FlowHuntStudyPtr _shown;
    bool _wide = false;
    // A refill put off while a row is being pressed.
    bool _waiting = false;
};

} // namespace velk::order_flow
