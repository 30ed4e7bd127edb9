#pragma once

// The service's side of the member's "workspace" document on the loopback
// fake: GET and PUT /api/workspace?key=workspace with a revision, 409 for a
// write of a stale revision. A test can change the stored copy between two
// requests, the way another session would.

#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QList>

#include <functional>
#include <optional>

namespace velk::testing {

class WorkspaceDocuments {
public:
    Json value = Json::object();
    qint64 revision = 1;
    // A failing read answers this status.
    int readStatus = 200;
    // Runs once before the next PUT is answered (another session's write).
    std::function<void(WorkspaceDocuments&)> beforeNextPut;
    // Real milliseconds before a PUT's answer starts: a slow write.
    int putDelayMs = 0;
    // The bodies of every PUT, in order.
    QList<Json> puts;

    void install(FakeService& fake)
    {
        fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != QStringLiteral("/api/workspace")
                || request.queryValue(QStringLiteral("key")) != QStringLiteral("workspace")) {
                return std::nullopt;
            }
            if (request.method == "GET") {
                if (readStatus != 200) {
                    return ScriptedReply::json(readStatus, R"({"error":"Workspace is unavailable."})");
                }
                return ScriptedReply::json(200, models::encodeJson(Json{{"key", "workspace"},
                                                                        {"revision", revision},
                                                                        {"value", value}}));
            }
            if (request.method == "PUT") {
                const Json body = models::decodeJson(request.body);
                puts.append(body);
                if (beforeNextPut) {
                    const auto change = std::move(beforeNextPut);
                    beforeNextPut = nullptr;
                    change(*this);
                }
                if (models::number(body, "revision").value_or(-1) != double(revision)) {
                    return ScriptedReply::json(409, R"({"error":"The workspace changed in another session."})");
                }
                value = models::field(body, "value");
                ++revision;
                ScriptedReply reply =
                    ScriptedReply::json(200, models::encodeJson(Json{{"key", "workspace"}, {"revision", revision}}));
                reply.headDelayMs = putDelayMs;
                return reply;
            }
            return std::nullopt;
        });
    }

    // What another session writes: a new copy under the next revision.
    void changeElsewhere(Json next)
    {
        value = std::move(next);
        ++revision;
    }
};

} // namespace velk::testing
