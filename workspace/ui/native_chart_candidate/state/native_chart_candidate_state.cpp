/*
 * Holds the working state of one chart and keeps its drawings, studies, appearance and camera in
 * step with the host and the saved documents. After mount(), the host passes new values to
 * setConfiguration, which compares old with new and reopens the sessions that the change affects.
 * Edits end in persistDocument, which informs the host and saves to the layout and market
 * sessions; loaded data returns through restoreDocument and applyMarketDrawings. Dialog tasks
 * remember the generation they began in and drop their result once it has moved on. Painters are
 * told through paintRevision and the changed signal, which rebuild() sends only while mounted.
 */
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/core/native_chart/view/chart_display.h"
#include "workspace/core/service/async_step.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_presenter.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_study_chips.h"
#include "workspace/ui/native_live_positions/live_position_layer.h"
#include "workspace/ui/view/post_frame.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace velk::ui {

using workspace::ChartError;
using workspace::ChartFormatError;
using workspace::ChartStateError;
using workspace::NativeChartAppearance;
using workspace::NativeChartDocument;
using workspace::NativeChartDocumentFields;
using workspace::NativeChartDocumentRef;
using workspace::NativeChartSetting;
using workspace::NativeDrawingRef;
using workspace::NativeStudyConfiguration;
using workspace::NativeStudyInstance;

namespace chart_state_detail {

const QString chartStateDrawingLimitSentence = QStringLiteral("This chart has reached its 1,000 drawing limit.");
const QString chartStateStorageLimitSentence
    = QStringLiteral("The drawing could not be saved within this chart\u2019s storage limit.");
const QString chartStateUntypedStudySentence
    = QStringLiteral("Typed settings for this indicator are still under implementation.");
const QString chartStateStudyBoundSentence = QStringLiteral("Saved study identities exceed the supported bound");

// Runs a task to its end; a failure shows as the chart's status line while
// the chart is mounted, so no refusal reaches the event loop.
QCoro::Task<void> chartStateGuarded(QPointer<NativeChartCandidateState> self, QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const ChartError& error) {
        // The pointer is tested after the await because the state can be destroyed while the task
        // is suspended.
        if (self && self->mounted) {
            self->statusMessage = error.message();
            self->rebuild();
        }
    } catch (...) {
        // Anything else is not the member's to read; the chart stays as it is.
    }
}

// Takes the sessions as shared pointers so they outlive a state that resets its own while a flush
// is waiting. A missing session counts as written, so with neither session the answer is true.
QCoro::Task<bool> chartStateFlush(std::shared_ptr<workspace::NativeLayoutSession> layout,
                                  std::shared_ptr<workspace::NativeMarketDrawingsSession> market)
{
    bool layoutWritten = true;
    if (layout) {
        layoutWritten = co_await layout->flush();
    }
    // Waited for even after a failed layout flush: both sets of edits matter.
    bool marketWritten = true;
    if (market) {
        marketWritten = co_await market->flush();
    }
    co_return layoutWritten && marketWritten;
}

QCoro::Task<void> chartStateSettings(QPointer<NativeChartCandidateState> self,
                                     std::shared_ptr<NativeChartPresenter> presenter, NativeChartSettingsInputs inputs,
                                     int generation)
{
    const std::optional<NativeChartAppearance> result = co_await presenter->editChartSettings(std::move(inputs));
    // A changed generation means the chart took another identity or restored a document while the
    // dialog was open, so the edited appearance belongs to settings that are gone.
    if (!self || !self->mounted || self->generation != generation) {
        co_return;
    }
    // The preview goes on cancel as well as on accept; after a cancel the chart falls back to the
    // untouched appearance.
    self->previewAppearance.reset();
    self->rebuild();
    if (!result) {
        co_return;
    }
    if (self->layoutSession) {
        self->layoutSession->noteUserEdit();
    }
    self->appearance = *result;
    ++self->paintRevision;
    self->rebuild();
    // The camera takes the new scale mode, inversion and margin before the visible range is
    // reported, since a following view may shift with the margin.
    self->syncAppearanceCamera();
    self->reportVisibleRange();
    self->persistDocument();
}

QCoro::Task<void> chartStateAddStudy(QPointer<NativeChartCandidateState> self,
                                     std::shared_ptr<NativeChartPresenter> presenter, QStringList names, int generation)
{
    const std::optional<QString> choice = co_await presenter->pickStudy(std::move(names));
    if (!choice || !self || !self->mounted || self->generation != generation || !self->studyController) {
        co_return;
    }
    // Ids already in use are collected because restored or host-given studies may have numbers the
    // sequence has not reached. With idSequence at 3 and study-3 taken, the loop tries study-3,
    // then takes study-4 and leaves the sequence at 5.
    QSet<QString> taken;
    for (const NativeStudyConfiguration& configuration : self->studyConfigurations()) {
        taken.insert(configuration.id());
    }
    QString id;
    do {
        id = QStringLiteral("study-") + QString::number(self->idSequence);
        ++self->idSequence;
    } while (taken.contains(id));
    try {
        NativeStudyConfiguration configuration(id, *choice);
        // The add is called first and awaited last, so saving the document does not wait for it to
        // finish.
        QCoro::Task<void> adding = self->studyController->add(std::move(configuration));
        self->persistDocument();
        // A ChartStateError is handled below; other chart errors pass on to chartStateGuarded,
        // which addStudy() wraps around this task.
        co_await std::move(adding);
    } catch (const ChartStateError& refusal) {
        if (self && self->mounted) {
            self->statusMessage = refusal.message();
            self->rebuild();
        }
    }
}

QCoro::Task<void> chartStateEditStudy(QPointer<NativeChartCandidateState> self,
                                      std::shared_ptr<NativeChartPresenter> presenter,
                                      NativeStudyConfiguration configuration, int generation)
{
    const std::optional<NativeStudyConfiguration> result = co_await presenter->editStudy(std::move(configuration));
    if (!result || !self || !self->mounted || self->generation != generation || !self->studyController) {
        co_return;
    }
    // The study may have been removed while its settings were open: an
    // update must never bring it back.
    bool present = false;
    for (const NativeStudyConfiguration& current : self->studyConfigurations()) {
        present = present || current.id() == result->id();
    }
    // Removed in the meantime: the edited settings are dropped without a message.
    if (!present) {
        co_return;
    }
    // Same order as when adding: the document is saved while the update may still be running.
    QCoro::Task<void> updating = self->studyController->update(*result);
    self->persistDocument();
    co_await std::move(updating);
}

} // namespace chart_state_detail

using namespace chart_state_detail;

// Only creates the parts that live as long as the state, parented to it. Controller binding,
// timers, studies and sessions wait for mount(), so an unmounted state has no callbacks running.
NativeChartCandidateState::NativeChartCandidateState(NativeChartCandidate configuration,
                                                     NativeChartCandidateServices services, QObject* parent)
    : QObject(parent)
    , _configuration(std::move(configuration))
    , _services(std::move(services))
{
    view = new NativeView(this);
    crosshair = new NativeCrosshairPoint(this);
    liveStrokeRevision = new NativeRepaintSignal(this);
    now = new NativeChartClock(_services.clock ? _services.clock->now() : QDateTime::currentDateTime(), this);
}

NativeChartCandidateState::~NativeChartCandidateState()
{
    // Returns at once when the host has already unmounted the state.
    unmount();
}

// --- Lifecycle.

NativeChartCandidateOperations NativeChartCandidateState::operations()
{
    // Bound while this state is attached; unmount() detaches before it goes.
    return {
        .flush = [this] { return flushDocuments(); },
        .showSettings = [this] { return editChartSettings(); },
        .fit = [this] { fitChart(); },
        .appearance = [this] { return std::optional<NativeChartAppearance>(appearance); },
        .studies = [this] { return studyConfigurations(); },
        .drawingsRevision = [this](qint64 revision) { drawingsRevision(revision); },
    };
}

void NativeChartCandidateState::attachController(NativeChartCandidateController* controller)
{
    if (!controller) {
        return;
    }
    // _attach throws when the controller is bound to another chart, so _attached is recorded only
    // after success.
    controller->_attach(this, operations());
    _attached = controller;
}

void NativeChartCandidateState::detachController(NativeChartCandidateController* controller)
{
    if (!controller) {
        return;
    }
    controller->_detach(this);
    if (_attached == controller) {
        _attached = nullptr;
    }
}

// Starts the chart in a fixed order: controller, clock, studies, camera, then the sessions. A
// second call while mounted does nothing.
void NativeChartCandidateState::mount()
{
    if (mounted) {
        return;
    }
    const NativeChartCandidateOptions& options = _configuration.options();
    // A controller bound to another chart refuses before anything starts.
    attachController(options.controller);
    // Set before the steps below, since rebuild(), restoreDocument() and applyMarketDrawings()
    // ignore what arrives while unmounted.
    mounted = true;
    if (options.initialAppearance) {
        appearance = *options.initialAppearance;
    }
    if (options.replayClock) {
        now->setNow(*options.replayClock);
    }
    if (_services.timers) {
        clockTimer = _services.timers->createTimer(this);
        connect(clockTimer.get(), &platform::Timer::timeout, this, &NativeChartCandidateState::tickClock);
        clockTimer->start(1000);
    }
    applyBarSeconds();
    createStudyController();
    // The bars go in before the studies are added, so that a study finds its data when it starts.
    setStudyData();
    // With true, a repeated id in the host's list is skipped and its first entry wins.
    addStudies(options.initialStudyConfigurations, true);
    drawings.clear();
    resetDrawingHistory();
    syncAppearanceCamera();
    // The market session comes before the layout session because restoreDocument() looks at
    // marketSession to decide whether the layout's drawings are shown or handed over.
    openMarketSession();
    openLayoutSession();
    applyingHost = false;
    reportVisibleRange();
}

void NativeChartCandidateState::unmount()
{
    if (!mounted) {
        return;
    }
    detachController(_configuration.options().controller);
    // Reached with a binding made through attachController() for a controller other than the one
    // in the options.
    if (_attached) {
        detachController(_attached);
    }
    if (wheelTimer) {
        wheelTimer->stop();
        wheelTimer.reset();
    }
    if (clockTimer) {
        clockTimer->stop();
        clockTimer.reset();
    }
    if (studyController) {
        // The controller object stays until a later mount() replaces it in
        // createStudyController().
        studyController->dispose();
    }
    // Neither waits for its writes: a host that must keep the last edits
    // flushes through the controller first.
    if (layoutSession) {
        layoutSession->dispose();
        layoutSession.reset();
    }
    if (marketSession) {
        marketSession->dispose();
        marketSession.reset();
    }
    mounted = false;
}

// Applies a new host value to a running chart by comparing it with the old one. While unmounted it
// only stores the value, which mount() then reads.
void NativeChartCandidateState::setConfiguration(NativeChartCandidate next)
{
    // A full copy, because the comparisons below run after _configuration has been overwritten.
    const NativeChartCandidate old = _configuration;
    NativeChartCandidateController* oldController = old.options().controller;
    NativeChartCandidateController* newController = next.options().controller;
    if (mounted && oldController != newController) {
        // The new one first: when it refuses, the old binding stays.
        if (newController) {
            // A refusal throws here, before _configuration changes, so the state keeps running
            // with its old value.
            newController->_attach(this, operations());
        }
        detachController(oldController);
        _attached = newController;
    }
    _configuration = std::move(next);
    if (!mounted) {
        return;
    }
    const NativeChartCandidateOptions& options = _configuration.options();
    const NativeChartCandidateOptions& oldOptions = old.options();

    if (options.replayClock != oldOptions.replayClock && options.replayClock) {
        now->setNow(*options.replayClock);
    }
    // Until this is cleared, noteChange() counts changes but sends no signal; the rebuild() at the
    // end covers them together.
    applyingHost = true;
    if (old.identity() == _configuration.identity()) {
        // Comparing the count as well catches bars that were added under an unchanged revision.
        if (old.dataRevision() != _configuration.dataRevision()
            || old.bars().size() != _configuration.bars().size()) {
            keepLeftEdgeBar(old.bars());
        }
    } else {
        changeIdentity(old);
    }

    // A changed market repository reopens the layout too, since the presence of a market session
    // decides how the layout's drawings are used.
    if (options.marketDrawings != oldOptions.marketDrawings) {
        drawings.clear();
        openMarketSession();
        resetDrawingHistory();
        openLayoutSession();
    } else if (options.layoutRepository != oldOptions.layoutRepository) {
        openLayoutSession();
    }

    if (options.brokerScope != oldOptions.brokerScope) {
        if (livePositionLayer) {
            // A drag under way was measured against positions of the old binding, so it ends along
            // with the flags that route pan and press to it.
            livePositionLayer->cancelManagedDrag();
        }
        panPositionDrag = false;
        pressPositionDrag = false;
        // A restore held after a failure is tried again once the broker
        // binding is known, unless the member has edited since.
        if (options.brokerScope && layoutSession && layoutSession->held() && !layoutSession->edited()) {
            openLayoutSession();
        }
    }

    // The bar interval is set before the left edge is restored because the geometry that turns the
    // saved time into a bar index reads it from the view. The appearance sync follows, so its
    // follow check sees the restored camera.
    applyBarSeconds();
    restoreIntervalLeftEdge();
    syncAppearanceCamera();
    setStudyData();

    applyingHost = false;
    if (old.dataRevision() != _configuration.dataRevision()) {
        // Forgetting the last range makes the new data's range go out even when its times are
        // equal.
        reportedRange.reset();
    }
    reportVisibleRange();
    rebuild();
}

// Moves the chart to another owner, account, market or timeframe. It runs after _configuration has
// been replaced but before the camera is fitted, so the old view can still be read together with
// old.bars().
void NativeChartCandidateState::changeIdentity(const NativeChartCandidate& old)
{
    const workspace::NativeChartIdentity before = old.identity();
    const workspace::NativeChartIdentity after = identity();
    // Two levels decide what is carried over. A new timeframe keeps the market, so studies,
    // appearance and palette stay. A new instrument keeps the scope, so studies stay but
    // appearance and palette return to defaults. A new account or login keeps none of them.
    const bool sameScope = before.owner() == after.owner() && before.accountId() == after.accountId()
                           && before.session() == after.session() && before.login() == after.login()
                           && before.server() == after.server();
    const bool sameMarket = sameScope && before.instrument() == after.instrument();

    if (sameMarket && before.timeframe() != after.timeframe()
        && appearance.flag(NativeChartSetting::saveLeftEdgeOnIntervalChange) && !old.bars().isEmpty()) {
        if (const auto geometry = geometryFor(old.bars())) {
            // The time at the plot's left edge, read before fit() moves the camera;
            // restoreIntervalLeftEdge() uses it once the new bars are in place.
            intervalLeftEdgeTime = geometry->time(0);
        }
    } else if (!sameMarket) {
        intervalLeftEdgeTime.reset();
    }
    previewAppearance.reset();
    // Read before the study controller changes identity, and added again below once it has the new
    // data.
    const QList<NativeStudyConfiguration> carried = sameScope ? studyConfigurations() : QList<NativeStudyConfiguration>();
    // Dialogs opened for the old identity compare this number and discard their result.
    ++generation;
    recentDrawing.reset();
    pointers.clear();
    pointerDownSeen = false;
    if (wheelTimer) {
        wheelTimer->stop();
    }
    gestureActive = false;
    if (studyController) {
        studyController->changeIdentity(after);
    }
    // The drawings belong to the owner's market, shared by its timeframes
    // and accounts: the open session keeps serving them.
    const bool keepMarket = marketSession && old.options().marketDrawings == _configuration.options().marketDrawings
                            && before.owner() == after.owner() && before.instrument() == after.instrument();
    if (!keepMarket) {
        drawings.clear();
        openMarketSession();
    }
    clearInteraction();
    tool = QStringLiteral("cursor");
    // Starts from a fitted view; for a timeframe change setConfiguration() may then move it to the
    // saved left edge.
    view->fit(_configuration.bars().size());
    if (!sameMarket) {
        appearance = NativeChartAppearance();
        palette = workspace::NativeDrawingPalette();
        previewAppearance.reset();
    }
    reportedRange.reset();
    crosshair->setPoint(std::nullopt);
    setStudyData();
    addStudies(carried, false);
    resetDrawingHistory();
    // Passing true lets the carried settings win over those saved for the new timeframe.
    openLayoutSession(sameMarket);
}

// Drops selection, text editing, drags, strokes and drafts without saving them. Committed drawings
// stay, so a caller that changes market must clear those itself.
void NativeChartCandidateState::clearInteraction()
{
    selectedDrawingId.reset();
    textEditDrawingId.reset();
    textEditDrawing.reset();
    lastTapDrawingId.reset();
    lastTapTime.reset();
    hoverAnchor.reset();
    hoverHit.reset();
    floatingBarOffset.reset();
    dragPreview.reset();
    dragOrigin.reset();
    dragGeometry.reset();
    strokeGeometry.reset();
    statusMessage.reset();
    strokeActive = false;
    pressDrawingDrag = false;
    drawingDragActive = false;
    draftAnchors.clear();
    resetDraftTap();
}

// Keeps the same bar at the left edge when bars are added or replaced. With 100 bars, 40 visible
// and offset 9.5, the edge is at 100 - 40 - 9.5 = 50.5, inside bar 50. If 20 older bars arrive in
// front, that bar is found at 70, the edge becomes 70.5 and the new offset is 120 - 40 - 70.5 =
// 9.5. If 5 newer bars arrive instead, the offset becomes 14.5.
void NativeChartCandidateState::keepLeftEdgeBar(const workspace::BarList& oldBars)
{
    const workspace::BarList& bars = _configuration.bars();
    // A following view is placed by syncAppearanceCamera() instead.
    if (view->follow() || oldBars.isEmpty() || bars.isEmpty()) {
        return;
    }
    const double oldCount = double(oldBars.size());
    const double visible = view->visibleBars();
    const double first = oldCount - visible - view->offset();
    // The edge can lie left of the first bar. The index is then 0, and the negative distance is
    // added back below, so the empty space is kept.
    const qsizetype oldIndex = std::clamp<qsizetype>(qsizetype(std::floor(first)), 0, oldBars.size() - 1);
    const double time = oldBars.at(oldIndex).time();
    // The binary search needs the new bars in ascending time order.
    const auto found = std::lower_bound(bars.begin(), bars.end(), time,
                                        [](const workspace::Bar& bar, double value) { return bar.time() < value; });
    // Without a bar at exactly that time there is nothing to anchor to, and the camera keeps its
    // offset.
    if (found == bars.end() || found->time() != time) {
        return;
    }
    const double newFirst = double(found - bars.begin()) + (first - double(oldIndex));
    view->update(bars.size(), visible, double(bars.size()) - visible - newFirst, false);
}

// Builds a geometry from the current camera and the committed appearance, ignoring a preview.
// Returns null when construction throws, so callers must test it; until a size is known it assumes
// 600 by 400.
std::shared_ptr<const NativeChartGeometry> NativeChartCandidateState::geometryFor(const workspace::BarList& bars) const
{
    try {
        return std::make_shared<const NativeChartGeometry>(bars, *view, lastSize.value_or(QSizeF(600, 400)),
                                                           std::make_shared<const NativeChartAppearance>(appearance),
                                                           _configuration.options().precision);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void NativeChartCandidateState::applyBarSeconds()
{
    const std::optional<qint64> seconds = workspace::nativeChartIntervalSeconds(_configuration.timeframe());
    // A timeframe without a known length in seconds falls back to the default, so the view does
    // not keep the previous timeframe's interval.
    view->setBarSeconds(seconds ? double(*seconds) : defaultBarSeconds);
}

void NativeChartCandidateState::createStudyController()
{
    // The callback holds a weak pointer because a calculation may report after the state is gone.
    QPointer<NativeChartCandidateState> self(this);
    auto changedCallback = [self] {
        if (self) {
            self->noteChange();
        }
    };
    if (_services.studyCalculator) {
        studyController = std::make_unique<workspace::NativeChartStudyController>(
            identity(), changedCallback, workspace::nativeChartCalculationQueue(), _services.studyCalculator);
    } else {
        studyController = std::make_unique<workspace::NativeChartStudyController>(identity(), changedCallback);
    }
}

void NativeChartCandidateState::setStudyData()
{
    // An empty revision means there is no data to calculate on yet, so the controller is left as
    // it is.
    if (!studyController || _configuration.dataRevision().isEmpty()) {
        return;
    }
    try {
        studyController->setData(_configuration.bars(), _configuration.dataRevision());
    } catch (const ChartError& error) {
        showStatus(error.message());
    }
}

// Adds studies one by one; a refused one shows its message and the rest still go in. With
// skipTaken false, repeated ids reach the controller, which decides about them.
void NativeChartCandidateState::addStudies(const QList<NativeStudyConfiguration>& configurations, bool skipTaken)
{
    if (!studyController) {
        return;
    }
    QSet<QString> added;
    for (const NativeStudyConfiguration& configuration : configurations) {
        if (skipTaken && added.contains(configuration.id())) {
            continue;
        }
        added.insert(configuration.id());
        try {
            // A refusal thrown by the call itself is caught below; one that comes out of the
            // returned task is shown by the guard inside launch().
            launch(studyController->add(configuration));
        } catch (const ChartError& error) {
            showStatus(error.message());
        }
    }
}

// Runs a task nobody waits for. The guard turns a chart error into the status line, as there is no
// caller left to catch it.
void NativeChartCandidateState::launch(QCoro::Task<void> task)
{
    static_cast<void>(workspace::AsyncStep::start(chartStateGuarded(QPointer<NativeChartCandidateState>(this), std::move(task))));
}

void NativeChartCandidateState::tickClock()
{
    const NativeChartCandidateOptions& options = _configuration.options();
    // Other charts leave `now` alone, so they never repaint on the tick.
    if ((options.liveData || options.realtimeAnalysis) && _services.clock) {
        now->setNow(_services.clock->now());
    }
}

void NativeChartCandidateState::setHovered(bool value)
{
    if (hovered == value) {
        return;
    }
    hovered = value;
    rebuild();
}

void NativeChartCandidateState::textEditorFocusChanged(bool hasFocus)
{
    textFocused = hasFocus;
    if (!hasFocus) {
        // Leaving the editor saves the text. When the edit has already ended, endTextEdit() finds
        // no id and returns.
        endTextEdit(true);
    }
}

void NativeChartCandidateState::setLastSize(QSizeF size)
{
    // Stores the size without a repaint or camera sync; geometryFor() and priceToBarRatio() pick
    // it up when next called.
    lastSize = size;
}

void NativeChartCandidateState::rebuild()
{
    if (mounted) {
        Q_EMIT changed();
    }
}

void NativeChartCandidateState::showStatus(const QString& sentence)
{
    statusMessage = sentence;
    rebuild();
}

void NativeChartCandidateState::noteUserEdit()
{
    if (layoutSession) {
        layoutSession->noteUserEdit();
    }
}

// --- Documents and commits.

NativeChartDocumentRef NativeChartCandidateState::document(bool withStudies) const
{
    // Snapshots the state as a document. The undo history asks for it without studies, since it
    // steps through drawings only. Creation can throw, so callers catch.
    NativeChartDocumentFields fields;
    fields.owner = _configuration.owner();
    fields.account = _configuration.accountId();
    fields.symbol = _configuration.instrument();
    fields.timeframe = _configuration.timeframe();
    fields.drawings = drawings;
    if (withStudies) {
        for (const NativeStudyConfiguration& configuration : studyConfigurations()) {
            fields.studies.append(configuration.toJson());
        }
    }
    fields.appearance = appearance;
    fields.drawingPalette = palette;
    // Records that the drawings belong to the market session, so that restoring this document
    // later does not hand them over again.
    fields.marketDrawings = marketSession != nullptr;
    return NativeChartDocument::create(std::move(fields));
}

// Sends the current state to the host callback, the layout session and the market session. If no
// valid document can be built, the error is shown and none of the three is told.
void NativeChartCandidateState::persistDocument()
{
    NativeChartDocumentRef current;
    try {
        current = document();
    } catch (const ChartError& error) {
        showStatus(error.message());
        return;
    }
    if (const auto& onDocumentChanged = _configuration.options().onDocumentChanged) {
        onDocumentChanged(current);
    }
    if (layoutSession) {
        // The write is not waited for here; flushDocuments() does that.
        static_cast<void>(layoutSession->save(current));
    }
    if (marketSession) {
        marketSession->save(drawings);
    }
}

// The single path by which an edited list becomes the chart's drawings. The history must accept
// the new document first; a list over the limit or a document that does not fit leaves drawings,
// undo steps and saved data as they were.
void NativeChartCandidateState::commitDrawings(const QList<NativeDrawingRef>& list)
{
    if (list.size() > maxDrawings) {
        showStatus(chartStateDrawingLimitSentence);
        return;
    }
    try {
        NativeChartDocumentRef next = document(false)->withDrawings(list);
        if (drawingHistory) {
            drawingHistory->replace(std::move(next));
        } else {
            // The last base was beyond the history's bound; this document
            // starts a new one when it fits.
            drawingHistory = std::make_unique<workspace::NativeDrawingHistory>(std::move(next));
        }
    } catch (const std::exception&) {
        showStatus(chartStateStorageLimitSentence);
        return;
    }
    // The list is read back from the history, so what is shown and what undo steps from are the
    // same drawings.
    const QList<NativeDrawingRef>& stored = drawingHistory->current()->drawings();
    drawings.clear();
    drawings.append(stored);
    ++paintRevision;
    recentDrawing.reset();
    if (selectedDrawingId) {
        // A selected drawing that the edit removed must not stay selected.
        const bool kept = std::any_of(drawings.begin(), drawings.end(),
                                      [&](const NativeDrawingRef& drawing) { return drawing->id() == *selectedDrawingId; });
        if (!kept) {
            selectedDrawingId.reset();
        }
    }
    persistDocument();
    rebuild();
}

// Swaps the drawing with the same id and keeps its place in the list. When the id is not found,
// the unchanged list is still committed.
void NativeChartCandidateState::replaceDrawing(const NativeDrawingRef& drawing)
{
    QList<NativeDrawingRef> list;
    list.reserve(drawings.size());
    for (const NativeDrawingRef& current : drawings) {
        list.append(current->id() == drawing->id() ? drawing : current);
    }
    commitDrawings(list);
}

// Ends a text edit in one of two modes. While placing, textEditDrawing holds a new drawing that is
// not in the list yet; otherwise the id points to a committed one. Saving appends or replaces, an
// empty text discards or deletes, and not saving leaves the list alone.
void NativeChartCandidateState::endTextEdit(bool save)
{
    if (!textEditDrawingId) {
        return;
    }
    const bool placing = textEditDrawing != nullptr;
    NativeDrawingRef target = textEditDrawing;
    if (!target) {
        for (const NativeDrawingRef& drawing : drawings) {
            if (drawing->id() == *textEditDrawingId) {
                target = drawing;
                break;
            }
        }
    }
    // The text is copied and the edit fields are cleared before the commit, because the commit
    // signals the view. If the editor then loses focus, the nested call finds no id and cannot
    // save twice.
    const QString text = textEditor;
    textEditDrawingId.reset();
    textEditDrawing.reset();
    ++paintRevision;
    if (save && target) {
        try {
            // Trimming only decides whether the text is empty; surrounding spaces are stored as
            // typed.
            if (!text.trimmed().isEmpty()) {
                if (placing) {
                    noteUserEdit();
                    QList<NativeDrawingRef> list = drawings;
                    list.append(target->copyWith({.text = text}));
                    commitDrawings(list);
                    return;
                }
                // Unchanged text skips the commit and so adds no undo step.
                if (target->text() != text) {
                    noteUserEdit();
                    replaceDrawing(target->copyWith({.text = text}));
                    return;
                }
            } else {
                // For a drawing still being placed this is all there is to undo: it never entered
                // the list.
                selectedDrawingId.reset();
                if (!placing) {
                    // Emptying a text deletes its drawing; undo brings it back.
                    noteUserEdit();
                    QList<NativeDrawingRef> list;
                    for (const NativeDrawingRef& drawing : drawings) {
                        if (drawing->id() != target->id()) {
                            list.append(drawing);
                        }
                    }
                    commitDrawings(list);
                    return;
                }
            }
        } catch (const ChartError& error) {
            showStatus(error.message());
            return;
        }
    } else if (!save && placing) {
        // The selection pointed to the abandoned new drawing. Cancelling an edit of a committed
        // one keeps it selected.
        selectedDrawingId.reset();
    }
    rebuild();
}

// Takes over a list from the market session. It does not persist, so the list is not sent straight
// back to the session it came from.
void NativeChartCandidateState::applyMarketDrawings(const QList<NativeDrawingRef>& list)
{
    if (!mounted) {
        return;
    }
    drawings.clear();
    drawings.append(list);
    if (selectedDrawingId) {
        const bool kept = std::any_of(drawings.begin(), drawings.end(),
                                      [&](const NativeDrawingRef& drawing) { return drawing->id() == *selectedDrawingId; });
        if (!kept) {
            selectedDrawingId.reset();
            floatingBarOffset.reset();
        }
    }
    hoverHit.reset();
    recentDrawing.reset();
    // Undo restarts from the received list; stepping back over it would restore drawings the
    // session has replaced.
    resetDrawingHistory();
    ++paintRevision;
    rebuild();
}

workspace::NativeDrawingHistory* NativeChartCandidateState::resetDrawingHistory()
{
    try {
        drawingHistory = std::make_unique<workspace::NativeDrawingHistory>(document(false));
    } catch (const std::exception&) {
        // A base beyond the history's bound: the drawings stay shown and
        // undo is unavailable until a commit fits again.
        drawingHistory.reset();
    }
    return drawingHistory.get();
}

void NativeChartCandidateState::reportVisibleRange()
{
    // During a gesture nothing is scheduled, and repeated calls before the next frame share one
    // report.
    if (gestureActive || rangeReportScheduled || !_configuration.options().onVisibleRangeChanged) {
        return;
    }
    rangeReportScheduled = true;
    QPointer<NativeChartCandidateState> self(this);
    postFrame(this, [self] {
        if (self) {
            self->runReport();
        }
    });
}

void NativeChartCandidateState::runReport()
{
    // Cleared before the early returns, otherwise a skipped report would block later ones.
    rangeReportScheduled = false;
    const workspace::BarList& bars = _configuration.bars();
    const auto& callback = _configuration.options().onVisibleRangeChanged;
    // Checked again because a gesture or an unmount may have come between scheduling and this
    // call.
    if (!mounted || gestureActive || bars.isEmpty() || !callback) {
        return;
    }
    const double count = double(bars.size());
    // Turns the camera into whole bars, end exclusive. With 100 bars, 40.5 visible and offset -5,
    // first is floor(64.5) = 64 and end is min(100, 105) = 100, so bars 64 to 99 are reported.
    const double first = std::max(0.0, std::floor(count - view->visibleBars() - view->offset()));
    const double end = std::max(0.0, std::min(count, std::ceil(count - view->offset())));
    // The view lies wholly beside the bars, so there is no range to report.
    if (first >= end) {
        return;
    }
    const std::optional<qint64> interval = workspace::nativeChartIntervalSeconds(_configuration.timeframe());
    if (!interval) {
        return;
    }
    const double startTime = std::trunc(bars.at(qsizetype(first)).time());
    // The range runs to the last second of the last bar: a 300 second bar starting at 29700 ends
    // the range at 29999.
    const double endTime = std::trunc(bars.at(qsizetype(end) - 1).time() + double(*interval) - 1);
    std::optional<workspace::NativeChartTimeRange> range;
    try {
        range.emplace(qint64(startTime), qint64(endTime));
    } catch (const ChartError&) {
        // Bars with negative or unordered times have no range to report.
        return;
    }
    if (reportedRange == range) {
        return;
    }
    // Stored before the callback runs, so a host that answers with another camera change does not
    // get the same range twice.
    reportedRange = range;
    callback(*range);
}

// Pushes the scale mode, inversion and right margin of the committed appearance into the camera.
// The mode and inversion go first because the geometry measured below is built from that camera.
void NativeChartCandidateState::syncAppearanceCamera()
{
    try {
        const QString& mode = appearance.text(NativeChartSetting::priceScaleMode);
        if (view->scaleMode() != mode) {
            view->setScaleMode(mode);
        }
        const bool inverted = appearance.flag(NativeChartSetting::invertScale);
        if (view->inverted() != inverted) {
            view->setInverted(inverted);
        }
        // Assumed until a size is known or when no geometry can be built.
        double plotWidth = 600;
        if (lastSize) {
            if (const auto geometry = geometryFor(_configuration.bars())) {
                plotWidth = std::max(geometry->plotWidth(), 1.0);
            }
        }
        const double visible = view->visibleBars();
        const double marginBars = workspace::nativeChartRightMarginBars(appearance, plotWidth / visible, visible);
        view->setRightMarginBars(marginBars);
        const QString& marginMode = appearance.text(NativeChartSetting::rightMarginMode);
        const double margin = appearance.real(NativeChartSetting::rightMargin);
        // A relative margin is given to the camera as a fraction of the plot: 10 percent becomes
        // 0.1, and 60 pixels of a 600 pixel plot also become 0.1. In the remaining mode the
        // fraction is cleared and the margin in bars stands alone.
        if (marginMode == u"percentage") {
            view->setRightMarginFraction(margin / 100);
        } else if (marginMode == u"pixels") {
            view->setRightMarginFraction(margin / plotWidth);
        } else {
            view->setRightMarginFraction(std::nullopt);
        }
        if (view->follow()) {
            // A negative offset leaves room to the right of the newest bar: a margin of 5 bars
            // gives offset -5.
            view->update(_configuration.bars().size(), visible, -marginBars, true);
        }
    } catch (const ChartError& error) {
        showStatus(error.message());
    }
}

double NativeChartCandidateState::priceToBarRatio() const
{
    if (!lastSize) {
        return 1;
    }
    try {
        // Uses the preview when there is one, so the ratio matches what is on screen.
        const NativeChartAppearance& shown = previewAppearance ? *previewAppearance : appearance;
        const NativeChartGeometry geometry(_configuration.bars(), *view, *lastSize,
                                           std::make_shared<const NativeChartAppearance>(shown),
                                           _configuration.options().precision);
        const double height = std::max(lastSize->height() - geometry.timeHeight(), 1.0);
        const double width = std::max(lastSize->width() - geometry.metrics().priceAxisWidth, 1.0);
        const auto& transform = geometry.transform();
        return (transform.domainMax() - transform.domainMin()) / height * width / view->visibleBars();
    } catch (const std::exception&) {
        return 1;
    }
}

QCoro::Task<void> NativeChartCandidateState::editChartSettings()
{
    if (!mounted || !_services.presenter) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    const workspace::BarList& bars = _configuration.bars();
    // No bars, or a close equal to the open, counts as a rise when the line colour is chosen.
    const bool rose = bars.isEmpty() || bars.last().close() >= bars.last().open();
    const bool dark = _configuration.dark();
    NativeChartSettingsInputs inputs;
    inputs.appearance = appearance;
    inputs.darkTheme = dark;
    inputs.currentPriceToBarRatio = priceToBarRatio();
    inputs.automaticSymbolLineColor = workspace::nativeChartSymbolLineColor(appearance.forRendering(dark), dark, rose);
    const int opened = generation;
    QPointer<NativeChartCandidateState> self(this);
    // A preview changes only previewAppearance; nothing is saved until the dialog returns a
    // result. The generation test drops previews from a dialog that a restore or an identity
    // change has overtaken.
    inputs.onPreview = [self, opened](const NativeChartAppearance& edited) {
        if (self && self->mounted && self->generation == opened) {
            self->previewAppearance = edited;
            self->rebuild();
        }
    };
    inputs.onLoadTemplates = _configuration.options().loadAppearanceTemplates;
    inputs.onSaveTemplates = _configuration.options().saveAppearanceTemplates;
    return chartStateGuarded(self, chartStateSettings(self, _services.presenter, std::move(inputs), opened));
}

QCoro::Task<bool> NativeChartCandidateState::flushDocuments()
{
    return chartStateFlush(layoutSession, marketSession);
}

void NativeChartCandidateState::fitChart()
{
    if (wheelTimer) {
        wheelTimer->stop();
    }
    view->fit(_configuration.bars().size());
    // Fitting alone does not apply the appearance's right margin, so it is put back here.
    syncAppearanceCamera();
    crosshair->setPoint(std::nullopt);
    reportVisibleRange();
}

void NativeChartCandidateState::noteChange()
{
    // Counted even while a host change is being applied, so the cached paint is stale by the time
    // that change ends in its own rebuild().
    ++paintRevision;
    if (mounted && !applyingHost) {
        Q_EMIT changed();
    }
}

void NativeChartCandidateState::updateDrawingPalette(const workspace::NativeDrawingPalette& next)
{
    noteUserEdit();
    palette = next;
    ++paintRevision;
    rebuild();
    persistDocument();
}

std::optional<QString> NativeChartCandidateState::toolHint(const QString& id)
{
    // The position tools are answered before the lookup because their hint describes dragging a
    // plan rather than counting points.
    if (id == u"long_position" || id == u"short_position") {
        return QStringLiteral("Tap the entry to place a plan, then drag its stop, target or width. No order is placed.");
    }
    if (id == u"cursor") {
        return std::nullopt;
    }
    const workspace::NativeDrawingTool* entry = workspace::findNativeDrawingTool(id);
    if (!entry) {
        return std::nullopt;
    }
    if (entry->freehand) {
        return QStringLiteral("Press and drag to draw. Press Esc or choose the cursor to stop.");
    }
    // No fixed number of anchors means the user ends the shape, so the hint explains how to
    // finish.
    if (entry->anchorCount == 0) {
        return QStringLiteral(
            "Tap each vertex. Double-tap, right-click or press Esc to finish; Cancel drawing discards it.");
    }
    const QString label = entry->label.toString().toLower();
    if (entry->anchorCount == 2) {
        return QStringLiteral("Drag, or tap two points to place ") + label + QStringLiteral(".");
    }
    // An entry with 3 anchors and the label Triangle gives "Tap 3 point(s) to place triangle."
    return QStringLiteral("Tap ") + QString::number(entry->anchorCount) + QStringLiteral(" point(s) to place ") + label
           + QStringLiteral(".");
}

void NativeChartCandidateState::selectDrawingTool(const QString& next)
{
    // A new drawing would be invisible while drawings are hidden, so choosing a tool shows them
    // again.
    if (next != u"cursor" && palette.hideDrawings()) {
        updateDrawingPalette(palette.copyWith({.hideDrawings = false}));
    }
    // Saves an open text before the selection and drafts are cleared, since the save itself reads
    // the edited drawing.
    endTextEdit(true);
    ++chartFocusRequests;
    tool = next;
    recentDrawing.reset();
    lastTapDrawingId.reset();
    lastTapTime.reset();
    hoverAnchor.reset();
    hoverHit.reset();
    selectedDrawingId.reset();
    draftAnchors.clear();
    resetDraftTap();
    // The cursor has no hint, so returning to it clears the status line.
    statusMessage = toolHint(next);
    rebuild();
}

void NativeChartCandidateState::resetDraftTap()
{
    lastDraftTapPosition.reset();
    lastDraftTapTime.reset();
    redoAnchors.clear();
    clearLiveStroke();
}

void NativeChartCandidateState::clearLiveStroke()
{
    liveStrokeStep = 2;
    // The signal is sent only when a stroke was visible, which spares its painters an empty
    // repaint.
    if (!liveStroke.isEmpty()) {
        liveStroke.clear();
        liveStrokeRevision->bump();
    }
}

// --- Sessions.

void NativeChartCandidateState::openLayoutSession(bool preserveSettings)
{
    // The old session is disposed before the new one opens, so two sessions never feed the chart
    // together.
    if (layoutSession) {
        layoutSession->dispose();
        layoutSession.reset();
    }
    const std::shared_ptr<workspace::NativeLayoutRepository>& repository = _configuration.options().layoutRepository;
    if (!repository) {
        return;
    }
    QPointer<NativeChartCandidateState> self(this);
    auto restore = [self, preserveSettings](const NativeChartDocumentRef& restored) {
        if (!self) {
            return;
        }
        // A restore that arrives clears an earlier message, such as one from a failed load.
        self->statusMessage.reset();
        NativeChartDocumentRef applied = restored;
        if (preserveSettings) {
            // The chart's own studies, appearance and palette win over the
            // new timeframe's saved ones; its drawings come from the layout.
            NativeChartDocumentFields fields;
            fields.owner = restored->owner();
            fields.account = restored->account();
            fields.symbol = restored->symbol();
            fields.timeframe = restored->timeframe();
            fields.drawings = restored->drawings();
            for (const NativeStudyConfiguration& configuration : self->studyConfigurations()) {
                fields.studies.append(configuration.toJson());
            }
            fields.appearance = self->appearance;
            fields.drawingPalette = self->palette;
            fields.marketDrawings = restored->marketDrawings();
            applied = NativeChartDocument::create(std::move(fields));
        }
        // Its refusals go back to the session, which holds autosave and
        // reports the failure.
        self->restoreDocument(applied);
    };
    auto notice = [self](const QString& sentence) {
        if (self && self->mounted) {
            self->showStatus(sentence);
        }
    };
    auto session = std::make_shared<workspace::NativeLayoutSession>(restore, notice, repository);
    // Stored before the run is launched, because openLayoutRun() compares this field with its own
    // session to see whether it is still current.
    layoutSession = session;
    launch(openLayoutRun(self, session, identity(), preserveSettings));
}

QCoro::Task<void> NativeChartCandidateState::openLayoutRun(QPointer<NativeChartCandidateState> self,
                                                           std::shared_ptr<workspace::NativeLayoutSession> session,
                                                           workspace::NativeChartIdentity identity,
                                                           bool preserveSettings)
{
    co_await session->open(std::move(identity));
    // A session replaced while it was opening must not save: the state may already show another
    // timeframe, and the newer run does its own saving.
    if (!self || !self->mounted || self->layoutSession != session || !preserveSettings) {
        co_return;
    }
    // The new timeframe gets the carried studies, appearance and palette at
    // once, whether or not it had a saved layout.
    self->persistDocument();
}

// Replaces the chart's contents with a saved document. Studies are read and checked first, so a
// refusal throws with the chart untouched.
void NativeChartCandidateState::restoreDocument(const NativeChartDocumentRef& restored)
{
    QList<NativeStudyConfiguration> configurations;
    QSet<QString> ids;
    for (const Json& study : restored->studies()) {
        configurations.append(NativeStudyConfiguration::read(study));
        ids.insert(configurations.last().id());
    }
    // A set smaller than the list means a repeated id: a, b, a gives three configurations but two
    // ids.
    if (configurations.size() > maxRestoredStudies || ids.size() != configurations.size()) {
        throw ChartFormatError(chartStateStudyBoundSentence);
    }
    if (!mounted) {
        return;
    }
    // Holds back noteChange() while studies are removed and added, so the view does not repaint a
    // half-restored chart.
    applyingHost = true;
    if (studyController) {
        for (const NativeStudyInstance& study : studyController->entries()) {
            studyController->remove(study.configuration().id());
        }
    }
    // Without a market session the layout's drawings are shown. With one, a document not marked as
    // using market drawings offers its own for adoption, and a marked one is ignored here because
    // the session supplies the drawings.
    if (!marketSession) {
        drawings.clear();
        drawings.append(restored->drawings());
    } else if (!restored->marketDrawings()) {
        marketSession->adopt(restored->drawings());
    }
    appearance = restored->appearance();
    previewAppearance.reset();
    syncAppearanceCamera();
    palette = restored->drawingPalette();
    selectedDrawingId.reset();
    textEditDrawingId.reset();
    textEditDrawing.reset();
    recentDrawing.reset();
    dragPreview.reset();
    dragOrigin.reset();
    dragGeometry.reset();
    draftAnchors.clear();
    resetDraftTap();
    strokeActive = false;
    strokeGeometry.reset();
    // An add, edit or settings dialog opened before the restore will now discard its result.
    ++generation;
    // Reset after drawings, appearance and palette are in place, as all three go into the
    // history's base document.
    resetDrawingHistory();
    addStudies(configurations, false);
    applyingHost = false;
    reportVisibleRange();
    ++paintRevision;
    rebuild();
}

// Moves the camera back to the time saved by changeIdentity(). With 200 bars, 50 visible and the
// time found at index 120, the offset is 200 - 50 - 120 - 0.5 = 29.5, which puts the left edge at
// 120.5.
void NativeChartCandidateState::restoreIntervalLeftEdge()
{
    const workspace::BarList& bars = _configuration.bars();
    // With no bars yet, the saved time is kept for the next configuration; the same holds when no
    // geometry can be built.
    if (!intervalLeftEdgeTime || bars.isEmpty()) {
        return;
    }
    const auto geometry = geometryFor(bars);
    if (!geometry) {
        return;
    }
    const double index = geometry->barIndexAtTime(*intervalLeftEdgeTime);
    const double count = double(bars.size());
    const double visible = view->visibleBars();
    view->update(bars.size(), visible, count - visible - index - 0.5, false);
    // Used once, so later bar updates do not pull the view back.
    intervalLeftEdgeTime.reset();
}

void NativeChartCandidateState::openMarketSession()
{
    if (marketSession) {
        marketSession->dispose();
        marketSession.reset();
    }
    const std::shared_ptr<workspace::NativeMarketDrawingsRepository>& repository
        = _configuration.options().marketDrawings;
    // A null session also has a meaning: document() and restoreDocument() then treat the drawings
    // as part of the layout.
    if (!repository) {
        return;
    }
    QPointer<NativeChartCandidateState> self(this);
    // Opened by owner and instrument alone, which is why a timeframe or account change can keep
    // the session.
    marketSession = repository->open(
        _configuration.owner(), _configuration.instrument(),
        {.onDrawings =
             [self](const QList<NativeDrawingRef>& list) {
                 if (self) {
                     self->applyMarketDrawings(list);
                 }
             },
         .onStatus =
             [self](const QString& sentence) {
                 if (self && self->mounted) {
                     self->showStatus(sentence);
                 }
             },
         .drawingInProgress = [self] { return self && self->mounted && self->drawingInProgress(); }});
}

// Lets the market session ask whether the user is in the middle of a drag, stroke, draft or text
// edit.
bool NativeChartCandidateState::drawingInProgress() const
{
    return dragOrigin || strokeActive || drawingDragActive || !draftAnchors.isEmpty() || !liveStroke.isEmpty()
           || textEditDrawingId || textEditDrawing;
}

void NativeChartCandidateState::drawingsRevision(qint64 revision)
{
    if (marketSession) {
        marketSession->refresh(revision);
    }
}

// --- Studies.

QList<NativeStudyConfiguration> NativeChartCandidateState::studyConfigurations() const
{
    QList<NativeStudyConfiguration> configurations;
    if (studyController) {
        for (const NativeStudyInstance& study : studyController->entries()) {
            configurations.append(study.configuration());
        }
    }
    return configurations;
}

QStringList NativeChartCandidateState::studyNames() const
{
    // A list given by the host is used as it stands, so an empty one offers no studies; only a
    // missing list falls back to the built-in names.
    if (const auto& names = _configuration.options().availableStudyNames) {
        return *names;
    }
    return nativeBuiltInStudyNames();
}

QCoro::Task<void> NativeChartCandidateState::addStudy()
{
    QPointer<NativeChartCandidateState> self(this);
    if (!mounted || !_services.presenter) {
        return chartStateGuarded(self, []() -> QCoro::Task<void> { co_return; }());
    }
    // The generation is captured now, before the picker opens, so a later restore or identity
    // change makes the choice void.
    return chartStateGuarded(self, chartStateAddStudy(self, _services.presenter, studyNames(), generation));
}

QCoro::Task<void> NativeChartCandidateState::editStudy(NativeStudyInstance study)
{
    QPointer<NativeChartCandidateState> self(this);
    // Without a typed definition there are no fields for the dialog to edit, so the user gets a
    // message instead.
    if (!study.configuration().definition()) {
        showStatus(chartStateUntypedStudySentence);
        return chartStateGuarded(self, []() -> QCoro::Task<void> { co_return; }());
    }
    if (!mounted || !_services.presenter) {
        return chartStateGuarded(self, []() -> QCoro::Task<void> { co_return; }());
    }
    return chartStateGuarded(self,
                             chartStateEditStudy(self, _services.presenter, study.configuration(), generation));
}

void NativeChartCandidateState::toggleMaximizedStudy(const QString& id)
{
    if (maximizedStudyId == id) {
        maximizedStudyId.reset();
    } else {
        maximizedStudyId = id;
    }
    rebuild();
}

void NativeChartCandidateState::hideStudy(const QString& id)
{
    if (!studyController) {
        return;
    }
    for (const NativeStudyConfiguration& configuration : studyConfigurations()) {
        if (configuration.id() == id) {
            try {
                // The study stays in the controller and in the saved document with its settings;
                // paneStudies() leaves it out while it is not visible.
                launch(studyController->update(configuration.copyWith(false)));
                persistDocument();
            } catch (const ChartError& error) {
                showStatus(error.message());
            }
            return;
        }
    }
}

void NativeChartCandidateState::removeStudy(const QString& id)
{
    if (!studyController) {
        return;
    }
    studyController->remove(id);
    // The id must not linger, or a later study given the same id would open maximized.
    if (maximizedStudyId == id) {
        maximizedStudyId.reset();
    }
    persistDocument();
    rebuild();
}

QList<NativeStudyInstance> NativeChartCandidateState::paneStudies() const
{
    QList<NativeStudyInstance> panes;
    if (!studyController) {
        return panes;
    }
    for (const NativeStudyInstance& study : studyController->entries()) {
        // A visible study gets a pane once it has a result or is loading; one with neither takes
        // up no space.
        const bool shown = study.configuration().visible() && (study.result() || study.loading());
        if (shown && !study.overlay()) {
            panes.append(study);
        }
    }
    return panes;
}

// Answers the maximized id only while that study has a pane. A hidden study leaves the stored id
// alone, so it is maximized again when shown.
std::optional<QString> NativeChartCandidateState::effectiveMaximizedStudyId() const
{
    if (!maximizedStudyId) {
        return std::nullopt;
    }
    for (const NativeStudyInstance& study : paneStudies()) {
        if (study.configuration().id() == *maximizedStudyId) {
            return maximizedStudyId;
        }
    }
    return std::nullopt;
}

bool NativeChartCandidateState::paneButtonsShown() const
{
    // The result can depend on hovered, which is why setHovered() rebuilds when the pointer enters
    // or leaves.
    return workspace::nativeChartControlsVisible(appearance.text(NativeChartSetting::paneButtonsVisibility), hovered);
}

} // namespace velk::ui

#include "moc_native_chart_candidate_state.cpp"
