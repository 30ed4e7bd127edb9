/*
 * Pins down how a session cookie is judged, written out and renewed from Set-Cookie response
 * headers. The data-driven cases feed rows from a _data slot into the slot of the same name, which
 * builds a VelkSession or calls renewedSessions and compares the result. The current time is
 * passed in as a fixed instant, so results come out as exact milliseconds whatever the machine
 * clock says.
 */
#include "workspace/core/service/velk_session.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/json.h"

#include <QTimeZone>
#include <QtTest>

using velk::platform::HttpHeaders;
using velk::workspace::renewedSessions;
using velk::workspace::VelkSession;

namespace {

const qint64 now = 1'767'225'600'000; // 2026-01-01T00:00:00Z

QDateTime at(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
}

} // namespace

class VelkSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expires");
        QTest::addColumn<bool>("valid");
        const QString plain = QStringLiteral("better-auth.session_token");
        // The expiry must lie strictly after now: one millisecond later passes here, while the row
        // with an expiry equal to now fails.
        QTest::newRow("plain name") << plain << "abc.DEF-123" << now + 1 << true;
        QTest::newRow("secure name") << "__Secure-better-auth.session_token" << "abc" << now + 1 << true;
        QTest::newRow("other name") << "session" << "abc" << now + 1000 << false;
        QTest::newRow("expires now") << plain << "abc" << now << false;
        QTest::newRow("empty value") << plain << "" << now + 1000 << false;
        // 4096 characters is the last length accepted; one more is refused even though the
        // characters and the expiry are fine.
        QTest::newRow("4096 characters") << plain << QString(4096, QLatin1Char('a')) << now + 1000 << true;
        QTest::newRow("4097 characters") << plain << QString(4097, QLatin1Char('a')) << now + 1000 << false;
        QTest::newRow("semicolon") << plain << "a;b" << now + 1000 << false;
        QTest::newRow("comma") << plain << "a,b" << now + 1000 << false;
        QTest::newRow("space") << plain << "a b" << now + 1000 << false;
        // A raw line feed would end the header line and the rest would read as a Cookie header of
        // its own, so the value must be refused.
        QTest::newRow("line feed") << plain << "a\nCookie: x" << now + 1000 << false;
        QTest::newRow("non-ASCII") << plain << QStringLiteral("a\u00e9") << now + 1000 << false;
    }

    void validity()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(qint64, expires);
        QFETCH(bool, valid);
        QCOMPARE(VelkSession(name, value, at(expires)).valid(now), valid);
    }

    void headerAndEncoding()
    {
        // The same instant as 00:00:01.500 UTC, held as 01:00:01.500 at one hour ahead, so the
        // encoded text below matches only if encode() converts to UTC.
        const QDateTime localExpiry = at(now + 1500).toTimeZone(QTimeZone(3600));
        const VelkSession session(QStringLiteral("better-auth.session_token"), QStringLiteral("tok.en"), localExpiry);
        QCOMPARE(session.header(), QStringLiteral("better-auth.session_token=tok.en"));
        QCOMPARE(session.encode(), QStringLiteral(R"({"name":"better-auth.session_token","value":"tok.en",)"
                                                  R"("expires":"2026-01-01T00:00:01.500Z"})"));
    }

    // Rows expecting now + 42 rely on the previous expiry that renewal() passes in; 42 ms cannot
    // be mistaken for a Max-Age result, which lies a whole number of seconds after now.
    void renewal_data()
    {
        QTest::addColumn<QList<QByteArray>>("fields");
        QTest::addColumn<QStringList>("expected"); // "value@expiry millis"
        QTest::newRow("other cookies ignored")
            << QList<QByteArray>{"theme=dark; Path=/", "better-auth.session_token=a; Max-Age=3600"}
            << QStringList{QStringLiteral("a@%1").arg(now + 3'600'000)};
        QTest::newRow("joined with a line feed")
            << QList<QByteArray>{"theme=dark\nbetter-auth.session_token=b; Max-Age=60"}
            << QStringList{QStringLiteral("b@%1").arg(now + 60'000)};
        // The comma after Wed is followed by a day number and not by a cookie name with an equals
        // sign, so the date must stay whole; the comma after GMT starts a second cookie.
        QTest::newRow("comma before a session cookie splits, the date's comma does not")
            << QList<QByteArray>{"better-auth.session_token=c; Expires=Wed, 21 Oct 2026 07:28:00 GMT, "
                                 "__Secure-better-auth.session_token=d; Max-Age=10"}
            << QStringList{QStringLiteral("c@%1").arg(QDateTime::fromString(QStringLiteral("2026-10-21T07:28:00Z"),
                                                                             Qt::ISODate).toMSecsSinceEpoch()),
                           QStringLiteral("d@%1").arg(now + 10'000)};
        // A following cookie's attributes belong to it alone: its bad Max-Age
        // neither fails the session cookie nor lends it an expiry.
        QTest::newRow("comma before another cookie with a bad Max-Age")
            << QList<QByteArray>{"better-auth.session_token=tok; Path=/; Secure; HttpOnly, theme=dark; Max-Age=x"}
            << QStringList{QStringLiteral("tok@%1").arg(now + 42)};
        QTest::newRow("comma before another cookie with its own Max-Age")
            << QList<QByteArray>{"better-auth.session_token=tok; Path=/; Secure; HttpOnly, theme=dark; Max-Age=60"}
            << QStringList{QStringLiteral("tok@%1").arg(now + 42)};
        // Both attributes are well formed, so the result must be 5 s after now and not the October
        // date.
        QTest::newRow("Max-Age wins over Expires")
            << QList<QByteArray>{"better-auth.session_token=e; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=5"}
            << QStringList{QStringLiteral("e@%1").arg(now + 5'000)};
        QTest::newRow("no expiry keeps the old one")
            << QList<QByteArray>{"better-auth.session_token=f; Path=/"}
            << QStringList{QStringLiteral("f@%1").arg(now + 42)};
        // The session is still returned, with an expiry equal to now, which valid(now) refuses;
        // the list is not left empty.
        QTest::newRow("Max-Age 0 expires now") << QList<QByteArray>{"better-auth.session_token=g; Max-Age=0"}
                                               << QStringList{QStringLiteral("g@%1").arg(now)};
        // A Max-Age that is not a number drops its whole cookie instead of falling back to the
        // previous expiry; the next field is still read.
        QTest::newRow("unparsable piece skipped")
            << QList<QByteArray>{"better-auth.session_token=h; Max-Age=soon", "better-auth.session_token=i"}
            << QStringList{QStringLiteral("i@%1").arg(now + 42)};
    }

    void renewal()
    {
        QFETCH(QList<QByteArray>, fields);
        QFETCH(QStringList, expected);
        HttpHeaders headers;
        for (const QByteArray& field : fields) {
            headers.append("Set-Cookie", field);
        }
        QStringList seen;
        for (const VelkSession& session : renewedSessions(headers, now, at(now + 42))) {
            seen << session.value() + QLatin1Char('@') + QString::number(session.expires().toMSecsSinceEpoch());
        }
        QCOMPARE(seen, expected);
    }

    void renewalWithoutAnyExpiryLastsSevenDays()
    {
        // The lower-case name must be found just like the Set-Cookie used in renewal(), since
        // header names ignore case.
        HttpHeaders headers{{"set-cookie", "better-auth.session_token=j"}};
        // With no Max-Age, no Expires and no previous expiry, the session gets seven days: 7 *
        // 86,400,000 = 604,800,000 ms after now.
        const QList<VelkSession> sessions = renewedSessions(headers, now, std::nullopt);
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.first().expires().toMSecsSinceEpoch(), now + 7LL * 86'400'000);
    }
};

VELK_TEST_GUILESS_MAIN(VelkSessionTest)
#include "test_velk_session.moc"
