#pragma once

// The loopback fake answering as the service answers the fictional member:
// every read the signed-in screens make, and the writes they send changing
// what the next read returns: a post, a reply, a like, a vote and a follow
// show in the next read; a chat message sent is in its thread and goes out on
// the room's channel; a fund deposit becomes a waiting entry. Routes are kept
// by method and path; a test or a later part adds its own with answer(),
// replacing one of the same method and path.
//
// The failures a member meets, once each: the first send to Tomas Reyk fails
// (its pending message offers a retry); the first read of the feed's
// Following tab fails and the next one works; an upload larger than the
// service's limit (a chat file above 5 MB) is refused with its sentence; a part take-out above
// $2,000.00 from the fund is refused with the service's sentence.

#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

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

    // What the member's actions left on the service.
    const Json& feedPosts() const { return _posts; }
    bool follows(const QString& traderId) const { return _following.contains(traderId); }
    // The messages of a conversation ("peer:<id>" or "room:<id>") as the
    // next history read returns them.
    Json chatMessages(const QString& key) const;
    const Json& fundView() const { return _fund; }
    const Json& journalEntries() const { return _journal; }
    // Sockets of the stream or channel `path` that are open now.
    QList<FakeSocket*> openSockets(const QString& path, const QString& name = {}) const;

private:
    std::optional<ScriptedReply> reply(const RecordedRequest& request);
    void installAccess();
    void installTrading();
    void installActivity();
    void installFeed();
    void installChat();
    void installFund();
    void installLearning();
    void installStreams();
    void installUploads();
    ScriptedReply feedRead(const RecordedRequest& request);
    ScriptedReply feedWrite(const RecordedRequest& request);
    ScriptedReply chatWrite(const RecordedRequest& request);
    ScriptedReply fundWrite(const RecordedRequest& request);
    // Begin, parts and complete of a chunked upload, refused above the
    // service's size of its kind.
    ScriptedReply upload(const RecordedRequest& request);
    Json& thread(const QString& key);
    void broadcast(const QString& path, const QString& name, const Json& event);
    void streamOrderFlow();

    FakeService& _fake;
    QHash<QByteArray, Answer> _exact;
    QList<std::pair<QByteArray, Answer>> _prefixes;
    QStringList _unanswered;
    bool _logUnanswered = false;

    Json _posts;
    QHash<QString, Json> _replies;
    QSet<QString> _following;
    Json _stories;
    bool _followingFailed = false;
    QHash<QString, Json> _threads;
    qint64 _nextSeq = 100;
    bool _tomasFailed = false;
    Json _fund;
    Json _journal;   // the member's reflections, newest first, as saved
    QHash<QString, QByteArray> _uploads;   // by upload id, the parts so far
    QHash<QString, QByteArray> _stored;    // by media key, what was uploaded
    int _uploadCount = 0;
    QObject _context;
    QTimer _flowTimer;
    qint64 _flowSequence = 0;
};

// A JSON reply of `value`.
ScriptedReply jsonReply(const Json& value, int status = 200);

} // namespace velk::testing
