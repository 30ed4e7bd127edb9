#pragma once

#include <QUrl>

namespace velk::platform {

// Hands a link to the desktop (the browser for https, the file's program for a
// local file). Handed down to whoever opens links; tests record the calls.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be opened.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace velk::platform
