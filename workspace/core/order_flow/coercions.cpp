/*
 * Turns loosely typed JSON into objects, lists, doubles and 64-bit integers without failing on a
 * wrong kind. Text goes through a strict shape check before it is parsed, and integers pass
 * through flowNum() and flowTruncate() unless JSON already holds them as integers. The arithmetic
 * helpers clamp at the 64-bit limits instead of overflowing, so results of outside numbers can be
 * chained.
 */
#include "workspace/core/order_flow/coercions.h"

#include "workspace/core/models/models.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace velk::order_flow {

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// A fixed set of characters, so the result does not depend on the locale as std::isspace does.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A decimal number, nothing else: from_chars alone would also take "inf",
// "nan" and hexadecimal floating forms, and it refuses a leading "+".
bool decimalShape(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Digits on both sides of the point are counted together: ".5" and "5." pass, a lone "." or
    // sign does not.
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++exponent;
        }
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (exponent == 0) {
            return false;
        }
    }
    // Leftover characters fail the check, as in "12abc".
    return i == text.size();
}

double parsedText(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (!decimalShape(text)) {
        return 0;
    }
    // The shape check has passed, so the text holds at least one digit and front() is valid.
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A well-formed number can still be out of range: "1e999" ends here and reads as 0.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return 0;
    }
    return value;
}

} // namespace

Json flowObject(const Json& value)
{
    return value.is_object() ? value : Json::object();
}

Json flowRows(const Json& value)
{
    Json rows = Json::array();
    if (value.is_array()) {
        for (const Json& element : value) {
            rows.push_back(flowObject(element));
        }
    }
    return rows;
}

double flowNum(const Json& value)
{
    if (value.is_string()) {
        return parsedText(value.get_ref<const std::string&>());
    }
    return models::number(value).value_or(0);
}

qint64 flowTruncate(double value)
{
    // NaN is the one value unequal to itself. It and the out-of-range values are handled first
    // because converting them to an integer is undefined.
    if (!(value == value)) {
        return 0;
    }
    // 2^63 is exact as a double; everything at or above it saturates.
    if (value >= 9223372036854775808.0) {
        return int64Max;
    }
    if (value <= -9223372036854775808.0) {
        return int64Min;
    }
    return qint64(value);
}

qint64 flowInt(const Json& value)
{
    // Stored integers skip the double, which is exact only up to 2^53: 9007199254740993 would come
    // back as 9007199254740992. Integers sent as text do take that route.
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get_ref<const Json::number_integer_t&>();
    case Json::value_t::number_unsigned: {
        const auto unsignedValue = value.get_ref<const Json::number_unsigned_t&>();
        return unsignedValue > quint64(int64Max) ? int64Max : qint64(unsignedValue);
    }
    default:
        return flowTruncate(flowNum(value));
    }
}

qint64 flowAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // A sum overflows only when both terms have the same sign, so the sign of b tells which
        // limit was passed.
        return b > 0 ? int64Max : int64Min;
    }
    return sum;
}

qint64 flowSub(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        // Taking away a negative number moves up, so the limits are swapped compared with
        // flowAdd().
        return b < 0 ? int64Max : int64Min;
    }
    return difference;
}

qint64 flowMul(qint64 a, qint64 b)
{
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return (a < 0) != (b < 0) ? int64Min : int64Max;
    }
    return product;
}

// Whole units only, the rest is cut off: 900000 gives "M15", 5400000 (90 minutes) gives "H1" and
// 90000 gives "M1".
QString flowTf(qint64 ms)
{
    if (ms < 60000) {
        return QString::number(ms / 1000) + QLatin1Char('s');
    }
    if (ms >= 3600000) {
        return QLatin1Char('H') + QString::number(ms / 3600000);
    }
    return QLatin1Char('M') + QString::number(ms / 60000);
}

} // namespace velk::order_flow
