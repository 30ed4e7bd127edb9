/*
 * Checks the values that make up a signed-in session: the credential taken from Set-Cookie
 * headers, the saved JSON form, the e-mail rule and the clock that follows the service. A service
 * date moves a VelkClock's offset from the device clock, and that clock then decides whether a
 * cookie or a session has expired. The device clock stands still at one instant, so the expiry
 * rows can sit a second or a millisecond from the limit. Most tests are tables in which a row just
 * inside a limit stands near one just outside.
 */
#include "app/auth/auth_errors.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QTimeZone>
#include <QtTest>

using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::FormatError;
using velk::app::SessionCredential;
using velk::app::VelkClock;
using velk::platform::ManualClock;
using velk::platform::ServiceOrigin;

namespace {

// The two cookie names a credential accepts; the row "other name" shows the bare session_token
// refused.
const QString plain = QStringLiteral("better-auth.session_token");
const QString secure = QStringLiteral("__Secure-better-auth.session_token");
// 2026-01-01T00:00:00Z, the manual clock's default.
const qint64 start = 1'767'225'600'000;

// The attributes are appended as they are, so they must bring their own leading "; ".
QString cookie(const QString& name, const QString& attributes)
{
    return name + QStringLiteral("=tok123") + attributes;
}

// Attributes that pass the check. Rows put one more attribute in front of them, so that the added
// one decides the result.
const QString good = QStringLiteral("; Path=/; Secure; HttpOnly; SameSite=Lax");

// The display name is always Ann, which matters in encodeWritesTheSavedForm, where it gets lost on
// the way.
AuthSession session(const QDateTime& expires, const QString& owner = QStringLiteral("user-1"),
                    const QString& email = QStringLiteral("ann@example.com"))
{
    return AuthSession(SessionCredential(plain, QStringLiteral("tok123")), AuthIdentity{owner, email, QStringLiteral("Ann")},
                       expires);
}

} // namespace

class SessionRecordsTest : public QObject {
    Q_OBJECT

    ManualClock _device{start};
    // Built from _device, so it must be declared after it. It never observes a date here; a test
    // that needs another service time makes its own clock.
    VelkClock _clock{_device};
    ServiceOrigin _origin = *ServiceOrigin::parse(QStringLiteral("https://velk.example.com"));

private Q_SLOTS:
    void credentialValidity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        // 4096 characters is the longest value accepted; the 4097 row below is one over.
        QTest::newRow("4096 characters") << plain << QString(4096, u'a') << true;
        QTest::newRow("secure name") << secure << QStringLiteral("a.b-c_~!") << true;
        QTest::newRow("4097 characters") << plain << QString(4097, u'a') << false;
        QTest::newRow("empty") << plain << QString() << false;
        QTest::newRow("space") << plain << QStringLiteral("a b") << false;
        QTest::newRow("semicolon") << plain << QStringLiteral("a;b") << false;
        QTest::newRow("comma") << plain << QStringLiteral("a,b") << false;
        QTest::newRow("non-ASCII") << plain << QStringLiteral("aé") << false;
        QTest::newRow("other name") << QStringLiteral("session_token") << QStringLiteral("abc") << false;
    }

    void credentialValidity()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, valid);
        const SessionCredential credential(name, value);
        QCOMPARE(credential.valid(), valid);
        // The header text is joined for invalid credentials too, for example "a;b", so a caller
        // must ask valid() before sending it.
        QCOMPARE(credential.header(), name + u'=' + value);
    }

    void sessionCookieFromHeaders_data()
    {
        QTest::addColumn<QString>("setCookie");
        QTest::addColumn<QString>("expected"); // cookie name taken, "" for none, "!" + message for a failure
        // Several Set-Cookie headers arrive as one text with a line feed between them, so the
        // search must go past the first line.
        QTest::newRow("second of two header lines")
            << QStringLiteral("theme=dark; Path=/\n") + cookie(secure, good) << secure;
        QTest::newRow("beside an unrelated cookie, comma-joined")
            << cookie(plain, good) + QStringLiteral(", theme=dark; Path=/") << plain;
        // The broken Max-Age belongs to theme, and a cookie that is not the session's must not
        // spoil the one that is.
        QTest::newRow("beside a comma-joined cookie with a bad Max-Age")
            << cookie(plain, good) + QStringLiteral(", theme=dark; Max-Age=x") << plain;
        // Cutting at every comma would break the date after "Fri" and part the cookie from its
        // Secure and HttpOnly attributes.
        QTest::newRow("comma of an Expires date does not split")
            << cookie(plain, QStringLiteral("; Expires=Fri, 01 Jan 2027 00:00:00 GMT") + good) << plain;
        // The domain is compared without its leading dot and without regard to case, so this
        // equals the host velk.example.com.
        QTest::newRow("domain with a dot in upper case")
            << cookie(plain, QStringLiteral("; Domain=.VELK.EXAMPLE.COM") + good) << plain;
        // One second is the least that still counts as alive; the Max-Age=0 row below is refused.
        QTest::newRow("Max-Age of one second") << cookie(plain, QStringLiteral("; Max-Age=1") + good) << plain;
        // A missing session cookie is an empty result, not a failure.
        QTest::newRow("no session cookie") << QStringLiteral("theme=dark; Path=/") << QString();
        QTest::newRow("missing HttpOnly")
            << cookie(plain, QStringLiteral("; Path=/; Secure")) << QStringLiteral("!Invalid session cookie");
        QTest::newRow("missing Secure")
            << cookie(plain, QStringLiteral("; Path=/; HttpOnly")) << QStringLiteral("!Invalid session cookie");
        QTest::newRow("Path /api")
            << cookie(plain, QStringLiteral("; Path=/api; Secure; HttpOnly")) << QStringLiteral("!Invalid session cookie");
        QTest::newRow("Max-Age=0")
            << cookie(plain, QStringLiteral("; Max-Age=0") + good) << QStringLiteral("!Invalid session cookie");
        // One second before the clock's 2026-01-01T00:00:00Z.
        QTest::newRow("expired")
            << cookie(plain, QStringLiteral("; Expires=Wed, 31 Dec 2025 23:59:59 GMT") + good)
            << QStringLiteral("!Invalid session cookie");
        // The parent domain is refused although the service's host lies under it.
        QTest::newRow("another domain")
            << cookie(plain, QStringLiteral("; Domain=example.com") + good) << QStringLiteral("!Invalid session cookie");
        // Either cookie would pass alone; together they leave open which one is the session, so
        // neither is taken.
        QTest::newRow("both names present")
            << cookie(plain, good) + u'\n' + cookie(secure, good) << QStringLiteral("!Invalid session cookie");
        // The second cookie lacks Secure and HttpOnly, and a good first one does not make up for
        // it.
        QTest::newRow("acceptable then unacceptable")
            << cookie(plain, good) + QStringLiteral(", ") + cookie(plain, QStringLiteral("; Path=/"))
            << QStringLiteral("!Invalid session cookie");
        // The quotation mark breaks the cookie syntax itself, hence a message different from that
        // of the session check.
        QTest::newRow("malformed value")
            << plain + QStringLiteral("=a\"b") + good << QStringLiteral("!Set-Cookie value with characters a cookie may not hold");
    }

    void sessionCookieFromHeaders()
    {
        QFETCH(QString, setCookie);
        QFETCH(QString, expected);
        const QMap<QString, QString> headers{{QStringLiteral("set-cookie"), setCookie},
                                             {QStringLiteral("content-type"), QStringLiteral("application/json")}};
        if (expected.startsWith(u'!')) {
            try {
                SessionCredential::fromHeaders(headers, _origin, _clock);
                QFAIL("no failure");
            } catch (const FormatError& error) {
                // mid(1) drops the "!" that marks a failure row; the rest is the whole message.
                QCOMPARE(QString::fromUtf8(error.what()), expected.mid(1));
            }
            return;
        }
        const auto credential = SessionCredential::fromHeaders(headers, _origin, _clock);
        // An empty expectation stands for no credential, so has_value() must be the opposite of
        // isEmpty().
        QCOMPARE(credential.has_value(), !expected.isEmpty());
        if (credential) {
            QCOMPARE(credential->name(), expected);
            QCOMPARE(credential->value(), QStringLiteral("tok123"));
        }
    }

    void cookieExpiryIsJudgedOnTheServiceClock()
    {
        const QMap<QString, QString> headers{
            {QStringLiteral("set-cookie"), cookie(plain, QStringLiteral("; Expires=Thu, 01 Jan 2026 00:00:30 GMT") + good)}};
        // At 00:00:00 the cookie has 30 seconds left.
        QVERIFY(SessionCredential::fromHeaders(headers, _origin, _clock));
        VelkClock ahead(_device);
        // The date is 60,000 ms ahead and one second is added for its lost fraction, so this clock
        // reads 00:01:01, past the expiry at 00:00:30, though the device has not moved.
        ahead.observe(QStringLiteral("Thu, 01 Jan 2026 00:01:00 GMT"), start);
        QVERIFY_THROWS_EXCEPTION(FormatError, SessionCredential::fromHeaders(headers, _origin, ahead));
        QCOMPARE(SessionCredential::fromHeaders({}, _origin, _clock), std::nullopt);
    }

    void encodeWritesTheSavedForm()
    {
        // 09:30:00.120 at one hour east of UTC is saved as 08:30:00.120Z: the text is in UTC and
        // keeps the milliseconds.
        const QDateTime expires(QDate(2026, 1, 8), QTime(9, 30, 0, 120), QTimeZone(3600));
        QCOMPARE(session(expires).encode(),
                 QStringLiteral(R"({"version":1,"name":"better-auth.session_token","value":"tok123","owner":"user-1",)"
                                R"("email":"ann@example.com","expires":"2026-01-08T08:30:00.120Z"})"));
        const auto decoded = AuthSession::decode(session(expires).encode(), _clock);
        QVERIFY(decoded);
        // QDateTime compares instants, so the UTC value read back equals the one written with an
        // offset.
        QCOMPARE(decoded->expiresAt(), expires);
        // The saved form has no field for the display name, so Ann comes back as an empty text.
        QCOMPARE(decoded->identity(), (AuthIdentity{QStringLiteral("user-1"), QStringLiteral("ann@example.com"), QString()}));
    }

    void decodeRefusesAnythingDoubtful_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectation");
        // One day after start, which encodes as 2026-01-02T00:00:00.000Z. The row "unreadable
        // expiry" searches for exactly that text; with another date it would replace nothing and
        // the session would stay valid.
        const QDateTime later = QDateTime::fromMSecsSinceEpoch(start + 86'400'000, QTimeZone::utc());
        const QString valid = session(later).encode();
        // JSON allows white space at the end, so the padding changes the length alone. The limit
        // of 7000 counts the whole text, padding included.
        QTest::newRow("padded to 7000 characters") << valid + QString(7000 - valid.size(), u' ') << "ok";
        QTest::newRow("7001 characters") << valid + QString(7001 - valid.size(), u' ') << "";
        // replace() edits in place, so the rows work on a copy and leave valid as it is for the
        // next ones.
        QTest::newRow("version 2") << QString(valid).replace(QStringLiteral("\"version\":1"), QStringLiteral("\"version\":2"))
                                   << "";
        // One millisecond before the clock's time.
        QTest::newRow("expired")
            << session(QDateTime::fromMSecsSinceEpoch(start - 1, QTimeZone::utc())).encode() << "";
        QTest::newRow("owner of 129 characters") << session(later, QString(129, u'u')).encode() << "";
        QTest::newRow("owner of 128 characters") << session(later, QString(128, u'u')).encode() << "ok";
        QTest::newRow("e-mail without a dot after the at sign")
            << session(later, QStringLiteral("u"), QStringLiteral("ann@example")).encode() << "";
        QTest::newRow("unreadable expiry")
            << QString(valid).replace(QStringLiteral("2026-01-02T00:00:00.000Z"), QStringLiteral("tomorrow")) << "";
        // Still well-formed JSON, but the owner has to be a string and is not converted from a
        // number.
        QTest::newRow("number for a text") << QString(valid).replace(QStringLiteral("\"user-1\""), QStringLiteral("7"))
                                           << "";
        QTest::newRow("not JSON") << QStringLiteral("{version:1}") << "";
        // This parses as JSON, so it is the check for an object at the top that refuses it.
        QTest::newRow("a list") << QStringLiteral("[1]") << "";
    }

    void decodeRefusesAnythingDoubtful()
    {
        QFETCH(QString, text);
        QFETCH(QString, expectation);
        // Doubtful text gives an empty result instead of an exception, so a caller sees it just
        // like having no saved session.
        QCOMPARE(AuthSession::decode(text, _clock).has_value(), expectation == QLatin1String("ok"));
    }

    void decodeOfNothingIsNothing() { QCOMPARE(AuthSession::decode(std::nullopt, _clock), std::nullopt); }

    void sessionValidityFollowsTheServiceClock()
    {
        const AuthSession s = session(QDateTime::fromMSecsSinceEpoch(start + 10'000, QTimeZone::utc()));
        QVERIFY(s.valid(_clock));
        VelkClock ahead(_device);
        // 9,000 ms plus the added second put the clock exactly on the expiry at start + 10,000. A
        // session must end later than now, so equality already makes it invalid.
        ahead.observe(QStringLiteral("Thu, 01 Jan 2026 00:00:09 GMT"), start); // offset 10 s
        QVERIFY(!s.valid(ahead));
    }

    void validEmail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        const QString domain = QStringLiteral("@example.com");
        QTest::newRow("plain") << QStringLiteral("ann@example.com") << true;
        // The domain part with its at sign has 12 characters, so 242 letters make 254 in all and
        // 243 make the 255 of the next row.
        QTest::newRow("254 characters") << QString(254 - domain.size(), u'a') + domain << true;
        QTest::newRow("255 characters") << QString(255 - domain.size(), u'a') + domain << false;
        QTest::newRow("white space") << QStringLiteral("ann smith@example.com") << false;
        // U+00A0 lies outside ASCII, so a check for the plain space character would let it
        // through.
        QTest::newRow("no-break space") << QStringLiteral("ann\u00A0x@example.com") << false;
        QTest::newRow("trailing line feed") << QStringLiteral("ann@example.com\n") << false;
        QTest::newRow("two at signs") << QStringLiteral("ann@x@example.com") << false;
        QTest::newRow("no dot in the domain") << QStringLiteral("ann@example") << false;
        // This domain does contain a dot; it is refused because nothing stands before it, and the
        // next row because nothing follows it.
        QTest::newRow("dot first in the domain") << QStringLiteral("ann@.example") << false;
        QTest::newRow("dot last in the domain") << QStringLiteral("ann@example.") << false;
        QTest::newRow("empty local part") << QStringLiteral("@example.com") << false;
    }

    void validEmail()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(velk::app::validEmail(text), valid);
    }

    void clockOffsetFromDateHeaders_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<qint64>("arrival");
        QTest::addColumn<qint64>("offset");
        // The date stamps 00:00:01; one second is added for the lost fraction.
        const QString date = QStringLiteral("Thu, 01 Jan 2026 00:00:01 GMT");
        // 1,000 + 1,000 - (-500) = 2,500 ms, more than two seconds, so it is taken as the offset.
        QTest::newRow("service 1.5 s ahead") << date << start - 500 << qint64(2'500);
        // 2,000 - 1,500 = 500 ms, a difference small enough to be treated as none.
        QTest::newRow("service 0.5 s behind") << date << start + 1'500 << qint64(0);
        // 2,000 - 0 is exactly the tolerance and still gives 0; one millisecond more in the next
        // row is kept in full, not reduced by the tolerance.
        QTest::newRow("exactly 2 s ahead counts as none") << date << start << qint64(0);
        QTest::newRow("2.001 s ahead") << date << start - 1 << qint64(2'001);
        // 2,000 - 62,000 = -60,000 ms; the offset may be negative.
        QTest::newRow("far behind") << date << start + 62'000 << qint64(-60'000);
        QTest::newRow("unreadable date keeps the last offset") << QStringLiteral("soon") << start << qint64(7'000);
    }

    void clockOffsetFromDateHeaders()
    {
        QFETCH(QString, date);
        QFETCH(qint64, arrival);
        QFETCH(qint64, offset);
        VelkClock clock(_device);
        // Starting from 7,000 shows that a row expecting 0 really resets the offset, and gives the
        // unreadable date something to keep.
        clock.observe(QStringLiteral("Thu, 01 Jan 2026 00:00:06 GMT"), start); // 7 s ahead
        clock.observe(date, arrival);
        QCOMPARE(clock.offsetMillis(), offset);
        // The device still stands at start; the arrival time serves to work out the offset and
        // does not move the clock.
        QCOMPARE(clock.nowMillis(), start + offset);
        QCOMPARE(clock.now().toMSecsSinceEpoch(), start + offset);
        // A reply without a date leaves the offset alone, as an unreadable one does.
        clock.observe(std::nullopt, arrival);
        QCOMPARE(clock.offsetMillis(), offset);
    }
};

VELK_TEST_GUILESS_MAIN(SessionRecordsTest)
#include "test_session_records.moc"
