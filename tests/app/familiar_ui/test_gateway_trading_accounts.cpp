/*
 * Checks two writes of a hosted workspace from the button to the recorded request: the removal of
 * an account and the activation of a slot. Both tests start from hostedStore(), which scripts two
 * accounts of one member and makes the store for the first. Each then scripts the reply to its own
 * write, works the widgets as a member would, and compares the POST's account header with the
 * hosted account. The widgets end with an inner scope, before the store is disposed.
 */
#include "app/familiar/familiar_session.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/account/account_removal.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/member/native_tools_sections.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
using velk::ui::AccountRemoval;
using velk::ui::ActionDialog;
using velk::ui::NativeTools;
using velk::ui::NativeToolsOptions;

namespace {

// The gateway takes account keys in the service's form only.
const char* const hostedId = "3f2b6c1e-8d4a-4b7e-9c2d-1a2b3c4d5e6f";
// The second account has no slot in the scripted billing, and the summary offers it activation. It
// gives the slot test a card to press.
const char* const otherId = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// Finds the visible confirmation by its object name among the top-level windows. It gives null
// while none is open, so callers wait for a result before they reach for the dialog's button.
ActionDialog* accountsGatewayConfirmation()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ActionDialog*>(widget);
        if (dialog && dialog->objectName() == QStringLiteral("confirm-action-dialog") && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

// The trading accounts' writes on a hosted workspace go through the session
// gateway: an account removal of the member's own account passes its checks,
// and a slot write the service refuses is shown as the page's message.
class TestGatewayTradingAccounts : public QObject {
    Q_OBJECT

    velk::testing::FamiliarFixture f;

    // Narrows the requests on a path to its writes. The removal, for one, reads its review with
    // GET from the same path that takes the POST, and counting both would spoil the expected 1.
    QList<velk::testing::RecordedRequest> posts(const char* path) const
    {
        QList<velk::testing::RecordedRequest> sent;
        for (const auto& request : f.fake.requestsTo(path)) {
            if (request.method == "POST") {
                sent.append(request);
            }
        }
        return sent;
    }

    // Scripts the reads before the store is made, since making it may already ask for them. The
    // service's answers must agree with each other: the same two ids appear in billing and
    // summary, and hostedId is the account the store is opened for.
    std::shared_ptr<velk::app::FamiliarStore> hostedStore()
    {
        f.fake.on("GET", "/api/billing",
                  ScriptedReply::json(
                      200, QStringLiteral(R"({"accounts":[{"id":"%1","broker":"Velk Markets","login":"51234567",)"
                           R"("server":"Velk-Live","status":"approved"},{"id":"%2","broker":"Velk Markets",)"
                           R"("login":"7002","server":"Velk-Live","status":"approved"}],)"
                           R"("slots":[{"account_id":"%1","kind":"included","expires_at":1767225600000}]})")
                           .arg(QLatin1String(hostedId), QLatin1String(otherId))
                           .toUtf8()));
        // One of two places is taken: hostedId is connected, and otherId is ready with the next
        // action "activate". Without the free place and that action there would be no case for the
        // activation button the slot test waits for.
        f.fake.on("GET", "/api/accounts/summary",
                  ScriptedReply::json(200, QStringLiteral(R"({"capacity":2,"occupied":1,"accounts":[{"id":"%1",)"
                                                         R"("title":"Connected","nextAction":"terminal"},{"id":"%2",)"
                                                         R"("title":"Ready for a slot","nextAction":"activate"}]})")
                                              .arg(QLatin1String(hostedId), QLatin1String(otherId))
                                              .toUtf8()));
        f.fake.on("GET", "/api/account", ScriptedReply::json(200, R"({"member":{"id":"member_0001"}})"));
        return awaitTask(f.make(f.account(QLatin1String(hostedId)), f.session()));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void aRemovalPassesTheGateway()
    {
        const std::shared_ptr<velk::app::FamiliarStore> store = hostedStore();
        // Taken from the fixture's clock, so that the review's times below are set by test time
        // and not by the machine's. The review runs out 45'000 ms after serverTime, which leaves
        // it valid while the test confirms.
        const qint64 now = f.clock->nowMillis();
        // The review has to match what is being removed: the owner is the member that /api/account
        // names, and id, login and server are those handed to AccountRemoval below.
        f.fake.on("GET", "/api/accounts/removal",
                  ScriptedReply::json(200, velk::models::encodeJson(Json{
                                               {"ownerId", "member_0001"},
                                               {"account", Json{{"id", hostedId}, {"login", "51234567"},
                                                                {"server", "Velk-Live"}}},
                                               {"job", Json::object()},
                                               {"ready", true},
                                               {"review", "review-token"},
                                               {"serverTime", now},
                                               {"reviewExpiresAt", now + 45'000}})));
        f.fake.on("POST", "/api/accounts/removal",
                  ScriptedReply::json(200, R"({"id":"job-1","phase":"queued"})"));
        {
            AccountRemoval removal(*store, Json{{"id", hostedId}, {"login", "51234567"}, {"server", "Velk-Live"},
                                                {"broker", "Velk Markets"}},
                                   {}, f.secureStore);
            removal.show();
            QTRY_VERIFY_WITH_TIMEOUT(removal.reviewReply(), 10'000);
            // Confirming takes both a loaded review and the ticked approval. The tick therefore
            // comes after the wait for reviewReply(), and canConfirm() is checked before the click
            // so that a disabled button fails here and not as a timeout later.
            removal.findChild<QCheckBox*>(QStringLiteral("removal-approve"))->setChecked(true);
            QVERIFY(removal.canConfirm());
            removal.findChild<QPushButton*>(QStringLiteral("removal-confirm"))->click();
            QTRY_COMPARE_WITH_TIMEOUT(posts("/api/accounts/removal").size(), 1, 10'000);
            const velk::testing::RecordedRequest sent = posts("/api/accounts/removal").first();
            QCOMPARE(sent.header("x-velk-account-id"), QByteArray(hostedId));
            const Json body = velk::models::decodeJson(sent.body);
            // Owner and review token are sent back as the GET delivered them, which ties the write
            // to the review that was approved.
            QCOMPARE(velk::models::textValue(body, "ownerId"), QStringLiteral("member_0001"));
            QCOMPARE(velk::models::textValue(body, "review"), QStringLiteral("review-token"));
            // The POST is recorded before its reply has been handled. Waiting for the submission
            // to end keeps the widget from being destroyed in the middle of it.
            QTRY_VERIFY(!removal.submitting());
        }
        store->dispose();
    }

    void aRefusedSlotWriteIsThePagesMessage()
    {
        const std::shared_ptr<velk::app::FamiliarStore> store = hostedStore();
        // The refusal comes from the service, not from the gateway: the write goes out, and the
        // text of the 409 reply is what the page has to show.
        f.fake.on("POST", "/api/accounts", ScriptedReply::json(409, R"({"message":"No free slot for this account."})"));
        {
            NativeToolsOptions options;
            options.secureStore = f.secureStore;
            NativeTools tools(store.get(), QStringLiteral("Trading Accounts"), QStringLiteral("/app/accounts"),
                              options);
            tools.resize(1100, 1300);
            tools.show();
            // The button appears only once the accounts have been read and their cards built,
            // hence the wait before it is pressed.
            QTRY_VERIFY_WITH_TIMEOUT(tools.findChild<QPushButton*>(QStringLiteral("account-card-activate")), 10'000);
            tools.findChild<QPushButton*>(QStringLiteral("account-card-activate"))->click();
            QTRY_VERIFY(accountsGatewayConfirmation());
            accountsGatewayConfirmation()->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
            // message() is empty until there is something to say. value_or turns that into an
            // empty string, so the comparison can be repeated until the service's text arrives.
            QTRY_COMPARE_WITH_TIMEOUT(tools.message().value_or(QString()), QStringLiteral("No free slot for this account."),
                                      10'000);
            // The write passed the gateway with the hosted account.
            QCOMPARE(posts("/api/accounts").size(), 1);
            // The card pressed belongs to otherId, yet the header names hostedId: it carries the
            // account the store was made for, not the one the slot is meant for.
            QCOMPARE(posts("/api/accounts").first().header("x-velk-account-id"), QByteArray(hostedId));
        }
        store->dispose();
    }
};

VELK_TEST_MAIN(TestGatewayTradingAccounts)

#include "test_gateway_trading_accounts.moc"
