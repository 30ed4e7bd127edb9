#pragma once

// The panels that lead the chart somewhere: the big trades (the bubbles at or
// above the large-bubble threshold, newest first) and the key levels (walls,
// value area, VWAP, session levels, strong zones and the last price, with
// their distance from the price). Each keeps a small state of its own for
// as long as it is shown: the big-trades list under its key, the key-levels
// list's first centring.

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/insights.h"
#include "workspace/core/order_flow/series.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velk::order_flow {

class OrderFlowController;
class FlowSettings;
class FlowRowList;
class FlowNumberChoice;
class FlowText;

// "Auto" for 0, else "5 XAU" or "2.5 XAU": the large-bubble sizes.
QString flowBubbleLargeLabel(double size);
QList<double> flowBubbleLargeEntries(double current);
// The time cell of a big trade: with seconds on the newest trade's day, else
// the day and the time without seconds.
QString flowBigTradeTime(qint64 time, const QString& firstDay, const QString& zone);

class FlowBigTradesPanel final : public QWidget {
    Q_OBJECT
public:
    FlowBigTradesPanel(OrderFlowController* controller, std::function<void(const FlowBigTrade&)> onSelect,
                       QWidget* parent = nullptr);
    void rebuild();
    FlowRowList* list() const { return _list; }
    // The list in force: the same object until the bars or the threshold change.
    std::shared_ptr<const std::vector<FlowBigTrade>> trades() const { return _trades; }

private:
    QPointer<OrderFlowController> _controller;
    std::function<void(const FlowBigTrade&)> _onSelect;
    FlowNumberChoice* _size;
    FlowText* _auto;
    QWidget* _empty;
    FlowRowList* _list;
    std::shared_ptr<const std::vector<FlowBigTrade>> _trades;
    std::optional<std::pair<qint64, double>> _tradesKey;
};

// The colour of a key level by its kind.
QColor flowKeyLevelColour(const QString& kind, const FlowSettings& settings, bool dark, const QColor& onSurface,
                          const QColor& onSurfaceVariant);

// What a key-level row shows against the last close.
struct FlowKeyLevelView {
    double shown = 0; // the price shown: a zone's nearer edge, or the close inside it
    QString away;
    bool inside = false;
    double tap = 0; // the price a tap passes: a zone's middle
};
FlowKeyLevelView flowKeyLevelView(const FlowKeyLevel& level, std::optional<double> close, const Json* message);
// The first offset of the list: the last price's row in the middle.
double flowKeyLevelsOffset(int priceIndex, int count, double height);

class FlowKeyLevelsPanel final : public QWidget {
    Q_OBJECT
public:
    FlowKeyLevelsPanel(OrderFlowController* controller, std::function<void(double)> onSelect,
                       QWidget* parent = nullptr);
    void rebuild();
    FlowRowList* list() const { return _list; }
    const std::vector<FlowKeyLevel>& levels() const { return _levels; }
    // The offset the list was first put at (none before it had rows).
    std::optional<double> firstOffset() const { return _firstOffset; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void centreOnce();

    QPointer<OrderFlowController> _controller;
    std::function<void(double)> _onSelect;
    QWidget* _empty;
    FlowRowList* _list;
    std::vector<FlowKeyLevel> _levels;
    std::vector<FlowKeyLevelView> _views;
    std::optional<double> _firstOffset;
};

} // namespace velk::order_flow
