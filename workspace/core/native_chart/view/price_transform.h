#pragma once

// The price scale of a chart: prices to vertical positions in the four scale
// modes, optionally inverted, and the axis text of a price in each mode.
// Transforms are small immutable values, made afresh on every geometry
// rebuild and gesture step.

#include <QString>
#include <QStringView>

#include <optional>

namespace velk::workspace {

// Whether `mode` is one of "regular", "log", "percentage", "indexed100".
bool nativePriceScaleModeSupported(QStringView mode);

// A manual price range: finite, min below max, both of magnitude at most
// 1e15.
class NativePriceRange {
public:
    // Throws ChartArgumentError "Invalid finite chart price range".
    NativePriceRange(double min, double max);
    // Whether NativePriceRange(min, max) would be built.
    static bool usable(double min, double max);

    double min() const { return _min; }
    double max() const { return _max; }

    friend bool operator==(const NativePriceRange&, const NativePriceRange&) = default;

private:
    double _min;
    double _max;
};

class NativePriceTransform {
public:
    // A transform whose domain covers low..high. Throws ChartFormatError
    // "Invalid chart price transform." for an unknown mode or a high and low
    // that are not finite, not ordered or beyond 1e15 in magnitude, and "This
    // scale requires a nonzero starting visible price." when `percentage` or
    // `indexed100` lacks a finite, non-zero reference. A flat range is widened
    // by a billionth of its price (at least 1e-9) either way.
    NativePriceTransform(bool invertScale, const QString& scaleMode, double high, double low,
                         std::optional<double> referencePrice = std::nullopt);

    const QString& scaleMode() const { return _scaleMode; }
    const std::optional<double>& referencePrice() const { return _referencePrice; }
    bool invertScale() const { return _invertScale; }
    // 10^k with k in -300..-4, a little below the data's span: the log scale
    // is linear well below it, so it passes smoothly through zero.
    double logBase() const { return _logBase; }
    double domainMin() const { return _domainMin; }
    double domainMax() const { return _domainMax; }

    // Price to transformed value; NaN for a value that is not finite.
    double forward(double price) const;
    // Transformed value to price; NaN for a value that is not finite.
    double inverse(double value) const;
    // Fraction of the plot height from the top.
    double project(double price) const;
    // Price at a fraction of the plot height from the top.
    double unproject(double fraction) const;
    // The axis text: "—" for a price that is not finite, "5.00%" in
    // `percentage`, "105.00" in `indexed100`, nativeChartFormatPrice
    // otherwise (and its failure).
    QString format(int decimals, QStringView precision, double price) const;

    // A copy with another domain. Throws ChartFormatError "Invalid transformed
    // chart range." unless both are finite and min is below max.
    NativePriceTransform withDomainBounds(double domainMin, double domainMax) const;
    NativePriceTransform withInverted(bool invertScale) const;

private:
    enum class Mode { Regular, Log, Percentage, Indexed100 };

    QString _scaleMode;
    Mode _mode;
    std::optional<double> _referencePrice;
    bool _invertScale;
    double _logBase = 1e-4;
    double _domainMin = 0;
    double _domainMax = 1;
};

} // namespace velk::workspace
