/*
 * Keeps the ordered list of one chart's studies and runs the asynchronous load that fills each of
 * them. add(), update() and setData() pass through startLoad() into load(), a static coroutine
 * that holds the shared State rather than the controller. load() puts a loading instance in the
 * list, awaits the cache, then replaces that instance with a result or an error sentence, provided
 * it still owns the study. The bars, revision and generation in State are what loads read and are
 * checked against, so setData() has to come before the first add().
 */
#include "workspace/core/native_chart/studies/study_controller.h"

#include "workspace/core/native_chart/studies/study_engine.h"

#include <utility>
#include <vector>

namespace velk::workspace {

using StudyControllerInstance = std::shared_ptr<const NativeStudyInstance>;

struct NativeChartStudyController::State {
    State(NativeChartIdentity identity, std::function<void()> changed, NativeCalculationQueue queue,
          NativeStudyCalculator calculator)
        : identity(std::move(identity))
        , cache(std::move(queue), std::move(calculator))
        , changed(std::move(changed))
    {
    }

    NativeChartIdentity identity;
    NativeStudyCache cache;
    std::function<void()> changed;
    // In the order of entries(). A load owns its study while the instance it
    // inserted is the one here: instances are compared by address.
    std::vector<std::pair<QString, StudyControllerInstance>> studies;
    // Rises with setData(), changeIdentity() and dispose() and is never reset, so a load begun
    // before one of them cannot match again, even when the chart returns to an earlier identity.
    // add(), update() and remove() leave it alone; comparing instances covers those.
    quint64 generation = 0;
    bool disposed = false;
    QString dataRevision;
    BarList bars;

    StudyControllerInstance find(const QString& id) const
    {
        for (const auto& [studyId, instance] : studies) {
            if (studyId == id) {
                return instance;
            }
        }
        return nullptr;
    }

    // Replaces the instance of its id in place, or appends it.
    void put(const StudyControllerInstance& instance)
    {
        const QString& id = instance->configuration().id();
        for (auto& [studyId, current] : studies) {
            if (studyId == id) {
                current = instance;
                return;
            }
        }
        studies.emplace_back(id, instance);
    }

    void notify() const
    {
        // Callers finish their own change to the state before they notify, so a callback that
        // reads entries() sees that change whole.
        if (!disposed && changed) {
            changed();
        }
    }
};

namespace study_controller_detail {

const QString studyControllerBudgetSentence =
    QStringLiteral("This study exceeds the chart display budget. Remove a study or reduce history.");
const QString studyControllerGenericSentence =
    QStringLiteral("Indicator calculation unavailable. Review inputs and retry.");

// Zero for an instance without a result, so a failed study or one still without plots takes
// nothing from the display budget.
qint64 studyControllerBytes(const StudyControllerInstance& instance)
{
    return instance && instance->result() ? instance->result()->byteSize() : 0;
}

} // namespace study_controller_detail

NativeChartStudyController::NativeChartStudyController(NativeChartIdentity identity, std::function<void()> changed,
                                                       NativeCalculationQueue queue, NativeStudyCalculator calculator)
    : _state(std::make_shared<State>(std::move(identity), std::move(changed), std::move(queue), std::move(calculator)))
{
}

NativeChartStudyController::~NativeChartStudyController()
{
    dispose();
}

const NativeChartIdentity& NativeChartStudyController::identity() const
{
    return _state->identity;
}

QList<NativeStudyInstance> NativeChartStudyController::entries() const
{
    QList<NativeStudyInstance> entries;
    entries.reserve(qsizetype(_state->studies.size()));
    for (const auto& study : _state->studies) {
        entries.append(*study.second);
    }
    return entries;
}

QCoro::Task<void> NativeChartStudyController::add(NativeStudyConfiguration configuration)
{
    // add() is not a coroutine itself, so this throw reaches the caller during the call, while a
    // throw inside load() is kept in the returned task.
    if (_state->disposed || _state->find(configuration.id()) || qsizetype(_state->studies.size()) >= studyLimit) {
        throw ChartStateError(QStringLiteral("Study identity must be unique; at most ten studies"));
    }
    return startLoad(configuration, false, false);
}

QCoro::Task<void> NativeChartStudyController::update(NativeStudyConfiguration configuration)
{
    const StudyControllerInstance current = _state->find(configuration.id());
    if (!current) {
        throw ChartStateError(QStringLiteral("Study was removed before apply"));
    }
    // Equal keys mean the change does not affect the calculation, so the result already held still
    // fits the new configuration.
    const bool reuse = current->configuration().calculationKey() == configuration.calculationKey();
    return startLoad(configuration, reuse, false);
}

void NativeChartStudyController::remove(const QString& id)
{
    auto& studies = _state->studies;
    const auto found = std::find_if(studies.begin(), studies.end(), [&](const auto& study) { return study.first == id; });
    if (found == studies.end()) {
        return;
    }
    studies.erase(found);
    _state->notify();
}

void NativeChartStudyController::setData(BarList bars, const QString& dataRevision)
{
    State& state = *_state;
    if (state.disposed) {
        return;
    }
    if (dataRevision.isEmpty()) {
        throw ChartArgumentError(QStringLiteral("Data revision required"));
    }
    if (dataRevision == state.dataRevision) {
        return;
    }
    // True only when every old bar reappears at its own index. With 3 old bars, a list of 4 that
    // begins with those 3 extends them; a list whose third bar differs does not, and neither does
    // a shorter one. Without old bars there is nothing to extend.
    bool extends = !state.bars.isEmpty() && bars.size() >= state.bars.size();
    for (qsizetype i = 0; extends && i < state.bars.size(); ++i) {
        extends = sameRecord(state.bars.at(i), bars.at(i));
    }
    state.bars = std::move(bars);
    state.dataRevision = dataRevision;
    ++state.generation;
    // Copied out first because each load replaces its instance in the list and notifies, which
    // should not happen while that same list is being iterated.
    std::vector<NativeStudyConfiguration> configurations;
    configurations.reserve(state.studies.size());
    for (const auto& study : state.studies) {
        configurations.push_back(study.second->configuration());
    }
    for (const NativeStudyConfiguration& configuration : configurations) {
        // Not awaited: each load reports its own outcome.
        startLoad(configuration, false, extends);
    }
}

void NativeChartStudyController::changeIdentity(NativeChartIdentity identity)
{
    State& state = *_state;
    if (identity == state.identity) {
        return;
    }
    // Raised before anything is cleared, so a load that finishes from here on no longer owns its
    // study.
    ++state.generation;
    state.cache.clear();
    state.studies.clear();
    state.bars = BarList();
    // An empty revision stands for a chart without data: load() refuses until setData() runs, and
    // the new chart may use the same revision text as the old one without being taken as
    // unchanged.
    state.dataRevision.clear();
    state.identity = std::move(identity);
    state.notify();
}

void NativeChartStudyController::dispose()
{
    State& state = *_state;
    // Set first, so that notify() stays silent from here on. A second run, as when the destructor
    // follows an explicit call, finds the lists already empty.
    state.disposed = true;
    ++state.generation;
    state.cache.clear();
    state.studies.clear();
    state.bars = BarList();
}

QCoro::Task<void> NativeChartStudyController::startLoad(const NativeStudyConfiguration& configuration, bool reuse,
                                                        bool showPrevious)
{
    // Gives load() its own reference to the state and, through a by-value parameter, its own copy
    // of the configuration, since both are used after the load has been suspended.
    return load(_state, configuration, reuse, showPrevious);
}

QCoro::Task<void> NativeChartStudyController::load(std::shared_ptr<State> state, NativeStudyConfiguration configuration,
                                                   bool reuse, bool showPrevious)
{
    if (state->dataRevision.isEmpty()) {
        throw ChartStateError(QStringLiteral("Chart data is not ready"));
    }
    const StudyControllerInstance current = state->find(configuration.id());
    // Taken before the first notify(), so a callback that brings new bars or another identity
    // makes this load stale.
    const quint64 generation = state->generation;
    const NativeChartIdentity identity = state->identity;

    // Needs a finished result. A study that ended in an error has none, so applying the same
    // inputs again calculates it anew.
    if (reuse && current && current->result() && !current->loading()) {
        state->put(std::make_shared<const NativeStudyInstance>(configuration, current->result()));
        state->notify();
        co_return;
    }

    std::optional<NativeStudyResult> previous;
    if (current && (reuse || showPrevious)) {
        previous = current->result();
    }
    // Hands the overlay flag on to the loading instance even when no earlier plots are carried
    // over.
    std::optional<bool> rememberedOverlay;
    if (current) {
        rememberedOverlay = current->overlay();
    }
    const StudyControllerInstance inserted = std::make_shared<const NativeStudyInstance>(
        configuration, std::move(previous), std::nullopt, true, rememberedOverlay);
    state->put(inserted);
    state->notify();

    NativeStudyCacheRequest request;
    request.owner = identity.owner();
    request.accountId = identity.accountId();
    request.instrument = identity.instrument();
    request.timeframe = identity.timeframe();
    request.dataRevision = state->dataRevision;
    request.cacheScope = identity.cacheScope();
    request.calculation.name = configuration.name();
    request.calculation.bars = state->bars;
    request.calculation.numericInputs = configuration.numericInputs();
    request.calculation.options = configuration.options();
    request.calculation.auxiliaryPlots = configuration.auxiliaryPlots();

    std::optional<NativeStudyResult> result;
    std::optional<QString> error;
    try {
        QCoro::Task<NativeStudyResult> loading = state->cache.load(std::move(request));
        NativeStudyResult loaded = co_await std::move(loading);
        result.emplace(std::move(loaded));
    } catch (const NativeStudyUnavailable& unavailable) {
        error = unavailable.message();
    } catch (...) {
        error = study_controller_detail::studyControllerGenericSentence;
    }

    // The generation catches new bars, and the instance address catches changes to this one study.
    // If a study is updated twice while loading, the first load finds the second one's instance in
    // the list and drops its result.
    const bool owned = !state->disposed && state->generation == generation && state->identity == identity
                       && state->find(configuration.id()) == inserted;
    if (!owned) {
        co_return;
    }
    if (result) {
        // Sums this result with what the other studies hold, including old plots kept while they
        // load. The limit is 32 MiB: with 30 MiB held elsewhere, a 2 MiB result still fits and a 3
        // MiB one becomes the budget sentence.
        qint64 bytes = result->byteSize();
        for (const auto& study : state->studies) {
            if (study.second != inserted) {
                bytes += study_controller_detail::studyControllerBytes(study.second);
            }
        }
        if (bytes > displayBudget) {
            result.reset();
            error = study_controller_detail::studyControllerBudgetSentence;
        }
    }
    if (result) {
        state->put(std::make_shared<const NativeStudyInstance>(configuration, std::move(result)));
    } else {
        state->put(std::make_shared<const NativeStudyInstance>(configuration, std::nullopt, std::move(error)));
    }
    state->notify();
}

} // namespace velk::workspace
