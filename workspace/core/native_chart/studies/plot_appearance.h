#pragma once

// The style of one plot of a study: colours, line width, opacity, visibility
// and whether it is drawn as a line, a histogram or dots.

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringView>

#include <array>

namespace velk::workspace {

enum class NativePlotType { line, histogram, dots };

// The names that JSON writes, in the order of the values.
inline constexpr std::array<QStringView, 3> nativePlotTypeNames = {u"line", u"histogram", u"dots"};

QString nativePlotTypeName(NativePlotType type);

// Fields of a NativePlotAppearance; unset ones keep these defaults.
struct NativePlotAppearanceFields {
    // "#" and six hexadecimal digits of either case, stored as given.
    QString color = QStringLiteral("#536ac8");
    // Colour of falling values when colorByChange is set.
    QString negativeColor = QStringLiteral("#bd3453");
    bool colorByChange = false;
    // 0.5 to 6.
    double width = 1.5;
    // 0 to 1.
    double opacity = 1;
    bool visible = true;
    bool dashed = false;
    NativePlotType type = NativePlotType::line;
};

// Immutable; validated on construction.
class NativePlotAppearance {
public:
    // Every field at its default.
    NativePlotAppearance()
        : NativePlotAppearance(NativePlotAppearanceFields{})
    {
    }
    // Throws ChartFormatError "Invalid bounded plot appearance".
    explicit NativePlotAppearance(NativePlotAppearanceFields fields);

    // A plot object as toJson writes it. `negativeColor` and `colorByChange`
    // may be absent or null. Throws ChartTypeError for a value of the wrong
    // JSON type, ChartFormatError "Unknown plot type" for a missing or unknown
    // type, and the constructor's error for values out of bounds.
    static NativePlotAppearance read(const Json& plot);

    const NativePlotAppearanceFields& fields() const { return _fields; }
    const QString& color() const { return _fields.color; }
    const QString& negativeColor() const { return _fields.negativeColor; }
    bool colorByChange() const { return _fields.colorByChange; }
    double width() const { return _fields.width; }
    double opacity() const { return _fields.opacity; }
    bool visible() const { return _fields.visible; }
    bool dashed() const { return _fields.dashed; }
    NativePlotType type() const { return _fields.type; }

    // {color, width, opacity, visible, type, dashed, negativeColor,
    // colorByChange}; width and opacity as reals.
    Json toJson() const;

private:
    NativePlotAppearanceFields _fields;
};

} // namespace velk::workspace
