/*
 * Renders the feed's widgets together in real windows, once in the light and once in the dark
 * theme, saves a screenshot of each and checks chosen pixels and states. One test fills a grid
 * with trade and profit cards built from JSON; the other stacks faces, pills, idea panels and
 * voting rows, with pictures served by a scripted server. Both follow the same order: build the
 * widgets, apply the theme, show the window, wait until it is exposed, then grab it. The second
 * must also wait for its pictures to settle before the grab.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/feed/cards/quenzar_feed_ideas.h"
#include "workspace/ui/feed/cards/quenzar_feed_pnl.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBuffer>
#include <QPainter>

#include <QBoxLayout>
#include <QGridLayout>
#include <QtTest>

using velk::workspace::FeedPnl;
using velk::workspace::FeedTrade;

namespace {

// The result is dereferenced without a check, so the JSON must describe a trade that FeedTrade::of
// accepts.
FeedTrade galleryTrade(const QByteArray& json)
{
    return *FeedTrade::of(velk::models::decodeJson(json));
}

FeedPnl galleryPnl(const QByteArray& json)
{
    return *FeedPnl::of(velk::models::decodeJson(json));
}

// Draws a small portrait and returns it as PNG bytes. The head is centred at (32, 26) in a
// 64-pixel square; shown in a 48-pixel face the scale is 0.75, which puts its centre at (24,
// 19.5). The face test samples (24, 20) for the head's colour, so moving or shrinking the head
// means moving that sample as well.
QByteArray galleryPhoto()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(0xF5, 0xA6, 0x23));
    sky.setColorAt(1, QColor(0x8E, 0x2D, 0xE2));
    // A new QImage holds undefined pixels, so the gradient has to cover the whole square before
    // the figure goes on top.
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0xFF, 0xE0, 0xBD));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(32, 26), 12, 12);
    painter.drawEllipse(QPointF(32, 62), 22, 16);
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The cards as a post card holds them, in a window of each theme: every card
// paints its frame at its own place in the window.
class TestFeedCardGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cardsPaintInPlace_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void cardsPaintInPlace()
    {
        QFETCH(bool, dark);
        // Declared before the window, so it is destroyed after it; the cards are the window's
        // children and are handed this clock.
        velk::platform::ManualClock clock;
        // 26 × 60,000 is 1,560,000 ms, so the stale trade below was last checked 26 minutes before
        // the clock's present time.
        const QByteArray checked = QByteArray::number(clock.nowMillis() - 26 * 60'000);
        QWidget window;
        window.setObjectName(QStringLiteral("feed-gallery"));
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(20, 20, 20, 20);
        grid->setSpacing(16);
        // The rows cover an open trade, an open one marked stale, a win, a loss and a closed trade
        // with no result or net amount. The figures agree with each other: in the first, price has
        // moved 15.7 from the open against a stop distance of 15.5, which gives the 1.01 in "r".
        // The win was held for 90,061 seconds, which is one day, one hour, one minute and one
        // second.
        const QList<QByteArray> trades{
            R"({"state":"open","side":"buy","symbol":"XAUUSD.m","open":2345.5,"stop":2330,"target":2380,"price":2361.2,"r":1.01,"broker":"Pepper"})",
            R"({"state":"open","side":"sell","symbol":"EURUSD","open":1.10,"stop":1.12,"target":1.06,"price":1.109,"stale":true,"checkedAt":)"
                + checked + "}",
            R"({"state":"closed","side":"buy","symbol":"GER40-Z","open":18250,"close":18420.5,"result":"win","heldSeconds":90061,"net":412.3,"currency":"USD","r":2.4,"linked":true})",
            R"({"state":"closed","side":"sell","symbol":"us30.cash","open":39000,"close":39210,"result":"loss","heldSeconds":2700,"net":-120.5,"currency":"EUR","account":"demo"})",
            R"({"state":"closed","side":"buy","symbol":"BTCUSD","open":64000,"close":64010})",
        };
        QList<QWidget*> cards;
        for (int i = 0; i < trades.size(); ++i) {
            auto* card = new velk::ui::FeedVerifiedTrade(galleryTrade(trades[i]), clock, clock);
            // Trades fill column 0 and the profit cards column 1. Top alignment keeps a card at
            // its own height when its neighbour in the row is taller.
            grid->addWidget(card, i, 0, Qt::AlignTop);
            cards << card;
        }
        // From the fullest card to the barest. The day's 5 wins in 7 trades make its 71.43 win
        // rate; the month leaves the rate out, and its 9 wins and 12 losses account for 21 of 22
        // trades; the last has a result but no amounts at all.
        const QList<QByteArray> pnls{
            R"({"period":"day","fromDay":"2026-01-01","throughDay":"2026-01-01","trades":7,"wins":5,"losses":2,"winRate":71.43,"profitFactor":2.36,"net":1234.5,"currency":"USD","account":"real","broker":"Pepper","checkedAt":1767225000000})",
            R"({"period":"month","fromDay":"2025-12-01","throughDay":"2025-12-20","trades":22,"wins":9,"losses":12,"profitFactor":0.71,"net":-845.2,"currency":"EUR","account":"demo","checkedAt":1766000000000})",
            R"({"period":"all","result":"even","throughDay":"2025-12-31"})",
        };
        for (int i = 0; i < pnls.size(); ++i) {
            auto* card = new velk::ui::FeedPnlCard(galleryPnl(pnls[i]), clock);
            grid->addWidget(card, i, 1, Qt::AlignTop);
            cards << card;
        }
        grid->setColumnMinimumWidth(0, 520);
        grid->setColumnMinimumWidth(1, 420);
        // Row 5 is the first one below the five trades. Giving the empty row the stretch lets it
        // take up the spare height, so the cards are not spread apart.
        grid->setRowStretch(int(trades.size()), 1);
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
        window.resize(1040, 1500);
        window.show();
        // Grabbing before the window is exposed could catch it before its layout and first paint.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        velk::testing::saveScreenshot(shot, dark ? QStringLiteral("feed-cards-dark") : QStringLiteral("feed-cards-light"));
        for (QWidget* card : cards) {
            // The grab is in window coordinates, so the card's own origin has to be mapped into
            // the window before its pixels can be read. The height check catches a card that has
            // collapsed.
            const QRect place(card->mapTo(&window, QPoint(0, 0)), card->size());
            QVERIFY2(place.height() > 60, qPrintable(card->objectName()));
            // The border in the card's tone at the left edge, halfway down.
            const auto* trade = qobject_cast<velk::ui::FeedVerifiedTrade*>(card);
            // The list holds just these two kinds of card, so whatever is not a trade can be cast
            // to the profit card and used without a check.
            const QColor tone = trade ? trade->tone() : qobject_cast<velk::ui::FeedPnlCard*>(card)->tone();
            QVERIFY2(velk::testing::nearColour(shot.pixel(place.left(), place.center().y()), tone.rgba(), 60),
                     qPrintable(card->objectName()));
        }
    }

    void facesIdeasAndVotesPaintInPlace_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void facesIdeasAndVotesPaintInPlace()
    {
        QFETCH(bool, dark);
        velk::testing::StoreFixture f;
        QVERIFY(f.start());
        f.reset();
        velk::testing::ScriptedReply photo;
        photo.chunks = {galleryPhoto()};
        photo.addHeader("Content-Type", "image/png");
        // Two of the three picture paths used below get a reply. Nothing is scripted for gone.png,
        // which is how its face comes to the failed state awaited further down.
        f.fake.on("GET", "/api/creators/media/ana.png", photo);
        f.fake.on("GET", "/api/creators/media/founder.png", photo);

        // Declared after the fixture, so the window and its faces are destroyed while the store
        // they were given still exists.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(14);
        auto* faces = new QHBoxLayout;
        faces->setSpacing(14);
        using velk::ui::FeedFace;
        velk::workspace::VelkStore* store = f.store.get();
        faces->addWidget(new FeedFace(store, QStringLiteral("Bo Lindqvist"), false, 48, QString(), QString(), std::nullopt));
        faces->addWidget(new FeedFace(store, QStringLiteral("trader 00FF12"), false, 48, QString(), QStringLiteral("teal"), std::nullopt));
        faces->addWidget(new FeedFace(store, QStringLiteral("Quenzar Founder"), true, 48, QString(), QString(), std::nullopt));
        // A name of spaces yields no initials, which puts the founder's fallback picture on show.
        faces->addWidget(new FeedFace(store, QStringLiteral("   "), true, 48, QString(), QString(), std::nullopt));
        // The fifth face added, and so the one read as index 4 after the grab. Inserting a face
        // ahead of it would move the pixel check to another widget.
        faces->addWidget(new FeedFace(store, QStringLiteral("Ana"), false, 48, QStringLiteral("/api/creators/media/ana.png"), QString(), std::nullopt));
        faces->addWidget(new FeedFace(store, QStringLiteral("Quenzar Founder"), true, 48, QStringLiteral("/api/creators/media/founder.png"), QString(), std::nullopt));
        faces->addWidget(new FeedFace(store, QStringLiteral("Gone Photo"), false, 48, QStringLiteral("/api/creators/media/gone.png"), QString(), std::nullopt));
        faces->addWidget(new velk::ui::FeedOwnerBadge(17));
        faces->addStretch(1);
        column->addLayout(faces);
        auto* pills = new QHBoxLayout;
        // The three pills differ in what they are given: a tone and an action, a tone alone, and
        // neither. The empty function still counts as an action.
        pills->addWidget(new velk::ui::FeedPill(velk::icons::lightbulb, QStringLiteral("Trade idea"), velk::ui::accent::blue, [] {}));
        pills->addWidget(new velk::ui::FeedPill(velk::icons::trendingUp, QStringLiteral("XAUUSD"), velk::ui::accent::green));
        pills->addWidget(new velk::ui::FeedPill(velk::icons::flag, QStringLiteral("Pinned")));
        pills->addStretch(1);
        column->addLayout(pills);
        auto* ideas = new QHBoxLayout;
        ideas->setSpacing(14);
        const auto idea = [](const char* json) {
            return new velk::ui::FeedIdeaLevels(*velk::workspace::FeedIdea::of(velk::models::decodeJson(QByteArray(json))));
        };
        // This idea risks 15.5 to gain 34.5, so risk takes 31% of its bar; the next risks 0.0022
        // to gain 0.0240, about 8%. The two panels therefore show clearly different splits.
        ideas->addWidget(idea(R"({"direction":"long","entry":2345.5,"stop":2330,"target":2380,"timeframe":"H4"})"));
        ideas->addWidget(idea(R"({"direction":"short","entry":1.0850,"stop":1.0872,"target":1.0610})"));
        column->addLayout(ideas);
        // The two voting rows sit one pixel either side of the 420-pixel switch between
        // arrangements. Fixed widths stop the column from stretching both to the same size.
        auto* narrow = new velk::ui::FeedSentiment(2, 1, QStringLiteral("bull"), [](const QString&) {});
        narrow->setFixedWidth(419);
        auto* wide = new velk::ui::FeedSentiment(3, 1, QStringLiteral("bear"), [](const QString&) {});
        wide->setFixedWidth(420);
        column->addWidget(narrow);
        column->addWidget(wide);
        // No votes, no chosen side and no callback: the row in its empty state.
        column->addWidget(new velk::ui::FeedSentiment(0, 0, QString()));
        column->addStretch(1);
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
        window.resize(900, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        velk::ui::NetworkPictures& pictures = velk::ui::NetworkPictures::of(*store);
        // Pictures arrive asynchronously, so the grab has to wait until the two good ones are
        // ready and the missing one has failed; otherwise the screenshot would depend on timing.
        QTRY_COMPARE(pictures.state(QStringLiteral("/api/creators/media/ana.png")), velk::ui::NetworkPictures::State::ready);
        QTRY_COMPARE(pictures.state(QStringLiteral("/api/creators/media/gone.png")), velk::ui::NetworkPictures::State::failed);
        QTRY_COMPARE(pictures.state(QStringLiteral("/api/creators/media/founder.png")), velk::ui::NetworkPictures::State::ready);
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        velk::testing::saveScreenshot(shot, dark ? QStringLiteral("feed-faces-dark") : QStringLiteral("feed-faces-light"));
        // 1 means the summary lies under the buttons, 0 that it stands beside them.
        QCOMPARE(narrow->arrangement(), 1);
        QCOMPARE(wide->arrangement(), 0);
        // The photo shows at its place in the window: its middle is the
        // picture's face colour, not the window's.
        const QList<FeedFace*> shown = window.findChildren<FeedFace*>();
        // Index 4 relies on findChildren returning the faces in the order in which they joined the
        // window.
        const QPoint middle = shown[4]->mapTo(&window, QPoint(24, 20));
        QVERIFY(velk::testing::nearColour(shot.pixel(middle), qRgba(0xFF, 0xE0, 0xBD, 255), 40));
    }
};

VELK_TEST_MAIN(TestFeedCardGallery)

#include "test_feed_card_gallery.moc"
