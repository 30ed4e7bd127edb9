#pragma once

// The views that draw a member's worn decorations. This build draws none of
// their effects yet: each view shows what it wraps, so that the avatars,
// names and cards that place them are already laid out for them.

#include "workspace/core/feed_decorations/feed_look.h"

#include <QWidget>

#include <optional>

namespace velk::ui {

// The frame around an avatar of `size`: the avatar alone, keeping its
// size × size footprint, with the look's name as tooltip when it has one.
class FeedDecorFrame final : public QWidget {
    Q_OBJECT
public:
    FeedDecorFrame(std::optional<workspace::FeedLook> look, int size, QWidget* avatar, QWidget* parent = nullptr);
};

// A card's skin: the card alone.
class FeedDecorSkin final : public QWidget {
    Q_OBJECT
public:
    FeedDecorSkin(std::optional<workspace::FeedLook> look, QWidget* child, qreal radius, QWidget* parent = nullptr);
    // The layer that paints a skin's inner effect, or none for looks without
    // one (every look, for now).
    static QWidget* inside(const std::optional<workspace::FeedLook>& look, qreal radius, QWidget* parent = nullptr);
};

// The area whose decorations share one animation clock: its child alone.
class FeedDecorMotion final : public QWidget {
    Q_OBJECT
public:
    explicit FeedDecorMotion(QWidget* child, QWidget* parent = nullptr);
};

// A worn name tag: nothing shown.
class FeedDecorTag final : public QWidget {
    Q_OBJECT
public:
    FeedDecorTag(workspace::FeedLook look, bool large, QWidget* parent = nullptr);
};

} // namespace velk::ui
