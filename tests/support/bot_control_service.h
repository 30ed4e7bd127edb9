#pragma once

// The bot control endpoints of the loopback fake service (suite, remote bot
// and Tessary commands), scripted per test:
// GET "/api/bots" answers `payload`, GET "/api/bots/suite" the next record of
// `suiteScript` (the last one repeats; `suite` when the script is empty),
// POST "/api/bots/suite" the next of `postReplies`, else for "stop-review"
// the suite with `stopReview`, else the suite with a new "requested" command
// and "pending" true. GET and POST "/api/bots/remote" and "/api/tessary"
// answer `remote` / `remotePosts` and `tessary` / `tessaryPosts` likewise.
// Every body is kept as sent, keys in their order.
//
//   velk::testing::BotControlService service(f.fake);
//   service.suite = ...; service.install();

#include "tests/support/fake_service.h"
#include "workspace/core/models/models.h"

#include <QList>

#include <optional>

namespace velk::testing {

class BotControlService {
public:
    explicit BotControlService(FakeService& fake) : _fake(&fake) {}

    Json payload = Json::object();
    Json suite = Json::object();
    QList<Json> suiteScript;
    QList<ScriptedReply> postReplies;
    Json stopReview = Json::object();
    Json remote = Json::object();
    QList<ScriptedReply> remotePosts;
    Json tessary = Json::object();
    QList<Json> tessaryScript;
    QList<ScriptedReply> tessaryPosts;
    int suiteSequence = 10;

    void install()
    {
        _fake->onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            const bool get = request.method == "GET";
            if (get && request.path == QLatin1String("/api/bots"))
                return jsonReply(payload);
            if (get && request.path == QLatin1String("/api/bots/suite")) {
                if (suiteScript.size() > 1)
                    suite = suiteScript.takeFirst();
                else if (suiteScript.size() == 1)
                    suite = suiteScript.first();
                return jsonReply(suite);
            }
            if (get && request.path == QLatin1String("/api/bots/remote"))
                return jsonReply(remote);
            if (get && request.path == QLatin1String("/api/tessary")) {
                if (tessaryScript.size() > 1)
                    tessary = tessaryScript.takeFirst();
                else if (tessaryScript.size() == 1)
                    tessary = tessaryScript.first();
                return jsonReply(tessary);
            }
            if (request.method != "POST")
                return std::nullopt;
            if (request.path == QLatin1String("/api/bots/remote"))
                return remotePosts.isEmpty() ? jsonReply(remote) : remotePosts.takeFirst();
            if (request.path == QLatin1String("/api/tessary"))
                return tessaryPosts.isEmpty() ? jsonReply(tessary) : tessaryPosts.takeFirst();
            if (request.path != QLatin1String("/api/bots/suite"))
                return std::nullopt;
            if (!postReplies.isEmpty())
                return postReplies.takeFirst();
            const Json body = models::decodeJson(request.body);
            Json reply = suite;
            if (models::isText(models::field(body, "action"), "stop-review")) {
                reply["stopReview"] = stopReview;
                return jsonReply(reply);
            }
            ++suiteSequence;
            reply["pending"] = true;
            reply["command"] = Json{{"id", "cmd-" + std::to_string(suiteSequence)},
                                    {"sequence", suiteSequence},
                                    {"status", "requested"}};
            reply["message"] = "Sent to MT5.";
            return jsonReply(reply);
        });
    }

    // The bodies posted to `path`, in order, keys as sent.
    QList<Json> bodies(const char* path = "/api/bots/suite") const
    {
        QList<Json> out;
        for (const RecordedRequest& request : _fake->requestsTo(path)) {
            if (request.method == "POST")
                out << models::decodeJson(request.body);
        }
        return out;
    }

    int reads(const char* path) const
    {
        int count = 0;
        for (const RecordedRequest& request : _fake->requestsTo(path))
            count += request.method == "GET" ? 1 : 0;
        return count;
    }

    static QStringList keys(const Json& body)
    {
        QStringList out;
        if (body.is_object()) {
            for (auto it = body.begin(); it != body.end(); ++it)
                out << QString::fromStdString(it.key());
        }
        return out;
    }

    static ScriptedReply jsonReply(const Json& value, int status = 200)
    {
        return ScriptedReply::json(status, models::encodeJson(value));
    }

private:
    FakeService* _fake;
};

} // namespace velk::testing
