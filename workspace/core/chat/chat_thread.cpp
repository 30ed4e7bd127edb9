/*
 * Runs one conversation with a peer or in a room. History pages, live events and send replies all
 * go through `merge` into one list ordered by seq, while the member's unsent messages wait in a
 * pending list. A send puts its entry there first; `deliver` then uploads any attachment, posts
 * the message and merges the answer, which takes the entry away by its id. A coroutine can still
 * be waiting when the thread goes, so those that use members after a wait first check a guard
 * pointer and `_disposed`. Listeners learn of new state through `notifyChanged`, which is silent
 * after `dispose`.
 */
#include "workspace/core/chat/chat_thread.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_link.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/service/media_upload.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace velk::chat {

// A peer wins over a room when both are given, so at most one of the two is set. The test reads
// the member `_peer`, not the parameter, so `_peer` must stay declared before `_room` in the
// class: members are initialised in declaration order.
ChatThread::ChatThread(ChatController& controller, std::optional<ChatProfile> peer, std::optional<ChatRoom> room)
    : _controller(controller), _peer(std::move(peer)), _room(_peer ? std::nullopt : std::move(room))
{
    _typingTimer = _controller.store().api().timers().createTimer();
    _typingTimer->setSingleShot(true);
    // No event says that typing has stopped. The mark goes out when this timer runs down, or
    // earlier when a message arrives.
    connect(_typingTimer.get(), &platform::Timer::timeout, this, [this] {
        _peerTyping = false;
        notifyChanged();
    });
}

// Harmless after an explicit `dispose`, which returns at once the second time.
ChatThread::~ChatThread()
{
    dispose();
}

// --- Derived ---------------------------------------------------------------------------

QString ChatThread::key() const
{
    // The same form as `ChatInboxItem::key`, so a peer with the id "a1" gives "peer:a1" in both
    // places.
    return _peer ? QStringLiteral("peer:") + _peer->id : QStringLiteral("room:") + (_room ? _room->id : QString());
}

// The part of a request or hub frame that names the conversation: exactly one key, "peer" or
// "room". Callers either merge it into their object or build on it.
Json ChatThread::target() const
{
    if (_peer) {
        return Json{{"peer", models::jsonText(_peer->id)}};
    }
    return Json{{"room", models::jsonText(_room ? _room->id : QString())}};
}

// The list ascends by seq, so its last message has the highest one. The 0 for an empty list keeps
// `markRead` from sending a mark before anything is held.
qint64 ChatThread::lastSeq() const
{
    return _messages.isEmpty() ? 0 : _messages.last().seq;
}

QString ChatThread::title() const
{
    if (_peer) {
        return _peer->name;
    }
    // In a room that stands behind a Chatroom topic, the topic's title goes before the room's own.
    if (const std::optional<ChatTopic> shown = topic()) {
        return shown->title;
    }
    return _room ? _room->title : QString();
}

std::optional<ChatTopic> ChatThread::topic() const
{
    return _room ? _controller.topicOf(_room->id) : std::nullopt;
}

// Until the member's own identity is known the answer is no. A block in either direction stops
// writing. Beyond that a direct chat has no further condition, while a room must be joined and, if
// it is an announce room, the member must belong to the team.
bool ChatThread::canWrite() const
{
    const std::optional<ChatMe>& me = _controller.me();
    if (!me || !me->canSend || _blockedByMe || _blockedMe) {
        return false;
    }
    if (_peer) {
        return true;
    }
    if (!_room || !_room->joined) {
        return false;
    }
    return !_room->announce() || me->profile.team;
}

void ChatThread::notifyChanged()
{
    if (!_disposed) {
        Q_EMIT changed();
    }
}

// --- History ------------------------------------------------------------------------------

QCoro::Task<void> ChatThread::load(bool older)
{
    // One load runs at a time, and a call during it is dropped, not queued. An older page also
    // needs a held message, because the request is built from the first one's seq.
    if (_loading || _disposed || (older && (!_more || _messages.isEmpty()))) {
        co_return;
    }
    // Taken before the first wait. It turns null when the thread is destroyed, which `this` could
    // not tell.
    const QPointer<ChatThread> self(this);
    _loading = true;
    _error.clear();
    notifyChanged();
    workspace::Query query{{QStringLiteral("view"), QStringLiteral("messages")}};
    if (_peer) {
        query.insert(QStringLiteral("peer"), _peer->id);
    } else {
        query.insert(QStringLiteral("room"), _room ? _room->id : QString());
    }
    // With messages 41 to 80 held, "before" is 41 and the page goes in front of them. Without it
    // the service gives the newest page.
    if (older) {
        query.insert(QStringLiteral("before"), QString::number(_messages.first().seq));
    }
    Json reply;
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> reading = _controller.store().api().get(QStringLiteral("/api/chat"), query);
        reply = co_await std::move(reading);
    } catch (const workspace::VelkApiError& error) {
        failure = error.message();
    } catch (...) {
        failure = ChatController::loadFailedMessage;
    }
    // This test has to come first: `_disposed` is itself a member and cannot be read once the
    // thread is destroyed.
    if (!self) {
        co_return;
    }
    if (_disposed) {
        _loading = false;
        co_return;
    }
    if (failure) {
        _error = *failure;
    } else {
        // Profiles add up over the pages, a newer one replacing the older of the same id. They are
        // stored before listeners are told, so `author` can name the senders of the new messages.
        const Json& profiles = models::field(reply, "profiles");
        if (profiles.is_object()) {
            for (auto it = profiles.begin(); it != profiles.end(); ++it) {
                _profiles.insert(models::qText(it.key()), ChatProfile::from(models::object(it.value())));
            }
        }
        QList<ChatMessage> page;
        for (const Json& entry : models::objects(reply, "messages")) {
            page.append(ChatMessage::from(entry));
        }
        // The page may overlap what is held, as a reload of the newest page does. Merging by seq
        // replaces those messages instead of doubling them.
        merge(page);
        // A failed load leaves this flag alone, so the same older page can be asked for again.
        _more = models::isTrue(reply, "more");
        // The conversation's own state is taken from the newest page, not from older ones. Both
        // marks can only rise here, since an event or `markRead` may have moved them during the
        // request: with `_readSeq` at 50, a reply that says 47 leaves it at 50.
        if (!older) {
            _loaded = true;
            _seenSeq = std::max(_seenSeq, chatWhole(reply, "seenSeq"));
            _readSeq = std::max(_readSeq, chatWhole(reply, "readSeq"));
            // A thread stays the peer's or the room's it was made for.
            if (_peer && models::field(reply, "peer").is_object()) {
                _peer = ChatProfile::from(models::field(reply, "peer"));
            }
            if (_room && models::field(reply, "room").is_object()) {
                _room = ChatRoom::from(models::field(reply, "room"));
            }
            _blockedByMe = models::isTrue(reply, "blockedByMe");
            // A reply without this key, or without the media pass below, keeps the value already
            // held, so media addresses go on working.
            if (std::optional<QString> conversation = chatStringOrNone(reply, "conversation")) {
                _conversation = std::move(conversation);
            }
            if (std::optional<QString> pass = chatStringOrNone(reply, "mediaPass")) {
                _mediaPass = std::move(pass);
            }
            _blockedMe = models::isTrue(reply, "blockedMe");
            _online = models::isTrue(models::field(reply, "presence"), "online");
        }
    }
    // Cleared before the signal, so that a listener may start the next load straight from it.
    _loading = false;
    notifyChanged();
}

// The reply to a send and its live echo may come in either order. The first takes the pending
// entry away, and the second just replaces the message of the same seq.
void ChatThread::merge(const QList<ChatMessage>& incoming)
{
    chatMerge(_messages, _pending, incoming);
}

void ChatThread::follow()
{
    // Applies to joined rooms, and one link is kept for the life of the thread, so repeated calls
    // are harmless.
    if (_disposed || !_room || !_room->joined || _link) {
        return;
    }
    // The callbacks use `this` without a guard. The thread owns the link and closes it in
    // `dispose`.
    _link = std::make_unique<ChatLink>(
        _controller, QStringLiteral("/api/chat/channel"),
        ChatLink::QueryItems{{QStringLiteral("name"), QStringLiteral("room:") + _room->conversation}},
        [this](const Json& event) { hear(event); },
        [this] {
            // Whatever came while the channel was down is in the newest page.
            if (_loaded) {
                (void)load();
            }
        });
    _link->open();
}

void ChatThread::hear(const Json& event)
{
    if (_disposed) {
        return;
    }
    const QString type = chatText(event, "t");
    const std::optional<ChatMe>& me = _controller.me();
    const QString myId = me ? me->profile.id : QString();
    if (type == QLatin1String("message")) {
        // Stored before the merge, so a sender not met before has a name when the message is
        // shown.
        const Json& sender = models::field(event, "sender");
        if (sender.is_object()) {
            const ChatProfile profile = ChatProfile::from(sender);
            _profiles.insert(profile.id, profile);
        }
        merge({ChatMessage::from(models::object(event, "message"))});
        _peerTyping = false;
        _typingTimer->stop();
    } else if (type == QLatin1String("seen")) {
        // The member's own reading, perhaps on another device, must not count as the others having
        // seen the messages.
        if (chatText(event, "member") != myId) {
            _seenSeq = std::max(_seenSeq, chatWhole(event, "seq"));
        }
    } else if (type == QLatin1String("typing")) {
        _peerTyping = true;
        // Started afresh, so each typing event shows the mark for the full time from that moment.
        _typingTimer->stop();
        _typingTimer->start(typingShownMs);
    } else if (type == QLatin1String("reaction") || type == QLatin1String("deleted")) {
        const qint64 seq = chatWhole(event, "seq");
        const auto held = std::find_if(_messages.begin(), _messages.end(), [&](const ChatMessage& m) { return m.seq == seq; });
        // An event about a message that is not held changes nothing. The check for an empty `myId`
        // matters because an event without "member" also reads as empty, and the two would match
        // and count the reaction as the member's own.
        if (held != _messages.end()) {
            *held = type == QLatin1String("deleted")
                ? held->copyWith(true)
                : held->reacted(chatText(event, "emoji"), models::isTrue(event, "on"),
                                !myId.isEmpty() && chatText(event, "member") == myId);
        }
    } else {
        // An unknown event type leaves the state as it was, so no change is announced.
        return;
    }
    notifyChanged();
}

// --- Marks ------------------------------------------------------------------------------------

void ChatThread::markRead()
{
    // Sends a mark when there is something newer than the last one and the thread is not
    // minimized. With the last seq and `_readSeq` both at 80, nothing is sent.
    const qint64 last = lastSeq();
    if (_disposed || last <= _readSeq || _minimized) {
        return;
    }
    // Raised before sending, so further calls for the same messages stop at the test above. The
    // controller is told at once, without waiting for the service.
    _readSeq = last;
    _controller.read(this, last);
    Json frame = Json{{"t", "read"}};
    frame.update(target());
    frame["seq"] = last;
    // The hub is tried first. If it does not take the frame, the same mark goes as a request, with
    // "action" in place of the frame's "t".
    if (!_controller.hub().send(frame)) {
        Json body = Json{{"action", "read"}};
        body.update(target());
        body["seq"] = last;
        (void)postReadMark(std::move(body));
    }
}

// The caller does not wait for this, so the body is passed by value: a reference would dangle
// after the first suspension. No member is used after the wait, so no guard pointer is needed.
QCoro::Task<void> ChatThread::postReadMark(Json body)
{
    try {
        QCoro::Task<Json> posting = _controller.store().api().post(QStringLiteral("/api/chat"), std::move(body));
        co_await std::move(posting);
    } catch (...) {
        // The next mark or home read brings the count right.
    }
}

void ChatThread::typing()
{
    if (_disposed || !_peer || !canWrite()) {
        return;
    }
    const qint64 now = _controller.now();
    // At most one hint goes out per `typingEveryMs`, however fast the member types. The time is
    // noted whether or not the hub takes the frame, since a lost hint is not worth repeating.
    if (now - _typedAt < typingEveryMs) {
        return;
    }
    _typedAt = now;
    _controller.hub().send(Json{{"t", "typing"}, {"peer", models::jsonText(_peer->id)}});
}

// --- Sending --------------------------------------------------------------------------------------

QList<ChatMention> ChatThread::named(const QString& text, const QList<ChatMention>& candidates)
{
    // Keeps the candidates whose "@name" still stands in the text, one per id, in their given
    // order and up to `mostMentions`. For "hi @Ann" with Ann and Ben as candidates, Ann is kept.
    // The search is case-sensitive.
    QList<ChatMention> kept;
    for (const ChatMention& candidate : candidates) {
        if (kept.size() >= mostMentions) {
            break;
        }
        const bool held = std::any_of(kept.cbegin(), kept.cend(), [&](const ChatMention& m) { return m.id == candidate.id; });
        if (!held && text.contains(QLatin1Char('@') + candidate.name)) {
            kept.append(candidate);
        }
    }
    return kept;
}

QCoro::Task<void> ChatThread::send(QString text, QList<ChatMention> candidates, std::optional<ChatMessage> replyTo)
{
    const QString body = text.trimmed();
    // Text of nothing but spaces is empty after trimming and creates no entry.
    if (_disposed || body.isEmpty() || !canWrite()) {
        co_return;
    }
    ChatPending entry;
    // The same id goes out with the message, and it is how `chatMerge` recognises the reply or
    // echo as this entry.
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.body = body;
    entry.reply = replyTo ? std::optional<ChatReply>(quote(*replyTo)) : std::nullopt;
    entry.mentions = named(body, candidates);
    // Copied out because the entry is moved into the list on the next line. From there on it is
    // found by id.
    const QString id = entry.id;
    _pending.append(std::move(entry));
    notifyChanged();
    co_await deliver(id);
}

QCoro::Task<void> ChatThread::sendAttachment(ChatOutgoing outgoing, std::optional<ChatMessage> replyTo, QString caption,
                                             QList<ChatMention> mentions)
{
    // Unlike `send`, this accepts an empty body, as a caption is optional.
    if (_disposed || !canWrite() || !_controller.mediaEnabled()) {
        co_return;
    }
    ChatPending entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.body = caption.trimmed();
    entry.outgoing = std::move(outgoing);
    entry.reply = replyTo ? std::optional<ChatReply>(quote(*replyTo)) : std::nullopt;
    entry.mentions = named(entry.body, mentions);
    const QString id = entry.id;
    _pending.append(std::move(entry));
    notifyChanged();
    co_await deliver(id);
}

QCoro::Task<void> ChatThread::retry(QString pendingId)
{
    ChatPending* entry = pendingOf(pendingId);
    // An entry still on its way is not marked failed, so it cannot be sent twice at once. Clearing
    // the mark before delivery also turns away a second retry.
    if (_disposed || !entry || !entry->failed) {
        co_return;
    }
    entry->failed = false;
    entry->error.clear();
    notifyChanged();
    co_await deliver(pendingId);
}

void ChatThread::discard(const QString& pendingId)
{
    // An entry on its way can be discarded too. That stops the send if it is still uploading, but
    // a message already being posted is merged when its reply comes.
    if (_pending.removeIf([&](const ChatPending& entry) { return entry.id == pendingId; }) > 0) {
        notifyChanged();
    }
}

// The pointer holds until the pending list changes. During a wait anything may add or remove
// entries, so callers look the entry up again afterwards instead of keeping it.
ChatPending* ChatThread::pendingOf(const QString& id)
{
    const auto found = std::find_if(_pending.begin(), _pending.end(), [&](const ChatPending& entry) { return entry.id == id; });
    return found == _pending.end() ? nullptr : &*found;
}

// Sends one pending entry, for a first attempt and a retry alike. Errors of the upload and of the
// post both end as `failure`, which is written to the entry at the bottom.
QCoro::Task<void> ChatThread::deliver(QString pendingId)
{
    const QPointer<ChatThread> self(this);
    std::optional<QString> failure;
    try {
        ChatPending* entry = pendingOf(pendingId);
        if (!entry) {
            co_return;
        }
        std::optional<QString> media;
        // A copy, because the entry may be discarded during the upload. The bytes are implicitly
        // shared, so this does not double them in memory.
        std::optional<ChatOutgoing> outgoing = entry->outgoing;
        if (outgoing) {
            // When the upload worked but the post failed, a retry within `uploadReuseMs` sends the
            // media key it already has. Past that time the bytes are uploaded again.
            if (entry->media && _controller.now() - entry->uploadedAt < uploadReuseMs) {
                media = entry->media;
            } else {
                QCoro::Task<QString> uploading = upload(pendingId, *outgoing);
                const QString key = co_await std::move(uploading);
                if (!self || _disposed) {
                    co_return;
                }
                entry = pendingOf(pendingId);
                if (!entry) {
                    // Discarded during the upload: the member no longer wants it sent.
                    co_return;
                }
                // Kept on the entry before the post, so that a failed post can reuse it.
                entry->media = key;
                entry->uploadedAt = _controller.now();
                media = key;
            }
        }
        Json body = Json{{"action", "send"}};
        body.update(target());
        body["id"] = models::jsonText(pendingId);
        body["body"] = models::jsonText(entry->body);
        if (outgoing) {
            body["kind"] = models::jsonText(outgoing->kind);
            // Set on both paths above whenever there is an attachment, so reading it here is
            // valid.
            body["media"] = models::jsonText(*media);
        }
        // The seq alone is sent. The rest of the quote serves to show the entry while it waits.
        if (entry->reply) {
            body["replyTo"] = entry->reply->replyTo;
        }
        if (!entry->mentions.isEmpty()) {
            Json ids = Json::array();
            for (const ChatMention& mention : std::as_const(entry->mentions)) {
                ids.push_back(models::jsonText(mention.id));
            }
            body["mentions"] = std::move(ids);
        }
        QCoro::Task<Json> posting = _controller.store().api().post(QStringLiteral("/api/chat"), std::move(body));
        const Json reply = co_await std::move(posting);
        if (!self || _disposed) {
            co_return;
        }
        const ChatMessage message = ChatMessage::from(models::object(reply, "message"));
        // A reply without its message leaves the entry to the echo.
        if (message.seq > 0) {
            merge({message});
            _controller.sent(this, message);
        }
    } catch (const workspace::VelkApiError& error) {
        failure = error.message();
    } catch (...) {
        failure = notSentMessage;
    }
    if (!self || _disposed) {
        co_return;
    }
    // The echo may have arrived although the request failed, or the member may have discarded the
    // entry. Then it is no longer found and no failure is shown.
    if (failure) {
        // The entry keeps its text and attachment for `retry`.
        if (ChatPending* entry = pendingOf(pendingId)) {
            entry->failed = true;
            entry->error = *failure;
        }
    }
    notifyChanged();
}

// Returns the media key of the finished upload. Nothing is caught here, so an error comes out at
// the wait in `deliver`.
QCoro::Task<QString> ChatThread::upload(QString pendingId, ChatOutgoing outgoing)
{
    const QPointer<ChatThread> self(this);
    workspace::VelkApi& api = _controller.store().api();
    // Refers to `self` in this coroutine's frame. That frame lasts until the upload ends, because
    // the upload is awaited here.
    const auto gone = [&] { return !self || _disposed; };

    Json begin = Json{{"action", "begin"}};
    begin.update(target());
    begin["name"] = models::jsonText(outgoing.name);
    // Must come before the moves below: the facts include the byte count and whether there is a
    // thumbnail, and both would be wrong once those are moved out.
    begin.update(outgoing.uploadFacts());
    workspace::MediaUpload upload{.path = QStringLiteral("/api/chat/media"),
                                  .begin = std::move(begin),
                                  .bytes = std::move(outgoing.bytes),
                                  .thumbnail = std::move(outgoing.thumbnail),
                                  .attachAgain = attachAgainMessage,
                                  .gone = gone,
                                  .cancelled = {},
                                  .onProgress = [this, pendingId](double progress) {
                                      // The entry may have been discarded since the upload began,
                                      // so it is looked up for each report.
                                      if (ChatPending* entry = pendingOf(pendingId)) {
                                          entry->progress = progress;
                                      }
                                      notifyChanged();
                                  }};
    QCoro::Task<Json> uploading = workspace::uploadMedia(api, std::move(upload));
    const Json done = co_await std::move(uploading);
    co_return chatText(done, "media");
}

// --- Actions -----------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> ChatThread::act(Json body)
{
    // No value means success; otherwise the result is a text to show the member. The held messages
    // are not touched here: reactions and deletions reach the list as events in `hear`.
    try {
        QCoro::Task<Json> posting = _controller.store().api().post(QStringLiteral("/api/chat"), std::move(body));
        co_await std::move(posting);
    } catch (const workspace::VelkApiError& error) {
        co_return error.message();
    } catch (...) {
        co_return actionFailedMessage;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ChatThread::react(ChatMessage message, QString emoji, bool on)
{
    Json body = target();
    body["action"] = "react";
    body["seq"] = message.seq;
    body["emoji"] = models::jsonText(emoji);
    body["on"] = on;
    co_return co_await act(std::move(body));
}

QCoro::Task<std::optional<QString>> ChatThread::report(ChatMessage message, QString reason, QString note)
{
    Json body = target();
    body["action"] = "report";
    body["seq"] = message.seq;
    body["reason"] = models::jsonText(reason);
    // Sent even when the member wrote no note.
    body["note"] = models::jsonText(note);
    co_return co_await act(std::move(body));
}

QCoro::Task<std::optional<QString>> ChatThread::remove(ChatMessage message)
{
    Json body = target();
    body["action"] = "delete";
    body["seq"] = message.seq;
    co_return co_await act(std::move(body));
}

QCoro::Task<std::optional<QString>> ChatThread::block(bool on)
{
    const QPointer<ChatThread> self(this);
    Json body = target();
    body["action"] = on ? "block" : "unblock";
    QCoro::Task<std::optional<QString>> acting = act(std::move(body));
    const std::optional<QString> result = co_await std::move(acting);
    // The flag follows the service's answer and stays as it was on an error. The controller's
    // refresh is started but not waited for.
    if (!result && self && !_disposed) {
        _blockedByMe = on;
        notifyChanged();
        (void)_controller.refresh();
    }
    co_return result;
}

// --- Look-ups ---------------------------------------------------------------------------------------------

std::optional<ChatMessage> ChatThread::messageAt(qint64 seq) const
{
    // The binary search relies on the ascending order that `merge` keeps. With seqs 3, 5 and 9,
    // looking for 6 lands on 9, and the comparison below turns that into no result.
    const auto place = std::lower_bound(_messages.cbegin(), _messages.cend(), seq,
                                        [](const ChatMessage& held, qint64 wanted) { return held.seq < wanted; });
    if (place != _messages.cend() && place->seq == seq) {
        return *place;
    }
    return std::nullopt;
}

std::optional<ChatProfile> ChatThread::author(const QString& sender) const
{
    // The member's own identity comes first, then the profiles gathered from pages and events. In
    // a direct chat an unknown sender falls back to the peer; in a room there is no peer, so the
    // result is none and `quote` writes "Member".
    const std::optional<ChatMe>& me = _controller.me();
    if (me && me->profile.id == sender) {
        return me->profile;
    }
    const auto found = _profiles.constFind(sender);
    if (found != _profiles.cend()) {
        return *found;
    }
    return _peer;
}

ChatReply ChatThread::quote(const ChatMessage& message) const
{
    const std::optional<ChatProfile> by = author(message.sender);
    return ChatReply::of(message, by ? by->name : QStringLiteral("Member"));
}

std::optional<ChatReply> ChatThread::quoteOf(const ChatMessage& message) const
{
    // The quoted seq comes from the message's summary if it has one, else from its bare `replyTo`.
    const std::optional<qint64> seq = message.reply ? std::optional<qint64>(message.reply->replyTo) : message.replyTo;
    if (!seq) {
        return std::nullopt;
    }
    const std::optional<ChatMessage> held = messageAt(*seq);
    // The held message is quoted when no summary came, or when it has since been deleted, so the
    // old preview is not shown. Otherwise the summary stands, even if the quoted message is not
    // loaded. A bare seq that is not loaded gives none.
    if (held && (!message.reply || held->deleted)) {
        return quote(*held);
    }
    return message.reply;
}

std::optional<QUrl> ChatThread::mediaUri(const ChatAttachment& attachment, bool thumb) const
{
    // Both values come from the first page, so there is no address before it has loaded.
    if (!_mediaPass || !_conversation) {
        return std::nullopt;
    }
    QList<std::pair<QString, QString>> query{
        {QStringLiteral("c"), *_conversation}, {QStringLiteral("k"), attachment.key}, {QStringLiteral("t"), *_mediaPass}};
    // Asking for a thumbnail of media that has none gives the address of the full media.
    if (thumb && attachment.thumb) {
        query.append({QStringLiteral("thumb"), QStringLiteral("1")});
    }
    return _controller.store().api().origin().url(QStringLiteral("/api/chat/media"), platform::encodedQuery(query));
}

void ChatThread::dispose()
{
    if (_disposed) {
        return;
    }
    // Set before the link is closed, so an event or signal raised during closing finds the thread
    // already disposed.
    _disposed = true;
    _typingTimer->stop();
    if (_link) {
        _link->close();
    }
    // Cuts off everything connected to this thread's signals. The typing timer's connection runs
    // the other way, into the thread, which is why the timer is stopped separately.
    disconnect(this, nullptr, nullptr, nullptr);
}

} // namespace velk::chat

#include "moc_chat_thread.cpp"
