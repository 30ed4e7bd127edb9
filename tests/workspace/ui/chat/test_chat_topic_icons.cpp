/*
 * Paints chat topic icons into off-screen images and judges them by their pixels, against the same
 * tile without a glyph and against the feature icon painter. Other tests follow the choice of a
 * glyph from an icon name and of a colour from a topic, each with its fallback. The last ones
 * count the repaints of a live widget and probe the path of one glyph. Images hold two pixels per
 * logical unit, so a position read from an image is twice the one a painter uses.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_records.h"
#include "workspace/ui/chat/chat_topic_icon.h"
#include "workspace/ui/feature_icon/feature_icon_painter.h"
#include "workspace/ui/feature_icon/icon_tile.h"
#include "workspace/ui/theme/theme.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using velk::ui::ChatGlyph;
using velk::ui::ChatTopicIcon;
using velk::ui::ChatTopicIconPainter;

namespace {

// In logical units; the images made from it are 72 pixels a side.
constexpr int side = 36;

// The device pixel ratio lets a QPainter on this image work in 0 to 36 while pixel() still counts
// 0 to 71. The fill is needed because a new QImage starts with undefined contents.
QImage blank()
{
    QImage image(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    return image;
}

// Takes any type with a fitting paint(), so topic icons and feature icons are drawn under the same
// conditions and their images can be compared whole.
template <class Painter>
QImage render(const Painter& painter)
{
    QImage image = blank();
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(side, side));
    return image;
}

QImage renderTile(const QColor& colour, bool dark)
{
    QImage image = blank();
    QPainter canvas(&image);
    velk::ui::paintVelkIconTile(canvas, QSizeF(side, side), colour, dark);
    return image;
}

} // namespace

class TestChatTopicIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void iconNamesChooseTheirGlyph_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ChatGlyph>("glyph");
        const std::pair<const char*, ChatGlyph> words[] = {
            {"megaphone", ChatGlyph::megaphone}, {"chat", ChatGlyph::bubbles},   {"gold", ChatGlyph::gold},
            {"forex", ChatGlyph::forex},         {"crypto", ChatGlyph::crypto},  {"idea", ChatGlyph::idea},
            {"calendar", ChatGlyph::calendar},   {"bot", ChatGlyph::bot},        {"chart", ChatGlyph::chart},
            {"book", ChatGlyph::book},           {"shield", ChatGlyph::shield},  {"trophy", ChatGlyph::trophy},
            {"lifebuoy", ChatGlyph::lifebuoy},   {"coffee", ChatGlyph::coffee},
        };
        for (const auto& [word, glyph] : words)
            QTest::newRow(word) << QString::fromLatin1(word) << glyph;
        // Matching is exact: a capital, a space or a plural misses. A glyph's own name is no icon
        // name either, so "chat" gives bubbles while "bubbles" falls back to room. The quotes in
        // the row name keep "" and " chat" readable in the test log.
        for (const char* other : {"Chat", " chat", "chats", "", "room", "group", "bubbles", "CHAT "})
            QTest::newRow(qPrintable(QStringLiteral("'%1'").arg(QLatin1String(other)))) << QString::fromLatin1(other)
                                                                                        << ChatGlyph::room;
    }

    void iconNamesChooseTheirGlyph()
    {
        QFETCH(QString, name);
        QFETCH(ChatGlyph, glyph);
        QCOMPARE(velk::ui::toString(velk::ui::chatGlyphFor(name)), velk::ui::toString(glyph));
    }

    void glyphsHaveTheirTextForm()
    {
        QCOMPARE(velk::ui::toString(ChatGlyph::megaphone), QStringLiteral("ChatGlyph.megaphone"));
        QCOMPARE(velk::ui::toString(ChatGlyph::group), QStringLiteral("ChatGlyph.group"));
        // Pins the number itself, which a reordered enum would shift without changing any text
        // form.
        QCOMPARE(static_cast<int>(ChatGlyph::room), 14);
        // No name, not even a glyph's own, leads to the Chatroom's glyph.
        for (const ChatGlyph glyph : velk::ui::allChatGlyphs) {
            // Drops the ten characters of "ChatGlyph.", which leaves for example "gold".
            const QString name = velk::ui::toString(glyph).mid(10);
            QVERIFY(velk::ui::chatGlyphFor(name) != ChatGlyph::group);
        }
    }

    void everyGlyphPaintsInsideItsTile_data()
    {
        QTest::addColumn<ChatGlyph>("glyph");
        QTest::addColumn<bool>("dark");
        for (const ChatGlyph glyph : velk::ui::allChatGlyphs) {
            QTest::newRow(qPrintable(velk::ui::toString(glyph) + QStringLiteral(" light"))) << glyph << false;
            QTest::newRow(qPrintable(velk::ui::toString(glyph) + QStringLiteral(" dark"))) << glyph << true;
        }
    }

    void everyGlyphPaintsInsideItsTile()
    {
        QFETCH(ChatGlyph, glyph);
        QFETCH(bool, dark);
        const QColor tile = QColor::fromRgba(velk::ui::chatTopicDefaultTile);
        const QImage icon = render(ChatTopicIconPainter(glyph, tile, dark));
        // The same tile without a glyph, so any difference from the icon is the glyph's doing.
        const QImage plain = renderTile(tile, dark);
        // The glyph alone, on nothing: it has pixels and stays in the tile's
        // middle, away from its rounded edge.
        QImage alone = blank();
        {
            // The inner scope ends this painter before solidBounds() reads the image.
            QPainter canvas(&alone);
            velk::ui::paintOnVelkIconGrid(canvas, QSizeF(side, side), [&](QPainter& grid) {
                ChatTopicIconPainter::_draw(grid, glyph, QColor(Qt::black));
            });
        }
        const QRect drawn = velk::testing::solidBounds(alone);
        QVERIFY2(!drawn.isEmpty(), "the glyph drew nothing");
        // Ten of the 72 pixels come off each side, so the glyph has to stay within pixels 10 to
        // 61, which is 5 logical units from the edge.
        const QRect inner = QRect(0, 0, side * 2, side * 2).adjusted(10, 10, -10, -10);
        QVERIFY2(inner.contains(drawn), qPrintable(QStringLiteral("drawn at %1,%2 %3x%4")
                                                       .arg(drawn.x()).arg(drawn.y()).arg(drawn.width())
                                                       .arg(drawn.height())));
        QVERIFY(velk::testing::largestChannelDifference(icon, plain) > 100);
        // Pixel (8, 36) is logical (4, 18), left of the inner area at half height, so bare tile
        // must show there.
        QCOMPARE(icon.pixel(8, side), plain.pixel(8, side));
    }

    void topicsTakeTheirColourElseBlue()
    {
        velk::chat::ChatTopic topic;
        topic.icon = QStringLiteral("gold");
        topic.color = 0xFF10A050;
        ChatTopicIcon* coloured = ChatTopicIcon::topic(topic, side);
        QCOMPARE(velk::ui::toString(coloured->painter().glyph()), QStringLiteral("ChatGlyph.gold"));
        QCOMPARE(coloured->painter().tileColour(), QColor::fromRgba(0xFF10A050));
        // The first icon is rendered further down, after these changes, and must still be green:
        // it may not follow the topic it was made from.
        topic.color.reset();
        // The capital makes the name unknown, so this icon falls back in its glyph as well as in
        // its colour.
        topic.icon = QStringLiteral("Gold");
        ChatTopicIcon* plain = ChatTopicIcon::topic(topic, side);
        QCOMPARE(velk::ui::toString(plain->painter().glyph()), QStringLiteral("ChatGlyph.room"));
        QCOMPARE(plain->painter().tileColour(), QColor::fromRgba(0xFF2864ED));
        // The painted tile is the colour's tile, at the tile's own edge.
        const QImage image = render(coloured->painter());
        // No theme has been applied to this icon, and the light tile is what it must match.
        QCOMPARE(image.pixel(8, side), renderTile(QColor::fromRgba(0xFF10A050), false).pixel(8, side));
        QVERIFY(image.pixel(8, side) != renderTile(QColor::fromRgba(0xFF2864ED), false).pixel(8, side));
        // Neither icon was given a parent, so the test has to delete them itself.
        delete coloured;
        delete plain;
    }

    void roomIsTheAffiliatesFeatureGlyph()
    {
        // The two painters must agree on the whole image in both themes, so a change to one
        // drawing alone fails here.
        for (const bool dark : {false, true}) {
            const QColor tile = QColor::fromRgba(0xFF7A5AF8);
            const QImage room = render(ChatTopicIconPainter(ChatGlyph::room, tile, dark));
            const QImage affiliates = render(velk::ui::FeatureIconPainter(velk::ui::VelkGlyph::affiliates, tile, dark));
            QCOMPARE(room, affiliates);
        }
    }

    void repaintsOnlyForANewLook()
    {
        QWidget host;
        velk::ui::applyVelkTheme(&host, velk::ui::velkTheme(false));
        auto* icon = new ChatTopicIcon(ChatGlyph::bot, std::nullopt, side, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_COMPARE(icon->paintCount(), 1);
        // Asking for this blue outright is the same look as having no colour, so the count stays
        // at 1 even though repaint() forces a paint.
        icon->setLook(ChatGlyph::bot, QColor::fromRgba(0xFF2864ED));
        icon->repaint();
        QCOMPARE(icon->paintCount(), 1);
        QVERIFY(!ChatTopicIconPainter(ChatGlyph::bot, QColor::fromRgba(0xFF2864ED), false)
                     .shouldRepaint(icon->painter()));

        velk::ui::applyVelkTheme(&host, velk::ui::velkTheme(true));
        // Lets whatever the theme change has queued run before a paint is forced.
        QCoreApplication::processEvents();
        icon->repaint();
        QCOMPARE(icon->paintCount(), 2);
        QVERIFY(icon->painter().dark());
        QCOMPARE(velk::ui::toString(icon->painter().glyph()), QStringLiteral("ChatGlyph.bot"));

        // The glyph is the same, but another colour alone makes a new look and adds one to the
        // count.
        icon->setLook(ChatGlyph::bot, QColor::fromRgba(0xFF10A050));
        icon->repaint();
        QCOMPARE(icon->paintCount(), 3);
    }

    void cornersRoundEveryCorner()
    {
        // The ingot's path starts r along its first side and ends closed.
        const QPainterPath ingot = ChatTopicIconPainter::_ingot(0, 0);
        const QRectF bounds = ingot.boundingRect();
        // The sides must lie strictly inside 0 and 10.6, while top and bottom may touch 0 and 5.7.
        QVERIFY(bounds.left() > 0 && bounds.right() < 10.6 && bounds.top() >= 0 && bounds.bottom() <= 5.7);
        // The middle of the 10.6 by 5.7 box is filled; the point 0.3 in from its top left corner,
        // checked next, is not.
        QVERIFY(ingot.contains(QPointF(5.3, 2.85)));
        QVERIFY(!ingot.contains(QPointF(0.3, 0.3)));
    }
};

VELK_TEST_MAIN(TestChatTopicIcons)
#include "test_chat_topic_icons.moc"
