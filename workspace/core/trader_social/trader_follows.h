#pragma once

// Whom the member follows, as every screen of one workspace store shows it.
// Reads of the service report follow states; a read started before a local
// change must not undo it, so each reader takes `version` before it sends
// and hands it back with what it learnt.

#include "workspace/core/models/models.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace velk::workspace {

class VelkStore;

class TraderFollows : public QObject {
    Q_OBJECT
public:
    // The store's cache, made as a child of the store on first use; it lives
    // exactly as long as the store.
    static TraderFollows& of(VelkStore& store);

    // Counts local changes; each one stamps the trader it changed.
    qint64 version() const { return _version; }
    // Counts the blocks the member made; the feed reads again when it moved.
    qint64 blocks() const { return _blocks; }

    // The known state of a trader, else `fallback`.
    bool following(const QString& traderId, bool fallback) const;
    // A follow or unfollow of the trader is in flight.
    bool busy(const QString& traderId) const { return _pending.contains(traderId); }

    // A state the service reported in a read that began at `version`. Kept
    // unless the id is empty, a request for it is in flight, or it changed
    // here after that version. Notifies only when the state changed.
    void learn(const QString& traderId, bool following, qint64 version);
    // `learn` for the author of every post that tells a JSON-bool
    // `authorFollowing`; notifies once.
    void learnAuthors(const models::JsonList& posts, qint64 version);
    // The member blocked someone: with an id that trader counts as not
    // followed (a local change). Always counts a block and notifies.
    void blocked(const QString& traderId = {});

    // Follows or unfollows the trader. Every view shows the requested state
    // at once; the service's bool `following` then wins. A failure restores
    // what was shown before and is rethrown. Either way the trader is
    // stamped again, so reads begun before the answer cannot undo it. Gives
    // the answer, or an empty map when nothing was sent (no id, or a request
    // for the trader already in flight).
    QCoro::Task<Json> set(QString traderId, bool following);

Q_SIGNALS:
    void changed();

private:
    explicit TraderFollows(VelkStore& store);
    // Stores the state unless the rules above refuse it; true when it changed.
    bool take(const QString& traderId, bool following, qint64 version);

    QHash<QString, bool> _states;
    // The version of each trader's last local change.
    QHash<QString, qint64> _changedAt;
    QSet<QString> _pending;
    QPointer<VelkStore> _store;
    qint64 _version = 0;
    qint64 _blocks = 0;
};

// One trader as search results and follower lists give it.
struct TraderBrief {
    QString id;
    QString name;
    QString handle;
    // The colour word of the initials avatar.
    QString avatar;
    // A creator-media path, else "".
    QString photo;
    QString badge;
    bool team = false;
    // The member followed the trader when the answer was made.
    bool following = false;
    bool followsYou = false;
    // The brief is the member.
    bool mine = false;

    // The founder account.
    bool owner() const { return badge == QLatin1String("owner"); }

    // None unless the value is a map with a non-empty text id; any other
    // field of the wrong kind falls back (the name to "Trader").
    static std::optional<TraderBrief> of(const Json& value);
};

} // namespace velk::workspace
