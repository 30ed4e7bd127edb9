/*
 * Checks how the research pages write times, numbers, prices and money, which tones they use and
 * how a detail row is built. The formatters are plain functions from a value to a text, with a
 * dash for what is missing or cannot be shown, so they are tested by table. The tones and the row
 * depend on the theme of a widget, so those tests apply one first.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/research/research_formats.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QLocale>
#include <QtTest>

#include <cmath>

using velk::ui::ResearchFormats;

class TestResearchFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and data row, which also undoes the German default that the stamp
    // test sets.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void stampReadsInTheBrokerDayInEnglish_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // 17:00 UTC on 31 December is already midnight of the new year in UTC+7.
        QTest::newRow("new year in UTC+7") << 1735664400.0 << QStringLiteral("1 Jan 2025 · 00:00");
        QTest::newRow("epoch") << 0.0 << QStringLiteral("1 Jan 1970 · 07:00");
        // The next whole second is 18:10:00. Rounding up would show that minute, cutting the
        // fraction keeps 18:09.
        QTest::newRow("fraction cut, not rounded") << 1741000199.9999 << QStringLiteral("3 Mar 2025 · 18:09");
        // Far outside what a date can hold, so it must end as a dash and not overflow.
        QTest::newRow("beyond every date") << 1e300 << QStringLiteral("—");
    }

    void stampReadsInTheBrokerDayInEnglish()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // The machine's language does not reach the month names.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(ResearchFormats::stamp(seconds), text);
        QCOMPARE(ResearchFormats::stamp(std::nullopt), QStringLiteral("—"));
    }

    void numbersAndPrices_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // −0.125 is exact in binary and so a true half: it goes to −0.13, not to the even −0.12.
        QTest::newRow("num half away from zero") << "num" << -0.125 << "-0.13";
        // The double nearest to 1.005 lies just below it, and plain rounding to two places would
        // give 1.00. The expected 1.01 follows the decimal digits as written.
        QTest::newRow("num judged as written") << "num" << 1.005 << "1.01";
        // A value that rounds to zero also loses its minus sign.
        QTest::newRow("num rounding to zero") << "num" << -0.001 << "0.00";
        QTest::newRow("num not finite") << "num" << std::nan("") << "—";
        // The instrument decides the decimals: three for yen pairs and gold, five for the euro
        // pair.
        QTest::newRow("yen price") << "USD_JPY" << 151.2 << "151.200";
        QTest::newRow("gold price") << "XAU_USD" << 2345.5 << "2345.500";
        QTest::newRow("euro price") << "EUR_USD" << 1.0845 << "1.08450";
        QTest::newRow("price not finite") << "EUR_USD" << double(INFINITY) << "—";
        QTest::newRow("money") << "money" << -80.25 << "-$80.25";
        // The value is already in percent, so it is not multiplied by 100.
        QTest::newRow("percent") << "percent" << 12.345 << "12.3%";
    }

    void numbersAndPrices()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, text);
        // Any format other than the three words is passed on as the instrument of a price.
        const QString shown = format == QLatin1String("num")       ? ResearchFormats::num(value)
                              : format == QLatin1String("money")   ? ResearchFormats::money(value)
                              : format == QLatin1String("percent") ? ResearchFormats::percent(value)
                                                                   : ResearchFormats::price(value, format);
        QCOMPARE(shown, text);
    }

    void signColoursFollowTheTheme()
    {
        QWidget light;
        velk::ui::applyVelkTheme(&light, velk::ui::velkTheme(false, true));
        QWidget dark;
        velk::ui::applyVelkTheme(&dark, velk::ui::velkTheme(true, true));
        // The tone is chosen by the theme of the widget passed in. Neither a missing value nor
        // zero counts as a loss; −0.01 already does.
        QCOMPARE(ResearchFormats::signTone(&light, std::nullopt), QColor::fromRgba(0xFF087D74));
        QCOMPARE(ResearchFormats::signTone(&light, -0.01), QColor::fromRgba(0xFFC3465B));
        QCOMPARE(ResearchFormats::signTone(&dark, 0.0), QColor::fromRgba(0xFF68CABC));
        QCOMPARE(ResearchFormats::sideTone(&dark, false), QColor::fromRgba(0xFFFF94A5));
        QCOMPARE(ResearchFormats::neutralTone(&dark), QColor::fromRgba(0xFF8DB5FF));
    }

    void detailRowShowsPlainText()
    {
        // Under the theme, whose style sheet gives every text role its weight.
        QWidget themed;
        velk::ui::applyVelkTheme(&themed, velk::ui::velkTheme(false, true));
        // Left to itself a QLabel guesses the format and would render these tags, so the row has
        // to set plain text for both labels.
        QWidget* row = ResearchFormats::detail(QStringLiteral("<b>Net</b>"), QStringLiteral("<i>$5</i>"), &themed);
        const auto* label = row->findChild<QLabel*>(QStringLiteral("research-detail-label"));
        const auto* value = row->findChild<QLabel*>(QStringLiteral("research-detail-value"));
        QVERIFY(label && value);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(value->textFormat(), Qt::PlainText);
        QCOMPARE(value->text(), QStringLiteral("<i>$5</i>"));
        QVERIFY(value->alignment() & Qt::AlignRight);
        // Weights from a style sheet reach a label's font when it is polished for showing, so the
        // window must be exposed before they are read.
        themed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&themed));
        QCOMPARE(value->font().weight(), QFont::DemiBold);
        QCOMPARE(label->font().weight(), QFont::Normal);
    }
};

VELK_TEST_MAIN(TestResearchFormats)
#include "test_research_formats.moc"
