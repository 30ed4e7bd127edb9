/*
 * Checks what the terminal page hands to the native chart and how it reacts to what the chart
 * sends back. Tests set fields on a page state made by NativeTerminalRig, call
 * _nativeTerminalChart and read the options of the result; one of them also mounts the real view.
 * Appearance templates go through the load and save functions in those options to a fake document
 * server that keeps revisions. For unsaved edits, a fake chart is attached to the page's
 * controller and its flush is answered by hand, so a test can change the page while the flush is
 * pending.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_state_rig.h"
#include "tests/workspace/ui/terminal_page/held_flush.h"
#include "tests/workspace/ui/terminal_page/terminal_native_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/appearance_template.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QPushButton>
#include <QtTest>

using velk::Json;
using velk::testing::NativeTerminalRig;
using velk::testing::RunningTask;
using velk::ui::NativeChartCandidate;
using velk::ui::chart_terminal::TerminalPageState;

// Returns the first visible dialog, or null when there is none, which one test uses to show that
// no question was asked.
static velk::ui::ActionDialog* nativeShownDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<velk::ui::ActionDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// QVERIFY leaves only this helper when the button is missing, so the caller still has to check the
// outcome. The dialog itself must not be null.
static void nativePress(velk::ui::ActionDialog* dialog, const QString& name)
{
    auto* button = dialog->findChild<QPushButton*>(name);
    QVERIFY(button);
    button->click();
}

// Rethrows the stored exception to get its type back and turns it into text that QCOMPARE can
// print: the message of a ChartError, the status of a VelkApiError such as "409", or "other". The
// pointer must hold an exception, as rethrowing a null one is undefined.
static QString nativeFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const velk::workspace::ChartError& error) {
        return error.message();
    } catch (const velk::workspace::VelkApiError& error) {
        return QString::number(error.status());
    } catch (...) {
    }
    return QStringLiteral("other");
}

class TestTerminalNativeChart : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // Holds the stored documents with their revisions. Tests change it directly to act as another
    // session.
    velk::testing::ChartDocumentServer server;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        // A new server drops the documents and revisions of the previous test. The request handler
        // below reaches it through this object, so it uses the new contents.
        server = {};
        f.signIn(QStringLiteral("acc-1"));
        f.fake.onRequest([this](const velk::testing::RecordedRequest& request) { return server.answer(request); });
    }

    // Everything the chart view gets comes from one page state, so a live
    // login passes the view's own construction checks.
    void configurationFollowsThePage_data()
    {
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("showPositions");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("symbolName");
        QTest::addColumn<QStringList>("tickets");
        // Three positions are offered in each row, and ticket 12 is made unreadable, so 11 and 13
        // are the most that can come through.
        QTest::newRow("gold, live") << "XAU_USD" << true << true << 3 << QStringLiteral("Gold · US Dollar")
                                    << QStringList{QStringLiteral("11"), QStringLiteral("13")};
        QTest::newRow("yen, live, positions hidden")
            << "USD_JPY" << true << false << 3 << QStringLiteral("US Dollar · Yen") << QStringList{};
        // Positions are switched on here but there is no login, so none may reach the chart. The
        // precision also differs, 5 against 3 in the other rows.
        QTest::newRow("pound, no login") << "GBP_USD" << false << true << 5 << QStringLiteral("Pound · US Dollar")
                                           << QStringList{};
    }
    // Builds one configuration per row and compares it with the page state it came from, then
    // mounts it to show that the view accepts it.
    void configurationFollowsThePage()
    {
        QFETCH(QString, instrument);
        QFETCH(bool, live);
        QFETCH(bool, showPositions);
        QFETCH(int, precision);
        QFETCH(QString, symbolName);
        QFETCH(QStringList, tickets);
        NativeTerminalRig rig(f);
        velk::testing::nativeRigBilling(*f.store, live);
        auto state = rig.make();
        state->_instrument = instrument;
        state->_prefs["manual"]["showPositions"] = showPositions;
        const std::string market = instrument.toStdString();
        Json first = velk::testing::nativeRigPosition("11", rig.now());
        Json rejected = velk::testing::nativeRigPosition("12", rig.now());
        // Without its identifier this position must be left out, and the one after it must still
        // be read.
        rejected.erase("identifier");
        Json third = velk::testing::nativeRigPosition("13", rig.now());
        // All three are put on the row's market, so a missing ticket cannot be explained by a
        // different instrument.
        for (Json* position : {&first, &rejected, &third}) {
            (*position)["chartInstrument"] = market;
        }
        state->_positions = {first, rejected, third};
        const velk::workspace::BarList bars = velk::testing::chartRigBars(40);

        const NativeChartCandidate chart = state->_nativeTerminalChart(bars);
        const velk::ui::NativeChartCandidateOptions& options = chart.options();
        QCOMPARE(options.precision, precision);
        QCOMPARE(*options.symbolName, symbolName);
        QCOMPARE(options.liveData, live);
        // The broker scope has to be present exactly when the data is live.
        QCOMPARE(options.brokerScope.has_value(), live);
        QCOMPARE(options.login, QString());
        QStringList read;
        for (const velk::ui::NativeBrokerPosition& position : options.brokerPositions) {
            read.append(position.ticket());
        }
        QCOMPARE(read, tickets);
        QCOMPARE(options.brokerInteractionEnabled, live);
        // The number before the colon is the company data revision, still 0 because no payload has
        // been prepared. The rest changes with the page's display inputs.
        QCOMPARE(chart.dataRevision(), QStringLiteral("0:") + state->displayCacheInputs());
        QCOMPARE(chart.identity(), *state->nativeIdentity());
        // The chart must get the page's own controller, since the page later flushes edits through
        // that object.
        QVERIFY(options.controller == state->_nativeController.get());
        QVERIFY(!options.mobileMarketControls && !options.onCompanyIndicators && options.mobileChartSections.isEmpty());
        QStringList catalogue;
        for (const auto& entry : velk::workspace::nativeStudyCatalogue()) {
            catalogue.append(entry.first);
        }
        QCOMPARE(*options.availableStudyNames, catalogue);
        // Both stores outlive rebuilds and are replaced with the layout repository.
        QVERIFY(options.layoutRepository == state->analysisLayouts());
        QVERIFY(options.marketDrawings == state->marketDrawings());
        // Kept to prove that the next call returns a different store. Holding it also keeps the
        // old one alive, so a new store cannot turn up at the same address.
        const auto marketBefore = state->marketDrawings();
        state->_layoutRepository = std::make_shared<velk::workspace::NativeLayoutRepository>(rig.layoutRoot.path());
        QVERIFY(state->marketDrawings() != marketBefore);
        QVERIFY(state->analysisLayouts() != options.layoutRepository);

        // The real view mounts this configuration.
        velk::testing::ChartStateRig chartRig(f);
        auto mounted = std::make_unique<velk::ui::NativeChartCandidateState>(chart, chartRig.services());
        // The view registers itself with the page's controller while mounting, which the next line
        // checks. It is left to settle before the unmount, so no work is still pending then.
        mounted->mount();
        QVERIFY(state->_nativeController->attached());
        velk::testing::ChartStateRig::settle(*mounted);
        mounted->unmount();
    }

    void interactionStopsWhileThePageCannotAct_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::newRow("suspended") << "suspended";
        QTest::newRow("browsing") << "browsing";
        QTest::newRow("showing saved") << "saved";
        QTest::newRow("access denied") << "denied";
        QTest::newRow("confirm busy") << "busy";
        QTest::newRow("inactive") << "inactive";
        QTest::newRow("no bars") << "bars";
    }
    // Sets one condition per row, so each has to stop broker interaction by itself.
    void interactionStopsWhileThePageCannotAct()
    {
        QFETCH(QString, flag);
        NativeTerminalRig rig(f);
        velk::testing::nativeRigBilling(*f.store);
        // Inactive is set when the page is made; the other conditions are fields changed
        // afterwards.
        auto state = rig.make(flag != u"inactive");
        state->_suspended = flag == u"suspended";
        state->_browsing = flag == u"browsing";
        state->_showingSaved = flag == u"saved";
        state->_accessDenied = flag == u"denied";
        state->_confirmBusy = flag == u"busy";
        const velk::workspace::BarList bars = flag == u"bars" ? velk::workspace::BarList{} : velk::testing::chartRigBars(5);
        const NativeChartCandidate chart = state->_nativeTerminalChart(bars);
        QVERIFY(!chart.options().brokerInteractionEnabled);
        // Analysis stops in fewer cases than interaction: browsing, saved data and denied access
        // end it, while a suspended, busy, inactive or empty chart keeps it.
        const bool analysing = flag != u"browsing" && flag != u"saved" && flag != u"denied";
        QCOMPARE(chart.options().realtimeAnalysis, analysing);
    }

    // Only a new payload object bumps the data revision; the same object is
    // read again only when its signature changes.
    void companyDataFollowsThePayloadObject()
    {
        NativeTerminalRig rig(f);
        auto state = rig.make();
        const velk::workspace::BarList bars = velk::testing::chartRigBars(60);
        // The trade opens at bar 40 and closes at bar 50 of 60, so both ends fall inside the
        // chart's range.
        const double closedAt = bars.at(50).time();
        const auto iso = [](double seconds) {
            return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc()).toString(Qt::ISODate).toStdString();
        };
        state->_tradeHistory = {Json{{"ticket", "900"}, {"side", "buy"}, {"open", 101.0}, {"close", 103.0},
                                     {"openAt", iso(bars.at(40).time())}, {"closedAt", iso(closedAt)}}};
        state->_prefs["quenzarEnabled"] = true;
        state->_prefs["quenzarOnChart"] = true;
        state->_prefs["quenzar"] = Json{{"ema", true}};
        // The payload is shared because the page compares the object and not its contents; handing
        // over the same pointer means that nothing new has arrived.
        auto payload = std::make_shared<const Json>(Json{{"overlays", Json::array()}});

        state->_prepareNativeCompanyData(payload, bars);
        QCOMPARE(state->_companyRevision, 1);
        const auto first = state->_companyData;
        QVERIFY(first);
        // Counts the overlays that come from the trade history, known by their key prefix. The
        // comparison adds 1 for a match and 0 otherwise.
        const auto bookLines = [](const velk::ui::NativeCompanyChartData& data) {
            int count = 0;
            for (const Json& overlay : data.overlays()) {
                count += velk::models::textValue(overlay, "key", QString()).startsWith(u"broker-history:");
            }
            return count;
        };
        // The history must be drawn at first, or the count of 0 at the end would prove nothing.
        QVERIFY(bookLines(*first) > 0);

        state->_prepareNativeCompanyData(payload, bars);
        QCOMPARE(state->_companyRevision, 1);
        // Same payload and same preferences: the very same object is kept, so nothing was read
        // again.
        QVERIFY(state->_companyData == first);

        // Changing a preference alters the signature, so the data is read again from the same
        // payload while the revision stays at 1.
        state->_prefs["tessaryOnChart"] = true;
        state->_prepareNativeCompanyData(payload, bars);
        QCOMPARE(state->_companyRevision, 1);
        QVERIFY(state->_companyData != first);

        // A copy with equal contents is still a new object and moves the revision to 2.
        state->_prepareNativeCompanyData(std::make_shared<const Json>(*payload), bars);
        QCOMPARE(state->_companyRevision, 2);

        state->_prefs["manual"]["showHistory"] = false;
        state->_prepareNativeCompanyData(std::make_shared<const Json>(*payload), bars);
        // Switching the history off removes its overlays from the data that is read next.
        QCOMPARE(bookLines(*state->_companyData), 0);
        // The third payload object gives revision 3, and the chart's data revision starts with
        // that number.
        QCOMPARE(state->_nativeTerminalChart(bars).dataRevision(),
                 QStringLiteral("3:") + state->displayCacheInputs());
        // Without bars the chart gets no company data, although the page still holds some.
        QVERIFY(!state->_nativeTerminalChart({}).options().companyData);
    }

    // A save must name the revision it is based on, so each rendering has to load before it may
    // save. The test follows that revision through two saves and then into a conflict.
    void templatesNeedALoadOfTheSameRendering()
    {
        NativeTerminalRig rig(f);
        server.documents[QStringLiteral("chart-settings")] = {4, Json{{"version", 1}, {"templates", Json::array()}}};
        auto state = rig.make();
        const velk::workspace::BarList bars = velk::testing::chartRigBars(5);
        // Two configurations from the same state and bars, which differ only in being separate
        // renderings with separate load records.
        const NativeChartCandidate first = state->_nativeTerminalChart(bars);
        const NativeChartCandidate second = state->_nativeTerminalChart(bars);

        RunningTask early(first.options().saveAppearanceTemplates(velk::workspace::NativeChartSettingsDocument()));
        QVERIFY(early.wait());
        QCOMPARE(nativeFailure(early.failure()), QStringLiteral("Load the latest templates before saving."));

        velk::testing::awaitTask(first.options().loadAppearanceTemplates());
        // Another rendering's load does not count for this one.
        RunningTask other(second.options().saveAppearanceTemplates(velk::workspace::NativeChartSettingsDocument()));
        QVERIFY(other.wait());
        QCOMPARE(nativeFailure(other.failure()), QStringLiteral("Load the latest templates before saving."));

        // Drops the requests recorded by the load, and the loop then picks out the PUTs to this
        // path, so only this save is counted.
        f.fake.clearRequests();
        velk::testing::awaitTask(first.options().saveAppearanceTemplates(velk::workspace::NativeChartSettingsDocument()));
        QList<velk::testing::RecordedRequest> puts;
        for (const auto& request : f.fake.requestsTo("/api/workspace")) {
            if (request.method == "PUT") {
                puts.append(request);
            }
        }
        QCOMPARE(puts.size(), 1);
        // The revision sent is the one that was loaded, 4.
        QCOMPARE(velk::models::decodeJson(puts.first().body)["revision"], 4);
        // The next save of the rendering goes on from the service's new revision.
        velk::testing::awaitTask(first.options().saveAppearanceTemplates(velk::workspace::NativeChartSettingsDocument()));
        // The server started at 4 and each of the two accepted saves moved it on by one: 4, 5, 6.
        QCOMPARE(server.documents[QStringLiteral("chart-settings")].revision, 6);

        // Another session moved the document on: the conflict reaches the caller.
        server.documents[QStringLiteral("chart-settings")].revision = 9;
        // A new rendering loads revision 9, then the server moves to 10, so the save is based on
        // an old revision and is refused.
        const NativeChartCandidate third = state->_nativeTerminalChart(bars);
        velk::testing::awaitTask(third.options().loadAppearanceTemplates());
        server.documents[QStringLiteral("chart-settings")].revision = 10;
        RunningTask conflict(third.options().saveAppearanceTemplates(velk::workspace::NativeChartSettingsDocument()));
        QVERIFY(conflict.wait());
        QCOMPARE(nativeFailure(conflict.failure()), QStringLiteral("409"));
    }

    void templatesRefuseAnotherSession_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("account switch") << false;
        QTest::newRow("session ended") << true;
    }
    // The load succeeds first, so the missing-load check cannot be what refuses the save; only the
    // session differs. Signing out and switching account must give the same message.
    void templatesRefuseAnotherSession()
    {
        QFETCH(bool, signOut);
        NativeTerminalRig rig(f);
        auto state = rig.make();
        const NativeChartCandidate chart = state->_nativeTerminalChart(velk::testing::chartRigBars(5));
        velk::testing::awaitTask(chart.options().loadAppearanceTemplates());
        if (signOut) {
            velk::testing::awaitTask(f.store->clearSession());
        } else {
            f.store->setAccount(QStringLiteral("acc-2"));
        }
        RunningTask save(chart.options().saveAppearanceTemplates(velk::workspace::NativeChartSettingsDocument()));
        QVERIFY(save.wait());
        QCOMPARE(nativeFailure(save.failure()), QStringLiteral("The chart session changed."));
    }

    void finishingEditsGuardsTheChart()
    {
        NativeTerminalRig rig(f);
        auto state = rig.make();
        // Keeps the flush pending until answer() is called, which lets the test act while
        // _finishNativeEditing is waiting.
        velk::testing::HeldFlush chart;
        state->_nativeController->_attach(&chart, chart.operations());

        // A second call while one runs answers false at once.
        auto running = std::make_shared<std::optional<bool>>();
        // The page and the result are passed as arguments and not captured, because the lambda
        // object is gone after this statement while a coroutine keeps its own copies of its
        // parameters.
        RunningTask first([](TerminalPageState* page, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = co_await page->_finishNativeEditing();
        }(state.get(), running));
        QVERIFY(state->_finishingEdits);
        QCOMPARE(velk::testing::awaitTask(state->_finishNativeEditing()), false);
        // The instrument changes during the flush: false without a dialog.
        state->_instrument = QStringLiteral("EUR_USD");
        chart.answer(false);
        QVERIFY(first.wait());
        // An unset result would read as true here and fail, so the check also proves that the call
        // returned a value.
        QCOMPARE(running->value_or(true), false);
        QVERIFY(!state->_finishingEdits);
        QVERIFY(!nativeShownDialog());

        // A saved flush lets the page go.
        RunningTask saved([](TerminalPageState* page, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = co_await page->_finishNativeEditing();
        }(state.get(), running));
        chart.answer(true);
        QVERIFY(saved.wait());
        // The shared result still holds false from the first call, so true can only come from this
        // one.
        QCOMPARE(running->value_or(false), true);
        // The fake chart is declared after the page state and destroyed before it, so it has to be
        // detached or the controller would be left with a dead pointer.
        state->_nativeController->_detach(&chart);
    }

    void unsavedEditsAskTheMember_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("continue without saving") << "confirm-action-confirm" << true;
        QTest::newRow("keep chart open") << "confirm-action-cancel" << false;
    }
    // The flush reports unsaved edits and the instrument has not changed, so the page must ask,
    // and its answer must follow the button pressed.
    void unsavedEditsAskTheMember()
    {
        QFETCH(QString, button);
        QFETCH(bool, leaves);
        NativeTerminalRig rig(f);
        auto state = rig.make();
        velk::testing::HeldFlush chart;
        state->_nativeController->_attach(&chart, chart.operations());
        auto answer = std::make_shared<std::optional<bool>>();
        RunningTask finishing([](TerminalPageState* page, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = co_await page->_finishNativeEditing();
        }(state.get(), answer));
        chart.answer(false);
        velk::ui::ActionDialog* dialog = nullptr;
        // The assignment sits inside the macro so that the search is repeated until the dialog
        // appears, and the dialog found is then kept.
        QTRY_VERIFY((dialog = nativeShownDialog()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Native chart changes are not saved"));
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-cancel"))->text(),
                 QStringLiteral("Keep chart open"));
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->text(),
                 QStringLiteral("Continue without saving"));
        // The flag covers the flush alone and is already cleared while the question is open.
        QVERIFY(!state->_finishingEdits);
        nativePress(dialog, button);
        QVERIFY(finishing.wait());
        // An unset result falls back to the opposite of what the row expects, so a missing answer
        // fails in both rows.
        QCOMPARE(answer->value_or(!leaves), leaves);
        state->_nativeController->_detach(&chart);
    }

    // A flush that throws must not leave the page marked as finishing, since a later call would
    // then return false at once.
    void aFailingFlushReachesTheCallerAndClearsTheFlag()
    {
        NativeTerminalRig rig(f);
        auto state = rig.make();
        // Only the address matters: it tells the controller which chart is attached and which one
        // to detach.
        int chart = 0;
        velk::ui::NativeChartCandidateOperations failing;
        failing.flush = []() -> QCoro::Task<bool> {
            throw std::runtime_error("disk full");
            // Never reached, but co_return makes the lambda a coroutine, so the exception is kept
            // in the task and thrown at the await. Without it the lambda would throw as soon as it
            // was called.
            co_return true;
        };
        state->_nativeController->_attach(&chart, failing);
        RunningTask finishing(
            [](TerminalPageState* page) -> QCoro::Task<void> { co_await page->_finishNativeEditing(); }(state.get()));
        QVERIFY(finishing.wait());
        // The exception has to pass through _finishNativeEditing to its caller and not be turned
        // into an answer of false.
        QVERIFY(finishing.failure());
        QVERIFY(!state->_finishingEdits);
        state->_nativeController->_detach(&chart);
    }
};

VELK_TEST_MAIN(TestTerminalNativeChart)

#include "test_terminal_native_chart.moc"
