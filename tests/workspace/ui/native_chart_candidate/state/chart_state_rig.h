/*
 * Builds chart states for tests and collects what they send out. A test takes options(), passes
 * them to chart(), mounts the result and calls settle() so that loading, restoring and saving are
 * finished before it checks anything. The callbacks set in options() append to the rig's documents
 * and ranges, while service requests are answered from the rig's in-memory documents. Callbacks,
 * request handler and services all point into the rig, so it has to outlive the states mounted
 * from it.
 */
#pragma once

// A mounted chart state over real parts: a layout repository in a temporary
// folder, the per-market drawings repository over the workspace client and
// the loopback fake service's "/api/workspace" documents, the study
// controller with a calculator the test can hold, a manual clock, and a
// presenter whose dialogs the test answers.

#include "tests/support/store_fixture.h"
#include "tests/workspace/core/native_chart/studies/study_calculator_fixture.h"
#include "workspace/core/market_drawings_velk/velk_market_drawings.h"
#include "workspace/core/native_chart/documents/layout_repository.h"
#include "workspace/core/native_chart/drawings/market_drawings.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_presenter.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QCoroFuture>
#include <QMap>
#include <QPromise>
#include <QTemporaryDir>

#include <memory>

namespace velk::testing {

// The service's workspace documents: revisioned per key, 409 on a stale base.
struct ChartDocumentServer {
    // A key that was never written stands at revision 0 with a default value, so the first write
    // has to name 0 as its base.
    struct Document {
        qint64 revision = 0;
        Json value;
    };
    QMap<QString, Document> documents;

    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        if (request.path != u"/api/workspace") {
            // No reply for other paths; only the workspace endpoint is modelled here.
            return std::nullopt;
        }
        const QString key = request.queryValue(QStringLiteral("key"));
        // Looking up an unknown key inserts an empty document, so even a read leaves an entry in
        // the map.
        Document& document = documents[key];
        if (request.method == "GET") {
            Json reply = Json::object();
            reply["revision"] = document.revision;
            reply["value"] = document.value;
            return ScriptedReply::json(200, models::encodeJson(reply));
        }
        // Everything that is not a GET is handled as a write.
        const Json body = models::decodeJson(request.body);
        // A body without a revision counts as -1. Revisions start at 0 and only go up here, so
        // such a write gets the 409 as well.
        if (body.value("revision", qint64(-1)) != document.revision) {
            return ScriptedReply::json(409, R"({"error":"Revision conflict."})");
        }
        // A write based on 0 stores the value as revision 1 and answers {"revision":1}. Sending
        // the same body again is then refused, because 0 no longer equals 1.
        document.revision += 1;
        document.value = body["value"];
        return ScriptedReply::json(200, QByteArray(R"({"revision":)") + QByteArray::number(document.revision) + '}');
    }
};

// Every dialog waits until the test answers it.
class ChartTestPresenter final : public ui::NativeChartPresenter {
public:
    // The result is optional for all three dialogs: an empty one stands for a dialog closed
    // without a choice.
    template <typename T>
    using Answer = std::shared_ptr<QPromise<std::optional<T>>>;

    QStringList offered;
    Answer<QString> pick;
    std::optional<workspace::NativeStudyConfiguration> studyShown;
    Answer<workspace::NativeStudyConfiguration> study;
    std::optional<ui::NativeChartSettingsInputs> settingsShown;
    Answer<workspace::NativeChartAppearance> settings;

    template <typename T>
    static void answer(Answer<T>& pending, std::optional<T> value)
    {
        // Taking the promise out first makes a repeated answer harmless to the test and leaves the
        // slot free for a dialog opened in response.
        if (Answer<T> promise = std::exchange(pending, nullptr)) {
            promise->addResult(std::move(value));
            promise->finish();
        }
    }

    QCoro::Task<std::optional<QString>> pickStudy(QStringList names) override
    {
        offered = names;
        co_return co_await open(pick);
    }
    QCoro::Task<std::optional<workspace::NativeStudyConfiguration>>
    editStudy(workspace::NativeStudyConfiguration configuration) override
    {
        studyShown = configuration;
        co_return co_await open(study);
    }
    QCoro::Task<std::optional<workspace::NativeChartAppearance>>
    editChartSettings(ui::NativeChartSettingsInputs inputs) override
    {
        settingsShown = std::move(inputs);
        co_return co_await open(settings);
    }

private:
    template <typename T>
    static QFuture<std::optional<T>> open(Answer<T>& slot)
    {
        // The future is handed out while the promise stays in the slot, which is what keeps the
        // dialog waiting until answer() finishes it.
        slot = std::make_shared<QPromise<std::optional<T>>>();
        slot->start();
        return slot->future();
    }
};

// Prices repeat every 17 bars, so they are predictable from the index: bar 3 has 103, 105, 101 and
// 104, and bar 17 starts at 100 again. Times rise by `step`, so with the defaults bar 2 lies 600
// after bar 0.
inline workspace::BarList chartRigBars(qsizetype count, double firstTime = 1'767'225'600, double step = 300)
{
    workspace::BarList bars;
    bars.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double base = 100 + double(i % 17);
        bars.append(workspace::Bar(firstTime + double(i) * step, base, base + 2, base - 2, base + 1, 10));
    }
    return bars;
}

// Both anchors are fixed whatever the tool, on the times of bars 0 and 2 of the default
// chartRigBars(). Drawings made here differ only in id, text and tool.
inline workspace::NativeDrawingRef chartRigDrawing(const QString& id, const QString& text = {},
                                                   const QString& tool = QStringLiteral("trend_line"))
{
    return workspace::NativeDrawing::create(id, tool,
                                            {workspace::NativeAnchor(1'767'225'600, 100),
                                             workspace::NativeAnchor(1'767'226'200, 101)},
                                            {.text = text});
}

// Keeps the list's order, so comparing the result checks the order of the drawings as well as
// their presence.
inline QStringList chartRigIds(const QList<workspace::NativeDrawingRef>& drawings)
{
    QStringList ids;
    for (const workspace::NativeDrawingRef& drawing : drawings) {
        ids.append(drawing->id());
    }
    return ids;
}

inline QStringList chartRigStudyIds(const QList<workspace::NativeStudyConfiguration>& studies)
{
    QStringList ids;
    for (const workspace::NativeStudyConfiguration& study : studies) {
        ids.append(study.id());
    }
    return ids;
}

// Members are destroyed in reverse order, so the repositories are released before the temporary
// folders they were given.
class ChartStateRig {
public:
    StoreFixture& f;
    ChartDocumentServer server;
    QTemporaryDir layoutRoot;
    QTemporaryDir marketRoot;
    std::shared_ptr<workspace::NativeLayoutRepository> layouts;
    std::shared_ptr<workspace::NativeMarketDrawingsRepository> market;
    std::shared_ptr<ChartTestPresenter> presenter = std::make_shared<ChartTestPresenter>();
    StudyCalculatorFixture calculator;
    // What the chart persisted, in order, and the ranges it reported.
    QList<workspace::NativeChartDocumentRef> documents;
    QList<workspace::NativeChartTimeRange> ranges;

    explicit ChartStateRig(StoreFixture& fixture) : f(fixture)
    {
        // The handler captures this rig, so requests must not arrive after the rig is gone.
        f.fake.onRequest([this](const RecordedRequest& request) { return server.answer(request); });
        layouts = std::make_shared<workspace::NativeLayoutRepository>(layoutRoot.path());
        // The market repository shares the fixture's API client and manual clock, and keeps its
        // device copies in a folder apart from the layouts.
        market = std::make_shared<workspace::NativeMarketDrawingsRepository>(
            std::make_shared<workspace::VelkMarketDrawings>(f.store->api()), *f.clock, marketRoot.path());
    }

    // Calculations still held or running end before the calculator goes.
    ~ChartStateRig()
    {
        // Holding is switched off before the release, so that the wait below is not left with
        // calculations parked by the test.
        calculator.hold = false;
        calculator.releaseAll();
        // A destructor cannot fail the test; what is still running after this
        // wait shows up as a crash that names the calculator.
        (void)QTest::qWaitFor([this] { return calculator.finished >= calculator.calls(); }, 5000);
    }

    // Passing false leaves that repository unset, which lets a test look at the chart without
    // layouts or without shared market drawings. A test may replace the callbacks on the returned
    // options before it builds the chart.
    ui::NativeChartCandidateOptions options(bool withLayouts = true, bool withMarket = true)
    {
        ui::NativeChartCandidateOptions named;
        if (withLayouts) {
            named.layoutRepository = layouts;
        }
        if (withMarket) {
            named.marketDrawings = market;
        }
        named.onDocumentChanged = [this](const workspace::NativeChartDocumentRef& document) {
            documents.append(document);
        };
        named.onVisibleRangeChanged = [this](const workspace::NativeChartTimeRange& range) { ranges.append(range); };
        return named;
    }

    static ui::NativeChartCandidate chart(ui::NativeChartCandidateOptions named,
                                          const QString& timeframe = QStringLiteral("M5"),
                                          const QString& instrument = QStringLiteral("XAU_USD"),
                                          const QString& account = QStringLiteral("acc-1"),
                                          workspace::BarList bars = chartRigBars(300), const QString& revision = {})
    {
        // Worked out before the bars are moved away. The default joins timeframe and bar count, so
        // 300 bars on M5 give "M5300"; two different series of equal length need an explicit
        // revision to be told apart.
        const QString dataRevision = revision.isEmpty() ? timeframe + QString::number(bars.size()) : revision;
        return ui::NativeChartCandidate(std::move(bars), QStringLiteral("member-1"), account, dataRevision, false,
                                        instrument, timeframe, QStringLiteral("session-1"), std::move(named));
    }

    // One manual clock serves as both time source and timer source, so the two cannot drift apart.
    // The presenter is the rig's own, which is how a test reaches the dialogs of any state it
    // mounts.
    ui::NativeChartCandidateServices services()
    {
        return {.clock = f.clock.get(),
                .timers = f.clock.get(),
                .presenter = presenter,
                .studyCalculator = calculator.calculator()};
    }

    // A refusal thrown by mount() passes to the caller and the new state is destroyed on the way.
    // A test that wants to inspect a refused state has to construct it itself.
    std::unique_ptr<ui::NativeChartCandidateState> mount(ui::NativeChartCandidate chart)
    {
        auto state = std::make_unique<ui::NativeChartCandidateState>(std::move(chart), services());
        state->mount();
        return state;
    }

    // Lets the sessions' reads, restores and writes run.
    static void settle(ui::NativeChartCandidateState& state)
    {
        // Loading and restoring come first: the flushes below should cover the state the sessions
        // end up with. Either session may be absent, depending on the options. A failed check
        // returns from this function only, not from the test that called it.
        if (state.marketSession) {
            QVERIFY(QTest::qWaitFor([&] { return state.marketSession->loaded(); }, 5000));
        }
        if (state.layoutSession) {
            QVERIFY(QTest::qWaitFor([&] { return state.layoutSession->restoreDone(); }, 5000));
        }
        if (state.layoutSession) {
            QVERIFY2(awaitTask(state.layoutSession->flush()), "layout session flush");
        }
        if (state.marketSession) {
            // A flush starts a waiting sync at once; its device copy is the
            // one the second flush answers for.
            awaitTask(state.marketSession->flush());
            // Waits for the sync started by the first flush, so that the second flush reports on
            // settled work. The first result is ignored on purpose and only the second one is
            // checked.
            QVERIFY(QTest::qWaitFor([&] { return !state.marketSession->syncing(); }, 5000));
            QVERIFY2(awaitTask(state.marketSession->flush()), "market session flush");
        }
    }

    // A layout stored for the chart of `identity`, as the repository writes it.
    void storeLayout(const workspace::NativeChartIdentity& identity, const workspace::NativeChartDocumentRef& document)
    {
        // Blocks until the write is done, so a chart mounted afterwards can find the layout.
        awaitTask(workspace::AsyncStep::wait(layouts->write(identity, document, [] { return true; })));
    }

    workspace::NativeChartDocumentRef storedLayout(const workspace::NativeChartIdentity& identity)
    {
        // The result can be null, so callers check it before they read from it.
        return awaitTask(layouts->read(identity));
    }
};

} // namespace velk::testing
