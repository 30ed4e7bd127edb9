/*
 * Builds two constant tables on first use: the study definitions in display order, and a hash that
 * joins each study's calculating function with its definition. buildCatalogue() writes the
 * definitions out, and buildTable() walks the rows of the study families and looks up each name
 * among them. The join rests on the exact name, so a row and its definition must be spelled alike.
 * The definitions have to exist before the hash and outlive it.
 */
#include "workspace/core/native_chart/studies/study_catalogue.h"

#include "workspace/core/native_chart/studies/study_engine.h"

#include <QHash>

namespace velk::workspace {

namespace study_catalogue_detail {

// Names that the catalogue keeps although no chart holds the data they need:
// they fail with a sentence that says what is missing.
NativeStudyPlots studyNeedsBreadth(const NativeStudyFrame& frame)
{
    // The parameter is there because a row's function must have this signature.
    Q_UNUSED(frame);
    throw NativeStudyUnavailable(QStringLiteral("Advance/Decline requires actual market breadth data"));
}

// One function serves four rows because the frame supplies the name, as in "Ratio needs a selected
// comparison symbol with aligned data".
NativeStudyPlots studyNeedsComparison(const NativeStudyFrame& frame)
{
    throw NativeStudyUnavailable(frame.name() + QStringLiteral(" needs a selected comparison symbol with aligned data"));
}

// None of these five has a definition in buildCatalogue(), so they are not listed there.
// nativeStudyEntry() still finds them, with a null definition, and calculating one throws its
// sentence instead of the name being unknown.
constexpr study_engine::Row unavailableRows[] = {
    {"Advance/Decline", studyNeedsBreadth},
    {"Ratio", studyNeedsComparison},
    {"Spread", studyNeedsComparison},
    {"Correlation Coefficient", studyNeedsComparison},
    {"Correlation - Log", studyNeedsComparison},
};

// The default is stored as a JSON integer, and the list of choices stays empty.
NativeInputDefinition whole(const char* key, const char* label, int value, double min, double max)
{
    return {QString::fromLatin1(key), QString::fromLatin1(label), Json(value), NativeInputType::integer, min, max, {}};
}

// A literal such as the 2 of the deviation multiplier becomes a double on the way in, so its
// default is a JSON floating-point number, not an integer.
NativeInputDefinition real(const char* key, const char* label, double value, double min, double max)
{
    return {QString::fromLatin1(key), QString::fromLatin1(label), Json(value), NativeInputType::decimal, min, max, {}};
}

// The default must be spelled exactly as in choices, as "close" is in sources. The range fields
// get the same 1 and 10'000 for every choice.
NativeInputDefinition choice(const char* key, const char* label, const char* value, QStringList choices)
{
    return {QString::fromLatin1(key), QString::fromLatin1(label), Json(value), NativeInputType::choice, 1, 10'000,
            std::move(choices)};
}

NativeNamedValues<NativeStudyDefinition> buildCatalogue()
{
    const QStringList sources = {QStringLiteral("open"), QStringLiteral("high"), QStringLiteral("low"),
                                 QStringLiteral("close"), QStringLiteral("hl2"), QStringLiteral("hlc3"),
                                 QStringLiteral("ohlc4")};
    const QStringList averages = {QStringLiteral("SMA"), QStringLiteral("EMA"), QStringLiteral("WMA")};

    // Definitions shared by several studies. A study that needs another default or range builds
    // its own under the same key: length is 9 up to 10'000 here, but 14 up to 2'000 for the
    // Relative Strength Index.
    const NativeInputDefinition length = whole("length", "Length", 9, 1, 10'000);
    const NativeInputDefinition source = choice("source", "Source", "close", sources);
    // Negative values are allowed. The Arnaud Legoux average uses the same key for something else,
    // a decimal Gaussian offset of 0.85, so the key has a meaning only together with its study.
    const NativeInputDefinition offset = whole("offset", "Display offset", 0, -10'000, 10'000);
    const NativeInputDefinition smoothingLine = choice("smoothingLine", "Smoothing type", "SMA", averages);
    const NativeInputDefinition smoothingLength = whole("smoothingLength", "Smoothing length", 9, 1, 10'000);
    // The simple and the exponential average take all five inputs; the weighted one has no
    // smoothed line and takes only the first three.
    const std::vector<NativeInputDefinition> movingAverage = {length, source, offset, smoothingLine, smoothingLength};

    // The two flags at the end are easy to swap: overlay comes first, then auxiliaryPlots. Moving
    // Average has true and true, the Relative Strength Index false and true.
    const auto study = [](const char* name, std::vector<NativeInputDefinition> inputs, QStringList plots,
                          bool overlay, bool auxiliaryPlots) {
        return NativeStudyDefinition{QString::fromLatin1(name), std::move(inputs), std::move(plots), overlay,
                                     auxiliaryPlots};
    };
    const auto plots = [](std::initializer_list<const char*> names) {
        QStringList result;
        for (const char* name : names) {
            result.append(QString::fromLatin1(name));
        }
        return result;
    };

    // The order here becomes the catalogue's order. auxiliaryPlots is true for exactly those
    // studies that list a "Smoothed MA" plot, so adding or removing that plot means changing the
    // flag too. Awesome Oscillator takes no inputs.
    const std::vector<NativeStudyDefinition> entries = {
        study("Moving Average", movingAverage, plots({"MA", "Smoothed MA"}), true, true),
        study("Moving Average Exponential", movingAverage, plots({"EMA", "Smoothed MA"}), true, true),
        study("Moving Average Weighted", {length, source, offset}, plots({"WMA"}), true, false),
        study("Bollinger Bands",
              {whole("length", "Length", 20, 1, 10'000), real("multiplier", "Deviation multiplier", 2, 0.001, 50),
               offset, choice("averageType", "Basis type", "SMA", averages)},
              plots({"Basis", "Upper", "Lower"}), true, false),
        study("MACD",
              {whole("fast", "Fast length", 12, 1, 2'000), whole("slow", "Slow length", 26, 1, 2'000), source,
               whole("signal", "Signal length", 9, 1, 50),
               choice("oscillatorMAType", "Oscillator type", "EMA", averages),
               choice("signalLineMAType", "Signal type", "EMA", averages)},
              plots({"MACD", "Signal", "Histogram"}), false, false),
        study("Relative Strength Index",
              {whole("length", "Length", 14, 1, 2'000), smoothingLine,
               whole("smoothingLength", "Smoothing length", 14, 1, 10'000)},
              plots({"RSI", "Smoothed MA"}), false, true),
        study("Average True Range", {whole("length", "Length", 14, 1, 2'000)}, plots({"ATR"}), false, false),
        study("Standard Deviation", {whole("length", "Length", 5, 1, 10'000)}, plots({"Deviation"}), false, false),
        study("Awesome Oscillator", {}, plots({"Awesome Oscillator"}), false, false),
        study("Arnaud Legoux Moving Average",
              {whole("length", "Window size", 9, 1, 5'000), real("offset", "Gaussian offset", 0.85, -10'000, 10'000),
               real("sigma", "Sigma", 6, 0.001, 10'000)},
              plots({"ALMA"}), true, false),
        study("Commodity Channel Index",
              {whole("length", "Length", 20, 1, 2'000), smoothingLine,
               whole("smoothingLength", "Smoothing length", 20, 1, 10'000)},
              plots({"CCI", "Smoothed MA"}), false, true),
        study("On Balance Volume", {smoothingLine, smoothingLength}, plots({"OBV", "Smoothed MA"}), false, true),
        study("Momentum", {whole("length", "Length", 10, 1, 2'000), source}, plots({"Momentum"}), false, false),
        study("Rate Of Change", {whole("length", "Length", 9, 1, 10'000)}, plots({"ROC"}), false, false),
        study("Stochastic",
              {whole("length", "%K length", 14, 1, 10'000), whole("smoothK", "%K smoothing", 1, 1, 10'000),
               whole("smoothD", "%D smoothing", 3, 1, 10'000)},
              plots({"%K", "%D"}), false, false),
        study("Stochastic RSI",
              {whole("rsiLength", "RSI length", 14, 1, 10'000), whole("length", "Stochastic length", 14, 1, 10'000),
               whole("smoothK", "%K smoothing", 3, 1, 10'000), whole("smoothD", "%D smoothing", 3, 1, 10'000)},
              plots({"%K", "%D"}), false, false),
    };
    NativeNamedValues<NativeStudyDefinition> catalogue;
    for (const NativeStudyDefinition& entry : entries) {
        // The key is taken from the entry itself, so it cannot differ from the name in the
        // definition.
        catalogue.insert(entry.name, entry);
    }
    return catalogue;
}

// Each name is one row of one family, and every definition names a row
// (the catalogue's tests hold the table to both).
QHash<QString, NativeStudyEntry> buildTable(const NativeNamedValues<NativeStudyDefinition>& definitions)
{
    QHash<QString, NativeStudyEntry> table;
    // The list needs elements of one type, hence the explicit span around the array. It stands
    // last, and as insert() replaces an earlier value, a name also present in a family would end
    // up with the function that throws.
    for (const std::span<const study_engine::Row> family :
         {study_engine::movingAverageStudies(), study_engine::oscillatorStudies(), study_engine::volatilityStudies(),
          study_engine::volumeStudies(), study_engine::bandStudies(), study_engine::trendStudies(),
          study_engine::levelStudies(), std::span<const study_engine::Row>(unavailableRows)}) {
        for (const study_engine::Row& row : family) {
            const QString name = QString::fromLatin1(row.name);
            // The entry refers to the definition inside definitions, or holds null where none has
            // this name, so definitions must stay in place as long as the table is used.
            table.insert(name, NativeStudyEntry{row.calculate, definitions.find(name)});
        }
    }
    return table;
}

} // namespace study_catalogue_detail

const NativeNamedValues<NativeStudyDefinition>& nativeStudyCatalogue()
{
    // The language makes threads that arrive during the first call wait until the catalogue is
    // complete.
    static const NativeNamedValues<NativeStudyDefinition> catalogue = study_catalogue_detail::buildCatalogue();
    return catalogue;
}

const NativeStudyEntry* nativeStudyEntry(const QString& name)
{
    // Calling nativeStudyCatalogue() in the initialiser finishes the catalogue first, and so it is
    // also destroyed after the table that refers to it.
    static const QHash<QString, NativeStudyEntry> table = study_catalogue_detail::buildTable(nativeStudyCatalogue());
    const auto found = table.constFind(name);
    // Null means that no row has this name; the match is case-sensitive. Otherwise the pointer
    // stays valid until the program's statics are destroyed, since the table never changes.
    return found == table.constEnd() ? nullptr : &found.value();
}

} // namespace velk::workspace
