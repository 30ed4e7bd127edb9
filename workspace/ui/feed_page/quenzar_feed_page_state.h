#pragma once

// The state of the members' timeline: the loaded posts with the scope and
// filters they were read with, the member's feed identity and feature
// switches from the last answer, the actions in flight, the posts announced
// live and the delayed reloads. Every change goes through one method that
// applies it, asks the page to rebuild and then bumps the revision that an
// open reply thread follows. Answers are applied only while the page is
// current: mounted, signed in outside the sample workspace, and still for the
// member it first read for; of several reads in flight only the newest one.

// QPointer needs the whole types.
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/compose/quenzar_feed_composer.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/quenzar_feed_stories/story_viewer.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velk::platform {
class Timer;
}

namespace velk::workspace {
class FeedStoryBook;
class TraderFollows;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

struct FeedPostCardInputs;

// A counter that the page bumps after each change of its state; an open
// reply thread follows its changed().
class FeedRevision final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return _value; }
    void bump()
    {
        ++_value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    int _value = 0;
};

// The sentence of a failure: a service failure's own, else its text.
QString feedFailureText(const std::exception& failure);

// The page's ways out to other screens, each replaceable by tests; the
// defaults are the real screens.
struct QuenzarFeedOpeners {
    std::function<QCoro::Task<std::optional<Json>>(QWidget* context, workspace::VelkStore& store,
                                                   FeedComposerInputs inputs)>
        compose;
    // The options dialog of a post: the answer after a removal or a block.
    std::function<QCoro::Task<std::optional<Json>>(QWidget* context, workspace::VelkStore& store, QString owner,
                                                   QString postId, bool mine)>
        options;
    // The full-screen route the reply thread opens in.
    std::function<QCoro::Task<QVariant>(QWidget* context, std::function<QWidget*(QWidget* parent)> builder)> full;
    // The story viewer at a group, and the story composer with the member's
    // markets (true when a story was shared).
    std::function<QCoro::Task<void>(QWidget* context, workspace::VelkStore& store, workspace::FeedStoryBook& stories,
                                    FeedStoryProfileOpener onProfile, FeedStoryMessenger onMessage,
                                    workspace::FeedStoryGroupRef group)>
        watch;
    std::function<QCoro::Task<bool>(QWidget* context, workspace::VelkStore& store, workspace::FeedStoryBook& stories,
                                    QStringList markets)>
        addStory;

    static QuenzarFeedOpeners standard();
};

class _QuenzarFeedPageState final : public QObject {
    Q_OBJECT
public:
    // A uniformly random whole number below its bound.
    using Random = std::function<quint32(quint32 bound)>;

    static constexpr qint64 reloadDelayMs = 1500;
    static constexpr quint32 reloadSpreadMs = 3500;
    // Fewer posts than this on the unfiltered timeline invite with start tiles.
    static constexpr int fewPosts = 6;

    // `page` is the widget the state belongs to: the context of its dialogs
    // and the place where the chat controller is looked up. Without `random`
    // the delays draw from the global generator.
    _QuenzarFeedPageState(workspace::VelkStore& store, QWidget* page, Random random = {},
                          QuenzarFeedOpeners openers = QuenzarFeedOpeners::standard());
    ~_QuenzarFeedPageState() override;

    // --- Lifecycle -------------------------------------------------------------

    void start();
    // Ends listening, the live subscription and both timers, and the story book.
    void stop();
    bool current() const;

    // --- State ------------------------------------------------------------------

    workspace::VelkStore* store() const { return _store; }
    const QString& owner() const { return _owner; }
    const models::JsonList& posts() const { return _posts; }
    const QString& topicFilter() const { return _topicFilter; }
    bool mine() const { return _mine; }
    bool following() const { return _following; }
    const QString& symbol() const { return _symbol; }
    const QString& kind() const { return _kind; }
    const QString& before() const { return _before; }
    const QString& error() const { return _error; }
    bool loading() const { return _loading; }
    bool appended() const { return _appended; }
    bool updated() const { return _updated; }
    bool few() const { return _few; }
    const QString& author() const { return _author; }
    const QString& authorId() const { return _authorId; }
    const QString& avatar() const { return _avatar; }
    const QString& photo() const { return _photo; }
    bool ownerBadge() const { return _ownerBadge; }
    const Json& features() const { return _features; }
    bool can(std::string_view feature) const;
    const std::optional<workspace::FeedWear>& wear() const { return _wear; }
    bool liking(const QString& id) const { return _liking.contains(id); }
    bool voting(const QString& id) const { return _voting.contains(id); }
    bool reposting(const QString& id) const { return _reposting.contains(id); }
    const QSet<QString>& fresh() const { return _fresh; }
    bool live() const { return _live; }
    FeedRevision& revision() { return *_revision; }
    chat::ChatController* chat() const { return _chat; }
    const QuenzarFeedOpeners& openers() const { return _openers; }
    workspace::FeedStoryBook* stories();
    bool reloadPending() const { return bool(_reloadTimer); }

    // The posts the market and kind filters let through, in order.
    models::JsonList shown() const;
    // The kind chips on offer: "live", "win", "loss", "pnl" in that order.
    QStringList kindsOnOffer() const;
    // Announced posts that are not loaded.
    int freshCount() const;

    // --- Reading and filters -----------------------------------------------------

    QCoro::Task<void> load(bool append = false);
    QCoro::Task<void> refresh();
    void showFollowing(bool on);
    void showMine(bool on);
    void filter(const QString& topic);
    void pickSymbol(const QString& symbol);
    void pickKind(const QString& kind, bool selected);
    void posted(const Json& post);
    // Puts a failure of a side panel in the error line.
    void showError(const QString& text);
    // Merges fields into the loaded post of the id; false when none is loaded.
    bool update(const QString& id, const Json& fields);

    // --- Post actions --------------------------------------------------------------

    // The card inputs of a post; `reply` replaces opening the thread.
    FeedPostCardInputs cardInputs(const Json& post, bool full = false, std::function<void()> reply = {});
    QCoro::Task<void> like(QString id);
    QCoro::Task<void> vote(QString id, QString side);
    QCoro::Task<void> repost(QString id);
    QCoro::Task<std::optional<Json>> share(QString id, QString choice);
    QCoro::Task<void> postOptions(QString id);
    // The follow action of the post's author, or none.
    std::function<void()> followOf(const Json& post);
    bool hasProfile(const Json& post) const;
    void openAuthor(const Json& post);
    void openTrader(const QString& id);
    QCoro::Task<void> thread(QString id);

    // --- Live events -------------------------------------------------------------------

    // Looks up the controller in scope again and follows it when it changed.
    void bindChat();
    void onEvent(const Json& event);
    QCoro::Task<void> showFresh();

Q_SIGNALS:
    // The page builds again from the state; cards whose inputs did not
    // change stay as they are.
    void rebuild();
    // The list goes back to its top.
    void jumpTop();

private:
    // Applies `change`, rebuilds, then bumps the revision.
    void setState(const std::function<void()>& change);
    void measure();
    const Json* find(const QString& id) const;
    void listen();
    void onLive();
    void onFollows();
    void startTimer(std::unique_ptr<platform::Timer>& slot, void (_QuenzarFeedPageState::*fired)());
    void reloadFired();
    void storyFired();
    QCoro::Task<void> sendCount(QString id, bool vote, QString side);

    QPointer<workspace::VelkStore> _store;
    QPointer<QWidget> _page;
    Random _random;
    QuenzarFeedOpeners _openers;
    bool _mounted = false;

    QString _owner;
    QPointer<workspace::TraderFollows> _follows;
    std::unique_ptr<workspace::FeedStoryBook> _stories;
    models::JsonList _posts;
    QString _topicFilter;
    bool _mine = false;
    bool _following = false;
    QString _symbol;
    QString _kind;
    QString _before;
    QString _error;
    bool _loading = true;
    int _generation = 0;
    bool _appended = false;
    bool _updated = false;
    bool _few = false;
    QString _author;
    QString _authorId;
    QString _avatar;
    QString _photo;
    bool _ownerBadge = false;
    Json _features = Json::object();
    std::optional<workspace::FeedWear> _wear;
    QSet<QString> _liking;
    QSet<QString> _voting;
    QSet<QString> _reposting;
    QSet<QString> _fresh;
    qint64 _blocksSeen = 0;
    std::unique_ptr<FeedRevision> _revision;

    QPointer<chat::ChatController> _chat;
    QMetaObject::Connection _events;
    QMetaObject::Connection _liveWatch;
    QMetaObject::Connection _followWatch;
    bool _live = false;
    std::unique_ptr<platform::Timer> _reloadTimer;
    std::unique_ptr<platform::Timer> _storyTimer;
};

} // namespace velk::ui
