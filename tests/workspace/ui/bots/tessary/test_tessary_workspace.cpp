/*
 * Runs the workspace page against a fake service and fake sockets, and checks its form, saving,
 * starting, pausing, polling and account switches. `service->shape` edits the evidence behind a
 * status answer, so it is set before open(), or before the clock step whose read should see it.
 * The page is watched through inner(), the part that belongs to one account and is replaced when
 * the account changes. Reads are counted from init() on, and the fake clock decides when the next
 * one is due. cleanup() closes dialogs and streams so that none reaches the next test.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/tessary_service.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/tessary/tessary_workspace.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/ui/bots/tessary/tessary_events.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace velk;
using testing::TessaryEvidence;
using testing::TessaryService;
using TessaryWorkspaceField = ui::TessaryAccountWorkspace::Field;

namespace {

QStringList tessaryWorkspaceKeys(const Json& body)
{
    // Follows the object's own order, and tests compare whole lists, so an extra, missing or moved
    // key fails as well as a wrong name.
    QStringList out;
    for (auto it = body.begin(); it != body.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

QStringList tessaryWorkspaceList(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

ui::ActionDialog* tessaryWorkspaceReview()
{
    // Looks through the top-level windows, since the review is a window of its own and no child of
    // the page. The visibility test skips a dialog that was closed but not yet deleted, and lets
    // the loop in cleanup() end. Null means that no review is showing.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ui::ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("confirm-action-dialog") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QCoro::Task<void> tessaryWorkspaceHostReview(std::shared_ptr<int> reviews)
{
    ++*reviews;
    co_return;
}

// An execution frame of the trading stream that carries a Tessary push.
QString tessaryWorkspaceFrame(qint64 sequence, Json push)
{
    // Login and server are those of the evidence, because a frame for another connection would not
    // belong to the page's stream.
    const Json frame{{"type", "execution"},
                     {"login", TessaryEvidence::login},
                     {"server", TessaryEvidence::server},
                     {"sequence", sequence},
                     {"execution", {{"history", Json::array()}, {"tessary", std::move(push)}}}};
    return QString::fromUtf8(models::encodeJson(frame));
}

} // namespace

class TestTessaryWorkspace : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    std::unique_ptr<TessaryService> service;
    std::unique_ptr<ui::Navigator> navigator;
    ui::TessaryWorkspace* page = nullptr;

    // Asked for anew at each use, because an account switch replaces the inner page; a pointer
    // kept across the switch may refer to a destroyed widget.
    ui::TessaryAccountWorkspace* inner() const { return page->page(); }

    // Sends a frame to every open stream until `done` holds. The page's own
    // stream may still be connecting behind one that a page of the test before
    // opened late while it was closing; feeding that one too is harmless, and
    // the pipe takes each sequence once however often it arrives.
    template <typename Done> bool pushUntil(const QString& frame, Done done)
    {
        return QTest::qWaitFor(
            [&] {
                // The same frame goes out again on each poll of the wait, before `done` is
                // checked, so a stream that connects late still gets it.
                for (testing::FakeSocket* socket : f.fake.sockets()) {
                    if (socket->isOpen()) {
                        socket->sendText(frame);
                    }
                }
                return done();
            },
            10000);
    }
    // Sends a frame once to every open stream.
    void push(const QString& frame)
    {
        // A failed QVERIFY in a helper returns from the helper alone: the failure is recorded,
        // nothing is sent, and the calling test goes on.
        QVERIFY(f.fake.waitForSocket());
        for (testing::FakeSocket* socket : f.fake.sockets()) {
            if (socket->isOpen()) {
                socket->sendText(frame);
            }
        }
    }
    void open(bool dark = false)
    {
        navigator = std::make_unique<ui::Navigator>();
        // The theme is applied before the page is built in it, so the page is shown in its final
        // colours from the start.
        ui::applyVelkTheme(navigator.get(), ui::velkTheme(dark, true));
        navigator->resize(1200, 1000);
        page = new ui::TessaryWorkspace(*f.store);
        navigator->setHome(page);
        navigator->show();
    }

    bool read(int count)
    {
        // inner() is evaluated on each poll, so after an account switch the wait follows the new
        // page. As the count is a total, the first read of a second account is read(2).
        return QTest::qWaitFor([&] { return service->statusReads() >= count && !inner()->loading(); });
    }

    template <typename T = QWidget>
    T* find(const char* key) const
    {
        // Null when no such child exists. One test uses this to check that the error label is
        // gone, not just hidden.
        return inner()->findChild<T*>(QString::fromUtf8(key));
    }

    QString text(const char* key) const
    {
        auto* label = find<QLabel>(key);
        // A missing label gives a text that no test expects, so the comparison fails with a
        // readable message instead of a null access.
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Waits until an action of the page has ended.
    bool settled()
    {
        // Also true when no action has started yet, so it says something only after a click that
        // makes the page busy, or after the post has been seen.
        return QTest::qWaitFor([&] { return !inner()->busy(); });
    }

    // Until the confirmation shows.
    ui::ActionDialog* review()
    {
        ui::ActionDialog* dialog = nullptr;
        // The dialog is assigned inside the condition, so the pointer returned is the one that
        // ended the wait. Callers verify it, since a time-out gives null.
        return QTest::qWaitFor([&] { return (dialog = tessaryWorkspaceReview()) != nullptr; }) ? dialog : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        // Takes the sockets left over from the previous test without waiting, so that a later
        // waitForSocket() returns one of this test.
        while (f.fake.waitForSocket(-1, 0)) {
        }
        trading::resetLifecycleEpochForTests();
        models::VelkTime::setDeviceClock(f.clock.get());
        f.signIn(QString::fromUtf8(TessaryEvidence::accountId));
        // Made after the fixture reset and the sign-in, with the fixture's clock, so service and
        // page share the time that a test advances.
        service = std::make_unique<TessaryService>(f.fake, *f.clock);
        service->install();
    }

    void cleanup()
    {
        // The review is a separate window and may outlast the page, so it is cancelled while its
        // page still exists. The loop ends once no review is visible.
        while (ui::ActionDialog* dialog = tessaryWorkspaceReview())
            dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-cancel"))->click();
        page = nullptr;
        navigator.reset();
        // The page's stream closes with it; a late one must not reach the next test.
        while (testing::FakeSocket* socket = f.fake.waitForSocket(-1, 300)) {
            // The limit keeps a socket that stays open from hanging the run; it costs two seconds
            // at most.
            socket->waitForClosed(2000);
        }
        // Comes last, so the device clock stays in place while the page and its streams shut down.
        models::VelkTime::resetForTests();
    }

    void theFirstPayloadFillsTheForm_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("riskMode");
        QTest::addColumn<QString>("dailyMode");
        QTest::addColumn<QString>("daily");
        QTest::addColumn<QString>("symbol");
        // Without a saved configuration the daily limit depends on the currency: EUR starts with 5
        // percent, USD with a fixed amount of 30. The saved row takes the limit and the symbol
        // from the configuration instead.
        QTest::newRow("EUR before a save") << "EUR" << false << "percent" << "percent" << "5" << "XAUUSD";
        QTest::newRow("USD before a save") << "USD" << false << "percent" << "amount" << "30" << "XAUUSD";
        QTest::newRow("saved") << "USD" << true << "percent" << "percent" << "3" << "XAUUSD.m";
    }

    void theFirstPayloadFillsTheForm()
    {
        QFETCH(QString, currency);
        QFETCH(bool, configured);
        QFETCH(QString, riskMode);
        QFETCH(QString, dailyMode);
        QFETCH(QString, daily);
        QFETCH(QString, symbol);
        // Captures by value, because the service may call it at a later read and should not depend
        // on the locals of this function.
        service->shape = [=](TessaryEvidence& e) {
            e.status["currency"] = currency.toStdString();
            if (!configured)
                e.status["configuration"] = Json::object();
        };
        open();
        // The event loop has not run since open(), so no answer can be in yet and these are the
        // texts of an unknown status.
        QCOMPARE(text("tessary-headline"), QStringLiteral("Checking strategy status…"));
        QCOMPARE(text("tessary-bot-connection"), QStringLiteral("Checking connection…"));
        QVERIFY(read(1));
        QVERIFY(inner()->formFilled());
        QCOMPARE(inner()->riskMode(), riskMode);
        QCOMPARE(inner()->dailyLossMode(), dailyMode);
        QCOMPARE(inner()->field(TessaryWorkspaceField::dailyLoss)->text(), daily);
        QCOMPARE(inner()->field(TessaryWorkspaceField::risk)->text(), QStringLiteral("1"));
        QCOMPARE(inner()->field(TessaryWorkspaceField::symbol)->text(), symbol);
        // The suffix follows the mode: a percent sign for percent, and otherwise the account's
        // currency, as in the USD row with its amount of 30.
        QCOMPARE(find<QLabel>("tessary-daily-suffix")->text(), dailyMode == u"percent" ? QStringLiteral("%") : currency);
        QVERIFY(find<QLabel>("tessary-settings-intro")->text().endsWith(QStringLiteral("Amounts are in ") + currency
                                                                         + QLatin1Char('.')));
    }

    void laterReadsAndPushesNeverRefillTheForm()
    {
        // The stream takes exact instruments only.
        service->shape = [](TessaryEvidence& e) { e.configuration()["preferences"]["instrument"] = "XAU_USD"; };
        open();
        QVERIFY(read(1));
        QCOMPARE(inner()->field(TessaryWorkspaceField::dailyLoss)->text(), QStringLiteral("3"));
        // A value typed by the user but not saved. It differs from the saved risk of 1, so a
        // refill by the push or by the next read would be noticed.
        inner()->field(TessaryWorkspaceField::risk)->setText(QStringLiteral("2.5"));
        QVERIFY(
            pushUntil(tessaryWorkspaceFrame(1,
                          { { "status", { { "revision", 7 }, { "entriesEnabled", false }, { "code", "PAUSED" } } } }),
                [&] { return text("tessary-status-text") == u"New entries are paused."; }));
        // Every fresh payload is handed to the store under the account's key.
        const std::optional<Json> stored = f.store->resource(QStringLiteral("tessary:acc-1"))->data;
        QVERIFY(stored);
        QCOMPARE(models::field(models::field(*stored, "status"), "code"), Json("PAUSED"));

        // The next read reports a daily loss of 9 where the form shows 3, which makes payload and
        // form differ on purpose.
        service->shape = [](TessaryEvidence& e) {
            e.configuration()["preferences"]["instrument"] = "XAU_USD";
            e.configuration()["dailyLoss"] = 9;
        };
        f.clock->advance(30'000);
        QVERIFY(read(2));
        // Confirms first that the new payload has arrived. Without this, an unchanged field could
        // just mean that the read was not taken in.
        QCOMPARE(models::field(models::field(*inner()->payload(), "configuration"), "dailyLoss"), Json(9));
        QCOMPARE(inner()->field(TessaryWorkspaceField::dailyLoss)->text(), QStringLiteral("3"));
        QCOMPARE(inner()->field(TessaryWorkspaceField::risk)->text(), QStringLiteral("2.5"));
    }

    void validators_data()
    {
        // The field travels as an int, so the enum needs no registration as a meta type;
        // validators() converts it back.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("error");
        // The message names the currency, so these texts hold just because validators() sets the
        // account to EUR.
        const QString risk = QStringLiteral("Enter 0.01–10% or a positive EUR amount");
        const QString daily = QStringLiteral("Enter a positive limit, up to 100%");
        const QString advanced = QStringLiteral("Enter a valid value");
        QTest::newRow("risk 0.01") << int(TessaryWorkspaceField::risk) << "percent" << "0.01" << QString();
        QTest::newRow("risk abc") << int(TessaryWorkspaceField::risk) << "percent" << "abc" << risk;
        QTest::newRow("risk 0") << int(TessaryWorkspaceField::risk) << "percent" << "0" << risk;
        QTest::newRow("risk 0.005") << int(TessaryWorkspaceField::risk) << "percent" << "0.005" << risk;
        // Both ends of the percent range are allowed: 0.01 and 10 pass, 0.005 and 10.5 fail. In
        // amount mode the upper end does not apply, so 250 passes.
        QTest::newRow("risk 10%") << int(TessaryWorkspaceField::risk) << "percent" << "10" << QString();
        QTest::newRow("risk 10.5%") << int(TessaryWorkspaceField::risk) << "percent" << "10.5" << risk;
        QTest::newRow("risk 250 amount") << int(TessaryWorkspaceField::risk) << "amount" << "250" << QString();
        // Qt's number parser can read this text as a double, so a check of the conversion alone
        // would let it through; it has to be refused like any other invalid risk.
        QTest::newRow("risk NaN") << int(TessaryWorkspaceField::risk) << "amount" << "NaN" << risk;
        QTest::newRow("daily 100%") << int(TessaryWorkspaceField::dailyLoss) << "percent" << "100" << QString();
        QTest::newRow("daily 0.001") << int(TessaryWorkspaceField::dailyLoss) << "percent" << "0.001" << daily;
        // As with the risk, the ceiling belongs to percent mode: 101 fails as a percentage and
        // passes as an amount.
        QTest::newRow("daily 101%") << int(TessaryWorkspaceField::dailyLoss) << "percent" << "101" << daily;
        QTest::newRow("daily 101 amount") << int(TessaryWorkspaceField::dailyLoss) << "amount" << "101" << QString();
        QTest::newRow("symbol of spaces") << int(TessaryWorkspaceField::symbol) << "" << "   " << advanced;
        QTest::newRow("symbol") << int(TessaryWorkspaceField::symbol) << "" << "XAUUSD.m" << QString();
        // A spread has to be a number but may be negative, so -1 passes while a word fails. An
        // empty field, as in the drift row, is not a number either.
        QTest::newRow("spread -1") << int(TessaryWorkspaceField::maxSpread) << "" << "-1" << QString();
        QTest::newRow("spread text") << int(TessaryWorkspaceField::maxSpread) << "" << "wide" << advanced;
        QTest::newRow("drift empty") << int(TessaryWorkspaceField::maxDrift) << "" << "" << advanced;
    }

    void validators()
    {
        QFETCH(int, field);
        QFETCH(QString, mode);
        QFETCH(QString, input);
        QFETCH(QString, error);
        service->shape = [](TessaryEvidence& e) { e.status["currency"] = "EUR"; };
        open();
        QVERIFY(read(1));
        ui::TessaryAccountWorkspace* shown = inner();
        const auto which = TessaryWorkspaceField(field);
        // The limits depend on the mode, so it is set before the check. The input is passed
        // straight to the validator and is not typed into the field.
        if (which == TessaryWorkspaceField::risk)
            shown->setRiskMode(mode);
        if (which == TessaryWorkspaceField::dailyLoss)
            shown->setDailyLossMode(mode);
        const std::optional<QString> found = which == TessaryWorkspaceField::risk        ? shown->riskError(input)
                                             : which == TessaryWorkspaceField::dailyLoss ? shown->dailyError(input)
                                                                         : shown->advancedError(which, input);
        // No error arrives as an empty optional and is compared as an empty string, which is what
        // the valid rows carry.
        QCOMPARE(found.value_or(QString()), error);
    }

    void savingChecksTheFormAndSendsItsConfiguration()
    {
        service->configureAnswersStatus = true;
        open();
        QVERIFY(read(1));
        // The section starts closed, which gives the later check its meaning: the failed save is
        // what opened it.
        QVERIFY(!inner()->advancedOpen());
        inner()->field(TessaryWorkspaceField::symbol)->setText(QStringLiteral("   "));
        find<QPushButton>("tessary-save-settings")->click();
        // A failing Advanced field opens its section so the message is seen.
        QVERIFY(inner()->advancedOpen());
        QVERIFY(find<QLabel>("tessary-symbol-error")->isVisible());
        QCOMPARE(text("tessary-symbol-error"), QStringLiteral("Enter a valid value"));
        // Leaves time for a wrongly sent request to reach the service before the count of zero is
        // accepted.
        QTest::qWait(50);
        QCOMPARE(service->posts("configure"), 0);

        // The spaces around the symbol are trimmed on saving: \" XAUUSD.x \" is sent as
        // \"XAUUSD.x\".
        inner()->field(TessaryWorkspaceField::symbol)->setText(QStringLiteral(" XAUUSD.x "));
        inner()->field(TessaryWorkspaceField::risk)->setText(QStringLiteral("1.5"));
        find<QPushButton>("tessary-save-settings")->click();
        QTRY_COMPARE(service->posts("configure"), 1);
        QVERIFY(settled());
        const Json body = service->lastPost();
        QCOMPARE(tessaryWorkspaceKeys(body), tessaryWorkspaceList({"action", "login", "server", "revision", "confirm",
                                                                   "strategyRevision", "config"}));
        // Saving does not start anything, so confirm is false; the start test below expects true.
        QCOMPARE(body["confirm"], Json(false));
        // The request names the revision the form was based on. The stored result is revision 8,
        // which the page shows after the reply.
        QCOMPARE(body["revision"], Json(7));
        QCOMPARE(body["strategyRevision"], Json(4));
        const Json& config = body["config"];
        QCOMPARE(tessaryWorkspaceKeys(config),
                 tessaryWorkspaceList({"accountCurrency", "login", "server", "symbol", "liveRiskMode", "liveRiskValue",
                                       "dailyLoss", "dailyLossMode", "maxSpreadPoints", "deviationPoints", "maxDriftR",
                                       "commissionPerLot"}));
        QCOMPARE(config["symbol"], Json("XAUUSD.x"));
        // The typed text is sent as a JSON number. The fields nobody touched, such as the daily
        // loss of 3 and the drift of 0.25, keep their loaded values.
        QCOMPARE(config["liveRiskValue"], Json(1.5));
        QCOMPARE(config["dailyLoss"], Json(3));
        QCOMPARE(config["maxDriftR"], Json(0.25));
        QCOMPARE(config["commissionPerLot"], Json(7));
        QVERIFY(!find<QLabel>("tessary-symbol-error")->isVisible());
        QCOMPARE(text("tessary-settings-saved"), QStringLiteral("Settings saved. Start Tessary when you are ready."));
        QCOMPARE(models::field(*inner()->payload(), "revision"), Json(8));
        // Any edit clears the saved message.
        QTest::keyClick(inner()->field(TessaryWorkspaceField::maxSpread), Qt::Key_1);
        // The edit was a real key press: a QLineEdit reports typing through textEdited, which
        // setText() does not emit.
        QVERIFY(!inner()->savedMessage());
        QVERIFY(!find<QLabel>("tessary-settings-saved")->isVisible());
    }

    void startGoesOnlyAfterTheReview()
    {
        open();
        QVERIFY(read(1));
        QPushButton* main = inner()->mainButton();
        QCOMPARE(inner()->mainButtonLabel(), QStringLiteral("Review & start"));
        // Qt reads a single ampersand in a button text as a shortcut mark, so it has to be doubled
        // to be shown; the label getter returns the plain form.
        QCOMPARE(main->text(), QStringLiteral("Review && start"));
        QVERIFY(main->isEnabled());
        main->click();
        ui::ActionDialog* dialog = review();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->text(),
                 QStringLiteral("Enable on 5001"));
        const QStringList lines =
            dialog->findChild<QLabel*>(QStringLiteral("confirm-action-message"))->text().split(QLatin1Char('\n'));
        // The first seven lines are compared exactly, blank lines included, because the user
        // confirms the account, revision, risk and limit from them. The rules begin at index 7.
        QCOMPARE(lines.mid(0, 7), QStringList({QStringLiteral("Tessary For Life · v—"), QStringLiteral("5001 · Broker-Live"),
                                               QStringLiteral("Revision 7 · XAUUSD M5"),
                                               QStringLiteral("Risk 1% of live balance · final TP 3R."), QString(),
                                               QStringLiteral("Daily loss limit 3% of UTC+7 day-start balance."),
                                               QString()}));
        QCOMPARE(lines.value(7), QStringLiteral("Original Tessary rules"));
        QVERIFY(lines.last().startsWith(QStringLiteral("This Bot may place real Buy or Sell orders")));
        dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-cancel"))->click();
        QTest::qWait(50);
        // Opening and cancelling the review must not leave a request behind.
        QCOMPARE(service->posts("start"), 0);

        // A second click has to bring up a new review; the cancelled one must not count as
        // consent.
        inner()->mainButton()->click();
        dialog = review();
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
        QTRY_COMPARE(service->posts("start"), 1);
        const Json body = service->lastPost();
        // A start sends no configuration. It names the revision and the strategy revision instead,
        // so it applies to settings that are already saved.
        QCOMPARE(tessaryWorkspaceKeys(body),
                 tessaryWorkspaceList({"action", "login", "server", "revision", "confirm", "strategyRevision"}));
        QCOMPARE(body["confirm"], Json(true));
        QVERIFY(settled());
    }

    void anAccountSwitchDuringTheReviewSendsNothing()
    {
        open();
        QVERIFY(read(1));
        ui::TessaryAccountWorkspace* first = inner();
        first->mainButton()->click();
        ui::ActionDialog* dialog = review();
        QVERIFY(dialog);
        // The switch comes while the review still waits for its answer. That answer concerned the
        // old account, so it must start neither that account nor the new one.
        f.store->setAccount(QStringLiteral("acc-2"));
        // Compares the addresses only; `first` may be destroyed by now and must not be used
        // through this pointer.
        QVERIFY(inner() != first);
        if (QPointer<ui::ActionDialog> still(dialog); still && still->isVisible())
            still->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
        QTest::qWait(100);
        QCOMPARE(service->posts("start"), 0);
    }

    void insideTheAccountAppStartRunsTheHostReview()
    {
        auto reviews = std::make_shared<int>(0);
        navigator = std::make_unique<ui::Navigator>();
        navigator->resize(1200, 1000);
        // Installed on the navigator before the page is created in it, and owned by it through the
        // parent pointer.
        new ui::OriginalFlowActions(navigator.get(), {.reviewTessaryStart = [reviews] {
                                                          return tessaryWorkspaceHostReview(reviews);
                                                      }});
        page = new ui::TessaryWorkspace(*f.store);
        navigator->setHome(page);
        navigator->show();
        QVERIFY(read(1));
        inner()->mainButton()->click();
        QTRY_COMPARE(*reviews, 1);
        // The page reads once after the review; nothing is posted.
        QVERIFY(read(2));
        // The review of the host takes the place of the page's own dialog, so that dialog must not
        // appear as well.
        QVERIFY(!tessaryWorkspaceReview());
        QCOMPARE(service->posts("start"), 0);
    }

    void aConfirmedPauseEndsTheWait()
    {
        service->shape = [](TessaryEvidence& e) { e.withEntriesEnabled(); };
        service->pauseAwaitsConfirmation = true;
        open();
        QVERIFY(read(1));
        QCOMPARE(inner()->mainButton()->text(), QStringLiteral("Pause new entries"));
        // While entries are running the settings cannot be edited: a notice stands where the form
        // would be.
        QVERIFY(find("tessary-settings-locked")->isVisible());
        QVERIFY(!find("tessary-settings-form")->isVisible());
        inner()->mainButton()->click();
        QVERIFY(settled());
        const Json body = service->lastPost();
        // A pause needs no consent and no strategy revision, so its body is shorter than that of a
        // start.
        QCOMPARE(tessaryWorkspaceKeys(body), tessaryWorkspaceList({"action", "login", "server", "revision"}));
        // The request was made at revision 7, so the confirmation is expected at 7 + 1 = 8.
        QCOMPARE(inner()->awaitedPause().value_or(0), qint64(8));
        QCOMPARE(text("tessary-headline"), QStringLiteral("Pausing…"));
        QCOMPARE(text("tessary-pause-status"), QStringLiteral("Pause requested · waiting for engine confirmation."));
        // The button stays disabled while the pause is awaited, which keeps a second click from
        // sending another one.
        QVERIFY(!inner()->mainButton()->isEnabled());
        QCOMPARE(inner()->scheduledDelay().value_or(0), qint64(1000));

        f.clock->advance(1000);
        QVERIFY(read(2));
        QVERIFY(!inner()->awaitedPause());
        QCOMPARE(text("tessary-pause-status"), QStringLiteral("New entries paused. Existing positions remain managed."));
        QCOMPARE(text("tessary-headline"), QStringLiteral("Paused"));
        // Once the pause is confirmed, polling falls back from one second to thirty.
        QCOMPARE(inner()->scheduledDelay().value_or(0), qint64(30'000));
        QVERIFY(inner()->mainButton()->isEnabled());
        QCOMPARE(service->posts("pause"), 1);
    }

    void aRefusedPauseStopsWaiting()
    {
        service->shape = [](TessaryEvidence& e) { e.withEntriesEnabled(); };
        service->pauseStatus = 409;
        open();
        QVERIFY(read(1));
        inner()->mainButton()->click();
        QVERIFY(settled());
        // A 409 says that the pause was not taken, so the wait ends. The 500 and the time-out in
        // the next test leave the result open, and there it goes on.
        QVERIFY(!inner()->awaitedPause());
        QCOMPARE(text("tessary-pause-status"),
                 QStringLiteral("Pause is not confirmed. Refresh status; no automatic retry was sent."));
        QCOMPARE(text("tessary-error"), QStringLiteral("The pause was not taken."));
        QCOMPARE(inner()->scheduledDelay().value_or(0), qint64(30'000));
        QVERIFY(inner()->mainButton()->isEnabled());
    }

    void anUnknownPauseKeepsPolling_data()
    {
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("500") << false;
        QTest::newRow("time-out") << true;
    }

    void anUnknownPauseKeepsPolling()
    {
        QFETCH(bool, timesOut);
        service->shape = [](TessaryEvidence& e) { e.withEntriesEnabled(); };
        // The two rows fail in different ways: an error answer comes at once, whereas the other
        // request gets no answer and has to run out of time.
        service->pauseStatus = timesOut ? 200 : 500;
        service->pauseNeverAnswers = timesOut;
        open();
        QVERIFY(read(1));
        inner()->mainButton()->click();
        QTRY_COMPARE(service->posts("pause"), 1);
        if (timesOut) {
            QCOMPARE(inner()->mainButton()->text(), QStringLiteral("Pausing new entries…"));
            // Long enough for the page to give up on the request, yet below the 30-second poll, so
            // no extra read disturbs the count of 21 below.
            f.clock->advance(26'000);
        }
        QVERIFY(settled());
        // The engine may have taken the pause in spite of the failure, so revision 8 is still
        // awaited and the button stays disabled.
        QCOMPARE(inner()->awaitedPause().value_or(0), qint64(8));
        QVERIFY(!inner()->mainButton()->isEnabled());
        QVERIFY(find<QLabel>("tessary-error")->isVisible());
        // Twenty reads a second apart, then every 30 s; the pause is never sent again.
        QVERIFY(QTest::qWaitFor([&] { return inner()->scheduledDelay().has_value(); }));
        // Ends when the interval is no longer one second. The limit of 25 is above the 20 expected
        // rounds, so a page that never slows down fails the count below instead of looping on.
        for (int tick = 0; tick < 25 && inner()->scheduledDelay().value_or(0) == 1000; ++tick) {
            // One round is one clock step, one finished read and one new timer. The last wait
            // matters because the loop condition looks at the new delay, and an unset one would
            // end the loop early.
            const int before = service->statusReads();
            f.clock->advance(1000);
            QVERIFY(read(before + 1));
            QVERIFY(QTest::qWaitFor([&] { return inner()->scheduledDelay().has_value(); }));
        }
        // The first read and 20 fast ones make 21.
        QCOMPARE(service->statusReads(), 21);
        QCOMPARE(inner()->fastPolls(), 20);
        QCOMPARE(inner()->scheduledDelay().value_or(0), qint64(30'000));
        QCOMPARE(inner()->awaitedPause().value_or(0), qint64(8));
        QVERIFY(!inner()->mainButton()->isEnabled());
        QCOMPARE(service->posts("pause"), 1);
    }

    void aPushAtTheAwaitedRevisionConfirmsThePause()
    {
        service->shape = [](TessaryEvidence& e) {
            e.withEntriesEnabled();
            e.configuration()["preferences"]["instrument"] = "XAU_USD";
        };
        service->pauseAwaitsConfirmation = true;
        // Far more reads than this test makes, so polling cannot confirm the pause and just the
        // push can.
        service->pauseConfirmsAfterReads = 1000;
        open();
        QVERIFY(read(1));
        inner()->mainButton()->click();
        QVERIFY(settled());
        QCOMPARE(inner()->awaitedPause().value_or(0), qint64(8));
        // A status of the revision before is not taken.
        push(tessaryWorkspaceFrame(1, { { "status", { { "revision", 7 }, { "entriesEnabled", false } } } }));
        // Gives the frame of revision 7 time to be handled. It also says that entries are off, but
        // revision 8 is awaited, so the wait must go on.
        QTest::qWait(100);
        QCOMPARE(inner()->awaitedPause().value_or(0), qint64(8));
        // Sequence 2 follows the 1 already used on this stream; the pipe would take a repeated
        // number for a frame it has seen.
        QVERIFY(
            pushUntil(tessaryWorkspaceFrame(2, { { "status", { { "revision", 8 }, { "entriesEnabled", false } } } }),
                [&] { return !inner()->awaitedPause(); }));
        QCOMPARE(text("tessary-pause-status"), QStringLiteral("New entries paused. Existing positions remain managed."));
        // The store takes the confirmed payload on its own turn, which a
        // loaded machine may run after the wait has ended.
        const auto storedPending = [this] {
            const std::optional<Json> stored = f.store->resource(QStringLiteral("tessary:acc-1"))->data;
            // A missing entry gives a null value, which is not equal to false, so the comparison
            // below keeps trying until the store has the payload.
            return stored ? models::field(*stored, "pending") : Json();
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedPending(), Json(false), 10000);
    }

    void readsEvery30SecondsWhileShownAndUncovered()
    {
        open();
        QVERIFY(read(1));
        QCOMPARE(inner()->scheduledDelay().value_or(0), qint64(30'000));
        f.clock->advance(30'000);
        QVERIFY(read(2));

        // Covered by another route: the timer stays armed, nothing is read.
        navigator->push([](QWidget* parent) { return new QWidget(parent); });
        // Completes the route change at once, so the page really is covered when the clock moves.
        navigator->finishTransitions();
        f.clock->advance(30'000);
        QTest::qWait(50);
        // The tick passed without a read, and the next line shows that the timer was armed again
        // all the same.
        QCOMPARE(service->statusReads(), 2);
        QCOMPARE(inner()->scheduledDelay().value_or(0), qint64(30'000));
        navigator->pop();
        navigator->finishTransitions();
        f.clock->advance(30'000);
        QVERIFY(read(3));

        // In the background: no timer and no pushes; back in front it reads at once.
        f.lifecycle->setState(platform::AppLifecycle::State::paused);
        QVERIFY(!inner()->scheduledDelay());
        // An empty key means that the page has also given up its event subscription.
        QCOMPARE(inner()->events()->key(), QString());
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        // No clock step comes before this, so the read is caused by the return to the front and
        // not by the timer.
        QVERIFY(read(4));
        QCOMPARE(inner()->scheduledDelay().value_or(0), qint64(30'000));

        // An embedding page that hides it makes it inactive, likewise.
        page->setActive(false);
        QVERIFY(!inner()->scheduledDelay());
        // Two full intervals pass, so a timer that was still running would have shown itself.
        f.clock->advance(60'000);
        QTest::qWait(50);
        QCOMPARE(service->statusReads(), 4);
        page->setActive(true);
        QVERIFY(read(5));
    }

    void aFailedReadKeepsThePayload()
    {
        open();
        QVERIFY(read(1));
        service->readStatus = 500;
        f.clock->advance(30'000);
        // A failed read counts as a read too, and the wait ends when the page has stopped loading.
        QVERIFY(read(2));
        QCOMPARE(text("tessary-error"), QStringLiteral("Tessary status is unavailable."));
        QCOMPARE(find<QLabel>("tessary-error")->palette().color(QPalette::WindowText),
                 ui::velkTone(inner(), ui::accent::red));
        // The last good payload stays, so the headline still says Paused while the error is shown
        // beside it.
        QVERIFY(inner()->payload());
        QCOMPARE(text("tessary-headline"), QStringLiteral("Paused"));
        service->readStatus = 200;
        f.clock->advance(30'000);
        QVERIFY(read(3));
        QVERIFY(!inner()->errorText());
        // The label itself is removed after a good read, so the lookup has to find nothing.
        QVERIFY(!find<QLabel>("tessary-error"));
    }

    void actionFailuresShowTheirSentence_data()
    {
        QTest::addColumn<bool>("otherServer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("posts");
        QTest::newRow("reply for another server")
            << true << "The account result could not be confirmed. Refresh its status." << 1;
        // Here the page refuses before it sends anything, so no post is expected. In the row above
        // the request goes out and the reply is what fails.
        QTest::newRow("malformed body") << false << "Review this account’s Tessary settings first." << 0;
    }

    void actionFailuresShowTheirSentence()
    {
        QFETCH(bool, otherServer);
        QFETCH(QString, error);
        QFETCH(int, posts);
        service->shape = [otherServer](TessaryEvidence& e) {
            // This state makes the page offer the retry button that the test presses.
            e.status["connectionState"] = "confirming";
            if (!otherServer)
                e.status["revision"] = "7";
        };
        if (otherServer)
            service->replyServer = "Broker-Other";
        open();
        QVERIFY(read(1));
        // A copy, so that the comparison at the end shows whether the failed action changed the
        // payload.
        const Json before = *inner()->payload();
        auto* retry = find<QPushButton>("tessary-retry-confirmation");
        QVERIFY(retry);
        retry->click();
        // Waits for the message and not for the end of the action, because the page is also idle
        // before the action begins.
        QVERIFY(QTest::qWaitFor([&] { return inner()->errorText().has_value(); }));
        QVERIFY(settled());
        QCOMPARE(*inner()->errorText(), error);
        QCOMPARE(text("tessary-error"), error);
        QCOMPARE(service->posts("retry-confirmation"), posts);
        if (posts) {
            QCOMPARE(tessaryWorkspaceKeys(service->lastPost()),
                     tessaryWorkspaceList({"action", "login", "server", "revision", "confirm", "strategyRevision"}));
            QCOMPARE(service->lastPost()["confirm"], Json(false));
        }
        QVERIFY(models::sameJson(*inner()->payload(), before));
        QVERIFY(!inner()->retryMessage());
    }

    void botConnectionAndMainButton_data()
    {
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<bool>("enabled");
        // A blocked account still has an enabled main button, so the connection text alone does
        // not tell whether it can be pressed.
        QTest::newRow("blocked") << QByteArray(R"({"blocked":true})") << "Needs review" << "Paused" << true;
        QTest::newRow("engine needs an update")
            << QByteArray(R"({"ready":false,"runtimeUpdateRequired":true})") << "Bot update required" << "Paused"
            << false;
        QTest::newRow("engine without settings")
            << QByteArray(R"({"ready":false,"configuration":null})") << "Save settings" << "Paused" << false;
        QTest::newRow("pending while off")
            << QByteArray(R"({"pending":true})") << "Awaiting Bot confirmation" << "Pausing…" << false;
        // The connection reads Ready and yet the button is disabled: the release is a condition of
        // its own, apart from the connection.
        QTest::newRow("release not enabled")
            << QByteArray(R"({"liveReleaseEnabled":false})") << "Ready" << "Paused" << false;
        QTest::newRow("reconnect")
            << QByteArray(R"({"connectionState":"reconnect"})") << "Reconnect Bot" << "Connection needed" << true;
    }

    void botConnectionAndMainButton()
    {
        QFETCH(QByteArray, changes);
        QFETCH(QString, connection);
        QFETCH(QString, headline);
        QFETCH(bool, enabled);
        const Json patch = models::decodeJson(changes);
        service->shape = [patch](TessaryEvidence& e) {
            for (auto it = patch.begin(); it != patch.end(); ++it) {
                // A null in the patch removes the key, so the row without settings tests an absent
                // configuration and not one that is null.
                if (it.value().is_null())
                    e.status.erase(it.key());
                else
                    e.status[it.key()] = it.value();
            }
        };
        open();
        QVERIFY(read(1));
        QCOMPARE(text("tessary-bot-connection"), connection);
        QCOMPARE(text("tessary-headline"), headline);
        QCOMPARE(inner()->mainButton()->isEnabled(), enabled);
    }

    void applyingLatestRulesChecksTheLiveRisk_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("savedRisk");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        // For EUR the typed risk is checked, so \"abc\" and 12 are refused. For USD the saved risk
        // counts: without one even a typed 1 fails, and with one a typed \"abc\" does no harm.
        QTest::newRow("EUR, no number typed")
            << "EUR" << true << "abc" << "Enter 0.01–10% or a positive EUR amount";
        QTest::newRow("EUR, above 10%") << "EUR" << true << "12" << "Enter 0.01–10% or a positive EUR amount";
        QTest::newRow("USD without a saved risk")
            << "USD" << false << "1" << "Enter 0.01–10% or a positive USD amount";
        QTest::newRow("EUR, valid") << "EUR" << true << "2" << QString();
        QTest::newRow("USD, valid") << "USD" << true << "abc" << QString();
    }

    void applyingLatestRulesChecksTheLiveRisk()
    {
        QFETCH(QString, currency);
        QFETCH(bool, savedRisk);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        service->shape = [=](TessaryEvidence& e) {
            e.status["currency"] = currency.toStdString();
            e.status["strategyChanged"] = true;
            // The second entry contains markup on purpose; its label has to be plain text so that
            // the tags are shown as written.
            e.status["strategyChanges"] = Json::array({"Final target 3R → 4R", "<b>Stop</b> moved"});
            e.researchRules()["rr"] = 4;
            if (!savedRisk)
                e.researchRules().erase("riskPercent");
        };
        open();
        QVERIFY(read(1));
        // While changed rules wait to be applied, the strategy cannot be started.
        QVERIFY(!inner()->mainButton()->isEnabled());
        const QList<QLabel*> changes = inner()->findChildren<QLabel*>(QStringLiteral("tessary-strategy-change"));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[1]->textFormat(), Qt::PlainText);
        inner()->field(TessaryWorkspaceField::risk)->setText(typed);
        auto* apply = find<QPushButton>("tessary-apply-latest");
        QVERIFY(apply && apply->isEnabled());
        apply->click();
        if (!error.isEmpty()) {
            QTRY_COMPARE(text("tessary-error"), error);
            QTest::qWait(50);
            QCOMPARE(service->posts("configure"), 0);
            // The rows that expect an error end here, since they have no request to examine.
            return;
        }
        QTRY_COMPARE(service->posts("configure"), 1);
        QVERIFY(settled());
        const Json config = service->lastPost()["config"];
        QCOMPARE(tessaryWorkspaceKeys(config),
                 tessaryWorkspaceList({"login", "server", "symbol", "dailyLoss", "maxSpreadPoints", "deviationPoints",
                                       "maxDriftR", "commissionPerLot", "accountCurrency", "dailyLossMode",
                                       "liveRiskMode", "liveRiskValue"}));
        QCOMPARE(config["symbol"], Json(TessaryEvidence::symbol));
        QCOMPARE(config["liveRiskMode"], Json("percent"));
        // USD sends 1 although \"abc\" was typed, and EUR sends the typed 2.
        QCOMPARE(config["liveRiskValue"], currency == u"USD" ? Json(1) : Json(2));
    }

    void aNewAccountStartsFresh()
    {
        open();
        QVERIFY(read(1));
        ui::TessaryAccountWorkspace* first = inner();
        // An edit that belongs to the first account. The new page must show its default of 1, both
        // before and after its own first read.
        first->field(TessaryWorkspaceField::risk)->setText(QStringLiteral("4"));
        QVERIFY(f.store->resource(QStringLiteral("tessary:acc-1"))->data);
        f.store->setAccount(QStringLiteral("acc-2"));
        QVERIFY(inner() != first);
        QCOMPARE(inner()->accountId(), QStringLiteral("acc-2"));
        // No payload of the first account may show under the second, not even until the first
        // answer arrives.
        QVERIFY(!inner()->payload());
        QCOMPARE(inner()->field(TessaryWorkspaceField::risk)->text(), QStringLiteral("1"));
        QVERIFY(read(2));
        QCOMPARE(inner()->field(TessaryWorkspaceField::risk)->text(), QStringLiteral("1"));
        QVERIFY(f.store->resource(QStringLiteral("tessary:acc-2"))->data);
    }

    void keyboardMovesTheModeChoiceAndPressesButtons()
    {
        open();
        QVERIFY(read(1));
        navigator->activateWindow();
        // Key presses depend on the focus, and a widget gets it just while its window is active.
        QVERIFY(QTest::qWaitForWindowActive(navigator.get()));
        auto* percent = find<QPushButton>("tessary-risk-percent");
        QVERIFY(percent && percent->isChecked());
        percent->setFocus();
        QTest::keyClick(percent, Qt::Key_Right);
        // The arrow key both moves the focus and changes the choice, and the suffix and the hint
        // follow without a further key.
        QCOMPARE(inner()->riskMode(), QStringLiteral("amount"));
        QCOMPARE(find<QLabel>("tessary-risk-suffix")->text(), QStringLiteral("USD"));
        QCOMPARE(find<QLabel>("tessary-risk-hint")->text(), QStringLiteral("Fixed amount"));
        inner()->field(TessaryWorkspaceField::dailyLoss)->setText(QStringLiteral("abc"));
        QTest::keyClick(find<QPushButton>("tessary-save-settings"), Qt::Key_Return);
        // Return triggers the save, and the invalid daily limit shows that the checks of the form
        // have run.
        QVERIFY(find<QLabel>("tessary-daily-error")->isVisible());

        // Edit settings brings the settings card to the top of the view.
        auto* settings = new ui::FakePlatformSettings(navigator.get());
        // Without animation the scroll position is final right after the click, so it can be
        // compared at once.
        settings->setReducedMotion(true);
        // A smaller window makes the content taller than the view; otherwise there would be
        // nothing to scroll.
        navigator->resize(700, 600);
        QTest::qWait(20);
        find<QPushButton>("tessary-edit-settings")->click();
        QScrollArea* scroll = inner()->scrollArea();
        const int top = inner()->settingsCard()->mapTo(scroll->widget(), QPoint(0, 0)).y();
        // The card ends up 5% of the view height below the upper edge. With a view of 600 and a
        // card at 900 that is 900 - 30 = 870, or the end of the scroll range if that comes first.
        QCOMPARE(scroll->verticalScrollBar()->value(),
                 std::min(scroll->verticalScrollBar()->maximum(), top - int(scroll->viewport()->height() * 0.05)));
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        service->shape = [](TessaryEvidence& e) {
            e.withEntriesEnabled();
            e.status["signalCheckedAt"] = 1'765'000'000'000;
            e.status["status"]["code"] = "WAITING_SETUP";
            // The added check time, code and timing give the running state more details to draw.
            e.status["status"]["executionTiming"] = {{"connectorMs", 42}};
        };
        service->pauseAwaitsConfirmation = true;
        open(dark);
        QVERIFY(read(1));
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        testing::saveScreenshot(navigator->grab().toImage(), QStringLiteral("tessary_workspace_on_") + theme);
        inner()->mainButton()->click();
        QVERIFY(settled());
        f.clock->advance(1000);
        // The second picture needs the confirmed pause, so this read has to be taken in first;
        // until then the settings form is still locked.
        QVERIFY(read(2));
        QVERIFY(!inner()->awaitedPause());
        QVERIFY(find("tessary-settings-form")->isVisible());
        testing::saveScreenshot(navigator->grab().toImage(), QStringLiteral("tessary_workspace_paused_") + theme);
    }
};

VELK_TEST_MAIN(TestTessaryWorkspace)
#include "test_tessary_workspace.moc"
