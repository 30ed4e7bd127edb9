#pragma once

// The compact terminal page's state without its widgets: the market and
// timeframe, the loaded snapshot, seed and chart, the live view, the refresh
// schedule and the ticket's texts. Screens rebuild on `changed()`; tests drive
// it against the fake service without a window.

#include "app/accounts/account_api.h"
#include "app/auth/session_records.h"
#include "app/terminal/chart_frame.h"
#include "app/terminal/terminal_api.h"
#include "app/terminal/terminal_state.h"
#include "app/terminal/trade_intent.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velk::trading {
class QuoteSubscription;
}

namespace velk::app {

// What the account workspace hands the page from the program's host besides
// its inputs. Left empty: a lifecycle of the page's own that stays resumed,
// and the system's timers.
struct TerminalPageServices {
    platform::AppLifecycle* lifecycle = nullptr;
    platform::TimerFactory* timers = nullptr;
};

// The chosen account and who it belongs to; a change of either boots the page
// again.
struct TerminalPageInputs {
    AuthSession session;
    AccountCatalog catalog;
    VelkAccount account;
    std::function<void()> returnToAccounts;
    std::function<void()> openBots;
};

// The shown decimals of a market's prices: 3 for gold and the yen, else 5.
int terminalPrecision(const QString& market);

class TerminalReview;

class TerminalPageState final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 chartReloadMs = 60'000;
    static constexpr qint64 followRequestMs = 1'000;
    static constexpr qint64 refusedRefreshMs = 60'000;
    static constexpr qint64 connectedRefreshMs = 15'000;
    static constexpr qint64 disconnectedRefreshMs = 5'000;
    static constexpr qint64 tickMs = 1'000;
    static inline const QString initialStopDistance = QStringLiteral("5000");

    // Which line a failure is shown on; each has its own sentence for a
    // failure that brings none.
    enum class FailureLine { book, chart };

    // `api` must outlive the object. Starts at once: boots and ticks.
    TerminalPageState(VelkTerminalApi& api, TerminalPageInputs inputs, TerminalPageServices services = {},
                      QObject* parent = nullptr);
    ~TerminalPageState() override;

    // New inputs from the account workspace. The same session and an account
    // of the same id change nothing but the catalogue kept for later reads.
    void setInputs(TerminalPageInputs inputs);
    // Ends the page: nothing loads, listens or ticks any more. Also on destruction.
    void end();

    QCoro::Task<void> boot();
    QCoro::Task<void> loadChart();
    QCoro::Task<void> loadBook();
    void listen(const TerminalState& state);
    void schedule();
    void stopStreams();
    QCoro::Task<void> changeMarket(QString market);
    QCoro::Task<void> changeFrame(QString timeframe);

    // The ticket's trading steps. Each goes through the client only, saves
    // nothing itself and is never repeated: after a failure the page only
    // reads the request's result again. A step refuses to start while
    // another runs (`busy`).
    //
    // Reviews `side` of an order built from the ticket's fields, or with a
    // `position` of the book, the close of that position.
    QCoro::Task<void> prepare(QString side, std::optional<Json> position = std::nullopt);
    // Cancels the held request while it still awaits confirmation.
    QCoro::Task<void> dismiss();
    // Reads the pending flag again; a failed read sets it.
    QCoro::Task<void> refreshFence();
    // Whether a review of the held intent may open now.
    bool canReview() const;
    // A review of the held intent, captured with the terminal state and the
    // session of this moment; none when `canReview` is false.
    std::unique_ptr<TerminalReview> review(QObject* parent = nullptr);
    // Sends the confirmation of an open review once its box is ticked.
    QCoro::Task<void> confirm(QPointer<TerminalReview> review);

    // The quote the sections show: the live one, else the snapshot's, else
    // an empty map.
    const Json& quoteInUse() const;

    // The sentence shown for a failure; never empty.
    static QString message(std::exception_ptr failure, FailureLine line);

    void returnToAccounts() const;
    void openBots() const;

    VelkTerminalApi& api() const { return *_api; }
    platform::AppLifecycle& lifecycle() const { return *_lifecycle; }
    platform::TimerFactory& timers() const { return *_timers; }
    const TerminalPageInputs& inputs() const { return _inputs; }
    const VelkClock& clock() const { return _api->clock(); }

    bool mounted() const { return !_ended; }
    const QString& market() const { return _market; }
    const QString& timeframe() const { return _timeframe; }
    int precision() const { return terminalPrecision(_market); }
    const std::optional<TerminalState>& terminalState() const { return _terminalState; }
    const std::optional<TerminalSeed>& seed() const { return _seed; }
    const std::optional<ChartFrame>& frame() const { return _frame; }
    const Json& quenzarSettings() const { return _quenzar; }
    const Json& tolvernSettings() const { return _tolvern; }
    const Json& strategySettings() const { return _strategy; }
    const Json& liveQuote() const { return _liveQuote; }
    bool quenzarShown() const { return _quenzarShown; }
    bool tolvernShown() const { return _tolvernShown; }
    bool quenzarAdded() const { return _quenzarAdded; }
    bool tolvernAdded() const { return _tolvernAdded; }
    bool active() const { return _active; }
    bool bookLoading() const { return _bookLoading; }
    bool chartLoading() const { return _chartLoading; }
    bool busy() const { return _busy; }
    bool pending() const { return _pending; }
    bool connected() const { return _connected; }
    bool refused() const { return _refused; }
    quint64 bookGeneration() const { return _bookGeneration; }
    quint64 chartGeneration() const { return _chartGeneration; }
    quint64 liveGeneration() const { return _liveGeneration; }
    const std::optional<QString>& bookError() const { return _bookError; }
    const std::optional<QString>& chartError() const { return _chartError; }
    const std::optional<TradeIntent>& intent() const { return _intent; }
    const QString& lots() const { return _lots; }
    const QString& stopDistance() const { return _stopDistance; }
    const QString& takeProfitMultiple() const { return _takeProfitMultiple; }
    const QString& executionAllowance() const { return _executionAllowance; }
    double visibleBars() const { return _visibleBars; }
    double scrollOffset() const { return _scrollOffset; }
    double pinchBase() const { return _pinchBase; }
    const std::optional<QPointF>& crosshair() const { return _crosshair; }
    int tabIndex() const { return _tabIndex; }
    bool hasSubscription() const { return _subscription != nullptr; }
    // The refresh and chart timers' intervals while armed.
    std::optional<qint64> refreshDelay() const;
    std::optional<qint64> chartDelay() const;

    // Edits of the ticket's fields, the chart's view and the sections' flags.
    void setLots(const QString& text);
    void setStopDistance(const QString& text);
    void setTakeProfitMultiple(const QString& text);
    void setExecutionAllowance(const QString& text);
    void setTabIndex(int index);
    void setBusy(bool busy);
    void setPending(bool pending);
    void setIntent(std::optional<TradeIntent> intent);
    void setBookError(std::optional<QString> error);
    void setIndicatorShown(bool quenzar, bool shown);
    void setIndicatorAdded(bool quenzar, bool added);
    // Settings of this chart view only; the next chart load sends them.
    void setIndicatorSettings(bool quenzar, Json settings);
    void setView(double visibleBars, double scrollOffset, double pinchBase);
    void setCrosshair(std::optional<QPointF> point);

Q_SIGNALS:
    void changed();

private:
    // Still shown, and the book or chart counter still at `generation`.
    bool sameBook(quint64 generation) const { return !_ended && generation == _bookGeneration; }
    bool sameChart(quint64 generation) const { return !_ended && generation == _chartGeneration; }
    void lifecycleChanged(platform::AppLifecycle::State state);
    void tick();
    void event(const Json& frame, quint64 liveGeneration, const QString& generation, const QString& symbol);
    void armRefresh(qint64 ms);
    void armChart(qint64 ms);
    // Starts a load without waiting for it.
    void startChart();
    void startBook();
    // Boots again after a change of account or session.
    void restart();
    Json chartBody() const;
    // The review input of an order from the ticket's fields, or of the close
    // of `position`; throws FormatError with the sentence to show.
    Json orderInput(const QString& side, const TerminalState& state) const;
    Json closeInput(const Json& position, const TerminalState& state) const;

    VelkTerminalApi* _api;
    TerminalPageInputs _inputs;
    std::unique_ptr<platform::AppLifecycle> _ownLifecycle;
    std::unique_ptr<platform::SystemClock> _ownTimers;
    platform::AppLifecycle* _lifecycle;
    platform::TimerFactory* _timers;
    QMetaObject::Connection _lifecycleConnection;

    QString _market = QStringLiteral("XAU_USD");
    QString _timeframe = QStringLiteral("M1");
    std::optional<TerminalState> _terminalState;
    std::optional<TerminalSeed> _seed;
    std::optional<ChartFrame> _frame;
    Json _quenzar = Json::object();
    Json _tolvern = Json::object();
    Json _strategy = Json::object();
    Json _liveQuote = Json::object();
    bool _quenzarShown = true;
    bool _tolvernShown = true;
    bool _quenzarAdded = true;
    bool _tolvernAdded = true;
    bool _active = true;
    bool _bookLoading = false;
    bool _chartLoading = false;
    bool _busy = false;
    bool _pending = false;
    bool _connected = false;
    bool _refused = false;
    bool _ended = false;
    quint64 _bookGeneration = 0;
    quint64 _chartGeneration = 0;
    quint64 _liveGeneration = 0;
    std::optional<QString> _bookError;
    std::optional<QString> _chartError;
    std::optional<TradeIntent> _intent;
    QString _lots = QStringLiteral("0.01");
    QString _stopDistance = initialStopDistance;
    QString _takeProfitMultiple = QStringLiteral("2");
    QString _executionAllowance = QStringLiteral("20");
    std::unique_ptr<platform::Timer> _refreshTimer;
    std::unique_ptr<platform::Timer> _chartTimer;
    std::unique_ptr<platform::Timer> _ticker;
    qint64 _refreshInterval = 0;
    qint64 _chartInterval = 0;
    std::unique_ptr<trading::QuoteSubscription> _subscription;
    double _visibleBars = 90;
    double _scrollOffset = 0;
    double _pinchBase = 90;
    std::optional<QPointF> _crosshair;
    int _tabIndex = 0;
};

inline const QString connectionInterrupted =
    QStringLiteral("Connection interrupted. Refresh the existing result before another order.");
inline const QString chartUnavailable = QStringLiteral("Chart unavailable. Refresh to try again.");
inline const QString pendingUnchecked =
    QStringLiteral("The saved request could not be checked. Reopen Terminal before another order.");
inline const QString refreshPositionIdentity =
    QStringLiteral("Refresh this position\u2019s native identity before reviewing a close.");

// The ticket's fields by their labels.
namespace ticket_label {
inline const QString lots = QStringLiteral("Lots");
inline const QString stopDistance = QStringLiteral("Stop distance \u00B7 broker points");
inline const QString takeProfit = QStringLiteral("Take profit \u00B7 R multiple");
inline const QString allowance = QStringLiteral("Execution allowance \u00B7 broker points");
} // namespace ticket_label

// One broker review while its dialog is open: the request, terminal state and
// session captured when it opened (a newer snapshot does not change what is
// confirmed), the member's acceptance, and whether the confirmation is being
// sent. It follows the app's lifecycle: leaving the front clears the box. A
// one-second ticker keeps its countdown current.
class TerminalReview final : public QObject {
    Q_OBJECT
public:
    TerminalReview(TradeIntent intent, TerminalState state, AuthSession session, platform::AppLifecycle& lifecycle,
                   platform::TimerFactory& timers, const VelkClock& clock, QObject* parent = nullptr);
    ~TerminalReview() override;

    const TradeIntent& intent() const { return _intent; }
    const TerminalState& state() const { return _state; }
    const AuthSession& session() const { return _session; }
    const VelkClock& clock() const { return *_clock; }
    bool accepted() const { return _accepted; }
    bool submitting() const { return _submitting; }
    bool active() const { return _active; }
    bool open() const { return _open; }
    const std::optional<QString>& error() const { return _error; }
    // The service clock is at or past the review's expiry.
    bool expired() const;
    // Milliseconds until the expiry; 0 once expired.
    qint64 remainingMs() const;
    // The box may be changed, and the confirmation may go once it is ticked.
    bool acceptable() const { return !_submitting && !expired() && _active; }
    bool confirmable() const { return acceptable() && _accepted; }

    void setAccepted(bool accepted);
    void setSubmitting(bool submitting);
    // A failed confirmation: the sentence, and the box cleared.
    void fail(const QString& sentence);
    // Asks the dialog to close (the confirmation went out).
    void requestClose();
    // The dialog closed: no ticks, no lifecycle, nothing more to confirm.
    void finish();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    TradeIntent _intent;
    TerminalState _state;
    AuthSession _session;
    const VelkClock* _clock;
    std::unique_ptr<platform::Timer> _ticker;
    // Fires at the expiry itself, between two ticks.
    std::unique_ptr<platform::Timer> _expiry;
    QMetaObject::Connection _lifecycleConnection;
    bool _accepted = false;
    bool _submitting = false;
    bool _active = true;
    bool _open = true;
    std::optional<QString> _error;
};

} // namespace velk::app
