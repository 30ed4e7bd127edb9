#pragma once

// A post book's posts as a section of an enclosing scroll view: the book's
// post cards, paging by itself once less than 480 px remain below the view
// (once per new offset), with its own reading, failure, empty and footer
// rows. A card is made again only when its post changed.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/trader_social/trader_links.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace velk::workspace {
class FeedPostBook;
class VelkStore;
}

namespace velk::ui {

class FeedPostSliver final : public ThemedWidget {
    Q_OBJECT
public:
    using Filter = std::function<bool(const Json& post)>;
    static constexpr int pageAhead = 480;

    // Cards of `currentAuthor` do not open that author's profile again.
    // `empty` shows when the read book keeps no post (the view owns it);
    // `filter`, when given, keeps only the posts it accepts. `afterBlock`
    // runs after the member blocked a post's author from its options.
    FeedPostSliver(workspace::VelkStore& store, workspace::FeedPostBook& book, QString currentAuthor, QWidget* empty,
                   Filter filter, bool flat, TraderLinks links, std::function<void()> afterBlock,
                   QWidget* parent = nullptr);

    // The posts shown, in order.
    int cards() const { return _cards; }
    // The card of a post shown now, or none.
    QWidget* cardOf(const QString& postId) const;

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();
    void watch();
    void near();

    QPointer<workspace::VelkStore> _store;
    QPointer<workspace::FeedPostBook> _book;
    QString _currentAuthor;
    QPointer<QWidget> _empty;
    Filter _filter;
    bool _flat;
    TraderLinks _links;
    std::function<void()> _afterBlock;
    QVBoxLayout* _column;
    QPointer<QScrollArea> _scroll;
    int _lastOffset = -1;
    int _cards = 0;
    // The cards made, by post id, with the post each was made from.
    struct Made {
        Json post;
        QPointer<QWidget> card;
    };
    QHash<QString, Made> _made;
};

// The member's own posts on their creator profile: a book seeded with the
// profile's answer (it reads nothing by itself), the member's posts only, in
// a flat list with the note "You have not posted yet". `onPosts` hears the
// own posts and whether older ones exist after every change once idle.
class FeedOwnPostsSliver final : public QWidget {
    Q_OBJECT
public:
    using Posts = std::function<void(const std::vector<Json>& posts, bool more)>;

    FeedOwnPostsSliver(workspace::VelkStore& store, const Json& first, Posts onPosts, QWidget* parent = nullptr);
    ~FeedOwnPostsSliver() override;

    workspace::FeedPostBook& book() const { return *_book; }
    FeedPostSliver* sliver() const { return _sliver; }

private:
    workspace::FeedPostBook* _book;
    FeedPostSliver* _sliver;
    Posts _onPosts;
};

} // namespace velk::ui
