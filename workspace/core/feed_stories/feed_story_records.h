#pragma once

// One member's live stories as the service groups them, and one story. The
// readers never fail: a value of the wrong shape gives no record, and a group
// keeps only the stories that read. Stories are shared objects, since the book
// marks them seen and liked in place and every holder sees the change.

#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/models/json.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velk::platform {
class ServiceOrigin;
}

namespace velk::workspace {

struct FeedStory {
    // The grounds a text story may be painted on; any other style is the first.
    static const QStringList styles;

    QString id;
    QString kind; // "image", "video" or "text"
    // Always none for a text story; of the story's own kind otherwise.
    std::optional<FeedMedia> media;
    QString text;
    QString symbol;
    QString mood; // "bull", "bear" or ""
    QString style;
    qint64 createdAt = 0;
    bool seen = false;
    bool liked = false;
    qint64 likeCount = 0;
    std::optional<qint64> viewCount;

    // None for a value that is no map, without an id, of another kind, or a
    // photo or video without media of its own kind.
    static std::shared_ptr<FeedStory> of(const Json& value);

    bool video() const { return kind == u"video"; }
    bool take() const { return kind == u"text"; }
};

using FeedStoryRef = std::shared_ptr<FeedStory>;

struct FeedStoryGroup {
    QString authorId;
    QString author;
    // A creator-media path that passes the member-picture check, else "".
    QString authorPhoto;
    QString authorAvatar;
    bool owner = false; // the founder account
    bool mine = false;
    // Never empty.
    QList<FeedStoryRef> items;

    // None for a value that is no map or a group without a story that reads.
    // `origin` is the service whose member pictures the photo must name.
    static std::shared_ptr<FeedStoryGroup> of(const Json& value, const platform::ServiceOrigin& origin);

    // The first story not seen yet, else the last one.
    FeedStoryRef next() const;
    bool seen() const;
};

using FeedStoryGroupRef = std::shared_ptr<FeedStoryGroup>;

} // namespace velk::workspace
