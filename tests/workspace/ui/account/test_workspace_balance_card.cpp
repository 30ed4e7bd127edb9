/*
 * Builds the balance card from account JSON and compares each text it shows with the expected one.
 * The table tests run once per data row: the row's values go through decodeJson into a fresh card,
 * and labels and figures are read back from it. Missing or unusable values must appear as a dash,
 * not as zero. The last test covers the state pill, the cutting of a long server name and the text
 * format of the heading. The expected amounts rely on the US English locale set before the first
 * test.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/account/account_balance_card.h"
#include "workspace/ui/components/cards.h"

#include <QLabel>
#include <QLocale>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

namespace {

// Decodes from UTF-8 because the expected texts hold non-ASCII characters such as the middle dot
// and the long dash.
QStringList balanceTexts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// Q_OBJECT in a .cpp needs the .moc include at the end of the file; without it the meta-object
// that lists these slots is undefined.
class TestWorkspaceBalanceCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The grouping comma and decimal point in texts such as "$1,000.00" follow the default locale,
    // so it is fixed here and not left to the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void figures_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QStringList>("shown"); // heading, terms, balance, equity, floating, free margin
        // Floating is equity less balance: 1100.5 - 1000 gives $100.50. With no currency sent, the
        // terms say USD and amounts take the dollar sign.
        QTest::newRow("no currency: dollars")
            << QByteArray(R"({"login":5001,"server":"Exness-MT5Real8","leverage":500,"balance":1000,"equity":1100.5,"freeMargin":900})")
            << balanceTexts({"ACCOUNT · #5001", "USD · 500x", "$1,000.00", "$1,100.50", "$100.50", "$900.00"});
        // Login and leverage arrive as text here and must read the same as numbers. 1000 - 1234.5
        // is -234.50, with the minus ahead of the currency code.
        QTest::newRow("another currency")
            << QByteArray(R"({"login":"77","currency":"EUR","leverage":"200","balance":1234.5,"equity":1000})")
            << balanceTexts({"ACCOUNT · #77", "EUR · 200x", "EUR 1,234.50", "EUR 1,000.00", "-EUR 234.50", "—"});
        QTest::newRow("no leverage, no login")
            << QByteArray(R"({"balance":10})") << balanceTexts({"ACCOUNT · #—", "USD · —x", "$10.00", "—", "—", "—"});
        // The text "260" is not taken as a number, so equity is a dash, and so is floating, which
        // needs both values.
        QTest::newRow("equity not a number")
            << QByteArray(R"({"login":"1","leverage":100,"balance":250,"equity":"260"})")
            << balanceTexts({"ACCOUNT · #1", "USD · 100x", "$250.00", "—", "—", "—"});
        QTest::newRow("empty texts read as missing")
            << QByteArray(R"({"login":"","currency":"","leverage":"","balance":null})")
            << balanceTexts({"ACCOUNT · #—", "USD · —x", "—", "—", "—", "—"});
    }

    void figures()
    {
        QFETCH(QByteArray, account);
        QFETCH(QStringList, shown);
        AccountBalanceCard card(models::decodeJson(account), true, false, std::nullopt, std::nullopt);
        QCOMPARE(card.headingLabel()->text(), shown[0]);
        QCOMPARE(card.termsLabel()->text(), shown[1]);
        QCOMPARE(card.balanceText()->text(), shown[2]);
        QCOMPARE(card.figureValue(QStringLiteral("Equity")), shown[3]);
        QCOMPARE(card.figureValue(QStringLiteral("Floating P&L")), shown[4]);
        QCOMPARE(card.figureValue(QStringLiteral("Free margin")), shown[5]);
        // figureValue looks a figure up by its label, so the checks above would pass in whatever
        // order the card lists them. The order is compared on its own.
        QStringList order;
        for (const AccountBalanceFigure* figure : card.figures())
            order << figure->label();
        QCOMPARE(order, balanceTexts({"Equity", "Floating P&L", "Free margin", "Deposits", "Withdrawals", "Net deposits"}));
    }

    void cashFlows_data()
    {
        QTest::addColumn<std::optional<double>>("deposits");
        QTest::addColumn<std::optional<double>>("withdrawals");
        QTest::addColumn<QStringList>("shown"); // deposits, withdrawals, net
        QTest::newRow("both") << std::optional<double>(1000) << std::optional<double>(250.5)
                              << balanceTexts({"$1,000.00", "$250.50", "$749.50"});
        // One unknown side leaves the net unknown too; treating it as zero would wrongly give
        // $1,000.00.
        QTest::newRow("withdrawals unknown") << std::optional<double>(1000) << std::optional<double>()
                                             << balanceTexts({"$1,000.00", "—", "—"});
        QTest::newRow("neither") << std::optional<double>() << std::optional<double>() << balanceTexts({"—", "—", "—"});
    }

    void cashFlows()
    {
        QFETCH(std::optional<double>, deposits);
        QFETCH(std::optional<double>, withdrawals);
        QFETCH(QStringList, shown);
        AccountBalanceCard card(models::decodeJson(R"({"balance":1})"), false, false, deposits, withdrawals);
        QCOMPARE(card.figureValue(QStringLiteral("Deposits")), shown[0]);
        QCOMPARE(card.figureValue(QStringLiteral("Withdrawals")), shown[1]);
        QCOMPARE(card.figureValue(QStringLiteral("Net deposits")), shown[2]);
    }

    void stateAndServer()
    {
        const Json account = models::decodeJson(
            R"({"server":"A very long broker server name that cannot fit on two short lines of a narrow card at all"})");
        // With both flags set the pill says Sample, so the sample flag wins over the connected
        // one.
        AccountBalanceCard sample(account, true, true, std::nullopt, std::nullopt);
        QCOMPARE(sample.statePill()->label()->text(), QStringLiteral("Sample"));
        AccountBalanceCard connected(account, true, false, std::nullopt, std::nullopt);
        QCOMPARE(connected.statePill()->label()->text(), QStringLiteral("Connected"));
        AccountBalanceCard checking(account, false, false, std::nullopt, std::nullopt);
        QCOMPARE(checking.statePill()->label()->text(), QStringLiteral("Checking"));

        // The server takes at most two lines, the second cut short.
        checking.resize(320, 420);
        checking.show();
        // The line breaks depend on the laid-out width, so the window has to be exposed at 320
        // pixels before the lines are read.
        QVERIFY(QTest::qWaitForWindowExposed(&checking));
        const QStringList lines = checking.serverText()->shownLines();
        QCOMPARE(lines.size(), 2);
        // 0x2026 is the ellipsis character that marks the cut.
        QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
        // Markup is not read as markup.
        AccountBalanceCard plain(models::decodeJson(R"({"login":"<b>1</b>"})"), false, false, std::nullopt, std::nullopt);
        // In plain text format a login of "<b>1</b>" shows its tags as characters instead of
        // turning bold.
        QCOMPARE(plain.headingLabel()->textFormat(), Qt::PlainText);
    }
};

} // namespace

VELK_TEST_MAIN(TestWorkspaceBalanceCard)

#include "test_workspace_balance_card.moc"
