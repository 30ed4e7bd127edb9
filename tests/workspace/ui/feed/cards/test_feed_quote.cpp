/*
 * Checks the small card that shows a quoted post inside another post. Each test decodes a JSON
 * map, builds a FeedQuoteCard from it and then looks up child widgets by object name, so those
 * names are part of what is tested. A quote is either gone, which makes it a box that cannot be
 * opened, or live, with a header line, optional trade levels and an optional tap action. The age
 * in the header is measured against a ManualClock shared by the tests.
 */
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_idea_record.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/feed/cards/quenzar_feed_quote.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"

#include <QLabel>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using velk::Json;
using velk::ui::FeedQuoteCard;

namespace {

Json quoteJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// Collects the level labels that exist, in the fixed order entry, stop, target, timeframe. A
// missing label is skipped, so the length of the list also tells which levels were left out.
QStringList levelTexts(const QWidget& card)
{
    QStringList texts;
    for (const char* key : {"feed-quote-entry", "feed-quote-stop", "feed-quote-target", "feed-quote-timeframe"}) {
        if (const auto* label = card.findChild<QLabel*>(QString::fromLatin1(key)))
            texts << label->text();
    }
    return texts;
}

} // namespace

// Qt Test runs the slots on one object, so the clock keeps the time that an earlier slot set. Only
// the header test depends on the time, and it sets the clock itself.
class TestFeedQuote : public QObject {
    Q_OBJECT

    velk::platform::ManualClock clock;

private Q_SLOTS:
    void goneQuotesShowTheGoneBox_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("gone");
        QTest::newRow("gone with an id") << QByteArray(R"({"gone":true,"postId":"p1","author":"Ann"})") << true;
        // Without a post id there is nothing to open, so the quote counts as gone even though no
        // flag says so.
        QTest::newRow("no id") << QByteArray(R"({"author":"Ann"})") << true;
        // Only a JSON true is a flag. The text "true" is ignored, and the id keeps the quote live.
        QTest::newRow("gone as a text is no flag") << QByteArray(R"({"gone":"true","postId":"p1"})") << false;
    }

    void goneQuotesShowTheGoneBox()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, gone);
        int opened = 0;
        FeedQuoteCard card(quoteJson(json), [&opened] { ++opened; }, nullptr, clock);
        // The card needs a size that contains the point (20, 20), or the click below would miss
        // it.
        card.resize(360, 120);
        card.show();
        QCOMPARE(card.gone(), gone);
        QCOMPARE(card.objectName(), gone ? QStringLiteral("feed-quote-gone") : QStringLiteral("feed-quote-p1"));
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(20, 20));
        // A live quote runs its action once per click; a gone one ignores the click although an
        // action was passed.
        QCOMPARE(opened, gone ? 0 : 1);
    }

    void headerNamesTopicSymbolAndAge_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("meta");
        // A missing topic falls back to "Post", and a createdAt of 0 means no known time, so no
        // age is appended.
        QTest::newRow("no topic, no symbol, no time") << QByteArray(R"({"postId":"p1","createdAt":0})")
                                                      << QStringLiteral("Post");
        // The clock is set to 1,700,000,000,000, which is 3,600,000 ms after createdAt and so
        // exactly one hour.
        QTest::newRow("idea on a market, an hour ago")
            << QByteArray(R"({"postId":"p1","topic":"idea","symbol":"XAUUSD","createdAt":1699996400000})")
            << QStringLiteral("Trade idea · XAUUSD · 1h");
    }

    void headerNamesTopicSymbolAndAge()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, meta);
        clock.setNowMillis(1'700'000'000'000);
        FeedQuoteCard card(quoteJson(json), {}, nullptr, clock);
        QCOMPARE(card.meta(), meta);
    }

    void levelsOnlyWithADirection_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("levels");
        // Numbers and texts are both accepted as levels. The absent stop gives no label, and the
        // timeframe is shown without a word before it.
        QTest::newRow("long: a number entry, a text target, no stop")
            << QByteArray(R"({"postId":"p1","direction":"long","entry":2350.5,"target":"2380","timeframe":"4h"})")
            << QStringList{u"Entry 2350.5"_s, u"Target 2380"_s, u"4h"_s};
        // "flat" does not count as a direction, so all three levels stay hidden although they are
        // valid numbers.
        QTest::newRow("flat shows nothing")
            << QByteArray(R"({"postId":"p1","direction":"flat","entry":1,"stop":2,"target":3})") << QStringList{};
        QTest::newRow("levels without a direction")
            << QByteArray(R"({"postId":"p1","entry":1,"stop":2,"target":3})") << QStringList{};
        // Only the unreadable level is dropped; the entry and the target beside it are still
        // shown.
        QTest::newRow("a stop that is no text or number")
            << QByteArray(R"({"postId":"p1","direction":"short","entry":"5","stop":true,"target":"4"})")
            << QStringList{u"Entry 5"_s, u"Target 4"_s};
    }

    void levelsOnlyWithADirection()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, levels);
        FeedQuoteCard card(quoteJson(json), {}, nullptr, clock);
        QCOMPARE(levelTexts(card), levels);
        // The direction widget and the levels appear together. This holds because each row with a
        // valid direction also has at least one readable level.
        QCOMPARE(card.findChild<QWidget*>(QStringLiteral("feed-quote-direction")) != nullptr, !levels.isEmpty());
    }

    void ownerFaceAndSealFromTheQuote()
    {
        // The composer's map of a post: the founder's post, a verified trade.
        const Json post = quoteJson(R"({"id":"p9","author":"Velk Team","authorBadge":"owner","topic":"journal",
            "trade":{"state":"closed","side":"buy","symbol":"XAUUSD","open":2000,"close":2010,"result":"win"}})");
        // feedCardOf turns the post's map into the form the card reads. The object name below
        // shows that the post's "id" arrives as the id of the quote.
        FeedQuoteCard card(velk::workspace::feedCardOf(post), {}, nullptr, clock);
        QCOMPARE(card.objectName(), QStringLiteral("feed-quote-p9"));
        QVERIFY(card.findChild<velk::ui::FeedOwnerAvatar*>());
        QVERIFY(card.findChild<QWidget*>(QStringLiteral("feed-quote-verified")));
        // A card without an action is no tap target.
        QCOMPARE(card.focusPolicy(), Qt::NoFocus);
    }
};

VELK_TEST_MAIN(TestFeedQuote)
#include "test_feed_quote.moc"
