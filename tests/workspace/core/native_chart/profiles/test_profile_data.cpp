/*
 * Checks the value types that a profile read is made of: the request, whose key identifies a read,
 * and the bar window that answers it. Their constructors refuse bad input by throwing, so most
 * tests build an object and compare the message, if any. A window that was accepted can still be
 * unfit for a calculation, and the last test checks that its three ways of saying so agree. No
 * reader or event loop is involved.
 */
#include "tests/support/profile_reader.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/profiles/profile_data.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QCryptographicHash>
#include <QtTest>

#include <limits>
#include <optional>
#include <vector>

using namespace velk::workspace;
using namespace Qt::StringLiterals;
using velk::testing::profileTestBars;

namespace {

// The default range is ten minutes with both ends inclusive, 600 to 1,199, room for bars starting
// at 600, 660 and so on up to 1,140.
NativeProfileDataRequest profileDataTestRequest(qint64 start = 600, qint64 end = 1'199, const QString& revision = u"r1"_s)
{
    return NativeProfileDataRequest(u"member"_s, u"acc-1"_s, u"51234"_s, u"Broker-Live"_s, u"XAUUSD"_s, revision,
                                    start, end);
}

// Returns the message of an argument error, or nothing if the call went through. An exception of
// another type is not caught and so fails the test instead of passing for a refusal.
template <typename Make>
std::optional<QString> profileDataTestFailure(Make make)
{
    try {
        make();
    } catch (const ChartArgumentError& error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

class TestProfileData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The key hashes the compact JSON of the eleven values, the numbers as
    // JSON integers; the revision and the range are part of it.
    void requestKey()
    {
        // The end is 2^53 - 1, the largest value up to which a double holds every integer exactly.
        // It must appear in the key's text with all its digits, not rounded or with an exponent.
        const NativeProfileDataRequest request = profileDataTestRequest(0, 9'007'199'254'740'991);
        // The order, the missing spaces and the unquoted numbers all count, since a single changed
        // byte gives another hash. "fictional", 60 and "tick" are not passed by the caller; the
        // request adds them itself.
        const QByteArray identity =
            R"(["member","acc-1","51234","Broker-Live","fictional","XAUUSD","r1",0,9007199254740991,60,"tick"])";
        QCOMPARE(request.key(),
                 QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(profileDataTestRequest().key(), profileDataTestRequest().key());
        QVERIFY(profileDataTestRequest().key() != profileDataTestRequest(600, 1'199, u"r2"_s).key());
        // One second more at the end is enough for another key, so windows of nearly equal ranges
        // are not mixed up.
        QVERIFY(profileDataTestRequest().key() != profileDataTestRequest(600, 1'200).key());
        QCOMPARE(request.source(), u"fictional"_s);
        QCOMPARE(request.volumeKind(), NativeVolumeKind::tick);
    }

    // One message covers every refusal, so it cannot tell which value was at fault. Each case
    // therefore spoils a single value and leaves the others valid.
    void requestRefusals()
    {
        const QString refused = u"Exact identity, revision and lower-bar range required"_s;
        // The longest text accepted. One character more, 301, is refused below, and the last case
        // passes with exactly 300.
        const QString longest(300, u'x');
        const auto make = [](QString owner, QString revision, qint64 start, qint64 end) {
            // Copies the arguments, because the returned function runs after the parameters of
            // `make` are gone.
            return [=] {
                NativeProfileDataRequest(owner, u"acc"_s, u"1"_s, u"srv"_s, u"XAUUSD"_s, revision, start, end);
            };
        };
        QCOMPARE(profileDataTestFailure(make(QString(), u"r"_s, 0, 0)), refused);
        QCOMPARE(profileDataTestFailure(make(longest + u'x', u"r"_s, 0, 0)), refused);
        // The escape takes exactly four hex digits, so this is an "a", the control character
        // U+001F and a "b".
        QCOMPARE(profileDataTestFailure(make(u"a\u001fb"_s, u"r"_s, 0, 0)), refused);
        QCOMPARE(profileDataTestFailure(make(u"o"_s, QString(), 0, 0)), refused);
        QCOMPARE(profileDataTestFailure(make(u"o"_s, u"r"_s, -1, 0)), refused);
        QCOMPARE(profileDataTestFailure(make(u"o"_s, u"r"_s, 10, 9)), refused);
        // 2^53, one above the largest end accepted in the key test.
        QCOMPARE(profileDataTestFailure(make(u"o"_s, u"r"_s, 0, 9'007'199'254'740'992)), refused);
        // The accepted edges in one request: 300 characters, U+007F inside the revision, and a
        // start equal to the end, which is a range of one second.
        QCOMPARE(profileDataTestFailure(make(longest, u"r\u007f"_s, 5, 5)), std::nullopt);
    }

    // The coverage bounds are checked before any bar; then each bar.
    void windowRefusals()
    {
        const QString bounded = u"Bounded lower-bar coverage required"_s;
        const QString barsRefused = u"Unique ordered non-overlapping OHLCV bars required"_s;
        const NativeProfileDataRequest request = profileDataTestRequest();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The coverage is passed apart from the request and need not match it. Whether it encloses
        // the request is asked later, through the incomplete reason, and is no ground for a
        // refusal here.
        const auto make = [&](BarList bars, qint64 start, qint64 end) {
            return [=] { NativeProfileBarWindow(bars, start, end, true, false, request); };
        };
        QCOMPARE(profileDataTestFailure(make({}, 10, 9)), bounded);
        QCOMPARE(profileDataTestFailure(make({}, -1, 9)), bounded);
        // The coverage is wide enough for all bars, the last of which starts at 60 * 120,000, so
        // the count alone is refused. One bar fewer passes on the next line.
        QCOMPARE(profileDataTestFailure(make(profileTestBars(0, 120'001), 0, 60 * 120'001)), bounded);
        QCOMPARE(profileDataTestFailure(make(profileTestBars(0, 120'000), 0, 60 * 120'000)), std::nullopt);

        // Each row breaks one rule under a coverage of 60 to 1,200. In the first, the bar at 600
        // fills the seconds up to 659, so a bar starting at 659 overlaps it by one second.
        const std::vector<std::pair<const char*, BarList>> badBars{
            {"59 s apart", BarList{Bar(600, 1, 1, 1, 1, 1), Bar(659, 1, 1, 1, 1, 1)}},
            {"fractional second", BarList{Bar(600.5, 1, 1, 1, 1, 1)}},
            {"before the coverage", BarList{Bar(0, 1, 1, 1, 1, 1)}},
            {"after the coverage", BarList{Bar(1'260, 1, 1, 1, 1, 1)}},
            {"not a number", BarList{Bar(600, 1, nan, 1, 1, 1)}},
            {"negative volume", BarList{Bar(600, 1, 1, 1, 1, -1)}},
            {"high below open", BarList{Bar(600, 2, 1.5, 1, 1, 1)}},
            {"low above close", BarList{Bar(600, 2, 2, 1.5, 1, 1)}},
        };
        for (const auto& [name, bars] : badBars) {
            QVERIFY2(profileDataTestFailure(make(bars, 60, 1'200)) == barsRefused, name);
        }
        // The accepted edges: bars exactly 60 seconds apart, a bar with all four prices equal, a
        // low of 0 and a volume of 0.
        QCOMPARE(profileDataTestFailure(make(BarList{Bar(600, 1, 1, 1, 1, 1), Bar(660, 1, 2, 0, 1, 0)}, 60, 1'200)),
                 std::nullopt);
    }

    // Coverage must be vouched for and enclose the request; an empty range
    // must be vouched for too.
    void incompleteReason_data()
    {
        // The request is 600 to 1,199 in every row. The casts are needed because QTest wants the
        // streamed type to be exactly that of the column.
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("emptyConfirmed");
        QTest::addColumn<qint64>("firstBar");
        QTest::addColumn<QString>("reason");
        const QString incomplete = u"Lower-bar coverage is incomplete"_s;
        const QString unconfirmed = u"An empty lower-bar range has not been confirmed"_s;
        QTest::newRow("covered") << qint64(600) << qint64(1'199) << true << false << qint64(600) << QString();
        // Bars start at 1,140 and 1,200. The first lies in the request and the second behind it,
        // and one bar inside is enough.
        QTest::newRow("wider coverage") << qint64(0) << qint64(5'000) << true << false << qint64(1'140) << QString();
        // The confirmed-empty flag does not help here: missing coverage is reported first.
        QTest::newRow("not vouched") << qint64(600) << qint64(1'199) << false << true << qint64(600) << incomplete;
        QTest::newRow("starts a second late") << qint64(601) << qint64(1'199) << true << false << qint64(660)
                                              << incomplete;
        QTest::newRow("ends a second early") << qint64(600) << qint64(1'198) << true << false << qint64(600)
                                             << incomplete;
        // Bars start at 1,200 and 1,260, just past the end of 1,199. The window has bars but the
        // request has none, so it counts as empty.
        QTest::newRow("bars only outside") << qint64(0) << qint64(5'000) << true << false << qint64(1'200)
                                           << unconfirmed;
        QTest::newRow("empty vouched for") << qint64(0) << qint64(5'000) << true << true << qint64(1'200)
                                           << QString();
    }
    void incompleteReason()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, complete);
        QFETCH(bool, emptyConfirmed);
        QFETCH(qint64, firstBar);
        QFETCH(QString, reason);
        // Takes two bars if the second still starts within the coverage, as with 660 + 60 = 720
        // before 1,199. A bar outside would make the constructor throw before anything is checked.
        const BarList bars = firstBar + 60 <= end ? profileTestBars(firstBar, 2) : profileTestBars(firstBar, 1);
        const NativeProfileBarWindow window(bars, start, end, complete, emptyConfirmed, profileDataTestRequest());
        QCOMPARE(window.incompleteReason().value_or(QString()), reason);
        QCOMPARE(window.canCalculate(), reason.isEmpty());
        try {
            // All bars of the window come back, also those outside the request. If the call does
            // not throw, the row must have no reason; if it throws, the message must be that
            // reason.
            QCOMPARE(window.requireCompleteBars().size(), bars.size());
            QVERIFY(reason.isEmpty());
        } catch (const ChartStateError& error) {
            QCOMPARE(error.message(), reason);
        }
    }
};

VELK_TEST_GUILESS_MAIN(TestProfileData)
#include "test_profile_data.moc"
