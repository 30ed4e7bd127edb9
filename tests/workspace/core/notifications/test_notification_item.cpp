/*
 * Checks the functions that turn one notification, held as JSON, into what a list needs: the
 * unread flag, origin and date lines, filter membership, the route to open and the account
 * concerned. Items are written as JSON text and decoded by itemFrom, so the functions receive real
 * decoded types, such as a number where text was expected. Many rows are malformed, and the
 * expected result is then a neutral one: the workspace name, the start of the epoch, the overview
 * route or no account.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/notifications/notification_item.h"

#include <QtTest>

using namespace velk;
using namespace velk::workspace;

namespace {

Json itemFrom(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

// Texts written as "a|b|c".
QStringList textList(const char* joined)
{
    return QString::fromUtf8(joined).split(QLatin1Char('|'));
}

// The length counts the filler alone. The path also has the five characters of "/app/", so 507
// gives a route of 512.
QString longRoute(int length)
{
    return QStringLiteral("{\"href\":\"/app/") + QString(length, QLatin1Char('a')) + QStringLiteral("\"}");
}

} // namespace

class TestNotificationItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Times are expected seven hours ahead of UTC and written month/day: 1735750800000 is January
    // 1, 17:00 UTC, shown as 1/2 at 00:00. A missing or unusable time counts as zero, which gives
    // 1/1 at 07:00.
    void readsUnreadOriginAndDate_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("date");
        QTest::newRow("revision without read revision")
            << R"({"revision":4,"login":"51234","server":"Demo-Live","updated_at":1735750800000})" << true
            << "#51234 · Demo-Live" << "1/2 · 00:00  ·  View details";
        QTest::newRow("both missing, no time") << R"({"login":""})" << false << "Your workspace"
                                               << "1/1 · 07:00  ·  View details";
        // Revisions are compared as numbers, so 3 and 3.0 are equal and the item is read.
        QTest::newRow("equal revisions, missing login") << R"({"revision":3,"read_revision":3.0,"updated_at":1709517900000})"
                                                        << false << "Your workspace" << "3/4 · 09:05  ·  View details";
        // The text "4" is no revision, which leaves both sides missing and the item read. A
        // numeric login, in contrast, is accepted and written as #7.
        QTest::newRow("text revisions count as missing") << R"({"revision":"4","login":7,"server":"S"})" << false
                                                         << "#7 · S" << "1/1 · 07:00  ·  View details";
        // Unread means that the two revisions differ, not that revision is the larger: here
        // read_revision stands alone. The time is a valid JSON number but far outside any date, so
        // it must be dropped before it is converted.
        QTest::newRow("time beyond the calendar") << R"({"read_revision":1,"updated_at":1e300})" << true << "Your workspace"
                                                  << "1/1 · 07:00  ·  View details";
    }

    void readsUnreadOriginAndDate()
    {
        QFETCH(QString, item);
        QFETCH(bool, unread);
        QFETCH(QString, origin);
        QFETCH(QString, date);
        // The temporary byte array lives to the end of this statement, which is long enough for
        // itemFrom to decode from its pointer.
        const Json value = itemFrom(item.toUtf8().constData());
        QCOMPARE(notificationUnread(value), unread);
        QCOMPARE(notificationOrigin(value), origin);
        QCOMPARE(notificationDateLine(value), date);
    }

    // Items a and c are unread, b has equal revisions and d has none. Attention depends on the
    // state, error or warning, and not on being read, so b appears there although it is read.
    void filtersKeepTheActivitysOrder()
    {
        const models::JsonList items{itemFrom(R"({"id":"a","state":"working","revision":1})"),
                                     itemFrom(R"({"id":"b","state":"error","revision":2,"read_revision":2})"),
                                     itemFrom(R"({"id":"c","state":"warning","revision":5,"read_revision":4})"),
                                     itemFrom(R"({"id":"d","state":"success"})")};
        // Comparing the ids as a list checks membership and order at once.
        const auto ids = [](const models::JsonList& list) {
            QStringList found;
            for (const Json& item : list)
                found << models::textValue(item, "id");
            return found;
        };
        QCOMPARE(ids(visibleNotifications(items, NotificationFilter::all)), textList("a|b|c|d"));
        QCOMPARE(ids(visibleNotifications(items, NotificationFilter::unread)), textList("a|c"));
        QCOMPARE(ids(visibleNotifications(items, NotificationFilter::needsAttention)), textList("b|c"));
        QCOMPARE(notificationFilterFromLabel(QStringLiteral("Needs attention")), NotificationFilter::needsAttention);
        // The lookup goes by the label shown to the member, so the enumerator's name finds
        // nothing.
        QVERIFY(!notificationFilterFromLabel(QStringLiteral("all")));
    }

    // Updates come from the service: only a relative workspace path is followed.
    void routesStayInsideTheWorkspace_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("route");
        QTest::newRow("workspace path with query") << R"({"href":"/app/history?month=2025-01"})" << "/app/history?month=2025-01";
        QTest::newRow("missing") << R"({})" << "/app/overview";
        QTest::newRow("not text") << R"({"href":7})" << "/app/overview";
        QTest::newRow("other site") << R"({"href":"https://elsewhere.example/app/x"})" << "/app/overview";
        // Starts with a slash like a local path, but a double slash names another host.
        QTest::newRow("authority only") << R"({"href":"//elsewhere.example/app/x"})" << "/app/overview";
        QTest::newRow("parent step") << R"({"href":"/app/../admin"})" << "/app/overview";
        // The check has to see through percent encoding, in either letter case; otherwise this
        // would pass as an ordinary folder name.
        QTest::newRow("encoded parent step") << R"({"href":"/app/%2e%2E/admin"})" << "/app/overview";
        QTest::newRow("relative") << R"({"href":"app/journal"})" << "/app/overview";
        // The raw string keeps the backslash, so the JSON decoder makes the line break and the
        // route check receives a real control character.
        QTest::newRow("control character") << R"({"href":"/app/journal\nx"})" << "/app/overview";
        QTest::newRow("encoded control character") << R"({"href":"/app/journal%0Ax"})" << "/app/overview";
        // The slash after "app" is part of the required prefix; matching "/app" alone would let
        // this through.
        QTest::newRow("outside /app/") << R"({"href":"/apps/journal"})" << "/app/overview";
        // 5 + 507 = 512 characters is the longest route accepted; the next row has one more and
        // falls back.
        QTest::newRow("512 characters") << longRoute(507)
                                        << QStringLiteral("/app/") + QString(507, QLatin1Char('a'));
        QTest::newRow("513 characters") << longRoute(508)
                                        << "/app/overview";
    }

    void routesStayInsideTheWorkspace()
    {
        QFETCH(QString, item);
        QFETCH(QString, route);
        QCOMPARE(notificationRoute(itemFrom(item.toUtf8().constData())), route);
    }

    void accountsMustBeTheMembersOwn_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("withBilling");
        QTest::addColumn<QString>("account");
        QTest::newRow("listed") << R"({"account_id":"acc-2"})" << true << "acc-2";
        QTest::newRow("not listed") << R"({"account_id":"acc-9"})" << true << "";
        // Without billing data there is no list to confirm the account against, so even a
        // well-formed id is dropped.
        QTest::newRow("no billing read") << R"({"account_id":"acc-2"})" << false << "";
        QTest::newRow("empty") << R"({"account_id":""})" << true << "";
        QTest::newRow("bad characters") << R"({"account_id":"acc 2"})" << true << "";
        // The billing list has an entry with the number 2 as its id, so this is refused for its
        // type and not because it is absent. That entry and the bare "x" also check that odd list
        // members don't break the search.
        QTest::newRow("number") << R"({"account_id":2})" << true << "";
    }

    void accountsMustBeTheMembersOwn()
    {
        QFETCH(QString, item);
        QFETCH(bool, withBilling);
        QFETCH(QString, account);
        // "acc 2" is listed too, so only the pattern refuses it.
        const std::optional<Json> billing
            = withBilling ? std::optional<Json>(itemFrom(R"({"accounts":[{"id":"acc-1"},{"id":"acc-2"},{"id":"acc 2"},"x",{"id":2}]})"))
                          : std::nullopt;
        // value_or makes no account and an empty one look the same, so the table can write both as
        // an empty text.
        QCOMPARE(notificationAccount(itemFrom(item.toUtf8().constData()), billing).value_or(QString()), account);
    }
};

VELK_TEST_GUILESS_MAIN(TestNotificationItem)
#include "test_notification_item.moc"
