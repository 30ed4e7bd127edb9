/*
 * Checks the values that identify a chart and its time range: which text fields are accepted, when
 * an identity belongs to the owner alone or has live scope, and what its cache scope, equality and
 * hash depend on. Bad input surfaces as ChartArgumentError, so the tests compare message texts,
 * with an empty text meaning acceptance. The larger checks are table driven: QtTest calls the
 * method ending in _data first, then runs its namesake once for each row.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_identity.h"

#include <QHash>
#include <QtTest>

using namespace velk::workspace;

namespace {

// The class can live in an unnamed namespace because its moc output is included at the end of this
// same file.
class TestChartIdentity : public QObject {
    Q_OBJECT

    static QString identityError(const QStringList& fields)
    {
        // Needs exactly seven fields in constructor order. The object is thrown away, since only
        // the outcome counts; an exception of another type is not caught here and would fail the
        // test.
        try {
            NativeChartIdentity(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
            return QString();
        } catch (const ChartArgumentError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void validatesEveryField_data()
    {
        QTest::addColumn<QStringList>("fields"); // owner, account, instrument, timeframe, session, login, server
        QTest::addColumn<QString>("error");
        // The first four fields share this message; session, login and server share the next one.
        const QString exact = QStringLiteral("Exact chart identity required");
        const QString broker = QStringLiteral("Invalid chart session/broker identity");
        // 300 UTF-16 units is the longest field accepted, so appending one more 'x' gives the
        // shortest refused length.
        const QString u300(300, u'x');
        const auto fields = [](QString owner, QString account, QString instrument, QString timeframe,
                               QString session = QString(), QString login = QString(), QString server = QString()) {
            return QStringList{owner, account, instrument, timeframe, session, login, server};
        };
        const QString o = QStringLiteral("o");
        QTest::newRow("plain, empty broker fields") << fields(o, o, o, o) << QString();
        QTest::newRow("300 units everywhere") << fields(u300, u300, u300, u300, u300, u300, u300) << QString();
        // The refused control characters tried below, NUL, tab and line feed, all lie under
        // U+0020. DEL is U+007F and passes in both groups of fields.
        QTest::newRow("DEL allowed") << fields(o, o, QStringLiteral("X\x7f"), o, QStringLiteral("\x7f")) << QString();
        QTest::newRow("instrument of 301") << fields(o, o, u300 + u'x', o) << exact;
        QTest::newRow("empty timeframe") << fields(o, o, o, QString()) << exact;
        QTest::newRow("line feed in account") << fields(o, QStringLiteral("a\n"), o, o) << exact;
        // This string has length one and holds a NUL, so the row tests the character and not
        // emptiness.
        QTest::newRow("NUL in owner") << fields(QString(QChar(0)), o, o, o) << exact;
        QTest::newRow("tab in login") << fields(o, o, o, o, o, QStringLiteral("1\t")) << broker;
        QTest::newRow("server of 301") << fields(o, o, o, o, o, o, u300 + u'x') << broker;
        // Two fields are bad here. Getting the first message shows that the four required fields
        // are checked before the broker ones.
        QTest::newRow("empty owner before tab in login")
            << fields(QString(), o, o, o, o, QStringLiteral("\t")) << exact;
    }

    void validatesEveryField()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, error);
        QCOMPARE(identityError(fields), error);
    }

    void analysisChartsBelongToTheOwnerAlone()
    {
        // The factory takes the account fourth, not second as the constructor does. An empty
        // account is replaced by a fixed reserved id, and login and server stay empty.
        const NativeChartIdentity own = NativeChartIdentity::analysis(QStringLiteral("me"), QStringLiteral("XAU_USD"), QStringLiteral("M5"), QString(),
                                                                      QStringLiteral("7"));
        QCOMPARE(own.accountId(), QStringLiteral("@quenzar-owner-analysis"));
        QVERIFY(own.login().isEmpty() && own.server().isEmpty());
        QVERIFY(own.ownerOnlyAnalysis());
        // The reserved account id alone is not enough: with login "1" the identity no longer
        // counts as owner-only.
        QVERIFY(!NativeChartIdentity(QStringLiteral("me"), QStringLiteral("@quenzar-owner-analysis"), QStringLiteral("X"), QStringLiteral("M5"), QString(),
                                     QStringLiteral("1"))
                     .ownerOnlyAnalysis());
        const NativeChartIdentity account =
            NativeChartIdentity::analysis(QStringLiteral("me"), QStringLiteral("XAU_USD"), QStringLiteral("M5"), QStringLiteral("acc"), QString());
        QCOMPARE(account.accountId(), QStringLiteral("acc"));
        QVERIFY(!account.ownerOnlyAnalysis());
        // The factory applies the field checks too, so an empty owner throws.
        QVERIFY_THROWS_EXCEPTION(ChartArgumentError,
                                 NativeChartIdentity::analysis(QString(), QStringLiteral("X"), QStringLiteral("M5"), QString(), QString()));
    }

    void liveScopeNeedsASessionAServerAndAnAsciiLogin_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("live");
        const QString s = QStringLiteral("s");
        // Any digit text will do, zero included.
        QTest::newRow("login 0") << s << QStringLiteral("0") << s << true;
        QTest::newRow("30 digits") << s << QString(30, u'9') << s << true;
        // 30 digits exceed a 64-bit integer, so a login has to be handled as text; the limit is
        // its length.
        QTest::newRow("31 digits") << s << QString(31, u'9') << s << false;
        QTest::newRow("12a") << s << QStringLiteral("12a") << s << false;
        // These are decimal digits in Unicode, so a check such as QChar::isDigit would let them
        // through. Only 0 to 9 count.
        QTest::newRow("Arabic-Indic digits") << s << QStringLiteral("\u0661\u0662") << s << false;
        QTest::newRow("empty login") << s << QString() << s << false;
        QTest::newRow("empty session") << QString() << QStringLiteral("1") << s << false;
        QTest::newRow("empty server") << s << QStringLiteral("1") << QString() << false;
    }

    void liveScopeNeedsASessionAServerAndAnAsciiLogin()
    {
        QFETCH(QString, session);
        QFETCH(QString, login);
        QFETCH(QString, server);
        QFETCH(bool, live);
        // Each row must construct without throwing: lacking live scope does not make an identity
        // invalid.
        QCOMPARE(NativeChartIdentity(QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("M5"), session, login, server).hasLiveScope(), live);
    }

    void cacheScopeIsCompactJsonOfTheBrokerBinding()
    {
        const NativeChartIdentity plain(QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("XAU_USD"), QStringLiteral("M5"), QStringLiteral("gen \"1\"\u00e9"));
        // Quotes are escaped, the accented letter stays as it is, and empty login and server keep
        // their places as empty strings, so the array has three entries here too.
        QCOMPARE(plain.cacheScope(), QStringLiteral("[\"gen \\\"1\\\"\u00e9\",\"\",\"\"]"));
        const NativeChartIdentity other(QStringLiteral("p"), QStringLiteral("a"), QStringLiteral("EUR_USD"), QStringLiteral("M5"), QStringLiteral("gen \"1\"\u00e9"));
        // Owner and instrument differ between the two, yet the scope is equal: it does not tell
        // charts apart by itself.
        QCOMPARE(other.cacheScope(), plain.cacheScope());
        QCOMPARE(NativeChartIdentity(QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("M5"), QStringLiteral("s"), QStringLiteral("12"), QStringLiteral("srv")).cacheScope(),
                 QStringLiteral("[\"s\",\"12\",\"srv\"]"));
    }

    void equalIdentitiesHashAlike()
    {
        const NativeChartIdentity a(QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("XAU_USD"), QStringLiteral("M5"), QStringLiteral("s"), QStringLiteral("1"), QStringLiteral("srv"));
        const NativeChartIdentity same(QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("XAU_USD"), QStringLiteral("M5"), QStringLiteral("s"), QStringLiteral("1"), QStringLiteral("srv"));
        QVERIFY(a == same);
        QCOMPARE(qHash(a), qHash(same));
        // Instruments compare case-sensitively; the next check differs in the server alone.
        QVERIFY(!(a == NativeChartIdentity(QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("xau_usd"), QStringLiteral("M5"), QStringLiteral("s"), QStringLiteral("1"), QStringLiteral("srv"))));
        QVERIFY(!(a == NativeChartIdentity(QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("XAU_USD"), QStringLiteral("M5"), QStringLiteral("s"), QStringLiteral("1"), QStringLiteral("srv2"))));
        // The set relies on qHash and operator== together, so equal identities must collapse into
        // one entry.
        QSet<NativeChartIdentity> set{a, same};
        QCOMPARE(set.size(), 1);
    }

    void timeRangesAreOrderedWholeSeconds_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("valid");
        QTest::newRow("0, 0") << qint64(0) << qint64(0) << true;
        // A range may start and end on the same second.
        QTest::newRow("5, 5") << qint64(5) << qint64(5) << true;
        // 8,640,000,000,000 seconds is 100,000,000 days of 86,400 seconds. The bound itself is
        // valid and one second more is not.
        QTest::newRow("up to the last day") << qint64(0) << qint64(8'640'000'000'000) << true;
        QTest::newRow("5, 4") << qint64(5) << qint64(4) << false;
        QTest::newRow("-1, 3") << qint64(-1) << qint64(3) << false;
        QTest::newRow("past the last day") << qint64(0) << qint64(8'640'000'000'001) << false;
    }

    void timeRangesAreOrderedWholeSeconds()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, valid);
        // Both paths check the flag: an invalid row that constructs fails at the first check, and
        // a valid row that throws fails in the handler.
        try {
            const NativeChartTimeRange range(start, end);
            QVERIFY(valid);
            QVERIFY(range == NativeChartTimeRange(start, end));
            // No row starts at 1, so this range differs from each valid one; for the longest row
            // the start is the only difference.
            QVERIFY(!(range == NativeChartTimeRange(1, 8'640'000'000'000)));
        } catch (const ChartArgumentError& error) {
            QVERIFY(!valid);
            QCOMPARE(error.message(), QStringLiteral("Ordered chart timestamps required"));
        }
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestChartIdentity)
#include "test_chart_identity.moc"
