/*
 * Reads decoded JSON without assuming what kind a value has, and compares and prints it. The
 * overloads that take a key go through `field`, which gives a constant null for a missing member,
 * and hand the result to the one-value form, where null falls under the same rule as a value of
 * the wrong kind. Comparison starts at `sameJson`, which walks arrays itself, recurses through
 * objects by way of `sameObject` and leaves numbers to `sameNumber`. Printing a double splits it
 * into digits and a decimal exponent, from which `fromDigits` lays out the text. The constant null
 * is the only shared state.
 */
#include "workspace/core/models/models.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace velk::models {

namespace {

const Json& nullJson()
{
    // Built once on first use, even when several threads arrive together, and alive until the
    // program exits, which is what lets `field` return a reference to it.
    static const Json null;
    return null;
}

const Json* findMember(const Json::object_t& map, std::string_view key)
{
    // A linear scan in stored order that compares views, so a look-up does not have to build a
    // std::string.
    for (const auto& entry : map) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

// Doubles at or beyond ±2^63 / 2^64 cannot equal any 64-bit integer.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

bool sameIntegerAndFloat(std::int64_t integer, double floating)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too. -2^63 is let in because it is itself a 64-bit value, while 2^63 is one past
    // the largest; outside this range the cast below would be undefined.
    if (!(floating >= -twoTo63 && floating < twoTo63) || std::trunc(floating) != floating) {
        return false;
    }
    // The double is converted to the integer, not the other way round, because doubles hold
    // consecutive integers only up to 2^53: 9007199254740993 would round to 9007199254740992.0 and
    // wrongly match it.
    return static_cast<std::int64_t>(floating) == integer;
}

bool sameUnsignedAndFloat(std::uint64_t integer, double floating)
{
    // -0.0 passes the lower bound and so equals 0, while -1.0 and NaN stop here, before a cast
    // that would be undefined for them.
    if (!(floating >= 0 && floating < twoTo64) || std::trunc(floating) != floating) {
        return false;
    }
    return static_cast<std::uint64_t>(floating) == integer;
}

bool sameNumber(const Json& a, const Json& b)
{
    using Kind = Json::value_t;
    const Kind ka = a.type();
    const Kind kb = b.type();
    if (ka == Kind::number_float && kb == Kind::number_float) {
        const double x = a.get_ref<const Json::number_float_t&>();
        const double y = b.get_ref<const Json::number_float_t&>();
        // Identical bits are the same value, NaN included; otherwise ordinary
        // equality (0.0 equals -0.0, NaN equals nothing else).
        return std::memcmp(&x, &y, sizeof x) == 0 || x == y;
    }
    if (ka == Kind::number_integer && kb == Kind::number_integer) {
        return a.get_ref<const Json::number_integer_t&>() == b.get_ref<const Json::number_integer_t&>();
    }
    if (ka == Kind::number_unsigned && kb == Kind::number_unsigned) {
        return a.get_ref<const Json::number_unsigned_t&>() == b.get_ref<const Json::number_unsigned_t&>();
    }
    if (ka == Kind::number_float || kb == Kind::number_float) {
        // Two floats have returned above, so exactly one side is a float and the other is one of
        // the two integer kinds.
        const Json& floating = ka == Kind::number_float ? a : b;
        const Json& integer = ka == Kind::number_float ? b : a;
        const double value = floating.get_ref<const Json::number_float_t&>();
        if (integer.type() == Kind::number_integer) {
            return sameIntegerAndFloat(integer.get_ref<const Json::number_integer_t&>(), value);
        }
        return sameUnsignedAndFloat(integer.get_ref<const Json::number_unsigned_t&>(), value);
    }
    // One signed, one unsigned integer.
    const Json& signedOne = ka == Kind::number_integer ? a : b;
    const Json& unsignedOne = ka == Kind::number_integer ? b : a;
    const std::int64_t s = signedOne.get_ref<const Json::number_integer_t&>();
    // Without the sign test, -1 would convert to 18446744073709551615 and equal that unsigned
    // value.
    return s >= 0 && static_cast<std::uint64_t>(s) == unsignedOne.get_ref<const Json::number_unsigned_t&>();
}

bool sameObject(const Json::object_t& a, const Json::object_t& b)
{
    // Equal sizes let the loop advance both iterators together. Since keys within an object are
    // unique, finding each key of `a` in `b` is then enough, and no second pass from `b` is
    // needed.
    if (a.size() != b.size()) {
        return false;
    }
    // Replies usually repeat their key order, so entries are first matched by
    // position; a key out of place is looked up, through an index once the
    // map is large enough for linear look-ups to add up.
    std::unordered_map<std::string_view, const Json*> index;
    auto ib = b.begin();
    for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
        const Json* other = nullptr;
        if (ia->first == ib->first) {
            other = &ib->second;
        } else if (b.size() <= 16) {
            other = findMember(b, ia->first);
        } else {
            // Filled at the first key out of place and reused for the rest of the loop. It holds
            // views and pointers into `b`, which must therefore stay unchanged during the call.
            if (index.empty()) {
                index.reserve(b.size());
                for (const auto& entry : b) {
                    index.emplace(entry.first, &entry.second);
                }
            }
            const auto found = index.find(ia->first);
            other = found == index.end() ? nullptr : found->second;
        }
        if (!other || !sameJson(ia->second, *other)) {
            return false;
        }
    }
    return true;
}

// Expects at least one digit, no leading zero and a magnitude above zero, as `numberText`
// supplies. `magnitude` only chooses the layout; the text itself comes from the digits and the
// exponent.
QString fromDigits(bool negative, std::string_view digits, int exponent, double magnitude)
{
    // `digits` d1 d2 … dn stand for d1.d2…dn × 10^exponent.
    std::string text;
    text.reserve(digits.size() + 28);
    if (negative) {
        text += '-';
    }
    // Digits 15 with exponent -7 give 1.5e-7; a single digit gets no point, so 1e21 gives 1e+21.
    // std::to_string writes the exponent without the padding zero that to_chars puts in e-07.
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        text += digits.front();
        if (digits.size() > 1) {
            text += '.';
            text.append(digits.substr(1));
        }
        text += 'e';
        text += exponent < 0 ? '-' : '+';
        text += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        // For digits 15 and exponent -5, four zeros follow the point: 0.000015.
        text += "0.";
        text.append(std::size_t(-exponent - 1), '0');
        text.append(digits);
    } else {
        // `whole` is the number of places before the point. 1200 has digits 12 and exponent 3, so
        // 4 places, two of them filled with zeros, and then .0; 123.45 has exponent 2 and is split
        // after 3 digits.
        const auto whole = std::size_t(exponent) + 1;
        if (digits.size() <= whole) {
            text.append(digits);
            text.append(whole - digits.size(), '0');
            text += ".0";
        } else {
            text.append(digits.substr(0, whole));
            text += '.';
            text.append(digits.substr(whole));
        }
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace

const Json& field(const Json& value, std::string_view key)
{
    // The null given back is not an object either, so nested calls pass a missing level through to
    // the end and no level needs a test of its own.
    if (!value.is_object()) {
        return nullJson();
    }
    const Json* member = findMember(value.get_ref<const Json::object_t&>(), key);
    return member ? *member : nullJson();
}

Json object(const Json& value)
{
    return value.is_object() ? value : Json::object();
}

Json object(Json&& value)
{
    // The content is moved out only when it is an object; otherwise `value` is left as it was.
    return value.is_object() ? Json(std::move(value)) : Json::object();
}

Json object(const Json& value, std::string_view key)
{
    // `field` returns a const reference, so this picks the copying overload and the source keeps
    // its member.
    return object(field(value, key));
}

JsonList objects(const Json& value)
{
    JsonList list;
    if (value.is_array()) {
        list.reserve(value.size());
        for (const Json& element : value) {
            if (element.is_object()) {
                list.push_back(element);
            }
        }
    }
    return list;
}

JsonList objects(Json&& value)
{
    JsonList list;
    if (value.is_array()) {
        list.reserve(value.size());
        for (Json& element : value) {
            if (element.is_object()) {
                // Only object elements are moved from. The others stay in the source array, whose
                // length does not change.
                list.push_back(std::move(element));
            }
        }
    }
    return list;
}

JsonList objects(const Json& value, std::string_view key)
{
    return objects(field(value, key));
}

std::optional<double> number(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        // Above 2^53 this may round to a neighbouring double; `whole` returns the same integer
        // exactly.
        return double(value.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned:
        return double(value.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_float: {
        const double floating = value.get_ref<const Json::number_float_t&>();
        if (std::isfinite(floating)) {
            return floating;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> number(const Json& value, std::string_view key)
{
    return number(field(value, key));
}

std::optional<qint64> whole(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return qint64(value.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned: {
        const std::uint64_t unsignedValue = value.get_ref<const Json::number_unsigned_t&>();
        // 9223372036854775808 gives 9223372036854775807 here, where a plain cast would give a
        // negative value.
        return unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                  : qint64(unsignedValue);
    }
    case Json::value_t::number_float: {
        // trunc passes NaN and infinities through unchanged, so the finite test still catches them
        // afterwards. -0.9 becomes -0.0 and ends as 0.
        const double floating = std::trunc(value.get_ref<const Json::number_float_t&>());
        if (!std::isfinite(floating)) {
            return std::nullopt;
        }
        // 2^63 is the first double beyond the range; -2^63 is its lowest value.
        if (floating >= 0x1p63) {
            return std::numeric_limits<qint64>::max();
        }
        if (floating <= -0x1p63) {
            return std::numeric_limits<qint64>::min();
        }
        return qint64(floating);
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> whole(const Json& value, std::string_view key)
{
    return whole(field(value, key));
}

QString textValue(const Json& value, const QString& fallback)
{
    if (value.is_string()) {
        const auto& text = value.get_ref<const Json::string_t&>();
        if (!text.empty()) {
            return qText(text);
        }
        return fallback;
    }
    if (value.is_number()) {
        // NaN and infinities have no text here, so they drop to the fallback just like a value of
        // the wrong kind.
        if (auto text = numberText(value)) {
            return *std::move(text);
        }
    }
    return fallback;
}

QString textValue(const Json& value, std::string_view key, const QString& fallback)
{
    return textValue(field(value, key), fallback);
}

bool isTrue(const Json& value)
{
    // The kind is tested first because get<bool> throws on a value of another kind.
    return value.is_boolean() && value.get<bool>();
}

bool isTrue(const Json& value, std::string_view key)
{
    return isTrue(field(value, key));
}

bool sameJson(const Json& a, const Json& b)
{
    // This shortcut agrees with the full comparison even for NaN, since `sameNumber` counts
    // identical bits as equal.
    if (&a == &b) {
        return true;
    }
    if (a.is_object() && b.is_object()) {
        return sameObject(a.get_ref<const Json::object_t&>(), b.get_ref<const Json::object_t&>());
    }
    if (a.is_array() && b.is_array()) {
        const auto& x = a.get_ref<const Json::array_t&>();
        const auto& y = b.get_ref<const Json::array_t&>();
        if (x.size() != y.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!sameJson(x[i], y[i])) {
                return false;
            }
        }
        return true;
    }
    // Has to come before the kind test below, because 1 and 1.0 differ in kind but are equal in
    // value.
    if (a.is_number() && b.is_number()) {
        return sameNumber(a, b);
    }
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case Json::value_t::null:
        return true;
    case Json::value_t::boolean:
        return a.get<bool>() == b.get<bool>();
    case Json::value_t::string:
        return a.get_ref<const Json::string_t&>() == b.get_ref<const Json::string_t&>();
    case Json::value_t::binary:
        return a.get_binary() == b.get_binary();
    default:
        return false;
    }
}

QString numberText(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    }
    // Zero is settled here because `fromDigits` would see a magnitude below 1e-6 and print 0e+0.
    // signbit tells -0.0 from 0.0, which a comparison cannot.
    if (value == 0) {
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    }
    // The shortest round-trip digits, in scientific form: [-]d[.ddd]e±XX.
    char buffer[64];
    // The longest results, such as -1.7976931348623157e+308, have 24 characters, so the buffer
    // cannot run out and the error code needs no test.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    const bool negative = text.front() == '-';
    const auto e = text.find('e');
    std::string digits;
    // -1.25e+02 leaves the digits 125: the sign is skipped, the point dropped, and the range ends
    // before the e.
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponentText = text.substr(e + 1);
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    return fromDigits(negative, digits, exponent, std::abs(value));
}

std::optional<QString> numberText(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        // Printed from the integer itself and not by way of a double, so 9007199254740993 keeps
        // its last digit.
        return QString::number(value.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_float: {
        const double floating = value.get_ref<const Json::number_float_t&>();
        if (std::isfinite(floating)) {
            return numberText(floating);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace velk::models
