/*
 * Checks how stories are drawn: the size of the words by their length, the lines that follow the
 * mood, the ground colours of a style, and when the ground repaints. The size, colour and line
 * functions are called directly with fixed inputs, and the widgets are then checked against the
 * same values. Grounds are rendered with grab(), which paints without a visible window. A last
 * test covers the step button, which is enabled only once it has an action.
 */
#include "tests/support/image_checks.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/quenzar_feed_stories/story_art.h"
#include "workspace/ui/theme/theme.h"

#include <QPainter>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

namespace {

// Every story gets the same id, so tests that build two of them compare looks, not identities. The
// style is read as Latin-1.
workspace::FeedStoryRef textStory(const QString& text, const char* style = "night")
{
    auto story = std::make_shared<workspace::FeedStory>();
    story->id = QStringLiteral("s");
    story->kind = QStringLiteral("text");
    story->text = text;
    story->style = QString::fromLatin1(style);
    return story;
}

qreal pixelsOf(const QFont& font)
{
    return font.pointSizeF() / 0.75;
}

} // namespace

class FeedStoryArtTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void wordsAreSizedByTheirLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("large");
        QString emoji;
        for (int i = 0; i < 35; ++i) {
            // This character lies outside the basic plane and takes two UTF-16 units, so 35 of
            // them make a string of size 70. The expected 24 shows that units are counted; 35
            // characters would give 30.
            emoji += QString::fromUcs4(U"\U0001F680");
        }
        QTest::newRow("59 letters") << QString(59, u'a') << 30.0;
        QTest::newRow("60 letters") << QString(60, u'a') << 24.0;
        QTest::newRow("35 emoji, 70 code units") << emoji << 24.0;
        QTest::newRow("139 letters") << QString(139, u'a') << 24.0;
        // With the rows above this pins both edges: up to 59 gives 30, 60 to 139 gives 24, and
        // from 140 on 19.
        QTest::newRow("140 letters") << QString(140, u'a') << 19.0;
    }
    void wordsAreSizedByTheirLength()
    {
        QFETCH(QString, text);
        QFETCH(qreal, large);
        QCOMPARE(storyTextSize(text, false), large);
        // The small form has one size for every length tested, so the same text is 30 in the
        // viewer and 11.5 on a tile.
        QCOMPARE(storyTextSize(text, true), 11.5);
        FeedStoryPicture viewer(*f.store, textStory(text), false);
        FeedStoryPicture tile(*f.store, textStory(text), true);
        QCOMPARE(pixelsOf(viewer.words()->look().font), large);
        QCOMPARE(pixelsOf(tile.words()->look().font), 11.5);
        QCOMPARE(viewer.words()->look().lines, 18);
        QCOMPARE(tile.words()->look().lines, 8);
    }

    void candlesFollowTheMood()
    {
        QVERIFY(std::abs(_GroundPainter::close(0, 188, QString()) - 146.57) < 0.01);
        QVERIFY(std::abs(_GroundPainter::close(17, 188, QString()) - 135.51) < 0.01);
        // An unknown mood must give the same line as no mood.
        QVERIFY(std::abs(_GroundPainter::close(0, 188, QStringLiteral("odd")) - 146.57) < 0.01);
        // A bull line rises across the ground (screen y falls), a bear line falls.
        const qreal bull = _GroundPainter::close(17, 188, QStringLiteral("bull")) - _GroundPainter::close(0, 188, QStringLiteral("bull"));
        const qreal bear = _GroundPainter::close(17, 188, QStringLiteral("bear")) - _GroundPainter::close(0, 188, QStringLiteral("bear"));
        // Without a mood the line moves by only about 11 pixels (146.57 to 135.51), so a limit of
        // 40 proves that the mood itself tilts it.
        QVERIFY(bull < -40 && bear > 40);

        const QList<QPointF> rising = _DriftPainter::points(QSizeF(118, 188), true);
        const QList<QPointF> falling = _DriftPainter::points(QSizeF(118, 188), false);
        QCOMPARE(rising.size(), 9);
        QCOMPARE(rising.last().x(), 118.0);
        QVERIFY(rising.first().y() > rising.last().y() && falling.first().y() < falling.last().y());
        // The rising line starts at 0.54 of the height, 101.52 of 188, measured from the top.
        QVERIFY(std::abs(rising.first().y() - (0.2 + 0.34) * 188) < 1e-9);
    }

    void anUnknownStyleDrawsTheNightColours()
    {
        QCOMPARE(storyGroundColours(QStringLiteral("plum")), storyGroundColours(QStringLiteral("night")));
        QCOMPARE(storyGroundColours(QStringLiteral("plum")).first.rgba(), QRgb(0xFF0F1B3D));
        FeedStoryGround ground(QStringLiteral("plum"), QString());
        ground.resize(118, 188);
        const QImage image = ground.grab().toImage();
        QVERIFY(testing::nearColour(image.pixel(2, 2), 0xFF0F1B3D, 3));
        // Two pixels from the bottom of 188 the colour is already the lower one; the tolerance
        // allows for the small step left in the blend.
        QVERIFY(testing::nearColour(image.pixel(2, 186), 0xFF1C2F72, 4));
    }

    void theGroundRepaintsOnlyForNewInputs()
    {
        FeedStoryGround ground(QStringLiteral("gold"), QStringLiteral("bull"));
        ground.resize(100, 180);
        ground.grab();
        ground.grab();
        // Two grabs but one paint: the second is served from what was already drawn, so paints()
        // counts real drawing only.
        QCOMPARE(ground.paints(), 1);
        ground.setLook(QStringLiteral("gold"), QStringLiteral("bull"));
        ground.grab();
        QCOMPARE(ground.paints(), 1);
        ground.setLook(QStringLiteral("gold"), QStringLiteral("bear"));
        ground.grab();
        QCOMPARE(ground.paints(), 2);
        // "plum" is drawn as "night": the same pair paints nothing new.
        ground.setLook(QStringLiteral("night"), QStringLiteral("bear"));
        ground.grab();
        ground.setLook(QStringLiteral("plum"), QStringLiteral("bear"));
        ground.grab();
        // Night is a new style and brings the count from 2 to 3; plum right after it adds none.
        QCOMPARE(ground.paints(), 3);
    }

    void stepsAreDisabledWithoutAnAction()
    {
        int pressed = 0;
        // An empty action leaves the button disabled until setAction() supplies one.
        _StoryStep step(story_icons::up, QStringLiteral("Previous story"), {});
        QCOMPARE(step.size(), QSize(44, 44));
        QVERIFY(!step.isEnabled());
        step.setAction([&pressed] { ++pressed; });
        QVERIFY(step.isEnabled());
        step.show();
        QTest::mouseClick(&step, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        QCOMPARE(step.toolTip(), QStringLiteral("Previous story"));
    }
};

VELK_TEST_MAIN(FeedStoryArtTest)

#include "test_feed_story_art.moc"
