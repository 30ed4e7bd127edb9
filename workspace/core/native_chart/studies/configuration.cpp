/*
 * Checks, stores and serialises the settings of a chart study against the catalogue entry found by
 * its name. The NativeStudyConfiguration constructor does the checking: read parses saved JSON and
 * then goes through it, and so does copyWith. It fills in defaults, so a catalogued study holds a
 * value for each defined input and a style for each plot. NativeStudyInstance joins a
 * configuration with its result, error and loading state.
 */
#include "workspace/core/native_chart/studies/configuration.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/study_json.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace velk::workspace {

namespace configuration_detail {

// Default colours of a study's plots by position.
constexpr std::array<QStringView, 4> plotPalette = {u"#536ac8", u"#a77216", u"#bd3453", u"#007f73"};
constexpr QStringView histogramColor = u"#007f73";
constexpr QStringView histogramPlot = u"Histogram";
constexpr QStringView changeColoredStudy = u"Awesome Oscillator";
constexpr QStringView smoothingPlot = u"Smoothed MA";

// Line colours repeat after the palette's four entries, so the plot at position 4 gets the first
// colour again. A histogram ignores its position and takes the fixed histogram colour.
NativePlotAppearance defaultStyle(const QString& study, const QString& plot, qsizetype position)
{
    const bool histogram = plot == histogramPlot || study == changeColoredStudy;
    NativePlotAppearanceFields fields;
    fields.color = (histogram ? histogramColor : plotPalette.at(std::size_t(position) % plotPalette.size())).toString();
    fields.colorByChange = study == changeColoredStudy;
    // The smoothing line starts hidden, and a given style can show it.
    fields.visible = plot != smoothingPlot;
    fields.type = histogram ? NativePlotType::histogram : NativePlotType::line;
    return NativePlotAppearance(std::move(fields));
}

Json storedInputs(const NativeStudyDefinition* definition, const Json& given)
{
    Json stored = Json::object();
    // Without a catalogue entry there is nothing to check against, so only an empty set is
    // accepted.
    if (!definition) {
        if (!given.empty()) {
            throw ChartFormatError(QStringLiteral("Typed settings for this study are not implemented yet"));
        }
        return stored;
    }
    // Unknown keys have to be refused here, because the loop below walks the defined inputs only
    // and would drop them silently.
    for (const auto& [key, value] : given.items()) {
        if (!definition->input(models::qText(key))) {
            throw ChartFormatError(QStringLiteral("Unknown study input; settings were not applied"));
        }
    }
    for (const NativeInputDefinition& input : definition->inputs) {
        const std::string key = input.key.toStdString();
        const auto found = given.find(key);
        // Defaults pass through the same validation as given values, so a catalogue default
        // outside its own range makes the study throw.
        stored[key] = input.validate(found != given.end() ? *found : input.defaultValue);
    }
    return stored;
}

NativeNamedValues<NativePlotAppearance> storedAppearance(const QString& name, const NativeStudyDefinition* definition,
                                                         const NativeNamedValues<NativePlotAppearance>& given)
{
    NativeNamedValues<NativePlotAppearance> stored;
    if (!definition) {
        if (!given.isEmpty()) {
            throw ChartFormatError(QStringLiteral("Appearance schema unavailable"));
        }
        return stored;
    }
    // As with the inputs, a style for an undefined plot is refused rather than lost in the loop
    // below.
    for (const auto& entry : given) {
        if (!definition->plots.contains(entry.first)) {
            throw ChartFormatError(QStringLiteral("Unknown plot appearance"));
        }
    }
    for (qsizetype i = 0; i < definition->plots.size(); ++i) {
        const QString& plot = definition->plots.at(i);
        const NativePlotAppearance* style = given.find(plot);
        // A given style replaces the default as a whole; the two are not merged field by field.
        stored.insert(plot, style ? *style : defaultStyle(name, plot, i));
    }
    return stored;
}

// Stored inputs come from validate, which returns either text or a number, so the two kinds
// together cover all of them.
Json inputsOfKind(const Json& inputs, bool numbers)
{
    Json result = Json::object();
    for (const auto& [key, value] : inputs.items()) {
        if (numbers ? value.is_number() : value.is_string()) {
            result[key] = value;
        }
    }
    return result;
}

} // namespace configuration_detail

Json NativeInputDefinition::validate(const Json& value) const
{
    if (type == NativeInputType::choice) {
        if (!value.is_string() || !choices.contains(models::qText(value.get_ref<const std::string&>()))) {
            throw ChartFormatError(QStringLiteral("Choose a valid ") + label);
        }
        return value;
    }
    const bool whole = type == NativeInputType::integer;
    if (value.is_number()) {
        const double number = value.get<double>();
        // For a whole input from 1 to 200, 14.0 passes while 14.5, 0 and 201 fail. Both limits are
        // included, and the finite check refuses NaN and infinity.
        if (std::isfinite(number) && number >= min && number <= max && (!whole || number == std::round(number))) {
            // Whole values are stored as integers, so 14 and 14.0 end up as the same JSON and give
            // the same calculationKey.
            return whole ? Json(static_cast<qint64>(number)) : Json(number);
        }
    }
    // Wrong types and values out of range both end here, with a message such as "Length must be a
    // whole number from 1 to 200".
    throw ChartFormatError(label + QStringLiteral(" must be ")
                           + (whole ? QStringLiteral("a whole number") : QStringLiteral("a number"))
                           + QStringLiteral(" from ") + models::numberText(min) + QStringLiteral(" to ")
                           + models::numberText(max));
}

// The pointer refers into this definition's own list, so it must not outlive the definition; null
// means that no input has the key.
const NativeInputDefinition* NativeStudyDefinition::input(QStringView key) const
{
    for (const NativeInputDefinition& candidate : inputs) {
        if (candidate.key == key) {
            return &candidate;
        }
    }
    return nullptr;
}

NativeStudyConfiguration::NativeStudyConfiguration(QString id, QString name, NativeStudyConfigurationValues values)
    : _id(std::move(id))
    , _name(std::move(name))
    , _showLabel(values.showLabel)
    , _visible(values.visible)
{
    // Null stands for no inputs given and becomes an empty object; any other non-object is
    // refused.
    if (values.inputs.is_null()) {
        values.inputs = Json::object();
    } else if (!values.inputs.is_object()) {
        study_json::wrongType("inputs", "an object");
    }
    // The lookup reads _name, which is already set by now. The name parameter has been moved from,
    // so the code below uses the member too.
    const NativeStudyDefinition* entry = definition();
    _inputs = configuration_detail::storedInputs(entry, values.inputs);
    _appearance = configuration_detail::storedAppearance(_name, entry, values.appearance);
    // The anchored pattern has to cover the whole id: "rsi-1" passes, while "rsi 1", an empty id
    // or one of 101 characters fails. The expression is static, so it is compiled once.
    static const QRegularExpression identity(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_-]{1,100}")));
    if (!identity.match(_id).hasMatch()) {
        throw ChartFormatError(QStringLiteral("Stable bounded study identity required"));
    }
}

NativeStudyConfiguration NativeStudyConfiguration::read(const Json& study)
{
    const Json& schema = models::field(study, "schema");
    const Json& inputs = models::field(study, "inputs");
    const Json& appearance = models::field(study, "appearance");
    // The number is compared as a double, so 1 and 1.0 both pass, while the text "1" does not.
    if (!schema.is_number() || schema.get<double>() != 1 || !inputs.is_object() || !appearance.is_object()) {
        throw ChartFormatError(QStringLiteral("Study schema differs"));
    }
    QString id = study_json::text(study, "id");
    QString name = study_json::text(study, "name");
    // A null input is refused under its own key here, before the constructor looks at the
    // catalogue.
    for (const auto& [key, value] : inputs.items()) {
        if (value.is_null()) {
            study_json::wrongType(key, "a value");
        }
    }
    NativeStudyConfigurationValues values;
    values.inputs = inputs;
    values.showLabel = study_json::boolean(study, "showLabel");
    values.visible = study_json::boolean(study, "visible");
    for (const auto& [plot, style] : appearance.items()) {
        if (!style.is_object()) {
            study_json::wrongType(plot, "an object");
        }
        values.appearance.insert(models::qText(plot), NativePlotAppearance::read(style));
    }
    // Ranges, unknown keys and the form of the id are left to the constructor.
    return NativeStudyConfiguration(std::move(id), std::move(name), std::move(values));
}

Json NativeStudyConfiguration::toJson() const
{
    Json styles = Json::object();
    for (const auto& [plot, style] : _appearance) {
        styles[plot.toStdString()] = style.toJson();
    }
    // These are the fields that read asks for, and 1 is the only schema it accepts, so the two
    // methods must change together.
    return Json{{"schema", 1},
                {"id", models::jsonText(_id)},
                {"name", models::jsonText(_name)},
                {"inputs", _inputs},
                {"showLabel", _showLabel},
                {"visible", _visible},
                {"appearance", std::move(styles)}};
}

NativeStudyConfiguration NativeStudyConfiguration::copyWith(bool visible) const
{
    // This runs the full constructor again, with its checks, on values that are already complete;
    // only the visibility differs.
    return NativeStudyConfiguration(
        _id, _name, {.inputs = _inputs, .appearance = _appearance, .showLabel = _showLabel, .visible = visible});
}

// The catalogue is searched by name at each call, and null means that it has no such study, so
// callers test the pointer.
const NativeStudyDefinition* NativeStudyConfiguration::definition() const
{
    return nativeStudyCatalogue().find(_name);
}

bool NativeStudyConfiguration::auxiliaryPlots() const
{
    const NativeStudyDefinition* entry = definition();
    return entry && entry->auxiliaryPlots;
}

Json NativeStudyConfiguration::numericInputs() const
{
    return configuration_detail::inputsOfKind(_inputs, true);
}

Json NativeStudyConfiguration::options() const
{
    return configuration_detail::inputsOfKind(_inputs, false);
}

QString NativeStudyConfiguration::calculationKey() const
{
    // The key holds the name, the inputs and the auxiliary flag. Identity, label, visibility and
    // appearance are left out, so restyling or hiding a study keeps its key, and two studies with
    // equal settings share one.
    return QString::fromUtf8(models::encodeJson(Json::array({models::jsonText(_name), _inputs, auxiliaryPlots()})));
}

NativeStudyInstance::NativeStudyInstance(NativeStudyConfiguration configuration,
                                         std::optional<NativeStudyResult> result, std::optional<QString> error,
                                         bool loading, std::optional<bool> rememberedOverlay)
    : _configuration(std::move(configuration))
    , _result(std::move(result))
    , _error(std::move(error))
    , _loading(loading)
    , _rememberedOverlay(rememberedOverlay)
{
}

bool NativeStudyInstance::overlay() const
{
    // The computed result decides first, then the remembered placement, then the catalogue. A
    // remembered false still counts as an answer, and an uncatalogued study with neither is not an
    // overlay.
    if (_result) {
        return _result->overlay();
    }
    if (_rememberedOverlay) {
        return *_rememberedOverlay;
    }
    const NativeStudyDefinition* entry = _configuration.definition();
    return entry && entry->overlay;
}

} // namespace velk::workspace
