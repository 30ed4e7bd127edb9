#pragma once

// The desktop's own way of opening an address (the default browser for web
// addresses), for screens that are handed no opener of their own.

#include "workspace/core/platform/url_opener.h"

namespace velk::ui {

class SystemUrlOpener final : public platform::UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace velk::ui
