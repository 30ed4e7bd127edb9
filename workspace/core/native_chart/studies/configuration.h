#pragma once

// One study placed on a chart: which catalogue study it is, its validated
// inputs, one style per plot and whether it is shown, with its stored JSON
// (schema 1). Also the catalogue's entry types and the per-chart state of a
// study. Every type here is an immutable value without value equality:
// configurations are told apart by their id and their calculationKey().

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/named_values.h"
#include "workspace/core/native_chart/studies/plot_appearance.h"
#include "workspace/core/native_chart/studies/study_result.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace velk::workspace {

enum class NativeInputType { integer, decimal, choice };

// One input of a catalogue study.
struct NativeInputDefinition {
    // The input's key in a configuration's inputs and in the JSON.
    QString key;
    // Shown in the settings form and used in messages.
    QString label;
    // Taken when a configuration gives no value: a JSON integer, real or text.
    Json defaultValue;
    NativeInputType type = NativeInputType::integer;
    // Bounds of a numeric input, inclusive. Choice inputs carry 1 and 10000,
    // which nothing reads.
    double min = 1;
    double max = 10'000;
    // The accepted texts of a choice input; empty otherwise.
    QStringList choices;

    // The value in its stored form: a choice's text unchanged, an integer
    // input's value as a JSON integer (9.0 gives 9), a decimal input's as a
    // JSON real (2 gives 2.0). Throws ChartFormatError "Choose a valid
    // <label>", or "<label> must be a whole number from <min> to <max>" ("a
    // number" for a decimal input) with the bounds written as reals ("1.0").
    Json validate(const Json& value) const;
};

// One entry of the study catalogue.
struct NativeStudyDefinition {
    // Equal to the entry's key in the catalogue.
    QString name;
    // In the order of the settings form and of a configuration's inputs.
    std::vector<NativeInputDefinition> inputs;
    // A configuration holds one style per plot, in this order.
    QStringList plots;
    // Drawn over the price pane instead of in a pane of its own.
    bool overlay = false;
    // The engine may add the smoothing plot "Smoothed MA".
    bool auxiliaryPlots = false;
    // A pane scale that does not follow the values (lower, upper); none lets
    // the pane fit itself to what is on screen.
    std::optional<std::pair<double, double>> fixedRange;
    // Values marked across the pane with dashed lines.
    std::vector<double> referenceLevels;

    // The input of `key`, or null.
    const NativeInputDefinition* input(QStringView key) const;
};

// Named values of a NativeStudyConfiguration.
struct NativeStudyConfigurationValues {
    // Input key to value (a JSON object); absent inputs take their default.
    Json inputs = Json::object();
    // Plot name to style; absent plots take their default style.
    NativeNamedValues<NativePlotAppearance> appearance;
    bool showLabel = true;
    bool visible = true;
};

class NativeStudyConfiguration {
public:
    // Validates inputs, then appearance, then the id; the first failure ends
    // it with a ChartFormatError:
    // - a name outside the catalogue takes no inputs ("Typed settings for this
    //   study are not implemented yet") and no styles ("Appearance schema
    //   unavailable");
    // - an input key the study lacks: "Unknown study input; settings were not
    //   applied"; each value goes through NativeInputDefinition::validate;
    // - a plot name the study lacks: "Unknown plot appearance";
    // - an id outside ^[a-zA-Z0-9_-]{1,100}$: "Stable bounded study identity
    //   required".
    // Inputs that are given but not a JSON object (nor null) throw
    // ChartTypeError.
    NativeStudyConfiguration(QString id, QString name, NativeStudyConfigurationValues values = {});

    // A stored study object. Throws ChartFormatError "Study schema differs"
    // unless `schema` is the number 1 and `inputs` and `appearance` are
    // objects; ChartTypeError for an id or name that is not a text, a null
    // input, a showLabel or visible that is not a boolean, or a plot style
    // that is not an object; then the errors of NativePlotAppearance::read and
    // of the constructor. Unknown top-level keys are ignored.
    static NativeStudyConfiguration read(const Json& study);

    // The study's identity on its chart.
    const QString& id() const { return _id; }
    // The catalogue key of the study.
    const QString& name() const { return _name; }
    // Every input of the catalogue entry in its order (none for a name outside
    // the catalogue): integers, reals and texts.
    const Json& inputs() const { return _inputs; }
    // One style per plot of the catalogue entry, in its order.
    const NativeNamedValues<NativePlotAppearance>& appearance() const { return _appearance; }
    bool showLabel() const { return _showLabel; }
    bool visible() const { return _visible; }

    // {schema: 1, id, name, inputs, showLabel, visible, appearance}.
    Json toJson() const;
    // The same study with another visibility, built again.
    NativeStudyConfiguration copyWith(bool visible) const;
    // The catalogue entry of the name, or null.
    const NativeStudyDefinition* definition() const;
    // The catalogue entry's flag; false for a name outside the catalogue.
    bool auxiliaryPlots() const;
    // The inputs whose value is a number, in stored order.
    Json numericInputs() const;
    // The inputs whose value is a text, in stored order.
    Json options() const;
    // Compact JSON [name, inputs, auxiliaryPlots]: equal exactly when two
    // configurations must give the same plots (style, label, visibility and
    // id play no part).
    QString calculationKey() const;

private:
    QString _id;
    QString _name;
    Json _inputs;
    NativeNamedValues<NativePlotAppearance> _appearance;
    bool _showLabel;
    bool _visible;
};

// The state of one study on one chart. The study controller replaces it whole
// on every change.
class NativeStudyInstance {
public:
    explicit NativeStudyInstance(NativeStudyConfiguration configuration,
                                 std::optional<NativeStudyResult> result = std::nullopt,
                                 std::optional<QString> error = std::nullopt, bool loading = false,
                                 std::optional<bool> rememberedOverlay = std::nullopt);

    const NativeStudyConfiguration& configuration() const { return _configuration; }
    // The plots on screen, if any.
    const std::optional<NativeStudyResult>& result() const { return _result; }
    // The sentence shown in place of the plots after a failed calculation.
    const std::optional<QString>& error() const { return _error; }
    // A calculation for this configuration is under way.
    bool loading() const { return _loading; }
    // The overlay value of the instance that this one replaced.
    const std::optional<bool>& rememberedOverlay() const { return _rememberedOverlay; }

    // Whether the study draws over the price pane: the result's flag, else the
    // remembered one, else the catalogue's, else false.
    bool overlay() const;

private:
    NativeStudyConfiguration _configuration;
    std::optional<NativeStudyResult> _result;
    std::optional<QString> _error;
    bool _loading;
    std::optional<bool> _rememberedOverlay;
};

} // namespace velk::workspace
