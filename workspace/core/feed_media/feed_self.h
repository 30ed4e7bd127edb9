#pragma once

// What the feed service has told about the member, per workspace store: the
// feed name, photo and badge, the last feature flags, and whether the service
// supports reposts and mentions. Every feed answer that a timeline or post
// book reads passes through `learn`; nothing is written to disk.

#include "workspace/core/models/json.h"

#include <QObject>
#include <QString>

namespace velk::workspace {

class VelkStore;

class FeedSelf : public QObject {
    Q_OBJECT
public:
    // The store's record, made as a child of the store on first use, so that
    // it lives exactly as long as the store. When the store's owner is no
    // longer the record's member, the record starts over for the new owner.
    static FeedSelf& of(VelkStore& store);

    // A record of `memberId` as nothing has been learnt yet; use `of` for a
    // store's.
    explicit FeedSelf(QString memberId, QObject* parent = nullptr);

    const QString& memberId() const { return _memberId; }
    const QString& author() const { return _author; }
    // Only creator-media paths.
    const QString& photo() const { return _photo; }
    bool ownerBadge() const { return _ownerBadge; }
    // The last `features` object of an answer; empty until one came.
    const Json& features() const { return _features; }
    bool reposts() const { return _reposts; }
    bool mentions() const { return _mentions; }

    // Takes what an answer tells: the identity only when its `author` is a
    // text, the features only when they are an object, and the support of
    // reposts and mentions from its posts, which is never unlearnt.
    void learn(const Json& answer);

private:
    void reset(QString memberId);

    QString _memberId;
    QString _author;
    QString _photo;
    bool _ownerBadge = false;
    Json _features = Json::object();
    bool _reposts = false;
    bool _mentions = false;
};

} // namespace velk::workspace
