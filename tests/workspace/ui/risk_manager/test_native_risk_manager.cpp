/*
 * Drives the risk settings page against a scripted service and a trading stream, with time moved
 * by hand. Each test gets a new navigator and opens the page from a snapshot whose settings are at
 * revision 7, then works through widgets found by object name. Edits go into a draft; saving posts
 * it with the revision it was based on, and a status pushed over the stream later confirms the new
 * revision. Other tests cover settings changed elsewhere, another account, and the refreshes that
 * stop while the page cannot be seen.
 */
#include "tests/support/await_task.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/risk_manager/native_risk_manager.h"
#include "workspace/ui/view/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::testing::TradingFixture;
using velk::ui::NativeRiskManager;

// A setting is a list of key, group, label, default, minimum, maximum and, if it has them, its
// choices. Mixed in is what the page must survive: a default and a maximum that are text, an entry
// that is no list, and a group it does not know.
static Json riskFields()
{
    return Json::array({
        Json::array({"autoSL", "Initial protection", "Add missing SL", 0, 0, 1}),
        Json::array({"slMode", "Initial protection", "Stop method", 0, 0, 1, Json::array({"Fixed", "ATR"})}),
        Json::array({"slPips", "Initial protection", "Stop distance", 30, 1, 500}),
        Json::array({"beEnabled", "Break-even", "Move to break-even", 0, 0, 1}),
        Json::array({"lossBuffer", "Daily loss", "Buffer in account currency", "lots", 1, "many"}),
        Json::array({"ddPctOn", "Drawdown", "Drawdown limit", 0, 0, 1}),
        Json::array({"lossStreakOn", "Loss streak", "Pause after losses", 0, 0, 1}),
        Json::array({"cooldown", "Loss streak", "Cooldown", 30, 0, 2880, Json::array({30, 120, 720, 2880})}),
        "not a list",
        Json::array({"mystery", "Mystery", "Unknown setting", 1, 0, 10}),
    });
}

// Answers the visible confirmation (or any dialog of that name) with one of its buttons.
static bool riskAnswerDialog(const QString& dialogName, const QString& buttonName)
{
    // Waits until such a dialog is visible. Hidden ones of the same name are passed over, since
    // one answered earlier may still be among the top-level widgets. The result is false when none
    // appears in time or the button is missing.
    velk::ui::ActionDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* found = qobject_cast<velk::ui::ActionDialog*>(widget);
            if (found && found->objectName() == dialogName && found->isVisible()) {
                dialog = found;
            }
        }
        return dialog != nullptr;
    });
    if (!shown) {
        return false;
    }
    auto* button = dialog->findChild<QPushButton*>(buttonName);
    if (!button) {
        return false;
    }
    button->click();
    return true;
}

// Reads what a dialog says without waiting for it, so the dialog must already be visible. With no
// such dialog or label the result is an empty text.
static QString riskDialogMessage(const QString& dialogName, const QString& labelName)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* found = qobject_cast<velk::ui::ActionDialog*>(widget);
        if (found && found->objectName() == dialogName && found->isVisible()) {
            if (auto* label = found->findChild<QLabel*>(labelName)) {
                return label->text();
            }
        }
    }
    return QString();
}

// The Risk Manager page on a real navigator, over the real workspace client
// and trading stream of the loopback fake service, on the manual clock.
class TestNativeRiskManager : public QObject {
    Q_OBJECT

    TradingFixture t;
    std::unique_ptr<velk::ui::Navigator> navigator;
    QWidget* home = nullptr;

    // The fixture's snapshot with the risk settings added. The policy leaves out slPips and
    // beEnabled, so the page falls back to their defaults, 30 and 0. A null status is left out
    // altogether instead of being written as null.
    Json snapshot(const Json& status = Json()) const
    {
        Json read = t.snapshot();
        read["riskManager"] = Json{{"fields", riskFields()},
                                   {"policy", {{"autoSL", 1}, {"slMode", 0}, {"lossStreakOn", 1}}},
                                   {"revision", 7},
                                   {"enabled", false},
                                   {"ready", true}};
        if (!status.is_null()) {
            read["riskManager"]["status"] = status;
        }
        return read;
    }
    NativeRiskManager* open(const Json& read)
    {
        velk::ui::openRiskManager(home, *t.f.store, t.trading, TradingFixture::instrument, read);
        return page();
    }
    NativeRiskManager* page() const
    {
        return navigator->findChild<NativeRiskManager*>(QStringLiteral("risk-manager"));
    }
    template <typename T>
    T* find(const QString& name) const
    {
        // Gives null when no widget has both the name and the type, which the tests use to check
        // that something is not shown. The page itself must be open.
        return page()->findChild<T*>(name);
    }
    QList<Json> posted(const char* action) const
    {
        QList<Json> found;
        for (const Json& body : t.postedCommands()) {
            if (velk::models::isText(velk::models::field(body, "action"), action)) {
                found.append(body);
            }
        }
        return found;
    }
    // Builds a status whose checkedAt lies ageMs before now; the revision says which saved
    // settings it speaks of. Together they decide whether the page counts as confirmed.
    Json status(qint64 ageMs, int revision, bool enabled = false) const
    {
        return Json{{"checkedAt", velk::models::VelkTime::nowMillis() - ageMs},
                    {"revision", revision},
                    {"enabled", enabled},
                    {"unknown", false},
                    {"halt", ""},
                    {"managed", 2},
                    {"floating", 12.5}};
    }

    // The stream of this test: earlier tests' stream sockets must have closed
    // first, or the fixture could push into one of theirs.
    bool freshStream()
    {
        const bool closed = QTest::qWaitFor([this] {
            for (velk::testing::FakeSocket* socket : t.f.fake.sockets()) {
                if (socket->handshake().path == QLatin1String("/api/trading/stream") && socket->isOpen()) {
                    return false;
                }
            }
            return true;
        });
        // When an old socket stays open past the timeout, watchStream is not called and the
        // caller's QVERIFY fails.
        return closed && t.watchStream();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }
    void init()
    {
        t.reset();
        navigator = std::make_unique<velk::ui::Navigator>();
        navigator->setAnimationsEnabled(false);
        navigator->resize(1100, 900);
        home = new QWidget;
        navigator->setHome(home);
        navigator->show();
    }
    // Qt Test runs this after each test and data row, failed ones included, so the page is gone
    // before init resets the fixture it uses.
    void cleanup() { navigator.reset(); }

    void groupsAndTheirSettings()
    {
        open(snapshot());
        QVERIFY(page());
        for (const char* group : {"Initial protection", "Break-even", "Daily loss"}) {
            QVERIFY2(find<QWidget>(QStringLiteral("risk-group:") + QString::fromUtf8(group)), group);
        }
        // These groups stay out of the page until the advanced button is pressed, and the unknown
        // group Mystery is treated like the other two.
        for (const char* group : {"Drawdown", "Loss streak", "Mystery"}) {
            QVERIFY2(!find<QWidget>(QStringLiteral("risk-group:") + QString::fromUtf8(group)), group);
        }
        // The state comes from the group's switch: autoSL is 1 in the policy, while beEnabled is
        // missing there and its default 0 reads as off.
        QCOMPARE(find<QLabel>(QStringLiteral("risk-rule-state:Initial protection"))->text(),
                 QStringLiteral("Enabled in draft"));
        QCOMPARE(find<QLabel>(QStringLiteral("risk-rule-state:Break-even"))->text(), QStringLiteral("Off"));
        QVERIFY(find<velk::ui::ToggleSwitch>(QStringLiteral("risk-field:autoSL"))->isChecked());
        // Gated by its switch, which is off.
        QVERIFY(!find<QWidget>(QStringLiteral("risk-field:beTrigger")));
        // A default and a maximum that are not numbers: an empty field and the dash.
        QCOMPARE(find<QLineEdit>(QStringLiteral("risk-field:lossBuffer"))->text(), QString());
        QCOMPARE(find<QLabel>(QStringLiteral("risk-range:lossBuffer"))->text(), QStringLiteral("1.0 – —"));
        QCOMPARE(find<QLabel>(QStringLiteral("risk-field:lossBuffer-label"))->text(), QStringLiteral("Buffer in USD"));

        // Tab reaches the settings before the save buttons, although they are made later.
        QStringList tabbed;
        QWidget* step = find<QPushButton>(QStringLiteral("risk-load-latest"));
        // The focus chain is a ring, so the walk is cut off at 200 steps and may pass a widget
        // more than once; the first match is what counts. If neither name is met, value(0) gives
        // an empty text and the comparison fails without reading past the list.
        for (int i = 0; i < 200 && step; ++i) {
            step = step->nextInFocusChain();
            if (step && (step->objectName() == QLatin1String("risk-field:autoSL")
                         || step->objectName() == QLatin1String("risk-save-off"))) {
                tabbed << step->objectName();
            }
        }
        QCOMPARE(tabbed.value(0), QStringLiteral("risk-field:autoSL"));

        find<QPushButton>(QStringLiteral("risk-advanced"))->click();
        QCOMPARE(find<QPushButton>(QStringLiteral("risk-advanced"))->text(), QStringLiteral("Hide advanced settings"));
        for (const char* group : {"Drawdown", "Loss streak", "Mystery"}) {
            QVERIFY2(find<QWidget>(QStringLiteral("risk-group:") + QString::fromUtf8(group)), group);
        }
        QCOMPARE(find<QLabel>(QStringLiteral("risk-description:Drawdown"))->text(),
                 velk::ui::riskGroupDescription(QStringLiteral("Drawdown")));
        // Comparing the label with the function would also pass if both were empty, so the start
        // of the text is checked as well.
        QVERIFY(velk::ui::riskGroupDescription(QStringLiteral("Drawdown")).startsWith(QStringLiteral("Limit the drop")));
        QCOMPARE(find<QLabel>(QStringLiteral("risk-description:Mystery"))->text(), QString());
    }

    void settingForms()
    {
        open(snapshot());
        find<QPushButton>(QStringLiteral("risk-advanced"))->click();
        // The cooldown belongs to an advanced group, so the button has to be pressed first. Its
        // choices are minutes, and whole hours are shown as hours: 30 reads M30, 120 reads H2 and
        // 2880 reads H48.
        auto* cooldown = find<QComboBox>(QStringLiteral("risk-field:cooldown"));
        QVERIFY(cooldown);
        QStringList labels;
        for (int i = 0; i < cooldown->count(); ++i) {
            labels << cooldown->itemText(i);
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("M30"), QStringLiteral("H2"), QStringLiteral("H12"), QStringLiteral("H48")}));
        QCOMPARE(cooldown->currentText(), QStringLiteral("M30"));

        auto* method = find<QComboBox>(QStringLiteral("risk-field:slMode"));
        QCOMPARE(method->itemText(0), QStringLiteral("Fixed"));
        // Choices given as words are stored by their position, so Fixed is 0 and ATR is 1.
        QCOMPARE(method->itemData(0).toDouble(), 0.0);
        QCOMPARE(method->itemData(1).toDouble(), 1.0);

        auto* distance = find<QLineEdit>(QStringLiteral("risk-field:slPips"));
        // The policy has no slPips, so the field starts from the default. One pip is 0.1 price
        // units here: 30 pips make 3.00, and the 45 typed below make 4.50.
        QCOMPARE(distance->text(), QStringLiteral("30.0"));
        QCOMPARE(find<QLabel>(QStringLiteral("risk-range:slPips"))->text(),
                 QStringLiteral("30.0 pips = 3.00 price units\n1.0 – 500.0"));
        const Json before = page()->draft();
        distance->selectAll();
        QTest::keyClicks(distance, QStringLiteral("abc"));
        // A change of the draft could come with a delay, so it is given time before the test
        // checks that there was none. Text that is no number must neither alter the draft nor make
        // it dirty.
        QTest::qWait(20);
        QCOMPARE(page()->draft(), before);
        QVERIFY(!page()->dirty());
        // Selecting everything makes the typed digits replace what the field holds; otherwise 45
        // would be added to it.
        distance->selectAll();
        QTest::keyClicks(distance, QStringLiteral("45"));
        QVERIFY(QTest::qWaitFor([this] { return page()->dirty(); }));
        QCOMPARE(page()->draft()["slPips"], Json(45.0));
        QCOMPARE(find<QLabel>(QStringLiteral("risk-range:slPips"))->text(),
                 QStringLiteral("45.0 pips = 4.50 price units\n1.0 – 500.0"));
    }

    void statusLine_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<int>("statusRevision");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<QString>("halt");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("line");
        // A status confirms the page when it speaks of the page's revision 7 and is less than 30 s
        // old: 10 s passes, exactly 30 s does not, and neither does revision 6 after 1 s.
        QTest::newRow("10 s old, same revision") << qint64(10'000) << 7 << false << "" << true << "Management off";
        QTest::newRow("45 s old") << qint64(45'000) << 7 << false << "" << false << "Saved · waiting for MT5";
        QTest::newRow("exactly 30 s old") << qint64(30'000) << 7 << false << "" << false << "Saved · waiting for MT5";
        QTest::newRow("older revision") << qint64(1'000) << 6 << false << "" << false << "Saved · waiting for MT5";
        // This row and the next are both confirmed, so the line goes by rank: unknown comes before
        // a halt, and a halt before the plain on or off. The halt's code is shown with spaces for
        // its underscores.
        QTest::newRow("unknown beats a halt") << qint64(1'000) << 7 << true << "equity_floor_reached" << true
                                              << "Broker confirmation required";
        QTest::newRow("halt") << qint64(1'000) << 7 << false << "equity_floor_reached" << true
                              << "equity floor reached";
    }
    void statusLine()
    {
        QFETCH(qint64, age);
        QFETCH(int, statusRevision);
        QFETCH(bool, unknown);
        QFETCH(QString, halt);
        QFETCH(bool, confirmed);
        QFETCH(QString, line);
        Json state = status(age, statusRevision);
        state["unknown"] = unknown;
        state["halt"] = halt.toStdString();
        open(snapshot(state));
        QCOMPARE(page()->confirmed(), confirmed);
        QCOMPARE(find<QLabel>(QStringLiteral("risk-status"))->text(), line);
        // The managed line needs a confirmed status, although the state holds its figures in each
        // row.
        QCOMPARE(find<QLabel>(QStringLiteral("risk-managed"))->isVisibleTo(page()), confirmed);
    }

    void savingAndConfirmation()
    {
        QVERIFY(freshStream());
        open(snapshot());
        // Cancelled activation: nothing is sent.
        velk::testing::RunningTask cancelled(page()->_save(true));
        // _save(true) waits for an answer to its dialog, so it runs as a task beside the test,
        // which can then press the button.
        QVERIFY(riskAnswerDialog(QStringLiteral("confirm-action-dialog"), QStringLiteral("confirm-action-cancel")));
        QVERIFY(cancelled.wait());
        QVERIFY(t.postedCommands().isEmpty());
        QVERIFY(!page()->saving());

        // A refusal keeps everything as it was.
        page()->setDraftValue(QStringLiteral("slPips"), 40);
        t.queue("risk-configure", Json{{"message", "Review the currently selected account before trading."}}, 409);
        // Saving with false asks no question, so it can be awaited directly. With a dialog this
        // would wait in vain, as nothing would answer it.
        velk::testing::awaitTask(page()->_save(false));
        QVERIFY(!page()->error().isEmpty());
        QVERIFY(page()->dirty());
        QCOMPARE(page()->revision(), qint64(7));
        QCOMPARE(page()->draft()["slPips"], Json(40.0));

        // The service answers with revision 9 and an empty list of fields. The page must take the
        // new revision but keep the fields it has, which is checked below.
        Json saved{{"revision", 9}, {"policy", page()->draft()}, {"enabled", true}, {"ready", true},
                   {"fields", Json::array()}};
        t.queue("risk-configure", Json{{"riskManager", saved}});
        velk::testing::RunningTask activation(page()->_save(true));
        QVERIFY(riskDialogMessage(QStringLiteral("confirm-action-dialog"), QStringLiteral("confirm-action-message"))
                    .startsWith(QStringLiteral("Account #5001 on Demo-MT5. ")));
        QVERIFY(riskAnswerDialog(QStringLiteral("confirm-action-dialog"), QStringLiteral("confirm-action-confirm")));
        QVERIFY(activation.wait());
        const QList<Json> sent = posted("risk-configure");
        QCOMPARE(sent.size(), 2);
        // The keys are compared as a full list and in order, so an added, missing or moved key
        // fails the test.
        QStringList keys;
        for (const auto& item : sent[1].items()) {
            keys << QString::fromStdString(item.key());
        }
        QCOMPARE(keys, (QStringList{QStringLiteral("action"), QStringLiteral("instrument"), QStringLiteral("login"), QStringLiteral("server"), QStringLiteral("revision"), QStringLiteral("policy"), QStringLiteral("enabled"), QStringLiteral("confirm")}));
        // The post carries 7, the revision the draft started from, and not the 9 that the reply
        // brings.
        QCOMPARE(sent[1]["revision"], Json(7));
        QCOMPARE(sent[1]["enabled"], Json(true));
        QCOMPARE(sent[1]["confirm"], Json(true));
        QCOMPARE(page()->revision(), qint64(9));
        QVERIFY(!page()->dirty());
        QVERIFY(page()->error().isEmpty());
        QCOMPARE(page()->risk()["fields"], riskFields());
        QCOMPARE(page()->shownNotice(),
                 QStringLiteral("Settings saved. Waiting for MT5 to confirm revision 9. No entry order was placed."));

        // This push holds just a status in its riskManager, for revision 9 and with age 0. It
        // turns the waiting notice into the confirmed one, which the reply to the save alone did
        // not do.
        t.pushExecution(Json{{"history", Json::array()}, {"riskManager", {{"status", status(0, 9, true)}}}});
        QVERIFY(QTest::qWaitFor([this] { return page()->confirmed(); }));
        QCOMPARE(find<QLabel>(QStringLiteral("risk-notice"))->text(),
                 QStringLiteral("Revision 9 confirmed by MT5 · management active. No entry order was placed."));
        QCOMPARE(find<QLabel>(QStringLiteral("risk-status"))->text(), QStringLiteral("Protection active on MT5"));
    }

    // Settings saved elsewhere: activation waits until the member loads them,
    // which drops the unsaved edits.
    void loadLatestDropsEdits()
    {
        QVERIFY(freshStream());
        open(snapshot());
        page()->setDraftValue(QStringLiteral("slPips"), 55);
        QVERIFY(find<QPushButton>(QStringLiteral("risk-activate"))->isEnabled());
        // Revision 8 is newer than the page's 7, so the page offers to load it and blocks
        // activation.
        t.pushExecution(Json{{"history", Json::array()},
                             {"riskManager", {{"revision", 8}, {"policy", {{"autoSL", 0}, {"beEnabled", 1}}}}}});
        auto* load = find<QPushButton>(QStringLiteral("risk-load-latest"));
        QVERIFY(QTest::qWaitFor([load, this] { return load->isVisibleTo(page()); }));
        QVERIFY(!find<QPushButton>(QStringLiteral("risk-activate"))->isEnabled());
        load->click();
        // The pushed policy replaces the draft whole: the 55 is gone, and so are slMode and
        // lossStreakOn, which the new policy does not name.
        QCOMPARE(page()->draft(), (Json{{"autoSL", 0}, {"beEnabled", 1}}));
        QCOMPARE(page()->revision(), qint64(8));
        QVERIFY(!page()->dirty());
        QVERIFY(!load->isVisibleTo(page()));
        QVERIFY(find<QPushButton>(QStringLiteral("risk-activate"))->isEnabled());
        QVERIFY(t.postedCommands().isEmpty());
    }

    void scopeAndRefresh()
    {
        open(snapshot());
        Json other = TradingFixture::executionReply(Json::array());
        other["server"] = "Other-MT5";
        // The next read is answered for another server. Moving the clock by 15 s starts that read,
        // so no refresh period has to pass in real time.
        t.executionRead = ScriptedReply::json(200, velk::models::encodeJson(other));
        t.f.clock->advance(15'000);
        QVERIFY(QTest::qWaitFor([this] { return !page()->inScope(); }));
        QCOMPARE(page()->error(), QStringLiteral("The selected account changed. Close this page and reopen Risk Manager."));
        QVERIFY(page()->locked());
        QVERIFY(!find<QPushButton>(QStringLiteral("risk-save-off"))->isEnabled());

        // The same account coming back unlocks the page without its being reopened.
        Json back = TradingFixture::executionReply(Json::array());
        back["riskManager"] = Json{{"revision", 7}};
        t.executionRead = ScriptedReply::json(200, velk::models::encodeJson(back));
        t.f.clock->advance(15'000);
        QVERIFY(QTest::qWaitFor([this] { return page()->inScope(); }));
        QVERIFY(!page()->locked());

        // Covered by another page, or hidden: no refresh.
        const int before = t.executionReads();
        navigator->push([](QWidget* parent) { return new QWidget(parent); });
        t.f.clock->advance(15'000);
        // There is no event to wait for when no request is expected, so some real time passes in
        // which a wrong one could arrive.
        QTest::qWait(50);
        QCOMPARE(t.executionReads(), before);
        navigator->pop();
        t.f.lifecycle->setState(velk::platform::AppLifecycle::State::hidden);
        t.f.clock->advance(15'000);
        QTest::qWait(50);
        QCOMPARE(t.executionReads(), before);
        t.f.lifecycle->setState(velk::platform::AppLifecycle::State::resumed);
        t.f.clock->advance(15'000);
        // Just one read more: those skipped while the page was covered or hidden are not made up.
        QVERIFY(QTest::qWaitFor([this, before] { return t.executionReads() == before + 1; }));

        // Another account of the store locks the page and stops the refreshes.
        t.f.store->setAccount(QStringLiteral("acc-2"));
        // The change in the store is seen at once, without a read, and has its own sentence. The
        // 30 s below cover two refresh periods and bring no further read.
        QVERIFY(!page()->inScope());
        QCOMPARE(page()->error(), QStringLiteral("The selected account changed. Reopen Risk Manager for that account."));
        QVERIFY(find<QLabel>(QStringLiteral("risk-scope"))->isVisibleTo(page()));
        t.f.clock->advance(30'000);
        QTest::qWait(50);
        QCOMPARE(t.executionReads(), before + 1);
    }

    void screenshots()
    {
        // A status 5 s old at revision 7 counts as confirmed, so the pictures show the page with
        // management active.
        open(snapshot(status(5'000, 7, true)));
        for (velk::ui::VelkExpansionTile* tile : page()->findChildren<velk::ui::VelkExpansionTile*>()) {
            tile->setExpanded(true);
        }
        QTest::qWait(50);
        velk::testing::saveScreenshot(navigator->grab().toImage(), QStringLiteral("risk_manager_basic"));
        find<QPushButton>(QStringLiteral("risk-advanced"))->click();
        // The tiles are collected again, because pressing the button added groups that the first
        // search could not find.
        for (velk::ui::VelkExpansionTile* tile : page()->findChildren<velk::ui::VelkExpansionTile*>()) {
            tile->setExpanded(true);
        }
        QTest::qWait(50);
        velk::testing::saveScreenshot(navigator->grab().toImage(), QStringLiteral("risk_manager_advanced"));
        QVERIFY(page());
    }
};

VELK_TEST_MAIN(TestNativeRiskManager)

#include "test_native_risk_manager.moc"
