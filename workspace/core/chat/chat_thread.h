#pragma once

// One open conversation, a direct chat or a room: its loaded history, this
// client's messages still on their way, the authors met, and the live state
// (the other side typing, online, blocks, read and seen marks). Only the chat
// controller makes, minimizes and disposes threads.
//
// Every reply, upload step and timer that arrives after `dispose` changes
// nothing and tells nobody.

#include "workspace/core/chat/chat_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velk::platform {
class Timer;
}

namespace velk::chat {

class ChatController;
class ChatLink;

class ChatThread final : public QObject {
    Q_OBJECT
public:
    inline static const QString notSentMessage = QStringLiteral("Not sent. Check your connection and try again.");
    inline static const QString actionFailedMessage = QStringLiteral("That did not go through. Check your connection.");
    inline static const QString attachAgainMessage = QStringLiteral("Attach the file again.");

    static constexpr qint64 typingShownMs = 4'000;
    static constexpr qint64 typingEveryMs = 3'000;
    // A finished upload is sent again without uploading within this time.
    static constexpr qint64 uploadReuseMs = 480'000;
    static constexpr int mostMentions = 5;

    ~ChatThread() override;

    // --- State -------------------------------------------------------------------

    // The controller that opened the thread; it outlives the thread.
    ChatController& controller() const { return _controller; }
    const std::optional<ChatProfile>& peer() const { return _peer; }
    const std::optional<ChatRoom>& room() const { return _room; }
    // Ascending by seq, one message per seq.
    const QList<ChatMessage>& messages() const { return _messages; }
    // In the order they were written.
    const QList<ChatPending>& pending() const { return _pending; }
    const QHash<QString, ChatProfile>& profiles() const { return _profiles; }
    bool loading() const { return _loading; }
    bool loaded() const { return _loaded; }
    bool more() const { return _more; }
    bool minimized() const { return _minimized; }
    const std::optional<QString>& conversation() const { return _conversation; }
    bool peerTyping() const { return _peerTyping; }
    bool online() const { return _online; }
    bool blockedByMe() const { return _blockedByMe; }
    bool blockedMe() const { return _blockedMe; }
    QString error() const { return _error; }
    qint64 seenSeq() const { return _seenSeq; }
    qint64 readSeq() const { return _readSeq; }
    bool disposed() const { return _disposed; }

    // "peer:" and the peer's id, or "room:" and the room's id.
    QString key() const;
    // The seq of the newest held message; 0 without one.
    qint64 lastSeq() const;
    QString title() const;
    std::optional<ChatTopic> topic() const;
    bool canWrite() const;

    // --- History and marks ----------------------------------------------------------

    // The newest page, or with `older` the page before the first held
    // message (only while `more`). Never throws: a failure ends in `error`.
    QCoro::Task<void> load(bool older = false);
    void markRead();
    // Tells the peer the member is typing, at most every 3 s; direct chats only.
    void typing();

    // --- Sending -----------------------------------------------------------------------

    QCoro::Task<void> send(QString text, QList<ChatMention> candidates, std::optional<ChatMessage> replyTo = {});
    QCoro::Task<void> sendAttachment(ChatOutgoing outgoing, std::optional<ChatMessage> replyTo = {}, QString caption = {},
                                     QList<ChatMention> mentions = {});
    QCoro::Task<void> retry(QString pendingId);
    void discard(const QString& pendingId);
    // The candidates named as "@" and their name in `text`: one per member,
    // the first five.
    static QList<ChatMention> named(const QString& text, const QList<ChatMention>& candidates);

    // --- Actions: none on success, else the sentence to show ---------------------------

    QCoro::Task<std::optional<QString>> react(ChatMessage message, QString emoji, bool on);
    QCoro::Task<std::optional<QString>> report(ChatMessage message, QString reason, QString note);
    QCoro::Task<std::optional<QString>> remove(ChatMessage message);
    QCoro::Task<std::optional<QString>> block(bool on);

    // --- Look-ups -------------------------------------------------------------------------

    std::optional<ChatMessage> messageAt(qint64 seq) const;
    std::optional<ChatProfile> author(const QString& sender) const;
    ChatReply quote(const ChatMessage& message) const;
    std::optional<ChatReply> quoteOf(const ChatMessage& message) const;
    // Where the attachment (or its thumbnail) is read; none until the newest
    // page gave the conversation and the media pass. It carries the pass:
    // never log it.
    std::optional<QUrl> mediaUri(const ChatAttachment& attachment, bool thumb = false) const;

    void dispose();

Q_SIGNALS:
    void changed();

private:
    friend class ChatController;

    ChatThread(ChatController& controller, std::optional<ChatProfile> peer, std::optional<ChatRoom> room);

    Json target() const;
    void notifyChanged();
    void follow();
    void hear(const Json& event);
    void merge(const QList<ChatMessage>& incoming);
    ChatPending* pendingOf(const QString& id);
    QCoro::Task<void> deliver(QString pendingId);
    QCoro::Task<QString> upload(QString pendingId, ChatOutgoing outgoing);
    QCoro::Task<std::optional<QString>> act(Json body);
    QCoro::Task<void> postReadMark(Json body);

    ChatController& _controller;
    std::optional<ChatProfile> _peer;
    std::optional<ChatRoom> _room;
    QList<ChatMessage> _messages;
    QList<ChatPending> _pending;
    QHash<QString, ChatProfile> _profiles;
    bool _loading = false;
    bool _loaded = false;
    bool _more = false;
    bool _minimized = false;
    std::optional<QString> _conversation;
    std::optional<QString> _mediaPass;
    bool _peerTyping = false;
    bool _online = false;
    bool _blockedByMe = false;
    bool _blockedMe = false;
    QString _error;
    qint64 _seenSeq = 0;
    qint64 _readSeq = 0;
    std::unique_ptr<platform::Timer> _typingTimer;
    qint64 _typedAt = 0;
    std::unique_ptr<ChatLink> _link;
    bool _disposed = false;
};

} // namespace velk::chat
