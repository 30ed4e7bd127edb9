/*
 * Compares the reading of header fields, HTTP dates and Set-Cookie texts with hand-written
 * expectations. One header list is built, queried and then changed in a single test, so its later
 * checks depend on the steps before them. Date and malformed-cookie cases come from tables: Qt
 * Test runs a _data slot, then calls the slot of the same name once per row. Failure is reported
 * in two ways that the tests keep apart: an unreadable date gives an empty optional, an unreadable
 * cookie throws HttpFormatError.
 */
#include "workspace/core/platform/http_headers.h"
#include "tests/support/test_main.h"

#include <QTimeZone>
#include <QtTest>

using velk::platform::HttpFormatError;
using velk::platform::HttpHeaders;
using velk::platform::parseCookieDate;
using velk::platform::parseHttpDate;
using velk::platform::parseSetCookie;

namespace {
// The zone is given explicitly, so the expected instants don't shift with the time zone of the
// machine running the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}
} // namespace

class HttpHeadersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headersKeepOrderAndRepeats()
    {
        HttpHeaders headers{{"Set-Cookie", "a=1"}, {"X-A", "1"}, {"set-cookie", "b=2"}, {"x-a", "2"}};
        QCOMPARE(headers.values("SET-COOKIE"), (QList<QByteArray>{"a=1", "b=2"}));
        // Repeated cookies are joined with a line break, not the ", " used for X-a below, because
        // an Expires date contains a comma itself.
        QCOMPARE(headers.value("set-cookie"), QByteArray("a=1\nb=2"));
        QCOMPARE(headers.value("X-a"), QByteArray("1, 2"));
        QCOMPARE(headers.value("missing"), std::nullopt);
        const auto map = headers.toLowerCaseMap();
        QCOMPARE(map.keys(), (QStringList{QStringLiteral("set-cookie"), QStringLiteral("x-a")}));
        headers.remove("x-A");
        // Removal ignores case too: both X-A fields go, so four fields become two.
        QCOMPARE(headers.size(), 2);
        headers.set("Date", "now");
        QCOMPARE(headers.fields().last().first, QByteArray("Date"));
    }

    void httpDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("IMF-fixdate") << "Sun, 06 Nov 1994 08:49:37 GMT" << utc(1994, 11, 6, 8, 49, 37);
        // The two-digit year 94 reads as 1994.
        QTest::newRow("RFC 850") << "Sunday, 06-Nov-94 08:49:37 GMT" << utc(1994, 11, 6, 8, 49, 37);
        QTest::newRow("asctime") << "Sun Nov  6 08:49:37 1994" << utc(1994, 11, 6, 8, 49, 37);
        QTest::newRow("surrounding blanks") << " Thu, 01 Jan 2026 00:00:01 GMT " << utc(2026, 1, 1, 0, 0, 1);
        // Rows expecting an invalid QDateTime are refusals. A missing zone is one of them here,
        // although the asctime form above has none and still reads as UTC.
        QTest::newRow("no zone") << "Sun, 06 Nov 1994 08:49:37" << QDateTime();
        QTest::newRow("bad month") << "Sun, 06 Foo 1994 08:49:37 GMT" << QDateTime();
        QTest::newRow("bad day") << "Sun, 31 Feb 1994 08:49:37 GMT" << QDateTime();
        QTest::newRow("ISO text") << "1994-11-06T08:49:37Z" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void httpDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto parsed = parseHttpDate(text);
        // An invalid expected date stands for "no result", so this one comparison serves both
        // kinds of row.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed) {
            QCOMPARE(*parsed, expected);
        }
    }

    void cookieDatesAreRead()
    {
        QCOMPARE(parseCookieDate(u"Wed, 21 Oct 2037 07:28:00 GMT"), utc(2037, 10, 21, 7, 28, 0));
        QCOMPARE(parseCookieDate(u"Wed, 21-Oct-37 07:28:00 GMT"), utc(2037, 10, 21, 7, 28, 0));
        // Cookie dates are read more loosely: no weekday, a full month name and a one-digit hour
        // still pass.
        QCOMPARE(parseCookieDate(u"21 October 1999 7:28:00"), utc(1999, 10, 21, 7, 28, 0));
        QCOMPARE(parseCookieDate(u"tomorrow"), std::nullopt);
    }

    void setCookieValues()
    {
        const auto cookie = parseSetCookie(
            u"__Secure-a.b=v%2Fx; Domain=.Example.com; Path=/; Max-Age=60; Expires=Wed, 21 Oct 2037 07:28:00 GMT; "
            u"Secure; HttpOnly; SameSite=Lax; Other=1");
        QCOMPARE(cookie.name, QStringLiteral("__Secure-a.b"));
        // Percent escapes stay as sent: the value is not decoded to "v/x".
        QCOMPARE(cookie.value, QStringLiteral("v%2Fx"));
        QCOMPARE(cookie.domain, QStringLiteral(".Example.com"));
        QCOMPARE(cookie.path, QStringLiteral("/"));
        QCOMPARE(cookie.maxAge, 60);
        QCOMPARE(cookie.expires, utc(2037, 10, 21, 7, 28, 0));
        QVERIFY(cookie.secure);
        QVERIFY(cookie.httpOnly);
        QCOMPARE(cookie.sameSite, QStringLiteral("Lax"));

        const auto bare = parseSetCookie(u"a=\"quoted\"");
        QCOMPARE(bare.value, QStringLiteral("quoted"));
        // Attributes that were not sent stay false or absent, so a missing Max-Age can be told
        // from one of 0.
        QVERIFY(!bare.secure && !bare.httpOnly && !bare.path && !bare.maxAge);
    }

    void setCookieTextsSplitBeforeEachCookie()
    {
        // A comma starts a new cookie where a name and equals sign follow, as in ", theme=dark",
        // but not inside "Wed, 21 Oct". Line breaks split as well, and the empty line adds no
        // entry. Max-Age=x passes because splitting does not check attribute values.
        QCOMPARE(velk::platform::splitSetCookies(u"a=1; Path=/; Secure, theme=dark; Max-Age=x\n\nb=2; Expires=Wed, 21 Oct 2037 07:28:00 "
                                 u"GMT, c=3"),
                 (QStringList{QStringLiteral("a=1; Path=/; Secure"), QStringLiteral("theme=dark; Max-Age=x"),
                              QStringLiteral("b=2; Expires=Wed, 21 Oct 2037 07:28:00 GMT"), QStringLiteral("c=3")}));
        QCOMPARE(velk::platform::splitSetCookies(u" \n "), QStringList());
    }

    void malformedSetCookieValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no name") << "=value";
        QTest::newRow("no equals sign") << "value";
        QTest::newRow("separator in the name") << "a(b=1";
        QTest::newRow("space in the value") << "a=b c";
        QTest::newRow("comma in the value") << "a=b,c";
        // A known attribute with an unreadable value fails the whole cookie, while an unknown one
        // such as Other=1 above does not.
        QTest::newRow("unreadable Max-Age") << "a=b; Max-Age=soon";
        QTest::newRow("unreadable Expires") << "a=b; Expires=never";
    }

    void malformedSetCookieValues()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(HttpFormatError, parseSetCookie(text));
    }
};

VELK_TEST_GUILESS_MAIN(HttpHeadersTest)
#include "test_http_headers.moc"
