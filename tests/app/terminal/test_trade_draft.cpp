/*
 * Checks how TradeDraft::input() turns an order form and the market state into the input sent to
 * the broker, or into the sentence that refuses it. One test pins the exact JSON; the table then
 * changes the fixture's market, fills the form and expects either a stop price or a sentence. The
 * rows follow the order of the checks: side, form values, market terms, volume grid, stop price.
 * Where a row breaks two rules, the sentence expected is that of the earlier check.
 */
#include "app/terminal/terminal_state.h"
#include "app/terminal/trade_draft.h"
#include "tests/app/terminal/terminal_fixtures.h"
#include "tests/support/test_main.h"

#include <limits>

using namespace velk;
using namespace velk::app;
using namespace velk::testing;

namespace {

const QString draftIncomplete = QStringLiteral("Incomplete broker values.");
// Marks a row that must succeed. The test branches on it and does not compare it with a failure.
const QString draftAccepted = QStringLiteral("(accepted)");

// The market of a row: the fixture's XAUUSDm with these terms and quote.
QString draftMarket(double bid, double ask, double point, double tick, int digits)
{
    // With 17 significant digits a double such as 151.237 comes back from the JSON text as the
    // same double, so the prices tested are exactly those in the row.
    return QStringLiteral(R"([["trading", "/quote/bid", %1], ["trading", "/quote/ask", %2],
                              ["trading", "/terms/point", %3], ["trading", "/terms/tickSize", %4],
                              ["trading", "/terms/digits", %5]])")
        .arg(bid, 0, 'g', 17)
        .arg(ask, 0, 'g', 17)
        .arg(point, 0, 'g', 17)
        .arg(tick, 0, 'g', 17)
        .arg(digits);
}

// Takes texts, not doubles, so each number enters the JSON just as written. A maximum of "50" is
// therefore an integer there, yet the sentence must still print 50.0.
QString draftVolumes(const char* minimum, const char* maximum, const char* step)
{
    return QStringLiteral(R"([["trading", "/terms/minVolume", %1], ["trading", "/terms/maxVolume", %2],
                              ["trading", "/terms/volumeStep", %3]])")
        .arg(QLatin1String(minimum), QLatin1String(maximum), QLatin1String(step));
}

} // namespace

class TestTradeDraft : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theInputNamesTheMarketAndTheStopPrice()
    {
        TerminalRig rig;
        // The fields are side, lots, stop points, rr, commission and slippage. The stop is the ask
        // less the points: 2650.55 - 300 * 0.01 = 2647.55.
        const TradeDraft draft{QStringLiteral("buy"), 0.1, 300, 1.5, 0, 20};
        const Json input = draft.input(rig.state());
        // Comparing the encoded text fixes the key order and the number forms too: commission 0 is
        // written as 0.0, slippage as 20.
        QCOMPARE(QString::fromUtf8(models::encodeJson(input)),
                 QStringLiteral(R"({"instrument":"XAU_USD","symbol":"XAUUSDm","side":"buy","riskMode":"lots",)"
                                R"("riskValue":0.1,"stop":2647.55,"rr":1.5,"commission":0.0,"slippage":20})"));
    }

    // Each row changes the fixture's market (XAUUSDm: bid 2650.35, ask 2650.55,
    // point and tick 0.01, digits 2, volumes 0.01 to 200 in steps of 0.01) and
    // fills the form; the result is the stop price or the sentence shown.
    void draftsAreCheckedInOrder_data()
    {
        QTest::addColumn<QString>("market");
        QTest::addColumn<QString>("side");
        QTest::addColumn<double>("lots");
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("rr");
        QTest::addColumn<double>("commission");
        QTest::addColumn<int>("slippage");
        QTest::addColumn<QString>("error"); // the sentence, or draftAccepted
        // Refused rows put 0.0 here only to fill the column; the test returns before reading it.
        QTest::addColumn<double>("stop");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        const QString elevenDigits = QStringLiteral(R"([["trading", "/terms/digits", 11]])");
        const QString buy = QStringLiteral("buy");
        const QString sell = QStringLiteral("sell");

        // The lots are 0 as well, so this row also shows that the side is checked before them.
        QTest::newRow("side hold") << QString() << QStringLiteral("hold") << 0.0 << 300.0 << 1.5 << 0.0 << 20
                                   << QStringLiteral("Choose Buy or Sell.") << 0.0;
        // The form is checked before the market, whose digits would fail.
        QTest::newRow("lots 0 before the market") << elevenDigits << buy << 0.0 << 300.0 << 1.5 << 0.0 << 20
                                                  << draftIncomplete << 0.0;
        QTest::newRow("stop points below 1") << QString() << buy << 0.1 << 0.5 << 1.5 << 0.0 << 20 << draftIncomplete
                                             << 0.0;
        QTest::newRow("rr above 20") << QString() << buy << 0.1 << 300.0 << 20.5 << 0.0 << 20 << draftIncomplete << 0.0;
        QTest::newRow("slippage above 1,000") << QString() << buy << 0.1 << 300.0 << 1.5 << 0.0 << 1001
                                              << draftIncomplete << 0.0;
        // NaN compares false with any bound, so a check written only as "below 0 or above the
        // limit" would let it through.
        QTest::newRow("NaN commission") << QString() << buy << 0.1 << 300.0 << 1.5 << nan << 20 << draftIncomplete
                                        << 0.0;
        QTest::newRow("infinite commission") << QString() << buy << 0.1 << 300.0 << 1.5 << infinity << 20
                                             << draftIncomplete << 0.0;
        QTest::newRow("negative commission") << QString() << buy << 0.1 << 300.0 << 1.5 << -1.0 << 20
                                             << draftIncomplete << 0.0;
        // 1,000 itself is allowed, and the commission does not move the stop.
        QTest::newRow("commission 1,000") << QString() << buy << 0.1 << 300.0 << 1.5 << 1000.0 << 20 << draftAccepted
                                          << 2647.55;

        QTest::newRow("no market terms") << QStringLiteral(R"([["trading", "/terms"]])") << buy << 0.1 << 300.0 << 1.5
                                         << 0.0 << 20 << draftIncomplete << 0.0;
        // Limits that contradict each other are a fault of the market data, so the answer is not
        // the sentence about lots, though no volume could fit.
        QTest::newRow("maximum volume below the minimum") << draftVolumes("1", "0.5", "0.01") << buy << 1.0 << 300.0
                                                          << 1.5 << 0.0 << 20 << draftIncomplete << 0.0;
        // 0.1 lots fit the fixture's grid, so the sentence comes from the 11 digits alone. The
        // same change with 0 lots, above, gives the form's sentence instead.
        QTest::newRow("digits 11") << elevenDigits << buy << 0.1 << 300.0 << 1.5 << 0.0 << 20
                                   << QStringLiteral("Use 0.01\u2013200.0 lots in steps of 0.01.") << 0.0;

        const QString coarse = draftVolumes("0.1", "50", "0.05");
        const QString coarseSentence = QStringLiteral("Use 0.1\u201350.0 lots in steps of 0.05.");
        // 0.125 lies half a step above the minimum: (0.125 - 0.1) / 0.05 = 0.5.
        QTest::newRow("off the grid") << coarse << buy << 0.125 << 300.0 << 1.5 << 0.0 << 20 << coarseSentence << 0.0;
        // (0.35 - 0.1) / 0.05 is 5 steps on paper, but these values are not exact in binary, so
        // the grid check needs some tolerance.
        QTest::newRow("on the grid") << coarse << buy << 0.35 << 300.0 << 1.5 << 0.0 << 20 << draftAccepted << 2647.55;
        // 0.05 is a whole step in size but under the minimum of 0.1; 50.05 in the next row is on
        // the grid, one step past the maximum.
        QTest::newRow("below the minimum") << coarse << buy << 0.05 << 300.0 << 1.5 << 0.0 << 20 << coarseSentence
                                           << 0.0;
        QTest::newRow("above the maximum") << coarse << buy << 50.05 << 300.0 << 1.5 << 0.0 << 20 << coarseSentence
                                           << 0.0;
        const QString fine = draftVolumes("0.01", "100", "0.01");
        QTest::newRow("0.015 of 0.01 steps") << fine << buy << 0.015 << 300.0 << 1.5 << 0.0 << 20
                                             << QStringLiteral("Use 0.01\u2013100.0 lots in steps of 0.01.") << 0.0;
        // 5e-10 over the maximum, which is within the tolerance, so the row is accepted.
        QTest::newRow("the maximum within 1e-9") << fine << buy << 100.0000000005 << 300.0 << 1.5 << 0.0 << 20
                                                 << draftAccepted << 2647.55;
        // In doubles (0.3 - 0.1) / 0.1 comes out just under 2, so cutting it to a whole number
        // would wrongly refuse a valid volume.
        QTest::newRow("0.3 of 0.1 steps") << draftVolumes("0.1", "50", "0.1") << buy << 0.3 << 300.0 << 1.5 << 0.0
                                          << 20 << draftAccepted << 2647.55;

        // 151.237 - 200 * 0.001 = 151.037, which falls between the ticks 151.035 and 151.040. The
        // stop must land on a tick, here the nearer one. Rounding to the 3 digits alone would
        // leave 151.037.
        QTest::newRow("buy, tick coarser than the point")
            << draftMarket(151.2, 151.237, 0.001, 0.005, 3) << buy << 0.1 << 200.0 << 1.5 << 0.0 << 20 << draftAccepted
            << 151.035;
        // A sell is measured from the bid, and its stop lies above: 1.08432 + 150 * 0.00001 =
        // 1.08582. Starting from the ask would give 1.08592.
        QTest::newRow("sell at the bid") << draftMarket(1.08432, 1.08442, 0.00001, 0.00001, 5) << sell << 0.1 << 150.0
                                         << 1.5 << 0.0 << 20 << draftAccepted << 1.08582;
        QTest::newRow("buy of two decimals") << draftMarket(2000.35, 2000.55, 0.01, 0.01, 2) << buy << 0.1 << 300.0
                                             << 1.5 << 0.0 << 20 << draftAccepted << 1997.55;
        QTest::newRow("sell of two decimals") << draftMarket(2000.35, 2000.55, 0.01, 0.01, 2) << sell << 0.1
                                              << 300.0 << 1.5 << 0.0 << 20 << draftAccepted << 2003.35;
        // 1.2 - 200 * 0.01 = -0.8, which is no price. The next row gets to 1.204 - 12000 * 0.0001
        // = 0.004, still positive until it is rounded, so the check has to look at the rounded
        // stop.
        QTest::newRow("stop below zero") << draftMarket(1.1, 1.2, 0.01, 0.01, 2) << buy << 0.1 << 200.0 << 1.5 << 0.0
                                         << 20 << QStringLiteral("Stop distance is outside this market.") << 0.0;
        // 0.004 rounds to 0.00 with two decimals.
        QTest::newRow("stop rounded to zero") << draftMarket(1.1, 1.204, 0.0001, 0.0001, 2) << buy << 0.1 << 12000.0
                                              << 1.5 << 0.0 << 20
                                              << QStringLiteral("Stop distance is outside this market.") << 0.0;
    }

    void draftsAreCheckedInOrder()
    {
        QFETCH(QString, market);
        QFETCH(QString, side);
        QFETCH(double, lots);
        QFETCH(double, points);
        QFETCH(double, rr);
        QFETCH(double, commission);
        QFETCH(int, slippage);
        QFETCH(QString, error);
        QFETCH(double, stop);
        TerminalRig rig;
        // The change must go in before state() is taken, since the draft is checked against that
        // state.
        if (!market.isEmpty()) {
            rig.apply(market);
        }
        const TerminalState state = rig.state();
        const TradeDraft draft{side, lots, points, rr, commission, slippage};
        // Filled inside the lambda; it stays empty when input() throws.
        std::optional<Json> input;
        const std::optional<QString> failure = formatErrorOf([&] { input = draft.input(state); });
        if (error != draftAccepted) {
            // The whole sentence is compared, so a row refused for another reason fails.
            QCOMPARE(failure, std::optional<QString>(error));
            return;
        }
        QCOMPARE(failure, std::nullopt);
        // QCOMPARE on doubles allows a relative difference of about 1e-12: enough for rounding
        // noise, far too little to hide a stop that is one tick off.
        QCOMPARE(input->at("stop").get<double>(), stop);
        // The lots go out as typed. For 100.0000000005 the difference from 100 is larger than
        // QCOMPARE forgives, so trimming the value to the maximum would fail here.
        QCOMPARE(input->at("riskValue").get<double>(), lots);
        QCOMPARE(input->at("commission").get<double>(), commission);
        QCOMPARE(input->at("side"), models::jsonText(side));
    }
};

VELK_TEST_GUILESS_MAIN(TestTradeDraft)
#include "test_trade_draft.moc"
