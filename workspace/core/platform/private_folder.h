#pragma once

// Folders for the member's own files: created with their missing parents,
// each readable by the owner only, as the application-support rules ask.

#include <QString>

namespace velk::platform {

// Creates `path` and every missing parent with mode 0700; folders that
// already exist keep their mode. Returns 0, or the errno of the first
// creation that failed. `path` itself must end up a real folder: a symbolic
// link in its place is refused with ELOOP (even one to a folder), anything
// else that is not a folder with ENOTDIR. Existing folders above it may be links.
int makePrivateFolder(const QString& path);

} // namespace velk::platform
