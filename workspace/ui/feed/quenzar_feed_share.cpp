#include "workspace/ui/feed/quenzar_feed_share.h"

#include "workspace/core/feed/feed_chat_hooks.h"
#include "workspace/core/feed/feed_post_link.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/feed/cards/quenzar_feed_quote.h"
#include "workspace/ui/feed/quenzar_feed_picture.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace velk::ui {

namespace {

constexpr char32_t shareIcon = 0xE156;      // share-2
constexpr char32_t shareChatIcon = 0xE152;  // send
constexpr char32_t shareRepostIcon = 0xE411; // repeat-2
constexpr char32_t shareQuoteIcon = 0xE239; // quote
constexpr char32_t shareLinkIcon = 0xE102;  // link
constexpr char32_t sharePictureIcon = 0xE53C; // image-down
constexpr int shareItemHeight = 44;

// A text block asks for its natural width up to this.
constexpr int textBlockWidestHint = 480;

// The natural width of one line, as far as the width hint can tell it apart:
// a long line is first measured up to a word break far enough in, since a
// text that is already wider there is wider whole (its words only add to the
// advance), and shaping a long post whole only to find it wider than the
// hint costs as much as laying it out.
int naturalWidth(const QFontMetricsF& metrics, const QString& line)
{
    constexpr qsizetype prefixUnits = 160;
    if (line.size() > 2 * prefixUnits) {
        const qsizetype cut = line.lastIndexOf(u' ', prefixUnits);
        if (cut > 0) {
            const qreal prefix = metrics.horizontalAdvance(line.left(cut));
            if (prefix >= textBlockWidestHint + 8)
                return int(std::ceil(prefix));
        }
    }
    return int(std::ceil(metrics.horizontalAdvance(line)));
}

void showShareNotice(QWidget* context, const QString& text)
{
    if (!context || text.isEmpty())
        return;
    if (VelkSnackBar* showing = VelkSnackBar::showing(context))
        showing->dismiss();
    VelkSnackBar::show(context, text);
}

} // namespace

// --- The text block ------------------------------------------------------------------

struct FeedTextBlock::Laid {
    int width = -1;
    bool dark = false;
    std::unique_ptr<QTextLayout> layout;
    int lines = 0;
    bool cut = false;
    // Where the ellipsis goes after the last shown line.
    QPointF ellipsisAt;
    qreal height = 0;
};

FeedTextBlock::FeedTextBlock(QString text, FeedTextStyle style, std::vector<FeedWordRun> runs, Open onTrader,
                             Open onPost, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _style(std::move(style)), _runs(std::move(runs)),
      _onTrader(std::move(onTrader)), _onPost(std::move(onPost))
{
    setFont(_style.font);
    setAccessibleName(_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    // The text cursor, as over any text; tappable runs switch to the hand.
    setCursor(Qt::IBeamCursor);
}

FeedTextBlock::~FeedTextBlock() = default;

bool FeedTextBlock::tappable(const FeedWordRun& run) const
{
    return run.trader.isEmpty() ? bool(_onPost) : bool(_onTrader);
}

qreal FeedTextBlock::lineSpacing() const
{
    const QFontMetricsF metrics(_style.font);
    if (_style.lineHeight <= 0)
        return metrics.lineSpacing();
    const qreal size = _style.font.pixelSize() > 0 ? _style.font.pixelSize() : metrics.height();
    return std::max<qreal>(std::ceil(size * _style.lineHeight), metrics.height());
}

std::unique_ptr<QTextLayout> FeedTextBlock::makeLayout(bool dark) const
{
    // QTextLayout breaks lines only at the line separator; a line feed takes
    // its place one for one, so run positions stay.
    QString shown = _text;
    shown.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(shown, _style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    QFont runFont = _style.font;
    runFont.setWeight(QFont::DemiBold);
    const QColor runColour = velkTone(dark, accent::blue);
    for (const FeedWordRun& run : _runs) {
        QTextCharFormat format;
        format.setFont(runFont);
        format.setForeground(runColour);
        formats.append({run.from, run.to - run.from, format});
    }
    layout->setFormats(formats);
    return layout;
}

int FeedTextBlock::lineCount(int width) const
{
    width = std::max(width, 1);
    // Past the limit only whether there is more matters.
    const int enough = _style.maxLines ? std::max(*_style.maxLines, 1) + 1 : std::numeric_limits<int>::max();
    const auto wider = _counts.lowerBound(width);
    if (wider != _counts.constEnd() && wider.key() == width)
        return *wider;
    // Every layout at a new width shapes the whole text again, and a layout
    // asks at several widths (each part's natural width, the card's, the
    // real one). Lines only get fewer as the width grows, since each line
    // of a wider layout ends no earlier than the same line of a narrower
    // one: between the counts at the nearest known widths around it, and
    // between one line a paragraph and the limit, a width may need no
    // layout at all.
    const int atLeast = std::max(wider != _counts.constEnd() ? *wider : 0, int(_text.count(u'\n')) + 1);
    const int atMost = std::min(wider != _counts.constBegin() ? *std::prev(wider) : enough, enough);
    if (atLeast >= atMost)
        return atMost;
    // One layout object serves every width a layout asks about, and it is
    // shaped once: beginning a layout throws the shaped glyphs away, so the
    // measuring layout begins once and stays open, and each width only
    // breaks the same glyphs into lines again. It is never drawn.
    if (!_measure) {
        _measure = makeLayout(false);
        _measure->setCacheEnabled(true);
        _measure->beginLayout();
    }
    _measure->clearLayout();
    int count = 0;
    for (QTextLine line = _measure->createLine(); line.isValid(); line = _measure->createLine()) {
        line.setLineWidth(width);
        if (++count >= enough)
            break;
    }
    _counts.insert(width, count);
    return count;
}

const FeedTextBlock::Laid& FeedTextBlock::laid(int width) const
{
    width = std::max(width, 1);
    const bool dark = themeOf(this).dark;
    if (_laid && _laid->width == width && _laid->dark == dark)
        return *_laid;
    auto laid = std::make_unique<Laid>();
    laid->width = width;
    laid->dark = dark;
    laid->layout = makeLayout(dark);
    // Only a text that runs past the limit gets its last shown line shortened
    // for the ellipsis.
    const qreal spacing = lineSpacing();
    const qreal ellipsisWidth = QFontMetricsF(_style.font).horizontalAdvance(QStringLiteral("\u2026"));
    const int total = lineCount(width);
    const int limit = _style.maxLines ? std::max(*_style.maxLines, 1) : total;
    laid->cut = total > limit;
    laid->layout->beginLayout();
    qreal y = 0;
    int count = 0;
    while (count < limit) {
        // A line is made only when it is shown: a made line is drawn.
        QTextLine line = laid->layout->createLine();
        if (!line.isValid())
            break;
        const bool last = laid->cut && count == limit - 1;
        line.setLineWidth(last ? std::max<qreal>(width - ellipsisWidth, 1) : width);
        line.setPosition(QPointF(0, y + (spacing - line.height()) / 2));
        if (last)
            laid->ellipsisAt = QPointF(line.naturalTextWidth(), line.y());
        y += spacing;
        ++count;
    }
    laid->layout->endLayout();
    laid->lines = count;
    laid->height = y;
    _laid = std::move(laid);
    return *_laid;
}

int FeedTextBlock::shownLines() const { return laid(width()).lines; }

bool FeedTextBlock::cut() const { return laid(width()).cut; }

int FeedTextBlock::heightForWidth(int width) const
{
    const int lines = lineCount(width);
    const int shown = _style.maxLines ? std::min(lines, std::max(*_style.maxLines, 1)) : lines;
    return int(std::ceil(shown * lineSpacing()));
}

QSize FeedTextBlock::sizeHint() const
{
    if (_natural < 0) {
        const QFontMetricsF metrics(_style.font);
        int natural = 0;
        for (const QString& line : _text.split(u'\n')) {
            if (natural + 1 >= textBlockWidestHint)
                break;
            natural = std::max(natural, naturalWidth(metrics, line));
        }
        _natural = natural;
    }
    const int width = std::clamp(_natural + 1, 1, textBlockWidestHint);
    return {width, heightForWidth(width)};
}

QSize FeedTextBlock::minimumSizeHint() const { return {0, int(std::ceil(lineSpacing()))}; }

QList<QRectF> FeedTextBlock::runRects(int index) const
{
    QList<QRectF> rects;
    if (index < 0 || index >= int(_runs.size()))
        return rects;
    const FeedWordRun& run = _runs[size_t(index)];
    const Laid& laid = this->laid(width());
    const qreal spacing = lineSpacing();
    for (int i = 0; i < laid.lines; ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        const int start = line.textStart();
        const int end = start + line.textLength();
        const int from = std::max(run.from, start);
        const int to = std::min(run.to, end);
        if (from >= to)
            continue;
        const qreal left = line.cursorToX(from);
        const qreal right = line.cursorToX(to);
        const qreal top = i * spacing;
        rects.append(QRectF(QPointF(std::min(left, right), top), QPointF(std::max(left, right), top + spacing)));
    }
    return rects;
}

int FeedTextBlock::runAt(const QPointF& point) const
{
    for (int i = 0; i < int(_runs.size()); ++i) {
        if (!tappable(_runs[size_t(i)]))
            continue;
        const QList<QRectF> rects = runRects(i);
        if (std::any_of(rects.begin(), rects.end(), [&](const QRectF& rect) { return rect.contains(point); }))
            return i;
    }
    return -1;
}

void FeedTextBlock::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(_style.colour.isValid() ? _style.colour : themeOf(this).ink());
        const Laid& laid = this->laid(width());
        laid.layout->draw(&painter, QPointF(0, 0));
        if (laid.cut) {
            painter.setFont(_style.font);
            const QTextLine last = laid.layout->lineAt(laid.lines - 1);
            painter.drawText(QPointF(laid.ellipsisAt.x(), last.y() + last.ascent()), QStringLiteral("\u2026"));
        }
    } catch (const std::exception&) {
        // An empty block this frame; the next paint tries again.
    }
}

void FeedTextBlock::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(runAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QWidget::mouseMoveEvent(event);
}

void FeedTextBlock::mousePressEvent(QMouseEvent* event)
{
    _pressed = event->button() == Qt::LeftButton ? runAt(event->position()) : -1;
    if (_pressed < 0)
        QWidget::mousePressEvent(event);
}

void FeedTextBlock::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = std::exchange(_pressed, -1);
    if (pressed < 0 || event->button() != Qt::LeftButton || runAt(event->position()) != pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    try {
        const FeedWordRun run = _runs[size_t(pressed)];
        if (!run.trader.isEmpty()) {
            if (_onTrader)
                _onTrader(run.trader);
        } else if (_onPost) {
            _onPost(run.post);
        }
    } catch (const std::exception&) {
        // The tap opens nothing; the text stays as it is.
    }
}

void FeedTextBlock::leaveEvent(QEvent* event)
{
    setCursor(Qt::IBeamCursor);
    QWidget::leaveEvent(event);
}

void FeedTextBlock::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Colours only: the line breaks stay.
        _laid.reset();
        update();
    }
    QWidget::changeEvent(event);
}

void FeedTextBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

FeedWords::FeedWords(const QString& text, const QList<FeedMention>& mentions, FeedTextStyle style, Open onTrader,
                     Open onPost, const platform::ServiceOrigin& origin, QWidget* parent)
    : FeedTextBlock(text, std::move(style), feedWordRuns(text, mentions, origin), std::move(onTrader),
                    std::move(onPost), parent)
{
    setObjectName(QStringLiteral("feed-words"));
}

// --- Share menu --------------------------------------------------------------------

bool feedShares(const Json& post) { return workspace::feedTellsReposts(post); }

std::vector<FeedShareItem> feedShareItems(const Json& post)
{
    std::vector<FeedShareItem> items;
    if (!feedShares(post))
        return items;
    const bool mine = workspace::feedFlag(post, "mine");
    if (workspace::shareToChatHook())
        items.push_back({QStringLiteral("chat"), shareChatIcon, QStringLiteral("Send in chat")});
    if (!mine)
        items.push_back({QStringLiteral("repost"), shareRepostIcon,
                         workspace::feedFlag(post, "reposted") ? QStringLiteral("Undo repost") : QStringLiteral("Repost")});
    items.push_back({QStringLiteral("quote"), shareQuoteIcon, QStringLiteral("Quote")});
    items.push_back({QStringLiteral("link"), shareLinkIcon, QStringLiteral("Copy link")});
    if (mine)
        items.push_back({QStringLiteral("picture"), sharePictureIcon, QStringLiteral("Share as a picture")});
    return items;
}

FeedShareButton::FeedShareButton(Json post, std::function<void(const QString&)> onChosen, QWidget* parent)
    : QToolButton(parent), _post(std::move(post)), _onChosen(std::move(onChosen))
{
    setToolTip(QStringLiteral("Share"));
    setAccessibleName(QStringLiteral("Share"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(17, 17));
    setFixedSize(32, 32);
    setEnabled(bool(_onChosen));
    paintIcon();
    connect(this, &QToolButton::clicked, this, &FeedShareButton::open);
}

void FeedShareButton::paintIcon()
{
    const VelkTheme& theme = themeOf(this);
    setIcon(glyphIcon(shareIcon, theme.muted().isValid() ? theme.muted() : theme.ink()));
}

void FeedShareButton::changeEvent(QEvent* event)
{
    // A button made outside a page takes the page's theme when it arrives.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        paintIcon();
    QToolButton::changeEvent(event);
}

void FeedShareButton::open()
{
    if (!_onChosen)
        return;
    if (_menu)
        _menu->close();
    const VelkTheme& theme = themeOf(this);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("feed-share-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor iconColour = theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.ink();
    // Each entry 44 high: the menu's own rows, padded to that height.
    const int padding = std::max(0, (shareItemHeight - QFontMetrics(theme.font).height()) / 2);
    menu->setStyleSheet(QStringLiteral("QMenu::item { padding: %1px 18px %1px 12px; min-height: %2px; }")
                            .arg(padding)
                            .arg(shareItemHeight - 2 * padding));
    for (const FeedShareItem& item : feedShareItems(_post)) {
        QAction* action = menu->addAction(glyphIcon(item.icon, iconColour), item.label);
        action->setObjectName(QStringLiteral("feed-share-item-") + item.value);
        action->setData(item.value);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        const QString value = action->data().toString();
        // The handler may rebuild the card that holds this button.
        auto chosen = _onChosen;
        try {
            if (chosen)
                chosen(value);
        } catch (const std::exception&) {
            // The choice does nothing; the menu is closed.
        }
    });
    // The menu is a window of its own: the page's font and colours do not
    // reach it by themselves.
    menu->setFont(theme.font);
    menu->setPalette(theme.palette);
    _menu = menu;
    // Below the button, its left edge on the button's, or its right edge on
    // the button's where the screen ends first.
    QPoint at = mapToGlobal(QPoint(0, height()));
    const int menuWidth = menu->sizeHint().width();
    if (const QScreen* shown = screen(); shown && at.x() + menuWidth > shown->availableGeometry().right())
        at.setX(mapToGlobal(QPoint(width(), 0)).x() - menuWidth);
    menu->popup(at);
}

// --- Share choices -------------------------------------------------------------------

QCoro::Task<std::optional<Json>> feedRepost(QWidget* context, workspace::VelkStore& store, Json post)
{
    QPointer<QWidget> area = context ? context->window() : nullptr;
    const Json body = workspace::feedRepostBody(workspace::feedPostId(post), !workspace::feedFlag(post, "reposted"));
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> sending = store.api().post(workspace::feedPath, body);
        co_return co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    showShareNotice(area, failureSentence(failure));
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> feedShareChosen(QWidget* context, workspace::VelkStore& store, Json post,
                                                 QString value, Json features, FeedQuoted onQuoted,
                                                 FeedRepostHandler repost, FeedQuoteOpener quote)
{
    QPointer<QWidget> area = context;
    if (value == u"chat") {
        if (const workspace::ChatPostSharer& share = workspace::shareToChatHook())
            share(context, post);
        co_return std::nullopt;
    }
    if (value == u"repost") {
        if (repost) {
            QCoro::Task<std::optional<Json>> handled = repost(std::move(post));
            co_return co_await std::move(handled);
        }
        QCoro::Task<std::optional<Json>> sent = feedRepost(context, store, std::move(post));
        co_return co_await std::move(sent);
    }
    if (value == u"quote") {
        QCoro::Task<std::optional<Json>> quoting =
            quote ? quote(context, store, std::move(post)) : showFeedQuote(context, store, std::move(post));
        const std::optional<Json> made = co_await std::move(quoting);
        if (made && onQuoted)
            onQuoted(*made);
        co_return std::nullopt;
    }
    if (value == u"link") {
        SystemClipboard().setText(workspace::feedPostLink(workspace::feedPostId(post)));
        showShareNotice(area ? area->window() : nullptr, QStringLiteral("Link copied"));
        co_return std::nullopt;
    }
    if (value == u"picture") {
        QCoro::Task<void> sharing = shareFeedPostPicture(context, store, std::move(post), std::move(features));
        co_await std::move(sharing);
    }
    co_return std::nullopt;
}

} // namespace velk::ui

#include "moc_quenzar_feed_share.cpp"
