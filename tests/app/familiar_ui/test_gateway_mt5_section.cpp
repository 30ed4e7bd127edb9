/*
 * Follows one MT5 correction from the picked server through the confirmation dialog to the
 * section's message, against a scripted service. Each data row picks a server and leaves the
 * choice of action to the page; the recorded POSTs then show whether the gateway let the write
 * out. The fixture starts once and is reset before each row, which is what lets a row expect
 * exactly one POST or none. The page lives in an inner scope, so it is gone before the store it
 * points to is disposed.
 */
#include "app/familiar/familiar_session.h"
#include "tests/app/familiar/familiar_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/member/native_tools_sections.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
using velk::ui::ActionDialog;
using velk::ui::Mt5ConnectionSection;
using velk::ui::NativeTools;

namespace {

// The hosted account of the fixture (Velk Markets, 51234567 on Velk-Live),
// connected and offered a second trading server.
const QByteArray gatewayConnection = R"({"broker":"Velk Markets","login":"51234567","server":"Velk-Live",)"
                                     R"("approved":true,"serviceReady":true,"canChangeServer":true,)"
                                     R"("tradingServers":["Velk-Live","Velk-Live2"],)"
                                     R"("connection":{"state":"not_connected","checkedAt":1735700400000}})";

// The confirmation is a window of its own, so it is sought among the top-level widgets and not
// under the page. A hidden dialog of the same name is passed over. Null means that none is open
// yet, which lets the caller's QTRY_VERIFY keep polling.
ActionDialog* gatewayConfirmation()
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

// The MT5 section's writes on a hosted workspace go through the session
// gateway, which admits a server change of the hosted account and nothing
// else on that path; a refusal is shown as the section's message.
class TestGatewayMt5Section : public QObject {
    Q_OBJECT

    velk::testing::FamiliarFixture f;

    // Keeps only the writes: the page also reads /api/mt5 with GET, and those requests are
    // recorded under the same path.
    QList<velk::testing::RecordedRequest> mt5Posts() const
    {
        QList<velk::testing::RecordedRequest> posts;
        for (const auto& request : f.fake.requestsTo("/api/mt5")) {
            if (request.method == "POST") {
                posts.append(request);
            }
        }
        return posts;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    // The account is already on Velk-Live, so picking that server again can only retry the login,
    // while Velk-Live2 is a change of server. The first row must get through, the second must not.
    void correctionsPassOrAreRefusedByTheGateway_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("change_server") << "Velk-Live2" << "change_server" << true;
        QTest::newRow("retry_login") << "Velk-Live" << "retry_login" << false;
    }

    void correctionsPassOrAreRefusedByTheGateway()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, action);
        QFETCH(bool, admitted);
        f.scriptBilling({QStringLiteral("acc-1")});
        f.fake.on("GET", "/api/mt5", ScriptedReply::json(200, gatewayConnection));
        f.fake.on("GET", "/api/accounts/summary", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/accounts/setup", ScriptedReply::json(200, "{}"));
        f.fake.on("GET", "/api/account", ScriptedReply::json(200, R"({"member":{"id":"member_0001"}})"));
        // Scripted for both rows. A retry that got past the gateway would be answered and recorded
        // like the change, so the count of 0 below really speaks for the refusal.
        f.fake.on("POST", "/api/mt5", ScriptedReply::json(200, R"({"message":"Trading server updated."})"));
        const std::shared_ptr<velk::app::FamiliarStore> store = awaitTask(f.make(f.account(), f.session()));

        {
            NativeTools tools(store.get(), QStringLiteral("MT5 Connection"), QStringLiteral("/app/automation"));
            tools.resize(1100, 1400);
            tools.show();
            // The list is filled from an asynchronous read, and findData gives -1 until the server
            // is in it. The order of the checks matters: section and list are tested for null
            // before they are used.
            QTRY_VERIFY_WITH_TIMEOUT(tools.connectionSection() && tools.connectionSection()->correctionList()
                                         && tools.connectionSection()->correctionList()->findData(chosen) >= 0,
                                     10'000);
            Mt5ConnectionSection* shown = tools.connectionSection();
            const int index = shown->correctionList()->findData(chosen);
            shown->correctionList()->setCurrentIndex(index);
            // QComboBox emits activated only for a choice made by the user, not for
            // setCurrentIndex, so the signal is sent by hand to stand for the click.
            Q_EMIT shown->correctionList()->activated(index);
            shown->correctionButton()->click();
            QTRY_VERIFY(gatewayConfirmation());
            gatewayConfirmation()->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->click();
            // Both halves are needed: the page is also not busy before the write has begun, and
            // only the message shows that an outcome has arrived.
            QTRY_VERIFY_WITH_TIMEOUT(!tools.busy() && !shown->messageLabel()->text().isEmpty(), 10'000);
            if (admitted) {
                QCOMPARE(mt5Posts().size(), 1);
                const velk::Json body = velk::models::decodeJson(mt5Posts().last().body);
                QCOMPARE(velk::models::textValue(body, "action"), action);
                QCOMPARE(mt5Posts().last().header("x-velk-account-id"), QByteArray("acc-1"));
                QCOMPARE(shown->messageLabel()->text(), QStringLiteral("Trading server updated."));
            } else {
                // Refused before it left the program.
                QCOMPARE(mt5Posts().size(), 0);
                QCOMPARE(shown->messageLabel()->text(), velk::app::gatewayNotAdmitted);
            }
        }
        store->dispose();
    }
};

VELK_TEST_MAIN(TestGatewayMt5Section)

#include "test_gateway_mt5_section.moc"
