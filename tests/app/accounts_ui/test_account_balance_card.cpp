/*
 * Checks how an account's money values are turned into text and laid out on a card. The amount()
 * table fixes the number format on its own, and the card tests then rely on it for the figures
 * that they read back from labels found by object name. The last test resizes the tile area and
 * measures the positions of the tiles. The card takes its values at construction, so each test
 * builds its own.
 */
#include "app/accounts_ui/account_balance_card.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QLabel>
#include <QtTest>

using velk::app::AccountBalanceCard;
using velk::app::AccountBalanceSnapshot;
using velk::app::BalanceTiles;
using velk::app::amount;

namespace {

// Makes a snapshot with a fixed free margin of 9,000, which is the "$9,000.00" expected in
// withSnapshotShowsFigures. Fields not named here keep their defaults.
AccountBalanceSnapshot snapshot(double balance, double equity, QString currency, std::optional<qint64> leverage)
{
    AccountBalanceSnapshot s;
    s.balance = balance;
    s.equity = equity;
    s.freeMargin = 9000;
    s.currency = std::move(currency);
    s.leverage = leverage;
    return s;
}

// Gives a marker text when the card has no such label, so a test can assert its absence without
// touching a null pointer.
QString text(const QWidget& card, const char* name)
{
    const auto* label = card.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Collects the texts in tile order, so a comparison also checks the order. Each tile must hold a
// label of the given name.
QStringList tileTexts(const AccountBalanceCard& card, const char* name)
{
    QStringList texts;
    for (QWidget* tile : card.tiles()->tiles())
        texts << tile->findChild<QLabel*>(QString::fromLatin1(name))->text();
    return texts;
}

} // namespace

class TestAccountBalanceCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void amountText_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("expected");
        // The dollar gets its sign directly before the number; other currencies in this table get
        // their code and a space.
        QTest::newRow("usd") << std::optional<double>(10844) << "USD" << "$10,844.00";
        // The sign is U+2212, not a hyphen, and stands before the currency code.
        QTest::newRow("negative eur") << std::optional<double>(-1234.5) << "EUR" << "\u2212EUR 1,234.50";
        QTest::newRow("million") << std::optional<double>(1000000) << "GBP" << "GBP 1,000,000.00";
        QTest::newRow("negative zero") << std::optional<double>(-0.0) << "USD" << "$0.00";
        // The sign has to follow the rounded value: -0.004 becomes 0.00, and a minus in front of
        // zero would mislead.
        QTest::newRow("rounds to zero") << std::optional<double>(-0.004) << "USD" << "$0.00";
        // Rounding to cents carries through to the thousands separator: 999.999 becomes 1,000.00.
        QTest::newRow("cents carry") << std::optional<double>(999.999) << "USD" << "$1,000.00";
        // No value is a dash, which keeps "unknown" apart from a real zero.
        QTest::newRow("none") << std::optional<double>() << "USD" << "—";
    }
    void amountText()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, currency);
        QFETCH(QString, expected);
        QCOMPARE(amount(value, currency), expected);
    }

    // The card is told that it is connected, yet without a snapshot it must claim no freshness and
    // show no number.
    void withoutSnapshotShowsPlaceholders()
    {
        AccountBalanceCard card(QStringLiteral("51234"), QStringLiteral("Broker-Live"), std::nullopt, true);
        QCOMPARE(text(card, "accountHeading"), QStringLiteral("ACCOUNT · #51234"));
        QCOMPARE(text(card, "serverName"), QStringLiteral("Broker-Live"));
        // The marker from text(): the label is absent, not merely empty.
        QCOMPARE(text(card, "freshness"), QStringLiteral("<none>"));
        QCOMPARE(card.balanceText()->text(), QStringLiteral("—"));
        QCOMPARE(text(card, "accountTerms"), QStringLiteral("Waiting for verified account values"));
        QCOMPARE(tileTexts(card, "balance-figure-value"), QStringList(6, QStringLiteral("\u2014")));
        // Fixes the labels and their order, on which the list of values in
        // withSnapshotShowsFigures depends.
        QCOMPARE(tileTexts(card, "balance-figure-label"),
                 QStringLiteral("EQUITY|FLOATING P&L|FREE MARGIN|DEPOSITS|WITHDRAWALS|NET DEPOSITS").split(QLatin1Char('|')));
    }

    void withSnapshotShowsFigures_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<std::optional<qint64>>("leverage");
        QTest::addColumn<QString>("freshness");
        QTest::addColumn<QString>("terms");
        // With a known leverage the terms read "USD · 500x"; the next row shows that the separator
        // goes too when the leverage is unknown.
        QTest::newRow("current") << true << std::optional<qint64>(500) << "Updated" << "USD · 500x";
        QTest::newRow("saved, leverage unknown") << false << std::optional<qint64>() << "Saved values" << "USD";
    }
    void withSnapshotShowsFigures()
    {
        QFETCH(bool, connected);
        QFETCH(std::optional<qint64>, leverage);
        QFETCH(QString, freshness);
        QFETCH(QString, terms);
        AccountBalanceCard card(QStringLiteral("7"), QStringLiteral("S"), snapshot(10844, 10500.5, QStringLiteral("USD"), leverage),
                                connected);
        QCOMPARE(text(card, "freshness"), freshness);
        QCOMPARE(text(card, "accountTerms"), terms);
        QCOMPARE(card.balanceText()->text(), QStringLiteral("$10,844.00"));
        // The second tile is equity minus balance: 10,500.50 - 10,844.00 = -343.50. The last three
        // stay dashes because the snapshot holds no deposits or withdrawals.
        QCOMPARE(tileTexts(card, "balance-figure-value"),
                 (QStringList{QStringLiteral("$10,500.50"), QStringLiteral("\u2212$343.50"), QStringLiteral("$9,000.00"),
                              QStringLiteral("\u2014"), QStringLiteral("\u2014"), QStringLiteral("\u2014")}));
    }

    void tileColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("textScale");
        QTest::addColumn<int>("columns");
        // 260 is the narrowest width with three columns at normal text size. Larger text needs
        // wider tiles, so 400 at a scale of 1.5 falls back to two.
        QTest::newRow("260 wide") << 260 << 1.0 << 3;
        QTest::newRow("259 wide") << 259 << 1.0 << 2;
        QTest::newRow("large text") << 400 << 1.5 << 2;
    }
    void tileColumns()
    {
        QFETCH(int, width);
        QFETCH(qreal, textScale);
        QFETCH(int, columns);
        // Declared before the settings on purpose. The settings are on the stack and also a child
        // of root; being destroyed first, they leave root's list of children before root deletes
        // what remains in it.
        QWidget root;
        velk::ui::FakePlatformSettings settings;
        settings.setParent(&root);
        settings.setTextScale(textScale);
        auto* card = new AccountBalanceCard(QStringLiteral("7"), QStringLiteral("S"),
                                            snapshot(1, 1, QStringLiteral("USD"), std::nullopt), true, &root);
        root.show();
        // Sized directly and after show(), so that the width under test is not the one the card's
        // own layout gave.
        card->tiles()->resize(width, 200);
        QCOMPARE(card->tiles()->columns(), columns);
        // Tiles of one row share a top and split the width with 12-point gaps.
        const auto tiles = card->tiles()->tiles();
        QCOMPARE(tiles[1]->y(), tiles[0]->y());
        // With a zero-based index, tiles[columns] is the first tile of the second row.
        QVERIFY(tiles[columns]->y() >= tiles[0]->geometry().bottom() + BalanceTiles::rowGap);
        // QRect::right() is x + width - 1, hence the extra 1 taken off. One pixel of slack allows
        // for rounding: (260 - 2 * 12) / 3 is not a whole number.
        QVERIFY(qAbs(tiles[1]->x() - tiles[0]->geometry().right() - 1 - BalanceTiles::tileGap) <= 1);
    }
};

VELK_TEST_MAIN(TestAccountBalanceCard)
#include "test_account_balance_card.moc"
