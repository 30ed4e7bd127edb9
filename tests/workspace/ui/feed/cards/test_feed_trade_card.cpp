/*
 * Checks the card of a verified trade and the smaller widgets it is built from: the price track,
 * the cell grid, the live pulse, the seal lines and the one-line trade row. A JSON map becomes a
 * FeedTrade, the card is built from it, and the tests read the child widgets found by type or
 * object name. One ManualClock supplies the time and counts active timers, so ages and blinking
 * are tested without waiting. Layout and repaint checks do need real events, so they show the
 * widget and let Qt process them.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::workspace::FeedTrade;
using velk::ui::FeedVerifiedTrade;

namespace {

// The JSON must describe a trade that FeedTrade::of accepts, as the optional is dereferenced
// straight after the assertion.
FeedTrade tradeOf(const char* json)
{
    const auto trade = FeedTrade::of(velk::models::decodeJson(QByteArray(json)));
    Q_ASSERT(trade);
    return *trade;
}

// The card in a window of a chosen width, as a post card would hold it.
struct CardWindow {
    // The window owns the card through its layout and deletes it, so the card pointer below is
    // valid only as long as this struct lives.
    QWidget window;
    FeedVerifiedTrade* card;

    CardWindow(const FeedTrade& trade, velk::platform::ManualClock& clock, int width)
    {
        auto* layout = new QVBoxLayout(&window);
        // The card takes two clock arguments, and the same ManualClock serves as both.
        card = new FeedVerifiedTrade(trade, clock, clock);
        layout->addWidget(card);
        // The stretch takes the spare height, so the card is not pulled to the full 600 pixels.
        layout->addStretch(1);
        // The width is that of the window, not of the card, which is narrower by the layout's
        // margins.
        window.resize(width, 600);
    }
};

// Returns a marker text when the cell is missing, so a comparison fails with a readable message
// instead of a null pointer being used.
QString cellValue(const QWidget* card, const QString& label)
{
    const auto* cell = card->findChild<velk::ui::FeedCellView*>(QStringLiteral("feed-cell-") + label);
    if (!cell)
        return QStringLiteral("<no cell>");
    return cell->value();
}

QRgb opaque(const QColor& colour)
{
    return colour.rgba();
}

} // namespace

class TestFeedTradeCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sellTrackRunsFromStopToTarget()
    {
        const FeedTrade trade
            = tradeOf(R"({"state":"open","side":"sell","symbol":"EURUSD","open":1.10,"stop":1.12,"target":1.06,"price":1.09})");
        // Positions run from 0 at the stop to 1 at the target, also for a sell, where the stop is
        // the higher price. The whole way is 1.12 - 1.06 = 0.06; the entry is 0.02 along it, or
        // 1/3, and the price 0.03, or 0.5. Doubles are compared with a small tolerance because
        // these prices have no exact binary form.
        const auto positions = velk::ui::FeedTrackFrame::positions(trade);
        QVERIFY(positions);
        QVERIFY(qAbs(positions->first - 1.0 / 3) < 1e-9);
        QVERIFY(qAbs(positions->second - 0.5) < 1e-9);

        velk::platform::ManualClock clock;
        CardWindow shown(trade, clock, 600);
        shown.window.show();
        const auto* track = shown.card->findChild<velk::ui::FeedTrackStrip*>(QStringLiteral("feed-trade-track"));
        QVERIFY(track);
        QVERIFY(qAbs(track->frame().entry - 1.0 / 3) < 1e-9);

        // The progress segment lies between e and n in the full profit tone;
        // the rest of the risk side is the loss tone, faint.
        const velk::ui::FeedColours colours = velk::ui::FeedColours::of(false);
        // The frame is painted on its own transparent image, so the pixels come from the track
        // alone and do not depend on the window's size.
        QImage image(300, 18, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        velk::ui::paintFeedTrack(painter, image.size(), track->frame());
        painter.end();
        // Maps a position to a pixel column: 7 pixels stay free at each end, and 300 - 2 * 7
        // leaves 286. A position of 0.5 is column 150.
        const auto x = [](double f) { return int(7 + f * 286); };
        // 0.42 lies between the entry at 1/3 and the price at 0.5, so it falls in the progress
        // segment.
        QVERIFY(velk::testing::nearColour(image.pixel(x(0.42), 9), opaque(colours.profit), 3));
        const QRgb faintLoss = image.pixel(x(0.15), 9);
        // On the transparent image a faint stroke shows as low alpha, here between 41 and 69 of
        // 255.
        QVERIFY(qAlpha(faintLoss) > 40 && qAlpha(faintLoss) < 70);
        QVERIFY(velk::testing::nearColour(image.pixel(x(0.5), 9), opaque(track->frame().tone), 3));
        // The tick at the entry, in the line colour, above the line's reach.
        QVERIFY(velk::testing::nearColour(image.pixel(x(1.0 / 3), 3), opaque(colours.line), 40));
    }

    void tracksOnlyWhenTheEntryLiesBetween_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<double>("now");
        // The price is 5 above the stop on a way of 30, so it stands at 1/6, short of the entry at
        // 1/3.
        QTest::newRow("buy loss side") << QByteArray(R"({"state":"open","side":"buy","open":100,"stop":90,"target":120,"price":95})") << true << 1.0 / 6;
        // 130 would be at 40/30, past the target, and is held at 1.
        QTest::newRow("buy clamped") << QByteArray(R"({"state":"open","side":"buy","open":100,"stop":90,"target":120,"price":130})") << true << 1.0;
        QTest::newRow("stop above entry") << QByteArray(R"({"state":"open","side":"buy","open":100,"stop":110,"target":120,"price":95})") << false << 0.0;
        QTest::newRow("no target") << QByteArray(R"({"state":"open","side":"buy","open":100,"stop":90,"price":95})") << false << 0.0;
        // -1 does lie below the entry, so order alone would allow a track. A negative stop counts
        // as no stop, which the cell text "None" also shows.
        QTest::newRow("negative stop") << QByteArray(R"({"state":"open","side":"buy","open":100,"stop":-1,"target":120,"price":95})") << false << 0.0;
        QTest::newRow("closed") << QByteArray(R"({"state":"closed","side":"buy","open":100,"stop":90,"target":120,"price":95})") << false << 0.0;
    }

    void tracksOnlyWhenTheEntryLiesBetween()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, drawn);
        QFETCH(double, now);
        const FeedTrade trade = tradeOf(json.constData());
        const auto positions = velk::ui::FeedTrackFrame::positions(trade);
        QCOMPARE(bool(positions), drawn);
        // The expected position is meaningful only for drawn rows; in the others the optional is
        // empty and must not be read.
        if (drawn)
            QVERIFY(qAbs(positions->second - now) < 1e-9);
        velk::platform::ManualClock clock;
        FeedVerifiedTrade card(trade, clock, clock);
        QCOMPARE(bool(card.findChild<QWidget*>(QStringLiteral("feed-trade-track"))), drawn);
        // Picks out the "negative stop" row, the only one whose JSON contains "-1".
        if (json.contains("-1"))
            QCOMPARE(cellValue(&card, QStringLiteral("Stop")), QStringLiteral("None"));
    }

    void trackRepaintsOnlyForNewValues()
    {
        velk::ui::FeedTrackStrip strip;
        strip.resize(200, 18);
        strip.show();
        // The first paint must be over before the count is taken, or it would later be mistaken
        // for a repaint caused by setFrame.
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QCoreApplication::processEvents();
        const int painted = strip.paints();
        velk::ui::FeedTrackFrame frame = strip.frame();
        strip.setFrame(frame);
        // An unwanted repaint would be queued rather than done at once, so events are processed
        // before the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(strip.paints(), painted);
        frame.now = 0.5;
        strip.setFrame(frame);
        // A repaint arrives through the event loop, so the check is retried until it has happened.
        QTRY_VERIFY(strip.paints() > painted);
    }

    void closedTradeWithoutResultIsGrey()
    {
        velk::platform::ManualClock clock;
        // Results are matched exactly, so "WIN" counts as none. The card does not work one out
        // from the prices either: it stays grey although the exit is above the entry. The symbol
        // keeps its lower case.
        FeedVerifiedTrade card(tradeOf(R"({"state":"closed","side":"buy","symbol":"xauusd","open":1850,"close":1860,"result":"WIN"})"),
                               clock, clock);
        QCOMPARE(card.objectName(), QStringLiteral("feed-trade-closed"));
        QCOMPARE(card.findChild<velk::ui::ElidedText*>(QStringLiteral("feed-trade-result"))->text(), QStringLiteral("CLOSED"));
        QCOMPARE(card.tone(), velk::ui::FeedColours::of(false).muted);
        // Only the entry and the exit without a held time or a result.
        QCOMPARE(card.findChild<velk::ui::FeedCellRow*>()->count(), 2);
        // A closed trade that was not called live shows only the seal line.
        QCOMPARE(card.findChild<velk::ui::FeedSealBlock*>()->texts(),
                 QStringList{QStringLiteral("Verified by Quenzar Velk \u00B7 Real account")});
        QCOMPARE(card.findChild<velk::ui::ElidedText*>(QStringLiteral("feed-trade-symbol"))->text(), QStringLiteral("xauusd"));

        // With a known result the object name and the tone follow it, and "linked" adds the second
        // seal line.
        FeedVerifiedTrade win(tradeOf(R"({"state":"closed","side":"sell","open":2,"close":1,"result":"win","linked":true})"),
                              clock, clock);
        QCOMPARE(win.objectName(), QStringLiteral("feed-trade-win"));
        QCOMPARE(win.tone(), velk::ui::FeedColours::of(false).profit);
        QCOMPARE(win.findChild<velk::ui::FeedSealBlock*>()->texts().last(),
                 QStringLiteral("Called live: posted before the result"));
    }

    void cellsShareARowFromAWindowOf560()
    {
        velk::platform::ManualClock clock;
        // All four cells are filled: entry, exit, held time and result. 3660 seconds are one hour
        // and one minute, and the net of -12.345 is shown with two decimals.
        const FeedTrade trade = tradeOf(
            R"({"state":"closed","side":"buy","open":100,"close":110,"heldSeconds":3660,"net":-12.345,"currency":"EUR","result":"loss"})");
        // One pixel below the limit, so the four cells still stand two by two.
        CardWindow shown(trade, clock, 559);
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        auto* grid = shown.card->findChild<velk::ui::FeedCellRow*>();
        QCOMPARE(grid->count(), 4);
        QCOMPARE(shown.card->cellsPerRow(), 2);
        QCOMPARE(grid->rows(), 2);
        QCOMPARE(cellValue(shown.card, QStringLiteral("Result")), QStringLiteral("-12.35 EUR"));
        QCOMPARE(cellValue(shown.card, QStringLiteral("Held")), QStringLiteral("1h 1m"));
        shown.window.resize(560, 600);
        // The new width reaches the card through resize events, so the row count is polled instead
        // of read once.
        QTRY_COMPARE(shown.card->cellsPerRow(), 4);
        QCOMPARE(grid->rows(), 1);
        // Equal shares of the row.
        const QList<QWidget*> cells = grid->cells();
        // A width that four cells cannot share evenly leaves a difference of one pixel.
        QVERIFY(qAbs(cells[0]->width() - cells[3]->width()) <= 1);
        // QRect::right() is the last column inside the rectangle, so a cell that ends flush with
        // the grid has width - 1.
        QCOMPARE(cells[3]->geometry().right(), grid->width() - 1);

        // Two cells are always one row.
        CardWindow narrow(tradeOf(R"({"state":"closed","side":"buy","open":100})"), clock, 300);
        narrow.window.show();
        QCOMPARE(narrow.card->cellsPerRow(), 2);
        // A closed trade without a close price keeps its exit cell and shows the placeholder text
        // there.
        QCOMPARE(cellValue(narrow.card, QStringLiteral("Exit")), velk::models::noText);
    }

    void staleTradeIsPaused()
    {
        velk::platform::ManualClock clock;
        // Five minutes before the clock's present time, which gives the "5 min ago" in the last
        // seal line.
        const qint64 checked = clock.nowMillis() - 5 * 60'000;
        // The price equals the entry, so the move is a real 0.00%, which differs from a move that
        // is not known.
        const QByteArray json = R"({"state":"open","side":"buy","open":100,"price":100,"stale":true,"checkedAt":)"
            + QByteArray::number(checked) + "}";
        FeedVerifiedTrade card(tradeOf(json.constData()), clock, clock);
        const velk::ui::FeedColours colours = velk::ui::FeedColours::of(false);
        auto* state = card.findChild<velk::ui::ElidedText*>(QStringLiteral("feed-trade-state"));
        QCOMPARE(state->text(), QStringLiteral("PAUSED"));
        QCOMPARE(state->colour(), colours.muted);
        QCOMPARE(card.findChild<velk::ui::FeedLivePulse*>()->colour(), colours.muted);
        // A move of exactly 0 gives the neutral tone.
        QCOMPARE(card.tone(), colours.neutral);
        QCOMPARE(card.findChild<velk::ui::FeedSealBlock*>()->texts().last(), QStringLiteral("Last reading 5 min ago"));
        QCOMPARE(card.findChild<velk::ui::FittedText*>(QStringLiteral("feed-trade-move"))->text(), QStringLiteral("0.00%"));

        // No price is given, so the move shows the placeholder while the line under it still shows
        // r. 1.25 is rounded up to 1.3 at one decimal.
        FeedVerifiedTrade live(tradeOf(R"({"state":"open","side":"buy","open":100,"r":1.25})"), clock, clock);
        auto* liveState = live.findChild<velk::ui::ElidedText*>(QStringLiteral("feed-trade-state"));
        QCOMPARE(liveState->text(), QStringLiteral("LIVE"));
        // The live mark uses the loss tone as its signal colour, whatever the trade's own
        // standing; r is positive here.
        QCOMPARE(liveState->colour(), colours.loss);
        QCOMPARE(live.findChild<velk::ui::FittedText*>(QStringLiteral("feed-trade-move"))->text(), velk::models::noText);
        QCOMPARE(live.findChild<velk::ui::FittedText*>(QStringLiteral("feed-trade-move-under"))->text(), QStringLiteral("+1.3R"));
        QCOMPARE(live.findChild<velk::ui::FeedSealBlock*>()->texts().last(), QStringLiteral("Velk is following this position"));
    }

    void pulseFlipsWhileShownAndStopsWhenRemoved()
    {
        velk::platform::ManualClock clock;
        // Held by a unique_ptr so that the test can destroy the card while the clock lives on.
        auto card = std::make_unique<FeedVerifiedTrade>(tradeOf(R"({"state":"open","side":"buy","open":100})"), clock, clock);
        auto* pulse = card->findChild<velk::ui::FeedLivePulse*>();
        QVERIFY(pulse);
        // The pulse has no timer until it is shown, so cards that are not visible cost no ticks.
        QCOMPARE(clock.activeTimers(), 0);
        card->show();
        QCOMPARE(clock.activeTimers(), 1);
        QVERIFY(pulse->on());
        // The pulse flips every 1,100 ms: after 1,099 it is still on, and the next millisecond
        // turns it off.
        clock.advance(1'099);
        QVERIFY(pulse->on());
        clock.advance(1);
        QVERIFY(!pulse->on());
        clock.advance(1'100);
        QVERIFY(pulse->on());
        card->hide();
        QCOMPARE(clock.activeTimers(), 0);
        card->show();
        QCOMPARE(clock.activeTimers(), 1);
        // Destroying the card while it is shown must cancel its timer too. The pulse pointer is
        // invalid from here on.
        card.reset();
        QCOMPARE(clock.activeTimers(), 0);
        // Runs well past several flips, so a callback left behind would fire into the destroyed
        // widget here.
        clock.advance(5'000);
    }

    void darkThemeRebuildsInItsTones()
    {
        velk::platform::ManualClock clock;
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        auto* card = new FeedVerifiedTrade(tradeOf(R"({"state":"closed","side":"buy","open":1,"close":2,"result":"win"})"),
                                           clock, clock);
        layout->addWidget(card);
        // The theme is applied after the card was built in its light tones, so the card has to
        // rebuild itself to follow.
        velk::ui::applyVelkTheme(&root, velk::ui::velkTheme(true));
        QCOMPARE(card->tone(), velk::ui::FeedColours::of(true).profit);
        // A rebuild must replace the old children; a second label of this name would mean that
        // they were kept.
        QCOMPARE(card->findChildren<velk::ui::ElidedText*>(QStringLiteral("feed-trade-result")).size(), 1);
    }

    void wrappedLabelsMeasureAsPlainLabels()
    {
        // A wrapped feed label keeps its measures for every label alike; a
        // second label of the same text is answered from what the first
        // measured, and one whose text or font changed is measured anew.
        const auto measures = [](const QLabel& label) {
            // Gathers what a layout asks of a label: both size hints and the height at several
            // widths, from very narrow to wider than the text.
            QList<int> values{label.sizeHint().width(), label.sizeHint().height(), label.minimumSizeHint().width(),
                              label.minimumSizeHint().height()};
            for (const int width : {40, 120, 212, 414, 2000})
                values << label.heightForWidth(width);
            return values;
        };
        // The reference is an ordinary QLabel, set to plain text so that Qt does not guess the
        // format from the content.
        const auto plain = [](const QString& text, const QFont& font) {
            auto label = std::make_unique<QLabel>();
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setWordWrap(true);
            label->setFont(font);
            return label;
        };
        const auto kept = [](const QString& text, const QFont& font) {
            auto label = std::make_unique<velk::ui::FeedLabel>(text);
            label->setWordWrap(true);
            label->setFont(font);
            return label;
        };
        QFont font(QStringLiteral("Roboto"));
        font.setPixelSize(12);
        const QString text = QStringLiteral("Verified by Quenzar Velk: read from the account, not typed in");
        const QList<int> expected = measures(*plain(text, font));
        // The line is repeated on purpose: the first label is measured, the second is answered
        // from the kept measures, and both must equal the plain label.
        QCOMPARE(measures(*kept(text, font)), expected);
        QCOMPARE(measures(*kept(text, font)), expected);
        const auto changed = kept(text, font);
        QFont bold = font;
        bold.setWeight(QFont::DemiBold);
        // The text is the same as before but the font is not, so measures looked up by text alone
        // would be wrong here.
        changed->setFont(bold);
        QCOMPARE(measures(*changed), measures(*plain(text, bold)));
        // The label has just been measured in bold; a new text must not be answered with those
        // values.
        changed->setText(text.left(20));
        QCOMPARE(measures(*changed), measures(*plain(text.left(20), bold)));
    }

    void tradeLineTapsItsSubtitle()
    {
        int taps = 0;
        // Designated initialisers must follow the order in which the fields are declared. Fields
        // left out keep their defaults, which the second line below relies on.
        velk::ui::FeedTradeLine line({.buy = false,
                                      .title = QStringLiteral("EURUSD"),
                                      .subtitle = QStringLiteral("Change the trade"),
                                      .trailing = QStringLiteral("+1.00%"),
                                      .onSubtitle = [&] { ++taps; },
                                      .subtitleKey = QStringLiteral("feed-line-change")});
        line.resize(320, 40);
        line.show();
        auto* subtitle = line.findChild<QWidget*>(QStringLiteral("feed-line-change"));
        QVERIFY(subtitle);
        // Without a position the click lands in the middle of the subtitle, so the line must have
        // a size and be shown first.
        QTest::mouseClick(subtitle, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QCOMPARE(line.findChild<velk::ui::FeedChip*>()->text(), QStringLiteral("SELL"));
        QCOMPARE(line.findChild<velk::ui::FeedChip*>()->width(), 40);

        // Without a subtitle key there is no child of that name to tap, and without a trailing
        // text no value widget is made.
        velk::ui::FeedTradeLine plain({.title = QStringLiteral("XAUUSD"), .subtitle = QStringLiteral("Open")});
        QVERIFY(!plain.findChild<QWidget*>(QStringLiteral("feed-line-change")));
        QVERIFY(!plain.findChild<QWidget*>(QStringLiteral("feed-trade-line-value")));
    }
};

VELK_TEST_MAIN(TestFeedTradeCard)

#include "test_feed_trade_card.moc"
