/*
 * Checks how a profit-and-loss record is read from JSON, put into words and drawn as a card.
 * FeedPnl::of decides whether a record exists at all; its text methods take a clock where the
 * wording depends on the current day, and FeedPnlCard and paintFeedPnlRing show the outcome. Table
 * checks come in pairs: the slot ending in _data fills the rows, and Qt Test runs its partner once
 * per row. Days and times are read in UTC+7, so tests that depend on today set a ManualClock to a
 * fixed instant.
 */
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"
#include "workspace/ui/feed/cards/quenzar_feed_pnl.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QTimeZone>
#include <QtTest>

using velk::workspace::FeedPnl;

namespace {

// Builds a record that a test relies on. The JSON must be one that FeedPnl::of accepts, because
// the optional is dereferenced straight after the assertion; input that may be rejected goes
// through FeedPnl::of directly. The broker is the caller's own, used when the map has no broker
// field.
FeedPnl pnlOf(const QByteArray& json, const QString& broker = {})
{
    const auto pnl = FeedPnl::of(velk::models::decodeJson(json), broker);
    Q_ASSERT(pnl);
    return *pnl;
}

// Milliseconds of a UTC+7 wall-clock time.
qint64 brokerMillis(int year, int month, int day, int hour, int minute)
{
    // The wall-clock time is first taken as UTC and then moved back seven hours. For example 00:05
    // on 5 March 2026 becomes 17:05 UTC on 4 March, so the UTC date and the broker's date can
    // differ.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch()
        - 7 * 3'600'000LL;
}

} // namespace

// Qt Test finds these private slots through the meta-object. A QFETCH variable must have the name
// and the type of its addColumn, or the row cannot be read.
class TestFeedPnl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsingKeepsOnlyWhatReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("result"); // empty: no record
        // A valid result does not save a record whose period is not accepted.
        QTest::newRow("week") << QByteArray(R"({"period":"week","result":"profit"})") << QString();
        QTest::newRow("not a map") << QByteArray(R"("day")") << QString();
        QTest::newRow("neither result nor net") << QByteArray(R"({"period":"day"})") << QString();
        // A number written as text is not read as net, so nothing is left to derive a result from.
        QTest::newRow("net as text") << QByteArray(R"({"period":"day","net":"-12"})") << QString();
        QTest::newRow("loss from net") << QByteArray(R"({"period":"day","net":-12})") << "loss";
        QTest::newRow("even from net") << QByteArray(R"({"period":"month","net":0})") << "even";
        // A stated result that is known beats the sign of net, even when the two disagree as here.
        QTest::newRow("result wins") << QByteArray(R"({"period":"all","result":"profit","net":-3})") << "profit";
        // "win" is not a known result, so the sign of net decides: 3 is above zero and gives
        // profit.
        QTest::newRow("unknown result, net") << QByteArray(R"({"period":"all","result":"win","net":3})") << "profit";
    }

    void parsingKeepsOnlyWhatReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, result);
        const auto pnl = FeedPnl::of(velk::models::decodeJson(json));
        // An empty expected result means that no record may come back. The text is compared only
        // when there is one, as an empty optional must not be dereferenced.
        QCOMPARE(bool(pnl), !result.isEmpty());
        if (pnl)
            QCOMPARE(pnl->result, result);
    }

    void fieldsFollowTheirRules()
    {
        // Bad counts are repaired instead of rejecting the record: -3 becomes 0, 2.9 is cut to 2,
        // and 1e300 stops at the largest qint64. The \n stands in a raw string, so it reaches the
        // decoder as a JSON escape and gives the day a trailing newline.
        const FeedPnl pnl = pnlOf(R"({"period":"day","result":"even","trades":-3,"wins":2.9,"losses":1e300,)"
                                  R"("fromDay":"2024-01-09\n","throughDay":"2024-01-09","account":"live"})",
                                  QStringLiteral("Pepper"));
        QCOMPARE(pnl.trades, 0);
        QCOMPARE(pnl.wins, 2);
        QCOMPARE(pnl.losses, std::numeric_limits<qint64>::max());
        // The date must fill the whole text; the trailing newline alone empties the field.
        QCOMPARE(pnl.fromDay, QString());
        QCOMPARE(pnl.throughDay, QStringLiteral("2024-01-09"));
        QVERIFY(!pnl.real);
        QCOMPARE(pnl.seal(), QStringLiteral("Verified by Quenzar Velk \u00B7 Pepper"));
        // The map's own broker wins over the caller's.
        QCOMPARE(pnlOf(R"({"period":"day","result":"even","broker":"","account":"demo"})", QStringLiteral("Pepper")).seal(),
                 QStringLiteral("Verified by Quenzar Velk \u00B7 Demo account"));
        // Non-ASCII digits are no day.
        QCOMPARE(pnlOf(R"({"period":"day","result":"even","fromDay":"٢٠٢٤-01-09"})").fromDay, QString());
    }

    void textsOfARecord()
    {
        velk::platform::ManualClock clock;
        const FeedPnl flat = pnlOf(R"({"period":"all","result":"even"})");
        QCOMPARE(flat.standing(), QStringLiteral("FLAT"));
        QCOMPARE(flat.summary(), QStringLiteral("Flat \u00B7 0 trades"));
        QCOMPARE(flat.headline(clock), QStringLiteral("All time"));
        QCOMPARE(flat.through(), QString());
        // Without trades there is nothing to divide by, so the share is absent rather than 0%.
        QVERIFY(!flat.winShare());

        // No result is given, so net 12 makes it a profit. The share is wins over trades, 1 of 3
        // or 33.3%; losses are not given and do not enter it.
        const FeedPnl won = pnlOf(R"({"period":"day","trades":3,"wins":1,"net":12,"currency":"USD"})");
        QCOMPARE(won.summary(), QStringLiteral("+12.00 USD \u00B7 3 trades \u00B7 33.3% won"));
        QCOMPARE(won.standing(), QStringLiteral("+12.00 USD"));
        // withAmount(false) returns a changed copy. The texts of the copy fall back to the word
        // for the result, while the original keeps its net, as checked below.
        const FeedPnl hidden = won.withAmount(false);
        QCOMPARE(hidden.summary(), QStringLiteral("Profit \u00B7 3 trades \u00B7 33.3% won"));
        QCOMPARE(hidden.standing(), QStringLiteral("PROFIT"));
        QVERIFY(won.net);
        QCOMPARE(pnlOf(R"({"period":"day","result":"loss","trades":1})").summary(), QStringLiteral("Loss \u00B7 1 trade \u00B7 0% won"));
    }

    void daysReadInTheBrokerDay_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("through");
        // The clock stands at 2026-01-01 06:30 UTC+7 (2025-12-31 23:30 UTC).
        QTest::newRow("all through") << QByteArray(R"({"period":"all","result":"even","throughDay":"2024-01-09"})")
                                     << "All time" << "through 9 Jan 2024";
        // 29 February is the last day of that month in 2024, so the month is complete and no
        // "through" text is due.
        QTest::newRow("month whole") << QByteArray(R"({"period":"month","result":"even","fromDay":"2024-02-01","throughDay":"2024-02-29"})")
                                     << "February 2024" << "";
        // The month is named from throughDay when fromDay is missing. The year is left out of
        // "through" here, as the headline already shows it.
        QTest::newRow("month part") << QByteArray(R"({"period":"month","result":"even","throughDay":"2024-02-20"})")
                                    << "February 2024" << "through 20 Feb";
        QTest::newRow("month without day") << QByteArray(R"({"period":"month","result":"even"})") << "One month" << "";
        // In UTC it is still 31 December at this instant, so "Today" appears only if the clock is
        // read in UTC+7.
        QTest::newRow("day today") << QByteArray(R"({"period":"day","result":"even","fromDay":"2026-01-01","throughDay":"2026-01-01"})")
                                   << "Today, 1 Jan" << "";
        QTest::newRow("day before") << QByteArray(R"({"period":"day","result":"even","fromDay":"2025-12-31"})")
                                    << "31 Dec 2025" << "";
        QTest::newRow("day without day") << QByteArray(R"({"period":"day","result":"even"})") << "One day" << "";
        // 30 February matches the date pattern but is no real day. It yields no "through" text,
        // and the record itself still stands.
        QTest::newRow("impossible day") << QByteArray(R"({"period":"all","result":"even","throughDay":"2024-02-30"})")
                                        << "All time" << "";
    }

    void daysReadInTheBrokerDay()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, headline);
        QFETCH(QString, through);
        velk::platform::ManualClock clock(brokerMillis(2026, 1, 1, 6, 30));
        const FeedPnl pnl = pnlOf(json);
        QCOMPARE(pnl.headline(clock), headline);
        QCOMPARE(pnl.through(), through);
    }

    void asOfByTheReadingsDay_data()
    {
        QTest::addColumn<qint64>("checkedAt");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "";
        // Both instants fall on 5 March in UTC+7, though this one is 17:05 on 4 March in UTC. A
        // comparison of UTC dates would print the date as well.
        QTest::newRow("today") << brokerMillis(2026, 3, 5, 0, 5) << "As of 00:05";
        QTest::newRow("earlier this year") << brokerMillis(2026, 3, 4, 23, 59) << "As of 4 Mar, 23:59";
        QTest::newRow("another year") << brokerMillis(2025, 12, 31, 9, 0) << "As of 31 Dec 2025, 09:00";
    }

    void asOfByTheReadingsDay()
    {
        QFETCH(qint64, checkedAt);
        QFETCH(QString, text);
        velk::platform::ManualClock clock(brokerMillis(2026, 3, 5, 18, 0));
        const FeedPnl pnl = pnlOf(R"({"period":"day","result":"even","checkedAt":)" + QByteArray::number(checkedAt) + "}");
        QCOMPARE(pnl.asOf(clock), text);
    }

    void formats_data()
    {
        // The texts are already formatted while the rows are built, so formats() only has to
        // compare two strings.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        using namespace velk::workspace;
        // 99.95 rounds to 100.0 at one decimal, and a trailing ".0" is dropped, as it is for 50.
        // Shares outside 0 to 100 are clamped, as the rows for 120 and -3 show.
        QTest::newRow("share 99.95") << feedPnlShare(99.95) << "100%";
        QTest::newRow("share 58.333") << feedPnlShare(58.333) << "58.3%";
        QTest::newRow("share 50") << feedPnlShare(50) << "50%";
        QTest::newRow("share 120") << feedPnlShare(120) << "100%";
        QTest::newRow("share -3") << feedPnlShare(-3) << "0%";
        QTest::newRow("amount grouped") << feedPnlAmount(9876543.219, QString()) << "+9,876,543.22";
        QTest::newRow("amount USD") << feedPnlAmount(1234.5, QStringLiteral("USD")) << "+1,234.50 USD";
        QTest::newRow("amount small loss") << feedPnlAmount(-0.2, QString()) << "-0.20";
        // The double nearest to 1.005 lies slightly below it, so plain rounding to two decimals
        // would give 1.00. The expected +1.01 needs a rounding that allows for this.
        QTest::newRow("amount half") << feedPnlAmount(1.005, QString()) << "+1.01";
        // Decimals shrink as the factor grows: two at 1.456, one at 12.34, none at 150. 99.99
        // keeps its one decimal although it rounds up to 100.
        QTest::newRow("factor 99.99") << feedPnlFactor(99.99) << "100.0";
        QTest::newRow("factor 1.456") << feedPnlFactor(1.456) << "1.46";
        QTest::newRow("factor 12.34") << feedPnlFactor(12.34) << "12.3";
        QTest::newRow("factor 150") << feedPnlFactor(150) << "150";
    }

    void formats()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void cardWithoutTradesHasNoRing()
    {
        velk::platform::ManualClock clock;
        velk::ui::FeedPnlCard card(pnlOf(R"({"period":"day","result":"profit","trades":0})"), clock);
        QCOMPARE(card.objectName(), QStringLiteral("feed-pnl-day"));
        QVERIFY(!card.findChild<QWidget*>(QStringLiteral("feed-pnl-ring")));
        const auto* split = card.findChild<velk::ui::FeedBar*>(QStringLiteral("feed-pnl-split"));
        QVERIFY(split);
        // With no trades to divide, the bar still gets one segment in the neutral line colour, so
        // it is not left empty.
        QCOMPARE(split->segments().size(), 1u);
        QCOMPARE(split->segments().front().colour, velk::ui::FeedColours::of(false).line);
        QCOMPARE(card.findChild<velk::ui::FittedText*>(QStringLiteral("feed-pnl-result"))->text(), QStringLiteral("PROFIT"));
        QCOMPARE(card.findChild<velk::ui::FeedCellRow*>()->count(), 4);
    }

    void cardShowsTheAmountOnlyWhenAsked()
    {
        velk::platform::ManualClock clock;
        // The result comes from the negative net. Of 4 trades 1 is won and 2 are lost, which
        // leaves 1 that is neither and gives the split its third segment.
        const FeedPnl pnl = pnlOf(R"({"period":"month","net":-25.5,"currency":"USD","trades":4,"wins":1,"losses":2,)"
                                  R"("winRate":150,"checkedAt":1})");
        velk::ui::FeedPnlCard shown(pnl, clock);
        QCOMPARE(shown.findChild<velk::ui::FittedText*>(QStringLiteral("feed-pnl-result"))->text(), QStringLiteral("-25.50 USD"));
        QCOMPARE(shown.tone(), velk::ui::FeedColours::of(false).loss);
        // The given winRate is used in place of 1 of 4, and 150 is clamped to 100% both in the
        // text and in the ring's fraction.
        QCOMPARE(shown.findChild<velk::ui::FittedText*>(QStringLiteral("feed-pnl-rate"))->text(), QStringLiteral("100%"));
        QCOMPARE(shown.findChild<velk::ui::FeedPnlRing*>()->frame().fraction, 1.0);
        const auto* split = shown.findChild<velk::ui::FeedBar*>(QStringLiteral("feed-pnl-split"));
        QCOMPARE(split->segments().size(), 3u);
        QCOMPARE(split->segments()[1].weight, 1);
        velk::ui::FeedPnlCard hidden(pnl.withAmount(false), clock);
        QCOMPARE(hidden.findChild<velk::ui::FittedText*>(QStringLiteral("feed-pnl-result"))->text(), QStringLiteral("LOSS"));
    }

    void ringDrawsTheShareClockwiseFromTheTop()
    {
        const velk::ui::FeedColours colours = velk::ui::FeedColours::of(false);
        // Paints the ring alone on a transparent square of 54 pixels, which puts its centre at
        // (27, 27).
        const auto ring = [&](qreal fraction) {
            QImage image(54, 54, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            velk::ui::paintFeedPnlRing(painter, image.size(), {fraction, colours.profit, colours.line});
            return image;
        };
        // The stroke's middle runs on a circle of radius 24 around (27, 27).
        const QImage quarter = ring(0.25);
        // (44, 10) is 17 right of and 17 above the centre, about 24 away and so on the stroke. A
        // quarter drawn clockwise from the top covers this point and leaves the other two corners
        // in the line colour.
        QVERIFY(velk::testing::nearColour(quarter.pixel(44, 10), colours.profit.rgba(), 30)); // top right
        QVERIFY(velk::testing::nearColour(quarter.pixel(10, 44), colours.line.rgba(), 30));   // bottom left
        QVERIFY(velk::testing::nearColour(quarter.pixel(10, 10), colours.line.rgba(), 30));   // top left
        const QImage none = ring(0);
        // A share of 0 must not leave even a dot of the profit colour at the starting point.
        QCOMPARE(velk::testing::pixelsNear(none, colours.profit.rgba(), 30), 0);
        const QImage full = ring(1);
        QVERIFY(velk::testing::nearColour(full.pixel(10, 44), colours.profit.rgba(), 30));
    }
};

// Q_OBJECT is used inside a .cpp file, so the generated .moc file has to be included below, after
// the class is complete.
VELK_TEST_MAIN(TestFeedPnl)

#include "test_feed_pnl.moc"
