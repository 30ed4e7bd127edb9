#pragma once

// The live stories of one feed page: read in groups by author, with the
// member's seen and like state kept per story, what was watched reported to
// the service in small batches, and the member's reports, removals and new
// stories. Answers that arrive after a newer read, after `dispose`, after
// sign-out or once the store holds another member change nothing.

#include "workspace/core/feed_stories/feed_story_records.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {

class VelkStore;
struct FeedPicked;

// What `publish` posts. `picked` is none for a text story; the key its upload
// gives is stored in it, so that a retry with the same item does not upload
// again.
struct FeedStoryDraft {
    QString id;
    QString kind; // "text", "image" or "video"
    QString mood;
    std::function<void(double)> onProgress;
    std::shared_ptr<FeedPicked> picked;
    QString style;
    QString symbol;
    QString text;
};

class FeedStoryBook : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 tellDelayMs = 2000;
    static constexpr int tellBatch = 20;
    static constexpr qint64 mostLikes = 1'073'741'824;

    // The store's member is taken now. Without `timers` the batch timer runs
    // on the store's timers.
    explicit FeedStoryBook(VelkStore& store, platform::TimerFactory* timers = nullptr, QObject* parent = nullptr);
    ~FeedStoryBook() override;

    const QString& owner() const { return _owner; }
    // In the service's order; each group holds at least one story.
    const QList<FeedStoryGroupRef>& groups() const { return _groups; }
    bool loaded() const { return _loaded; }
    bool loading() const { return _loading; }
    bool canModerate() const { return _canModerate; }
    bool disposed() const { return _disposed; }
    quint64 generation() const { return _generation; }
    // Stories watched here, in the order they were watched.
    const QStringList& seenHere() const { return _seenHere; }
    bool liking(const QString& id) const { return _liking.contains(id); }
    // A seen batch waits for its timer.
    bool tellPending() const { return bool(_tellTimer); }

    // The member's own group, or none.
    FeedStoryGroupRef mine() const;

    // Reads the groups; never fails (a failure keeps the old ones).
    QCoro::Task<void> load();
    // The viewer shows `story` of `group`: marks it seen and queues it for the
    // next batch, unless it is seen already or the member's own.
    void watched(const FeedStoryGroup& group, FeedStory& story);
    // Toggles the member's like at once and sends it; a failure puts it back.
    // Never fails.
    QCoro::Task<void> like(FeedStoryRef story);
    // "" on success, else the sentence to show; `reason` is "spam",
    // "harassment", "privacy" or "other".
    QCoro::Task<QString> report(FeedStoryRef story, QString reason);
    // The member's own story, or a moderator's removal of another's.
    QCoro::Task<QString> remove(FeedStoryRef story);
    // Uploads the picked item when it has no key yet, then posts the story;
    // a conflict means the service holds it already. Raises any other
    // failure unchanged. A read follows a success, without waiting for it.
    QCoro::Task<void> publish(FeedStoryDraft draft);

    // A random UUID (version 4) in lower case, without braces.
    static QString newId();

    // Sends one last batch of at most 20 watched ids, then stops for good.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    bool _current() const;
    bool _newest(quint64 generation) const { return _current() && _generation == generation; }
    bool _storeHoldsOwner() const;
    void _requireOwner() const;
    void _notify();
    void _startTell();
    QCoro::Task<void> _tell();
    void _drop(const QString& id);
    QCoro::Task<QString> _send(QString id, Json body);

    QPointer<VelkStore> _store;
    platform::TimerFactory& _timers;
    const QString _owner;
    QList<FeedStoryGroupRef> _groups;
    bool _loaded = false;
    bool _loading = false;
    bool _canModerate = false;
    QStringList _seenHere;
    QSet<QString> _seenSet;
    QSet<QString> _told;
    QSet<QString> _liking;
    std::unique_ptr<platform::Timer> _tellTimer;
    quint64 _generation = 0;
    bool _disposed = false;
};

} // namespace velk::workspace
