/*
 * Builds the real bot page widget against a scripted HTTP service and checks which layout,
 * controls and texts it shows for a given bots payload. A test typically shapes `payload`, then
 * calls open(), which creates the page and waits until the controller has finished its reads; a
 * payload change made later is seen at the next read. The request handler answers from the fixture
 * members, init() puts their defaults back and signs in, and cleanup() detaches the handler and
 * destroys the window. Lookups go by object name beneath `page`, so those names are part of what
 * is tested.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/bots/bot_workspace.h"
#include "workspace/ui/bots/bot_workspace_controller.h"
#include "workspace/ui/bots/settings/inline_bot_settings.h"
#include "workspace/ui/bots/suite/bot_suite_card.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::testing::RecordedRequest;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::ui::BotWorkspace;
namespace models = velk::models;

namespace {

// Fixed, so that payloads from separate calls describe the same record.
const char* const botPageTestRecord = "0f0e0d0c-0b0a-4908-8706-050403020100";

// One approved account and, unless `record` is null, one record of `botId`.
Json botPageTestPayload(const char* botId, Json record = Json::object())
{
    // The base document holds no record. A null `record` therefore leaves the account approved but
    // without anything saved for the bot.
    Json payload = Json::parse(R"({
        "accounts":[{"id":"acc-1","login":"5012345","server":"Velk-Live","broker":"Velk Markets","status":"approved"}],
        "bots":[{"id":"velk-trade-engine","name":"Velk Trade Engine"},{"id":"orvane-semi-auto","name":"ORVANE Semi Auto"}],
        "licenses":[],"suites":[],"accountInstallations":[]})");
    // Json() and Json::object() mean different things here: null adds no record, while an empty
    // object adds one with all the defaults below.
    if (!record.is_null()) {
        // Defaults describe a bot that is set up: installed, paired, connected, last command
        // applied, and a draft saved at revision 2 with XAUUSD on M15. Tests name just what
        // differs.
        Json full = {{"id", botPageTestRecord},
                     {"accountId", "acc-1"},
                     {"botId", botId},
                     {"installation", {{"phase", "ready"}}},
                     {"remote", {{"paired", true}, {"connected", true}, {"command", {{"status", "applied"}}}}},
                     {"draft", {{"revision", 2}, {"symbol", "XAUUSD"}, {"timeframe", "M15"}, {"settings", Json::object()}}}};
        // The merge is shallow. A null value removes the default key, and another value replaces
        // it whole: {"remote": null} gives a record without a remote, and a new "remote" object
        // has to repeat "paired" and "command" if the test still needs them.
        for (const auto& [key, value] : record.items()) {
            if (value.is_null()) {
                full.erase(key);
            } else {
                full[key] = value;
            }
        }
        payload["licenses"].push_back(full);
    }
    return payload;
}

} // namespace

class TestBotWorkspace : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // Owns the widget tree. It is declared after `f`, so it is destroyed before the store and
    // lifecycle that the page was given.
    std::unique_ptr<QWidget> window;
    velk::ui::Navigator* navigator = nullptr;
    // Borrowed from `window`'s tree: open() sets it and cleanup() clears it together with the
    // window.
    BotWorkspace* page = nullptr;
    // Encoded afresh for each GET of /api/bots, so an edit takes effect at the next read without
    // calling serve() again.
    Json payload;
    // Swaps the broker list for one without XAUUSD. Set it before open(), since the list is read
    // while the page loads.
    bool otherContracts = false;

    // Installs a handler that captures `this` and looks at the members when a request arrives, not
    // when it is installed.
    void serve()
    {
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "GET" && request.path == "/api/bots"_L1) {
                return ScriptedReply::json(200, models::encodeJson(payload));
            }
            // Has to stand before the general branch for the same path, which would otherwise
            // answer first.
            if (request.method == "GET" && request.path == "/api/broker-symbols"_L1 && otherContracts) {
                return ScriptedReply::json(200, R"({"symbols":[{"name":"EURUSD","base":"EUR","quote":"USD","tradeMode":4},
                                                            {"name":"GBPUSD","base":"GBP","quote":"USD","tradeMode":4}]})");
            }
            if (request.method == "GET" && request.path == "/api/broker-symbols"_L1) {
                return ScriptedReply::json(
                    200, R"({"symbols":[{"name":"XAUUSD","base":"XAU","quote":"USD","tradeMode":4},
                                        {"name":"EURUSD","base":"EUR","quote":"USD","tradeMode":4}]})");
            }
            if (request.method == "GET" && request.path == "/api/bots/remote"_L1) {
                return ScriptedReply::json(200, R"({"paired":true,"command":{"status":"applied"}})");
            }
            // No scripted answer for this request.
            return std::nullopt;
        });
    }

    // Shows a page in a bare window and returns once it has settled. A failed QVERIFY in here
    // leaves just this helper; the test is marked as failed, but the caller's next lines still
    // run.
    void open(const QString& botId, bool embedded = false, int width = 1200, bool dark = false)
    {
        window = std::make_unique<QWidget>();
        // Set before the page is built, so its widgets are created under the theme.
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(dark, true));
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The explicit std::function gives both branches of the conditional one type; a bare
        // lambda and nullptr have none in common. An embedded page gets a callback that does
        // nothing, a standalone page gets an empty one.
        page = new BotWorkspace(*f.store, botId, embedded, true, embedded ? std::function<void()>([] {}) : nullptr,
                                f.lifecycle.get());
        column->addWidget(page);
        window->resize(width, 1300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // One bot id yields a page without a controller, as the layout test checks, and there is
        // nothing to wait for then.
        if (page->controller()) {
            // Both flags are needed: the contract list is a separate request and can still be
            // running when the bots payload has arrived.
            QVERIFY(QTest::qWaitFor(
                [this] { return !page->controller()->loading() && !page->controller()->contractsLoading(); }, 10'000));
            // Lets queued widget updates run, so that lookups after open() see the settled page.
            QApplication::processEvents();
        }
    }

    // Searches all levels below the page by object name. The result is null if nothing matches or
    // if the match is not a T.
    template <typename T = QWidget>
    T* find(const QString& key) const
    {
        return page->findChild<T*>(key);
    }
    // isVisibleTo() asks whether the widget would show if the page did, so the state of the window
    // does not matter. Missing and hidden both give false; use find() where a test must tell them
    // apart.
    bool shown(const QString& key) const
    {
        QWidget* widget = find(key);
        return widget && widget->isVisibleTo(page);
    }
    QString text(const QString& key) const
    {
        auto* label = find<QLabel>(key);
        return label ? label->text() : u"<none>"_s;
    }
    // A missing widget counts as disabled, so !enabled(key) alone does not prove that the control
    // exists. Check shown(key) or find(key) as well.
    bool enabled(const QString& key) const
    {
        auto* widget = find(key);
        return widget && widget->isEnabled();
    }
    // Matches the whole text of a label, for sentences whose label is not looked up by name.
    // Hidden labels do not count.
    bool anyText(const QString& wanted) const
    {
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->text() == wanted && label->isVisibleTo(page)) {
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    // The handler and payload are in place before signIn(), so a read that starts with the sign-in
    // already meets the scripted answers.
    void init()
    {
        f.reset();
        payload = botPageTestPayload("orvane-semi-auto");
        otherContracts = false;
        serve();
        f.signIn(u"acc-1"_s);
    }

    // The handler goes first, so nothing is answered from this test's members while the window is
    // torn down.
    void cleanup()
    {
        f.fake.onRequest({});
        window.reset();
        page = nullptr;
    }

    // The shape column lists words that the test turns into payload parts. The expected layout
    // travels as int, which needs no metatype registration. The rows also fix a precedence:
    // another installation alone gives the replacement layout, but together with a suite the
    // normal bot layout wins.
    void theLayoutFollowsTheBotAndTheAccount_data()
    {
        QTest::addColumn<QString>("botId");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("layout");
        QTest::newRow("tessary") << "tessary" << "" << int(BotWorkspace::Layout::tessary);
        QTest::newRow("engine with a suite") << "velk-trade-engine" << "suite" << int(BotWorkspace::Layout::engineSuite);
        QTest::newRow("engine") << "velk-trade-engine" << "" << int(BotWorkspace::Layout::engineSetup);
        QTest::newRow("bot beside another installation") << "orvane-semi-auto" << "other"
                                                         << int(BotWorkspace::Layout::replacement);
        QTest::newRow("bot with a suite and another installation") << "orvane-semi-auto" << "suite other"
                                                                   << int(BotWorkspace::Layout::bot);
        QTest::newRow("bot") << "orvane-semi-auto" << "" << int(BotWorkspace::Layout::bot);
    }

    void theLayoutFollowsTheBotAndTheAccount()
    {
        QFETCH(QString, botId);
        QFETCH(QString, shape);
        QFETCH(int, layout);
        // The record is null in every row, so the layout follows from the bot id, the suites and
        // the other installations alone. The builder does not use its bot id in that case.
        payload = botPageTestPayload(botId == u"tessary" ? "orvane-semi-auto" : botId.toLatin1().constData(), Json());
        // Each word is tested separately, so "suite other" fills both lists.
        if (shape.contains(u"suite")) {
            payload["suites"] = Json::parse(R"([{"accountId":"acc-1","installed":true,"selected":"orvane-semi-auto"}])");
        }
        if (shape.contains(u"other")) {
            payload["accountInstallations"] = Json::parse(
                R"([{"accountId":"acc-1","botId":"x-1","name":"Grid Master","product":"velk-trade-engine","phase":"ready"}])");
        }
        open(botId);
        QCOMPARE(int(page->layout()), layout);
        QCOMPARE(page->controller() == nullptr, botId == u"tessary");
        // The Tessary bot gets the real Tessary page, no stand-in.
        QCOMPARE(page->tessaryPage() != nullptr, botId == u"tessary");
    }

    // Uses !find() rather than !shown() for the account picker and the card: in this layout they
    // must not be built at all, not merely hidden.
    void theEngineInASuiteShowsOnlyTheSuiteCard()
    {
        payload = botPageTestPayload("velk-trade-engine");
        payload["suites"] = Json::parse(R"([{"accountId":"acc-1","installed":true,"selected":"velk-trade-engine"}])");
        open(u"velk-trade-engine"_s);
        auto* card = find<velk::ui::BotSuiteCard>(u"bot-page-suite-card"_s);
        QVERIFY(card && card->isVisibleTo(page));
        QCOMPARE(card->inputs().login, u"5012345"_s);
        QVERIFY(shown(u"bot-page-open-terminal"_s));
        QCOMPARE(find<QPushButton>(u"bot-page-open-terminal"_s)->text(), u"Open Terminal"_s);
        QVERIFY(!find(u"bot-page-account"_s));
        QVERIFY(!find(u"bot-page-card"_s));
    }

    // An account without "status" is not offered, so the picker has 0 entries and index -1. The
    // save button must be present yet disabled; shown() comes first because enabled() is also
    // false for a missing button.
    void theEngineWithoutAnApprovedAccountCannotSave()
    {
        payload = botPageTestPayload("velk-trade-engine", Json());
        payload["accounts"][0].erase("status");
        otherContracts = true;
        open(u"velk-trade-engine"_s);
        auto* accounts = find<QComboBox>(u"bot-page-account"_s);
        QVERIFY(accounts);
        QCOMPARE(accounts->count(), 0);
        QCOMPARE(accounts->currentIndex(), -1);
        QCOMPARE(text(u"bot-page-contract-note"_s), u"Select a broker contract to continue."_s);
        QCOMPARE(find<QComboBox>(u"bot-page-contract"_s)->currentIndex(), -1);
        QVERIFY(shown(u"bot-page-save-engine"_s));
        QVERIFY(!enabled(u"bot-page-save-engine"_s));
    }

    // Whether the engine page asks for a contract and offers the install.
    void theEngineContractStep_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("contractStep");
        QTest::addColumn<bool>("install");
        QTest::newRow("never saved, no record") << "none" << true << false;
        QTest::newRow("saved revision 2, not installed") << "saved" << false << true;
        // Neither step appears: a ready manual engine counts for the engine page even when another
        // bot's record on the same account reports it.
        QTest::newRow("another bot reports a ready manual engine") << "engine ready" << false << false;
    }

    void theEngineContractStep()
    {
        QFETCH(QString, shape);
        QFETCH(bool, contractStep);
        QFETCH(bool, install);
        // The "saved" shape alone gets a record, which brings the default draft at revision 2. The
        // other shapes start without one.
        payload = botPageTestPayload("velk-trade-engine", shape == u"saved" ? Json::object() : Json());
        if (shape == u"saved") {
            // The default phase is "ready", which would leave nothing to install.
            payload["licenses"][0]["installation"] = {{"phase", "none"}};
        }
        if (shape == u"engine ready") {
            payload["licenses"].push_back({{"id", "x-2"},
                                           {"accountId", "acc-1"},
                                           {"botId", "orvane-semi-auto"},
                                           {"manualEngine", {{"ready", true}}}});
        }
        open(u"velk-trade-engine"_s);
        QCOMPARE(shown(u"bot-page-save-engine"_s), contractStep);
        // Without the contract step the picker is absent, not hidden, hence find().
        QCOMPARE(bool(find(u"bot-page-contract"_s)), contractStep);
        QCOMPARE(shown(u"bot-page-install"_s), install);
    }

    // What the side column says of the record's connector.
    void theConfirmationBlock_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QStringList>("lines");
        // The first entry uses "~" because the status line begins with a part that this row leaves
        // open; the other entries must match in full.
        QTest::newRow("no remote, no manual engine")
            << "bare"
            << QStringList{u"bot-page-status~ · Awaiting Bot"_s, u"bot-page-connector=Connector: Awaiting connection"_s,
                           u"bot-page-manual-engine=Manual engine: Not confirmed"_s};
        QTest::newRow("a connector check")
            << "seen"
            << QStringList{u"bot-page-connector=Connector: Online"_s,
                           u"bot-page-last-check=Last connector check: 1 Jan · 07:00:05"_s,
                           u"bot-page-manual-engine=Manual engine: Capability confirmed"_s};
        QTest::newRow("no record") << "none" << QStringList{u"bot-page-status=Ready to configure · Awaiting Bot"_s};
    }

    void theConfirmationBlock()
    {
        QFETCH(QString, shape);
        QFETCH(QStringList, lines);
        if (shape == u"bare") {
            // The null removes the default remote. The default record has no "manualEngine"
            // either, so both lines fall back to their unconfirmed texts.
            payload = botPageTestPayload("orvane-semi-auto", {{"remote", nullptr}});
        } else if (shape == u"seen") {
            // 2026-01-01T00:00:05Z is 07:00:05 in UTC+7.
            payload = botPageTestPayload("orvane-semi-auto",
                                         {{"manualEngine", {{"ready", true}}},
                                          {"remote",
                                           {{"paired", true},
                                            {"connected", true},
                                            {"lastSeen", 1'767'225'605'000},
                                            {"command", {{"status", "applied"}}}}}});
        } else {
            payload = botPageTestPayload("orvane-semi-auto", Json());
        }
        open(u"orvane-semi-auto"_s);
        for (const QString& line : lines) {
            // "key=text" reads exactly; "key~text" is how the text ends.
            const qsizetype split = line.indexOf(QRegularExpression(u"[=~]"_s));
            // The first separator ends the key, so the text may itself contain one.
            // "bot-page-connector=Connector: Online" splits into "bot-page-connector" and
            // "Connector: Online".
            const QString key = line.left(split);
            const QString wanted = line.mid(split + 1);
            if (line.at(split) == u'~') {
                // QVERIFY2 prints the actual text on failure, which a plain QVERIFY would not.
                QVERIFY2(text(key).endsWith(wanted), qPrintable(text(key)));
            } else {
                QCOMPARE(text(key), wanted);
            }
        }
        QCOMPARE(bool(find(u"bot-page-progress-card"_s)), false);
    }

    // Same entry as in the replacement row of the layout test except for its phase. "removing"
    // keeps that layout but puts a progress indicator where the replace button would be.
    void anotherInstallationBeingRemoved()
    {
        payload = botPageTestPayload("orvane-semi-auto", Json());
        payload["accountInstallations"] = Json::parse(
            R"([{"accountId":"acc-1","botId":"x-1","name":"Grid Master","product":"velk-trade-engine","phase":"removing"}])");
        open(u"orvane-semi-auto"_s);
        QCOMPARE(page->layout(), BotWorkspace::Layout::replacement);
        QVERIFY(anyText(u"Removing Grid Master"_s));
        QVERIFY(anyText(u"Removal continues in the background. Your selected Bot setup opens here after MT5 confirms "
                        "removal."_s));
        QVERIFY(shown(u"bot-page-replace-progress"_s));
        QVERIFY(!find(u"bot-page-replace"_s));
        velk::testing::saveScreenshot(window->grab().toImage(), u"bot_workspace_replacement"_s);
    }

    void aNewContractAfterASaveHoldsResumeAndAsksToApply()
    {
        open(u"orvane-semi-auto"_s);
        // Baseline before the change; without it the later check that resume is disabled could
        // pass for a page that had it disabled from the start.
        QVERIFY(enabled(u"bot-page-resume"_s));
        auto* settings = find<velk::ui::InlineBotSettings>(u"bot-page-settings"_s);
        QVERIFY(settings);
        QVERIFY(!settings->parameters().needsApply);
        auto* contract = find<QComboBox>(u"bot-page-contract"_s);
        QVERIFY(contract && contract->isEnabled());
        contract->setCurrentIndex(contract->findData(u"EURUSD"_s));
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
        // user, so the test emits it to stand for a pick from the list.
        Q_EMIT contract->activated(contract->currentIndex());
        QTRY_COMPARE(page->controller()->symbol(), u"EURUSD"_s);
        QApplication::processEvents();
        QVERIFY(!enabled(u"bot-page-resume"_s));
        // Compares pointers: the page must update the existing settings form, because building a
        // new one would discard edits in progress.
        QCOMPARE(find<velk::ui::InlineBotSettings>(u"bot-page-settings"_s), settings);
        QVERIFY(settings->parameters().needsApply);
    }

    void aNewContractMarksTheSuiteCardDirty()
    {
        payload["suites"] = Json::parse(R"([{"accountId":"acc-1","installed":true,"selected":"orvane-semi-auto"}])");
        open(u"orvane-semi-auto"_s);
        auto* card = find<velk::ui::BotSuiteCard>(u"bot-page-suite-card"_s);
        QVERIFY(card && !card->inputs().dirty);
        // Goes through the controller instead of the picker, so this covers how the page follows a
        // change made in the controller.
        page->controller()->chooseSymbol(u"EURUSD"_s);
        QApplication::processEvents();
        // Looked up again, so the check also holds if the page has rebuilt the card.
        QVERIFY(find<velk::ui::BotSuiteCard>(u"bot-page-suite-card"_s)->inputs().dirty);
        // Embedded pages and pages with a suite leave the pause controls to the suite.
        QVERIFY(!find(u"bot-page-resume"_s));
    }

    void theSampleWorkspaceDisablesEveryAction()
    {
        // init() has already signed in, so the test starts over and enters the preview instead.
        f.reset();
        serve();
        f.store->startPreview();
        payload = botPageTestPayload("orvane-semi-auto", {{"installation", {{"phase", "none"}}}});
        f.store->updateResource(u"bots"_s, payload);
        // Cleared before the page opens, so the log checked at the end holds just what came after
        // this point.
        f.fake.clearRequests();
        open(u"orvane-semi-auto"_s);
        for (const QString& key : {u"bot-page-pause"_s, u"bot-page-resume"_s, u"bot-page-install"_s,
                                   u"bot-page-remove"_s}) {
            // A missing button passes too. The check for the pause button after the loop keeps the
            // test from passing on an empty page.
            QVERIFY2(!find(key) || !find(key)->isEnabled(), qPrintable(key));
        }
        QVERIFY(find(u"bot-page-pause"_s));
        // find() returns the first match alone; this loop also covers further buttons that share a
        // name.
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->isEnabled() && button->isVisibleTo(page)
                && (button->objectName() == u"bot-page-pause" || button->objectName() == u"bot-page-install")) {
                QFAIL("an action is enabled in the sample");
            }
        }
        // Gives a late request time to show up. GETs are allowed here, only a POST fails the test.
        QTest::qWait(30);
        for (const RecordedRequest& request : f.fake.requests()) {
            QVERIFY2(request.method != "POST", qPrintable(request.path));
        }
    }

    void f5Reloads()
    {
        open(u"orvane-semi-auto"_s);
        // Counted after loading, so exactly one more read has to come from the key press.
        const qsizetype reads = f.fake.requestsTo("/api/bots").size();
        page->setFocus();
        QTest::keyClick(page, Qt::Key_F5);
        QTRY_COMPARE(f.fake.requestsTo("/api/bots").size(), reads + 1);
    }

    void openNativeBotInsideTheShellHandsTheRouteOver()
    {
        window = std::make_unique<QWidget>();
        QStringList handed;
        // The window owns this object, and openNativeBot() is given just the window, so it has to
        // find the navigation through the widget tree.
        new velk::ui::WorkspaceNavigation(window.get(), [&handed](const QString& title, const QString& path) {
            handed << title + u'|' + path;
        });
        RunningTask opening(velk::ui::openNativeBot(window.get(), *f.store, u"orvane-semi-auto"_s));
        // Handing over the route completes the task at once. Compare the next test, where it stays
        // open as long as the pushed page does.
        QVERIFY(opening.done());
        QCOMPARE(handed, QStringList{u"ORVANE Semi Auto|/app/bots?bot=orvane-semi-auto"_s});
    }

    void openNativeBotOutsideTheShellPushesThePage()
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        navigator = new velk::ui::Navigator(window.get());
        // Without animations the depth and the top page can be checked right after the push.
        navigator->setAnimationsEnabled(false);
        auto* home = new QWidget;
        navigator->setHome(home);
        column->addWidget(navigator);
        window->resize(1100, 900);
        window->show();
        RunningTask opening(velk::ui::openNativeBot(home, *f.store, u"orvane-semi-auto"_s));
        QCOMPARE(navigator->depth(), 2);
        auto* pushed = navigator->top()->page()->findChild<BotWorkspace*>();
        // findChild() looks at descendants and not at the object itself, so the cast covers a page
        // that is the BotWorkspace.
        if (!pushed) {
            pushed = qobject_cast<BotWorkspace*>(navigator->top()->page());
        }
        QVERIFY(pushed);
        QCOMPARE(pushed->botId(), u"orvane-semi-auto"_s);
        QVERIFY(!pushed->embedded());
        // The task must still be running while the page is on the stack; pop() is what lets it
        // finish.
        QVERIFY(!opening.done());
        navigator->pop();
        QVERIFY(opening.wait());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("dark");
        // Two tones times four layouts give eight rows, from "B light" to "E dark".
        for (const bool dark : {false, true}) {
            const QString tone = dark ? u" dark"_s : u" light"_s;
            for (const QString& layout : {u"B"_s, u"C"_s, u"D"_s, u"E"_s}) {
                QTest::newRow(qPrintable(layout + tone)) << layout << dark;
            }
        }
    }

    // Saves images and compares nothing, so a row can fail only through the checks in open(). B is
    // the engine in a suite, C the engine without a record, D a bot beside another installation,
    // and E keeps the payload from init().
    void screenshots()
    {
        QFETCH(QString, layout);
        QFETCH(bool, dark);
        QString botId = u"orvane-semi-auto"_s;
        if (layout == u"B" || layout == u"C") {
            botId = u"velk-trade-engine"_s;
            payload = botPageTestPayload("velk-trade-engine", layout == u"C" ? Json() : Json::object());
        }
        if (layout == u"B") {
            payload["suites"] = Json::parse(R"([{"accountId":"acc-1","installed":true,"selected":"velk-trade-engine"}])");
        }
        if (layout == u"D") {
            payload = botPageTestPayload("orvane-semi-auto", Json());
            payload["accountInstallations"] = Json::parse(
                R"([{"accountId":"acc-1","botId":"x-1","name":"Grid Master","product":"velk-trade-engine","phase":"ready"}])");
        }
        open(botId, false, 1200, dark);
        velk::testing::saveScreenshot(window->grab().toImage(),
                                      u"bot_workspace_"_s + layout + (dark ? u"_dark"_s : u"_light"_s));
    }
};

// The Q_OBJECT class lives in a .cpp file, so the .moc include below is needed for its meta-object
// code.
VELK_TEST_MAIN(TestBotWorkspace)

#include "test_bot_workspace.moc"
