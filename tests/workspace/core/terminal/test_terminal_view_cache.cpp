/*
 * Exercises a small in-memory cache of chart payloads, stored as encoded text under an owner, an
 * account and an inputs string. Remembering filters the payload down to chart keys and puts the
 * entry at the newest end; reading decodes it again, refreshes its place in the order and drops it
 * when its age is out of range. Time comes from a ManualClock that the tests move by hand, so age
 * limits can be hit to the millisecond. Restoring copies the fresh entries of one owner and
 * account from another cache.
 */
#include "workspace/core/platform/clock.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/terminal/terminal_view_cache.h"

#include <QtTest>

using velk::Json;
using velk::platform::ManualClock;
using velk::workspace::TerminalViewCache;

namespace {

const QString viewOwner = QStringLiteral("m");
const QString viewAccount = QStringLiteral("a");

QStringList viewTexts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items) {
        list.append(QString::fromUtf8(item));
    }
    return list;
}

// Entries run from least to most recently used, so comparing this list checks the eviction order
// as well as the contents.
QStringList inputsOf(const TerminalViewCache& cache)
{
    QStringList inputs;
    for (const auto& entry : cache.entries()) {
        inputs.append(entry.inputs);
    }
    return inputs;
}

// A payload of one candle at `time`.
Json viewPayload(int time = 60)
{
    return Json{{"candles", Json::array({Json{{"time", time}, {"close", 1.5}}})}};
}

// Owner and account stay fixed, so entries made here differ by their inputs string alone, and the
// same string twice means a replacement.
void rememberView(TerminalViewCache& cache, const QString& inputs, int time = 60)
{
    cache.remember(viewOwner, viewAccount, inputs, viewPayload(time));
}

class TestTerminalViewCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsOnlyTheChartKeysInTheirOrder()
    {
        ManualClock clock;
        TerminalViewCache cache(clock);
        const Json payload = velk::models::decodeJson(
            R"({"quote":{"bid":1},"rsi":[1],"alerts":[{"id":"r"}],"customLayoutRevision":4,)"
            R"("candles":[{"time":60,"close":1.0}],"e69":[2.5],"orders":[],"atr":null})");
        cache.remember(viewOwner, viewAccount, QStringLiteral("x"), payload);
        // The stored text follows the cache's own key order: rsi came before candles in the
        // payload but lands behind e69. The quote, alerts and orders are left out, while the null
        // atr is kept. The close stays 1.0 and the revision stays an integer, so number kinds
        // survive the round trip.
        QCOMPARE(cache.entries().front().text,
                 QByteArray(R"({"candles":[{"time":60,"close":1.0}],"e69":[2.5],"rsi":[1],"atr":null,)"
                            R"("customLayoutRevision":4})"));
        const std::optional<Json> read = cache.read(viewOwner, viewAccount, QStringLiteral("x"));
        QVERIFY(read);
        QVERIFY(!read->contains("quote") && !read->contains("alerts"));
        QCOMPARE(read->at("candles").at(0).at("close").get<double>(), 1.0);
        QVERIFY(read->at("customLayoutRevision").is_number_integer());
    }

    void remembersNothingWithoutCandleMapsOrOwnerOrAboveTheCap_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("no candles") << viewOwner << QByteArray(R"({"shapes":[]})");
        // A list is not enough: it has to hold maps, and numbers, nested lists and nulls do not
        // count as candles.
        QTest::newRow("candles not maps") << viewOwner << QByteArray(R"({"candles":[1,[2],null]})");
        QTest::newRow("candles not a list") << viewOwner << QByteArray(R"({"candles":{"time":1}})");
        QTest::newRow("not a map") << viewOwner << QByteArray(R"([{"candles":[{}]}])");
        QTest::newRow("empty owner") << QString() << QByteArray(R"({"candles":[{"time":1}]})");
    }
    void remembersNothingWithoutCandleMapsOrOwnerOrAboveTheCap()
    {
        QFETCH(QString, owner);
        QFETCH(QByteArray, payload);
        ManualClock clock;
        TerminalViewCache cache(clock);
        cache.remember(owner, viewAccount, QStringLiteral("x"), velk::models::decodeJson(payload));
        QVERIFY(cache.entries().empty());
        QVERIFY(!cache.read(owner, viewAccount, QStringLiteral("x")));
    }

    void aPayloadOverTheCapLeavesTheEarlierEntry()
    {
        ManualClock clock;
        TerminalViewCache cache(clock);
        rememberView(cache, QStringLiteral("x"), 60);
        // {"candles":[{}],"shapes":["…"]} is 30 bytes around the padding.
        const auto sized = [](qsizetype bytes) {
            return Json{{"candles", Json::array({Json::object()})},
                        {"shapes", Json::array({std::string(std::size_t(bytes - 30), 'p')})}};
        };
        // Confirms the helper's arithmetic first, since the boundary checks below rest on it: a
        // text of exactly maxTextBytes is accepted and one byte more is refused.
        QCOMPARE(TerminalViewCache::encodeView(sized(TerminalViewCache::maxTextBytes)).size(),
                 TerminalViewCache::maxTextBytes);
        cache.remember(viewOwner, viewAccount, QStringLiteral("x"), sized(TerminalViewCache::maxTextBytes + 1));
        // The refused payload had an empty candle map, so finding time 60 shows that the earlier
        // entry was neither replaced nor removed.
        QCOMPARE(cache.read(viewOwner, viewAccount, QStringLiteral("x"))->at("candles").at(0).at("time").get<int>(), 60);
        cache.remember(viewOwner, viewAccount, QStringLiteral("x"), sized(TerminalViewCache::maxTextBytes));
        QVERIFY(cache.read(viewOwner, viewAccount, QStringLiteral("x"))->contains("shapes"));
    }

    void keepsTheSixMostRecentlyUsed()
    {
        ManualClock clock;
        TerminalViewCache cache(clock);
        for (int i = 0; i < 6; ++i) {
            rememberView(cache, QString::number(i));
        }
        // Reading "0" makes it the newest: the seventh evicts "1".
        QVERIFY(cache.read(viewOwner, viewAccount, QStringLiteral("0")));
        rememberView(cache, QStringLiteral("6"));
        QCOMPARE(inputsOf(cache), viewTexts({"2", "3", "4", "5", "0", "6"}));
        // Remembering a known inputs string replaces its entry instead of adding a seventh, so
        // nothing is evicted and "3" moves from second place to the end.
        rememberView(cache, QStringLiteral("3"), 120);
        QCOMPARE(inputsOf(cache), viewTexts({"2", "4", "5", "0", "6", "3"}));
        cache.clear();
        QVERIFY(cache.entries().empty());
    }

    void aReadTouchesRecencyButNotTheAge()
    {
        ManualClock clock;
        TerminalViewCache cache(clock);
        rememberView(cache, QStringLiteral("x"));
        rememberView(cache, QStringLiteral("y"));
        const qint64 savedAt = clock.nowMillis();
        // The age limit is 300,000 ms counted from saving. The first read comes at 120,000, the
        // second at 120,000 + 180,000 = 300,000 and still succeeds, and one millisecond more
        // fails. Had a read renewed the saved time, the last lookup would still find the entry.
        clock.advance(120'000);
        const auto snapshot = cache.readSnapshot(viewOwner, viewAccount, QStringLiteral("x"));
        QVERIFY(snapshot);
        QCOMPARE(snapshot->savedAtMs, savedAt);
        QCOMPARE(inputsOf(cache), viewTexts({"y", "x"}));
        clock.advance(180'000);
        QVERIFY(cache.readSnapshot(viewOwner, viewAccount, QStringLiteral("x")));
        clock.advance(1);
        QVERIFY(!cache.readSnapshot(viewOwner, viewAccount, QStringLiteral("x")));
        // The expired entry is gone for good.
        QCOMPARE(inputsOf(cache), viewTexts({"y"}));
        QVERIFY(!cache.read(QString(), viewAccount, QStringLiteral("y")));
        QVERIFY(!cache.read(viewOwner, QStringLiteral("b"), QStringLiteral("y")));
    }

    void anEntrySavedAheadOfTheClockIsNotReturned()
    {
        ManualClock clock;
        TerminalViewCache cache(clock);
        rememberView(cache, QStringLiteral("x"));
        // Setting the clock back by one millisecond gives the entry an age of -1. Such an entry is
        // removed by the lookup, not merely skipped.
        clock.setNowMillis(clock.nowMillis() - 1);
        QVERIFY(!cache.readSnapshot(viewOwner, viewAccount, QStringLiteral("x")));
        QVERIFY(cache.entries().empty());
    }

    void eachReadDecodesItsOwnCopy()
    {
        ManualClock clock;
        TerminalViewCache cache(clock);
        rememberView(cache, QStringLiteral("x"));
        Json first = *cache.read(viewOwner, viewAccount, QStringLiteral("x"));
        // Changes the decoded value in the caller's hands. If reads shared one decoded object, the
        // next read would return an empty candle list.
        first["candles"] = Json::array();
        QCOMPARE(cache.read(viewOwner, viewAccount, QStringLiteral("x"))->at("candles").size(), std::size_t(1));
    }

    void restoreCopiesTheFreshViewsOfOneMemberAndAccount()
    {
        ManualClock clock;
        TerminalViewCache source(clock);
        source.remember(viewOwner, viewAccount, QStringLiteral("old"), viewPayload());
        clock.advance(200'000);
        source.remember(viewOwner, viewAccount, QStringLiteral("new"), viewPayload());
        source.remember(viewOwner, QStringLiteral("b"), QStringLiteral("other account"), viewPayload());
        source.remember(QStringLiteral("n"), viewAccount, QStringLiteral("other member"), viewPayload());
        // At this point "old" is 200,000 + 100,001 = 300,001 ms old, one past the limit, while
        // "new" is 100,001 ms old and still fresh.
        clock.advance(100'001);

        TerminalViewCache target(clock);
        target.remember(viewOwner, viewAccount, QStringLiteral("mine"), viewPayload());
        // Restoring replaces the target's contents, which is why "mine" is gone afterwards.
        target.restoreFrom(source, viewOwner, viewAccount);
        QCOMPARE(inputsOf(target), viewTexts({"new"}));
        QCOMPARE(inputsOf(*source.copyFor(viewOwner, viewAccount)), viewTexts({"new"}));

        // Source and target are the same object here, so the entries to keep must be gathered
        // before the old ones are cleared, or the cache would end up empty.
        target.restoreFrom(target, viewOwner, viewAccount);
        QCOMPARE(inputsOf(target), viewTexts({"new"}));
        // An empty owner matches nothing, yet the target is still emptied, so views of the
        // previous owner do not linger.
        target.restoreFrom(source, QString(), viewAccount);
        QVERIFY(target.entries().empty());
    }

    void restoreKeepsTheNewestWithinTheLimit()
    {
        ManualClock clock;
        // The source may hold ten entries and keeps all eight, while the target has the default
        // limit of six. The limit of the receiving cache decides, and the two oldest, "0" and "1",
        // are dropped.
        TerminalViewCache source(clock, 10);
        for (int i = 0; i < 8; ++i) {
            rememberView(source, QString::number(i));
        }
        TerminalViewCache target(clock);
        target.restoreFrom(source, viewOwner, viewAccount);
        QCOMPARE(inputsOf(target), viewTexts({"2", "3", "4", "5", "6", "7"}));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestTerminalViewCache)
#include "test_terminal_view_cache.moc"
