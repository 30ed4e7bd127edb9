#pragma once

// The words of a post or reply with their mentions and post links coloured
// and tappable, the share menu of a post card and what each of its choices
// does. Texts are always laid out as plain text: nothing a member wrote is
// ever read as markup, and a post link opens only inside the program.

#include "workspace/core/feed/feed_words.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/service_origin.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QTextLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// --- Post words ------------------------------------------------------------------

// The mentions and runs of post words (workspace/core/feed/feed_words.h).
using workspace::FeedMention;
using workspace::feedHasLinks;
using workspace::feedMentions;
using workspace::FeedWordRun;
using workspace::feedWordRuns;

// How a block of text is set: the base font and colour, the line height as a
// multiple of the font's pixel size (0: the font's own line spacing) and the
// most lines shown (none: all), the last shown one cut with an ellipsis.
struct FeedTextStyle {
    QFont font;
    QColor colour;
    qreal lineHeight = 0;
    std::optional<int> maxLines;
};

// A wrapped block of plain text drawn with QTextLayout, with optional runs
// drawn in the blue tone at weight 600. A run is tappable when the callback of
// its kind is given; the pointing hand shows over tappable runs only.
class FeedTextBlock : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const QString& id)>;

    FeedTextBlock(QString text, FeedTextStyle style, std::vector<FeedWordRun> runs = {}, Open onTrader = {},
                  Open onPost = {}, QWidget* parent = nullptr);
    ~FeedTextBlock() override;

    QString text() const { return _text; }
    const std::vector<FeedWordRun>& runs() const { return _runs; }
    const FeedTextStyle& style() const { return _style; }
    // The lines shown at the current width, and whether text was cut.
    int shownLines() const;
    bool cut() const;
    // The rectangles of run `index` as drawn at the current width (one per
    // line it spans); none when it lies in the cut part.
    QList<QRectF> runRects(int index) const;
    bool tappable(const FeedWordRun& run) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Laid;
    std::unique_ptr<QTextLayout> makeLayout(bool dark) const;
    // The lines at `width` (past a limit, one more than it at most), kept
    // per width.
    int lineCount(int width) const;
    // The layout at `width`, made once per width and theme.
    const Laid& laid(int width) const;
    int runAt(const QPointF& point) const;
    qreal lineSpacing() const;

    QString _text;
    FeedTextStyle _style;
    std::vector<FeedWordRun> _runs;
    Open _onTrader;
    Open _onPost;
    mutable std::unique_ptr<Laid> _laid;
    mutable std::unique_ptr<QTextLayout> _measure;
    mutable QMap<int, int> _counts;
    // The widest line unwrapped; -1 until measured.
    mutable int _natural = -1;
    int _pressed = -1;
};

// A post's or reply's text with its mentions and post links: the view the
// post card and the reply thread share.
class FeedWords final : public FeedTextBlock {
    Q_OBJECT
public:
    FeedWords(const QString& text, const QList<FeedMention>& mentions, FeedTextStyle style, Open onTrader = {},
              Open onPost = {}, const platform::ServiceOrigin& origin = platform::ServiceOrigin::build(),
              QWidget* parent = nullptr);
};

// --- Share menu --------------------------------------------------------------------

struct FeedShareItem {
    QString value; // "chat", "repost", "quote", "link" or "picture"
    char32_t icon = 0;
    QString label;
};

// The post offers sharing at all: its `repostCount` is a number.
bool feedShares(const Json& post);
// The entries of the share menu of a post, in order; none without sharing.
std::vector<FeedShareItem> feedShareItems(const Json& post);

// The share button: a muted 17-px icon whose menu opens below it, one 44-high
// entry "feed-share-item-<value>" per item. Choosing an entry calls `onChosen`
// with its value; dismissing the menu calls nothing.
class FeedShareButton final : public QToolButton {
    Q_OBJECT
public:
    FeedShareButton(Json post, std::function<void(const QString& value)> onChosen, QWidget* parent = nullptr);

    // The menu while it is open, else none.
    QMenu* menu() const { return _menu; }
    // Opens the menu (as a press does).
    void open();

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintIcon();

    Json _post;
    std::function<void(const QString&)> _onChosen;
    QPointer<QMenu> _menu;
};

// --- Share choices -------------------------------------------------------------------

// Receives the post a quote made.
using FeedQuoted = std::function<void(const Json& post)>;
// Reposts a post the caller's own way (a post book with its busy marks).
using FeedRepostHandler = std::function<QCoro::Task<std::optional<Json>>(Json post)>;
// Opens the quote composer for a post; completes with the post it made
// (showFeedQuote when none is given).
using FeedQuoteOpener = std::function<QCoro::Task<std::optional<Json>>(QWidget* context, workspace::VelkStore& store,
                                                                        Json post)>;

// Sends the repost action for the post (undoing the member's repost when it is
// reposted) and gives the answer; on a failure shows the service's sentence
// in a snack bar and gives none.
QCoro::Task<std::optional<Json>> feedRepost(QWidget* context, workspace::VelkStore& store, Json post);

// Does what the member chose in the share menu of `post`. Gives the repost's
// answer for "repost", else none.
QCoro::Task<std::optional<Json>> feedShareChosen(QWidget* context, workspace::VelkStore& store, Json post,
                                                 QString value, Json features, FeedQuoted onQuoted,
                                                 FeedRepostHandler repost = {}, FeedQuoteOpener quote = {});

} // namespace velk::ui
