/*
 * Checks the profile settings value types from the outside: the JSON they write, the key that
 * identifies a calculation, the range they select, and the exact sentence with which bad input is
 * refused. It also covers enum names, UTC timestamp parsing and timeframe lengths. QtTest runs the
 * private slots, and a slot whose name ends in _data fills the table that its namesake then reads
 * row by row through QFETCH. The refusal tests go through argumentError, which turns a thrown
 * ChartArgumentError into text so that accepted and refused rows share one comparison.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"

#include <QtTest>

#include <cmath>

using velk::Json;
using namespace velk::workspace;

namespace {

const QString rowsSentence = QStringLiteral("Profile rows1\u2013500 and value area0\u2013100% required");
const QString appearanceSentence = QStringLiteral("Valid bounded profile appearance required");
const QString rangeSentence = QStringLiteral("Ordered chart timestamps required");

class TestProfileSettings : public QObject {
    Q_OBJECT

    // The sentence of the value's argument error, or nothing when it is built.
    template <typename Value, typename Fields>
    static QString argumentError(const Fields& fields)
    {
        // Only ChartArgumentError is turned into text. Another exception type leaves the helper
        // and fails the test instead of passing for a refusal.
        try {
            // The built value is discarded on purpose, since only whether the constructor throws
            // matters here.
            static_cast<void>(Value(fields));
            return QString();
        } catch (const ChartArgumentError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void defaultsWriteTheirJson()
    {
        const NativeProfileSettings settings;
        // The comparison is on bytes, so key order and number format count as well as the values:
        // a reordered key or 24.0 in place of 24 fails.
        QCOMPARE(velk::models::encodeJson(settings.toJson()),
                 QByteArray(R"({"schema":1,"mode":"visible","rowCount":24,"valueArea":0.7,"fixedStart":0,"fixedEnd":0,)"
                            R"("appearance":{"placement":"right","display":"upDown","widthFraction":0.25,"opacity":0.3,)"
                            R"("upColor":null,"downColor":null,"levelColor":null,"showPoc":true,"showValueArea":true,)"
                            R"("showLabels":true,"lineStyle":"solid","lineWidth":1.5}})"));
        QCOMPARE(settings.calculationKey(), QStringLiteral("[24,0.7]"));

        // Fields left out of the designated initialisers keep their defaults, which is why the
        // expected text still has widthFraction 0.25 and a null downColor. The initialisers must
        // stay in the order in which the members are declared.
        const NativeProfileSettings fixed({.mode = NativeProfileRangeMode::fixed,
                                           .rowCount = 7,
                                           .valueArea = 1,
                                           .fixedStart = 10,
                                           .fixedEnd = 20,
                                           .appearance = NativeProfileAppearance({.placement = NativeProfilePlacement::left,
                                                                                  .display = NativeProfileDisplay::delta,
                                                                                  .opacity = 1,
                                                                                  .upColor = QStringLiteral("#A1b2C3"),
                                                                                  .showPoc = false,
                                                                                  .lineStyle = NativeProfileLineStyle::dotted,
                                                                                  .lineWidth = 4})});
        // The whole numbers given for valueArea, opacity and lineWidth come out as 1.0, 1.0 and
        // 4.0 because those fields are doubles, while rowCount stays 7. The colour keeps its mixed
        // case.
        QCOMPARE(velk::models::encodeJson(fixed.toJson()),
                 QByteArray(R"({"schema":1,"mode":"fixed","rowCount":7,"valueArea":1.0,"fixedStart":10,"fixedEnd":20,)"
                            R"("appearance":{"placement":"left","display":"delta","widthFraction":0.25,"opacity":1.0,)"
                            R"("upColor":"#A1b2C3","downColor":null,"levelColor":null,"showPoc":false,"showValueArea":true,)"
                            R"("showLabels":true,"lineStyle":"dotted","lineWidth":4.0}})"));
        QCOMPARE(fixed.calculationKey(), QStringLiteral("[7,1.0]"));
    }

    void calculationKeyAndRangeIgnoreWhatDoesNotChangeTheProfile()
    {
        // Both keep 24 rows and a value area of 0.7, so both keys are [24,0.7]; neither the stored
        // fixed range nor the opacity enters the key.
        const NativeProfileSettings a({.fixedStart = 1, .fixedEnd = 2});
        const NativeProfileSettings b({.appearance = NativeProfileAppearance({.opacity = 0.9})});
        QCOMPARE(a.calculationKey(), b.calculationKey());
        QVERIFY(a.calculationKey() != NativeProfileSettings({.rowCount = 25}).calculationKey());

        // In the default visible mode the caller's range is handed back and the stored 1 to 2 is
        // ignored. Without a visible range there is nothing to hand back.
        const NativeChartTimeRange visible(100, 200);
        QCOMPARE(a.range(visible), std::optional<NativeChartTimeRange>(visible));
        QVERIFY(!a.range(std::nullopt));
        // In fixed mode the stored bounds win over the visible 100 to 200.
        const NativeProfileSettings fixed({.mode = NativeProfileRangeMode::fixed, .fixedStart = 1, .fixedEnd = 2});
        QCOMPARE(fixed.range(visible), std::optional<NativeChartTimeRange>(NativeChartTimeRange(1, 2)));
    }

    void settingsRefuseOutOfBoundsValues_data()
    {
        // The values streamed into a row must have exactly the column's type, or QtTest aborts;
        // hence the qint64(0) casts below.
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<double>("valueArea");
        QTest::addColumn<qint64>("fixedStart");
        QTest::addColumn<qint64>("fixedEnd");
        QTest::addColumn<QString>("error");
        // A null error string means that the settings must be built.
        QTest::newRow("1 row") << 1 << 0.7 << qint64(0) << qint64(0) << QString();
        QTest::newRow("500 rows, value area 0") << 500 << 0.0 << qint64(0) << qint64(0) << QString();
        QTest::newRow("0 rows") << 0 << 0.7 << qint64(0) << qint64(0) << rowsSentence;
        QTest::newRow("501 rows") << 501 << 0.7 << qint64(0) << qint64(0) << rowsSentence;
        QTest::newRow("value area 1.01") << 24 << 1.01 << qint64(0) << qint64(0) << rowsSentence;
        // Comparisons with NaN are false, so a check written as "below 0 or above 1" would let
        // this value through.
        QTest::newRow("value area NaN") << 24 << std::nan("") << qint64(0) << qint64(0) << rowsSentence;
        // Rows and range are both wrong here, and the rows sentence is expected: this fixes the
        // order of the checks.
        QTest::newRow("rows before range") << 0 << 0.7 << qint64(10) << qint64(5) << rowsSentence;
        // The mode stays at its default, visible, where the fixed range is not used, yet 10 to 5
        // is still refused.
        QTest::newRow("unordered range while visible") << 24 << 0.7 << qint64(10) << qint64(5) << rangeSentence;
        // The pair -1 and 5 is in order, so it is the negative start alone that is refused.
        QTest::newRow("negative start") << 24 << 0.7 << qint64(-1) << qint64(5) << rangeSentence;
    }

    void settingsRefuseOutOfBoundsValues()
    {
        QFETCH(int, rowCount);
        QFETCH(double, valueArea);
        QFETCH(qint64, fixedStart);
        QFETCH(qint64, fixedEnd);
        QFETCH(QString, error);
        const NativeProfileSettingsFields fields{
            .rowCount = rowCount, .valueArea = valueArea, .fixedStart = fixedStart, .fixedEnd = fixedEnd};
        QCOMPARE(argumentError<NativeProfileSettings>(fields), error);
    }

    void appearanceRefusesOutOfBoundsValues_data()
    {
        QTest::addColumn<double>("widthFraction");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("lineWidth");
        QTest::addColumn<QString>("color"); // tried as each of the three colours
        QTest::addColumn<bool>("valid");
        // A null string stands for "no colour". The test tells it apart with isNull(), so an empty
        // but non-null string would be passed on as a colour.
        const QString none;
        QTest::newRow("lower bounds") << 0.05 << 0.0 << 0.5 << QStringLiteral("#A1b2C3") << true;
        QTest::newRow("upper bounds") << 0.6 << 1.0 << 4.0 << none << true;
        QTest::newRow("width 0.04") << 0.04 << 0.3 << 1.5 << none << false;
        QTest::newRow("opacity infinite") << 0.25 << double(INFINITY) << 1.5 << none << false;
        QTest::newRow("line 4.01") << 0.25 << 0.3 << 4.01 << none << false;
        QTest::newRow("colour #abc") << 0.25 << 0.3 << 1.5 << QStringLiteral("#abc") << false;
        QTest::newRow("colour without #") << 0.25 << 0.3 << 1.5 << QStringLiteral("a1b2c3") << false;
        // In many regular expression dialects $ also matches just before a final line feed, so a
        // pattern that ends in $ could accept this text.
        QTest::newRow("colour with line feed") << 0.25 << 0.3 << 1.5 << QStringLiteral("#a1b2c3\n") << false;
    }

    void appearanceRefusesOutOfBoundsValues()
    {
        QFETCH(double, widthFraction);
        QFETCH(double, opacity);
        QFETCH(double, lineWidth);
        QFETCH(QString, color);
        QFETCH(bool, valid);
        const std::optional<QString> colour = color.isNull() ? std::nullopt : std::optional<QString>(color);
        const NativeProfileAppearanceFields base{.widthFraction = widthFraction, .opacity = opacity,
                                                 .lineWidth = lineWidth};
        for (int role = 0; role < 3; ++role) {
            // A fresh copy for each role keeps the colour from the previous pass out, so exactly
            // one colour field is under test at a time.
            NativeProfileAppearanceFields fields = base;
            (role == 0 ? fields.upColor : role == 1 ? fields.downColor : fields.levelColor) = colour;
            QCOMPARE(argumentError<NativeProfileAppearance>(fields), valid ? QString() : appearanceSentence);
        }
    }

    void enumerationsReadBackByName()
    {
        QCOMPARE(nativeProfileName(NativeProfileSavePhase::held), QStringLiteral("held"));
        QCOMPARE(nativeProfileName(NativeProfilePhase::incomplete), QStringLiteral("incomplete"));
        // The lookup is case-sensitive: "total" finds its value, "Total" finds none.
        QVERIFY(enumByName<NativeProfileDisplay>(nativeProfileDisplayNames, u"total") == NativeProfileDisplay::total);
        QVERIFY(!enumByName<NativeProfileDisplay>(nativeProfileDisplayNames, u"Total"));
    }

    void parsesWholeUtcSeconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("error");
        const QString form = QStringLiteral("Whole seconds in UTC required");
        const QString calendar = QStringLiteral("Invalid calendar date");
        const QString floor = QStringLiteral("Profile timestamps start at1970");
        // 2024-01-01 is 1,704,067,200; one day adds 86,400 and 03:04:05 adds 11,045, which gives
        // 1,704,164,645.
        const qint64 s = 1'704'164'645; // 2024-01-02T03:04:05Z
        QTest::newRow("plain") << QStringLiteral("2024-01-02T03:04:05Z") << s << QString();
        QTest::newRow(".000") << QStringLiteral("2024-01-02T03:04:05.000Z") << s << QString();
        QTest::newRow("white space around") << QStringLiteral(" \n\u30002024-01-02T03:04:05Z\t\u2028") << s << QString();
        QTest::newRow("epoch") << QStringLiteral("1970-01-01T00:00:00.000Z") << qint64(0) << QString();
        QTest::newRow("leap day") << QStringLiteral("2024-02-29T00:00:00Z") << qint64(1'709'164'800) << QString();
        // A fraction is accepted as .000 above but refused as .5. In the refused rows the seconds
        // column is not compared, because the parser throws first.
        QTest::newRow("half second") << QStringLiteral("2024-01-02T03:04:05.5Z") << qint64(0) << form;
        QTest::newRow("lower-case t") << QStringLiteral("2024-01-02t03:04:05Z") << qint64(0) << form;
        QTest::newRow("lower-case z") << QStringLiteral("2024-01-02T03:04:05z") << qint64(0) << form;
        QTest::newRow("offset") << QStringLiteral("2024-01-02T03:04:05+00:00") << qint64(0) << form;
        QTest::newRow("no seconds") << QStringLiteral("2024-01-02T03:04Z") << qint64(0) << form;
        QTest::newRow("white space inside") << QStringLiteral("2024-01-02 T03:04:05Z") << qint64(0) << form;
        QTest::newRow("31 April") << QStringLiteral("2024-04-31T00:00:00Z") << qint64(0) << calendar;
        QTest::newRow("29 February 2023") << QStringLiteral("2023-02-29T00:00:00Z") << qint64(0) << calendar;
        QTest::newRow("month 13") << QStringLiteral("2024-13-01T00:00:00Z") << qint64(0) << calendar;
        // The shape is right, so this passes the form check and fails as a calendar value; leap
        // seconds are not accepted.
        QTest::newRow("second 60") << QStringLiteral("2024-01-01T00:00:60Z") << qint64(0) << calendar;
        QTest::newRow("1960") << QStringLiteral("1960-06-01T00:00:00Z") << qint64(0) << floor;
        QTest::newRow("last second of 1969") << QStringLiteral("1969-12-31T23:59:59Z") << qint64(0) << floor;
        // Year 0 is a leap year in the proleptic Gregorian calendar, so 29 February exists and the
        // text reaches the 1970 check instead of failing as a calendar date.
        QTest::newRow("year 0") << QStringLiteral("0000-02-29T00:00:00Z") << qint64(0) << floor;
    }

    void parsesWholeUtcSeconds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QFETCH(QString, error);
        try {
            QCOMPARE(parseNativeProfileUtc(text), seconds);
            // Reached only when the parser returned, so a row that expects an error fails here if
            // it got past the comparison above. The catch covers the reverse: a message thrown for
            // a valid row differs from the empty error.
            QVERIFY(error.isEmpty());
        } catch (const ChartFormatError& failure) {
            QCOMPARE(failure.message(), error);
        }
    }

    void intervalSecondsOfTimeframes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("seconds"); // 0: none
        const QList<std::pair<const char16_t*, qint64>> table = {
            {u"M1", 60},         {u"M5", 300},        {u"M15", 900},       {u"M30", 1'800},
            {u"H1", 3'600},      {u"H4", 14'400},     {u"D", 86'400},      {u"D1", 86'400},
            {u"W", 604'800},     {u"W1", 604'800},    {u"D31", 2'678'400}, {u"M44640", 2'678'400},
            {u"M007", 420},      {u"D32", 0},         {u"W5", 0},          {u"M0", 0},
            {u"MN1", 0},         {u"m5", 0},          {u"H", 0},           {u"M", 0},
            {u"M+5", 0},         {u"M99999999999999999999", 0},            {u"M2678401", 0},
            {u"D\u0661", 0},     {u"", 0},
        };
        for (const auto& [code, seconds] : table) {
            const QString text = QString::fromUtf16(code);
            // The empty code gets a readable row name, so that a failure can be told from the
            // others.
            QTest::newRow(qPrintable(text.isEmpty() ? QStringLiteral("empty") : text)) << text << seconds;
        }
    }

    void intervalSecondsOfTimeframes()
    {
        QFETCH(QString, code);
        QFETCH(qint64, seconds);
        QCOMPARE(nativeChartIntervalSeconds(code).value_or(0), seconds);
    }
};

} // namespace

// A Q_OBJECT class defined in a .cpp needs its generated moc file included after the class, or its
// meta-object is missing at link time.
VELK_TEST_GUILESS_MAIN(TestProfileSettings)
#include "test_profile_settings.moc"
