#pragma once

// The post card: one post of the feed wherever a post is shown (the
// timeline, the post books, the head of a thread, the post picture). It reads
// the post map at every build, owns no data and sends no request: every action
// is a callback of its caller, and a control whose callback is missing is
// disabled. Its one state is whether a long text is shown whole.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velk::platform {
class SystemClock;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// Everything a card is built from; every callback may be absent.
struct FeedPostCardInputs {
    using Action = std::function<void()>;
    using Choice = std::function<void(const QString&)>;

    Json post = Json::object();
    // Without a store the card shows no media and no photos.
    workspace::VelkStore* store = nullptr;
    // The head of a thread or post page: the text is never clipped.
    bool full = false;
    // Square corners on the plain surface instead of the rounded card.
    bool flat = false;
    // The still form of the post picture: nothing reacts or invites a tap.
    bool picture = false;
    // The service's feature switches.
    bool votes = false;
    bool trades = false;
    bool badges = false;
    bool pnl = false;
    bool decorations = false;

    Action onLike;
    Action onReply;
    Action onRepost;
    Choice onShare;
    Action onOptions;
    Choice onSymbol;
    Choice onVote;
    Action onAuthor;
    Action onFollow;
    Choice onOpenPost;
    Choice onTrader;
    Action onReposter;

    // The feature switches of a `features` map (only the JSON true counts).
    void setFeatures(const Json& features);
};

// The long-text rule: more than 420 UTF-16 units, or more than 6 line feeds.
bool feedLongText(const QString& body);

// The announcement cover across the top of a pinned post of the founder
// account: its gradient, the still chart art and the marks "Announcement"
// and "Pinned" (the latter keyed `pinnedKey`).
class FeedCover final : public QWidget {
    Q_OBJECT
public:
    static constexpr int coverHeight = 72;
    explicit FeedCover(const QString& pinnedKey, qreal cornerRadius = 7, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _radius;
};

// The "Follow" chip of the author line.
class FeedFollowPill final : public QAbstractButton {
    Q_OBJECT
public:
    explicit FeedFollowPill(std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextAdvance _advance;
};

// A stadium of an icon and a count; the tooltip is its name. With a highlight
// colour it is tinted in it. Without an action it does not react.
class FeedActionChip final : public QAbstractButton {
    Q_OBJECT
public:
    FeedActionChip(char32_t icon, qint64 count, const QString& label, std::optional<QColor> highlight,
                   std::function<void()> onTap, bool filledHeart = false, QWidget* parent = nullptr);
    qint64 count() const { return _count; }
    std::optional<QColor> highlight() const { return _highlight; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _icon;
    qint64 _count;
    std::optional<QColor> _highlight;
    bool _filledHeart;
    TextAdvance _advance;
};

class FeedPostCard final : public ThemedWidget {
    Q_OBJECT
public:
    explicit FeedPostCard(FeedPostCardInputs inputs, QWidget* parent = nullptr);
    ~FeedPostCard() override;

    // Builds again with new inputs; `expanded` stays while the post is the same.
    void setInputs(FeedPostCardInputs inputs);
    const FeedPostCardInputs& inputs() const { return _inputs; }

    bool expanded() const { return _expanded; }
    // The derived values of the current build.
    bool owner() const;
    bool coverLayout() const;
    std::optional<int> textLines() const;

protected:
    void applyTheme() override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    QWidget* buildSurface();
    void toggleExpanded();

    FeedPostCardInputs _inputs;
    bool _expanded = false;
    bool _builtDark = false;
    bool _built = false;
    QPointer<QWidget> _body;
    // The clock of trade readings and ages when the card has no store.
    std::unique_ptr<platform::SystemClock> _ownClock;
};

} // namespace velk::ui
