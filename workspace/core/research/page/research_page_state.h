#pragma once

// The research page's state: the member's inputs, the streamed server research
// with its progress and cancel, the result and the restore of the report kept
// on this device, and the page's view remembered per member. A plain QObject:
// screens rebuild on changed(), one signal per update.

#include "workspace/core/models/json.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

class AbortTrigger;
class VelkStore;

// What an input control may change through `changeInputs`.
struct ResearchInputs {
    QString instrument = QStringLiteral("XAU_USD");
    QString timeframe = QStringLiteral("M5");
    QDate start;
    QDate end;
    // A copy of the member's "preferences" document.
    Json preferences = Json::object();
};

class ResearchPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int sectionCount = 4;

    static QString premiumStrategy() { return QStringLiteral("quenzar-premium"); }
    static QString restoredNotice()
    {
        return QStringLiteral("Saved report restored on this device. Run again for updated market data.");
    }
    static QString restoreFailedNotice()
    {
        return QStringLiteral("Saved report could not be restored. You can run research again.");
    }
    static QString notSavedNotice()
    {
        return QStringLiteral("Results are available, but could not be saved on this device.");
    }
    static QString sampleError() { return QStringLiteral("Sign in to run research with provider history."); }
    static QString cancelledError() { return QStringLiteral("Research cancelled. No partial result was saved."); }
    // For failures that bring no sentence of their own: no head in time, a
    // dropped connection.
    static QString unreachableError();

    // `store` must outlive the state. Any id but "quenzar-premium" is the
    // Tessary strategy.
    ResearchPageState(VelkStore& store, QString companyStrategy, QObject* parent = nullptr);
    // Closes the state when the page did not.
    ~ResearchPageState() override;

    // --- Inputs and the values derived from the strategy id ---------------------
    VelkStore& store() const { return _store; }
    QString companyStrategy() const { return _companyStrategy; }
    bool premium() const { return _premium; }
    // The key of the strategy's rules in the preferences and in the shipped configuration.
    QString strategyKey() const;
    // The market key of the cached report.
    QString reportMarket() const;
    QString strategyName() const { return strategyName(_companyStrategy); }
    static QString strategyName(const QString& companyStrategy);

    // --- State -------------------------------------------------------------------
    const ResearchInputs& inputs() const { return _inputs; }
    QString instrument() const { return _inputs.instrument; }
    QString timeframe() const { return _inputs.timeframe; }
    QDate start() const { return _inputs.start; }
    QDate end() const { return _inputs.end; }
    const Json& preferences() const { return _inputs.preferences; }
    // The latest progress event of the running research (an empty map when none).
    const Json& progress() const { return _progress; }
    // The last completed or restored result; shared and never changed, so
    // views and worker tasks may hold it.
    const std::shared_ptr<const Json>& result() const { return _result; }
    const std::optional<QString>& error() const { return _error; }
    bool running() const { return _running; }
    bool stale() const { return _stale; }
    const std::optional<QString>& notice() const { return _notice; }
    int section() const { return _section; }
    int tradePage() const { return _tradePage; }
    quint64 runGeneration() const { return _runGeneration; }
    QString filter() const { return _filter; }
    const std::optional<Json>& openingTrade() const { return _openingTrade; }
    const std::optional<QDate>& calendarMonth() const { return _calendarMonth; }
    // Completed to abort the running request; none before the first run.
    AbortTrigger* cancelSignal() const;
    // Not closed: late work of this page may still change it.
    bool isOpen() const { return !_closed; }

    // --- Dates ---------------------------------------------------------------------
    // Today in the broker day's zone (UTC+7), on the store's clock.
    QDate today() const;
    // The same day `months` calendar months before today, on the last day
    // of that month when it is shorter.
    QDate monthsAgo(int months) const;
    // "yyyy-MM-dd".
    static QString day(const QDate& date);

    // --- View ------------------------------------------------------------------------
    // This page's remembered view (an empty map when none).
    Json savedView() const;
    // Remembers this page's view, keeping the other strategy page's one.
    void saveView();

    // --- Life cycle ------------------------------------------------------------------
    // Called by the page after its first frame: loads the "preferences"
    // document, takes the remembered view and restores the cached report.
    // Never throws.
    QCoro::Task<void> open();
    // Shows the report cached for the current inputs, when there is one.
    QCoro::Task<void> restoreReport();
    // Runs the research of the current inputs. Never throws: failures become
    // `error`.
    QCoro::Task<void> run();
    // Abandons the running research.
    void cancel();
    // Applies an input change: a shown result becomes stale, the error goes,
    // the trade list starts again; then the view is remembered.
    void changeInputs(const std::function<void(ResearchInputs&)>& mutation);
    // Remembers the view, abandons a running research and ends every later
    // change by work this page started.
    void close();

    // --- Selections of the result views -----------------------------------------------
    // Clamped to 0..3; remembers the view.
    void setSection(int section);
    void setTradePage(int page);
    // Starts the trade list again at its first page; reaches the device with
    // the next remembered view.
    void setFilter(const QString& filter);
    void setCalendarMonth(std::optional<QDate> month);
    void setOpeningTrade(std::optional<Json> trade);
    // The error line, for failures of the page's other actions (rule saves).
    void setError(std::optional<QString> error);

    // The request body of a run of the current inputs.
    Json requestBody() const;
    // The shipped configuration's rules under `key`, overlaid key by key by
    // the rules of the same key in `preferences`.
    Json effectiveRules(const QString& key, const Json& preferences) const;

Q_SIGNALS:
    void changed();

private:
    // Not closed and the store's member unchanged.
    bool stillFor(const QString& owner) const;
    QCoro::Task<void> saveResult(std::shared_ptr<const Json> result, QString market, QString frame, Json body,
                                 QString owner);

    VelkStore& _store;
    QString _companyStrategy;
    bool _premium = false;

    ResearchInputs _inputs;
    Json _progress = Json::object();
    std::shared_ptr<const Json> _result;
    std::optional<QString> _error;
    bool _running = false;
    bool _stale = false;
    std::optional<QString> _notice;
    int _section = 0;
    int _tradePage = 0;
    quint64 _runGeneration = 0;
    QString _filter = QStringLiteral("All");
    std::optional<Json> _openingTrade;
    std::optional<QDate> _calendarMonth;
    QPointer<AbortTrigger> _cancelSignal;
    bool _closed = false;
};

} // namespace velk::workspace
