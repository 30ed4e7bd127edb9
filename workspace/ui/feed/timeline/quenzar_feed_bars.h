#pragma once

// The bars above the feed's timeline: the start tiles that invite a first
// post while the feed is quiet, the compose bar (without stories) and the
// post bar (with stories), the Everyone / Following tabs with the trader
// search, and the head line over the story tray. They only show and call
// back; a missing action leaves its control off.

#include "workspace/core/feed_decorations/feed_look.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// The feed's sans font at a pixel size and weight.
QFont feedPixelFont(int pixels, QFont::Weight weight = QFont::Normal);

// --- Start tiles ------------------------------------------------------------------

struct FeedStart {
    QString id;
    char32_t icon = 0;
    QRgb color = 0;
    QString title;
    QString note;
    QString topic;
    QString start;
    bool operator==(const FeedStart&) const = default;
};

// The invitations the feed's switches allow, in their fixed order.
std::vector<FeedStart> feedStarts(bool levels, bool pnl, bool trades);

class FeedStartTiles final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 126;
    static constexpr int minTile = 118;
    static constexpr int maxTile = 200;
    static constexpr int scrollTile = 138;
    static constexpr int gap = 8;

    FeedStartTiles(std::vector<FeedStart> starts, std::function<void(const FeedStart&)> onStart,
                   QWidget* parent = nullptr);

    // Whether the tiles stand in one row at the current width.
    bool inRow() const { return _inRow; }
    QList<QWidget*> tiles() const { return _tiles; }
    // The tile width for `width`; the scrolling width when they do not fit.
    static int tileWidth(int count, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    std::vector<FeedStart> _starts;
    QList<QWidget*> _tiles;
    QWidget* _strip;
    QScrollArea* _scroller;
    bool _inRow = true;
};

// --- The member's face on the bars ----------------------------------------------------

struct FeedMemberFace {
    QString name;
    QString avatar;
    std::optional<workspace::FeedLook> frame;
    bool owner = false;
    QString photo;
};

// --- Compose bar ----------------------------------------------------------------------

class FeedComposeBar final : public ThemedWidget {
    Q_OBJECT
public:
    inline static const QString promptText = QStringLiteral("What are you seeing in the market?");

    FeedComposeBar(workspace::VelkStore* store, FeedMemberFace face, std::function<void()> onFace,
                   std::function<void(const QString& topic)> onCompose, std::vector<FeedStart> starts,
                   std::function<void(const FeedStart&)> onStart, QWidget* parent = nullptr);
};

// --- Post bar ---------------------------------------------------------------------------

class FeedPostBar final : public ThemedWidget {
    Q_OBJECT
public:
    FeedPostBar(workspace::VelkStore* store, FeedMemberFace face, bool wide, std::function<void()> onFace,
                std::function<void(const QString& topic)> onCompose, std::function<void()> onPhoto,
                std::function<void()> onVideo, std::vector<FeedStart> starts,
                std::function<void(const FeedStart&)> onStart, QWidget* parent = nullptr);

    // "What are you seeing, Ana?" wide with a name, else "What are you seeing?".
    static QString prompt(const QString& name, bool wide);
};

// --- Scope tabs ---------------------------------------------------------------------------

class FeedScopeTabs final : public ThemedWidget {
    Q_OBJECT
public:
    FeedScopeTabs(bool following, std::function<void(bool following)> onFollowing, std::function<void()> onFind,
                  bool wide, QWidget* parent = nullptr);
};

// --- Head line ------------------------------------------------------------------------------

class FeedHeadLine final : public ThemedWidget {
    Q_OBJECT
public:
    FeedHeadLine(bool live, bool wide, QList<QWidget*> actions, QWidget* parent = nullptr);
};

} // namespace velk::ui
