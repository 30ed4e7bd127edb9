#pragma once

// The live panels beside the order-flow chart: the tape ("TIME & SALES"),
// the depth ladder and the volume profile. Each reads the main controller
// and fills itself again, in place, at every notification; the figures they
// show come from the pure functions below.

#include "workspace/core/models/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace velk::order_flow {

class OrderFlowController;
class FlowRowList;
class FlowNumberChoice;
class FlowMenuButton;
class FlowText;

// One shown print of the tape.
struct FlowTapeRow {
    qint64 id = 0;
    double at = 0;
    double price = 0;
    double quantity = 0;
    bool buy = false;
    bool large = false;
};
// The prints of `tape` at or above `minimum` XAU, each marked when its trade
// belongs to a large group of the whole tape for the alert size.
std::vector<FlowTapeRow> flowTapeShown(const Json& tape, double minimum, double alertSize, const Json* message);
// "● ↓2.250" for a large sell of 2,250 units.
QString flowTapeSize(const FlowTapeRow& row, const Json* message);

// One price step of the ladder.
struct FlowLadderStep {
    qint64 price = 0;
    double bid = 0;
    double ask = 0;
};
// The book's levels grouped into steps of `group` units, highest first.
std::vector<FlowLadderStep> flowLadderSteps(const Json& book, qint64 group);
// "0.15" from the first ask and bid, or "—" when a side is empty.
QString flowSpreadText(const Json& book, const Json* message);

// One profile row: its price and the two volumes.
struct FlowProfileRow {
    double price = 0;
    double a = 0;
    double b = 0;
};
// The readable rows of a profile object, last listed first.
std::vector<FlowProfileRow> flowProfileRows(const Json& profile);
// The widths of a profile row's two segments (first: B in the buy colour,
// second: A) inside `width`, by weights max(⌊B⌋, 1) and max(⌊A⌋, 1).
std::pair<double, double> flowProfileSegments(const FlowProfileRow& row, double width);

class FlowTapePanel final : public QWidget {
    Q_OBJECT
public:
    explicit FlowTapePanel(OrderFlowController* controller, QWidget* parent = nullptr);
    void rebuild();
    FlowRowList* list() const { return _list; }
    const std::vector<FlowTapeRow>& shown() const { return _rows; }

private:
    QPointer<OrderFlowController> _controller;
    QPushButton* _pause;
    FlowNumberChoice* _minimum;
    FlowText* _paused;
    FlowNumberChoice* _alert;
    QPushButton* _sound;
    FlowRowList* _list;
    std::vector<FlowTapeRow> _rows;
};

class FlowLadderPanel final : public QWidget {
    Q_OBJECT
public:
    explicit FlowLadderPanel(OrderFlowController* controller, QWidget* parent = nullptr);
    void rebuild();
    FlowRowList* list() const { return _list; }
    const std::vector<FlowLadderStep>& steps() const { return _steps; }

private:
    QPointer<OrderFlowController> _controller;
    FlowText* _spread;
    QWidget* _syncing;
    FlowRowList* _list;
    std::vector<FlowLadderStep> _steps;
    double _scale = 1;
};

class FlowProfilePanel final : public QWidget {
    Q_OBJECT
public:
    explicit FlowProfilePanel(OrderFlowController* controller, QWidget* parent = nullptr);
    void rebuild();
    FlowRowList* list() const { return _list; }
    FlowMenuButton* scopeButton() const { return _scope; }
    // Stores a scope ("session" or "visible") and asks for a new view.
    void chooseScope(const QString& scope);
    const std::vector<FlowProfileRow>& rows() const { return _rows; }

private:
    QPointer<OrderFlowController> _controller;
    FlowMenuButton* _scope;
    FlowText* _facts[3];
    QWidget* _empty;
    FlowRowList* _list;
    std::vector<FlowProfileRow> _rows;
    double _scale = 1;
    double _poc = 0;
    bool _hasPoc = false;
};

} // namespace velk::order_flow
