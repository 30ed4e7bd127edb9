#pragma once

#include "workspace/core/platform/url_opener.h"

#include <QList>
#include <QUrl>

namespace velk::testing {

// Records every link it is asked to open and answers as told.
class RecordingUrlOpener final : public platform::UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return answer;
    }

    QList<QUrl> opened;
    bool answer = true;
};

} // namespace velk::testing
