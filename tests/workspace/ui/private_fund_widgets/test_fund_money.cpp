// Fund money texts, written from the cents' own digits: the same under any
// default locale, exact for every 64-bit amount, and equal to the
// workspace's money() wherever a double holds the amount exactly.

#include "tests/support/test_main.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/theme/theme.h"

#include <QLocale>
#include <QWidget>

#include <limits>

using namespace velk::ui;

// U+2212 and not the ASCII hyphen; the texts are compared character by character, so a "-" in the
// output fails.
static const QString minusSign = QString(QChar(u'\u2212'));

class TestFundMoney : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<bool>("signedAmount");
        QTest::addColumn<QString>("text");
        for (const char* locale : {"en_US", "de_DE"}) {
            // Streams the locale as the first column, so a row goes on with cents, signedAmount
            // and text in the order of the addColumn calls.
            auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", locale, name) << QString::fromLatin1(locale);
            };
            row("million") << qint64(100000000) << false << "$1,000,000.00";
            row("one cent signed") << qint64(1) << true << "+$0.01";
            row("grouped") << qint64(123456) << false << "$1,234.56";
            row("negative") << qint64(-5) << false << minusSign + QStringLiteral("$0.05");
            row("negative signed") << qint64(-5) << true << minusSign + QStringLiteral("$0.05");
            row("zero signed") << qint64(0) << true << "$0.00";
            // The magnitude, 2^63 cents, is one more than qint64 can hold, so negating the amount
            // as a qint64 would overflow.
            row("most negative") << std::numeric_limits<qint64>::min() << false
                                 << minusSign + QStringLiteral("$92,233,720,368,547,758.08");
            row("most positive") << std::numeric_limits<qint64>::max() << true << "+$92,233,720,368,547,758.07";
            // 2^53 + 1 is the first whole number a double can't hold: it would round to
            // 9007199254740992 and the text would end in .92.
            row("above 2^53 cents") << qint64(9007199254740993) << false << "$90,071,992,547,409.93";
        }
    }
    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, cents);
        QFETCH(bool, signedAmount);
        QFETCH(QString, text);
        // The default locale is process-wide, so it is set for the row and put back to en_US after
        // the comparison.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(fundMoney(cents, signedAmount), text);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void agreesWithMoneyWhereDoublesAreExact()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        for (qint64 cents : {qint64(0), qint64(7), qint64(99), qint64(100), qint64(123456789), qint64(99999999999)}) {
            QCOMPARE(fundMoney(cents), money(double(cents) / 100));
        }
    }

    void roundMoney()
    {
        QCOMPARE(fundRoundMoney(1000000), QStringLiteral("$10,000"));
        // Whole dollars lose their cents, other amounts keep both digits: 1010 cents is $10.10,
        // not $10.1.
        QCOMPARE(fundRoundMoney(1010), QStringLiteral("$10.10"));
        QCOMPARE(fundRoundMoney(500050), QStringLiteral("$5,000.50"));
        QCOMPARE(fundRoundMoney(-100), minusSign + QStringLiteral("$1"));
    }

    void resultColours()
    {
        for (bool dark : {false, true}) {
            QWidget root;
            applyVelkTheme(&root, velkTheme(dark, true));
            QCOMPARE(_dark(&root), dark);
            QCOMPARE(fundResultColor(&root, 5), velkTone(dark, accent::green));
            QCOMPARE(fundResultColor(&root, -5), velkTone(dark, accent::red));
            // Zero counts as neither gain nor loss and takes the scheme's onSurface.
            QCOMPARE(fundResultColor(&root, 0), velkTheme(dark, true).scheme.onSurface);
        }
        // Shows that the dark tone really differs from the plain accent; otherwise the comparisons
        // above would also pass with an untoned green.
        QVERIFY(velkTone(true, accent::green) != accent::green);
    }
};

VELK_TEST_MAIN(TestFundMoney)
#include "test_fund_money.moc"
