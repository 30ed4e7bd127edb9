/*
 * Turns typed text into a double or a 64-bit integer. Each reader trims the text, checks it
 * against an anchored pattern and only then converts it, so the pattern decides which spellings
 * count and the conversion supplies the value or reports that it is out of range.
 * `decimalMagnitude` helps `readDecimal` tell overflow from underflow, which std::from_chars
 * reports with one and the same error code.
 */
#include "workspace/core/models/number_input.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace velk::models {

namespace {

// Roughly the power of ten of an unsigned decimal text: above 0 for a number
// of at least 1, at most 0 for a smaller one.
qint64 decimalMagnitude(QByteArrayView digits)
{
    // indexOf gives -1 for the letter that is absent, so max picks the one present; the pattern in
    // `readDecimal` lets at most one through.
    const qsizetype exponentAt = std::max(digits.indexOf('e'), digits.indexOf('E'));
    const QByteArrayView mantissa = exponentAt < 0 ? digits : digits.first(exponentAt);
    qint64 exponent = 0;
    if (exponentAt >= 0) {
        // Far beyond any double either way; saturate rather than overflow.
        const QByteArrayView power = digits.sliced(exponentAt + 1);
        const bool down = power.startsWith('-');
        qint64 magnitude = 0;
        for (const char digit : power) {
            if (digit >= '0' && digit <= '9') {
                // Capping after each digit keeps the product near 10^10, however long the exponent
                // is. A sign is no digit and is passed over.
                magnitude = std::min<qint64>(magnitude * 10 + (digit - '0'), 1'000'000'000);
            }
        }
        exponent = down ? -magnitude : magnitude;
    }
    const qsizetype point = mantissa.indexOf('.');
    const QByteArrayView whole = point < 0 ? mantissa : mantissa.first(point);
    qsizetype leading = 0;
    while (leading < whole.size() && whole[leading] == '0') {
        ++leading;
    }
    if (leading < whole.size()) {
        // Counts the digits before the point without leading zeros: 1e400 gives 400 + 1 = 401,
        // above 0.
        return exponent + (whole.size() - leading);
    }
    const QByteArrayView fraction = point < 0 ? QByteArrayView() : mantissa.sliced(point + 1);
    qsizetype zeros = 0;
    while (zeros < fraction.size() && fraction[zeros] == '0') {
        ++zeros;
    }
    // 0.001e-400 gives -400 - 2 = -402, and 0.5 gives 0.
    return exponent - zeros;
}

} // namespace

std::optional<double> readDecimal(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?")));
    static const QRegularExpression special(QRegularExpression::anchoredPattern(QStringLiteral("([+-]?)(NaN|Infinity)")));
    if (const QRegularExpressionMatch match = special.match(trimmed.toString()); match.hasMatch()) {
        if (match.capturedView(2) == u"NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double infinity = std::numeric_limits<double>::infinity();
        return match.capturedView(1) == u"-" ? -infinity : infinity;
    }
    // from_chars alone would also take inf and nan in any case. What passes the pattern is plain
    // ASCII, so the Latin-1 conversion below loses nothing.
    if (!decimal.match(trimmed.toString()).hasMatch()) {
        return std::nullopt;
    }
    // from_chars reads without the process's locale and takes no plus sign.
    const QByteArray latin = trimmed.toLatin1();
    const bool negative = latin.startsWith('-');
    const char* begin = latin.constData() + ((negative || latin.startsWith('+')) ? 1 : 0);
    const char* end = latin.constData() + latin.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range) {
        // Too large reads as an infinity, too small as a zero.
        value = decimalMagnitude(QByteArrayView(begin, end - begin)) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    // The sign was taken off before parsing and returns here, so -1e400 gives negative infinity
    // and -0 gives -0.0.
    return negative ? -value : value;
}

std::optional<qint64> readWhole(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!whole.match(trimmed.toString()).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // After the pattern only a value out of range can fail: 9223372036854775808 gives none and is
    // not clamped, unlike in the JSON reader `whole`.
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

} // namespace velk::models
