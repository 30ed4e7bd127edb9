#pragma once

// The chart's display settings as one immutable value, the colour value with
// which every colour setting is parsed and written, and the switches of the
// maker's market-structure overlays.
//
// An appearance is never changed: every edit writes the JSON form and reads it
// back, so each appearance in the program has passed the same checks. Stored
// layouts and imported templates are outside input, and `read` is their
// boundary: an unknown key or a value of the wrong kind never reaches the
// constructor.
//
// Two versions exist. Version 1 is the look of older stored layouts (an absent
// stored appearance reads as `legacy`); the constructor and the reference
// looks make version 2. They differ in their defaults and in how the canvas
// colours follow the theme and the application's dark mode.

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velk::workspace {

// A colour from its text "#RRGGBB" or "#RRGGBBAA" (hexadecimal digits of
// either case; alpha 255 without the alpha digits).
class NativeChartColor {
public:
    // Throws ChartFormatError "Use #RRGGBB or #RRGGBBAA.".
    explicit NativeChartColor(QStringView text);

    // Whether `text` is a colour text.
    static bool valid(QStringView text);
    // A colour from a CSS colour text: "transparent", "black", "white",
    // "#rgb", "#rgba", colour texts, and rgb()/rgba() with channels as numbers
    // 0 to 255 or percentages, separated by commas, blanks or a slash, and an
    // optional opacity (0 to 1, or a percentage). Case and surrounding blanks
    // do not count. Throws ChartFormatError "Unsupported chart CSS color.",
    // "Invalid RGB chart color.", "Invalid RGB channel." or "Invalid color
    // opacity.".
    static NativeChartColor fromCss(QStringView text);

    int red() const { return _red; }
    int green() const { return _green; }
    int blue() const { return _blue; }
    int alpha() const { return _alpha; }

    // Alpha, red, green, blue in one 32-bit value, as QColor::fromRgba takes it.
    std::uint32_t argb() const;
    // "#rrggbb", lower case, without alpha.
    QString rgb() const;
    // The colour text the program writes: lower case, alpha digits only when
    // the alpha is not 255.
    QString text() const;
    // alpha / 255.
    double opacity() const;
    // The colour text of the same red, green and blue at `opacity` (0 to 1),
    // the alpha rounded half away from zero. Throws ChartFormatError "Color
    // opacity must be between 0 and 1.".
    QString withOpacity(double opacity) const;
    // `rgb` when opaque, else "rgba(r, g, b, a)" with a in at most six
    // decimals ("0.2", "0.501961", "0").
    QString css() const;

    friend bool operator==(const NativeChartColor&, const NativeChartColor&) = default;

private:
    int _red = 0;
    int _green = 0;
    int _blue = 0;
    int _alpha = 255;
};

// The switches of the maker's market-structure overlays.
struct NativeCompanyVisibilityFlags {
    bool structure = false;
    bool sessions = false;
    bool priorDay = true;
    bool eventHorizon = true;
    bool openingGaps = false;

    friend bool operator==(const NativeCompanyVisibilityFlags&, const NativeCompanyVisibilityFlags&) = default;
};

class NativeCompanyVisibility {
public:
    // Missing flags keep their defaults: NativeCompanyVisibility({.priorDay = false}).
    NativeCompanyVisibility(NativeCompanyVisibilityFlags flags = {})
        : _flags(flags)
    {
    }

    // JSON null gives the defaults; an object of known keys with boolean
    // values overwrites them. Throws ChartFormatError "Invalid company display
    // preference." for anything else.
    static NativeCompanyVisibility read(const Json& value);
    // {structure, sessions, priorDay, eventHorizon, openingGaps}.
    Json toJson() const;

    bool structure() const { return _flags.structure; }
    bool sessions() const { return _flags.sessions; }
    bool priorDay() const { return _flags.priorDay; }
    bool eventHorizon() const { return _flags.eventHorizon; }
    bool openingGaps() const { return _flags.openingGaps; }

    friend bool operator==(const NativeCompanyVisibility&, const NativeCompanyVisibility&) = default;

private:
    NativeCompanyVisibilityFlags _flags;
};

// The settings of an appearance, in the stored order of its JSON form. Each
// is named as its JSON key.
enum class NativeChartSetting : std::uint8_t {
    appearanceVersion,
    colorOverrides,
    theme,
    background,
    backgroundBottom,
    gradientTop,
    gradient,
    grid,
    gridColor,
    gridOpacity,
    textColor,
    textSize,
    bullColor,
    bearColor,
    wickColor,
    borderColor,
    bullWickColor,
    bearWickColor,
    bullBorderColor,
    bearBorderColor,
    showBodies,
    colorByPreviousClose,
    showWicks,
    matchWicks,
    showBorders,
    crosshair,
    crosshairColor,
    lastPriceLine,
    showInstrumentLogo,
    showTitle,
    titleFormat,
    showChartValues,
    showBarChangeValues,
    showVolume,
    showIndicatorTitles,
    showIndicatorInputs,
    showIndicatorValues,
    showIndicatorBackground,
    scaleModesVisibility,
    lockPriceToBarRatio,
    priceToBarRatio,
    scalePlacement,
    noOverlappingLabels,
    plusButton,
    countdown,
    showSymbolName,
    showSymbolValue,
    showIndicatorScaleNames,
    showIndicatorScaleValues,
    showHighLowValues,
    showHighLowLines,
    symbolLineColor,
    symbolLineWidth,
    symbolValueMode,
    dayOfWeekLabels,
    timeHours,
    dateFormat,
    timezone,
    pricePrecision,
    symbolSession,
    priceScaleMode,
    invertScale,
    saveLeftEdgeOnIntervalChange,
    horizontalGridColor,
    verticalGridColor,
    horizontalGridStyle,
    verticalGridStyle,
    horizontalGridWidth,
    verticalGridWidth,
    sessionBreaks,
    sessionBreakColor,
    sessionBreakStyle,
    sessionBreakWidth,
    crosshairStyle,
    crosshairWidth,
    scaleLinesColor,
    navigationButtonsVisibility,
    paneButtonsVisibility,
    marginTop,
    marginBottom,
    rightMarginMode,
    rightMargin,
    watermarkTicker,
    watermarkInterval,
    watermarkDescription,
    watermarkColor,
    wheel,
};

inline constexpr std::size_t nativeChartSettingCount = std::size_t(NativeChartSetting::wheel) + 1;

// The JSON key of a setting.
QString nativeChartSettingKey(NativeChartSetting setting);
// The setting of a JSON key, or none.
std::optional<NativeChartSetting> nativeChartSettingByKey(QStringView key);

// The 11 canvas colour roles, in the order of every walk over them. Their
// shown colour depends on the theme and the application's dark mode.
inline constexpr std::array<NativeChartSetting, 11> nativeChartColorRoles = {
    NativeChartSetting::background,          NativeChartSetting::backgroundBottom,
    NativeChartSetting::gradientTop,         NativeChartSetting::gridColor,
    NativeChartSetting::horizontalGridColor, NativeChartSetting::verticalGridColor,
    NativeChartSetting::textColor,           NativeChartSetting::crosshairColor,
    NativeChartSetting::scaleLinesColor,     NativeChartSetting::sessionBreakColor,
    NativeChartSetting::watermarkColor,
};
// The 9 colours of the series: what is stored is what is shown.
inline constexpr std::array<NativeChartSetting, 9> nativeChartSeriesColorSettings = {
    NativeChartSetting::bullColor,       NativeChartSetting::bearColor,       NativeChartSetting::wickColor,
    NativeChartSetting::borderColor,     NativeChartSetting::bullWickColor,   NativeChartSetting::bearWickColor,
    NativeChartSetting::bullBorderColor, NativeChartSetting::bearBorderColor, NativeChartSetting::symbolLineColor,
};

class NativeChartAppearance {
public:
    // The named arguments are the members of `arguments`, keyed as the JSON
    // form; a missing one takes its version 2 default. `gradientTop` follows
    // `background`, the horizontal and vertical grid colours follow
    // `gridColor`; under version 1 the wick and border colours follow
    // `wickColor` and `borderColor` and `showSymbolValue` follows
    // `lastPriceLine`. A null argument counts as not given (absent for
    // `symbolLineColor` and `priceToBarRatio`). Nothing is clamped or rewritten:
    // colour texts keep their case and alpha digits. Throws ChartFormatError
    // "Review chart appearance values." for an unknown key, a value of the
    // wrong kind or one outside its allowed values.
    explicit NativeChartAppearance(const Json& arguments = Json::object(),
                                   NativeCompanyVisibility companyVisibility = {});

    // The version 1 appearance of older layouts.
    static NativeChartAppearance legacy(NativeCompanyVisibility companyVisibility = {});
    // Version 2 with the light theme.
    static NativeChartAppearance referenceLight(NativeCompanyVisibility companyVisibility = {});
    // Version 2 with the dark theme and its canvas colours.
    static NativeChartAppearance referenceDark(NativeCompanyVisibility companyVisibility = {});

    // An appearance from its JSON form (stored or imported): null gives
    // `legacy`; a missing version is 1; missing keys take the values of the
    // version's base appearance, except the settings that follow others.
    // Throws ChartFormatError "Invalid chart appearance." (not an object),
    // "Unknown chart appearance version." (not the integer 1 or 2), "Invalid
    // chart appearance field." (unknown key, value of the wrong kind) or the
    // constructor's sentence.
    static NativeChartAppearance read(const Json& value, NativeCompanyVisibility companyVisibility = {});
    // One flat object of every setting in stored order; reals written as
    // reals, absent `symbolLineColor` and `priceToBarRatio` as null,
    // `colorOverrides` sorted. The company visibility is not part of it.
    Json toJson() const;

    int version() const { return _version; }
    // Sorted, each role once.
    const QStringList& colorOverrides() const { return _colorOverrides; }
    const NativeCompanyVisibility& companyVisibility() const { return _companyVisibility; }

    // The stored value of a flag, real or text setting (choices, colours and
    // `timezone`); asking a setting of another kind is a programming error.
    bool flag(NativeChartSetting setting) const;
    double real(NativeChartSetting setting) const;
    const QString& text(NativeChartSetting setting) const;
    // Absent means automatic.
    std::optional<QString> symbolLineColor() const;
    std::optional<double> priceToBarRatio() const;

    // The colour shown for a canvas role under the application's dark mode.
    // Throws ChartFormatError "Unknown chart color role.".
    QString resolvedColor(QStringView role, bool darkMode) const;
    QString resolvedColor(NativeChartSetting role, bool darkMode) const;
    // The colour of the top of the canvas.
    QString canvas(bool darkMode) const;
    // The text colour shown.
    QString ink(bool darkMode) const;
    // Whether the canvas counts as dark, for the tones of the chart's own
    // controls and labels.
    bool dark(bool darkMode) const;
    // An appearance whose canvas colours no longer depend on theme or dark
    // mode (version 1 appearances are returned as they are).
    NativeChartAppearance forRendering(bool darkMode) const;
    // The colour the settings dialog shows for a canvas role or series colour,
    // none for an automatic `symbolLineColor`. Throws ChartFormatError
    // "Unknown chart color setting.".
    std::optional<QString> colorForEditing(QStringView setting, bool darkMode) const;
    // A new appearance with one colour setting changed as the dialog picked it
    // (none only for `symbolLineColor`: automatic). A version 2 edit pins the
    // role in `colorOverrides` and never changes the theme. Throws
    // ChartFormatError "Unknown chart color setting.", "Use a valid chart
    // color." or the reader's sentences.
    NativeChartAppearance withEditedColor(QStringView setting, const std::optional<QString>& color,
                                          bool darkMode) const;

    friend bool operator==(const NativeChartAppearance&, const NativeChartAppearance&);

private:
    // One setting's stored value; which member counts depends on its kind.
    struct Slot {
        QString text;
        double real = 0;
        bool flag = false;
        // False only for an absent `symbolLineColor` or `priceToBarRatio`.
        bool present = true;
        friend bool operator==(const Slot&, const Slot&) = default;
    };

    const Slot& slot(NativeChartSetting setting) const { return _slots[std::size_t(setting)]; }
    bool paletteDark(bool darkMode) const;
    QString resolvedRole(std::size_t roleIndex, bool darkMode) const;

    int _version = 2;
    QStringList _colorOverrides;
    // The same roles by their index in nativeChartColorRoles.
    std::bitset<11> _overriddenRoles;
    std::array<Slot, nativeChartSettingCount> _slots;
    NativeCompanyVisibility _companyVisibility;
};

} // namespace velk::workspace
