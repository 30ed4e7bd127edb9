/*
 * Follows a post's text from its raw mentions to a drawn widget. The JSON list is reduced to named
 * members, the text is split into runs that carry either a post id or a member id, and FeedWords
 * draws those runs, passes clicks on them to one of two callbacks and works out its own height and
 * width. Links are looked for under one origin, which the tests share. Tests that read run
 * rectangles, shown lines or pixels first resize the widget to its heightForWidth, since those
 * depend on the layout.
 */
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_post_link.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/quenzar_feed_share.h"
#include "workspace/ui/theme/theme.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using velk::platform::ServiceOrigin;
using velk::ui::FeedMention;
using velk::ui::FeedWordRun;
using velk::ui::FeedWords;

using namespace Qt::StringLiterals;

namespace {

const QString wordsId = QStringLiteral("3f2b8c1e-9d4a-4b6e-a1c2-7e5f9a0b3c4d");

// The parse result is dereferenced at once, so the address has to be one that parse accepts.
ServiceOrigin wordsOrigin()
{
    return *ServiceOrigin::parse(QStringLiteral("https://velk.example.com"));
}

QString wordsLink()
{
    return velk::workspace::feedPostLink(wordsId, wordsOrigin());
}

// The size is set in pixels, not points, so the text metrics do not change with the screen's
// resolution. Leaving out maxLines means no line limit.
velk::ui::FeedTextStyle wordsStyle(std::optional<int> maxLines = std::nullopt)
{
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(14);
    return {font, Qt::black, 1.55, maxLines};
}

// The middle of the first rectangle of run `index`.
QPoint wordsRunPoint(const FeedWords& words, int index)
{
    // A run that wraps has more than one rectangle, and the middle of the first is a point surely
    // inside the run. The middle of them all could fall on other words. With no rectangles the
    // point (-1, -1) lies outside the widget, so a click there reaches no run.
    const QList<QRectF> rects = words.runRects(index);
    return rects.isEmpty() ? QPoint(-1, -1) : rects.constFirst().center().toPoint();
}

} // namespace

// Mentions and post links in a post's words: what is coloured, what a tap
// opens, and what stays plain.
class TestFeedWords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mentionsKeepOnlyNamedMembers()
    {
        // Of five entries two are kept: the empty name, the bare string and the numeric id are
        // dropped. The repeated t2 stays twice, so the list is filtered but not made unique.
        const velk::Json post = velk::models::decodeJson(QByteArray(
            R"({"mentions":[{"id":"t1","name":""},{"id":"t2","name":"Ann"},"Bo",{"id":"t2","name":"Ann"},{"id":3,"name":"X"}]})"));
        QCOMPARE(velk::ui::feedMentions(post), (QList<FeedMention>{{u"t2"_s, u"Ann"_s}, {u"t2"_s, u"Ann"_s}}));
        // A single object in place of the array counts as no mentions.
        QVERIFY(velk::ui::feedMentions(velk::models::decodeJson(QByteArray(R"({"mentions":{"id":"t1"}})"))).isEmpty());
    }

    void runsOfMentionsAndLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<FeedMention>>("mentions");
        // A run is its start, its end (one past the last character), a post id and a member id,
        // with one of the two ids left empty. "@Ann Lee" is eight characters, so it is 0 to 8; "
        // met " takes five more and "@Ann" is 13 to 17.
        QTest::addColumn<std::vector<FeedWordRun>>("runs");
        // The shorter name is listed first on purpose: both names match at position 0, and the
        // longer must win whatever the order of the list.
        const QList<FeedMention> ann{{u"ann"_s, u"Ann"_s}, {u"lee"_s, u"Ann Lee"_s}};
        QTest::newRow("longer name first") << u"@Ann Lee met @Ann"_s << ann
                                           << std::vector<FeedWordRun>{{0, 8, {}, u"lee"_s}, {13, 17, {}, u"ann"_s}};
        // One entry in the list marks each place where the name occurs, here 0 to 3 and 8 to 11.
        QTest::newRow("one mention twice") << u"@Bo and @Bo"_s << QList<FeedMention>{{u"bo"_s, u"Bo"_s}}
                                           << std::vector<FeedWordRun>{{0, 3, {}, u"bo"_s}, {8, 11, {}, u"bo"_s}};
        QTest::newRow("case-sensitive") << u"@ann"_s << QList<FeedMention>{{u"ann"_s, u"Ann"_s}} << std::vector<FeedWordRun>{};
        const QString link = wordsLink();
        const int end = int(link.size());
        // The comma is not taken into the first link. The second starts two characters after the
        // first ends, past the comma and the space, which gives end + 2 and 2 * end + 2.
        QTest::newRow("one link twice, then a comma")
            << link + u", "_s + link << QList<FeedMention>{}
            << std::vector<FeedWordRun>{{0, end, wordsId, {}}, {end + 2, 2 * end + 2, wordsId, {}}};
        // A mention whose name runs into a link: the mention wins and the
        // link stays plain.
        QTest::newRow("mention overlapping a link")
            << u"@https://velk.example.com/feed/p/"_s + wordsId
            << QList<FeedMention>{{u"m"_s, u"https"_s}} << std::vector<FeedWordRun>{{0, 6, {}, u"m"_s}};
        // The words after the prefix do not form a post id, so the address stays plain text.
        QTest::newRow("prefix without an id") << QStringLiteral("https://velk.example.com/feed/p/nothing")
                                              << QList<FeedMention>{} << std::vector<FeedWordRun>{};
        QTest::newRow("name absent") << u"hello"_s << QList<FeedMention>{{u"a"_s, u"Ann"_s}} << std::vector<FeedWordRun>{};
    }

    void runsOfMentionsAndLinks()
    {
        QFETCH(QString, text);
        QFETCH(QList<FeedMention>, mentions);
        QFETCH(std::vector<FeedWordRun>, runs);
        QCOMPARE(velk::ui::feedWordRuns(text, mentions, wordsOrigin()), runs);
    }

    void hasLinksIsASubstringTest()
    {
        // Only the prefix or an "@" with a name has to occur somewhere in the text; no id is asked
        // for. Letter case and host must match, so "@ann" and the .org address give false.
        QVERIFY(velk::ui::feedHasLinks(QStringLiteral("see https://velk.example.com/feed/p/"), {}, wordsOrigin()));
        QVERIFY(velk::ui::feedHasLinks(QStringLiteral("hi @Ann"), {{u"a"_s, u"Ann"_s}}, wordsOrigin()));
        QVERIFY(!velk::ui::feedHasLinks(QStringLiteral("hi @ann"), {{u"a"_s, u"Ann"_s}}, wordsOrigin()));
        QVERIFY(!velk::ui::feedHasLinks(QStringLiteral("https://velk.example.org/feed/p/"), {}, wordsOrigin()));
        // The prefix alone needs the words view, which then colours nothing.
        const FeedWords words(QStringLiteral("https://velk.example.com/feed/p/nothing"), {}, wordsStyle(), {}, {},
                              wordsOrigin());
        QVERIFY(words.runs().empty());
    }

    void tapsOpenTheRunUnderThePointer()
    {
        // The callbacks hold these lists by reference, so the lists are declared before the widget
        // and outlive it.
        QStringList traders;
        QStringList posts;
        FeedWords words(QStringLiteral("@Bo likes ") + wordsLink() + QStringLiteral(" and @Bo"), {{u"bo"_s, u"Bo"_s}},
                        wordsStyle(), [&](const QString& id) { traders << id; }, [&](const QString& id) { posts << id; },
                        wordsOrigin());
        // Click points come from the laid-out text, so the widget needs its final size before any
        // run rectangle is asked for.
        words.resize(900, words.heightForWidth(900));
        words.show();
        QVERIFY(QTest::qWaitForWindowExposed(&words));
        QCOMPARE(words.runs().size(), size_t(3));
        // Runs are numbered in text order: 0 and 2 are the mentions and 1 is the link. The link is
        // clicked last, and the separate lists show which callback each click reached.
        QTest::mouseClick(&words, Qt::LeftButton, {}, wordsRunPoint(words, 0));
        QTest::mouseClick(&words, Qt::LeftButton, {}, wordsRunPoint(words, 2));
        QTest::mouseClick(&words, Qt::LeftButton, {}, wordsRunPoint(words, 1));
        QCOMPARE(traders, (QStringList{u"bo"_s, u"bo"_s}));
        // The callback is given the post id taken out of the link, not the link itself.
        QCOMPARE(posts, QStringList{wordsId});
        // Plain words between runs open nothing and keep the text cursor.
        const QRectF first = words.runRects(0).constFirst();
        // Twelve pixels past the end of the first mention lies in the plain words before the link,
        // on the same line.
        const QPoint plain(int(first.right()) + 12, int(first.center().y()));
        QTest::mouseMove(&words, plain);
        QTest::mouseClick(&words, Qt::LeftButton, {}, plain);
        QCOMPARE(traders.size(), 2);
        QCOMPARE(words.cursor().shape(), Qt::IBeamCursor);
        QTest::mouseMove(&words, wordsRunPoint(words, 0));
        QCOMPARE(words.cursor().shape(), Qt::PointingHandCursor);
    }

    void withoutCallbacksRunsAreOnlyColoured()
    {
        // Empty callbacks still leave the run in the list; only its being tappable depends on
        // them.
        FeedWords words(QStringLiteral("@Bo said so"), {{u"bo"_s, u"Bo"_s}}, wordsStyle(), {}, {}, wordsOrigin());
        words.resize(400, words.heightForWidth(400));
        words.show();
        QVERIFY(QTest::qWaitForWindowExposed(&words));
        QCOMPARE(words.runs().size(), size_t(1));
        QVERIFY(!words.tappable(words.runs().front()));
        QTest::mouseMove(&words, wordsRunPoint(words, 0));
        QCOMPARE(words.cursor().shape(), Qt::IBeamCursor);
        // The run is drawn in the blue tone.
        QImage image(words.size(), QImage::Format_ARGB32);
        // The page is white and the plain words are black, so neither these colours nor a grey
        // between them can have blue above 150 with red below 120. Only a coloured run passes.
        image.fill(Qt::white);
        words.render(&image);
        const QRect run = words.runRects(0).constFirst().toRect();
        bool blue = false;
        // One matching pixel is enough, and both loops stop at it.
        for (int x = run.left(); x <= run.right() && !blue; ++x) {
            for (int y = run.top(); y <= run.bottom() && !blue; ++y) {
                const QColor c = image.pixelColor(x, y);
                blue = c.blue() > 150 && c.red() < 120;
            }
        }
        QVERIFY(blue);
    }

    void heightsHoldAtEveryWidthInAnyOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<FeedMention>>("mentions");
        QTest::addColumn<int>("limit"); // 0 for none
        const QString paragraphs = u"Into the weekly level before the close\nthen wait for the retest"_s;
        QTest::newRow("two paragraphs") << paragraphs << QList<FeedMention>() << 0;
        QTest::newRow("two paragraphs, three lines") << paragraphs << QList<FeedMention>() << 3;
        // Runs of another weight split the text into several shaped pieces.
        const QString post = u"@Bo read "_s + wordsLink() + u" and more words "_s.repeated(40);
        const QList<FeedMention> bo{{u"b"_s, u"Bo"_s}};
        // Only the closing words are repeated forty times, so the text holds one mention and one
        // link ahead of a long plain tail.
        QTest::newRow("a long post with a mention and a link") << post << bo << 0;
        QTest::newRow("the same, six lines") << post << bo << 6;
    }

    void heightsHoldAtEveryWidthInAnyOrder()
    {
        // A block shapes its text once, keeps what it laid out and infers
        // some widths from the widths around them: asked in any order, with
        // or without a line limit, it answers as a block asked at one width
        // only.
        QFETCH(QString, text);
        QFETCH(QList<FeedMention>, mentions);
        QFETCH(int, limit);
        const std::optional<int> lines = limit > 0 ? std::optional<int>(limit) : std::nullopt;
        // The order jumps between wide and narrow and puts close neighbours (59, 60, 61 and 300,
        // 301) far apart. A height wrongly inferred from a nearby width would show up as a
        // mismatch, and 2000 is asked twice to test a kept answer.
        const QList<int> widths{2000, 60, 300, 2000, 61, 1999, 45, 140, 59, 301, 510, 482};
        FeedWords asked(text, mentions, wordsStyle(lines), {}, {}, wordsOrigin());
        QList<int> heights;
        for (const int width : widths)
            heights << asked.heightForWidth(width);
        // Here each width gets a block of its own, which has nothing kept from an earlier
        // question.
        QList<int> fresh;
        for (const int width : widths)
            fresh << FeedWords(text, mentions, wordsStyle(lines), {}, {}, wordsOrigin()).heightForWidth(width);
        QCOMPARE(heights, fresh);
        // Equal lists would prove little if the height never changed, so 60 must come out taller
        // than 2000. That holds under the three-line limit too: the two paragraphs take two lines
        // at 2000 and reach three at 60.
        QVERIFY(heights[1] > heights[0]);
    }

    void theWidthHintIsTheWidestLineUpToItsCap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << u"Closed it."_s;
        QTest::newRow("a short line under a long one") << u"word "_s.repeated(30) + u"\nshort"_s;
        QTest::newRow("one long line") << u"and more words "_s.repeated(40);
        // The long line comes second, so measuring cannot stop at the first line.
        QTest::newRow("a long line after a short one") << u"short\n"_s + u"x"_s.repeated(400);
    }

    void theWidthHintIsTheWidestLineUpToItsCap()
    {
        // A long line is measured only as far as it takes to pass the cap.
        QFETCH(QString, text);
        // The expected width is measured here in full, line by line, to check the widget's shorter
        // way against it.
        const QFontMetricsF metrics(wordsStyle().font);
        int natural = 0;
        for (const QString& line : text.split(u'\n'))
            natural = std::max(natural, int(std::ceil(metrics.horizontalAdvance(line))));
        const FeedWords words(text, {}, wordsStyle(), {}, {}, wordsOrigin());
        // The widest line is rounded up and given one spare pixel, then held between 1 and 480: a
        // line of 100.2 pixels gives 101 and a hint of 102, while one of 600 gives 480.
        QCOMPARE(words.sizeHint().width(), std::clamp(natural + 1, 1, 480));
    }

    void aLineLimitCutsWithAnEllipsis()
    {
        const QString text = QStringLiteral("word ").repeated(400);
        FeedWords limited(text, {}, wordsStyle(6), {}, {}, wordsOrigin());
        limited.resize(300, limited.heightForWidth(300));
        QCOMPARE(limited.shownLines(), 6);
        QVERIFY(limited.cut());
        FeedWords whole(text, {}, wordsStyle(), {}, {}, wordsOrigin());
        // Line feeds break lines.
        FeedWords lines(u"one\ntwo\nthree"_s, {}, wordsStyle(), {}, {}, wordsOrigin());
        // The number of shown lines belongs to the current width, so it is read after the resize.
        lines.resize(300, lines.heightForWidth(300));
        QCOMPARE(lines.shownLines(), 3);
        whole.resize(300, whole.heightForWidth(300));
        QVERIFY(whole.shownLines() > 6);
        QVERIFY(!whole.cut());
        // Height must be in proportion to the lines shown. Multiplying crosswise compares the two
        // ratios in whole numbers, with no rounding: if six lines took 132 pixels, ten would have
        // to take 220, and both sides are 1320.
        QCOMPARE(limited.heightForWidth(300) * whole.shownLines(), whole.heightForWidth(300) * 6);
        // Above the last shown line the cut text draws exactly what the whole
        // text draws: nothing of the cut part lands elsewhere.
        const auto drawn = [](FeedWords& words) {
            QImage image(words.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            words.render(&image);
            return image;
        };
        // Five of the six lines are compared; the sixth carries the ellipsis and so differs from
        // the whole text. Multiplying before dividing matters in whole numbers, as 5 / 6 alone is
        // 0.
        const int above = limited.height() * 5 / 6;
        QCOMPARE(drawn(limited).copy(0, 0, 300, above), drawn(whole).copy(0, 0, 300, above));
    }
};

VELK_TEST_MAIN(TestFeedWords)

#include "test_feed_words.moc"
