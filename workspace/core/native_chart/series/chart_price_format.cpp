/*
 * Turns a price and a display setting into text with exact integer arithmetic. The price becomes a
 * decimal fraction read from its shortest text, is scaled to the wanted places or steps, rounded
 * once, and only then split into digits, so no binary rounding enters. One parser accepts just the
 * listed keys, and the formatter, the label and both minimum-tick conversions go through it. The
 * only lasting state is the key list, built on first use.
 */
#include "workspace/core/native_chart/series/chart_price_format.h"

#include "workspace/core/native_chart/series/chart_errors.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace velk::workspace {

namespace chart_price_format_detail {

using boost::multiprecision::cpp_int;

// An exact non-negative fraction N / 10^places.
struct DecimalFraction {
    cpp_int numerator;
    unsigned places = 0;
};

cpp_int powerOfTen(unsigned exponent)
{
    return boost::multiprecision::pow(cpp_int(10), exponent);
}

// The exact value of the shortest round-trip text of `magnitude` (finite and
// not negative): 1.005 is 1005 / 10^3, 1e21 is 10^21 / 1. The scientific form
// carries the fewest significant digits: the plain form of a large whole
// number spells out its binary value (123456789012345683968, not
// 123456789012345680000).
DecimalFraction _decimal(double magnitude)
{
    // A non-negative double needs at most 17 digits, a point and an exponent such as e-308 here,
    // 23 characters, so 64 cannot run out and the error code needs no check.
    std::array<char, 64> buffer{};
    const std::to_chars_result written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
    const std::string_view text(buffer.data(), std::size_t(written.ptr - buffer.data()));

    const std::size_t e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        // std::from_chars takes a leading minus but not a plus, so either sign is removed here and
        // the minus is put back after the read.
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            digits.remove_prefix(1);
        }
        std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        exponent = negative ? -exponent : exponent;
    }
    const std::size_t point = mantissa.find('.');
    long fractionDigits = point == std::string_view::npos ? 0 : long(mantissa.size() - point - 1);

    // Digits are gathered in machine words: cpp_int would read a leading "0"
    // as an octal prefix, and the plain form can exceed 64 bits.
    DecimalFraction result;
    quint64 chunk = 0;
    unsigned chunkDigits = 0;
    for (const char digit : mantissa) {
        if (digit == '.') {
            continue;
        }
        chunk = chunk * 10 + quint64(digit - '0');
        // Eighteen decimal digits stay below 10^18 and so fit in 64 bits. A full chunk moves into
        // the big integer, which is first shifted by the same number of digits.
        if (++chunkDigits == 18) {
            result.numerator = result.numerator * powerOfTen(18) + chunk;
            chunk = 0;
            chunkDigits = 0;
        }
    }
    result.numerator = chunkDigits == 0 ? result.numerator : result.numerator * powerOfTen(chunkDigits) + chunk;

    // The exponent moves the point. 1.2e-04 has one fraction digit, so 1 + 4 gives 12 / 10^5;
    // 1e+21 gives -21, so the numerator is multiplied by 10^21 and places stays 0.
    fractionDigits -= exponent;
    if (fractionDigits < 0) {
        result.numerator *= powerOfTen(unsigned(-fractionDigits));
        fractionDigits = 0;
    }
    result.places = unsigned(fractionDigits);
    return result;
}

// N / D times `multiplier`, rounded half up: (2·N·M + D) / (2·D), truncated.
cpp_int _round(const DecimalFraction& value, const cpp_int& multiplier)
{
    const cpp_int denominator = powerOfTen(value.places);
    // For 1.005 and multiplier 100 this is (201000 + 1000) / 2000 = 101. Truncation rounds half up
    // only because the value is not negative; the formatter puts the sign back afterwards.
    return (2 * value.numerator * multiplier + denominator) / (2 * denominator);
}

// A precision key: places for the decimal keys (-1 for `default`), or the
// step count k of a fraction key 1/k.
struct PrecisionKey {
    bool fraction = false;
    int value = 0;
};

// Both the key list and, through it, the parser take the fraction keys from here, in this order.
constexpr std::array<int, 8> fractionSteps{2, 4, 8, 16, 32, 64, 128, 320};

std::optional<PrecisionKey> parseKey(QStringView key)
{
    if (key == u"default") {
        return PrecisionKey{false, -1};
    }
    if (key == u"integer") {
        return PrecisionKey{false, 0};
    }
    // The exact texts only: "01", "+2" or " 3" are not keys.
    const QStringList& keys = nativeChartPrecisionKeys();
    const qsizetype index = keys.indexOf(key);
    if (index < 0) {
        return std::nullopt;
    }
    // The list has already vouched for the text, so the digits after "1/" convert without a check.
    if (key.startsWith(u"1/")) {
        return PrecisionKey{true, key.mid(2).toInt()};
    }
    return PrecisionKey{false, key.toInt()};
}

} // namespace chart_price_format_detail

const QStringList& nativeChartPrecisionKeys()
{
    static const QStringList keys = [] {
        QStringList list{QStringLiteral("default"), QStringLiteral("integer")};
        for (int places = 1; places <= 15; ++places) {
            list << QString::number(places);
        }
        for (const int steps : chart_price_format_detail::fractionSteps) {
            list << QStringLiteral("1/") + QString::number(steps);
        }
        return list;
    }();
    return keys;
}

std::optional<QString> nativeChartPrecisionLabel(QStringView key)
{
    const std::optional<chart_price_format_detail::PrecisionKey> parsed = chart_price_format_detail::parseKey(key);
    if (!parsed) {
        return std::nullopt;
    }
    if (parsed->fraction) {
        return key.toString();
    }
    switch (parsed->value) {
    case -1:
        return QStringLiteral("Default");
    case 0:
        return QStringLiteral("Integer");
    case 1:
        return QStringLiteral("1 decimal");
    default:
        return QString::number(parsed->value) + QStringLiteral(" decimals");
    }
}

QString nativeChartFormatPrice(int decimals, QStringView precision, double price)
{
    using namespace chart_price_format_detail;
    const std::optional<PrecisionKey> key = parseKey(precision);
    if (!key || decimals < 0 || decimals > 16) {
        throw ChartFormatError(QStringLiteral("Choose a supported display precision."));
    }
    if (!std::isfinite(price)) {
        return QStringLiteral("—");
    }
    const DecimalFraction exact = _decimal(std::abs(price));
    QString text;
    cpp_int rounded;
    if (key->fraction) {
        const int steps = key->value;
        // Rounding comes before the split into whole and remainder so that a carry reaches the
        // whole part. At 1/32, 101.5 gives 3248 steps, shown as 101'16, while 101.99 gives 3264
        // steps, shown as 102'00 and not 101'32.
        rounded = _round(exact, cpp_int(steps));
        const cpp_int whole = rounded / steps;
        const int remainder = int(rounded % steps);
        const qsizetype width = QString::number(steps - 1).size();
        text = QString::fromStdString(whole.str()) + u'\'' + QString::number(remainder).rightJustified(width, u'0');
    } else {
        const unsigned places = unsigned(key->value < 0 ? decimals : key->value);
        rounded = _round(exact, powerOfTen(places));
        // Padding to one digit more than the places keeps a zero before the point: 0.05 at two
        // places rounds to 5, becomes "005" and then "0.05".
        text = QString::fromStdString(rounded.str()).rightJustified(places + 1, u'0');
        if (places > 0) {
            text.insert(text.size() - places, u'.');
        }
    }
    // Negative zero and prices that round to zero show no sign.
    if (std::signbit(price) && rounded != 0) {
        text.prepend(u'-');
    }
    return text;
}

QString nativeChartPrecisionMinTick(QStringView precision)
{
    using namespace chart_price_format_detail;
    const std::optional<PrecisionKey> key = parseKey(precision);
    if (!key) {
        throw ChartFormatError(QStringLiteral("Unknown chart precision."));
    }
    if (key->value < 0) {
        return QStringLiteral("default");
    }
    if (key->fraction) {
        return QString::number(key->value) + QStringLiteral(",1,true");
    }
    // The integer setting has 0 places and so gives 10^0, the "1" in front.
    return QString::fromStdString(powerOfTen(unsigned(key->value)).str()) + QStringLiteral(",1,false");
}

std::optional<QString> nativeChartPrecisionFromMinTick(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = models::qText(value.get<std::string>());
    if (text == u"default") {
        return QStringLiteral("default");
    }
    const QStringList parts = text.split(u',');
    // The middle field must be exactly 1, as the writer above puts it; other values name no
    // setting.
    if (parts.size() != 3 || parts[1] != u"1") {
        return std::nullopt;
    }
    if (parts[2] == u"true") {
        const QString key = QStringLiteral("1/") + parts[0];
        const std::optional<chart_price_format_detail::PrecisionKey> parsed =
            chart_price_format_detail::parseKey(key);
        // The rebuilt key must be in the list: "32" gives 1/32, but "3" gives none.
        return parsed && parsed->fraction ? std::optional<QString>(key) : std::nullopt;
    }
    if (parts[2] == u"false") {
        QString power = QStringLiteral("1");
        // Comparing texts against 1, 10, 100 and so on up to 10^15 avoids parsing a number, so
        // "0100" or "1e2" do not match. "100" matches at exponent 2 and gives "2".
        for (int exponent = 0; exponent <= 15; ++exponent, power += u'0') {
            if (parts[0] == power) {
                return exponent == 0 ? QStringLiteral("integer") : QString::number(exponent);
            }
        }
    }
    return std::nullopt;
}

} // namespace velk::workspace
