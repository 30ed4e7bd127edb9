/*
 * Draws the head of a trader's profile and makes it collapse as the page scrolls. ProfileScroll
 * passes the scroll bar's value to ProfileTop, which turns it into a ProfileTopGeometry, lays out
 * its layers from that and sets its own height; the tab bar is then placed right below. The tab
 * bar and the round buttons over the cover take their background from a ProfileColourFade, so a
 * new colour is set as a target and read back while painting. Photos and cover pictures come from
 * the store's NetworkPictures, whose finished signal triggers the repaint; until then initials or
 * a plain colour stand in.
 */
#include "workspace/ui/trader_profile_head/profile_head.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/icon_points.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/quenzar_feed_decor/feed_motion.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

// A painted colour that eases to each new value over 200 ms, as the
// platform's own surfaces do, where the feed may move; under reduced
// motion, or while its widget is hidden, it jumps there. Turning motion off
// mid-way ends the fade at its target.
class ProfileColourFade final : public QVariantAnimation {
public:
    // The fade is a child of its owner and dies with it. The target starts as the first colour, so
    // shown() has an answer before any animation has run.
    ProfileColourFade(QWidget* owner, QColor start) : QVariantAnimation(owner), _owner(owner), _target(start)
    {
        setDuration(200);
        // The platform's fast-out, slow-in curve.
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        setEasingCurve(curve);
        connect(this, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
        // The callback holds a QPointer, so a call that comes after the fade is gone does nothing.
        // Stopping is enough to end at the target, because shown() reads the target whenever the
        // animation isn't running.
        new FeedMotionWatch(owner, [fade = QPointer<ProfileColourFade>(this)] {
            if (fade && fade->state() == Running && !feedMoves(fade->_owner)) {
                fade->stop();
                fade->_owner->update();
            }
        });
    }

    // A finished, stopped or never started animation gives the target; the animation's own value
    // counts only while it runs.
    QColor shown() const { return state() == Running ? currentValue().value<QColor>() : _target; }

    void to(QColor target)
    {
        // Asking again for the same target must not restart a fade already on its way there.
        if (target == _target)
            return;
        // Read the colour on screen before the target and the running state change, since shown()
        // depends on both. A fade cut off halfway then continues from its halfway colour instead
        // of jumping.
        const QColor from = shown();
        _target = target;
        stop();
        if (feedMoves(_owner)) {
            setStartValue(from);
            setEndValue(target);
            start();
        }
        // Without motion no valueChanged signal comes, so the jump to the new colour needs this
        // repaint.
        _owner->update();
    }

private:
    QWidget* _owner;
    QColor _target;
};

namespace {

constexpr char32_t headLinkGlyph = icons::link;

// The hairline colour shared by the tab bar, the numbers row and the outline of chips without a
// colour.
QColor headLine(bool dark)
{
    return QColor::fromRgba(dark ? 0xFF2A2E39 : 0xFFE0E3EB);
}

// Falls back to the full text colour when the scheme carries no valid variant.
QColor headMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

// A plain box in one colour, painted only where asked.
class HeadFill final : public QWidget {
public:
    HeadFill(QColor colour, QWidget* parent) : QWidget(parent), colour(colour)
    {
        // Decided once, from the first colour. The veil starts at alpha 0 and so lets clicks
        // through for good, even after place() darkens it; an opaque band keeps its clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents, colour.alpha() < 255);
    }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colour);
    }
};

// One tab: glyph and label, the accent border when chosen.
class ProfileTabButton final : public QWidget {
public:
    ProfileTabButton(int index, char32_t glyph, QString label, bool chosen, std::function<void(int)> onChoose,
                     QWidget* parent = nullptr)
        : QWidget(parent), _index(index), _glyph(glyph), _label(std::move(label)), _chosen(chosen),
          _onChoose(std::move(onChoose))
    {
        setObjectName(QStringLiteral("profile-tab-%1").arg(index));
        setFixedHeight(ProfileTabs::barHeight);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(_label);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    QSize sizeHint() const override
    {
        // Padding 14, glyph 15, gap 7, label, padding 14: a label 40 wide asks for 90. paintEvent
        // uses the same numbers, so change them together.
        return {int(std::ceil(14 + 15 + 7 + QFontMetricsF(labelFont()).horizontalAdvance(_label) + 14)),
                ProfileTabs::barHeight};
    }

protected:
    QFont labelFont() const { return velkFont(themeOf(this), 13, 600); }

    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const VelkTheme& theme = themeOf(this);
            const QColor ink = _chosen ? velkTone(this, accent::blue) : headMuted(theme);
            const QFont font = labelFont();
            const QFontMetricsF metrics(font);
            // What is left between the two paddings of 14; the glyph and its gap take 22 of it and
            // the label is elided to the rest. At width 120 with a label 40 wide, room is 92 and
            // content 62, so the glyph starts at 14 + 15 = 29 and the label at 51.
            const qreal room = width() - 28;
            const QString shown = metrics.elidedText(_label, Qt::ElideRight, std::max<qreal>(0, room - 22));
            const qreal content = 15 + 7 + metrics.horizontalAdvance(shown);
            const qreal x = 14 + std::max<qreal>(0, (room - content) / 2);
            paintIcon(painter, QRectF(x, (height() - 15) / 2.0, 15, 15), _glyph, ink, 15);
            painter.setFont(font);
            painter.setPen(ink);
            painter.drawText(QRectF(x + 22, 0, width() - x - 22 - 14, height() - 2),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            // The border takes the bottom two pixels, which the label's box above leaves out.
            if (_chosen)
                painter.fillRect(QRectF(0, height() - 2, width(), 2), ink);
        } catch (const std::exception&) {
            // A failed paint leaves the tab blank for one frame.
        }
    }

    // Other buttons are left unaccepted, so their presses go on to the parent.
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The choice falls on release, and only inside the tab, so dragging off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onChoose)
            _onChoose(_index);
    }

private:
    int _index;
    char32_t _glyph;
    QString _label;
    bool _chosen;
    std::function<void(int)> _onChoose;
};

} // namespace

// ---- ProfileTop ------------------------------------------------------------------

ProfileTopGeometry ProfileTopGeometry::of(qreal topInset, bool wide, qreal pictureSize, bool framed,
                                          qreal shrinkOffset)
{
    // Worked example: no inset, narrow, a framed picture of 80. The cover is 128, the part below
    // it 40 + 24 = 64, the bar 48, so the head runs from 192 down to 48 and can shrink by 144.
    ProfileTopGeometry g;
    // Negative and non-finite sizes count as 0, so one bad input can't spread through the sums
    // below.
    const qreal t = std::isfinite(topInset) ? std::max<qreal>(0, topInset) : 0;
    const qreal size = std::isfinite(pictureSize) ? std::max<qreal>(0, pictureSize) : 0;
    g.cover = (wide ? 172 : 128) + t;
    g.below = size / 2 + (framed ? 24 : 10);
    g.bar = 48 + t;
    g.maxExtent = g.cover + g.below;
    g.minExtent = g.bar;
    // The inset cancels out here: cover less bar is 80 or 124 and the part below adds at least 10.
    // The range therefore stays positive and the clamp below has its bounds in order.
    const qreal range = g.maxExtent - g.minExtent;
    // The finite check matters because std::clamp would hand a NaN straight back.
    g.shrink = std::clamp<qreal>(std::isfinite(shrinkOffset) ? shrinkOffset : 0, 0, range);
    // The fade runs over the last 26 pixels of the collapse. With a range of 144 it starts at 118,
    // is 0.5 at 131 and 1 at 144.
    g.fade = std::clamp<qreal>((g.shrink - (range - 26)) / 26, 0, 1);
    // The visible cover loses height from below but never gets lower than the bar.
    g.coverCrop = std::clamp<qreal>(g.cover - g.shrink, g.bar, g.cover);
    // The picture's centre sits on the cover's lower edge and moves up with it: at 80 in a cover
    // of 128 it starts at 88.
    g.pictureTop = g.cover - size / 2 - g.shrink;
    // The picture counts as 1.3 times its height here, so it isn't hidden until well after its own
    // lower edge has passed the bar's.
    g.pictureShown = g.pictureTop + 1.3 * size > g.bar;
    g.side = wide ? 24 : 16;
    return g;
}

ProfileTop::ProfileTop(ProfileTopInputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("profile-top"));
    _coverBox = new QWidget(this);
    // makeCover is called twice, here and for the bar, because one widget can't sit in two places.
    // Without a factory an empty widget stands in, so place() needs no null checks for covers.
    _cover = _inputs.makeCover ? _inputs.makeCover() : new QWidget;
    _cover->setParent(_coverBox);
    // The band lies behind the lower half of the picture and the actions, and moves up over the
    // list with them.
    _band = new HeadFill(_inputs.background, this);
    if (_inputs.actions)
        _inputs.actions->setParent(this);
    if (_inputs.picture)
        _inputs.picture->setParent(this);
    _barCoverBox = new QWidget(this);
    _barCover = _inputs.makeCover ? _inputs.makeCover() : new QWidget;
    _barCover->setParent(_barCoverBox);
    _veil = new HeadFill(QColor(0, 0, 0, 0), this);
    _bar = new QWidget(this);
    auto* row = new QHBoxLayout(_bar);
    row->setContentsMargins(_inputs.wide ? 14 : 8, 0, _inputs.wide ? 16 : 8, 0);
    row->setSpacing(0);
    if (_inputs.leading) {
        row->addWidget(_inputs.leading);
        row->addSpacing(10);
    }
    _title = new ElidedText(_inputs.title);
    _title->setObjectName(QStringLiteral("profile-top-title"));
    _title->setFont(velkFont(themeOf(this), 16, 700));
    // The title takes the free width, which pushes the trailing buttons to the right edge.
    row->addWidget(_title, 1);
    for (QWidget* button : _inputs.trailing) {
        row->addSpacing(8);
        row->addWidget(button);
    }
    // Must come last: it ends in place(), which touches the layers created above.
    setShrink(0);
}

// Takes the raw scroll offset; the geometry clamps it, and the height is taken from the clamped
// value, so the head stops at its smallest extent however far the page scrolls.
void ProfileTop::setShrink(qreal offset)
{
    _geometry = ProfileTopGeometry::of(_inputs.topInset, _inputs.wide, _inputs.pictureSize, _inputs.framed, offset);
    setFixedHeight(int(std::ceil(_geometry.maxExtent - _geometry.shrink)));
    // Called outright, as a resize event comes only when the size really changes, while the fade
    // and the layers may need a new state at the same height.
    place();
}

void ProfileTop::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Turns the stored geometry into child positions. It reads only _geometry, the inputs and the
// current width, so it can be repeated at any time, as on each resize.
void ProfileTop::place()
{
    const ProfileTopGeometry& g = _geometry;
    const int w = width();
    const int s = qRound(g.shrink);
    const int cover = qRound(g.cover);
    _coverBox->setGeometry(0, 0, w, qRound(g.coverCrop));
    // The cover keeps its full height and is only clipped by its box. Its picture or chart
    // therefore doesn't rescale while the head shrinks.
    _cover->setGeometry(0, 0, w, cover);
    _band->setGeometry(0, cover - s, w, qRound(g.below));
    if (QWidget* actions = _inputs.actions) {
        // The actions keep their natural size, aligned to the right side and 9 pixels below the
        // cover's edge. The hint is read afresh each time, so a changed one counts at the next
        // placing.
        const QSize hint = actions->sizeHint();
        actions->setGeometry(w - qRound(g.side) - hint.width(), cover + 9 - s, hint.width(), hint.height());
    }
    if (QWidget* picture = _inputs.picture) {
        const int size = qRound(_inputs.pictureSize);
        picture->setGeometry(qRound(g.side), qRound(g.pictureTop), size, size);
        picture->setVisible(g.pictureShown);
    }
    _barCoverBox->setGeometry(0, 0, w, qRound(g.bar));
    _barCover->setGeometry(0, 0, w, cover);
    // With the head fully open the real cover shows in this spot, so the copy is needed only once
    // something can slide under the bar.
    _barCoverBox->setVisible(g.shrink > 0);
    _veil->setGeometry(0, 0, w, qRound(g.bar));
    // At most 40 % black: alpha 102 at full fade, 51 halfway. The cast holds because the
    // constructor makes the veil a HeadFill; the colour is a bare field, hence the explicit
    // repaint.
    static_cast<HeadFill*>(_veil)->colour = QColor(0, 0, 0, qRound(255 * 0.4 * g.fade));
    _veil->update();
    _bar->setGeometry(0, qRound(_inputs.topInset), w, 48);
    // The bar's title is fully transparent until the last stretch of the collapse and comes in
    // together with the veil.
    _title->setColour(QColor(255, 255, 255, qRound(255 * g.fade)));
    // The stack order is the layers' order, bar on top.
    _coverBox->lower();
    _band->raise();
    if (_inputs.actions)
        _inputs.actions->raise();
    if (_inputs.picture)
        _inputs.picture->raise();
    // Raised after the picture and the actions, so that they vanish beneath the bar as they move
    // up.
    _barCoverBox->raise();
    _veil->raise();
    _bar->raise();
}

// ---- ProfileTabs -----------------------------------------------------------------

ProfileTabs::ProfileTabs(std::vector<std::pair<char32_t, QString>> tabs, int selected,
                         std::function<void(int)> onChoose, QColor background, bool fill, qreal side, QWidget* parent)
    : ThemedWidget(parent), _tabs(std::move(tabs)), _selected(selected), _onChoose(std::move(onChoose)),
      _background(background), _fill(fill), _side(side), _fade(new ProfileColourFade(this, background))
{
    setObjectName(QStringLiteral("profile-tabs"));
    setFixedHeight(barHeight);
    build();
    applyTheme();
}

void ProfileTabs::update(std::vector<std::pair<char32_t, QString>> tabs, int selected, QColor background, bool fill)
{
    // Unless the selection, background, fill or number of tabs differs, the existing buttons are
    // kept and nothing is rebuilt.
    const bool rebuild = selected != _selected || background != _background || fill != _fill
                         || tabs.size() != _tabs.size();
    if (!rebuild)
        return;
    _tabs = std::move(tabs);
    _selected = selected;
    _background = background;
    _fill = fill;
    // The colour eases to the new background while the buttons below are replaced at once.
    _fade->to(background);
    build();
    // Qualified because this class's own update(), which takes arguments, hides the one from
    // QWidget.
    QWidget::update();
}

QColor ProfileTabs::shownBackground() const
{
    return _fade->shown();
}

// Throws the buttons away and makes them anew from _tabs, _selected and _fill, so those fields
// must be set before the call.
void ProfileTabs::build()
{
    ++_builds;
    delete _row;
    // A widget holds one layout at a time; the old one must go before a new one can be installed.
    // On the first call there is none and the delete does nothing.
    delete layout();
    auto* outer = new QHBoxLayout(this);
    // The bottom pixel stays free of children so that the hairline from paintEvent remains
    // visible.
    outer->setContentsMargins(0, 0, 0, 1);
    outer->setSpacing(0);
    _row = new QWidget;
    auto* row = new QHBoxLayout(_row);
    row->setSpacing(0);
    for (std::size_t i = 0; i < _tabs.size(); ++i) {
        auto* tab = new ProfileTabButton(int(i), _tabs[i].first, _tabs[i].second, int(i) == _selected, _onChoose);
        // With fill each tab gets an equal stretch of the width; otherwise it keeps its size hint
        // and the row scrolls.
        row->addWidget(tab, _fill ? 1 : 0);
    }
    if (_fill) {
        row->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(_row);
        return;
    }
    // A tab already has 14 of padding inside, so only the rest is added: a side of 24 gives an
    // inset of 10, a side of 16 gives 2, and anything up to 14 gives none.
    const int inset = std::max(0, qRound(_side - 14));
    row->setContentsMargins(inset, 0, inset, 0);
    // Takes up the spare width, so that a short row stays packed at the left.
    row->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The scroll area and its viewport stay unfilled, so the fading background painted by the tab
    // bar shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    _row->setAttribute(Qt::WA_TranslucentBackground);
    scroll->setWidget(_row);
    // The scroll area now owns the row of buttons, so _row moves on to the outer widget. The next
    // build() then frees both with one delete.
    _row = scroll;
    outer->addWidget(scroll);
}

void ProfileTabs::applyTheme()
{
    QWidget::update();
}

void ProfileTabs::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Reads the fade's present colour and not _background, which already holds the target while a
    // fade is running.
    painter.fillRect(rect(), _fade->shown());
    painter.fillRect(QRect(0, height() - 1, width(), 1), headLine(themeOf(this).dark));
}

// ---- ProfileScroll ---------------------------------------------------------------

ProfileScroll::ProfileScroll(ProfileTop* top, ProfileTabs* tabs, QWidget* content, QWidget* parent)
    : QWidget(parent), _top(top), _tabs(tabs), _scroll(new QScrollArea(this))
{
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The head and tabs lie over the list; this keeps their room at the top.
    const int room = int(std::ceil(_top->geometry().maxExtent)) + (_tabs ? ProfileTabs::barHeight : 0);
    // Reserves the fully open height, not the current one, so the room stays constant while the
    // head shrinks. Scrolling by 50 moves the content and the head's lower edge up by the same 50,
    // until the head reaches its smallest extent and the content slides under it.
    column->addSpacing(room);
    if (content)
        column->addWidget(content);
    column->addStretch(1);
    _scroll->setWidget(body);
    _top->setParent(this);
    if (_tabs)
        _tabs->setParent(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow(); });
    follow();
}

void ProfileScroll::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The scroll area is resized first, because a new height can change the scroll bar's range and
    // value, which follow() then reads.
    _scroll->setGeometry(rect());
    follow();
}

// Brings the head and the tabs in line with the scroll position; called on scrolling, on resizing
// and once at construction.
void ProfileScroll::follow()
{
    // Must run before the two placements below, since it sets the head's height that both of them
    // read. Once the head stops shrinking that height is constant, which pins the tabs under the
    // bar.
    _top->setShrink(_scroll->verticalScrollBar()->value());
    _top->setGeometry(0, 0, width(), _top->height());
    _top->raise();
    if (_tabs) {
        _tabs->setGeometry(0, _top->height(), width(), ProfileTabs::barHeight);
        _tabs->raise();
    }
}

// ---- Chips -----------------------------------------------------------------------

ProfileTag::ProfileTag(char32_t glyph, const QString& label, std::optional<QColor> colour, QWidget* parent)
    : ThemedWidget(parent), _glyph(glyph), _label(label), _colour(std::move(colour))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The chip never grows past its hint but may be squeezed to its minimum size, where the label
    // is elided.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    applyTheme();
}

void ProfileTag::applyTheme()
{
    // The font comes first because sizeHint() measures with it; updateGeometry() then tells the
    // layout that the hint may have changed.
    setFont(velkFont(themeOf(this), 12, 500));
    updateGeometry();
    update();
}

QSize ProfileTag::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Padding 9, glyph 12, gap 5, label, padding 9: a label 60 wide makes a chip of 95. The
    // label's start at 26 in paintEvent is the sum of the first three.
    return {int(std::ceil(9 + 12 + 5 + metrics.horizontalAdvance(_label) + 9)),
            int(std::ceil(std::max<qreal>(12, metrics.height()) + 10))};
}

QSize ProfileTag::minimumSizeHint() const
{
    // Room for the glyph, the gap and the paddings, 35 in all, with nothing left for the label.
    return {9 + 12 + 5 + 9, sizeHint().height()};
}

void ProfileTag::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        // Moved in by half a pixel so that the one-pixel outline falls on whole pixels inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor ink = headMuted(theme);
        if (_colour) {
            ink = velkTone(this, *_colour);
            painter.setBrush(withAlpha(*_colour, 0.08));
            painter.setPen(QPen(withAlpha(*_colour, 0.30), 1));
        } else {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(headLine(theme.dark), 1));
        }
        // Half the height gives fully round ends; a chip taller than 40 keeps corners of 20.
        const qreal radius = std::min<qreal>(20, box.height() / 2);
        painter.drawRoundedRect(box, radius, radius);
        paintIcon(painter, QRectF(9, (height() - 12) / 2.0, 12, 12), _glyph, ink, 12);
        painter.setFont(font());
        painter.setPen(ink);
        const QRectF text(26, 0, std::max<qreal>(0, width() - 26 - 9), height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(font()).elidedText(_label, Qt::ElideRight, text.width()));
    } catch (const std::exception&) {
        // A failed paint leaves the chip blank for one frame.
    }
}

ProfileLinkTag::ProfileLinkTag(const QString& link, platform::UrlOpener* opener, QWidget* parent)
    : QWidget(parent), _url(QUrl(link.trimmed(), QUrl::TolerantMode)), _opener(opener)
{
    setObjectName(QStringLiteral("profile-link"));
    // An invalid address is replaced by an empty one, so its host is empty too and the chip reads
    // "Link".
    if (!_url.isValid())
        _url = QUrl();
    // Only an https address with a host can be opened. A link with another scheme still shows its
    // host but doesn't react, and a bare host name without a scheme parses as a path, so it shows
    // "Link" and doesn't react either.
    _tappable = _url.isValid() && _url.scheme() == QLatin1String("https") && !_url.host().isEmpty();
    const QString host = _url.host();
    _tag = new ProfileTag(headLinkGlyph, host.isEmpty() ? QStringLiteral("Link") : host, accent::blue);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(_tag);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (_tappable) {
        setCursor(Qt::PointingHandCursor);
        // The chip shows just the host, so the tooltip gives the whole address before the click.
        setToolTip(_url.toString());
        setAccessibleName(_tag->label());
    }
}

QString ProfileLinkTag::label() const
{
    return _tag->label();
}

void ProfileLinkTag::mousePressEvent(QMouseEvent* event)
{
    // A chip that can't be opened leaves the press to its parent.
    event->setAccepted(_tappable && event->button() == Qt::LeftButton);
}

void ProfileLinkTag::mouseReleaseEvent(QMouseEvent* event)
{
    // Repeats the press conditions and also needs an opener; letting go outside the chip cancels.
    if (!_tappable || !_opener || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    _opener->openUrl(_url);
}

// ---- Picture, name line, numbers -------------------------------------------------

// The round face inside the frame: the avatar colour with the photo or the
// initials over it.
class ProfilePicture::Face final : public QWidget {
public:
    Face(workspace::VelkStore* store, QString initials, const QString& path, QColor avatar, int size)
        : _store(store), _initials(std::move(initials)), _avatar(avatar)
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TranslucentBackground);
        const std::optional<QUrl> address
            = store && !path.isEmpty() ? workspace::feedMemberPicture(store->api().origin(), path) : std::nullopt;
        // Without a store, a path or an accepted address, _path stays empty. showingPhoto() is
        // then false and the initials are painted.
        if (!address)
            return;
        _path = path;
        setObjectName(QStringLiteral("profile-photo"));
        NetworkPictures& pictures = NetworkPictures::of(*store);
        // Connected before the load starts, so that a quick finish isn't missed. The signal covers
        // every picture of the store, hence the comparison with this face's own path.
        connect(&pictures, &NetworkPictures::finished, this, [this](const QString& identity) {
            if (identity == _path)
                update();
        });
        pictures.load(path, *address);
    }

    bool showingPhoto() const
    {
        return !_path.isEmpty() && _store
               && NetworkPictures::of(*_store).state(_path) == NetworkPictures::State::ready;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath circle;
            circle.addEllipse(QRectF(rect()));
            painter.setClipPath(circle);
            painter.fillRect(rect(), _avatar);
            if (showingPhoto()) {
                // A picture reported as ready may still be absent or null; the initials below then
                // take over.
                if (const std::optional<QImage> photo = NetworkPictures::of(*_store).picture(_path); photo && !photo->isNull()) {
                    const QSizeF source = photo->size();
                    // The larger ratio fills the circle and the overhang is cut evenly on both
                    // sides. A photo of 200 by 100 in a face of 72 is scaled by 0.72 to 144 by 72
                    // and starts at x = -36.
                    const qreal scale = std::max(width() / source.width(), height() / source.height());
                    const QSizeF drawn = source * scale;
                    painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn),
                                      *photo);
                    return;
                }
            }
            // Adding 8 gives back the outer picture size, so the text is 34 % of that: 27 pixels
            // for a picture of 80. The lower bound of 1 keeps the font size valid for a tiny face.
            QFont font = velkFont(themeOf(this), std::max(1, qRound(0.34 * (width() + 8))), 600, -0.5);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, _initials);
        } catch (const std::exception&) {
            // A failed paint leaves the face blank for one frame.
        }
    }

private:
    workspace::VelkStore* _store;
    QString _initials;
    QString _path;
    QColor _avatar;
};

// Stacks, from the bottom, a surface-coloured disc, the face in its decoration frame and the
// optional mark. The mark becomes a child of the picture.
ProfilePicture::ProfilePicture(workspace::VelkStore* store, const QString& name, const QString& photoPath,
                               QColor avatar, int size, std::optional<workspace::FeedLook> frame, QWidget* mark,
                               QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("profile-picture"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    _initials = workspace::feedInitials(name);
    if (_initials.isEmpty())
        _initials = QStringLiteral("Q");
    // Leaves 4 pixels on each side, matched by the move to (4, 4) below; the disc from paintEvent
    // shows there as a ring.
    const int inner = std::max(0, size - 8);
    _face = new Face(store, _initials, photoPath, avatar, inner);
    auto* framed = new FeedDecorFrame(std::move(frame), inner, _face, this);
    framed->move(4, 4);
    if (mark) {
        mark->setParent(this);
        // A plain widget without a layout has no valid size hint, so its set size is used instead.
        const QSize hint = mark->sizeHint().isValid() ? mark->sizeHint() : mark->size();
        // Bottom right corner, lifted by 2 pixels: a mark of 26 on a picture of 80 lands at (54,
        // 52).
        mark->setGeometry(size - hint.width(), size - hint.height() - 2, hint.width(), hint.height());
        mark->raise();
    }
}

bool ProfilePicture::showingPhoto() const
{
    return _face->showingPhoto();
}

void ProfilePicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeOf(this).scheme.surface);
    painter.drawEllipse(QRectF(rect()));
}

ProfilePictureMark::ProfilePictureMark(bool owner, QWidget* parent) : ThemedWidget(parent), _owner(owner)
{
    const int side = owner ? 30 : 26;
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(owner ? QStringLiteral("Verified \u00B7 Founder of Quenzar Velk") : QStringLiteral("Approved Velk member"));
    // The owner's mark is a child widget, 24 wide at (3, 3) in a side of 30, which leaves a
    // surface-coloured ring of 3.
    if (owner) {
        auto* seal = new FeedOwnerSeal(side - 6, this);
        seal->move(3, 3);
    }
}

void ProfilePictureMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeOf(this).scheme.surface);
    painter.drawEllipse(QRectF(rect()));
    // The seal paints itself over the disc, so the green circle and the check are only for
    // members.
    if (_owner)
        return;
    const QRectF inner = QRectF(rect()).adjusted(3, 3, -3, -3);
    painter.setBrush(QColor::fromRgba(0xFF087D74));
    painter.drawEllipse(inner);
    paintIcon(painter, inner, icons::check, Qt::white, 13);
}

ProfileNameLine::ProfileNameLine(const QString& name, const std::vector<workspace::FeedLook>& tags, bool owner,
                                 bool team, bool large, QWidget* parent)
    : ThemedWidget(parent), _large(large)
{
    setObjectName(QStringLiteral("profile-name-line"));
    auto* wrap = new WrapLayout(this, 8);
    wrap->setContentsMargins(0, 0, 0, 0);
    _name = plainLabel(name);
    _name->setObjectName(QStringLiteral("profile-name"));
    _name->setWordWrap(true);
    wrap->addWidget(_name);
    // The owner badge wins over the team mark, so the line shows one of them at most.
    if (owner)
        wrap->addWidget(new FeedOwnerBadge(17));
    else if (team)
        wrap->addWidget(new ChatTeamMark);
    for (const workspace::FeedLook& tag : tags)
        wrap->addWidget(new FeedDecorTag(tag, large));
    applyTheme();
}

void ProfileNameLine::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    // The two sizes must match those in the height limit below. Large: 2 * 1.15 * 25 = 57.5,
    // rounded up to 58, plus 2 is 60 pixels; otherwise 48.3 becomes 49 and the limit is 51.
    _name->setFont(velkFont(theme, _large ? 25 : 21, 700, -0.5));
    setTextColour(_name, theme.scheme.onSurface);
    // At most two lines of the name.
    _name->setMaximumHeight(int(std::ceil(2 * 1.15 * (_large ? 25 : 21))) + 2);
}

ProfileNumbers::ProfileNumbers(const std::vector<std::pair<QString, QString>>& items, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("profile-numbers"));
    auto* row = new QHBoxLayout(this);
    // The margins of 1 above and below and the spacing of 1 between cells are the gaps in which
    // paintEvent draws its lines.
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(1);
    const VelkTheme& theme = themeOf(this);
    for (const auto& [value, label] : items) {
        auto* cell = new QWidget;
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(6, 12, 6, 12);
        column->setSpacing(3);
        auto* number = new ElidedText(value);
        number->setFont(velkFont(theme, 19, 700, -0.3));
        number->setLineHeight(1.2);
        number->setColour(theme.scheme.onSurface);
        auto* caption = new ElidedText(label);
        caption->setFont(velkFont(theme, 11));
        caption->setColour(headMuted(theme));
        column->addWidget(number, 0, Qt::AlignHCenter);
        column->addWidget(caption, 0, Qt::AlignHCenter);
        // Equal stretch keeps the columns the same width whatever their numbers; long texts are
        // elided.
        row->addWidget(cell, 1);
        _cells.push_back(cell);
    }
}

void ProfileNumbers::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor line = headLine(themeOf(this).dark);
    painter.fillRect(QRect(0, 0, width(), 1), line);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    // Starts at the second cell, since the first has no divider on its left. Each divider falls
    // into the one-pixel gap before its cell: a cell at x = 101 has its line at 100.
    for (std::size_t i = 1; i < _cells.size(); ++i)
        painter.fillRect(QRect(_cells[i]->x() - 1, 1, 1, height() - 2), line);
}

ProfileCount::ProfileCount(const QString& value, const QString& label, std::function<void()> onTap, QWidget* parent)
    : ThemedWidget(parent), _onTap(std::move(onTap))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 4, 2, 4);
    row->setSpacing(4);
    _value = plainLabel(value);
    _label = plainLabel(label);
    row->addWidget(_value, 0, Qt::AlignBaseline);
    row->addWidget(_label, 0, Qt::AlignBaseline);
    // A count without a callback is plain text: no hand cursor, and its presses go on to the
    // parent.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(value + QLatin1Char(' ') + label);
    }
    applyTheme();
}

void ProfileCount::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _value->setFont(velkFont(theme, 15, 700));
    setTextColour(_value, theme.scheme.onSurface);
    _label->setFont(velkFont(theme, 13));
    setTextColour(_label, headMuted(theme));
}

void ProfileCount::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(_onTap && event->button() == Qt::LeftButton);
}

void ProfileCount::mouseReleaseEvent(QMouseEvent* event)
{
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _onTap();
}

namespace {

// The over-cover circle: black at 42 %, lightened by the pointer's
// highlight and more by a press.
QColor overColour(bool hovered, bool pressed)
{
    // The highlight is white laid over 42 % black and merged into one colour, so that a single
    // value can be faded; a press outranks hovering. Dividing by the alpha undoes the
    // premultiplication. At rest this gives grey 0 at alpha 107, pressed grey 109 at alpha 143.
    const qreal light = pressed ? 0.24 : hovered ? 0.12 : 0.0;
    const qreal alpha = 0.42 + light * (1 - 0.42);
    const int grey = qRound(255 * light / alpha);
    return QColor(grey, grey, grey, qRound(255 * alpha));
}

void paintOverCircle(QPainter& painter, const QRectF& box, const QColor& colour)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(box);
}

} // namespace

ProfileOverButton::ProfileOverButton(char32_t glyph, const QString& tooltip, std::function<void()> onTap,
                                     QWidget* parent)
    : QWidget(parent), _glyph(glyph), _onTap(std::move(onTap)), _fade(new ProfileColourFade(this, overColour(false, false)))
{
    setFixedSize(36, 36);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAttribute(Qt::WA_TranslucentBackground);
    if (_onTap)
        setCursor(Qt::PointingHandCursor);
}

QColor ProfileOverButton::shownColour() const
{
    return _fade->shown();
}

void ProfileOverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOverCircle(painter, QRectF(rect()), _fade->shown());
    paintIcon(painter, QRectF(rect()), _glyph, Qt::white, 18);
}

void ProfileOverButton::enterEvent(QEnterEvent*)
{
    // Without a callback the button doesn't light up, as nothing would happen on a click.
    if (_onTap)
        _fade->to(overColour(true, false));
}

void ProfileOverButton::leaveEvent(QEvent*)
{
    // Goes back to rest with or without a callback; if the colour is already there, the fade
    // ignores the call.
    _fade->to(overColour(false, false));
}

void ProfileOverButton::mousePressEvent(QMouseEvent* event)
{
    const bool reacts = _onTap && event->button() == Qt::LeftButton;
    event->setAccepted(reacts);
    if (reacts)
        _fade->to(overColour(true, true));
}

void ProfileOverButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_onTap || event->button() != Qt::LeftButton)
        return;
    const bool inside = rect().contains(event->position().toPoint());
    // Let go inside, the pointer still hovers; let go outside, the circle returns to rest and the
    // callback isn't called.
    _fade->to(overColour(inside, false));
    if (inside)
        _onTap();
}

ProfileOverMenu::ProfileOverMenu(std::vector<ProfileMenuItem> items, std::function<void(const QString&)> onSelect,
                                 QWidget* parent)
    : QWidget(parent), _items(std::move(items)), _onSelect(std::move(onSelect)),
      _fade(new ProfileColourFade(this, overColour(false, false)))
{
    setObjectName(QStringLiteral("profile-more"));
    setFixedSize(36, 36);
    setToolTip(QStringLiteral("More"));
    setAccessibleName(QStringLiteral("More"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Builds a fresh menu from the items each time, and the menu deletes itself on closing. While
// _menu is set, another call does nothing.
void ProfileOverMenu::open()
{
    if (_menu)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ProfileMenuItem& item : _items) {
        QAction* action = menu->addAction(item.label);
        action->setObjectName(item.key);
        // The value is copied into the handler, so the choice doesn't depend on the item list any
        // more.
        connect(action, &QAction::triggered, this, [this, value = item.value] {
            if (_onSelect)
                _onSelect(value);
        });
    }
    _menu = menu;
    // popup() returns at once, so the choice arrives later through the actions. The menu opens at
    // the button's lower left corner.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

QColor ProfileOverMenu::shownColour() const
{
    return _fade->shown();
}

void ProfileOverMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOverCircle(painter, QRectF(rect()), _fade->shown());
    // The "more" mark: three white dots across the middle.
    painter.setBrush(Qt::white);
    // Relies on paintOverCircle having switched the pen off and antialiasing on. In the 36-pixel
    // button the dots lie at x = 12, 18 and 24.
    for (const qreal dx : {-6.0, 0.0, 6.0})
        painter.drawEllipse(QPointF(width() / 2.0 + dx, height() / 2.0), 1.7, 1.7);
}

void ProfileOverMenu::enterEvent(QEnterEvent*)
{
    _fade->to(overColour(true, false));
}

void ProfileOverMenu::leaveEvent(QEvent*)
{
    _fade->to(overColour(false, false));
}

void ProfileOverMenu::mousePressEvent(QMouseEvent* event)
{
    const bool reacts = event->button() == Qt::LeftButton;
    event->setAccepted(reacts);
    if (reacts)
        _fade->to(overColour(true, true));
}

void ProfileOverMenu::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool inside = rect().contains(event->position().toPoint());
    _fade->to(overColour(inside, false));
    if (inside)
        open();
}

// ---- Cover -----------------------------------------------------------------------

quint32 traderCoverNumber(const QString& text)
{
    // Starts at 7 and folds in each UTF-16 unit as value * 31 + unit, keeping 30 bits: "A" gives 7
    // * 31 + 65 = 282, "AB" gives 282 * 31 + 66 = 8808. Unsigned wrap-around is harmless because
    // the mask keeps only lower bits. The same text gives the same number on every run.
    quint32 value = 7;
    for (const QChar unit : text)
        value = quint32(value * 31u + unit.unicode()) & 0x3FFFFFFFu;
    return value;
}

// Paints translucent white candles that climb from the lower left and returns how many it drew, 0
// for an empty area. The same size and seed give the same chart.
int paintTraderCoverChart(QPainter& painter, const QSizeF& size, quint32 seed)
{
    const qreal w = size.width();
    const qreal h = size.height();
    // Written as a negated comparison so that a NaN size is refused as well.
    if (!(w > 0) || !(h > 0))
        return 0;
    quint32 state = seed == 0 ? 1 : seed;
    // A linear congruential generator kept to 31 bits, returning 0 to 1. The product is formed in
    // 64 bits before the mask; from seed 1 the first state is 1103527590, so the first draw is
    // about 0.514.
    const auto draw = [&state] {
        state = quint32((quint64(state) * 1103515245u + 12345u) & 0x7FFFFFFFu);
        return double(state) / 2147483647.0;
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor rising(255, 255, 255, qRound(255 * 0.30));
    const QColor falling(255, 255, 255, qRound(255 * 0.14));
    const QPen wick(QColor(255, 255, 255, qRound(255 * 0.22)), 1.2);
    // One candle each 19 pixels, and one more than needed to reach the right edge: a width of 380
    // gives n = 20 and 21 candles, the last of them starting past the edge.
    const int n = int(std::ceil(w / 19));
    double previous = 0.8 * h;
    for (int i = 0; i <= n; ++i) {
        // A random step of up to 15 % of the height either way plus a steady pull upwards, which
        // over all n + 1 candles adds up to 52 % of the height. The clamp keeps the bodies away
        // from the upper and lower edges.
        const double close
            = std::clamp(previous + (draw() - 0.5) * h * 0.3 - h * 0.52 / (n + 1), 0.14 * h, 0.88 * h);
        const double top = std::min(previous, close);
        const double bottom = std::max(previous, close);
        const double x = 19.0 * i + 5;
        // Each candle takes three draws in a fixed order: close, upper wick, lower wick. Adding or
        // reordering draws changes the chart for every seed.
        const double above = draw() * h * 0.1;
        const double below = draw() * h * 0.1;
        painter.setPen(wick);
        painter.drawLine(QPointF(x + 5.5, top - above), QPointF(x + 5.5, bottom + below));
        painter.setPen(Qt::NoPen);
        // y grows downwards, so a smaller close is a higher one and gets the brighter fill.
        painter.setBrush(close < previous ? rising : falling);
        // The extra 1.5 at the bottom keeps a candle visible when its open and close are equal.
        painter.drawRoundedRect(QRectF(QPointF(x, top), QPointF(x + 11, bottom + 1.5)), 1.5, 1.5);
        previous = close;
    }
    painter.restore();
    return n + 1;
}

TraderCover::TraderCover(workspace::VelkStore* store, QColor avatar, const QString& seedText, const QString& coverPath,
                         QWidget* parent)
    : ThemedWidget(parent), _store(store), _avatar(avatar), _seed(traderCoverNumber(seedText))
{
    setObjectName(QStringLiteral("trader-cover"));
    // A path that fails the member-picture check is never asked for: the
    // plain colour shows.
    const std::optional<QUrl> address
        = store && !coverPath.isEmpty() ? workspace::feedMemberPicture(store->api().origin(), coverPath) : std::nullopt;
    if (!coverPath.isEmpty()) {
        // Unlike the face, the cover keeps its path even when no address came back; only the
        // loading depends on the address.
        _path = coverPath;
        if (address) {
            NetworkPictures& pictures = NetworkPictures::of(*store);
            // Connected before the load, and filtered by path, for the same reasons as in the
            // face.
            connect(&pictures, &NetworkPictures::finished, this, [this](const QString& identity) {
                if (identity == _path)
                    QWidget::update();
            });
            pictures.load(coverPath, *address);
        }
    }
}

void TraderCover::setSeed(const QString& seedText)
{
    const quint32 seed = traderCoverNumber(seedText);
    // Texts that hash to the same number draw the same chart, so no repaint is needed.
    if (seed == _seed)
        return;
    _seed = seed;
    QWidget::update();
}

void TraderCover::paintEvent(QPaintEvent*)
{
    try {
        ++_paints;
        QPainter painter(this);
        const bool dark = themeOf(this).dark;
        QColor ground = _avatar;
        // Each channel is cut to 70 % in the dark theme, so a value of 200 becomes 140, and the
        // result is opaque.
        if (dark)
            ground = QColor::fromRgbF(ground.redF() * 0.7f, ground.greenF() * 0.7f, ground.blueF() * 0.7f);
        // Painted before anything else: it is the ground for the translucent chart, and what
        // remains when no picture can be drawn.
        painter.fillRect(rect(), ground);
        if (charted()) {
            paintTraderCoverChart(painter, QSizeF(size()), _seed);
            return;
        }
        if (!_store)
            return;
        const std::optional<QImage> picture = NetworkPictures::of(*_store).picture(_path);
        // While the picture is still loading the plain colour stays; the finished signal brings
        // the next paint.
        if (!picture || picture->isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF source = picture->size();
        // Fills the cover and cuts the overhang evenly: a picture of 800 by 200 in a cover of 400
        // by 128 is scaled by 0.64 to 512 by 128 and starts at x = -56.
        const qreal scale = std::max(width() / source.width(), height() / source.height());
        const QSizeF drawn = source * scale;
        painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn),
                          *picture);
    } catch (const std::exception&) {
        // A failed paint leaves the plain colour.
    }
}

} // namespace velk::ui

#include "moc_profile_head.cpp"
