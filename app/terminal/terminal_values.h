#pragma once

#include "app/auth/auth_errors.h"
#include "app/auth/velk_clock.h"
#include "workspace/core/models/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string_view>

namespace velk::app {

// The small value checks that the compact terminal's readers share. The
// throwing ones fail with FormatError only.
namespace terminal_api {

inline const QString incompleteValues = QStringLiteral("Incomplete broker values.");

// A JSON integer taken on the service clock no more than 5,000 ms in its future
// and less than `windowMillis` in its past.
bool recent(const Json& value, const VelkClock& clock, qint64 windowMillis = 30'000);
// The value when it is a finite number from `minimum` to `maximum`, else
// FormatError "Incomplete broker values.".
double finite(const Json& value, double minimum = 0, double maximum = 1e12);
// A text of 36 lower-case hexadecimal digits and dashes.
bool uuid(const Json& value);
// Whether a broker symbol names the market `instrument` (XAU_USD, EUR_USD...):
// a plain symbol of 2 to 40 characters that starts with the code without its
// "_", or for gold one that starts with GOLD (any case) and then ends or goes on
// with one of ". _ # -".
bool matchingSymbol(const QString& instrument, const QString& symbol);

// Readers of the terminal's payloads beside account_api's, failing with an
// empty message.
// The value when it is a list of at most `maximum` objects; the length is
// checked before any entry is looked at.
const Json& mapList(const Json& value, std::size_t maximum = 400);
// A JSON integer of at least 0.
qint64 nonNegativeInteger(const Json& value);
// Whether the value is a JSON integer equal to `expected`.
bool integerIs(const Json& value, qint64 expected);
// Whether `value` is present: there and not null.
inline bool present(const Json& value)
{
    return !value.is_null();
}
// Whether the value is exactly the bool `expected` (absent is neither).
inline bool boolIs(const Json& value, bool expected)
{
    return value.is_boolean() && value.get<bool>() == expected;
}
// Whether the value is the text `expected`.
inline bool textIs(const Json& value, std::string_view expected)
{
    return value.is_string() && value.get_ref<const std::string&>() == expected;
}
// Throws FormatError with `message` unless `condition` holds.
inline void require(bool condition, const QString& message = QString())
{
    if (!condition) {
        throw FormatError(message);
    }
}
// A date-time text in ISO 8601 form (a time without a zone is local time).
std::optional<QDateTime> dateTime(const Json& value);

} // namespace terminal_api

} // namespace velk::app
