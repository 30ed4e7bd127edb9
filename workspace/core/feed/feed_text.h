#pragma once

// The feed's readers of one key of a post or answer map, with the defaults
// every feed screen shares, and the age and initials texts of a post's
// author line. Pure functions; none of them fails.

#include "workspace/core/models/json.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <string_view>

namespace velk::platform {
class Clock;
class ServiceOrigin;
} // namespace velk::platform

namespace velk::workspace {

// The prefix of the only photo paths the feed shows: the service's own
// creator media.
inline constexpr std::u16string_view feedPhotoPrefix = u"/api/creators/media/";

// A non-empty text unchanged, a finite number as its decimal text, else "".
QString feedText(const Json& map, std::string_view key);
// The integer part of a finite number (held to the 64-bit range), else 0; a
// numeric text counts as no number.
qint64 feedCount(const Json& map, std::string_view key);
// True only for the JSON true.
bool feedFlag(const Json& map, std::string_view key);
// The value when it is a text, the empty one included, else "".
QString feedString(const Json& map, std::string_view key);

QString feedAuthorId(const Json& map);
QString feedAvatarWord(const Json& map);
// The text at `key` when it is a path under the creator media, else "".
QString feedMediaPath(const Json& map, std::string_view key);
// `authorPhoto` when it is a path under the creator media, else "".
QString feedPhoto(const Json& map);
// The address of a member's picture: `path` set as the path of a copy of the
// service origin, but only for a creator-media path of unreserved characters
// ([A-Za-z0-9._~/-]) without a ".." segment or "//". Anything else is no
// picture, so a path from the service can never reach another host or
// another of the service's paths.
std::optional<QUrl> feedMemberPicture(const platform::ServiceOrigin& origin, const QString& path);
// The author carries the founder badge.
bool feedOwner(const Json& map);

// The age of a time (milliseconds since the epoch) on `clock`: "" below 1,
// "now" under a minute (and for a future time), then whole minutes "m",
// hours "h" and days "d" under 7 days, else the broker-day date as "5 Mar".
QString feedAgo(qint64 millis, const platform::Clock& clock);
// One or two initials of a display name, "" for a blank one. A private alias
// ("trader 00FF12") gives the first two digits of its code.
QString feedInitials(const QString& name);

} // namespace velk::workspace
