#pragma once

// The keys that identify a terminal chart view: which preferences go into a
// chart request, which of them change what the service calculates, and the
// digest under which a view is cached and compared. Pure functions of their
// arguments; they run on every rebuild of the terminal, so they copy as
// little as they can.

#include "workspace/core/models/json.h"

#include <QString>

#include <array>
#include <string>
#include <string_view>

namespace velk::workspace::terminal_chart {

// The maker-indicator groups of the preferences, in the order in which they
// are merged and listed.
inline constexpr std::array<std::string_view, 7> indicatorGroups = {
    "quenzar", "tolvern", "strategy", "premium", "toolkit", "oscillator", "sideway"};

// Flags that are on unless switched off exactly (false).
inline constexpr std::array<std::string_view, 4> flagsOnByDefault = {
    "quenzarEnabled", "quenzarOnChart", "tolvernEnabled", "tolvernOnChart"};
// Flags that are on only when switched on exactly (true).
inline constexpr std::array<std::string_view, 8> flagsOffByDefault = {
    "premiumEnabled", "premiumOnChart", "toolkitEnabled", "toolkitOnChart",
    "oscillatorEnabled", "oscillatorOnChart", "sidewayEnabled", "sidewayOnChart"};

// The keys of a chart payload that a remembered view keeps, in this order.
inline constexpr std::array<std::string_view, 13> cachedPayloadKeys = {
    "candles", "shapes", "overlays", "e69", "e200", "rsi", "atr", "companyPanes", "companyBarColors",
    "companyTables", "customStudies", "customPanels", "customLayoutRevision"};

// A shallow copy of the preferences without "chart" and "tessaryOnChart".
Json calculationPrefs(const Json& prefs);

// The preferences that change what the service calculates: each indicator
// group present in `prefs` (also a null one), then the twelve flags as
// booleans.
Json chartCalculationInputs(const Json& prefs);

// The last digest and the text it was made of: the page digests its inputs
// twice per rebuild (display inputs, then the cache key), and an unchanged
// text costs a comparison instead of a hash.
struct DisplayInputsDigest {
    std::string text;
    QString digest;
};

// Lower-case hexadecimal SHA-256 of the compact JSON of
// [instrument, timeframe, inputs, rules, dark], `inputs` being
// chartCalculationInputs(prefs); `rules` is null when the member has none.
// With a memo, an unchanged text gives the remembered digest.
QString displayCacheInputs(const QString& instrument, const QString& timeframe, const Json& prefs,
                           const Json& rules, bool dark, DisplayInputsDigest* memo = nullptr);
// The same digest over calculation inputs already built.
QString displayCacheInputsOf(const QString& instrument, const QString& timeframe, const Json& inputs,
                             const Json& rules, bool dark);

// instrument ":" timeframe ":" display inputs.
QString chartCacheKey(const QString& instrument, const QString& timeframe, const QString& displayInputs);

} // namespace velk::workspace::terminal_chart
