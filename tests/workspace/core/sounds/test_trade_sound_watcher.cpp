/*
 * Checks which sounds follow from successive lists of open positions. The watcher compares a
 * reading with the previous one of the same source and account: a ticket that is gone gives a won
 * or lost sound, and a new ticket gives a filled sound. The first reading of an account sets the
 * starting point and is silent. Tickets already announced are remembered across sources, so the
 * order of the calls within a test decides its result. Each test starts with a fresh watcher.
 */
#include "workspace/core/sounds/trade_sound_watcher.h"
#include "tests/support/test_main.h"

#include <QTest>

using velk::Json;
using velk::models::JsonList;
using velk::workspace::TradeSoundWatcher;
using velk::workspace::VelkSound;

// Needed so that a list of sounds can be a column of a test table and be fetched by type.
Q_DECLARE_METATYPE(std::vector<VelkSound>)

using namespace Qt::StringLiterals;

namespace {

// A null argument leaves its key out of the object altogether, so position(1) is a ticket with no
// profit field, not one with a null profit.
Json position(const Json& ticket, const Json& profit = nullptr)
{
    Json value = Json::object();
    if (!ticket.is_null()) {
        value["ticket"] = ticket;
    }
    if (!profit.is_null()) {
        value["profit"] = profit;
    }
    return value;
}

// JSON written with single quotes, to keep test rows readable.
Json parsed(const char* text)
{
    // Each single quote is replaced, so a row's text cannot contain an apostrophe of its own.
    return velk::models::decodeJson(QByteArray(text).replace('\'', '"'));
}

} // namespace

class TestTradeSoundWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstReadingIsSilent()
    {
        TradeSoundWatcher watcher;
        QVERIFY(watcher.reading(u"summary"_s, u"acc-1"_s, {position(1, 5), position(2, -3)}).empty());
        // Those positions existed before watching began: another source that
        // sees them first with an empty reading before does not call them opened.
        QVERIFY(watcher.reading(u"terminal"_s, u"acc-1"_s, {}).empty());
        QVERIFY(watcher.reading(u"terminal"_s, u"acc-1"_s, {position(1, 5)}).empty());
    }

    void transitions_data()
    {
        QTest::addColumn<Json>("before");
        QTest::addColumn<Json>("after");
        QTest::addColumn<std::vector<VelkSound>>("sounds");

        QTest::newRow("nothing changed") << parsed("[{'ticket': 1, 'profit': 4}]")
                                         << parsed("[{'ticket': 1, 'profit': 9}]") << std::vector<VelkSound>{};
        // Tickets 1 and 2 close together and their profits are added: 10 - 25 = -15, so one lost
        // sound covers both. Ticket 3 is still open and plays no part.
        QTest::newRow("net loss over two closes")
            << parsed("[{'ticket': 1, 'profit': 10}, {'ticket': 2, 'profit': -25}, {'ticket': 3}]")
            << parsed("[{'ticket': 3}]") << std::vector<VelkSound>{VelkSound::tradeLost};
        // Here tickets 1 and 3 close. Ticket 3 has no profit and adds nothing, which leaves 10.
        // The -25 belongs to ticket 2, which is still open.
        QTest::newRow("missing profit counts as won")
            << parsed("[{'ticket': 1, 'profit': 10}, {'ticket': 2, 'profit': -25}, {'ticket': 3}]")
            << parsed("[{'ticket': 2, 'profit': -25}]") << std::vector<VelkSound>{VelkSound::tradeWon};
        // A profit written as text is not parsed. The sum stays at zero, and zero counts as won;
        // reading the text as -50 would have given a loss.
        QTest::newRow("text profit is no profit")
            << parsed("[{'ticket': 'a', 'profit': '-50'}]") << parsed("[]")
            << std::vector<VelkSound>{VelkSound::tradeWon};
        QTest::newRow("break-even is won") << parsed("[{'ticket': 1, 'profit': 0}]") << parsed("[]")
                                          << std::vector<VelkSound>{VelkSound::tradeWon};
        // The order within the list matters, since the sounds are played in that order.
        QTest::newRow("closed comes before filled")
            << parsed("[{'ticket': 1, 'profit': -1}]") << parsed("[{'ticket': 2, 'profit': 0}]")
            << std::vector<VelkSound>{VelkSound::tradeLost, VelkSound::orderFilled};
        QTest::newRow("two opened sound once")
            << parsed("[]") << parsed("[{'ticket': 7}, {'ticket': '8'}]")
            << std::vector<VelkSound>{VelkSound::orderFilled};
        QTest::newRow("positions without a ticket are skipped")
            << parsed("[]") << parsed("[{'profit': 3}, {'ticket': ''}, {'ticket': null}, {'ticket': true}]")
            << std::vector<VelkSound>{};
        QTest::newRow("numeric and text ticket are one position")
            << parsed("[{'ticket': 12, 'profit': 1}]") << parsed("[{'ticket': '12', 'profit': 2}]")
            << std::vector<VelkSound>{};
        // The last entry for ticket 5 counts, so the result is -3 and a loss. Keeping the first
        // (10) or adding both (7) would have given a win.
        QTest::newRow("later duplicate replaces the earlier")
            << parsed("[{'ticket': 5, 'profit': 10}, {'ticket': 5, 'profit': -3}]") << parsed("[]")
            << std::vector<VelkSound>{VelkSound::tradeLost};
    }

    void transitions()
    {
        QFETCH(Json, before);
        QFETCH(Json, after);
        QFETCH(std::vector<VelkSound>, sounds);
        TradeSoundWatcher watcher;
        // This reading only sets the starting point and has to be silent whatever it holds; the
        // row's sounds come from the step from before to after.
        QVERIFY(watcher.reading(u"summary"_s, u"acc-1"_s, velk::models::objects(before)).empty());
        QCOMPARE(watcher.reading(u"summary"_s, u"acc-1"_s, velk::models::objects(after)), sounds);
    }

    void emptyAccountIsIgnoredAndRemembersNothing()
    {
        TradeSoundWatcher watcher;
        // Had this reading been remembered, the empty one after it would look like a closed
        // position and give a sound.
        QVERIFY(watcher.reading(u"summary"_s, QString(), {position(1)}).empty());
        QVERIFY(watcher.reading(u"summary"_s, QString(), {}).empty());
        // The account's first real reading is still its first.
        QVERIFY(watcher.reading(u"summary"_s, u"acc-1"_s, {position(2)}).empty());
    }

    void changeSeenByTwoSourcesSoundsOnce()
    {
        TradeSoundWatcher watcher;
        // Both sources need a reading before the change. Otherwise the later silence of the second
        // source could come from it being a first reading, and would prove nothing about sharing.
        QVERIFY(watcher.reading(u"terminal"_s, u"acc-1"_s, {}).empty());
        QVERIFY(watcher.reading(u"summary"_s, u"acc-1"_s, {}).empty());

        QCOMPARE(watcher.reading(u"terminal"_s, u"acc-1"_s, {position(41, 0)}),
                 std::vector<VelkSound>{VelkSound::orderFilled});
        // Ticket 41 is new to this source, but it has already been announced for the account
        // through the other one.
        QVERIFY(watcher.reading(u"summary"_s, u"acc-1"_s, {position(41, 0)}).empty());

        // The close is seen in the opposite order, so neither source has a leading role. A profit
        // of zero gives the won sound.
        QCOMPARE(watcher.reading(u"summary"_s, u"acc-1"_s, {}), std::vector<VelkSound>{VelkSound::tradeWon});
        QVERIFY(watcher.reading(u"terminal"_s, u"acc-1"_s, {}).empty());
    }

    void accountsAreReadApart()
    {
        TradeSoundWatcher watcher;
        QVERIFY(watcher.reading(u"summary"_s, u"acc-1"_s, {position(1)}).empty());
        // The first reading of another account is silent even though acc-1 exists.
        QVERIFY(watcher.reading(u"summary"_s, u"acc-2"_s, {position(2)}).empty());
        // Compared with acc-1's own last reading, ticket 3 is the new one. The acc-2 reading in
        // between must not have replaced it, or ticket 1 would have to be judged against the wrong
        // list.
        QCOMPARE(watcher.reading(u"summary"_s, u"acc-1"_s, {position(1), position(3)}),
                 std::vector<VelkSound>{VelkSound::orderFilled});
    }

    void announcedSetsAreEmptiedAboveTheLimit()
    {
        TradeSoundWatcher watcher;
        QVERIFY(watcher.reading(u"summary"_s, u"acc-1"_s, {}).empty());
        JsonList many;
        // The bound is inclusive, so the loop makes one ticket more than the limit, numbered from
        // 0.
        for (int i = 0; i <= TradeSoundWatcher::maxRemembered; ++i) {
            many.push_back(position(i));
        }
        // 4001 new tickets: announced once, then the opened set is emptied...
        QCOMPARE(watcher.reading(u"summary"_s, u"acc-1"_s, many), std::vector<VelkSound>{VelkSound::orderFilled});
        // ...so another source that sees ticket 0 appear announces it again.
        QVERIFY(watcher.reading(u"terminal"_s, u"acc-1"_s, {}).empty());
        QCOMPARE(watcher.reading(u"terminal"_s, u"acc-1"_s, {position(0)}),
                 std::vector<VelkSound>{VelkSound::orderFilled});
    }
};

VELK_TEST_GUILESS_MAIN(TestTradeSoundWatcher)
#include "test_trade_sound_watcher.moc"
