#pragma once

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

namespace velk::app {

class VelkAccount;

// The value checks that the session gateway's query and body rules share.
// Every pattern is compiled once and matches whole values only.
namespace gateway {

// Eight-four-four-four-twelve hexadecimal digits, either case.
bool isUuid(const QString& text);
// A trading account id of the member as replacement and removal requests name
// it: a UUID or "primary-" and 1 to 88 letters, digits, "_" or "-".
bool isAccountKey(const QString& text);
// A member id in follow requests and mentions: 6 to 64 letters, digits, "_" or "-".
bool isMemberHandle(const QString& text);
// Holds a carriage return, a line feed or a NUL.
bool hasLineBreak(const QString& text);

// The value's string conversion as the service would print it: a text as it
// is, a number by its kind ("12", "12.0"), true/false, and "null" for a missing
// or null value, so that a missing value matches no pattern.
QString textForm(const Json& value);
// A JSON string as text; nothing for any other value.
std::optional<QString> text(const Json& value);
// A JSON string of `minimum` to `maximum` UTF-16 code units.
bool textOfLength(const Json& value, qsizetype minimum, qsizetype maximum);
// The JSON string `expected` (typed: a number with the same digits is not it).
bool sameText(const Json& value, const QString& expected);
// A JSON integer (not 12.0) from `minimum` to `maximum`.
bool wholeNumber(const Json& value, qint64 minimum, qint64 maximum = std::numeric_limits<qint64>::max());
// No key of the object outside `keys`.
bool keysWithin(const Json& object, std::initializer_list<std::string_view> keys);
// The key is missing or its value null.
bool absentOrNull(const Json& object, std::string_view key);

} // namespace gateway

// What a body rule of the session gateway looks at: the request's method,
// path, whether its address has a query and whether its Origin header is the
// service's, its body map, the hosted account (none for the enrolment-only
// workspace and the push deregistration), the signed-in member and the mode.
struct GatewayBodyInput {
    QByteArrayView method;
    QStringView path;
    bool hasQuery = false;
    bool serviceOrigin = false;
    const Json& body;
    const VelkAccount* account = nullptr;
    QString memberId;
    bool enrollmentOnly = false;
    // The animated-image service's media hosts for reply pictures.
    const QStringList& gifHosts;
};

// The body rule that admits a POST or DELETE. Three of them matter beyond
// admission: an MT5 connect needs the set-up read first, and an account
// replacement or removal may name another account of the member.
enum class GatewayBodyRule {
    none,
    mt5Connect,
    mt5ServerChange,
    botSuiteAction,
    botConfiguration,
    botPresetSave,
    tessaryConfigure,
    tessaryPause,
    tessaryConfirmationRetry,
    accountReplacement,
    accountRemoval,
    memberDeletionRequest,
    fund,
    pushRegistration,
    pushDeregistration,
    publicProfile,
    academyProgress,
    chat,
    chatMedia,
    feedMedia,
    feed,
};

// The rule of the request's method and path that its body passes, or none
// (also for every method and path that no body rule covers). Pure.
GatewayBodyRule gatewayBodyRule(const GatewayBodyInput& input);

} // namespace velk::app
