/*
 * Keeps the appearance of a chart as checked setting values, converts them from and to JSON, and
 * works out the colours to show for a theme. One table with a row per setting drives parsing,
 * defaults and output, and its row order is also the index into the value slots. Stored JSON goes
 * through `read`, which lays it over the defaults of its version and passes the merged object to
 * the constructor, where ranges, choices and combinations are checked. Edits and render copies
 * take the same way round: `toJson`, changed keys, then `read` again, so the object itself is not
 * changed. Version 1 and version 2 objects differ in defaults, in which settings follow others and
 * in how colour roles are resolved.
 */
#include "workspace/core/native_chart/documents/appearance.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_price_format.h"
#include "workspace/core/native_chart/series/chart_time.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velk::workspace {

namespace chart_appearance_detail {

using AppearanceSetting = NativeChartSetting;

// Decides which check the constructor applies and which part of a slot holds the value: text for
// choices, zones and colours, a flag, or a real. The first two kinds do not use their slot; they
// are kept in `_version` and `_overriddenRoles`.
enum class AppearanceKind {
    version,
    overrides,
    choice,
    colour,
    flag,
    real,
    // A real or absent (JSON null).
    optionalReal,
    // A colour text or absent (JSON null: automatic).
    optionalColour,
    // A time-zone setting.
    zone,
};

// One row of the settings table: everything the constructor, `read` and
// `toJson` need to know of a setting.
struct AppearanceRow {
    AppearanceSetting setting;
    // A view of a string literal made by the macro below, so it stays valid for the whole run.
    QStringView key;
    AppearanceKind kind;
    // The version 2 default and the version 1 value; null where the setting
    // follows another one or is absent.
    Json version2;
    // Read by `legacy` alone. The constructor falls back to `version2` even for a version 1
    // object.
    Json version1;
    // The setting whose settled value this one takes when not given.
    std::optional<AppearanceSetting> followsInVersion2;
    // The followed setting must stand earlier in the table, because the constructor copies its
    // slot while walking the rows in order. A row that follows in version 2 also follows in
    // version 1, and `read` relies on that when it picks the rows to erase.
    std::optional<AppearanceSetting> followsInVersion1;
    // Filled for rows of kind `choice` and used in both versions alike.
    QStringList choices;
    // The bounds of real values, read by `appearanceInRange`. `high` itself is allowed.
    double low = 0;
    double high = 0;
    // Whether `low` itself is refused.
    bool lowOpen = false;
};

// The constructor refuses with this sentence; `read` uses the next one for an unknown key or a
// wrong JSON type, before the constructor sees the value.
const QString appearanceReviewSentence = QStringLiteral("Review chart appearance values.");
const QString appearanceFieldSentence = QStringLiteral("Invalid chart appearance field.");

// Declared as not returning, so code after a guard, such as the use of `*role` in the constructor,
// runs only when the guard held.
[[noreturn]] void refuseAppearanceValues()
{
    throw ChartFormatError(appearanceReviewSentence);
}

// "legacy" is the version 1 default but stays a valid choice in version 2, since the choices of a
// row do not depend on the version.
const QStringList& appearanceDateFormats()
{
    static const QStringList formats{
        QStringLiteral("quarterShortYear"), QStringLiteral("quarterLongYear"), QStringLiteral("dayMonthShortYear"),
        QStringLiteral("monthShortYear"),   QStringLiteral("monthDayLongYear"), QStringLiteral("monthLongYear"),
        QStringLiteral("monthDay"),         QStringLiteral("dayMonth"),        QStringLiteral("isoLong"),
        QStringLiteral("isoShort"),         QStringLiteral("ymdShortSlashes"), QStringLiteral("ymdLongSlashes"),
        QStringLiteral("dmyLongDashes"),    QStringLiteral("dmyShortDashes"),  QStringLiteral("dmyShortSlashes"),
        QStringLiteral("dmyLongSlashes"),   QStringLiteral("mdyShortSlashes"), QStringLiteral("mdyLongSlashes"),
        QStringLiteral("legacy")};
    return formats;
}

Json appearanceText(const char* text)
{
    return Json(std::string(text));
}

AppearanceRow appearanceFlagRow(AppearanceSetting setting, QStringView key, bool version2, bool version1)
{
    return AppearanceRow{setting, key, AppearanceKind::flag, Json(version2), Json(version1)};
}

AppearanceRow appearanceColourRow(AppearanceSetting setting, QStringView key, const char* version2,
                                  const char* version1)
{
    return AppearanceRow{setting, key, AppearanceKind::colour, appearanceText(version2), appearanceText(version1)};
}

// A colour that takes another setting's value when not given: `version2` is
// its fixed version 2 default, or null when it follows in both versions.
AppearanceRow appearanceFollowingRow(AppearanceSetting setting, QStringView key, AppearanceKind kind, Json version2,
                                     AppearanceSetting follows)
{
    AppearanceRow row{setting, key, kind, std::move(version2), Json()};
    // A null default makes the setting follow in both versions, as gradientTop follows background.
    // With a fixed default it follows in version 1 only: a missing bullWickColor becomes "#089981"
    // in version 2 and the value of wickColor in version 1.
    if (row.version2.is_null()) {
        row.followsInVersion2 = follows;
    }
    row.followsInVersion1 = follows;
    return row;
}

AppearanceRow appearanceChoiceRow(AppearanceSetting setting, QStringView key, const char* version2,
                                  const char* version1, QStringList choices)
{
    AppearanceRow row{setting, key, AppearanceKind::choice, appearanceText(version2), appearanceText(version1)};
    row.choices = std::move(choices);
    return row;
}

AppearanceRow appearanceRealRow(AppearanceSetting setting, QStringView key, double version2, double version1,
                                double low, double high)
{
    AppearanceRow row{setting, key, AppearanceKind::real, Json(version2), Json(version1)};
    row.low = low;
    row.high = high;
    return row;
}

// The key is spelt once, as the setting's name.
#define VELK_APPEARANCE_SETTING(name) AppearanceSetting::name, QStringView(u"" #name)

// Rows are appended in the order of the setting enum, and the checks at the end hold the table to
// it. A new setting needs its enum value, the right count and a row at the same position.
std::vector<AppearanceRow> makeAppearanceRows()
{
    const QStringList themes{QStringLiteral("app"), QStringLiteral("light"), QStringLiteral("dark"),
                             QStringLiteral("custom")};
    const QStringList grids{QStringLiteral("both"), QStringLiteral("horizontal"), QStringLiteral("vertical"),
                            QStringLiteral("none")};
    const QStringList visibility{QStringLiteral("hover"), QStringLiteral("always"), QStringLiteral("never")};
    const QStringList lineStyles{QStringLiteral("solid"), QStringLiteral("dotted"), QStringLiteral("dashed")};
    const double infinity = std::numeric_limits<double>::infinity();
    // About 0.0968 for each side, so the two version 1 margins add up to about 0.194, well below
    // the limit of 0.95 on their sum.
    const double legacyMargin = 3.0 / 31.0;

    std::vector<AppearanceRow> rows;
    rows.reserve(nativeChartSettingCount);
    rows.push_back({VELK_APPEARANCE_SETTING(appearanceVersion), AppearanceKind::version, Json(2), Json(1)});
    rows.push_back({VELK_APPEARANCE_SETTING(colorOverrides), AppearanceKind::overrides, Json::array(), Json::array()});
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(theme), "app", "app", themes));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(background), "#ffffff", "#ffffff"));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(backgroundBottom), "#ffffff", "#f1f5fa"));
    rows.push_back(appearanceFollowingRow(VELK_APPEARANCE_SETTING(gradientTop), AppearanceKind::colour, Json(),
                                          AppearanceSetting::background));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(gradient), false, false));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(grid), "both", "both", grids));
    // Version 2 carries the strength of the grid in the colour: alpha 33 is 51 of 255, or 0.2,
    // with gridOpacity at 1. Version 1 has an opaque colour and a separate gridOpacity of 0.16,
    // which `colorForEditing` multiplies in.
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(gridColor), "#2e2e2e33", "#94a3b8"));
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(gridOpacity), 1, 0.16, 0, 1));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(textColor), "#0f0f0f", "#64748b"));
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(textSize), 12, 10, 8, 40));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(bullColor), "#089981", "#26a69a"));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(bearColor), "#f23645", "#ef5350"));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(wickColor), "#64748b", "#64748b"));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(borderColor), "#64748b", "#64748b"));
    rows.push_back(appearanceFollowingRow(VELK_APPEARANCE_SETTING(bullWickColor), AppearanceKind::colour,
                                          appearanceText("#089981"), AppearanceSetting::wickColor));
    rows.push_back(appearanceFollowingRow(VELK_APPEARANCE_SETTING(bearWickColor), AppearanceKind::colour,
                                          appearanceText("#f23645"), AppearanceSetting::wickColor));
    rows.push_back(appearanceFollowingRow(VELK_APPEARANCE_SETTING(bullBorderColor), AppearanceKind::colour,
                                          appearanceText("#089981"), AppearanceSetting::borderColor));
    rows.push_back(appearanceFollowingRow(VELK_APPEARANCE_SETTING(bearBorderColor), AppearanceKind::colour,
                                          appearanceText("#f23645"), AppearanceSetting::borderColor));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showBodies), true, true));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(colorByPreviousClose), false, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showWicks), true, true));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(matchWicks), false, true));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showBorders), true, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(crosshair), true, true));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(crosshairColor), "#9c9c9c", "#8b8fa3"));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(lastPriceLine), true, true));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showInstrumentLogo), true, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showTitle), true, true));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(titleFormat), "name", "symbol",
                                       {QStringLiteral("name"), QStringLiteral("symbol"),
                                        QStringLiteral("symbolName")}));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showChartValues), true, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showBarChangeValues), true, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showVolume), false, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showIndicatorTitles), true, true));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showIndicatorInputs), true, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showIndicatorValues), true, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showIndicatorBackground), true, false));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(scaleModesVisibility), "hover", "never", visibility));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(lockPriceToBarRatio), false, false));
    {
        // Null in both versions, which means no ratio. A given ratio must be above 0, since
        // `lowOpen` refuses 0 itself, and at most 1e12.
        AppearanceRow ratio{VELK_APPEARANCE_SETTING(priceToBarRatio), AppearanceKind::optionalReal, Json(), Json()};
        ratio.low = 0;
        ratio.lowOpen = true;
        ratio.high = 1e12;
        rows.push_back(std::move(ratio));
    }
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(scalePlacement), "auto", "right",
                                       {QStringLiteral("auto"), QStringLiteral("left"), QStringLiteral("right")}));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(noOverlappingLabels), true, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(plusButton), false, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(countdown), false, true));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showSymbolName), false, false));
    // In version 1 a missing value takes the settled lastPriceLine, so switching that line off
    // also switches this off unless it is given.
    rows.push_back(appearanceFollowingRow(VELK_APPEARANCE_SETTING(showSymbolValue), AppearanceKind::flag, Json(true),
                                          AppearanceSetting::lastPriceLine));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showIndicatorScaleNames), false, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showIndicatorScaleValues), true, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showHighLowValues), false, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(showHighLowLines), false, false));
    rows.push_back({VELK_APPEARANCE_SETTING(symbolLineColor), AppearanceKind::optionalColour, Json(), Json()});
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(symbolLineWidth), 1, 0.7, 0.5, 4));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(symbolValueMode), "scale", "scale",
                                       {QStringLiteral("scale"), QStringLiteral("priceAndPercentage")}));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(dayOfWeekLabels), true, false));
    // The choices are texts: the JSON number 24 is refused, the text "24" is accepted.
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(timeHours), "24", "24",
                                       {QStringLiteral("12"), QStringLiteral("24")}));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(dateFormat), "dayMonthShortYear", "legacy",
                                       appearanceDateFormats()));
    rows.push_back({VELK_APPEARANCE_SETTING(timezone), AppearanceKind::zone, appearanceText("Asia/Phnom_Penh"),
                    appearanceText("Asia/Phnom_Penh")});
    // The list of precision keys must contain "default", otherwise the constructor would refuse
    // the default of its own table.
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(pricePrecision), "default", "default",
                                       nativeChartPrecisionKeys()));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(symbolSession), "regular", "regular",
                                       {QStringLiteral("regular"), QStringLiteral("extended")}));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(priceScaleMode), "regular", "regular",
                                       {QStringLiteral("regular"), QStringLiteral("log"),
                                        QStringLiteral("percentage"), QStringLiteral("indexed100")}));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(invertScale), false, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(saveLeftEdgeOnIntervalChange), false, false));
    rows.push_back(appearanceFollowingRow(VELK_APPEARANCE_SETTING(horizontalGridColor), AppearanceKind::colour, Json(),
                                          AppearanceSetting::gridColor));
    rows.push_back(appearanceFollowingRow(VELK_APPEARANCE_SETTING(verticalGridColor), AppearanceKind::colour, Json(),
                                          AppearanceSetting::gridColor));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(horizontalGridStyle), "dotted", "solid", lineStyles));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(verticalGridStyle), "dotted", "solid", lineStyles));
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(horizontalGridWidth), 1, 0.6, 0.5, 4));
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(verticalGridWidth), 1, 0.6, 0.5, 4));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(sessionBreaks), false, false));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(sessionBreakColor), "#4985e7", "#4985e7"));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(sessionBreakStyle), "dashed", "dashed", lineStyles));
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(sessionBreakWidth), 1, 1, 0.5, 4));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(crosshairStyle), "dashed", "solid", lineStyles));
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(crosshairWidth), 1, 0.7, 0.5, 4));
    // The last two digits are the alpha, so this default is fully transparent.
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(scaleLinesColor), "#2e2e2e00", "#2e2e2e00"));
    rows.push_back(
        appearanceChoiceRow(VELK_APPEARANCE_SETTING(navigationButtonsVisibility), "hover", "never", visibility));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(paneButtonsVisibility), "hover", "never", visibility));
    // Their sum is checked apart: below 0.95.
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(marginTop), 0.1, legacyMargin, 0, infinity));
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(marginBottom), 0.08, legacyMargin, 0, infinity));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(rightMarginMode), "bars", "bars",
                                       {QStringLiteral("bars"), QStringLiteral("percentage"),
                                        QStringLiteral("pixels")}));
    // At most 100 in `percentage` mode, checked apart.
    rows.push_back(appearanceRealRow(VELK_APPEARANCE_SETTING(rightMargin), 10, 18, 0, 5000));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(watermarkTicker), false, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(watermarkInterval), false, false));
    rows.push_back(appearanceFlagRow(VELK_APPEARANCE_SETTING(watermarkDescription), false, false));
    rows.push_back(appearanceColourRow(VELK_APPEARANCE_SETTING(watermarkColor), "#50535e33", "#50535e33"));
    rows.push_back(appearanceChoiceRow(VELK_APPEARANCE_SETTING(wheel), "zoom", "zoom",
                                       {QStringLiteral("zoom"), QStringLiteral("scroll")}));

    // A missing or surplus row stops the table from being built, instead of letting lookups by
    // enum value return the wrong row. This is a logic_error and not a ChartFormatError, because
    // it marks a mistake in the table and not in the data.
    if (rows.size() != nativeChartSettingCount) {
        throw std::logic_error("appearance settings table misses settings");
    }
    // `appearanceRow` and the slots of an appearance are indexed by enum value, so row n must
    // describe setting n.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (std::size_t(rows[index].setting) != index) {
            throw std::logic_error("appearance settings table is out of order");
        }
    }
    return rows;
}

#undef VELK_APPEARANCE_SETTING

const std::vector<AppearanceRow>& appearanceRows()
{
    // Built on the first call; the language makes this initialisation thread-safe. If the table
    // checks throw, the next call tries to build it again.
    static const std::vector<AppearanceRow> rows = makeAppearanceRows();
    return rows;
}

const AppearanceRow& appearanceRow(AppearanceSetting setting)
{
    // The index is not checked, so `setting` must be a real enum value and not a number cast to
    // the type.
    return appearanceRows()[std::size_t(setting)];
}

QString appearanceJsonText(const Json& value)
{
    // `get_ref` throws the JSON library's own type error for a value that is not a text, so
    // callers test `is_string` first and refuse with a chart error.
    return models::qText(value.get_ref<const std::string&>());
}

// The index of a canvas role, or none.
std::optional<std::size_t> appearanceRoleIndex(AppearanceSetting setting)
{
    // The index is the position in nativeChartColorRoles, not the enum value. `_overriddenRoles`
    // and the version 2 palette are indexed by the same position.
    for (std::size_t index = 0; index < nativeChartColorRoles.size(); ++index) {
        if (nativeChartColorRoles[index] == setting) {
            return index;
        }
    }
    return std::nullopt;
}

// Compares the exact key, letter case included, so a misspelt name gives none and the callers turn
// that into a refusal.
std::optional<std::size_t> appearanceRoleIndex(QStringView name)
{
    for (std::size_t index = 0; index < nativeChartColorRoles.size(); ++index) {
        if (appearanceRow(nativeChartColorRoles[index]).key == name) {
            return index;
        }
    }
    return std::nullopt;
}

// The names of the roles set in `roles`, sorted by code units as the JSON
// form lists them.
QStringList appearanceRoleNames(const std::bitset<11>& roles)
{
    QStringList names;
    for (std::size_t index = 0; index < nativeChartColorRoles.size(); ++index) {
        if (roles.test(index)) {
            names.append(appearanceRow(nativeChartColorRoles[index]).key.toString());
        }
    }
    // The set and the sort together give one form for equal sets: an input of textColor,
    // background, textColor comes out as background, textColor.
    names.sort();
    return names;
}

Json appearanceTextList(const QStringList& texts)
{
    Json list = Json::array();
    for (const QString& text : texts) {
        list.push_back(models::jsonText(text));
    }
    return list;
}

template <std::size_t count>
bool appearanceAmong(AppearanceSetting setting, const std::array<AppearanceSetting, count>& settings)
{
    return std::find(settings.begin(), settings.end(), setting) != settings.end();
}

// In version 1 gridOpacity acts on these three together, so an edit of one of them has to rewrite
// all three.
constexpr std::array<AppearanceSetting, 3> appearanceGridColours = {
    AppearanceSetting::gridColor, AppearanceSetting::horizontalGridColor, AppearanceSetting::verticalGridColor};
// The version 1 colours whose edit freezes a themed look.
constexpr std::array<AppearanceSetting, 4> appearanceThemedTones = {
    AppearanceSetting::background, AppearanceSetting::backgroundBottom, AppearanceSetting::gradientTop,
    AppearanceSetting::textColor};

// A canvas role or series colour setting, by name.
AppearanceSetting appearanceColourSetting(QStringView name)
{
    // A key that names a setting outside both colour groups is refused just like an unknown key.
    // The names come as texts, so this is the check that `colorForEditing` and `withEditedColor`
    // start with.
    const std::optional<AppearanceSetting> setting = nativeChartSettingByKey(name);
    if (!setting || !(appearanceRoleIndex(*setting) || appearanceAmong(*setting, nativeChartSeriesColorSettings))) {
        throw ChartFormatError(QStringLiteral("Unknown chart color setting."));
    }
    return *setting;
}

// The palettes of version 2 by role index: dark, then light. Empty for the
// role that always shows its stored value.
struct AppearancePaletteEntry {
    QStringView dark;
    QStringView light;
};

// The order must match nativeChartColorRoles, because `resolvedRole` looks up both with one index.
// The empty pair is no valid colour text, so `resolvedRole` has to return the stored value of that
// role before it gets here.
constexpr std::array<AppearancePaletteEntry, 11> appearanceVersion2Palette = {{
    {u"#0f0f0f", u"#ffffff"},     // background
    {u"#0f0f0f", u"#ffffff"},     // backgroundBottom
    {u"#1f1f1f", u"#ffffff"},     // gradientTop
    {u"#f2f2f233", u"#2e2e2e33"}, // gridColor
    {u"#f2f2f233", u"#2e2e2e33"}, // horizontalGridColor
    {u"#f2f2f233", u"#2e2e2e33"}, // verticalGridColor
    {u"#b8b8b8", u"#0f0f0f"},     // textColor
    {u"#9c9c9c", u"#9c9c9c"},     // crosshairColor
    {u"#f2f2f200", u"#2e2e2e00"}, // scaleLinesColor
    {u"", u""},                   // sessionBreakColor
    {u"#50535e4d", u"#50535e33"}, // watermarkColor
}};

// The weights add up to 1, so channels from 0 to 255 give a result from 0 to 255, and `dark` takes
// 128 as the middle. For "#64748b" this is 0.2126 * 100 + 0.7152 * 116 + 0.0722 * 139, about
// 114.3, which counts as dark.
double appearanceLuminance(double red, double green, double blue)
{
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue;
}

// The luminance of a colour laid over an opaque base colour.
double appearanceCompositeLuminance(const NativeChartColor& colour, const NativeChartColor& base)
{
    // Each channel is mixed by alpha before weighting. Black with alpha 128 over white gives 255 *
    // (1 - 128 / 255) = 127 in each channel, and so a luminance of 127. The alpha of `base` is not
    // looked at.
    const double a = colour.alpha() / 255.0;
    const auto mix = [a](int channel, int under) { return channel * a + under * (1 - a); };
    return appearanceLuminance(mix(colour.red(), base.red()), mix(colour.green(), base.green()),
                               mix(colour.blue(), base.blue()));
}

bool appearanceInRange(double value, const AppearanceRow& row)
{
    // The finite check cannot be left to the bounds: the margins have an infinite `high`, so an
    // infinite margin would pass both comparisons.
    if (!std::isfinite(value) || value > row.high) {
        return false;
    }
    return row.lowOpen ? value > row.low : value >= row.low;
}

// Pads to two lower-case digits, so 5 gives "05" and 255 gives "ff". The value must lie between 0
// and 255; a larger one would give three digits and break the colour text.
QString appearanceHexByte(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace chart_appearance_detail

using namespace chart_appearance_detail;

// ---------------------------------------------------------------------------
// NativeChartColor

NativeChartColor::NativeChartColor(QStringView text)
{
    // Checked first, so the conversions below meet only hexadecimal digits and need no error flag
    // of their own.
    if (!valid(text)) {
        throw ChartFormatError(QStringLiteral("Use #RRGGBB or #RRGGBBAA."));
    }
    // Reads two digits from the given position, with position 0 being the "#". "#2e2e2e33" gives
    // 46, 46, 46 and alpha 51; a text of seven characters has no alpha digits and is opaque.
    const auto channel = [text](qsizetype at) { return text.mid(at, 2).toInt(nullptr, 16); };
    _red = channel(1);
    _green = channel(3);
    _blue = channel(5);
    _alpha = text.size() == 9 ? channel(7) : 255;
}

bool NativeChartColor::valid(QStringView text)
{
    // The pattern is anchored at both ends, so a matching text has exactly 7 or 9 characters, and
    // blanks or a line end around it are refused. The short forms with three or four digits pass
    // only through `fromCss`.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?")));
    return pattern.match(text).hasMatch();
}

std::uint32_t NativeChartColor::argb() const
{
    // Alpha goes to the top byte here, while the text form has it last: "#2e2e2e33" becomes
    // 0x332e2e2e. The casts come before the shifts because 255 shifted by 24 does not fit a signed
    // 32-bit int.
    return (std::uint32_t(_alpha) << 24) | (std::uint32_t(_red) << 16) | (std::uint32_t(_green) << 8)
        | std::uint32_t(_blue);
}

QString NativeChartColor::rgb() const
{
    return u'#' + appearanceHexByte(_red) + appearanceHexByte(_green) + appearanceHexByte(_blue);
}

QString NativeChartColor::text() const
{
    // Gives one lower-case form per colour: a full alpha is left out, so "#FFFFFFFF" comes back as
    // "#ffffff".
    return _alpha == 255 ? rgb() : rgb() + appearanceHexByte(_alpha);
}

double NativeChartColor::opacity() const
{
    return _alpha / 255.0;
}

QString NativeChartColor::withOpacity(double opacity) const
{
    // The finite check also catches NaN, which compares false with both bounds and would slip past
    // them.
    if (!std::isfinite(opacity) || opacity < 0 || opacity > 1) {
        throw ChartFormatError(QStringLiteral("Color opacity must be between 0 and 1."));
    }
    // The given opacity replaces the alpha of the colour and is not multiplied with it. For
    // "#2e2e2e33" and 0.5 this is 127.5, rounded to 128, so the result is "#2e2e2e80".
    const int alpha = int(std::round(opacity * 255));
    return alpha == 255 ? rgb() : rgb() + appearanceHexByte(alpha);
}

QString NativeChartColor::css() const
{
    if (_alpha == 255) {
        return rgb();
    }
    // The fixed format avoids an exponent for small values: alpha 1 is written as 0.003922.
    QString opacityText = QString::number(opacity(), 'f', 6);
    // Zeros go first and the point after them, so 0.200000 becomes 0.2 and 0.000000 becomes 0. The
    // loop stops at the point and cannot eat the digit before it.
    while (opacityText.endsWith(u'0')) {
        opacityText.chop(1);
    }
    if (opacityText.endsWith(u'.')) {
        opacityText.chop(1);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(_red).arg(_green).arg(_blue).arg(opacityText);
}

NativeChartColor NativeChartColor::fromCss(QStringView css)
{
    // Blanks around the text and letter case do not matter. The forms are tried in turn: three
    // names, short hexadecimal, full hexadecimal, then rgb() or rgba(); another colour name, such
    // as "red", ends in the refusal below.
    QString text = css.trimmed().toString().toLower();
    if (text == u"transparent") {
        return NativeChartColor(u"#00000000");
    }
    if (text == u"black") {
        return NativeChartColor(u"#000000");
    }
    if (text == u"white") {
        return NativeChartColor(u"#ffffff");
    }
    static const QRegularExpression shortForm(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-f]{3,4}")));
    if (shortForm.match(text).hasMatch()) {
        // Each digit is doubled, so "#fa3" becomes "#ffaa33" and "#fa38" becomes "#ffaa3388".
        QString doubled(1, u'#');
        for (QChar digit : QStringView(text).mid(1)) {
            doubled += digit;
            doubled += digit;
        }
        return NativeChartColor(doubled);
    }
    if (valid(text)) {
        return NativeChartColor(text);
    }
    // The "a" has no effect: rgb() with four parts and rgba() with three are both accepted, and
    // the number of parts decides whether there is an opacity.
    static const QRegularExpression function(QRegularExpression::anchoredPattern(QStringLiteral("rgba?\\((.*)\\)")));
    const QRegularExpressionMatch match = function.match(text);
    if (!match.hasMatch()) {
        throw ChartFormatError(QStringLiteral("Unsupported chart CSS color."));
    }
    QString inner = match.captured(1);
    // Commas and the slash become blanks, so "rgb(255, 0, 0, 0.5)" and "rgb(255 0 0 / 50%)" split
    // into the same kind of list. Repeated separators count as one.
    inner.replace(u',', u' ').replace(u'/', u' ');
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = inner.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (parts.size() != 3 && parts.size() != 4) {
        throw ChartFormatError(QStringLiteral("Invalid RGB chart color."));
    }
    // The number of a part and whether it ended in "%"; none when it does not
    // parse as a finite real.
    const auto number = [](const QString& part) -> std::pair<std::optional<double>, bool> {
        const bool percentage = part.endsWith(u'%');
        bool ok = false;
        const double value = (percentage ? part.chopped(1) : part).toDouble(&ok);
        // Qt's number reader takes "inf" and "nan" as numbers, so `ok` alone is not enough.
        if (!ok || !std::isfinite(value)) {
            return {std::nullopt, percentage};
        }
        return {value, percentage};
    };
    QString rgbText(1, u'#');
    for (qsizetype index = 0; index < 3; ++index) {
        const auto [value, percentage] = number(parts[index]);
        if (!value || *value < 0 || *value > (percentage ? 100 : 255)) {
            throw ChartFormatError(QStringLiteral("Invalid RGB channel."));
        }
        // A percentage is scaled to 255 before rounding: 50% gives 127.5, then 128, written as
        // "80". A plain number is only rounded.
        rgbText += appearanceHexByte(int(std::round(percentage ? *value * 255 / 100 : *value)));
    }
    double opacity = 1;
    if (parts.size() == 4) {
        const auto [value, percentage] = number(parts[3]);
        // A part that is no number becomes -1, so that the range check below refuses it together
        // with opacities that are too low or too high.
        opacity = value ? (percentage ? *value / 100 : *value) : -1;
        if (opacity < 0 || opacity > 1) {
            throw ChartFormatError(QStringLiteral("Invalid color opacity."));
        }
    }
    // `withOpacity` returns a text, so the result is parsed once more: "#ff0000" with 0.5 becomes
    // "#ff000080" and then a colour.
    return NativeChartColor(NativeChartColor(rgbText).withOpacity(opacity));
}

// ---------------------------------------------------------------------------
// NativeCompanyVisibility

namespace chart_appearance_detail {

// Ties a JSON key to its flag through a pointer to member, so that reading and writing share one
// list.
struct AppearanceCompanySwitch {
    const char* key;
    bool NativeCompanyVisibilityFlags::*flag;
};

// A flag without an entry here would be refused by `read` as an unknown key and left out by
// `toJson`.
constexpr std::array<AppearanceCompanySwitch, 5> appearanceCompanySwitches = {{
    {"structure", &NativeCompanyVisibilityFlags::structure},
    {"sessions", &NativeCompanyVisibilityFlags::sessions},
    {"priorDay", &NativeCompanyVisibilityFlags::priorDay},
    {"eventHorizon", &NativeCompanyVisibilityFlags::eventHorizon},
    {"openingGaps", &NativeCompanyVisibilityFlags::openingGaps},
}};

} // namespace chart_appearance_detail

NativeCompanyVisibility NativeCompanyVisibility::read(const Json& value)
{
    if (value.is_null()) {
        return NativeCompanyVisibility();
    }
    const auto refuse = [] { throw ChartFormatError(QStringLiteral("Invalid company display preference.")); };
    if (!value.is_object()) {
        refuse();
    }
    // Starts from the default flags, so an object may name just some of the switches and the rest
    // keep their defaults. One unknown key or one value that is not a boolean refuses the whole
    // object.
    NativeCompanyVisibilityFlags flags;
    for (const auto& [key, flag] : value.items()) {
        // A named copy: clang 14 cannot capture a structured binding.
        const std::string& name = key;
        const auto known = std::find_if(appearanceCompanySwitches.begin(), appearanceCompanySwitches.end(),
                                        [&name](const AppearanceCompanySwitch& entry) { return name == entry.key; });
        if (known == appearanceCompanySwitches.end() || !flag.is_boolean()) {
            refuse();
        }
        flags.*(known->flag) = flag.get<bool>();
    }
    return NativeCompanyVisibility(flags);
}

Json NativeCompanyVisibility::toJson() const
{
    // Each switch of the list is written, also one at its default, so the result does not change
    // meaning if a default does.
    Json result = Json::object();
    for (const AppearanceCompanySwitch& entry : appearanceCompanySwitches) {
        result[entry.key] = _flags.*(entry.flag);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Settings

QString nativeChartSettingKey(NativeChartSetting setting)
{
    return appearanceRow(setting).key.toString();
}

std::optional<NativeChartSetting> nativeChartSettingByKey(QStringView key)
{
    // The key must match exactly. The constructor uses the empty result to refuse keys that are
    // not in the table.
    for (const AppearanceRow& row : appearanceRows()) {
        if (row.key == key) {
            return row.setting;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// NativeChartAppearance

NativeChartAppearance::NativeChartAppearance(const Json& arguments, NativeCompanyVisibility companyVisibility)
    : _companyVisibility(companyVisibility)
{
    // Null counts as an empty object. From here the slots are settled in table order, then the
    // rules that span several settings are checked; a refusal throws, so no half-checked
    // appearance exists.
    if (!arguments.is_object() && !arguments.is_null()) {
        refuseAppearanceValues();
    }
    // A key outside the table is refused even when its value is null, so a misspelt setting does
    // not pass unnoticed as a default.
    for (const auto& [key, value] : arguments.items()) {
        if (!nativeChartSettingByKey(QString::fromStdString(key))) {
            refuseAppearanceValues();
        }
    }
    const auto argument = [&arguments](const AppearanceRow& row) -> const Json& {
        return models::field(arguments, row.key.toString().toStdString());
    };

    // Settled before the loop, because the version decides which settings follow others.
    const Json& version = argument(appearanceRow(AppearanceSetting::appearanceVersion));
    if (!version.is_null()) {
        // The integer test comes first because the JSON library compares 2.0 as equal to 2. A
        // version stored as a real is refused here, and `read` has to pass it as an integer.
        if (!version.is_number_integer() || !(version == 1 || version == 2)) {
            refuseAppearanceValues();
        }
        _version = version.get<int>();
    }

    for (const AppearanceRow& row : appearanceRows()) {
        Slot& slot = _slots[std::size_t(row.setting)];
        const Json& given = argument(row);
        const std::optional<AppearanceSetting> follows = _version == 1 ? row.followsInVersion1 : row.followsInVersion2;
        if (given.is_null() && follows) {
            // The followed row stands earlier, so its slot is final and is copied whole. In
            // version 1, a given wickColor of "#111111" also becomes the value of a missing
            // bullWickColor.
            slot = _slots[std::size_t(*follows)];
            continue;
        }
        // Only the two optional kinds can be absent. For the other kinds a null means the same as
        // a missing key and takes the default.
        if (given.is_null()
            && (row.kind == AppearanceKind::optionalReal || row.kind == AppearanceKind::optionalColour)) {
            slot.present = false;
            continue;
        }
        // The version 2 default is used for a version 1 object too, so a plain version 1 look
        // needs the full set of values that `legacy` passes in.
        const Json& value = given.is_null() ? row.version2 : given;
        switch (row.kind) {
        case AppearanceKind::version:
            break;
        case AppearanceKind::overrides: {
            if (!value.is_array()) {
                refuseAppearanceValues();
            }
            // Names are collected as bits, so order and repetition in the list do not matter.
            for (const Json& name : value) {
                if (!name.is_string()) {
                    refuseAppearanceValues();
                }
                const std::optional<std::size_t> role = appearanceRoleIndex(appearanceJsonText(name));
                if (!role) {
                    refuseAppearanceValues();
                }
                _overriddenRoles.set(*role);
            }
            break;
        }
        case AppearanceKind::choice:
        case AppearanceKind::zone:
        case AppearanceKind::colour:
        case AppearanceKind::optionalColour: {
            if (!value.is_string()) {
                refuseAppearanceValues();
            }
            // The text is kept as given, upper-case digits included. It is not brought into the
            // form that NativeChartColor::text would give.
            slot.text = appearanceJsonText(value);
            // The last branch serves both colour kinds; an absent optional colour has already left
            // the loop above.
            const bool allowed = row.kind == AppearanceKind::choice ? row.choices.contains(slot.text)
                : row.kind == AppearanceKind::zone                  ? nativeChartTimeZoneSupported(slot.text)
                                                                    : NativeChartColor::valid(slot.text);
            if (!allowed) {
                refuseAppearanceValues();
            }
            break;
        }
        case AppearanceKind::flag:
            if (!value.is_boolean()) {
                refuseAppearanceValues();
            }
            slot.flag = value.get<bool>();
            break;
        case AppearanceKind::real:
        case AppearanceKind::optionalReal:
            // Integers and reals are both accepted and stored as a double, so 12 and 12.0 give the
            // same slot.
            if (!value.is_number()) {
                refuseAppearanceValues();
            }
            slot.real = value.get<double>();
            if (!appearanceInRange(slot.real, row)) {
                refuseAppearanceValues();
            }
            break;
        }
    }
    // Derived from the bits, so the list is sorted and free of repeats whatever order was given.
    _colorOverrides = appearanceRoleNames(_overriddenRoles);

    // These rules compare several settings and can only run after the loop has settled all slots.
    // Margins of 0.6 and 0.4 are each in range but are refused together, while the version 2
    // defaults add up to 0.18.
    const bool marginsFit = real(AppearanceSetting::marginTop) + real(AppearanceSetting::marginBottom) < 0.95;
    // The table allows up to 5000, which suits bars and pixels: 500 passes in those modes and is
    // refused as a percentage.
    const bool rightMarginFits =
        text(AppearanceSetting::rightMarginMode) != u"percentage" || real(AppearanceSetting::rightMargin) <= 100;
    // A locked ratio needs a value to lock to, so the switch without priceToBarRatio is refused.
    const bool ratioLockable =
        !flag(AppearanceSetting::lockPriceToBarRatio) || slot(AppearanceSetting::priceToBarRatio).present;
    if (!marginsFit || !rightMarginFits || !ratioLockable) {
        refuseAppearanceValues();
    }
}

NativeChartAppearance NativeChartAppearance::legacy(NativeCompanyVisibility companyVisibility)
{
    Json arguments = Json::object();
    for (const AppearanceRow& row : appearanceRows()) {
        // Rows that follow in version 1 are left out, so that the constructor fills them from the
        // version 1 values: bullWickColor gets "#64748b" from wickColor, and showSymbolValue gets
        // true from lastPriceLine. The version row is among those passed, which makes the result a
        // version 1 object.
        if (!row.followsInVersion1) {
            arguments[row.key.toString().toStdString()] = row.version1;
        }
    }
    return NativeChartAppearance(arguments, companyVisibility);
}

NativeChartAppearance NativeChartAppearance::referenceLight(NativeCompanyVisibility companyVisibility)
{
    // The other settings take the version 2 defaults of the table. The fixed theme keeps
    // `darkMode` from having a say in the palette.
    return NativeChartAppearance(Json{{"theme", "light"}}, companyVisibility);
}

NativeChartAppearance NativeChartAppearance::referenceDark(NativeCompanyVisibility companyVisibility)
{
    // These are the dark colours of appearanceVersion2Palette, so stored and resolved values
    // agree; change both together. The horizontal and vertical grid colours are left out because
    // they follow gridColor.
    return NativeChartAppearance(Json{{"theme", "dark"},
                                      {"background", "#0f0f0f"},
                                      {"backgroundBottom", "#0f0f0f"},
                                      {"gradientTop", "#1f1f1f"},
                                      {"gridColor", "#f2f2f233"},
                                      {"gridOpacity", 1.0},
                                      {"textColor", "#b8b8b8"},
                                      {"crosshairColor", "#9c9c9c"},
                                      {"scaleLinesColor", "#f2f2f200"},
                                      {"watermarkColor", "#50535e4d"}},
                                 companyVisibility);
}

NativeChartAppearance NativeChartAppearance::read(const Json& value, NativeCompanyVisibility companyVisibility)
{
    // No stored value means the version 1 look, not the version 2 defaults.
    if (value.is_null()) {
        return legacy(companyVisibility);
    }
    if (!value.is_object()) {
        throw ChartFormatError(QStringLiteral("Invalid chart appearance."));
    }
    const Json& versionValue = models::field(value, "appearanceVersion");
    // An object without a version, or with null for it, is read as version 1.
    int version = 1;
    if (!versionValue.is_null()) {
        if (!versionValue.is_number_integer() || !(versionValue == 1 || versionValue == 2)) {
            throw ChartFormatError(QStringLiteral("Unknown chart appearance version."));
        }
        version = versionValue.get<int>();
    }
    const NativeChartAppearance base =
        version == 1 ? legacy(companyVisibility) : NativeChartAppearance(Json::object(), companyVisibility);
    // The base holds a value for each setting, which serves twice: it tells known keys from
    // unknown ones, and it shows the JSON type a given value must have.
    Json merged = base.toJson();

    const auto refuseField = [] { throw ChartFormatError(appearanceFieldSentence); };
    for (const auto& [key, given] : value.items()) {
        const auto base = merged.find(key);
        if (base == merged.end()) {
            refuseField();
        }
        // Cannot be empty: the keys of `merged` come from the settings table, and unknown keys
        // were refused just above.
        const AppearanceSetting setting = *nativeChartSettingByKey(QString::fromStdString(key));
        switch (setting) {
        case AppearanceSetting::appearanceVersion:
            // Checked above; null reads as version 1.
            break;
        case AppearanceSetting::colorOverrides:
            // Only the form is checked here, and repeated names count towards the limit. Whether
            // each text names a role is left to the constructor.
            if (!given.is_array() || given.size() > nativeChartColorRoles.size()
                || !std::all_of(given.begin(), given.end(), [](const Json& name) { return name.is_string(); })) {
                refuseField();
            }
            break;
        // The optional settings are handled apart because their base value is null when absent;
        // comparing types with it would refuse a real number or a colour.
        case AppearanceSetting::priceToBarRatio:
            if (!given.is_null() && !given.is_number()) {
                refuseField();
            }
            break;
        case AppearanceSetting::symbolLineColor:
            if (!given.is_null() && !given.is_string()) {
                refuseField();
            }
            break;
        default:
            // Numbers match as one group, because the base holds doubles and stored data may hold
            // integers. Other types must agree exactly, so a null is refused here although the
            // constructor would take it as a default: textSize may be 12, but not "12" or null.
            if (base->is_number() ? !given.is_number() : given.type() != base->type()) {
                refuseField();
            }
        }
    }

    // The settings that follow others come from the value alone, so that
    // they follow the merged settings when the value lacks them.
    for (const AppearanceRow& row : appearanceRows()) {
        // Otherwise the base value would count as given: a version 1 object with its own wickColor
        // would keep the default in bullWickColor. In version 2, rows with a fixed default get it
        // back from the table in the constructor.
        if (row.followsInVersion1) {
            merged.erase(row.key.toString().toStdString());
        }
    }
    for (const auto& [key, given] : value.items()) {
        // Given values replace the base ones, and numbers become doubles, the form in which
        // `toJson` writes reals.
        merged[key] = given.is_number() ? Json(given.get<double>()) : given;
    }
    // The loop has turned a given version into a double, or into null, and the constructor accepts
    // only an integer. It must therefore be set after the merge.
    merged["appearanceVersion"] = version;
    // Ranges, choices, role names and combinations are checked only now, so their refusal carries
    // the constructor's sentence.
    return NativeChartAppearance(merged, companyVisibility);
}

Json NativeChartAppearance::toJson() const
{
    // Each setting is written, including those that follow another one, with their settled value.
    // An object read back from this is equal in its settings but no longer follows: a later change
    // of wickColor alone leaves bullWickColor as it is.
    Json result = Json::object();
    for (const AppearanceRow& row : appearanceRows()) {
        const Slot& stored = slot(row.setting);
        Json value;
        switch (row.kind) {
        case AppearanceKind::version:
            value = _version;
            break;
        case AppearanceKind::overrides:
            value = appearanceTextList(_colorOverrides);
            break;
        case AppearanceKind::choice:
        case AppearanceKind::zone:
        case AppearanceKind::colour:
        case AppearanceKind::optionalColour:
            // An absent optional value is written as null, which `read` accepts for the two
            // optional settings.
            value = stored.present ? models::jsonText(stored.text) : Json();
            break;
        case AppearanceKind::flag:
            value = stored.flag;
            break;
        case AppearanceKind::real:
        case AppearanceKind::optionalReal:
            value = stored.present ? Json(stored.real) : Json();
            break;
        }
        result[row.key.toString().toStdString()] = std::move(value);
    }
    return result;
}

bool NativeChartAppearance::flag(NativeChartSetting setting) const
{
    // The kind is checked only in builds with asserts. Without them a setting of another kind
    // returns the unused flag of its slot.
    Q_ASSERT(appearanceRow(setting).kind == AppearanceKind::flag);
    return slot(setting).flag;
}

double NativeChartAppearance::real(NativeChartSetting setting) const
{
    // Does not take the optional kind: priceToBarRatio has its own getter, which can say that the
    // value is absent.
    Q_ASSERT(appearanceRow(setting).kind == AppearanceKind::real);
    return slot(setting).real;
}

const QString& NativeChartAppearance::text(NativeChartSetting setting) const
{
    [[maybe_unused]] const AppearanceKind kind = appearanceRow(setting).kind;
    // symbolLineColor is left out on purpose, since an absent colour would come back as a text;
    // its own getter returns none.
    Q_ASSERT(kind == AppearanceKind::choice || kind == AppearanceKind::colour || kind == AppearanceKind::zone);
    return slot(setting).text;
}

std::optional<QString> NativeChartAppearance::symbolLineColor() const
{
    const Slot& stored = slot(AppearanceSetting::symbolLineColor);
    return stored.present ? std::optional<QString>(stored.text) : std::nullopt;
}

std::optional<double> NativeChartAppearance::priceToBarRatio() const
{
    const Slot& stored = slot(AppearanceSetting::priceToBarRatio);
    return stored.present ? std::optional<double>(stored.real) : std::nullopt;
}

bool operator==(const NativeChartAppearance& a, const NativeChartAppearance& b)
{
    // `_colorOverrides` needs no comparison, as the constructor derives it from
    // `_overriddenRoles`.
    return a._version == b._version && a._overriddenRoles == b._overriddenRoles && a._slots == b._slots
        && a._companyVisibility == b._companyVisibility;
}

// ---------------------------------------------------------------------------
// Colour roles

bool NativeChartAppearance::paletteDark(bool darkMode) const
{
    const QString& theme = text(AppearanceSetting::theme);
    // "dark" and "light" ignore `darkMode`; "app" and also "custom" go by it.
    return theme == u"dark" || (theme != u"light" && darkMode);
}

QString NativeChartAppearance::resolvedRole(std::size_t roleIndex, bool darkMode) const
{
    const AppearanceSetting role = nativeChartColorRoles[roleIndex];
    const QString& stored = slot(role).text;
    const bool custom = text(AppearanceSetting::theme) == u"custom";
    if (_version == 1) {
        // Version 1 themes only background and textColor, with fixed colours. Its other roles show
        // the stored value even in a dark theme, and a custom theme shows the stored value for all
        // roles.
        if (!custom && role == AppearanceSetting::background) {
            return paletteDark(darkMode) ? QStringLiteral("#131722") : QStringLiteral("#ffffff");
        }
        if (!custom && role == AppearanceSetting::textColor) {
            return paletteDark(darkMode) ? QStringLiteral("#aeb8cc") : QStringLiteral("#64748b");
        }
        return stored;
    }
    // In version 2 the stored colour shows when the theme is custom or the role was edited.
    // Otherwise the palette below wins and the stored value stays hidden.
    if (custom || _overriddenRoles.test(roleIndex) || role == AppearanceSetting::sessionBreakColor) {
        return stored;
    }
    // An edited gridColor also colours the two grid line roles unless they were edited themselves,
    // which the branch above has already handled. Their own stored texts may still hold an older
    // colour, so the value is taken from gridColor.
    if ((role == AppearanceSetting::horizontalGridColor || role == AppearanceSetting::verticalGridColor)
        && _overriddenRoles.test(*appearanceRoleIndex(AppearanceSetting::gridColor))) {
        return slot(AppearanceSetting::gridColor).text;
    }
    const AppearancePaletteEntry& entry = appearanceVersion2Palette[roleIndex];
    return (paletteDark(darkMode) ? entry.dark : entry.light).toString();
}

QString NativeChartAppearance::resolvedColor(QStringView role, bool darkMode) const
{
    const std::optional<std::size_t> index = appearanceRoleIndex(role);
    if (!index) {
        throw ChartFormatError(QStringLiteral("Unknown chart color role."));
    }
    return resolvedRole(*index, darkMode);
}

QString NativeChartAppearance::resolvedColor(NativeChartSetting role, bool darkMode) const
{
    // A setting that exists but is no canvas role, such as bullColor, is refused too.
    const std::optional<std::size_t> index = appearanceRoleIndex(role);
    if (!index) {
        throw ChartFormatError(QStringLiteral("Unknown chart color role."));
    }
    return resolvedRole(*index, darkMode);
}

QString NativeChartAppearance::canvas(bool darkMode) const
{
    // With a gradient, its top colour stands for the canvas. A themed version 1 chart ignores the
    // gradient switch here and gives the fixed background of its theme.
    const bool gradientTop =
        flag(AppearanceSetting::gradient) && (_version == 2 || text(AppearanceSetting::theme) == u"custom");
    return resolvedColor(gradientTop ? AppearanceSetting::gradientTop : AppearanceSetting::background, darkMode);
}

QString NativeChartAppearance::ink(bool darkMode) const
{
    return resolvedColor(AppearanceSetting::textColor, darkMode);
}

bool NativeChartAppearance::dark(bool darkMode) const
{
    if (_version == 1) {
        if (text(AppearanceSetting::theme) == u"custom") {
            // For a custom version 1 chart only the stored background counts; its alpha and the
            // gradient are left aside.
            const NativeChartColor background(text(AppearanceSetting::background));
            return appearanceLuminance(background.red(), background.green(), background.blue()) < 128;
        }
        return paletteDark(darkMode);
    }
    // Version 2 backgrounds may be translucent, so they are laid over the palette's own background
    // first. With a translucent custom colour, `darkMode` can therefore still change the answer.
    const NativeChartColor base(paletteDark(darkMode) ? u"#0f0f0f" : u"#ffffff");
    const auto luminance = [&](AppearanceSetting role) {
        return appearanceCompositeLuminance(NativeChartColor(resolvedColor(role, darkMode)), base);
    };
    const bool gradient = flag(AppearanceSetting::gradient);
    // Takes the mean of the two ends of the gradient; without a gradient both ends are the
    // background. From "#1f1f1f" to "#0f0f0f" the luminances are 31 and 15, the mean is 23, and
    // the chart is dark.
    const double top = luminance(gradient ? AppearanceSetting::gradientTop : AppearanceSetting::background);
    const double bottom = luminance(gradient ? AppearanceSetting::backgroundBottom : AppearanceSetting::background);
    return (top + bottom) / 2 < 128;
}

NativeChartAppearance NativeChartAppearance::forRendering(bool darkMode) const
{
    // A version 1 object is returned as it is, so its theme still has to be resolved with
    // `darkMode` by whoever draws it.
    if (_version == 1) {
        return *this;
    }
    Json json = toJson();
    // Writes the colour shown now into each role. The colours are resolved from this object and
    // not from the changed JSON, so the order of the roles does not matter.
    for (AppearanceSetting role : nativeChartColorRoles) {
        json[nativeChartSettingKey(role).toStdString()] = models::jsonText(resolvedColor(role, darkMode));
    }
    // With a custom theme the stored colours win, so the copy resolves to the same role colours
    // whatever `darkMode` is passed later.
    json["theme"] = "custom";
    json["colorOverrides"] = appearanceTextList(appearanceRoleNames(std::bitset<11>().set()));
    return read(json, _companyVisibility);
}

std::optional<QString> NativeChartAppearance::colorForEditing(QStringView settingName, bool darkMode) const
{
    const AppearanceSetting setting = appearanceColourSetting(settingName);
    // The one setting that can give none, for an automatic colour. For the others a value is
    // returned, and `withEditedColor` relies on that when it takes the grid colours from here.
    if (setting == AppearanceSetting::symbolLineColor) {
        return symbolLineColor();
    }
    QString colour = appearanceRoleIndex(setting) ? resolvedColor(setting, darkMode) : slot(setting).text;
    // While the wicks match the bodies, the colour shown for a wick is the body colour, not the
    // stored wick colour.
    if (flag(AppearanceSetting::matchWicks) && setting == AppearanceSetting::bullWickColor) {
        colour = text(AppearanceSetting::bullColor);
    }
    if (flag(AppearanceSetting::matchWicks) && setting == AppearanceSetting::bearWickColor) {
        colour = text(AppearanceSetting::bearColor);
    }
    // Shows the grid as it looks, with gridOpacity multiplied into the alpha: "#94a3b8" at 0.16
    // gives 40.8, rounded to 41, so "#94a3b829".
    if (_version == 1 && appearanceAmong(setting, appearanceGridColours)) {
        const NativeChartColor parsed(colour);
        colour = parsed.withOpacity(parsed.opacity() * real(AppearanceSetting::gridOpacity));
    }
    return colour;
}

NativeChartAppearance NativeChartAppearance::withEditedColor(QStringView settingName,
                                                              const std::optional<QString>& color,
                                                              bool darkMode) const
{
    const AppearanceSetting setting = appearanceColourSetting(settingName);
    // No colour is allowed only for symbolLineColor, where it brings back the automatic colour.
    // This check is what makes the later use of `*color` for the grid valid.
    const bool colourUsable = color ? NativeChartColor::valid(*color) : setting == AppearanceSetting::symbolLineColor;
    if (!colourUsable) {
        throw ChartFormatError(QStringLiteral("Use a valid chart color."));
    }
    Json json = toJson();
    std::bitset<11> overrides = _overriddenRoles;
    const auto write = [&json](AppearanceSetting target, const QString& colour) {
        json[nativeChartSettingKey(target).toStdString()] = models::jsonText(colour);
    };

    if (_version == 1) {
        // The switch to a custom theme makes the stored colours visible, so the other themed
        // colour would jump without this. In a dark theme textColor shows "#aeb8cc" while
        // "#64748b" is stored; after an edit of the background it has to stay "#aeb8cc".
        if (appearanceAmong(setting, appearanceThemedTones) && text(AppearanceSetting::theme) != u"custom") {
            // The themed look is frozen before the edit.
            for (AppearanceSetting role :
                 {AppearanceSetting::background, AppearanceSetting::gradientTop, AppearanceSetting::textColor}) {
                write(role, resolvedColor(role, darkMode));
            }
            json["theme"] = "custom";
        }
        if (appearanceAmong(setting, appearanceGridColours)) {
            // The grid opacity is folded into the three colours.
            for (AppearanceSetting role : appearanceGridColours) {
                // All three are rewritten even if one is edited, because gridOpacity goes to 1
                // below and would strengthen the other two. `colorForEditing` reads this unchanged
                // object, so the opacity is multiplied in once per colour.
                write(role, *colorForEditing(nativeChartSettingKey(role), darkMode));
            }
            json["gridOpacity"] = 1.0;
        }
    }
    const bool wick = setting == AppearanceSetting::bullWickColor || setting == AppearanceSetting::bearWickColor;
    // Editing one wick ends the matching. Both wicks first take the body colours they were shown
    // with, so the wick that is not edited keeps its look.
    if (wick && flag(AppearanceSetting::matchWicks)) {
        write(AppearanceSetting::bullWickColor, text(AppearanceSetting::bullColor));
        write(AppearanceSetting::bearWickColor, text(AppearanceSetting::bearColor));
        json["matchWicks"] = false;
    }
    // `toJson` has written the two line colours as values of their own, so they would no longer
    // follow and must be set here. In version 2 `resolvedRole` lets them follow when the colours
    // are resolved.
    if (_version == 1 && setting == AppearanceSetting::gridColor) {
        write(AppearanceSetting::horizontalGridColor, *color);
        write(AppearanceSetting::verticalGridColor, *color);
    }
    // Must come after the steps above, as they may have written the same key with the old look.
    json[nativeChartSettingKey(setting).toStdString()] = color ? models::jsonText(*color) : Json();
    // In version 2 this mark makes the stored colour win over the palette. Version 1 records it
    // too, but resolves its colours without it.
    if (const std::optional<std::size_t> role = appearanceRoleIndex(setting)) {
        overrides.set(*role);
    }
    json["colorOverrides"] = appearanceTextList(appearanceRoleNames(overrides));
    // Goes through the full checks again and returns a new object with the same company switches.
    return read(json, _companyVisibility);
}

} // namespace velk::workspace
