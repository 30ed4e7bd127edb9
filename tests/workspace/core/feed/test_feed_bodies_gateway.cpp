/*
 * Builds feed write bodies with the request helpers and runs them through the gateway's own rule
 * check, so that a change on one side shows up here. The data method makes one named row per body.
 * The test method wraps that body in a POST to the feed path and expects the feed rule as the
 * answer.
 */
#include "app/accounts/account_api.h"
#include "app/familiar/gateway_rules.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_requests.h"

#include <QtTest>

using namespace velk;
using namespace velk::workspace;
using velk::app::GatewayBodyInput;
using velk::app::GatewayBodyRule;

// Qt Test keeps column values in a QVariant, so Json must be a declared metatype before addColumn
// and QFETCH can use it.
Q_DECLARE_METATYPE(velk::Json)

// The hosted workspace sends every feed write through its gateway, which
// refuses bodies that name an account or a trader or carry unknown keys.
class FeedBodiesGatewayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyBodyPassesTheGateway_data()
    {
        QTest::addColumn<Json>("body");
        // Reposts name posts by their UUID.
        const QString post = QStringLiteral("7d444840-9dc0-11d1-b245-5ffdce74fad2");
        const QString reply = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        QTest::newRow("like") << feedLikeBody(post, true);
        QTest::newRow("vote") << feedVoteBody(post, QStringLiteral("bull"), QString());
        // Voting for the side already held withdraws the vote, so this body carries a null side,
        // which the gateway has to accept too.
        QTest::newRow("withdrawn vote") << feedVoteBody(post, QStringLiteral("bull"), QStringLiteral("bull"));
        QTest::newRow("repost") << feedRepostBody(post, true);
        QTest::newRow("report of a reply") << feedReportBody(post, reply, QStringLiteral("spam"));
        QTest::newRow("delete") << feedDeleteBody(post);
        QTest::newRow("block") << feedBlockBody(post, reply);
        QTest::newRow("unblock") << feedUnblockBody(QStringLiteral("b1"));
    }
    void everyBodyPassesTheGateway()
    {
        QFETCH(Json, body);
        const app::VelkAccount account(QStringLiteral("acc-1"), QStringLiteral("51234567"), QStringLiteral("Velk-Live"),
                                       QStringLiteral("Velk Markets"), true);
        const QStringList gifHosts;
        const GatewayBodyInput input{"POST", feedPath, false, true, body, &account, QStringLiteral("member_0001"),
                                     false, gifHosts};
        QCOMPARE(app::gatewayBodyRule(input), GatewayBodyRule::feed);
    }
};

VELK_TEST_GUILESS_MAIN(FeedBodiesGatewayTest)
#include "test_feed_bodies_gateway.moc"
