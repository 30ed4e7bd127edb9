#pragma once

// The loopback fake answering as the service answers the fictional member:
// every read the signed-in screens make, and the writes they send changing
// what the next read returns. Routes are kept by method and path; a test or
// a later part adds its own with answer(), replacing one of the same method
// and path.

#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velk::testing {

class MemberService {
public:
    using Answer = std::function<ScriptedReply(const RecordedRequest&)>;

    // Installs itself as the fake's request handler.
    explicit MemberService(FakeService& fake);
    MemberService(const MemberService&) = delete;
    MemberService& operator=(const MemberService&) = delete;

    FakeService& fake() { return _fake; }

    // Answers `method` on exactly `path` (decoded, without the query).
    void answer(const QByteArray& method, const QString& path, Answer answer);
    // Answers `method` on every path that starts with `prefix` and has no
    // exact answer; the longest prefix wins.
    void answerUnder(const QByteArray& method, const QString& prefix, Answer answer);

    // Requests nothing answered, as "METHOD path?query", in arrival order.
    QStringList unanswered() const { return _unanswered; }
    // Logs each unanswered request as it comes (the development program does).
    void setLogUnanswered(bool log) { _logUnanswered = log; }

    // The time the service stamps its replies with (ms since the epoch).
    static qint64 now();

private:
    std::optional<ScriptedReply> reply(const RecordedRequest& request);
    void installAccess();

    FakeService& _fake;
    QHash<QByteArray, Answer> _exact;
    QList<std::pair<QByteArray, Answer>> _prefixes;
    QStringList _unanswered;
    bool _logUnanswered = false;
};

// A JSON reply of `value`.
ScriptedReply jsonReply(const Json& value, int status = 200);

} // namespace velk::testing
