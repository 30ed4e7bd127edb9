#pragma once

// The chat of one signed-in workspace: the member's inbox, rooms and Chatroom
// topics, the limits the service grants, the hub and lobby links, and the
// open threads. Screens read its state and rebuild on `changed`.
//
// It belongs to the member whose store it was made for: once the store signs
// out, changes member or becomes the sample workspace, its reads end without
// effect and its links stop reconnecting until the host replaces it.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/platform/lifecycle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>


namespace velk::workspace {
class VelkStore;
}

namespace velk::chat {

class ChatConnection;
class ChatLink;
class ChatThread;

// A bool with its own change signal: whether the desktop chat panel is shown.
class ChatFlag final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool value() const { return _value; }
    void set(bool value);
    // No signal after this.
    void dispose() { _disposed = true; }

Q_SIGNALS:
    void changed(bool value);

private:
    bool _value = false;
    bool _disposed = false;
};

// What a home read adopts, in the order it adopts it.
struct ChatHome {
    static constexpr qint64 defaultBodyLimit = 4000;
    static constexpr qint64 longestBodyLimit = 20000;
    static constexpr qint64 defaultImageBytes = 8'388'608;
    static constexpr qint64 defaultFileBytes = 26'214'400;
    static constexpr qint64 defaultVideoBytes = 67'108'864;
    static constexpr qint64 defaultVoiceMs = 300'000;

    bool enabled = false;
    std::optional<ChatMe> me;
    bool canModerate = false;
    QStringList reactions;
    QStringList reportReasons;
    qint64 bodyLimit = defaultBodyLimit;
    bool mediaEnabled = false;
    qint64 imageBytes = defaultImageBytes;
    qint64 fileBytes = defaultFileBytes;
    qint64 videoBytes = defaultVideoBytes;
    qint64 voiceMs = defaultVoiceMs;
    qint64 total = 0;
    QList<ChatInboxItem> items;
    QList<ChatRoom> rooms;
    std::optional<ChatGroup> chatroom;

    // Adopts a home reply key by key. A limit the reply leaves out, or sends
    // as anything but a number, keeps its value; the media limits change
    // only while media is enabled. A "reactions" or "reportReasons" that is
    // neither a list nor absent throws std::runtime_error there, leaving
    // what came before it adopted.
    void adopt(const Json& reply);
};

class ChatController final : public QObject {
    Q_OBJECT
public:
    // Opens one chat socket for a path and query; the default goes through
    // the service client. Tests put an in-memory connection in its place.
    using Dialer = std::function<QCoro::Task<std::unique_ptr<ChatConnection>>(QString pathAndQuery)>;
    // A uniformly random whole number below its bound.
    using RandomSource = std::function<quint32(quint32 bound)>;

    inline static const QString loadFailedMessage = QStringLiteral("Chat could not be loaded. Check your connection.");

    // Captures the store's member and makes the hub and lobby links; reads
    // nothing and dials nothing.
    explicit ChatController(workspace::VelkStore& store, QObject* parent = nullptr);
    ~ChatController() override;

    workspace::VelkStore& store() const { return _store; }

    // Threads expanded at once; the desktop layer sets 1 to 3 as windows fit.
    int expandedLimit() const { return _expandedLimit; }
    void setExpandedLimit(int limit) { _expandedLimit = limit; }
    void setRandom(RandomSource random) { _random = std::move(random); }
    void setDialer(Dialer dialer) { _dialer = std::move(dialer); }

    // --- State -------------------------------------------------------------------

    bool disposed() const { return _disposed; }
    bool started() const { return _started; }
    // The app lifecycle allows reads.
    bool active() const { return _active; }
    bool enabled() const { return _home.enabled; }
    bool loading() const { return _loading; }
    bool canModerate() const { return _home.canModerate; }
    // The sentence of the last failed home read; empty when none.
    QString error() const { return _error; }
    const std::optional<ChatMe>& me() const { return _home.me; }
    const QList<ChatInboxItem>& items() const { return _home.items; }
    const QList<ChatRoom>& rooms() const { return _home.rooms; }
    const std::optional<ChatGroup>& chatroom() const { return _home.chatroom; }
    const QStringList& reactions() const { return _home.reactions; }
    const QStringList& reportReasons() const { return _home.reportReasons; }
    qint64 bodyLimit() const { return _home.bodyLimit; }
    bool mediaEnabled() const { return _home.mediaEnabled; }
    qint64 imageBytes() const { return _home.imageBytes; }
    qint64 fileBytes() const { return _home.fileBytes; }
    qint64 videoBytes() const { return _home.videoBytes; }
    qint64 voiceMs() const { return _home.voiceMs; }
    // The service's count of unread direct messages.
    qint64 total() const { return _home.total; }
    const QList<ChatThread*>& threads() const { return _threads; }
    bool homeLoaded() const { return _homeLoaded; }
    ChatFlag& panelOpen() { return *_panelOpen; }

    // The hub and lobby links, for the screens' connection state.
    ChatLink& hub() const { return *_hub; }
    ChatLink& lobby() const { return *_lobby; }

    // --- Hooks the host and the chat layer set ------------------------------------

    // An incoming direct message that no expanded thread shows.
    std::function<void(const ChatInboxItem& item, const ChatMessage& message)> onDirectMessage;
    // Room activity nobody is looking at.
    std::function<void(const ChatInboxItem& item)> onRoomMessage;
    // Opens a member's trader profile, and a feed post, from a view.
    std::function<void(QObject* context, const QString& memberId)> openProfile;
    std::function<void(QObject* context, const QString& postId)> openPost;

    // --- Reads -----------------------------------------------------------------------

    // The first call while current runs the first home read; later calls do
    // nothing.
    QCoro::Task<void> start();
    // One home read, unless one is running or the controller is not current.
    // Never throws: failures end in `error`.
    QCoro::Task<void> refresh();
    // Completes when the home read that is running now has ended (at once
    // when none is running).
    QCoro::Task<void> homeRead();

    // --- Derived ---------------------------------------------------------------------

    // The inbox as the list shows it: without the rooms of the Chatroom.
    QList<ChatInboxItem> conversations() const;
    // The Chatroom topics whose inbox row and room both exist, in the group's order.
    QList<ChatOpenTopic> topics() const;
    std::optional<ChatTopic> topicOf(const QString& roomId) const;
    qint64 chatroomUnread() const;
    // The badge: direct messages one by one, other rooms one each, the
    // whole Chatroom at most one.
    qint64 unread() const;
    // The unread count of the inbox row with this key; 0 without one.
    qint64 unreadOf(const QString& key) const;
    qint64 unreadOf(const ChatThread& thread) const;

    // --- Live state and open threads ------------------------------------------------

    // Chat is enabled and the lobby is connected.
    bool feedLive() const;
    // The open thread of an inbox key ("peer:…" or "room:…"), or none.
    ChatThread* threadFor(const QString& key) const;
    // The thread of an inbox row without expanding it: an open one as it is,
    // else a new minimized one (loaded and following its room with `load`).
    // None when the row names neither a peer nor a known room.
    ChatThread* peek(const ChatInboxItem& item, bool load);
    // Minimizes an open thread, or expands it with `minimized` false.
    void minimize(ChatThread* thread, bool minimized = true);
    // Removes and disposes an open thread.
    void close(ChatThread* thread);

    // --- Member actions: none on success, else the sentence to show --------------
    // Each success has re-read the home before it completes; nothing changes
    // locally before that read.

    QCoro::Task<std::optional<QString>> joinRoom(ChatRoom room, bool join = true);
    QCoro::Task<std::optional<QString>> hide(ChatInboxItem item);
    QCoro::Task<std::optional<QString>> mute(ChatInboxItem item, bool muted);
    QCoro::Task<std::optional<QString>> muteChatroom(bool muted);
    QCoro::Task<std::optional<QString>> createRoom(QString title, QString description, bool announce);
    QCoro::Task<std::optional<QString>> unblock(ChatProfile profile);
    QCoro::Task<std::optional<QString>> moderate(QString report, QString resolution, std::optional<qint64> days = {});
    // Sends a feed post into the peer's chat or the room, exactly one given,
    // under the share dialog's client message id. Awaits no home read.
    QCoro::Task<std::optional<QString>> sharePost(QString id, std::optional<ChatProfile> peer, std::optional<ChatRoom> room,
                                                  QString postId, QString text);

    // --- Member reads: the service's failure reaches the caller --------------------

    QCoro::Task<QList<ChatProfile>> search(QString query);
    // The open reports, one object each.
    QCoro::Task<QList<Json>> reports();
    QCoro::Task<QList<ChatProfile>> blocked();

    // --- Views ---------------------------------------------------------------------------

    // Rooms to discover: not joined and not a Chatroom topic's.
    QList<ChatRoom> otherRooms() const;
    bool chatroomMuted() const;
    bool chatroomPartlyMuted() const;
    // The topic with the newest activity; none while no topic has any.
    std::optional<ChatOpenTopic> chatroomLatest() const;
    bool connected() const;
    std::optional<ChatInboxItem> itemOf(const ChatThread& thread) const;

    // --- Opening conversations: each expands its thread ------------------------------

    ChatThread* openPeer(const ChatProfile& peer);
    ChatThread* openRoom(const ChatRoom& room);
    // None for a direct row without a peer or a room row of an unknown room.
    ChatThread* openItem(const ChatInboxItem& item);

    struct MemberOpened {
        // Why the chat cannot be opened; none when it opened or when there
        // is nothing to say.
        std::optional<QString> refused;
        QPointer<ChatThread> thread;
    };
    inline static const QString unavailableMessage = QStringLiteral("Chat is not available right now.");
    inline static const QString openFailedMessage = QStringLiteral("This chat could not be opened. Try again.");
    // The direct chat with a member, read first when the inbox has no row
    // for them so that the window shows their real profile.
    QCoro::Task<MemberOpened> openMember(QString memberId);
    // A tapped notification: after the latest home read, the conversation
    // opens when the inbox has it (a room only when joined).
    QCoro::Task<void> openFromNotification(QString memberId);
    QCoro::Task<void> openRoomFromNotification(QString roomId);

    // --- Push topics -------------------------------------------------------------------

    bool phoneNotifications() const { return _phoneNotifications; }
    void setPhoneNotifications(bool on);
    // Only the token's mark is kept.
    void setPhoneToken(const QString& token);
    QString tokenMark() const { return _tokenMark; }
    // 32-bit FNV-1a over the UTF-16 code units, 8 lowercase hex digits.
    static QString markOf(const QString& token);
    // The rooms whose pushes are wanted: joined, unmuted, in inbox order.
    QStringList wantedTopics() const;
    // Completes once every push-topic job asked for so far has run.
    QCoro::Task<void> topicJobsDone();

    // Ends the controller for good: links closed, threads disposed, nobody
    // told of anything again. Push topics stay subscribed.
    void dispose();

Q_SIGNALS:
    void changed();
    void homeReadEnded();
    // The feed's live events as the lobby brings them, to whoever listens
    // now: nothing is replayed, and nothing comes after disposal.
    void feedEvent(const velk::Json& event);
    void feedLiveChanged(bool live);
    void topicJobsEnded();

private:
    friend class ChatLink;
    friend class ChatThread;

    bool current() const;
    bool mayConnect() const;
    qint64 now() const;
    void notifyChanged();
    QCoro::Task<std::unique_ptr<ChatConnection>> dial(QString pathAndQuery);
    quint32 random(quint32 bound) const;

    QCoro::Task<void> readHome();
    void lifecycleChanged(platform::AppLifecycle::State state);

    // The controller's parts that open threads have: a re-read room record,
    // the lifecycle's release and resumption, and disposal.
    void takeRooms();
    void releaseThreads();
    void openThreads();
    void disposeThreads();

    void hearHub(const Json& event);
    void hearHubMessage(const Json& event);
    void caughtUp();
    void hearLobby(const Json& event);
    void hearLobbyRoom(const Json& event);
    void lobbyOpened();

    ChatInboxItem* item(const QString& key);
    ChatThread* open(ChatThread* thread);
    QCoro::Task<void> loadThenRead(QPointer<ChatThread> thread);
    // A thread marked its messages read up to `seq`.
    void read(ChatThread* thread, qint64 seq);
    // One of the member's own messages was accepted in `thread`.
    void sent(ChatThread* thread, const ChatMessage& message);
    void sort();
    // The member wrote the room's last message, or has one on its way.
    bool wroteLast(const ChatRoom& room, const ChatThread* thread) const;
    static QString preview(const ChatMessage& message);

    QCoro::Task<std::optional<QString>> act(Json body);
    QCoro::Task<void> latestHome();
    void afterTopics(std::function<QCoro::Task<void>()> job);
    QCoro::Task<void> runTopicJobs();
    static QCoro::Task<bool> tell(bool subscribe, QString topic);
    void followTopics();
    void dropTopics();
    QCoro::Task<void> alignTopics(QStringList wanted, QString mark);
    QCoro::Task<void> dropSaved(QString mark);
    // Unsubscribes in order, keeping saved what failed, then saves the set
    // under the mark; with `whileOn` it stops once notifications went off.
    QCoro::Task<void> dropAndSave(QStringList dropping, QSet<QString> saved, QString mark, bool whileOn);

    workspace::VelkStore& _store;
    int _expandedLimit = 3;
    RandomSource _random;
    Dialer _dialer;
    QString _owner;
    std::unique_ptr<ChatLink> _hub;
    std::unique_ptr<ChatLink> _lobby;
    bool _disposed = false;
    bool _started = false;
    bool _active = true;
    bool _loading = false;
    QString _error;
    ChatHome _home;
    QList<ChatThread*> _threads;
    std::unique_ptr<ChatFlag> _panelOpen;
    bool _homeLoaded = false;
    bool _lobbyOpenedBefore = false;
    bool _feedLiveWas = false;
    bool _phoneNotifications = false;
    QString _tokenMark;
    QList<std::function<QCoro::Task<void>()>> _topicJobs;
    bool _topicsRunning = false;
};

} // namespace velk::chat
