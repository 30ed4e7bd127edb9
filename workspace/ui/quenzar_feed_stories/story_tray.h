#pragma once

// The strip of story tiles at the top of the feed: the member's own tile,
// up to eight tiles of live trades members share, one tile per other member
// with live stories, and a hint while nobody has any. It rebuilds whenever
// its book announces a change.

#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/feed_stories/feed_story_book.h"
#include "workspace/core/models/json.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class QHBoxLayout;
class QScrollArea;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// The member's face on the own tile.
struct FeedStoryMe {
    QString name;
    bool owner = false;
    QString photo;
    QString avatarWord;
};

using FeedLivePair = std::pair<Json, workspace::FeedTrade>;

// One tile: a rounded card that is one button, named by its label, with
// layers placed over its fill and an edge drawn above them.
class FeedStoryCard final : public QAbstractButton {
    Q_OBJECT
public:
    FeedStoryCard(const QString& key, const QString& label, QSize size, std::optional<QColor> edge,
                  std::optional<QColor> tint, QWidget* parent = nullptr);

    // Puts `layer` where `place` says for the card's size; layers stack in
    // the order they are placed and never take the pointer.
    void place(QWidget* layer, std::function<QRect(const QSize&)> where);
    QColor edge() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Edge;

    std::optional<QColor> _edge;
    std::optional<QColor> _tint;
    QList<std::pair<QPointer<QWidget>, std::function<QRect(const QSize&)>>> _layers;
    Edge* _edgeLayer;
};

class FeedStoryTray final : public QWidget {
    Q_OBJECT
public:
    static constexpr int mostLive = 8;

    FeedStoryTray(workspace::VelkStore& store, workspace::FeedStoryBook& stories, FeedStoryMe me,
                  std::function<void()> onAdd, std::function<void(workspace::FeedStoryGroupRef)> onWatch,
                  QList<FeedLivePair> live, std::function<void(const Json&)> onThread, bool wide,
                  QWidget* parent = nullptr);

    static QSize tileSize(bool wide) { return wide ? QSize(118, 188) : QSize(102, 164); }
    static int hintWidth(bool wide) { return wide ? 250 : 214; }
    // The accessible names of the tiles.
    static QString groupLabel(const workspace::FeedStoryGroup& group);
    static QString liveLabel(const Json& post, const workspace::FeedTrade& trade);

    // The tiles in order, the hint included.
    QList<QWidget*> tiles() const;
    QScrollArea* scroller() const { return _scroller; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _rebuild();
    QWidget* _ownTile(QWidget* parent);
    QWidget* _liveTile(const FeedLivePair& pair, QWidget* parent);
    QWidget* _storyTile(const workspace::FeedStoryGroupRef& group, QWidget* parent);
    QWidget* _hintTile(QWidget* parent);

    QPointer<workspace::VelkStore> _store;
    QPointer<workspace::FeedStoryBook> _stories;
    FeedStoryMe _me;
    std::function<void()> _onAdd;
    std::function<void(workspace::FeedStoryGroupRef)> _onWatch;
    QList<FeedLivePair> _live;
    std::function<void(const Json&)> _onThread;
    bool _wide;
    QScrollArea* _scroller;
    QWidget* _row = nullptr;
};

} // namespace velk::ui
