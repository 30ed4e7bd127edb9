#pragma once

// The card of a quoted post, inside a post card and inside the quoting
// composer, the line above a reposted post, and the way into quoting.

#include "workspace/core/models/json.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velk::platform {
class Clock;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

inline constexpr char32_t feedGoneIcon = 0xE051;
inline constexpr char32_t feedVerifiedIcon = 0xE241;
inline constexpr char32_t feedRepostIcon = 0xE411;

// A quoted post: the post's `quote` map as the service sends it, or
// `feedCardOf` of a post. A quote without `postId`, or marked `gone`, shows
// the box "feed-quote-gone" and never reacts. Otherwise the card
// "feed-quote-<postId>" is one tap target when `onOpen` is given.
// `store` gives the face its photo and may be null; `clock` gives the age.
class FeedQuoteCard final : public FeedThemedCard {
    Q_OBJECT
public:
    FeedQuoteCard(Json quote, std::function<void()> onOpen, workspace::VelkStore* store,
                  const platform::Clock& clock, QWidget* parent = nullptr);

    bool gone() const { return _gone; }
    // "Trade idea · XAUUSD · 3h" as the header shows it after the author.
    QString meta() const;

protected:
    void build(QWidget* body) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Json _quote;
    std::function<void()> _onOpen;
    QPointer<workspace::VelkStore> _store;
    const platform::Clock& _clock;
    bool _gone;
};

// "<name> reposted" above a reposted post; a tap target only with `onTap`.
class FeedRepostedLine final : public ThemedWidget {
    Q_OBJECT
public:
    FeedRepostedLine(const QString& name, std::function<void()> onTap = {}, QWidget* parent = nullptr);

protected:
    void applyTheme() override;

private:
    QPointer<QWidget> _icon;
    QPointer<QWidget> _text;
};

// Opens the composer to quote `post` in a full-screen feed page, filled from
// the member's own feed identity; completes with the created post, or none
// when the member left without publishing.
QCoro::Task<std::optional<Json>> showFeedQuote(QWidget* context, workspace::VelkStore& store, Json post);

} // namespace velk::ui
