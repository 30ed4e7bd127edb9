#pragma once

// Academy items as the service lists them, for the library's and the
// screens' tests.

#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QList>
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

// The bodies of the progress reports the fake received, in order.
inline QList<Json> academyReports(const FakeService& fake)
{
    QList<Json> bodies;
    for (const RecordedRequest& request : fake.requestsTo("/api/academy")) {
        if (request.method == "POST")
            bodies.append(models::decodeJson(request.body));
    }
    return bodies;
}

// A reply whose body arrives in two pieces `delayMs` apart, so that the
// request stays in flight for a while.
inline ScriptedReply slowReply(int status, const QByteArray& body, int delayMs)
{
    ScriptedReply reply = ScriptedReply::json(status, body);
    reply.chunks = {body.left(body.size() / 2), body.mid(body.size() / 2)};
    reply.chunkDelayMs = delayMs;
    return reply;
}

} // namespace velk::testing
