/*
 * Paints verified trade cards and profit cards in one window, once per theme, saves a picture of
 * it and tests pixels of that picture. Trades fill the left grid column and profit cards the
 * right; each card is then found by its place in the window and compared with the tone it reports
 * itself. Both kinds get their data from JSON through the gallery helpers and their time from a
 * manual clock.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/feed/quenzar_feed_pnl.h"
#include "workspace/ui/feed/quenzar_feed_trade.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QtTest>

using velk::ui::FeedPnl;
using velk::ui::FeedTrade;

namespace {

// The result of of() is dereferenced unchecked, so the JSON must be a trade that it accepts.
FeedTrade galleryTrade(const QByteArray& json)
{
    return *FeedTrade::of(velk::models::decodeJson(json));
}

FeedPnl galleryPnl(const QByteArray& json)
{
    return *FeedPnl::of(velk::models::decodeJson(json));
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
        // Declared before the window, so it outlives the cards, which are handed the clock and are
        // destroyed with the window.
        velk::platform::ManualClock clock;
        // This is 26 * 60,000 = 1,560,000 ms before the clock's own now, so the stale price has
        // the same age on every run.
        const QByteArray checked = QByteArray::number(clock.nowMillis() - 26 * 60'000);
        QWidget window;
        window.setObjectName(QStringLiteral("feed-gallery"));
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(20, 20, 20, 20);
        grid->setSpacing(16);
        // The rows cover open and closed trades with different fields left out. In the first, the
        // price has moved 15.7 from the open against a stop distance of 15.5, which gives the r of
        // 1.01; the last has no result, net or holding time.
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
            grid->addWidget(card, i, 0, Qt::AlignTop);
            cards << card;
        }
        // In the first row 5 wins of 7 trades make the winRate of 71.43. The second leaves winRate
        // out, and its 9 wins and 12 losses leave one of the 22 trades as neither.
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
        // Rows 0 to 4 hold the trades, so the empty row 5 takes the spare height and the cards are
        // not spread apart.
        grid->setRowStretch(int(trades.size()), 1);
        velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
        window.resize(1040, 1500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        velk::testing::saveScreenshot(shot, dark ? QStringLiteral("feed-cards-dark") : QStringLiteral("feed-cards-light"));
        for (QWidget* card : cards) {
            const QRect place(card->mapTo(&window, QPoint(0, 0)), card->size());
            QVERIFY2(place.height() > 60, qPrintable(card->objectName()));
            // The border in the card's tone at the left edge, halfway down.
            const auto* trade = qobject_cast<velk::ui::FeedVerifiedTrade*>(card);
            // The list holds just these two types, so a failed first cast means a profit card; a
            // third type would give a null pointer here.
            const QColor tone = trade ? trade->tone() : qobject_cast<velk::ui::FeedPnlCard*>(card)->tone();
            QVERIFY2(velk::testing::nearColour(shot.pixel(place.left(), place.center().y()), tone.rgba(), 60),
                     qPrintable(card->objectName()));
        }
    }
};

VELK_TEST_MAIN(TestFeedCardGallery)

#include "test_feed_card_gallery.moc"
