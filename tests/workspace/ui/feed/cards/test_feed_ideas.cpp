/*
 * Covers trade ideas from JSON to screen: which posts count as an idea, how risk and reward become
 * text and bar segments, how votes are summed up and laid out, and how a post is condensed into a
 * quote card. FeedIdea::of is the gate, giving an empty optional for levels that make no sense,
 * and the panel is built from what passes it. The layout test needs a shown window because the
 * arrangement follows the row's actual width.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"
#include "workspace/ui/feed/cards/quenzar_feed_ideas.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QtTest>

using velk::Json;
using velk::workspace::FeedIdea;

namespace {

// The levels are passed as Json rather than as doubles, so a caller may supply a value of another
// type.
Json ideaPost(const char* direction, const Json& entry, const Json& stop, const Json& target)
{
    return Json{{"direction", direction}, {"entry", entry}, {"stop", stop}, {"target", target}, {"timeframe", "H4"}};
}

QString ratioOf(const Json& post)
{
    const std::optional<FeedIdea> idea = FeedIdea::of(post);
    return idea ? idea->ratioText() : QStringLiteral("<none>");
}

} // namespace

class TestFeedIdeas : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ideasReadOnlyStrictLevels_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("ratio");
        QTest::newRow("short 1.0") << QByteArray(R"({"direction":"short","entry":1.0,"stop":1.1,"target":0.9})")
                                   << "Risk 1 : Reward 1.0";
        // Risk is 100 - 90 = 10 and reward 250 - 100 = 150, a ratio of 15 shown without decimals;
        // the smaller ratios in these rows keep one.
        QTest::newRow("long 15") << QByteArray(R"({"direction":"long","entry":100,"stop":90,"target":250})")
                                 << "Risk 1 : Reward 15";
        QTest::newRow("short 2.0") << QByteArray(R"({"direction":"short","entry":1.1,"stop":1.2,"target":0.9})")
                                   << "Risk 1 : Reward 2.0";
        // The risk here is 2.7e308, more than a double can hold. Plain subtraction would give
        // infinity and a ratio of 0, while the right answer is 0.7 / 2.7, or about 0.3.
        QTest::newRow("levels across the whole range")
            << QByteArray(R"({"direction":"long","entry":1e308,"stop":-1.7e308,"target":1.7e308})")
            << "Risk 1 : Reward 0.3";
        QTest::newRow("entry as text") << QByteArray(R"({"direction":"long","entry":"100","stop":90,"target":110})")
                                       << "<none>";
        // A stop at the entry means no risk, which would leave the ratio dividing by zero.
        QTest::newRow("stop at entry") << QByteArray(R"({"direction":"long","entry":100,"stop":100,"target":110})")
                                       << "<none>";
        // A short idea needs its stop above the entry and its target below; here both are
        // reversed.
        QTest::newRow("wrong side") << QByteArray(R"({"direction":"short","entry":100,"stop":90,"target":110})")
                                    << "<none>";
        QTest::newRow("buy is no direction") << QByteArray(R"({"direction":"buy","entry":100,"stop":90,"target":110})")
                                             << "<none>";
        QTest::newRow("no target") << QByteArray(R"({"direction":"long","entry":100,"stop":90})") << "<none>";
    }

    void ideasReadOnlyStrictLevels()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, ratio);
        QCOMPARE(ratioOf(velk::models::decodeJson(json)), ratio);
    }

    void levelsPanelShowsTheIdea()
    {
        const auto idea = FeedIdea::of(ideaPost("long", 100, 1, 101));
        QVERIFY(idea);
        // Risk is 99 and reward 1, a true share of 0.99. It is held at 0.92 so that the smaller
        // side of the bar stays visible.
        QCOMPARE(idea->riskShare(), 0.92);
        velk::ui::FeedIdeaLevels panel(*idea);
        QCOMPARE(panel.objectName(), QStringLiteral("feed-idea-levels"));
        const auto* bar = panel.findChild<velk::ui::FeedBar*>(QStringLiteral("feed-idea-risk"));
        QVERIFY(bar);
        // The weights are the shares in thousandths, 920 and 80, with the risk first in the loss
        // colour.
        QCOMPARE(bar->segments()[0].weight, 920);
        QCOMPARE(bar->segments()[1].weight, 80);
        QCOMPARE(bar->segments()[0].colour, velk::ui::FeedColours::of(false).loss);
        QCOMPARE(panel.findChild<velk::ui::ElidedText*>(QStringLiteral("feed-idea-timeframe"))->text(), QStringLiteral("H4"));
        QCOMPARE(panel.findChild<velk::ui::FeedChip*>()->text(), QStringLiteral("LONG"));
        QStringList values;
        for (const auto* cell : panel.findChildren<velk::ui::FeedCellView*>())
            values << cell->value();
        // The cells are expected in the order entry, stop, target.
        QCOMPARE(values, (QStringList{QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("101")}));

        const auto small = FeedIdea::of(ideaPost("short", 1.0, 1.01, 0.01));
        // The opposite limit: risk 0.01 against reward 0.99 is a share of 0.01, raised to 0.08.
        QCOMPARE(small->riskShare(), 0.08);
        // The 2-px gap sits between the two segments.
        const std::vector<QRectF> boxes = velk::ui::FeedBar::boxes({{80, Qt::red}, {920, Qt::green}}, 2, 1002, 6);
        // Of the 1002 pixels the gap takes 2, and the other 1000 are split 80 to 920. The second
        // segment then starts at 80 + 2 = 82.
        QCOMPARE(boxes[0].width(), 80.0);
        QCOMPARE(boxes[1].left(), 82.0);
    }

    void sentimentSummaryRoundsHalfAway_data()
    {
        QTest::addColumn<qint64>("bull");
        QTest::addColumn<qint64>("bear");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("segments");
        QTest::newRow("3 to 1") << qint64(3) << qint64(1) << "75% bullish" << 2;
        QTest::newRow("2 to 1") << qint64(2) << qint64(1) << "67% bullish" << 2;
        QTest::newRow("1 to 2") << qint64(1) << qint64(2) << "33% bullish" << 2;
        // 1 of 8 votes is 12.5%, and the half goes up to 13.
        QTest::newRow("1 to 7") << qint64(1) << qint64(7) << "13% bullish" << 2;
        // A side with no votes gets no segment, so the bar is a single piece.
        QTest::newRow("0 to 4") << qint64(0) << qint64(4) << "0% bullish" << 1;
        QTest::newRow("none") << qint64(0) << qint64(0) << "No votes yet" << 0;
    }

    void sentimentSummaryRoundsHalfAway()
    {
        QFETCH(qint64, bull);
        QFETCH(qint64, bear);
        QFETCH(QString, text);
        QFETCH(int, segments);
        velk::ui::FeedSentiment row(bull, bear, QString());
        QCOMPARE(row.findChild<velk::ui::ElidedText*>(QStringLiteral("feed-vote-share"))->text(), text);
        const auto* bar = row.findChild<velk::ui::FeedBar*>(QStringLiteral("feed-vote-bar"));
        // With no votes there is no bar to find, which counts as zero segments.
        QCOMPARE(bar ? int(bar->segments().size()) : 0, segments);
        if (segments == 1)
            QCOMPARE(bar->segments()[0].colour, velk::ui::FeedColours::of(false).loss);
    }

    void sentimentMovesUnderTheButtonsBelow420()
    {
        QStringList votes;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Without margins the row is exactly as wide as the window, so resizing the window sets
        // the width being tested.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row = new velk::ui::FeedSentiment(3, 1, QStringLiteral("bear"),
                                                [&](const QString& side) { votes << side; });
        layout->addWidget(row);
        window.resize(419, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Looks the widgets up and maps their positions into the row on each call, so it can be
        // used again after the resize.
        const auto placed = [&] {
            const QWidget* bull = row->findChild<QWidget*>(QStringLiteral("feed-vote-bull"));
            const QWidget* summary = row->findChild<QWidget*>(QStringLiteral("feed-vote-summary"));
            return std::pair(bull->mapTo(row, QPoint(0, 0)), summary->mapTo(row, QPoint(0, 0)));
        };
        QCOMPARE(row->arrangement(), 1);
        QVERIFY(placed().second.y() > placed().first.y());
        window.resize(420, 120);
        // The resize may reach the row only after some events have run, so this check retries.
        QTRY_COMPARE(row->arrangement(), 0);
        // Side by side, the two may still differ a little in height, so up to 20 pixels are
        // allowed before it counts as lying underneath.
        QCOMPARE(placed().second.y() > placed().first.y() + 20, false);
        QVERIFY(placed().second.x() > placed().first.x());

        auto* bear = row->findChild<velk::ui::FeedVoteButton*>(QStringLiteral("feed-vote-bear"));
        QVERIFY(bear->selected());
        QVERIFY(!row->findChild<velk::ui::FeedVoteButton*>(QStringLiteral("feed-vote-bull"))->selected());
        QCOMPARE(bear->text(), QStringLiteral("Bearish 1"));
        QTest::mouseClick(row->findChild<QWidget*>(QStringLiteral("feed-vote-bull")), Qt::LeftButton);
        // The click reports the side by name through the callback.
        QCOMPARE(votes, QStringList{QStringLiteral("bull")});

        velk::ui::FeedSentiment still(1, 1, QString());
        auto* idle = still.findChild<QAbstractButton*>(QStringLiteral("feed-vote-bull"));
        // Without a callback there is nothing to report a vote to, so the buttons are disabled.
        QVERIFY(!idle->isEnabled());
    }

    void quoteCardsTakeLevelsFromTheTrade()
    {
        Json post = ideaPost("long", 100, 90, 120);
        post["id"] = 42;
        post["author"] = "Ana";
        post["authorPhoto"] = 7;
        post["createdAt"] = 1700000000000;
        post["body"] = std::string(280, 'x');
        // The post calls itself long with a target of 120, but its trade is a sell with no target.
        // The card must follow the trade: sell becomes short, the open price becomes the entry,
        // and the target is null instead of the post's 120. The timeframe still comes from the
        // post.
        post["trade"] = Json{{"state", "open"}, {"side", "sell"}, {"open", 1.2}, {"stop", 1.25}};
        const Json card = velk::workspace::feedCardOf(post);
        QCOMPARE(card["direction"], Json("short"));
        // Levels and the post id go into the card as text, while the author's photo keeps its JSON
        // type.
        QCOMPARE(card["entry"], Json("1.2"));
        QCOMPARE(card["stop"], Json("1.25"));
        QVERIFY(card["target"].is_null());
        QCOMPARE(card["verified"], Json(true));
        QCOMPARE(card["timeframe"], Json("H4"));
        QCOMPARE(card["postId"], Json("42"));
        QCOMPARE(card["authorPhoto"], Json(7));
        QCOMPARE(card["text"].get<std::string>().size(), 280u);
        QCOMPARE(card.size(), 17u);

        // One character over the limit of 280, so this body is cut where the earlier one was kept
        // whole. With the trade erased, the card falls back to the post's own levels.
        post["body"] = std::string(281, 'x');
        post.erase("trade");
        const Json idea = velk::workspace::feedCardOf(post);
        QCOMPARE(idea["text"].get<std::string>().size(), 280u);
        QCOMPARE(idea["direction"], Json("long"));
        QCOMPARE(idea["target"], Json("120"));
        QCOMPARE(idea["verified"], Json(false));

        const Json plain = velk::workspace::feedCardOf(Json{{"body", "hi"}});
        // These fields become null when the post lacks them, while timeframe and author become
        // empty strings.
        for (const char* key : {"direction", "entry", "stop", "target", "authorPhoto", "createdAt"})
            QVERIFY2(plain[key].is_null(), key);
        QCOMPARE(plain["timeframe"], Json(""));
        QCOMPARE(plain["author"], Json(""));
    }

    void quoteCardNeverSplitsAnEmoji()
    {
        // 279 letters, then an emoji whose two halves straddle the cut.
        const QString body = QString(279, u'a') + QStringLiteral("\U0001F680") + QStringLiteral("tail");
        const Json card = velk::workspace::feedCardOf(Json{{"body", body.toStdString()}});
        const QString text = QString::fromStdString(card["text"].get<std::string>());
        // The emoji takes two UTF-16 units, at positions 280 and 281. A cut at 280 would keep only
        // its first half, so the text ends one unit earlier.
        QCOMPARE(text.size(), 279);
        QVERIFY(!text.back().isSurrogate());
        // An emoji that ends exactly at the cut stays whole.
        const QString whole = QString(278, u'a') + QStringLiteral("\U0001F680") + QStringLiteral("tail");
        const QString kept
            = QString::fromStdString(velk::workspace::feedCardOf(Json{{"body", whole.toStdString()}})["text"].get<std::string>());
        // 278 letters and the two halves make exactly 280, so nothing of the emoji is lost.
        QCOMPARE(kept.size(), 280);
        QVERIFY(kept.endsWith(QStringLiteral("\U0001F680")));
    }
};

VELK_TEST_MAIN(TestFeedIdeas)

#include "test_feed_ideas.moc"
