#pragma once

// The chart trade dock's state: a small trading panel of the chart terminal
// for the chart's instrument. It keeps its own copy of the trading snapshot,
// current through reads of /api/trading (every 3 s, about every 15 s while
// the trading stream is live) and through the stream itself, hands the
// terminal the positions of the traded symbol and the closed trades, and
// runs the chart review: a Sell or Buy asks the broker for a review (or
// sends a one-tap order), a held review is confirmed once, and every sent
// order is followed to its broker result. Nothing is resent by the dock.
//
// It owns no widget; NativeChartTradeDock shows it and rebuilds on changed().
// Values keep the names the screen reads them by, which is why they are
// public; only the state writes them.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trade_command.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/core/trading_quotes/workspace_trading.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace velk::platform {
class Timer;
}

namespace velk::trading {
class QuoteSubscription;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui::chart_trading {

// What the chart terminal gives the dock each time it rebuilds it.
struct NativeChartTradeDockInputs {
    // The workspace store of the selected account.
    QPointer<workspace::VelkStore> store;
    // The store's service client as the trading streams reach it.
    trading::WorkspaceTrading trading;
    // "XAU_USD".
    QString instrument;
    // The terminal is the page in front.
    bool active = true;
    // The decorated open positions of the dock's symbol.
    std::function<void(const models::JsonList&)> onPositions;
    // The closed trades of a read.
    std::function<void(const models::JsonList&)> onClosedTrades;
    // The account's chart-trading settings.
    Json layout = Json::object();
    std::function<void(const Json&)> onLayout;
    // Only the header shows.
    bool collapsed = false;
    std::function<void()> onToggle;
    // The header's drag (given only for the movable panel): start, update, end.
    std::function<void(QPointF)> start;
    std::function<void(QPointF)> move;
    std::function<void(QPointF)> finish;
    // The tallest the floating dock may be; unbounded when docked.
    double maxHeight = std::numeric_limits<double>::infinity();
    bool docked = false;
};

class ChartTradeDockState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 tickMs = 1'000;
    static constexpr qint64 pollMs = 3'000;
    static constexpr qint64 saveDelayMs = 400;
    static constexpr qint64 streamReadGapSeconds = 15;
    static constexpr qint64 freshQuoteSeconds = 14;
    static constexpr double maxRiskPercent = 5;
    static constexpr double maxTargetPrice = 100'000'000;
    static constexpr int listedPositions = 5;

    static QString reconnectingSentence() { return QStringLiteral("Trade channel reconnecting"); }

    // Creation: the fields from the layout, the 1 s repaint and 3 s read
    // timers, a forgotten trading refusal. The first read follows the first
    // frame once the screen reports itself shown.
    explicit ChartTradeDockState(NativeChartTradeDockInputs inputs, QObject* parent = nullptr);
    ~ChartTradeDockState() override;

    const NativeChartTradeDockInputs& inputs() const { return _inputs; }
    // New inputs of the terminal: activity, instrument, layout, placement.
    void setInputs(NativeChartTradeDockInputs inputs);
    // The screen is shown (true after its first frame) or hidden.
    void setShown(bool shown);
    bool shown() const { return _shown; }
    // Removal: the end signal completes and nothing of the dock runs again.
    void dispose();

    // --- Derived values ------------------------------------------------------------
    const trading::TradingSnapshot& snapshot() const { return *_snapshot; }
    Json quote() const;
    Json manual() const;
    bool samplePreview() const;
    bool quoteFresh() const;
    bool orderInFlight() const;
    // The size and the stop distance as numbers (0 for an empty or unreadable field).
    double size() const;
    double stopDistance() const;
    bool canTrade() const;
    // {"buyTargetPrice", "sellTargetPrice"}: 0 for a blank field, NaN for unreadable text.
    Json targetSettings() const;
    // The side's take-profit error ("buy" or "sell"); empty when none applies.
    QString targetError(const QString& side) const;
    QString statusText() const;
    // Whole seconds left on the held review (rounded up); 0 when it expired or has no expiry.
    qint64 reviewSecondsLeft() const;
    bool reviewExpired() const;
    bool canConfirm() const;
    // The decorated positions of the dock's symbol in snapshot order.
    models::JsonList chartPositions() const;
    Json chartPosition(const Json& position) const;

    // --- Form -------------------------------------------------------------------------
    void setRiskMode(const QString& mode);
    void setSizeText(const QString& text);
    void setStopDistanceText(const QString& text);
    void setTargetText(const QString& side, const QString& text);
    void setSettingsOpen(bool open);
    // Empties the held review; nothing is sent.
    void cancelReview();
    // One of the layout's switches ("showPositions", "showHistory"), handed back at once.
    void setLayoutSwitch(const QString& key, bool on);

    // --- Work ----------------------------------------------------------------------------
    QCoro::Task<void> _load();
    // The sample workspace has no trading snapshot: its book is the one the
    // store's own sample reads give the Positions and History pages.
    QCoro::Task<void> _loadSampleBook();
    void _watch();
    // Debounced hand-back of the chart-trading settings.
    void _save();
    // A side asks for a review (or sends a one-tap order); none confirms the held review.
    QCoro::Task<void> _trade(std::optional<QString> side = std::nullopt);

    // --- Values ------------------------------------------------------------------------
    QString riskMode = QStringLiteral("lots");
    QString symbol;
    QString sizeText = QStringLiteral(".01");
    QString stopDistanceText;
    QString buyTargetText;
    QString sellTargetText;
    Json review = Json::object();
    QString loadMessage;
    QString tradeMessage;
    // The trade message tells of an order whose broker outcome is still open
    // (a sent order whose answer was lost, or one still being checked), and
    // that order's id when known. Such a message stays until a read shows the
    // order settled; any other message gives way to the member's next edit.
    bool tradeMessageOpen = false;
    QString tradeMessageOrder;
    bool busy = false;
    bool settingsOpen = false;
    bool loading = false;
    quint64 generation = 0;
    QString watchKey;
    bool streamConnected = false;
    // Device milliseconds of the last good read.
    std::optional<qint64> lastRead;

Q_SIGNALS:
    void changed();

private:
    void repaint();
    qint64 deviceNow() const;
    void applyRead(Json reply);
    void onFrame(const QString& key, const Json& frame);
    void cancelSubscription();
    void resetForInstrument();
    void handPositions(const models::JsonList& positions);
    void handSampleBook(workspace::VelkStore& store);
    // The trade message follows the order it tells of to its settled state.
    void followTradeMessage();
    // An edit of the form: a message about a settled order has had its say.
    void formEdited();
    void setTradeMessage(QString message, bool open = false, QString order = {});
    void afterNextFrame(std::function<void()> work);

    NativeChartTradeDockInputs _inputs;
    trading::TradingSnapshotPtr _snapshot;
    bool _shown = false;
    bool _gone = false;
    bool _firstRead = false;
    // What the sample's book last handed the terminal; null until it has for
    // this instrument. It is handed again only when it changed, so the
    // terminal is not rebuilt on every poll over the same canned data.
    Json _sampleBook;
    order_entry::TradingEndSignal _stopSignal;
    std::unique_ptr<trading::QuoteSubscription> _quotes;
    std::unique_ptr<platform::Timer> _tickTimer;
    std::unique_ptr<platform::Timer> _pollTimer;
    std::unique_ptr<platform::Timer> _saveTimer;
};

} // namespace velk::ui::chart_trading
