/*
 * Draws a post's broker trade, either as a full card with a live or result head, a number grid, a
 * price track and a seal block, or as a one-line summary. Both forms build their child widgets
 * from stored values and the current theme. The full card then paints its own frame behind those
 * widgets, at the positions the layout gave them. One tone, chosen from the trade's move or
 * result, links the frame, the live head and the track's knob. The number grid follows the width
 * of the top-level window, which the card watches through an event filter.
 */
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

using workspace::FeedTrade;
using workspace::feedAmount;
using workspace::feedHeld;
using workspace::feedMove;
using workspace::feedMultiple;
using workspace::feedPrice;
using workspace::feedSince;

namespace {

constexpr char32_t tradeWinIcon = 0xE373;
constexpr char32_t tradeLossIcon = 0xE084;
constexpr char32_t tradeEvenIcon = 0xE212;
constexpr char32_t tradeClosedIcon = 0xE226;

} // namespace

// ---- Colours and frame ---------------------------------------------------------

QColor feedSealTone(bool dark)
{
    return QColor::fromRgba(dark ? 0xFFA3ABFF : 0xFF4B4FE0);
}

QColor feedSealTone(const QWidget* context)
{
    return feedSealTone(themeOf(context).dark);
}

// Ink, muted and surface come from the theme's scheme, and profit, loss and neutral from the
// green, red and blue accents toned for dark or light. The result is a snapshot, so code that
// paints after a theme change has to fetch it again.
FeedColours FeedColours::of(bool dark)
{
    const VelkTheme& theme = velkTheme(dark);
    FeedColours colours;
    colours.dark = dark;
    colours.ink = theme.scheme.onSurface;
    // A scheme may leave onSurfaceVariant unset. An invalid colour would not follow the theme, so
    // the main ink stands in for it.
    colours.muted = theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
    colours.line = QColor::fromRgba(dark ? 0xFF2A2E39 : 0xFFE0E3EB);
    colours.surface = theme.scheme.surface;
    colours.profit = velkTone(dark, accent::green);
    colours.loss = velkTone(dark, accent::red);
    colours.neutral = velkTone(dark, accent::blue);
    return colours;
}

FeedColours FeedColours::of(const QWidget* context)
{
    return of(themeOf(context).dark);
}

// ---- FeedLivePulse -------------------------------------------------------------

FeedLivePulse::FeedLivePulse(const QColor& colour, int dotSize, platform::TimerFactory& timers, QWidget* parent)
    : QWidget(parent), _colour(colour), _dotSize(dotSize), _timer(timers.createTimer(this)),
      _animation(new QVariantAnimation(this))
{
    // The halo has a radius of 7, so this box just holds it; a larger halo would be cut off at the
    // edges.
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TranslucentBackground);
    _animation->setDuration(700);
    // Each step stores the opacity in _halo, which paintEvent reads. Stopping the animation
    // therefore leaves the halo at its last strength.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _halo = value.toReal();
        update();
    });
    // The timer is connected here but started in showEvent, so a pulse that has not been shown
    // does not tick.
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { flip(); });
}

// Defined here and not in the header, where Timer is just forward declared: the unique_ptr needs
// the full type to delete it.
FeedLivePulse::~FeedLivePulse() = default;

void FeedLivePulse::flip()
{
    // A tick that was already queued when the pulse was hidden changes nothing.
    if (!isVisible())
        return;
    // The fade starts from the current _halo, so the light does not jump if an earlier fade was
    // cut short. On the first tick _on turns false and the halo fades from 0.32 to 0 in 700 ms,
    // then rests 400 ms until the tick at 1,100 ms.
    _on = !_on;
    _animation->stop();
    _animation->setStartValue(_halo);
    _animation->setEndValue(_on ? 0.32 : 0.0);
    _animation->start();
}

void FeedLivePulse::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Starting a running timer again would put off the next flip, so a repeated show event leaves
    // it alone.
    if (!_timer->isActive())
        _timer->start(flipMs);
}

// Stops both the ticks and the fade, so a hidden pulse asks for no repaints. _on and _halo keep
// their values, and the first flip after the next show carries on from them.
void FeedLivePulse::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _timer->stop();
    _animation->stop();
}

void FeedLivePulse::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // The halo goes first so that the solid dot lies on top of it.
    painter.setBrush(withAlpha(_colour, _halo));
    painter.drawEllipse(centre, 7, 7);
    painter.setBrush(_colour);
    painter.drawEllipse(centre, _dotSize / 2.0, _dotSize / 2.0);
}

// ---- Price track ---------------------------------------------------------------

std::optional<std::pair<qreal, qreal>> FeedTrackFrame::positions(const FeedTrade& trade)
{
    if (!trade.open || !trade.price || !trade.stop || !trade.target)
        return std::nullopt;
    // A sell is measured mirrored, so 0 is the stop and 1 the target for both sides. A buy with
    // stop 90, entry 100, target 130 and price 115 has span 40 and risk 10, which gives 10 / 40 =
    // 0.25 for the entry and 25 / 40 = 0.625 for the price.
    const double span = trade.buy ? *trade.target - *trade.stop : *trade.stop - *trade.target;
    const double risk = trade.buy ? trade.entry - *trade.stop : *trade.stop - trade.entry;
    // Turns away levels in the wrong order and equal levels, which also keeps the divisions below
    // from dividing by zero. The test is negated as a whole so that NaN, which fails every such
    // comparison, is rejected too.
    if (!(span > 0 && risk > 0 && risk < span))
        return std::nullopt;
    // A price past the stop or the target is held at that end of the track. With stop 90 and span
    // 40, a buy priced at 80 gives -0.25 and is shown at 0.
    const double now = (trade.buy ? *trade.price - *trade.stop : *trade.stop - *trade.price) / span;
    return std::pair<qreal, qreal>(risk / span, std::clamp(now, 0.0, 1.0));
}

// Paints in layers, each over the one before: two faint rails, the solid stretch from entry to
// now, the entry tick and the knob. The painter's state is saved and restored, so the caller gets
// its own pen, brush and hints back.
void paintFeedTrack(QPainter& painter, const QSizeF& size, const FeedTrackFrame& frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Keeps 7 pixels free at each end, the radius of the knob, so the knob stays whole at 0 and at
    // 1. In a strip 214 wide, 0.25 lands at 7 + 0.25 * 200 = 57.
    const qreal width = size.width() - 14;
    const auto x = [&](qreal f) { return 7 + f * width; };
    const qreal y = size.height() / 2;
    // Any caller can fill a frame, not just one using positions, so both values are clamped here
    // as well.
    const qreal e = std::clamp(frame.entry, 0.0, 1.0);
    const qreal n = std::clamp(frame.now, 0.0, 1.0);
    const auto line = [&](qreal from, qreal to, const QColor& colour) {
        painter.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x(from), y), QPointF(x(to), y));
    };
    line(0, e, withAlpha(frame.loss, 0.22));
    line(e, 1, withAlpha(frame.profit, 0.22));
    // Right of the entry means profit for a sell too, because positions has already mirrored it.
    line(e, n, n >= e ? frame.profit : frame.loss);
    painter.setPen(QPen(frame.line, 2));
    painter.drawLine(QPointF(x(e), y - 7), QPointF(x(e), y + 7));
    painter.setPen(Qt::NoPen);
    // A surface disc of radius 7 under a tone disc of radius 5 leaves a 2 pixel ring that sets the
    // knob apart from the rail.
    painter.setBrush(frame.surface);
    painter.drawEllipse(QPointF(x(n), y), 7, 7);
    painter.setBrush(frame.tone);
    painter.drawEllipse(QPointF(x(n), y), 5, 5);
    painter.restore();
}

FeedTrackStrip::FeedTrackStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feed-trade-track"));
    setFixedHeight(18);
    setAttribute(Qt::WA_TranslucentBackground);
}

void FeedTrackStrip::setFrame(const FeedTrackFrame& frame)
{
    // The comparison covers the colours as well, so a new theme repaints the strip even when entry
    // and now stay the same.
    if (frame == _frame)
        return;
    _frame = frame;
    update();
}

void FeedTrackStrip::paintEvent(QPaintEvent*)
{
    // Counts every paint event, whatever caused it, for paints().
    ++_paints;
    QPainter painter(this);
    paintFeedTrack(painter, size(), _frame);
}

// ---- FeedVerifiedTrade ---------------------------------------------------------

namespace {

// How the head of a closed trade looks. The build step uses the label and icon, and paintEvent the
// two ends of the gradient, so both must get it from the same result word.
struct ResultLook {
    QString label;
    char32_t icon;
    QRgb from, to;
};

// The match is exact. Any other word, and the empty string, falls through to CLOSED, which has the
// same colours as EVEN.
ResultLook resultLook(const QString& result)
{
    if (result == u"win")
        return {QStringLiteral("WIN"), tradeWinIcon, 0xFF0A8F7C, 0xFF0B6F8F};
    if (result == u"loss")
        return {QStringLiteral("LOSS"), tradeLossIcon, 0xFFC3465B, 0xFF8F3554};
    if (result == u"even")
        return {QStringLiteral("EVEN"), tradeEvenIcon, 0xFF5B6678, 0xFF454F61};
    return {QStringLiteral("CLOSED"), tradeClosedIcon, 0xFF5B6678, 0xFF454F61};
}

// The side chip of the market row: filled with the side's tone, its icon and
// word in the surface colour.
QWidget* sideChip(bool buy, const FeedColours& colours, const VelkTheme& theme)
{
    const QColor fill = buy ? colours.profit : colours.loss;
    return new FeedChip(buy ? feedBuyIcon : feedSellIcon, buy ? QStringLiteral("BUY") : QStringLiteral("SELL"),
                        colours.surface, fill, QColor(), velkFont(theme, 11, 800, 0.6));
}

} // namespace

// An open trade is judged by the sign of its shown move, and a missing or zero move is neutral. A
// closed trade is judged by its result word alone, not by its net amount; anything but a win or a
// loss is muted.
QColor FeedVerifiedTrade::toneOf(const FeedTrade& trade, const FeedColours& colours)
{
    if (trade.open) {
        const std::optional<double> move = trade.shownMove();
        if (!move || *move == 0)
            return colours.neutral;
        return *move > 0 ? colours.profit : colours.loss;
    }
    if (trade.result == u"win")
        return colours.profit;
    if (trade.result == u"loss")
        return colours.loss;
    return colours.muted;
}

FeedVerifiedTrade::FeedVerifiedTrade(FeedTrade trade, const platform::Clock& clock, platform::TimerFactory& timers,
                                     QWidget* parent)
    : FeedThemedCard(parent), _trade(std::move(trade)), _clock(clock), _timers(timers)
{
    // The object name carries the state: "feed-trade-live" for an open trade, "feed-trade-win" for
    // a closed one with the result "win", and "feed-trade-closed" when the result is empty.
    if (_trade.open) {
        setObjectName(QStringLiteral("feed-trade-live"));
    } else {
        setObjectName(QStringLiteral("feed-trade-") + (_trade.result.isEmpty() ? QStringLiteral("closed") : _trade.result));
    }
    applyTheme();
}

// Fills the body from top to bottom and keeps what later steps need: _tone, _head and _seal for
// paintEvent, _grid for placeCells. Those steps test the widget pointers before use, so they can
// run when a part is absent.
void FeedVerifiedTrade::build(QWidget* body)
{
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    _tone = toneOf(_trade, colours);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Head.
    _head = new QWidget(body);
    auto* head = new QHBoxLayout(_head);
    head->setContentsMargins(14, 10, 14, 10);
    head->setSpacing(8);
    QColor standingColour = Qt::white;
    if (_trade.open) {
        // A live dot takes the loss colour whatever way the trade moves; only a stale reading
        // mutes it, together with the word beside it.
        const QColor pulseColour = _trade.stale ? colours.muted : colours.loss;
        head->addWidget(new FeedLivePulse(pulseColour, 8, _timers, _head), 0, Qt::AlignVCenter);
        auto* state = new ElidedText(_trade.stale ? QStringLiteral("PAUSED") : QStringLiteral("LIVE"), _head);
        state->setObjectName(QStringLiteral("feed-trade-state"));
        state->setFont(velkFont(theme, 11, 800, 1.4));
        state->setColour(pulseColour);
        head->addWidget(state, 0, Qt::AlignVCenter);
        // The open head has a pale tint behind it, so its figures carry the tone. On the closed
        // head's dark gradient they stay white.
        standingColour = _tone;
    } else {
        const ResultLook look = resultLook(_trade.result);
        head->addWidget(new IconGlyph(look.icon, 16, Qt::white, _head), 0, Qt::AlignVCenter);
        auto* label = new ElidedText(look.label, _head);
        label->setObjectName(QStringLiteral("feed-trade-result"));
        label->setFont(velkFont(theme, 13, 800, 1.2));
        label->setColour(Qt::white);
        head->addWidget(label, 0, Qt::AlignVCenter);
    }
    head->addStretch(0);
    const std::optional<double> move = _trade.shownMove();
    // A missing move is shown as the placeholder text, while a missing multiple is passed as an
    // empty string. The stretch factor of 1 gives the figures the width that the state label
    // leaves over.
    head->addLayout(feedStanding(_head, move ? feedMove(*move) : models::noText, QStringLiteral("feed-trade-move"),
                                 _trade.r ? feedMultiple(*_trade.r) : QString(), standingColour, theme),
                    1);
    column->addWidget(_head);

    // Market row.
    auto* market = new QHBoxLayout;
    market->setContentsMargins(14, 12, 14, 4);
    market->setSpacing(8);
    market->addWidget(sideChip(_trade.buy, colours, theme), 0, Qt::AlignVCenter);
    auto* symbol = new ElidedText(_trade.symbol, body);
    symbol->setObjectName(QStringLiteral("feed-trade-symbol"));
    symbol->setFont(velkFont(theme, 15, 700));
    symbol->setColour(colours.ink);
    market->addWidget(symbol, 1, Qt::AlignVCenter);
    column->addLayout(market);

    // Number grid.
    std::vector<FeedCell> cells;
    // An open trade gets four cells, with "None" for an unset stop or target. A closed one gets
    // two to four, since Held and Result are left out when unknown. placeCells relies on this
    // count.
    cells.push_back({QStringLiteral("Entry"), feedPrice(_trade.entry), colours.ink});
    if (_trade.open) {
        cells.push_back({QStringLiteral("Now"), _trade.price ? feedPrice(*_trade.price) : models::noText, colours.ink});
        cells.push_back(_trade.stop ? FeedCell{QStringLiteral("Stop"), feedPrice(*_trade.stop), colours.loss}
                                    : FeedCell{QStringLiteral("Stop"), QStringLiteral("None"), colours.muted});
        cells.push_back(_trade.target ? FeedCell{QStringLiteral("Target"), feedPrice(*_trade.target), colours.profit}
                                      : FeedCell{QStringLiteral("Target"), QStringLiteral("None"), colours.muted});
    } else {
        cells.push_back({QStringLiteral("Exit"), _trade.close ? feedPrice(*_trade.close) : models::noText, colours.ink});
        if (_trade.heldSeconds)
            cells.push_back({QStringLiteral("Held"), feedHeld(*_trade.heldSeconds), colours.ink});
        if (_trade.net) {
            // An amount of exactly zero is neither gain nor loss and keeps the plain ink.
            const QColor colour = *_trade.net > 0 ? colours.profit : *_trade.net < 0 ? colours.loss : colours.ink;
            cells.push_back({QStringLiteral("Result"), feedAmount(*_trade.net, _trade.currency), colour});
        }
    }
    _grid = new FeedCellRow(cells, {}, theme, colours, body);
    _grid->setObjectName(QStringLiteral("feed-trade-cells"));
    auto* gridBox = new QVBoxLayout;
    gridBox->setContentsMargins(14, 8, 14, 8);
    gridBox->addWidget(_grid);
    column->addLayout(gridBox);
    // A new grid does not know its cells per row yet, so it is set here without waiting for a
    // resize.
    placeCells();

    // Price track.
    _track = nullptr;
    // Closed trades, and open ones without usable levels, give no positions. They get no track and
    // _track stays null.
    if (const auto positions = FeedTrackFrame::positions(_trade)) {
        auto* track = new QVBoxLayout;
        track->setContentsMargins(14, 2, 14, 10);
        track->setSpacing(2);
        _track = new FeedTrackStrip(body);
        _track->setFrame({positions->first, positions->second, _tone, colours.profit, colours.loss, colours.line,
                          colours.surface});
        track->addWidget(_track);
        auto* ends = new QHBoxLayout;
        ends->addWidget(feedSmallText(QStringLiteral("Stop"), colours.loss, theme, body));
        ends->addStretch(1);
        ends->addWidget(feedSmallText(QStringLiteral("Target"), colours.profit, theme, body));
        track->addLayout(ends);
        column->addLayout(track);
    }

    // Seal block.
    std::vector<FeedSealItem> items{{feedSealIcon, _trade.seal(), colours.neutral, true}};
    // At most one line joins the seal: the age of a stale reading, the note that the position is
    // followed, or, for a closed and linked trade, that it was posted before the result. The age
    // is worked out from the clock at build time.
    if (_trade.open && _trade.stale) {
        items.push_back({feedReadingIcon,
                         QStringLiteral("Last reading ") + feedSince(_trade.checkedAt, _clock.nowMillis()),
                         colours.muted, false});
    } else if (_trade.open) {
        items.push_back({feedFollowIcon, QStringLiteral("Velk is following this position"), colours.muted, false});
    } else if (_trade.linked) {
        items.push_back({feedCalledIcon, QStringLiteral("Called live: posted before the result"), colours.muted, false});
    }
    _seal = new FeedSealBlock(items, theme, body);
    column->addWidget(_seal);
}

void FeedVerifiedTrade::placeCells()
{
    if (!_grid)
        return;
    const QWidget* top = window();
    const int cells = _grid->count();
    // The window's width decides, not the card's. Four cells stand in one row at 600 pixels and in
    // two rows of two at 400. One or two cells share a row at any width.
    _perRow = (top && top->width() >= oneRowWidth) || cells <= 2 ? cells : 2;
    _grid->setPerRow(_perRow);
}

// Moves the event filter to the current top-level window and takes it off the former one, so
// resizes of a window the card has left no longer reach it. A card that is its own window needs no
// filter, as resizeEvent covers that case.
void FeedVerifiedTrade::watchWindow()
{
    QWidget* top = window();
    if (top == _window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = top;
    if (top && top != this)
        top->installEventFilter(this);
}

bool FeedVerifiedTrade::event(QEvent* event)
{
    // The base class handles the event first, so window() is looked up after the change.
    // ParentChange goes just to the widget that is moved itself; Show also catches a card whose
    // ancestor was put into another window.
    const bool result = ThemedWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        watchWindow();
        placeCells();
    }
    return result;
}

bool FeedVerifiedTrade::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is observed and not consumed, so the window still handles it.
    if (watched == _window && event->type() == QEvent::Resize)
        placeCells();
    return ThemedWidget::eventFilter(watched, event);
}

void FeedVerifiedTrade::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // The card may be its own window in a harness.
    if (window() == this)
        placeCells();
}

void FeedVerifiedTrade::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        FeedCardPaint card{_tone};
        if (_head) {
            // Both edges are mapped into the card's coordinates, because _head and _seal report
            // positions relative to their own parents. They are read at paint time, when the
            // layout has placed them.
            card.headBottom = _head->mapTo(this, QPoint(0, _head->height())).y();
            if (_trade.open) {
                // An open trade gets a 10 percent tint with a stronger rule below it, a closed one
                // the gradient of its result across the full width.
                card.headFill = withAlpha(_tone, 0.10);
                card.headRule = withAlpha(_tone, 0.45);
            } else {
                const ResultLook look = resultLook(_trade.result);
                card.headFill = feedBandGradient(width(), look.from, look.to);
            }
        }
        if (_seal)
            card.sealTop = _seal->mapTo(this, QPoint(0, 0)).y();
        card.line = FeedColours::of(this).line;
        paintFeedCard(painter, QRectF(rect()), card);
    } catch (const std::exception&) {
        // A failed paint leaves the card blank for one frame.
    }
}

// ---- FeedTradeLine ---------------------------------------------------------------

FeedTradeLine::FeedTradeLine(Inputs inputs, QWidget* parent) : FeedThemedCard(parent), _inputs(std::move(inputs))
{
    applyTheme();
}

void FeedTradeLine::build(QWidget* body)
{
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    const QColor side = _inputs.buy ? colours.profit : colours.loss;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* tag = new FeedChip(0, _inputs.buy ? QStringLiteral("BUY") : QStringLiteral("SELL"), side,
                             withAlpha(side, 0.12), QColor(), velkFont(theme, 11, 800, 0.6));
    tag->setObjectName(QStringLiteral("feed-trade-line-side"));
    // BUY and SELL get the same width, so titles line up when several lines stand below each
    // other.
    tag->setFixedWidth(40);
    row->addWidget(tag, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new ElidedText(_inputs.title, body);
    title->setObjectName(QStringLiteral("feed-trade-line-title"));
    title->setFont(velkFont(theme, 13, 700));
    title->setColour(colours.ink);
    texts->addWidget(title);
    if (!_inputs.subtitle.isEmpty()) {
        auto* subtitle = new ElidedText(_inputs.subtitle, body);
        subtitle->setFont(velkFont(theme, 12, 400));
        // With an action the subtitle becomes a focusable tap target in full ink with its own
        // object name. Without one it is plain muted text, and subtitleKey is not used.
        if (_inputs.onSubtitle) {
            subtitle->setObjectName(_inputs.subtitleKey);
            subtitle->setColour(colours.ink);
            subtitle->setCursor(Qt::PointingHandCursor);
            subtitle->setFocusPolicy(Qt::StrongFocus);
            activateOnPress(subtitle, _inputs.onSubtitle);
        } else {
            subtitle->setColour(colours.muted);
        }
        texts->addWidget(subtitle);
    }
    row->addLayout(texts, 1);
    if (_inputs.trailing) {
        auto* trailing = new QLabel(*_inputs.trailing, body);
        trailing->setObjectName(QStringLiteral("feed-trade-line-value"));
        // By default QLabel detects markup and renders it; plain text shows the value exactly as
        // given.
        trailing->setTextFormat(Qt::PlainText);
        trailing->setFont(velkFont(theme, 13, 700));
        setTextColour(trailing, _inputs.trailingColour.value_or(colours.ink));
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

} // namespace velk::ui

#include "moc_quenzar_feed_trade.cpp"
