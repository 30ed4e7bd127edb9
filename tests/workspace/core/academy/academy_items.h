#pragma once

// Academy items as the service lists them, for the library's and the
// screens' tests.

#include "workspace/core/models/json.h"

#include <QString>

namespace velk::testing {

// A valid item; `n` makes its id and media key distinct.
inline Json academyItem(int n, int pages = 40, bool video = false, int page = 0)
{
    const std::string tail = QStringLiteral("%1").arg(n, 12, 10, QLatin1Char('0')).toStdString();
    Json item = Json::object();
    item["id"] = "0d6c1e9a-3f2b-4c1d-9e8f-" + tail;
    item["title"] = (video ? "Video " : "Book ") + std::to_string(n);
    item["media"] = "a/7a1f0c2e-5b3d-4e6f-8a9b-" + tail;
    item["kind"] = video ? "video" : "book";
    item["pages"] = pages;
    item["width"] = video ? 1280 : 900;
    item["height"] = video ? 720 : 1200;
    item["page"] = page;
    return item;
}

// The reply of GET /api/academy with the items and a pass that expires at `expires`.
inline Json academyReply(const Json& items, qint64 expires, const std::string& pass = "pass-1")
{
    Json reply = Json::object();
    reply["books"] = items;
    reply["media"] = Json{{"pass", pass}, {"passExpiresAt", expires}};
    return reply;
}

} // namespace velk::testing
