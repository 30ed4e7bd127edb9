#pragma once

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velk::workspace {

// The media hosts of the outside animated-image service, from which the feed
// shows pictures and to which a reply may point: the VELK_FEED_GIF_HOSTS build
// setting, empty unless the build names them (then no address passes). Tests
// hand in their own list.
const QStringList& feedGifMediaHosts();
// The host names of a comma-separated setting: each trimmed, lower-case, with
// at least one dot and nothing but letters, digits, "-" and "."; anything
// else is left out, so a mistyped setting allows nothing rather than a guess.
QStringList feedGifHostList(QStringView setting);

// The value as text when it is an address of the animated-image service's
// media hosts that the feed accepts: an animation (gif, webp, png) or, with
// `still`, a still picture (jpg, jpeg, png, webp, gif). Only strict https
// addresses in their normal form pass: no user information, port, query,
// fragment, escapes or "..". Never fails.
std::optional<QString> feedGifAddress(const Json& value, bool still = false,
                                      const QStringList& hosts = feedGifMediaHosts());

} // namespace velk::workspace
