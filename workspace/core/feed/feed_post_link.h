#pragma once

// A post's public address, and the pattern by which such addresses are found
// in a text (post words, chat messages) so that they open the post inside the
// program instead of a browser. The origin is the build's public web origin;
// tests hand in their own through the same parameter.

#include "workspace/core/platform/service_origin.h"

#include <QRegularExpression>
#include <QString>

namespace velk::workspace {

// The origin followed by "/feed/p/": what every post link starts with.
QString feedPostLinkPrefix(const platform::ServiceOrigin& origin = platform::ServiceOrigin::build());

// The link of the post `id`.
QString feedPostLink(const QString& id, const platform::ServiceOrigin& origin = platform::ServiceOrigin::build());

// The escaped prefix, a lower-case UUID v4 as group 1, and a look-ahead that
// keeps the id from running on into letters, digits or hyphens. Case-sensitive;
// compiled once per origin.
QRegularExpression feedPostLinkPattern(const platform::ServiceOrigin& origin = platform::ServiceOrigin::build());

} // namespace velk::workspace
