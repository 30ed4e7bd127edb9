/*
 * Rounds on decimal text instead of binary arithmetic: the value is printed in its shortest
 * fixed-point form, the first dropped digit decides the direction, and a carry runs through the
 * digit characters before the text is parsed back.
 */
#include "workspace/core/models/rounding.h"

#include <charconv>
#include <cmath>
#include <string>

namespace velk::models {

double roundHalfAwayFromZero(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // The shortest fixed-point text that reads back to the value.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return value;
    std::string text(buffer, end);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.erase(0, 1);
    const auto point = text.find('.');
    std::string whole = point == std::string::npos ? text : text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    // Nothing would be dropped, so 1.5 at 2 decimals comes back unchanged.
    if (int(fraction.size()) <= decimals)
        return value;
    const bool roundUp = fraction[std::size_t(decimals)] >= '5';
    std::string digits = whole + fraction.substr(0, std::size_t(decimals));
    // 9.96 at 1 decimal gives the digits "99" and rounds up: both nines become 0, the loop runs
    // off the front, and the inserted 1 makes "100", which is split below into "10.0".
    if (roundUp) {
        int i = int(digits.size()) - 1;
        for (; i >= 0; --i) {
            if (digits[std::size_t(i)] == '9') {
                digits[std::size_t(i)] = '0';
            } else {
                ++digits[std::size_t(i)];
                break;
            }
        }
        if (i < 0)
            digits.insert(digits.begin(), '1');
    }
    std::string rounded = digits.substr(0, digits.size() - std::size_t(decimals));
    if (decimals > 0)
        rounded += '.' + digits.substr(digits.size() - std::size_t(decimals));
    double result = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), result);
    // A value that rounds to zero shows no minus sign.
    return negative && result != 0 ? -result : result;
}

} // namespace velk::models
