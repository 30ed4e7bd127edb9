/*
 * Turns foreign chart-settings JSON into bounded template content, maps that content to and from a
 * NativeChartAppearance, and keeps named templates in a size-limited document. Content enters
 * through nativeChartReadTemplateContent, which filters three sections under one shared visit
 * budget and checks the nativeAppearance extension separately. Applying content starts from a
 * given appearance, sets the mapped values one after another, then lays the extension over the
 * result. Writing goes the other way and passes its output through the same reader. Reading stored
 * templates skips entries that do not hold up, whereas constructing or adding a template throws
 * ChartFormatError.
 */
#include "workspace/core/native_chart/documents/appearance_template.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_price_format.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace velk::workspace {

namespace appearance_template_detail {

using TemplateSetting = NativeChartSetting;

// Shared by both conversions: thrown when given content cannot be read, and when content just
// written does not pass the reader.
const QString templateInvalidContent = QStringLiteral("Invalid chart-settings template content.");

// Bounds of foreign content.
constexpr int templateMaxVisits = 8'192;
// A section itself is depth 0, so values nested ten levels below it still pass and the eleventh
// level is refused.
constexpr int templateMaxDepth = 10;
// A longer list is refused as a whole, not cut to this length.
constexpr std::size_t templateMaxListItems = 256;
// Counted in UTF-8 bytes of the stored string, not in characters.
constexpr std::size_t templateMaxTextBytes = 4'096;
// Applies to the absolute value, so the limit holds for negative numbers as well.
constexpr double templateMaxMagnitude = 1e12;

// Whether a key of foreign content may stay: not one that names trading,
// accounts, credentials or market data, whatever its case or separators.
bool templateKeySafe(const QString& key)
{
    // The length is in UTF-16 units, as QString counts it.
    if (key.isEmpty() || key.size() > 200) {
        return false;
    }
    for (QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    // Folding spelling variants first lets one entry cover them: "Stop-Loss", "stop_loss" and
    // "stopLoss" all become "stoploss". Only hyphens, underscores and spaces are removed.
    QString normalised = key;
    normalised.remove(u'-').remove(u'_').remove(u' ');
    normalised = normalised.toLower();
    // Compared with the whole normalised key, so "data" is dropped while "dataColor" stays. New
    // entries must be lower case without separators, or they can never match.
    static const QSet<QString> words{
        QStringLiteral("prototype"),   QStringLiteral("constructor"), QStringLiteral("symbol"),
        QStringLiteral("symbolid"),    QStringLiteral("symbolinfo"),  QStringLiteral("ticker"),
        QStringLiteral("interval"),    QStringLiteral("resolution"),  QStringLiteral("timeframe"),
        QStringLiteral("data"),        QStringLiteral("datafeed"),    QStringLiteral("datasource"),
        QStringLiteral("seriesdata"),  QStringLiteral("bars"),        QStringLiteral("candles"),
        QStringLiteral("ohlc"),        QStringLiteral("quotes"),      QStringLiteral("history"),
        QStringLiteral("drawings"),    QStringLiteral("linetools"),   QStringLiteral("sources"),
        QStringLiteral("studies"),     QStringLiteral("study"),       QStringLiteral("indicators"),
        QStringLiteral("orders"),      QStringLiteral("positions"),   QStringLiteral("trades"),
        QStringLiteral("tradingproperties"), QStringLiteral("ordertype"), QStringLiteral("qty"),
        QStringLiteral("quantity"),    QStringLiteral("lots"),        QStringLiteral("entry"),
        QStringLiteral("stoploss"),    QStringLiteral("takeprofit"),  QStringLiteral("stopdistance"),
        QStringLiteral("credentials"), QStringLiteral("password"),    QStringLiteral("token"),
        QStringLiteral("broker"),      QStringLiteral("bot"),         QStringLiteral("strategy"),
        QStringLiteral("signal")};
    // Matched at the start of the normalised key, so "riskPercent" is dropped through "risk". A
    // short prefix here takes every key that begins with it, including unrelated words.
    static const QRegularExpression prefixes(QStringLiteral(
        "^(?:trading|broker|oneclick|ordertype|orderentry|orderticket|orderpanel|bot|strategy|credential|password|"
        "token|secret|apikey|risk|execution|position|signal|account|login|server|owner|email|userid|memberid|"
        "accesstoken|refreshtoken)"));
    return !words.contains(normalised) && !prefixes.match(normalised).hasMatch();
}

// The two places where a `sources` entry belongs to a chart style rather than
// to market data.
bool templateStyleSources(const QString& path, const Json& value)
{
    // Anchored, so the path must match from end to end; a deeper or differently rooted `sources`
    // key gets no exception. The paths are those TemplateSanitiser builds, starting with the
    // section name.
    static const QRegularExpression inputs(QRegularExpression::anchoredPattern(
        QStringLiteral("mainSourceProperties\\.(renkoStyle|pnfStyle)\\.inputs\\.sources")));
    static const QRegularExpression inputInfo(QRegularExpression::anchoredPattern(
        QStringLiteral("mainSourceProperties\\.(renkoStyle|pnfStyle)\\.inputInfo\\.sources")));
    // Under `inputs` the entry must be a short string; an object or list there is still dropped.
    if (inputs.match(path).hasMatch()) {
        return value.is_string() && models::qText(value.get_ref<const std::string&>()).size() <= 200;
    }
    // Under `inputInfo` the entry must be an object whose single key is "name" with a string
    // value. Any further key makes the whole entry fall away.
    if (inputInfo.match(path).hasMatch()) {
        return value.is_object() && value.size() == 1 && models::field(value, "name").is_string();
    }
    return false;
}

// One pass over foreign content with its shared visit counter.
class TemplateSanitiser {
public:
    // The kept form of `value`, or none when it is invalid.
    std::optional<Json> sanitise(const Json& value, int depth, const QString& path)
    {
        // Each value counts, containers and their items alike, and it is counted before the limits
        // are checked. The 8,192nd visit is the last one that can succeed.
        ++_visits;
        if (_visits > templateMaxVisits || depth > templateMaxDepth) {
            return std::nullopt;
        }
        switch (value.type()) {
        // These have no size to bound, so they pass unchanged.
        case Json::value_t::null:
        case Json::value_t::boolean:
            return value;
        case Json::value_t::string:
            return value.get_ref<const std::string&>().size() <= templateMaxTextBytes ? std::optional<Json>(value)
                                                                                      : std::nullopt;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: {
            // The double serves only for the range check; the value returned is the original JSON
            // number, so an integer stays an integer.
            const double number = value.get<double>();
            return std::isfinite(number) && std::abs(number) <= templateMaxMagnitude ? std::optional<Json>(value)
                                                                                      : std::nullopt;
        }
        case Json::value_t::array: {
            if (value.size() > templateMaxListItems) {
                return std::nullopt;
            }
            Json list = Json::array();
            // Items share one path without their index. The brackets also keep anything inside a
            // list from matching the paths in templateStyleSources.
            const QString itemPath = path + QStringLiteral("[]");
            for (const Json& item : value) {
                // One invalid item invalidates the whole list, because leaving it out would shift
                // the items behind it. Objects differ: they lose only the failing member.
                std::optional<Json> kept = sanitise(item, depth + 1, itemPath);
                if (!kept) {
                    return std::nullopt;
                }
                list.push_back(std::move(*kept));
            }
            return list;
        }
        case Json::value_t::object: {
            Json object = Json::object();
            for (const auto& [key, child] : value.items()) {
                // When the budget runs out, the object keeps the members gathered so far instead
                // of failing, so very large content is shortened here.
                if (_visits >= templateMaxVisits) {
                    break;
                }
                const QString name = models::qText(key);
                const QString childPath = path + u'.' + name;
                // An excluded key is skipped with its whole subtree before sanitise() is called,
                // so it uses none of the visit budget.
                if (!templateKeySafe(name) && !templateStyleSources(childPath, child)) {
                    continue;
                }
                std::optional<Json> kept = sanitise(child, depth + 1, childPath);
                // At any depth, a member named sessionId stays only with the text "regular" or
                // "extended"; other values drop that member alone.
                const bool sessionKept = name != u"sessionId" || models::isText(child, "regular")
                    || models::isText(child, "extended");
                if (kept && sessionKept) {
                    object[key] = std::move(*kept);
                }
            }
            return object;
        }
        // Covers the remaining JSON types, such as binary values, which have no place in a
        // template.
        default:
            return std::nullopt;
        }
    }

private:
    // Runs on across calls on the same object, so a new instance is needed for each separate
    // content and one instance for all sections of the same content.
    int _visits = 0;
};

// The extension of content, or none when it does not read as an appearance
// with its switches.
std::optional<Json> templateReadExtension(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json& appearance = models::field(value, "appearance");
    const Json& visibility = models::field(value, "companyVisibility");
    const Json& version = models::field(value, "version");
    // The type is tested before get<double>(), which throws on a string or an object. Only version
    // 1 is accepted.
    if (!appearance.is_object() || !visibility.is_object() || !version.is_number() || version.get<double>() != 1) {
        return std::nullopt;
    }
    // The appearance is read only to learn whether the reader accepts it, and the result is
    // discarded. The visibility switches are read first because the appearance reader takes them
    // as an argument.
    try {
        NativeChartAppearance::read(appearance, NativeCompanyVisibility::read(visibility));
    } catch (const ChartFormatError&) {
        return std::nullopt;
    }
    // Rebuilt from three known keys, so extra keys beside them are lost. The two inner objects are
    // stored as given, not in the form the reader would write.
    Json extension = Json::object();
    extension["version"] = 1;
    extension["appearance"] = appearance;
    extension["companyVisibility"] = visibility;
    return extension;
}

// The settings kept in the sections, with their paths, in the order they are
// applied and written.
struct TemplateMapping {
    TemplateSetting setting;
    std::string_view path;
};

// Named because the table uses it and the reader looks the colour up a second time to combine it
// with the transparency.
constexpr std::string_view templateCrosshairColourPath = "chartProperties.paneProperties.crossHairProperties.color";

// The size must equal the number of rows: with fewer rows the remaining entries are
// value-initialised with an empty path, and with more the table does not compile. A row works in
// both directions, so its setting must fit the colour, line style or plain handling that its key
// selects.
constexpr std::array<TemplateMapping, 46> templateMappings = {{
    {TemplateSetting::bullColor, "mainSourceProperties.candleStyle.upColor"},
    {TemplateSetting::bearColor, "mainSourceProperties.candleStyle.downColor"},
    {TemplateSetting::wickColor, "mainSourceProperties.candleStyle.wickColor"},
    {TemplateSetting::borderColor, "mainSourceProperties.candleStyle.borderColor"},
    {TemplateSetting::bullWickColor, "mainSourceProperties.candleStyle.wickUpColor"},
    {TemplateSetting::bearWickColor, "mainSourceProperties.candleStyle.wickDownColor"},
    {TemplateSetting::bullBorderColor, "mainSourceProperties.candleStyle.borderUpColor"},
    {TemplateSetting::bearBorderColor, "mainSourceProperties.candleStyle.borderDownColor"},
    {TemplateSetting::showBodies, "mainSourceProperties.candleStyle.drawBody"},
    {TemplateSetting::showBorders, "mainSourceProperties.candleStyle.drawBorder"},
    {TemplateSetting::showWicks, "mainSourceProperties.candleStyle.drawWick"},
    {TemplateSetting::colorByPreviousClose, "mainSourceProperties.candleStyle.barColorsOnPrevClose"},
    {TemplateSetting::lastPriceLine, "mainSourceProperties.showPriceLine"},
    {TemplateSetting::countdown, "mainSourceProperties.showCountdown"},
    {TemplateSetting::symbolLineColor, "mainSourceProperties.priceLineColor"},
    {TemplateSetting::symbolLineWidth, "mainSourceProperties.priceLineWidth"},
    {TemplateSetting::showHighLowValues, "mainSourceProperties.highLowAvgPrice.highLowPriceLabelsVisible"},
    {TemplateSetting::showHighLowLines, "mainSourceProperties.highLowAvgPrice.highLowPriceLinesVisible"},
    {TemplateSetting::showInstrumentLogo, "chartProperties.paneProperties.legendProperties.showLogo"},
    {TemplateSetting::showTitle, "chartProperties.paneProperties.legendProperties.showSeriesTitle"},
    {TemplateSetting::showChartValues, "chartProperties.paneProperties.legendProperties.showSeriesOHLC"},
    {TemplateSetting::showBarChangeValues, "chartProperties.paneProperties.legendProperties.showBarChange"},
    {TemplateSetting::showVolume, "chartProperties.paneProperties.legendProperties.showVolume"},
    {TemplateSetting::showIndicatorTitles, "chartProperties.paneProperties.legendProperties.showStudyTitles"},
    {TemplateSetting::showIndicatorInputs, "chartProperties.paneProperties.legendProperties.showStudyArguments"},
    {TemplateSetting::showIndicatorValues, "chartProperties.paneProperties.legendProperties.showStudyValues"},
    {TemplateSetting::showIndicatorBackground, "chartProperties.paneProperties.legendProperties.showBackground"},
    {TemplateSetting::showSymbolName, "chartProperties.scalesProperties.showSymbolLabels"},
    {TemplateSetting::showSymbolValue, "chartProperties.scalesProperties.showSeriesLastValue"},
    {TemplateSetting::showIndicatorScaleNames, "chartProperties.scalesProperties.showStudyPlotLabels"},
    {TemplateSetting::showIndicatorScaleValues, "chartProperties.scalesProperties.showStudyLastValue"},
    {TemplateSetting::saveLeftEdgeOnIntervalChange, "chartProperties.scalesProperties.saveLeftEdge"},
    {TemplateSetting::noOverlappingLabels, "mainSourceProperties.priceAxisProperties.alignLabels"},
    {TemplateSetting::invertScale, "mainSourceProperties.priceAxisProperties.isInverted"},
    {TemplateSetting::textColor, "chartProperties.scalesProperties.textColor"},
    {TemplateSetting::textSize, "chartProperties.scalesProperties.fontSize"},
    {TemplateSetting::scaleLinesColor, "chartProperties.scalesProperties.lineColor"},
    {TemplateSetting::horizontalGridColor, "chartProperties.paneProperties.horzGridProperties.color"},
    {TemplateSetting::verticalGridColor, "chartProperties.paneProperties.vertGridProperties.color"},
    {TemplateSetting::crosshairColor, templateCrosshairColourPath},
    {TemplateSetting::crosshairStyle, "chartProperties.paneProperties.crossHairProperties.style"},
    {TemplateSetting::crosshairWidth, "chartProperties.paneProperties.crossHairProperties.width"},
    {TemplateSetting::sessionBreaks, "sessions.sessionHighlight.vertlines.sessBreaks.visible"},
    {TemplateSetting::sessionBreakColor, "sessions.sessionHighlight.vertlines.sessBreaks.color"},
    {TemplateSetting::sessionBreakStyle, "sessions.sessionHighlight.vertlines.sessBreaks.style"},
    {TemplateSetting::sessionBreakWidth, "sessions.sessionHighlight.vertlines.sessBreaks.width"},
}};

// The further paths of the sections.
constexpr std::string_view templateBackgroundPath = "chartProperties.paneProperties.background";
constexpr std::string_view templateGradientTopPath = "chartProperties.paneProperties.backgroundGradientStartColor";
constexpr std::string_view templateBackgroundBottomPath = "chartProperties.paneProperties.backgroundGradientEndColor";
// Holds "solid" or "gradient"; other values leave the gradient setting alone on reading.
constexpr std::string_view templateBackgroundTypePath = "chartProperties.paneProperties.backgroundType";
// A percentage from 0 to 100 that runs opposite to opacity: 0 is opaque.
constexpr std::string_view templateCrosshairTransparencyPath =
    "chartProperties.paneProperties.crossHairProperties.transparency";
constexpr std::string_view templateGridLinesPath = "chartProperties.paneProperties.gridLinesMode";
constexpr std::string_view templateTitleSourcePath = "mainSourceProperties.statusViewStyle.symbolTextSource";
constexpr std::string_view templateLastValueModePath = "chartProperties.scalesProperties.seriesLastValueMode";
constexpr std::string_view templateMinTickPath = "mainSourceProperties.minTick";
constexpr std::string_view templateSessionPath = "mainSourceProperties.sessionId";
// The scale mode flags are read from the series axis only. The pane axis below is written with the
// same values but never read back.
constexpr std::string_view templateSeriesAxisPath = "mainSourceProperties.priceAxisProperties";
constexpr std::string_view templatePaneAxisPath = "chartProperties.paneProperties.axisProperties";

// Line styles by their number in content.
constexpr std::array<std::string_view, 3> templateLineStyles = {"solid", "dotted", "dashed"};

// Grid modes: the setting's value, then the content's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> templateGridModes = {{
    {"both", "both"}, {"horizontal", "horz"}, {"vertical", "vert"}, {"none", "none"}}};

// Price scale modes: the setting's value, then the key of the content's flag.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> templateScaleModes = {{
    {"log", "log"}, {"percentage", "percentage"}, {"indexed100", "indexedTo100"}}};

// Splits a path at its dots: "sessions.sessionHighlight" gives two keys, and a path without a dot
// gives one. The result is never empty, since even an empty path yields one empty key, and
// templateSet relies on that when it takes the last key.
std::vector<std::string> templatePathKeys(std::string_view path)
{
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        // Without a further dot the rest of the path is the last key. For "a.bc" the dot is at 1,
        // giving "a", and the next search starts at 2, giving "bc".
        keys.emplace_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            return keys;
        }
        start = dot + 1;
    }
}

// Adds one key to a path, so a prefix such as templateSeriesAxisPath and the flag "log" form a
// path for templateAt or templateSet.
std::string templateJoinPath(std::string_view path, std::string_view key)
{
    std::string joined(path);
    joined += '.';
    joined += key;
    return joined;
}

// The value at a path, or null when a key is missing or a step is not an
// object.
const Json& templateAt(const Json& root, std::string_view path)
{
    // A pointer, because the walk has to move from node to node without copying. The result refers
    // to data inside `root` when the path exists, so it must not outlive it.
    const Json* node = &root;
    for (const std::string& key : templatePathKeys(path)) {
        node = &models::field(*node, key);
    }
    return *node;
}

// Sets a path of a content being written, replacing every step that is not an
// object.
void templateSet(Json& root, std::string_view path, Json value)
{
    const std::vector<std::string> keys = templatePathKeys(path);
    Json* node = &root;
    // Stops one key early, since the last key receives the value. Indexing a missing key creates a
    // null member, which then becomes an object like any other step that is not one. `root` itself
    // is not replaced, so it has to be an object already.
    for (std::size_t index = 0; index + 1 < keys.size(); ++index) {
        Json& child = (*node)[keys[index]];
        if (!child.is_object()) {
            child = Json::object();
        }
        node = &child;
    }
    (*node)[keys.back()] = std::move(value);
}

// Decides by the spelling of the setting's key, and through nativeChartColorRoles for colours
// whose key lacks the suffix. Both directions branch on this, so a setting that is not a colour
// must not have a key ending in "Color".
bool templateColourSetting(TemplateSetting setting)
{
    return nativeChartSettingKey(setting).endsWith(u"Color")
        || std::find(nativeChartColorRoles.begin(), nativeChartColorRoles.end(), setting)
        != nativeChartColorRoles.end();
}

// Also goes by the key's spelling: a mapped setting ending in "Style" is converted through
// templateLineStyles, so it must hold one of those three line styles.
bool templateStyleSetting(TemplateSetting setting)
{
    return nativeChartSettingKey(setting).endsWith(u"Style");
}

// Applies one value of content to an appearance: colours through the colour
// editor, anything else through the JSON form and the reader.
NativeChartAppearance templateAssign(const NativeChartAppearance& appearance, TemplateSetting setting,
                                     const Json& value, bool darkMode)
{
    const QString key = nativeChartSettingKey(setting);
    if (templateColourSetting(setting)) {
        // A colour given as a number, flag or object is ignored rather than raised as an error.
        if (!value.is_string()) {
            return appearance;
        }
        const QString text = models::qText(value.get_ref<const std::string&>());
        // Empty text means that the symbol line has no colour of its own. It is the counterpart of
        // the empty string written by nativeChartTemplateContentForAppearance.
        if (setting == TemplateSetting::symbolLineColor && text.isEmpty()) {
            return appearance.withEditedColor(key, std::nullopt, darkMode);
        }
        return appearance.withEditedColor(key, NativeChartColor::fromCss(text).text(), darkMode);
    }
    // The whole form is read again with one key replaced, so the reader judges the new value by
    // its own rules and throws if it refuses it. The visibility switches are handed over
    // separately, because they are not taken from this form.
    Json json = appearance.toJson();
    json[key.toStdString()] = value;
    return NativeChartAppearance::read(json, appearance.companyVisibility());
}

// Turns a colour in the appearance's own text form into CSS text, the form used in the sections.
Json templateCss(const QString& colour)
{
    return models::jsonText(NativeChartColor(colour).css());
}

// A colour with its alpha multiplied by `factor`.
QString templateFaded(const QString& colour, double factor)
{
    const NativeChartColor parsed(colour);
    // An opacity of 0.8 with a factor of 0.55 becomes 0.44; the factor scales the existing alpha
    // and does not replace it.
    return parsed.withOpacity(parsed.opacity() * factor);
}

// Only for settings stored as text: at() throws on a missing key and get() on a value that is not
// a string, for instance a null symbol line colour.
std::string templateText(const Json& form, TemplateSetting setting)
{
    return form.at(nativeChartSettingKey(setting).toStdString()).get<std::string>();
}

// The compact JSON size of a value in UTF-8 bytes.
qsizetype templateBytes(const Json& value)
{
    return models::encodeJson(value).size();
}

// Marked noreturn because the callers dereference an optional directly after the check that leads
// here.
[[noreturn]] void refuseTemplate()
{
    throw ChartFormatError(QStringLiteral("Review the chart-settings template."));
}

// Wraps the name as JSON so that the check used for stored templates applies here too. The
// returned name is the trimmed one, which may differ from the argument.
QString templateRequiredName(const QString& name)
{
    const std::optional<QString> checked = nativeChartTemplateName(models::jsonText(name));
    if (!checked) {
        refuseTemplate();
    }
    return *checked;
}

// Returns the filtered content, so a template never holds the raw JSON it was constructed from.
NativeChartTemplateContent templateRequiredContent(const Json& content)
{
    std::optional<NativeChartTemplateContent> checked = nativeChartReadTemplateContent(content);
    if (!checked) {
        refuseTemplate();
    }
    return *checked;
}

// Both ends of the range are allowed: 0 and nativeChartTemplateLatestUpdate itself.
qint64 templateRequiredTime(qint64 updatedAt)
{
    if (updatedAt < 0 || updatedAt > nativeChartTemplateLatestUpdate) {
        refuseTemplate();
    }
    return updatedAt;
}

} // namespace appearance_template_detail

// Builds the result from nothing and copies in only what passes, so unknown top-level keys
// disappear. It returns none when no section and no extension remains, or when the result is too
// large; a version alone is not enough.
std::optional<NativeChartTemplateContent> nativeChartReadTemplateContent(const Json& value)
{
    using namespace appearance_template_detail;
    if (!value.is_object()) {
        return std::nullopt;
    }
    Json result = Json::object();
    const Json& version = models::field(value, "version");
    if (version.is_number()) {
        const double number = version.get<double>();
        // An unsuitable version, such as 2.5 or -1, is left out without refusing the content. The
        // range check comes before the conversion to qint64, which therefore loses nothing.
        if (std::isfinite(number) && number >= 0 && number <= 1'000'000 && std::trunc(number) == number) {
            result["version"] = qint64(number);
        }
    }
    bool usable = false;
    // One instance for all three sections, so they draw on a single budget in the order listed; a
    // very large chartProperties leaves less for the other two.
    TemplateSanitiser sanitiser;
    for (const char* section : {"chartProperties", "mainSourceProperties", "sessions"}) {
        const Json& given = models::field(value, section);
        if (!given.is_object()) {
            continue;
        }
        std::optional<Json> kept = sanitiser.sanitise(given, 0, QString::fromLatin1(section));
        // A section from which everything was filtered is left out and does not make the content
        // usable.
        if (kept && kept->is_object() && !kept->empty()) {
            result[section] = std::move(*kept);
            usable = true;
        }
    }
    // The extension does not pass through the sanitiser; the appearance reader vouches for it, and
    // the size limit below covers it as well.
    if (std::optional<Json> extension = templateReadExtension(models::field(value, "nativeAppearance"))) {
        result["nativeAppearance"] = std::move(*extension);
        usable = true;
    }
    // Measures the filtered result, so oversized input still passes if enough of it was dropped.
    if (!usable || templateBytes(result) > nativeChartTemplateContentBytes) {
        return std::nullopt;
    }
    return NativeChartTemplateContent(std::move(result));
}

// Returns the trimmed name, or none when it is not text, is blank, has more than 64 UTF-16 units
// or contains a control character. Trimming comes first, so a trailing line break is removed while
// one inside the name is refused.
std::optional<QString> nativeChartTemplateName(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString name = models::qText(value.get_ref<const std::string&>()).trimmed();
    if (name.isEmpty() || name.size() > 64) {
        return std::nullopt;
    }
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return std::nullopt;
        }
    }
    return name;
}

// Writes exactly the shape that templateReadExtension accepts. The version belongs to the
// extension and is independent of appearance.version().
Json nativeChartTemplateExtension(const NativeChartAppearance& appearance)
{
    Json extension = Json::object();
    extension["version"] = 1;
    extension["appearance"] = appearance.toJson();
    extension["companyVisibility"] = appearance.companyVisibility().toJson();
    return extension;
}

// Uses `appearance` as the starting point, so a setting that the content lacks or gives wrongly
// keeps its present value. Only unreadable content, or an extension that fails after merging,
// raises an error.
NativeChartAppearance nativeChartAppearanceFromTemplate(const Json& value, bool darkMode,
                                                        const NativeChartAppearance& appearance)
{
    using namespace appearance_template_detail;
    // Raw JSON may be passed, since it is filtered here. `root` below refers into this object, so
    // it has to live until the function returns.
    const std::optional<NativeChartTemplateContent> content = nativeChartReadTemplateContent(value);
    if (!content) {
        throw ChartFormatError(templateInvalidContent);
    }
    const Json& root = content->json();
    NativeChartAppearance current = appearance;
    // Takes the setting and the value found for it, where null stands for a missing path.
    // `current` is assigned only after templateAssign has returned, so a thrown error cannot leave
    // it half changed, and each success is the base for the next call.
    const auto attempt = [&](TemplateSetting setting, const Json& given) {
        if (given.is_null()) {
            return;
        }
        try {
            current = templateAssign(current, setting, given, darkMode);
        } catch (const ChartFormatError&) {
            // A refused setting leaves the appearance as it was.
        }
    };

    for (const TemplateMapping& mapping : templateMappings) {
        const Json& given = templateAt(root, mapping.path);
        if (templateStyleSetting(mapping.setting)) {
            const std::optional<double> number = models::number(given);
            // Checked before the number becomes an index: 1 selects "dotted", while 1.5 or 3 is
            // ignored.
            if (number && (*number == 0 || *number == 1 || *number == 2)) {
                attempt(mapping.setting, Json(std::string(templateLineStyles[std::size_t(*number)])));
            }
            continue;
        }
        attempt(mapping.setting, given);
    }

    attempt(TemplateSetting::background, templateAt(root, templateBackgroundPath));
    attempt(TemplateSetting::gradientTop, templateAt(root, templateGradientTopPath));
    attempt(TemplateSetting::backgroundBottom, templateAt(root, templateBackgroundBottomPath));

    // Matches only six-digit hex colours. A colour in another notation may carry its own alpha,
    // and the transparency is then not applied to it.
    static const QRegularExpression opaqueColour(
        QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}")));
    const Json& crosshair = templateAt(root, templateCrosshairColourPath);
    const std::optional<double> transparency = models::number(templateAt(root, templateCrosshairTransparencyPath));
    if (crosshair.is_string() && opaqueColour.match(models::qText(crosshair.get<std::string>())).hasMatch()
        && transparency && *transparency >= 0 && *transparency <= 100) {
        const QString colour = models::qText(crosshair.get<std::string>());
        // Replaces the colour already set through the table. A transparency of 25 gives an opacity
        // of 1 - 25 / 100 = 0.75.
        attempt(TemplateSetting::crosshairColor,
                models::jsonText(NativeChartColor(colour).withOpacity(1 - *transparency / 100)));
    }

    const Json& backgroundType = templateAt(root, templateBackgroundTypePath);
    if (models::isText(backgroundType, "solid") || models::isText(backgroundType, "gradient")) {
        attempt(TemplateSetting::gradient, Json(models::isText(backgroundType, "gradient")));
    }
    const Json& gridLines = templateAt(root, templateGridLinesPath);
    // Searches by the content's word and assigns the setting's: "horz" becomes "horizontal". An
    // unknown word matches no row and changes nothing.
    for (const auto& [setting, written] : templateGridModes) {
        if (models::isText(gridLines, written)) {
            attempt(TemplateSetting::grid, Json(std::string(setting)));
        }
    }
    const Json& titleSource = templateAt(root, templateTitleSourcePath);
    // Both description forms lead to "name", so writing the appearance again gives "description"
    // for either.
    if (models::isText(titleSource, "ticker")) {
        attempt(TemplateSetting::titleFormat, Json("symbol"));
    } else if (models::isText(titleSource, "description") || models::isText(titleSource, "long-description")) {
        attempt(TemplateSetting::titleFormat, Json("name"));
    } else if (models::isText(titleSource, "ticker-and-description")) {
        attempt(TemplateSetting::titleFormat, Json("symbolName"));
    }
    const std::optional<double> lastValueMode = models::number(templateAt(root, templateLastValueModePath));
    // 0 stands for price with percentage and 1 for the scale's own value; other numbers keep the
    // current mode.
    if (lastValueMode && (*lastValueMode == 0 || *lastValueMode == 1)) {
        attempt(TemplateSetting::symbolValueMode, Json(*lastValueMode == 0 ? "priceAndPercentage" : "scale"));
    }
    if (const std::optional<QString> precision =
            nativeChartPrecisionFromMinTick(templateAt(root, templateMinTickPath))) {
        attempt(TemplateSetting::pricePrecision, models::jsonText(*precision));
    }
    // The first true flag in table order wins: with log false and percentage and indexedTo100 both
    // true, the mode is "percentage". All flags false means "regular". The mode is left alone when
    // none of them is a boolean, because absence says nothing about the scale.
    bool anyScaleFlag = false;
    std::string scaleMode = "regular";
    for (const auto& [mode, flag] : templateScaleModes) {
        const Json& given = templateAt(root, templateJoinPath(templateSeriesAxisPath, flag));
        anyScaleFlag = anyScaleFlag || given.is_boolean();
        if (scaleMode == "regular" && models::isTrue(given)) {
            scaleMode = mode;
        }
    }
    if (anyScaleFlag) {
        attempt(TemplateSetting::priceScaleMode, Json(scaleMode));
    }
    const Json& session = templateAt(root, templateSessionPath);
    if (models::isText(session, "regular") || models::isText(session, "extended")) {
        attempt(TemplateSetting::symbolSession, session);
    }

    // Comes last so that the exact native values override what was derived from the sections,
    // which can hold some of them only in converted form.
    const Json& extension = models::field(root, "nativeAppearance");
    if (extension.is_null()) {
        return current;
    }
    Json merged = current.toJson();
    // Merged key by key, so settings the extension does not name keep the values taken from the
    // sections.
    for (const auto& [key, given] : extension.at("appearance").items()) {
        merged[key] = given;
    }
    Json switches = current.companyVisibility().toJson();
    for (const auto& [key, given] : extension.at("companyVisibility").items()) {
        switches[key] = given;
    }
    // Runs outside `attempt`: the combination of both sources is read as a whole, and a
    // ChartFormatError reaches the caller.
    return NativeChartAppearance::read(merged, NativeCompanyVisibility::read(switches));
}

// Writes the appearance into the sections for one colour mode and adds it in native form as the
// extension. Keys in `existing` that pass the filter and are not written here survive; unusable
// `existing` content counts as empty.
NativeChartTemplateContent nativeChartTemplateContentForAppearance(const NativeChartAppearance& appearance,
                                                                   bool darkMode, const Json& existing)
{
    using namespace appearance_template_detail;
    Json content = Json::object();
    if (const std::optional<NativeChartTemplateContent> read = nativeChartReadTemplateContent(existing)) {
        content = read->json();
    }
    // A version that came with the existing content is kept.
    if (!content.contains("version")) {
        content["version"] = 3;
    }
    Json form = appearance.toJson();
    // Resolves the colour roles for the light or dark mode, so the sections carry concrete
    // colours. The extension further down is made from the appearance itself and does not contain
    // these replacements.
    for (TemplateSetting role : nativeChartColorRoles) {
        form[nativeChartSettingKey(role).toStdString()] = models::jsonText(appearance.resolvedColor(role, darkMode));
    }
    const auto text = [&form](TemplateSetting setting) { return models::qText(templateText(form, setting)); };
    const bool matchWicks = appearance.flag(TemplateSetting::matchWicks);

    for (const TemplateMapping& mapping : templateMappings) {
        const TemplateSetting setting = mapping.setting;
        const Json& stored = form.at(nativeChartSettingKey(setting).toStdString());
        Json written = stored;
        // Has to precede the colour branch, where get<std::string>() would throw on null. A
        // version 1 appearance gets its text colour at 0.55 of its opacity; any other version gets
        // the empty text that templateAssign reads as no colour.
        if (setting == TemplateSetting::symbolLineColor && stored.is_null()) {
            written = appearance.version() == 1 ? templateCss(templateFaded(text(TemplateSetting::textColor), 0.55))
                                                : Json("");
        } else if (templateColourSetting(setting)) {
            QString colour = models::qText(stored.get<std::string>());
            // With matching wicks, the bull and bear wicks are written in the colours of their
            // bodies, whatever wick colours are stored.
            if (matchWicks && setting == TemplateSetting::bullWickColor) {
                colour = text(TemplateSetting::bullColor);
            } else if (matchWicks && setting == TemplateSetting::bearWickColor) {
                colour = text(TemplateSetting::bearColor);
            } else if (setting == TemplateSetting::horizontalGridColor
                       || setting == TemplateSetting::verticalGridColor) {
                // The grid opacity is folded into the alpha of the line colour. The unmixed values
                // remain in the extension, which is applied last on reading.
                colour = templateFaded(colour, appearance.real(TemplateSetting::gridOpacity));
            }
            written = templateCss(colour);
        } else if (templateStyleSetting(setting)) {
            const std::string style = stored.get<std::string>();
            // The position in the table is the number in the content: "solid" gives 0 and "dashed"
            // gives 2.
            written = int(std::find(templateLineStyles.begin(), templateLineStyles.end(), style)
                          - templateLineStyles.begin());
        }
        templateSet(content, mapping.path, std::move(written));
    }

    templateSet(content, "mainSourceProperties.style", 1);
    // The colour written above already carries its alpha. A transparency left over from existing
    // content, say 40, would otherwise fade an opaque crosshair colour on the next reading.
    templateSet(content, templateCrosshairTransparencyPath, 0);
    // The counterpart of nativeChartPrecisionFromMinTick on the reading side.
    templateSet(content, templateMinTickPath,
                models::jsonText(nativeChartPrecisionMinTick(text(TemplateSetting::pricePrecision))));
    const QString titleFormat = text(TemplateSetting::titleFormat);
    templateSet(content, templateTitleSourcePath,
                Json(titleFormat == u"symbol"           ? "ticker"
                         : titleFormat == u"symbolName" ? "ticker-and-description"
                                                        : "description"));
    templateSet(content, templateSessionPath, form.at("symbolSession"));
    templateSet(content, templateLastValueModePath, text(TemplateSetting::symbolValueMode) == u"scale" ? 1 : 0);
    for (const auto& [setting, written] : templateGridModes) {
        if (templateText(form, TemplateSetting::grid) == setting) {
            templateSet(content, templateGridLinesPath, Json(std::string(written)));
        }
    }
    // An appearance whose version is not 2 shows its gradient only with the custom theme; under
    // another theme "solid" is written even if the flag is set.
    const bool gradient = appearance.flag(TemplateSetting::gradient)
        && (appearance.version() == 2 || text(TemplateSetting::theme) == u"custom");
    templateSet(content, templateBackgroundTypePath, Json(gradient ? "gradient" : "solid"));
    templateSet(content, templateBackgroundPath, templateCss(text(TemplateSetting::background)));
    templateSet(content, templateGradientTopPath, templateCss(text(TemplateSetting::gradientTop)));
    templateSet(content, templateBackgroundBottomPath, templateCss(text(TemplateSetting::backgroundBottom)));
    // The table has already written this setting and the inversion to the series axis; the pane
    // axis receives the same values here and below.
    templateSet(content, templateJoinPath(templatePaneAxisPath, "alignLabels"),
                appearance.flag(TemplateSetting::noOverlappingLabels));
    for (const auto& [mode, flag] : templateScaleModes) {
        // Every flag is written, true or false, so one left from existing content cannot
        // contradict the mode. "regular" matches no row and gives three false flags, which the
        // reader turns back into "regular".
        const bool on = templateText(form, TemplateSetting::priceScaleMode) == mode;
        templateSet(content, templateJoinPath(templateSeriesAxisPath, flag), on);
        templateSet(content, templateJoinPath(templatePaneAxisPath, flag), on);
    }
    templateSet(content, templateJoinPath(templatePaneAxisPath, "isInverted"),
                appearance.flag(TemplateSetting::invertScale));
    // Replaces an extension from the existing content completely; nothing of it is merged.
    content["nativeAppearance"] = nativeChartTemplateExtension(appearance);

    // The finished content has to meet the same limits as foreign content. Keys kept from
    // `existing` count towards the size and can make it fail.
    std::optional<NativeChartTemplateContent> result = nativeChartReadTemplateContent(content);
    if (!result) {
        throw ChartFormatError(templateInvalidContent);
    }
    return *result;
}

// ---------------------------------------------------------------------------
// Templates and the document

NativeChartSettingsTemplate::NativeChartSettingsTemplate(const QString& name, const Json& content, qint64 updatedAt)
    : NativeChartSettingsTemplate(appearance_template_detail::templateRequiredName(name),
                                  appearance_template_detail::templateRequiredContent(content),
                                  appearance_template_detail::templateRequiredTime(updatedAt))
{
}

// Stores its parts without checking them. The other constructor and read() do the checking before
// they call it.
NativeChartSettingsTemplate::NativeChartSettingsTemplate(QString name, NativeChartTemplateContent content,
                                                         qint64 updatedAt)
    : _name(std::move(name))
    , _content(std::move(content))
    , _updatedAt(updatedAt)
{
}

// Reports a faulty entry as none rather than throwing, so that the document can skip it and go on
// with the next.
std::optional<NativeChartSettingsTemplate> NativeChartSettingsTemplate::read(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    std::optional<QString> name = nativeChartTemplateName(models::field(value, "name"));
    std::optional<NativeChartTemplateContent> content = nativeChartReadTemplateContent(models::field(value, "content"));
    const std::optional<double> updatedAt = models::number(value, "updatedAt");
    // The range is tested before the conversion to qint64. A fraction is accepted and cut off:
    // 1500.9 becomes 1500.
    if (!name || !content || !updatedAt || *updatedAt < 0
        || *updatedAt > double(nativeChartTemplateLatestUpdate)) {
        return std::nullopt;
    }
    return NativeChartSettingsTemplate(std::move(*name), std::move(*content), qint64(std::trunc(*updatedAt)));
}

Json NativeChartSettingsTemplate::toJson() const
{
    Json json = Json::object();
    json["name"] = models::jsonText(_name);
    json["updatedAt"] = _updatedAt;
    json["content"] = _content.json();
    return json;
}

// Never refuses a document as a whole: a wrong version or a missing list gives an empty one, and
// individual entries that do not qualify are skipped. The order of the list is kept.
NativeChartSettingsDocument NativeChartSettingsDocument::read(const Json& value)
{
    const Json& version = models::field(value, "version");
    const Json& list = models::field(value, "templates");
    if (!version.is_number() || version.get<double>() != 1 || !list.is_array()) {
        return NativeChartSettingsDocument();
    }
    QList<NativeChartSettingsTemplate> templates;
    QSet<QString> names;
    qsizetype bytes = 0;
    for (const Json& item : list) {
        if (templates.size() == maxTemplates) {
            break;
        }
        std::optional<NativeChartSettingsTemplate> read = NativeChartSettingsTemplate::read(item);
        // The first entry with a name wins. Names are compared in trimmed form and with regard to
        // case.
        if (!read || names.contains(read->name())) {
            continue;
        }
        // Measures the form that toJson() writes, not the item as it was stored, which may contain
        // keys that are now filtered out.
        const qsizetype size = appearance_template_detail::templateBytes(read->toJson());
        // Skips only this entry; a smaller one further on can still fit in the remaining space.
        if (bytes + size > maxBytes) {
            continue;
        }
        // Size and name are recorded only for accepted entries, so one left out for its size does
        // not block a later entry of the same name.
        bytes += size;
        names.insert(read->name());
        templates.append(std::move(*read));
    }
    return NativeChartSettingsDocument(std::move(templates));
}

// Writes the version and list that read() expects, with the templates in their present order.
Json NativeChartSettingsDocument::toJson() const
{
    Json list = Json::array();
    for (const NativeChartSettingsTemplate& entry : _templates) {
        list.push_back(entry.toJson());
    }
    Json json = Json::object();
    json["version"] = 1;
    json["templates"] = std::move(list);
    return json;
}

// Works on a copy, so this document stays as it was, also when an error is thrown. A template of
// the same name is replaced in its position; a new one goes to the end.
NativeChartSettingsDocument NativeChartSettingsDocument::withTemplate(const NativeChartSettingsTemplate& added) const
{
    QList<NativeChartSettingsTemplate> templates = _templates;
    const auto same = std::find_if(templates.begin(), templates.end(),
                                   [&added](const NativeChartSettingsTemplate& entry) {
                                       return entry.name() == added.name();
                                   });
    // The search for the name comes before the count check, so replacing a template still works
    // when the document is full.
    if (same != templates.end()) {
        *same = added;
    } else if (templates.size() >= maxTemplates) {
        // The number in the message is fixed text and has to change together with maxTemplates.
        throw ChartFormatError(QStringLiteral("Remove a template before saving more than 32."));
    } else {
        templates.append(added);
    }
    NativeChartSettingsDocument document(std::move(templates));
    // Checked after replacing as well as adding, since a replacement can be larger than the
    // template it displaces. The size is that of the whole document as it would be stored.
    if (appearance_template_detail::templateBytes(document.toJson()) > maxBytes) {
        throw ChartFormatError(QStringLiteral("Chart-settings templates exceed the storage bound."));
    }
    return document;
}

// The name must match exactly, without trimming. An unknown name gives a document with the same
// templates and raises no error.
NativeChartSettingsDocument NativeChartSettingsDocument::withoutTemplate(const QString& name) const
{
    QList<NativeChartSettingsTemplate> templates;
    for (const NativeChartSettingsTemplate& entry : _templates) {
        if (entry.name() != name) {
            templates.append(entry);
        }
    }
    return NativeChartSettingsDocument(std::move(templates));
}

} // namespace velk::workspace
