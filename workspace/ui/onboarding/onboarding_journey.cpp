/*
 * Builds and paints the onboarding screen: a fixed header above a hero with progress figures, a
 * card for the current step, the list of stations and links to what is open already. Control
 * starts in arrange(), which clears the old child widgets and calls the section builders; these
 * read the stored data and actions and return new widgets that the layouts take over. Colours and
 * fonts are fixed as the widgets are built, so a theme change rebuilds the tree instead of
 * recolouring it. The small widgets in the unnamed namespace draw the shapes, some through the
 * ring and dash painters defined further down.
 */
#include "workspace/ui/onboarding/onboarding_journey.h"

#include "workspace/core/models/icon_points.h"
#include "workspace/ui/chrome/velk_logo.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/market/market_label.h"
#include "workspace/ui/feature_icon/chart_paper.h"
#include "workspace/ui/feature_icon/feature_icon.h"
#include "workspace/ui/theme/icons.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velk::ui {

using onboarding::JourneyFlowNode;
using onboarding::JourneyStation;

namespace {

// Limits the column that holds the header and all sections. arrange() leaves the width beyond it
// empty on both sides.
constexpr int kJourneyMaxWidth = 1120;
// Fixed width of the left scroll area in the two-column arrangement; the right one takes what
// remains.
constexpr int kJourneyLeftWidth = 380;
// Side of a station's tile. stationRow() adds 4 to it for the box around the tile, so that the
// done badge can overhang the corner.
constexpr int kJourneyTile = 40;

// Callers pass wrap as false for the short capital captions, which then stay on one line and ask
// for their full width. Wrapped labels can shrink and grow in height instead.
QLabel* journeyText(const QString& text, const QFont& font, const QColor& colour, bool wrap = true)
{
    QLabel* label = plainLabel(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    setTextColour(label, colour);
    return label;
}

// Installs the layout on the owner, which then owns it and becomes the parent of the widgets added
// to it. The margins are set even when they are zero, because Qt would otherwise use the margins
// of the current style.
QVBoxLayout* journeyColumn(QWidget* owner, int spacing, const QMargins& margins = {})
{
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// The horizontal counterpart of journeyColumn(), with the same ownership and the same explicit
// margins.
QHBoxLayout* journeyRowLayout(QWidget* owner, int spacing, const QMargins& margins = {})
{
    auto* layout = new QHBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// A rounded box in a fill colour with a border of a colour and width.
class JourneyBox : public QWidget {
public:
    JourneyBox(const QColor& fill, const QColor& border, qreal borderWidth, qreal radius)
        : _fill(fill), _border(border), _borderWidth(borderWidth), _radius(radius)
    {
    }
    qreal borderWidth() const { return _borderWidth; }
    const QColor& borderColour() const { return _border; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half of the border would fall outside the widget and be
        // cut off. Moving the path in by half the width keeps it whole: a border of 2 moves it by
        // 1 and covers the outer 2 pixels.
        const qreal inset = _borderWidth / 2;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setBrush(_fill);
        // The pen is switched off for a width of 0, because Qt draws a zero-width pen as a
        // hairline one pixel wide. An invalid border colour, as flow() and stationRow() pass, also
        // means no border.
        painter.setPen(_borderWidth > 0 && _border.isValid() ? QPen(_border, _borderWidth) : QPen(Qt::NoPen));
        painter.drawRoundedRect(box, _radius, _radius);
    }

private:
    QColor _fill, _border;
    qreal _borderWidth, _radius;
};

// A pressable row or card: reachable with Tab, acting on a click, Space,
// Enter or Return, with a light ink under the pointer and a focus ring.
class JourneyPressable : public QWidget {
public:
    // An empty action makes the row inert: it takes no focus, keeps the arrow cursor, paints no
    // ink or ring and ignores clicks and keys. The action is fixed here, so the focus policy and
    // cursor need no later update.
    explicit JourneyPressable(JourneyAction action, qreal radius = 10) : _action(std::move(action)), _radius(radius)
    {
        setFocusPolicy(_action ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Makes Qt send the hover events that event() turns into repaints. Without them the ink
        // would not follow the pointer in and out.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_action || (!underMouse() && !hasFocus()))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        // Ink and ring are independent. With focus alone the fill has an alpha of 0 and just the
        // ring shows; under the pointer without focus there is ink and no ring.
        painter.setBrush(withAlpha(theme.ink(), underMouse() ? 0.05 : 0.0));
        painter.setPen(hasFocus() ? QPen(theme.scheme.primary, 1.5) : QPen(Qt::NoPen));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), _radius, _radius);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The action runs on release and only inside the row, so a press can be called off by
        // dragging away before letting go.
        if (_action && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _action();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (_action && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
                        || event->key() == Qt::Key_Enter)) {
            _action();
            return;
        }
        // Other keys go to the base class, which ignores them so that they reach the parent
        // widgets. The same happens to Space and Enter when there is no action.
        QWidget::keyPressEvent(event);
    }
    bool event(QEvent* event) override
    {
        // Hover events only ask for a repaint here and still go on to the base class. paintEvent()
        // reads underMouse() itself, so no hover state is stored.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // The focus ring is drawn in paintEvent() from hasFocus(), so both gaining and losing
        // focus have to ask for a repaint.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    // May be empty, which is how a row that cannot be pressed is expressed.
    JourneyAction _action;
    qreal _radius;
};

// The progress ring in the hero with its percentage in the middle. Arc and text arrive as separate
// values, so the caller has to derive both from the same counts, as hero() does.
class JourneyRingWidget final : public QWidget {
public:
    JourneyRingWidget(double value, const QString& percent) : _painter(value), _percent(percent)
    {
        setFixedSize(68, 68);
        setObjectName(QStringLiteral("journeyRing"));
    }
    const JourneyRingPainter& ringPainter() const { return _painter; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _painter.paint(painter, size());
        painter.setPen(Qt::white);
        painter.setFont(velkFont(themeOf(this), 15, 700));
        painter.drawText(rect(), Qt::AlignCenter, _percent);
    }

private:
    JourneyRingPainter _painter;
    QString _percent;
};

// A dashed connector line. Only the thickness is fixed, at 2 pixels; the layout decides the
// length, and the painter fits the dashes to whatever size the widget has when it is painted.
class JourneyDashWidget final : public QWidget {
public:
    JourneyDashWidget(const QColor& colour, bool vertical) : _painter(colour, vertical)
    {
        if (vertical)
            setFixedWidth(2);
        else
            setFixedHeight(2);
    }
    const JourneyDashPainter& dashPainter() const { return _painter; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _painter.paint(painter, size());
    }

private:
    JourneyDashPainter _painter;
};

// One segment per station: white at full strength for done, 18 % for
// upcoming and 50 % otherwise.
class JourneySegmentBar final : public QWidget {
public:
    explicit JourneySegmentBar(const std::vector<JourneyStation>& stations, int done)
    {
        // Copies just the states, so painting does not depend on the caller's vector staying
        // alive.
        for (const JourneyStation& station : stations)
            _states.push_back(station.state);
        setFixedHeight(6);
        setObjectName(QStringLiteral("journeySegments"));
        setAccessibleName(QStringLiteral("Account setup"));
        // The bar is pure painting and has no text of its own, so a screen reader gets the count
        // from this description.
        setAccessibleDescription(QStringLiteral("%1 of %2 steps done").arg(done).arg(stations.size()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_states.empty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        constexpr qreal gap = 4;
        const qreal count = qreal(_states.size());
        // The gaps lie between segments only, one fewer than there are segments. With 5 stations
        // and a width of 340, each segment is (340 - 16) / 5 = 64.8 wide; they start 68.8 apart
        // and the last one ends exactly at 340. The empty case has returned above, so count is at
        // least 1.
        const qreal each = (width() - gap * (count - 1)) / count;
        for (std::size_t i = 0; i < _states.size(); ++i) {
            const qreal alpha = _states[i] == JourneyState::done       ? 1.0
                                : _states[i] == JourneyState::upcoming ? 0.18
                                                                       : 0.5;
            painter.setBrush(withAlpha(Qt::white, alpha));
            painter.drawRoundedRect(QRectF(qreal(i) * (each + gap), 0, each, height()), 3, 3);
        }
    }

private:
    std::vector<JourneyState> _states;
};

// The hero's ground: the blue decoration with the paper grid, clipped to its
// rounded shape.
class JourneyHeroBox final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const BoxDecoration decoration = dashboardHeroDecoration();
        decoration.paint(painter, rect());
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), decoration.radius, decoration.radius);
        // The decoration is painted before the clip is set and rounds its own corners. The grid
        // covers the whole rectangle, so it needs the clip, with the decoration's own radius, to
        // stay inside the shape.
        painter.setClipPath(clip);
        ChartPaperPainter::instance().paint(painter, size());
    }
};

// A flow node's circle: filled green with a white check when done, else
// outlined with its own icon in the accent.
class JourneyNodeCircle final : public QWidget {
public:
    JourneyNodeCircle(char32_t icon, bool done, const QColor& accent, const QColor& green, int size)
        : _icon(icon), _done(done), _accent(accent), _green(green)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Leaves room for the outer half of the 1.5 wide outline. The icon sizes follow from this
        // box: a circle of 34 gives a box of 32, a check of 17.6 and an outlined icon of 16.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (_done) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(_green);
            painter.drawEllipse(box);
            paintIcon(painter, box, icons::check, Qt::white, box.width() * 0.55);
            // A done node ends here, so its own icon and the accent are not used at all.
            return;
        }
        painter.setPen(QPen(_accent, 1.5));
        painter.setBrush(themeOf(this).scheme.surface);
        painter.drawEllipse(box);
        paintIcon(painter, box, _icon, _accent, box.width() * 0.5);
    }

private:
    char32_t _icon;
    bool _done;
    QColor _accent, _green;
};

// A centred text of at most two lines, the second cut with an ellipsis.
class JourneyTwoLines final : public QWidget {
public:
    JourneyTwoLines(const QString& text, const QFont& font, const QColor& colour) : _text(text), _colour(colour)
    {
        setFont(font);
        // Room for two lines is reserved even when the text fills one, so that nodes standing side
        // by side in flow() keep the same height. Rounding up avoids cutting off the last fraction
        // of a line.
        setFixedHeight(int(std::ceil(QFontMetricsF(font).lineSpacing() * 2)));
        setMinimumWidth(40);
        // Carries the whole text, since the painted one may end in an ellipsis.
        setAccessibleName(text);
    }
    // Breaks the text for the present width. The layout engine finds where the first line ends;
    // everything after that point becomes the second line and is shortened by the font metrics. It
    // runs again on each paint, so a resize needs no extra handling.
    QStringList lines() const
    {
        QStringList result;
        QTextLayout layout(_text, font());
        QTextOption option(Qt::AlignHCenter);
        // Prefers to break between words but splits a single word that is wider than the cell,
        // which would otherwise run past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Keeps the line width positive for a widget that has no width yet.
        const qreal width = std::max(1, this->width());
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (i == 1) {
                // Takes all the remaining text, not just what the layout would put on line two.
                // Otherwise a third line's words would vanish without an ellipsis to show that
                // something is missing.
                result << QFontMetricsF(font()).elidedText(_text.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            result << _text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return result;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(_colour);
        painter.setFont(font());
        const qreal lineHeight = QFontMetricsF(font()).lineSpacing();
        const QStringList shown = lines();
        for (int i = 0; i < shown.size(); ++i)
            painter.drawText(QRectF(0, i * lineHeight, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                             shown[i]);
    }

private:
    QString _text;
    QColor _colour;
};

// Draws its widget in greyscale at half strength: the tile of a station still
// ahead.
class JourneyGreyEffect final : public QGraphicsEffect {
protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        // The pixmap comes in device pixels together with its device position. That is why the
        // painter's transform is reset before the image is drawn; with the transform left on, the
        // position would be applied on top of it a second time.
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset);
        // This format holds 32 bits per pixel with colours not multiplied by alpha. The loop
        // depends on both: it reads each scan line as QRgb values, and takes the grey from the
        // true colour even where an edge is partly transparent.
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // qGray weighs the channels 11, 16 and 5 out of 32, so pure red (255, 0, 0)
                // becomes 2805 / 32 = 87 in all three channels. The alpha is carried over, which
                // keeps the tile's rounded edges.
                const int grey = qGray(line[x]);
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
            }
        }
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setOpacity(0.5);
        painter->drawImage(offset, image);
        painter->restore();
    }
};

// Reuses the flow circle in its done state. Because done is true, the icon and accent arguments
// have no effect and the badge is a green disc with a white check.
QWidget* journeyDoneBadge(const QColor& green, int size)
{
    auto* badge = new JourneyNodeCircle(icons::check, true, green, green, size);
    badge->setObjectName(QStringLiteral("journeyDoneBadge"));
    return badge;
}

// The upcoming state yields an empty string, since stationRow() shows a bare icon for it instead
// of a pill. The switch has no default, so compilers that check enum switches can point out a
// newly added state.
QString journeyPillLabel(JourneyState state)
{
    switch (state) {
    case JourneyState::done: return QStringLiteral("Done");
    case JourneyState::current: return QStringLiteral("Now");
    case JourneyState::working: return QStringLiteral("In progress");
    case JourneyState::attention: return QStringLiteral("Needs a fix");
    case JourneyState::upcoming: break;
    }
    return {};
}

// Unlike the label, this has an answer for the upcoming state too: the dashed circle, which
// stationRow() draws as a plain glyph.
char32_t journeyPillIcon(JourneyState state)
{
    switch (state) {
    case JourneyState::done: return icons::checkCircle2;
    case JourneyState::current: return icons::arrowRight;
    case JourneyState::working: return icons::loader2;
    case JourneyState::attention: return icons::triangleExclamationPoint;
    case JourneyState::upcoming: break;
    }
    return icons::circleDashed;
}

// Wraps a column in a borderless, vertically scrolling area and hands the content over to it. The
// content follows the width of the viewport, so wrapped labels reflow and no horizontal scroll bar
// is needed.
QScrollArea* journeyScroll(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns background filling on for the widget it receives.
    // With the fill off, the screen's own background shows between the cards.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

// ---- painters ---------------------------------------------------------------

double JourneyRingPainter::sweepDegrees() const
{
    // The finite check comes first because clamping a NaN would give NaN back. Values outside 0 to
    // 1 are limited, so the arc covers at most one full turn. Two of five steps give 0.4 and a
    // sweep of 144 degrees.
    const double value = std::isfinite(_value) ? std::clamp(_value, 0.0, 1.0) : 0.0;
    return 360.0 * value;
}

void JourneyRingPainter::paint(QPainter& painter, const QSizeF& size) const
{
    constexpr qreal stroke = 6;
    // The stroke is centred on the ellipse, so the ellipse is smaller by one full stroke, half on
    // each side. In a widget of 68 the side is 62, the box runs from 3 to 65 and the stroke
    // touches the edges at 0 and 68.
    const qreal side = std::min(size.width(), size.height()) - stroke;
    if (side <= 0)
        return;
    const QRectF box((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(Qt::white, 0.22), stroke));
    painter.drawEllipse(box);
    const double sweep = sweepDegrees();
    // A zero sweep draws no arc at all and leaves just the faint track.
    if (sweep > 0) {
        painter.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles counter-clockwise from 3 o'clock in 1/16 degrees.
        painter.drawArc(box, 90 * 16, -int(std::lround(sweep * 16)));
    }
    painter.restore();
}

void JourneyDashPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const qreal length = _vertical ? size.height() : size.width();
    const qreal cross = _vertical ? size.width() : size.height();
    if (length <= 0 || cross <= 0)
        return;
    const qreal thickness = std::min<qreal>(cross, 2);
    painter.save();
    painter.setPen(QPen(_colour, thickness, Qt::SolidLine, Qt::RoundCap));
    const qreal middle = cross / 2;
    // Round caps reach half the thickness past each end, so the dashes are
    // drawn that much shorter to keep their pitch.
    const qreal cap = thickness / 2;
    // The loop steps by the full pitch and cuts the last dash at the end of the line.
    for (qreal at = 0; at < length; at += dash + gap) {
        const qreal from = at + cap;
        const qreal to = std::min(at + dash, length) - cap;
        // A remainder shorter than the thickness has no room for its two round caps and is
        // dropped. With a thickness of 2 and 1 pixel left, from would be at + 1 and to would be
        // at, so the loop ends.
        if (to < from)
            break;
        if (_vertical)
            painter.drawLine(QPointF(middle, from), QPointF(middle, to));
        else
            painter.drawLine(QPointF(from, middle), QPointF(to, middle));
    }
    painter.restore();
}

void JourneyButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A push button reacts to Space by itself, but to Enter and Return only as a dialog's
        // default button. animateClick() shows the button pressed and then emits clicked, so both
        // keys reach the same handler as the mouse.
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// ---- the screen ---------------------------------------------------------------

OnboardingJourney::OnboardingJourney(OnboardingJourneyData data, std::vector<JourneyOpenPage> openNow,
                                     JourneyAction onFund, JourneyAction onHelp, JourneyAction onSignOut,
                                     QWidget* parent)
    : AdaptiveWidget(parent), _data(std::move(data)), _openNow(std::move(openNow)), _onFund(std::move(onFund)),
      _onHelp(std::move(onHelp)), _onSignOut(std::move(onSignOut))
{
    setObjectName(QStringLiteral("onboardingJourney"));
    setAutoFillBackground(true);
    // Comes last because the section builders read the data and actions stored above.
    rearrange(true);
}

// Rounds to the nearest whole percent, with halves going up: 2 of 3 gives 67%, 1 of 8 is 12.5 and
// gives 13%. No stations gives 0% instead of a division by zero.
QString OnboardingJourney::percentText(int done, int stations)
{
    const double share = stations > 0 ? double(done) / double(stations) : 0.0;
    return QStringLiteral("%1%").arg(std::lround(share * 100));
}

// Completion wins over every other state. The check for an empty list comes before current(),
// which needs a station to return.
QColor OnboardingJourney::stepAccent(const OnboardingJourneyData& data)
{
    if (data.complete())
        return accent::green;
    if (!data.stations.empty() && data.current().state == JourneyState::attention)
        return accent::red;
    return accent::blue;
}

// Adapts a fixed accent colour to the present theme. The result is stored in the built widgets, so
// it holds until the next rebuild.
QColor OnboardingJourney::tone(const QColor& colour) const
{
    return velkTone(themeOf(this), colour);
}

// Returns 1 for two columns and 0 for a single one, the values arrange() tells apart. The limit
// itself already counts as wide.
int OnboardingJourney::arrangementFor(int width) const
{
    return width >= twoColumnsFrom ? 1 : 0;
}

// Sets the window colour and then rebuilds, because the sections hold colours, fonts and icons
// taken from the old theme. The rebuild is skipped while arrangement() is negative.
void OnboardingJourney::applyTheme()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, themeOf(this).scaffoldBackground);
    setPalette(palette);
    if (arrangement() >= 0)
        rearrange(true);
}

// Replaces the whole content. Because everything is built anew, widgets must not be kept in
// pointers across a call, and focus or scroll positions inside the old ones are lost.
void OnboardingJourney::arrange(int arrangement)
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Deletion waits for the event loop, since the rebuild may have been set off by a button
        // in this very tree whose click handler is still running. Detaching the child at once
        // takes it out of this widget straight away, so old and new content do not mix.
        child->deleteLater();
        child->setParent(nullptr);
    }
    auto* outer = journeyRowLayout(this, 0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("journeyColumn"));
    column->setMaximumWidth(kJourneyMaxWidth);
    // The bottom margin is 0 here and 20 inside each scrolled column instead, so cards scroll
    // right down to the window's edge and still have space after the last one.
    auto* inner = journeyColumn(column, 16, QMargins(20, 16, 20, 0));
    inner->addWidget(header());

    // Each column gets a scroll area of its own, so a long path can be scrolled while the step
    // card stays in view. The header sits outside both and stays put.
    if (arrangement == 1) {
        auto* left = new QWidget;
        auto* leftLayout = journeyColumn(left, 16, QMargins(0, 0, 0, 20));
        leftLayout->addWidget(hero());
        leftLayout->addWidget(path());
        leftLayout->addStretch(1);
        QScrollArea* leftScroll = journeyScroll(left);
        leftScroll->setObjectName(QStringLiteral("journeyLeftColumn"));
        leftScroll->setFixedWidth(kJourneyLeftWidth);

        auto* right = new QWidget;
        auto* rightLayout = journeyColumn(right, 16, QMargins(0, 0, 0, 20));
        rightLayout->addWidget(stepCard());
        // The private fund appears once: openNowCard() adds it as its last row, and the separate
        // link is used only when there is no such card. The single column below follows the same
        // rule.
        if (!_openNow.empty())
            rightLayout->addWidget(openNowCard());
        else if (_onFund)
            rightLayout->addWidget(fundLink());
        if (_onHelp)
            rightLayout->addWidget(helpLink());
        rightLayout->addStretch(1);
        QScrollArea* rightScroll = journeyScroll(right);
        rightScroll->setObjectName(QStringLiteral("journeyRightColumn"));

        auto* columns = new QWidget;
        auto* columnsLayout = journeyRowLayout(columns, 20);
        columnsLayout->addWidget(leftScroll);
        columnsLayout->addWidget(rightScroll, 1);
        inner->addWidget(columns, 1);
    } else {
        auto* single = new QWidget;
        auto* layout = journeyColumn(single, 16, QMargins(0, 0, 0, 20));
        layout->addWidget(hero());
        // In one column the step card comes before the path, so the next thing to do is reached
        // without scrolling past all stations.
        layout->addWidget(stepCard());
        if (!_openNow.empty())
            layout->addWidget(openNowCard());
        layout->addWidget(path());
        if (_openNow.empty() && _onFund)
            layout->addWidget(fundLink());
        if (_onHelp)
            layout->addWidget(helpLink());
        layout->addStretch(1);
        QScrollArea* scroll = journeyScroll(single);
        scroll->setObjectName(QStringLiteral("journeySingleColumn"));
        inner->addWidget(scroll, 1);
    }
    // The column takes the whole width up to its limit; the rest is shared
    // evenly on both sides.
    outer->addStretch(1);
    // The large stretch gives the column nearly everything until its maximum is reached. At a
    // width of 1400 it stops at 1120 and the two outer stretches get 140 each.
    outer->addWidget(column, 1000);
    outer->addStretch(1);
}

QWidget* OnboardingJourney::header()
{
    const VelkTheme& theme = themeOf(this);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("journeyHeader"));
    auto* layout = journeyRowLayout(bar, 10);

    auto* mark = new QLabel;
    mark->setObjectName(QStringLiteral("journeyMark"));
    mark->setFixedSize(32, 32);
    // Twice the pixels with a device pixel ratio of 2 keeps the mark sharp on dense screens.
    // Painting still uses logical units, which is why the gradient, the square and the logo below
    // are laid out within 32 by 32.
    QPixmap square(32 * 2, 32 * 2);
    square.setDevicePixelRatio(2);
    square.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 32, 32);
        gradient.setColorAt(0, QColor::fromRgba(0xFF2052B8));
        gradient.setColorAt(1, QColor::fromRgba(0xFF3D8CC1));
        painter.setBrush(gradient);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, 32, 32), 8, 8);
        paintVelkLogo(painter, QRectF(6, 6, 20, 20));
    }
    mark->setPixmap(square);
    layout->addWidget(mark);

    auto* name = new ElidedText(QStringLiteral("Quenzar Velk"));
    name->setObjectName(QStringLiteral("journeyAppName"));
    name->setFont(velkFont(theme, 16, 700));
    name->setColour(theme.ink());
    layout->addWidget(name, 1);

    // Builds a square button without text; the tip doubles as the accessible name. An empty action
    // leaves the button visible but disabled, which can happen for signing out, while the help
    // button is left out altogether.
    const auto iconButton = [&](const QString& key, const QString& tip, char32_t icon, const JourneyAction& action) {
        auto* button = new JourneyButton;
        setButtonKind(button, ButtonKind::text);
        button->setObjectName(key);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setIcon(glyphIcon(icon, theme.ink()));
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(36, 36);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setEnabled(bool(action));
        if (action)
            QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
        return button;
    };
    if (_onHelp)
        layout->addWidget(iconButton(QStringLiteral("journeyHelp"), QStringLiteral("Get help"), icons::circleHelp,
                                     _onHelp));
    layout->addWidget(iconButton(QStringLiteral("journeySignOut"), QStringLiteral("Sign out"), icons::logOut,
                                 _onSignOut));
    return bar;
}

QWidget* OnboardingJourney::hero()
{
    // The theme supplies only the fonts here. The text colours are fixed whites, because they
    // stand on the hero's blue ground and not on a theme surface.
    const VelkTheme& theme = themeOf(this);
    auto* box = new JourneyHeroBox;
    box->setObjectName(QStringLiteral("journeyHero"));
    auto* layout = journeyColumn(box, 12, QMargins(20, 20, 20, 18));

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    const QString greeting = _data.name.isEmpty() ? QStringLiteral("WELCOME")
                                                  : QStringLiteral("WELCOME, ") + _data.name.toUpper();
    auto* greet = new ElidedText(greeting);
    greet->setObjectName(QStringLiteral("journeyGreeting"));
    greet->setFont(velkFont(theme, 11, 700, 1.6));
    greet->setColour(withAlpha(Qt::white, 0.8));
    words->addWidget(greet);
    QLabel* headline = journeyText(_data.complete() ? QStringLiteral("Your account is ready")
                                                    : QStringLiteral("Let\u2019s get your account ready"),
                                   velkFont(theme, 22, 700), Qt::white);
    headline->setObjectName(QStringLiteral("journeyHeadline"));
    words->addWidget(headline);
    top->addLayout(words, 1);
    const int stations = int(_data.stations.size());
    // Computed the same way as in percentText(), so the arc and the number inside it agree. With
    // no stations both are zero.
    const double share = stations > 0 ? double(_data.done()) / double(stations) : 0.0;
    top->addWidget(new JourneyRingWidget(share, percentText(_data.done(), stations)), 0, Qt::AlignTop);
    layout->addLayout(top);

    layout->addWidget(new JourneySegmentBar(_data.stations, _data.done()));

    QString caption = QStringLiteral("%1 of %2 steps done").arg(_data.done()).arg(stations);
    // The next step is named only while one is left; the list check guards current().
    if (!_data.complete() && !_data.stations.empty())
        caption += QStringLiteral("  \u00b7  Next: ") + _data.current().title;
    auto* captionText = new ElidedText(caption);
    captionText->setObjectName(QStringLiteral("journeyCaption"));
    captionText->setFont(velkFont(theme, 12, 500));
    captionText->setColour(withAlpha(Qt::white, 0.85));
    layout->addWidget(captionText);
    return box;
}

QWidget* OnboardingJourney::stepCard()
{
    const VelkTheme& theme = themeOf(this);
    const QColor accentColour = tone(stepAccent(_data));
    // Only a current step that needs a fix gives the card an accent border of 2; otherwise it has
    // the neutral outline of 1.
    const bool attention = !_data.complete() && !_data.stations.empty()
                           && _data.current().state == JourneyState::attention;
    auto* card = new JourneyBox(theme.scheme.surface, attention ? accentColour : theme.scheme.outlineVariant,
                                attention ? 2.0 : 1.0, 12);
    card->setObjectName(QStringLiteral("journeyStepCard"));
    // The box type is local to this file, so its border is also published as properties that can
    // be read through a plain QWidget.
    card->setProperty("journeyBorderWidth", card->borderWidth());
    card->setProperty("journeyBorderColour", card->borderColour());
    auto* layout = journeyColumn(card, 12, QMargins(20, 20, 20, 20));
    // Without stations the card stays an empty frame. From here on current() has a station to
    // return.
    if (_data.stations.empty())
        return card;
    const JourneyStation& current = _data.current();
    const int stations = int(_data.stations.size());

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new FeatureIcon(current.page, current.icon, 44));
    QString caption;
    if (_data.complete()) {
        caption = QStringLiteral("ALL %1 STEPS DONE").arg(stations);
    } else {
        // The index counts from 0 and the caption from 1, so index 2 of 5 stations reads STEP 3 OF
        // 5.
        caption = QStringLiteral("STEP %1 OF %2").arg(_data.currentIndex() + 1).arg(stations);
        if (current.state == JourneyState::working)
            caption += QStringLiteral("  \u00b7  IN PROGRESS");
        else if (current.state == JourneyState::attention)
            caption += QStringLiteral("  \u00b7  NEEDS A FIX");
    }
    QLabel* captionLabel = journeyText(caption, velkFont(theme, 11, 700, 1.4), accentColour, false);
    captionLabel->setObjectName(QStringLiteral("journeyStepCaption"));
    top->addWidget(captionLabel, 1);
    layout->addLayout(top);

    QLabel* title = journeyText(_data.title, velkFont(theme, 20, 700), theme.ink());
    title->setObjectName(QStringLiteral("journeyTitle"));
    layout->addWidget(title);
    QLabel* detail = journeyText(_data.detail, velkFont(theme, 14), theme.muted());
    detail->setObjectName(QStringLiteral("journeyDetail"));
    layout->addWidget(detail);

    if (!_data.flow.empty())
        layout->addWidget(flow(accentColour));

    // Three cases: no value means no bar, a negative value means busy with no known share, and
    // anything else is a share from 0 to 1.
    if (_data.progress) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("journeyProgress"));
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        if (*_data.progress < 0) {
            // Qt shows a bar with equal minimum and maximum as a moving busy indicator.
            bar->setRange(0, 0);
        } else {
            bar->setRange(0, 1000);
            // The bar counts in whole numbers, so the share is spread over 1000 steps for smooth
            // movement: 0.375 becomes 375. Values above 1 fill the bar and do not leave its range.
            bar->setValue(int(std::lround(std::clamp(*_data.progress, 0.0, 1.0) * 1000)));
        }
        // The track needs the name format with alpha to keep its 15 % strength; the plain name()
        // used for the chunk leaves alpha out.
        bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }"
                                          "QProgressBar::chunk { border-radius: 2px; background: %2; }")
                               .arg(withAlpha(accentColour, 0.15).name(QColor::HexArgb), accentColour.name()));
        layout->addWidget(bar);
    }

    if (!_data.haveReady.isEmpty()) {
        auto* ready = new QWidget;
        ready->setObjectName(QStringLiteral("journeyHaveReady"));
        auto* readyLayout = journeyColumn(ready, 6);
        readyLayout->addWidget(journeyText(QStringLiteral("HAVE THIS READY"), velkFont(theme, 11, 700, 1.4),
                                           theme.muted(), false));
        for (const QString& item : _data.haveReady) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(new IconGlyph(icons::checkCircle2, 16, accentColour), 0, Qt::AlignTop);
            line->addWidget(journeyText(item, velkFont(theme, 14), theme.ink()), 1);
            readyLayout->addLayout(line);
        }
        layout->addWidget(ready);
    }

    // The label decides whether the button exists, the callback whether it can be pressed. A label
    // alone gives a visible but disabled button. The second button below works the same way.
    if (_data.actionLabel) {
        auto* button = new JourneyButton(*_data.actionLabel);
        button->setObjectName(QStringLiteral("journeyAction"));
        setButtonKind(button, ButtonKind::filled);
        button->setIcon(glyphIcon(icons::arrowRight, theme.filledButton.foreground));
        button->setLayoutDirection(Qt::RightToLeft); // the icon trails the text
        button->setEnabled(bool(_data.onAction));
        // The callback is copied into the handler, so the click does not depend on the stored data
        // staying unchanged.
        if (_data.onAction)
            QObject::connect(button, &QPushButton::clicked, button, [action = _data.onAction] { action(); });
        layout->addWidget(button);
    }
    if (_data.secondaryLabel) {
        auto* button = new JourneyButton(*_data.secondaryLabel);
        button->setObjectName(QStringLiteral("journeySecondary"));
        setButtonKind(button, ButtonKind::outlined);
        button->setEnabled(bool(_data.onSecondary));
        if (_data.onSecondary)
            QObject::connect(button, &QPushButton::clicked, button, [action = _data.onSecondary] { action(); });
        layout->addWidget(button);
    }
    if (_data.note) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("journeyNote"));
        auto* lineLayout = journeyRowLayout(line, 8);
        lineLayout->addWidget(new IconGlyph(icons::info, 14, theme.muted()), 0, Qt::AlignTop);
        lineLayout->addWidget(journeyText(*_data.note, velkFont(theme, 12), theme.muted()), 1);
        layout->addWidget(line);
    }
    return card;
}

// Draws the step's nodes as cells of equal width joined by dashed connectors, one fewer than there
// are nodes. A connector takes its colour from the node on its left, so green runs on up to the
// first node that is not done.
QWidget* OnboardingJourney::flow(const QColor& accentColour)
{
    const VelkTheme& theme = themeOf(this);
    const QColor green = tone(accent::green);
    auto* panel = new JourneyBox(withAlpha(accentColour, 0.06), QColor(), 0, 10);
    panel->setObjectName(QStringLiteral("journeyFlow"));
    auto* layout = journeyRowLayout(panel, 0, QMargins(12, 12, 12, 10));
    constexpr int circle = 34;
    for (std::size_t i = 0; i < _data.flow.size(); ++i) {
        const JourneyFlowNode& node = _data.flow[i];
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("journeyFlowNode"));
        auto* cellLayout = journeyColumn(cell, 6);
        cellLayout->addWidget(new JourneyNodeCircle(node.icon, node.done, accentColour, green, circle), 0,
                              Qt::AlignHCenter);
        cellLayout->addWidget(new JourneyTwoLines(node.label, velkFont(theme, 12, 500), theme.ink()));
        layout->addWidget(cell, 1);
        if (i + 1 < _data.flow.size()) {
            auto* connector = new QWidget;
            // The top margin centres the line on the circles: 34 / 2 - 1 = 16, and the dashes are
            // 2 high, so they cover 16 to 18 around the centre at 17. This relies on cell and
            // connector both starting at the top without a margin.
            auto* connectorLayout = journeyColumn(connector, 0, QMargins(0, circle / 2 - 1, 0, 0));
            auto* dashes = new JourneyDashWidget(node.done ? green : withAlpha(theme.muted(), 0.5), false);
            dashes->setObjectName(QStringLiteral("journeyFlowConnector"));
            connectorLayout->addWidget(dashes);
            connectorLayout->addStretch(1);
            connector->setFixedWidth(28);
            layout->addWidget(connector);
        }
    }
    return panel;
}

QWidget* OnboardingJourney::path()
{
    const VelkTheme& theme = themeOf(this);
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("journeyPath"));
    // Spacing is 0 because each row brings its own space below the text. A gap here would break
    // the connector line between two tiles.
    auto* layout = journeyColumn(section, 0);
    QLabel* label = journeyText(QStringLiteral("YOUR PATH"), velkFont(theme, 11, 700, 1.4), theme.muted(), false);
    layout->addWidget(label);
    layout->addSpacing(10);
    // Positions are counted from 1 and appear in both the title and the object name. The last row
    // is told so because it has no connector.
    for (std::size_t i = 0; i < _data.stations.size(); ++i)
        layout->addWidget(stationRow(_data.stations[i], int(i) + 1, i + 1 == _data.stations.size()));
    return section;
}

// Lays out one station as two parts: a tile with the connector below it on the left, and title,
// state and detail on the right. The taller text sets the row's height, and the connector
// stretches to match.
QWidget* OnboardingJourney::stationRow(const JourneyStation& station, int position, bool last)
{
    const VelkTheme& theme = themeOf(this);
    const QColor green = tone(accent::green);
    const bool done = station.state == JourneyState::done;
    const bool upcoming = station.state == JourneyState::upcoming;

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("journeyStation%1").arg(position));
    auto* layout = journeyRowLayout(row, 12);

    auto* left = new QWidget;
    left->setFixedWidth(kJourneyTile + 4);
    auto* leftLayout = journeyColumn(left, 4);
    auto* tileBox = new QWidget;
    tileBox->setFixedSize(kJourneyTile + 4, kJourneyTile + 4);
    // Placed by hand in the top left corner of its box and not by a layout, so the badge can
    // overlap it.
    auto* tile = new FeatureIcon(station.page, station.icon, kJourneyTile, tileBox);
    tile->move(0, 0);
    if (upcoming)
        tile->setGraphicsEffect(new JourneyGreyEffect);
    if (done) {
        QWidget* badge = journeyDoneBadge(green, 16);
        badge->setParent(tileBox);
        // The badge is 16 wide and starts at 40 - 12 = 28, so it ends at 44, the edge of the box,
        // and overhangs the tile by 4. It is created after the tile and therefore lies on top of
        // it.
        badge->move(kJourneyTile - 12, kJourneyTile - 12);
    }
    leftLayout->addWidget(tileBox, 0, Qt::AlignHCenter);
    if (!last) {
        QWidget* connector = nullptr;
        // A finished station has a solid green line to the next one; all others have a faint
        // dashed one.
        if (done) {
            connector = new JourneyBox(green, QColor(), 0, 1);
            connector->setFixedWidth(2);
        } else {
            connector = new JourneyDashWidget(withAlpha(theme.muted(), 0.5), true);
        }
        connector->setObjectName(QStringLiteral("journeyStationConnector"));
        connector->setMinimumHeight(14);
        // The stretch lets the line fill the height left under the tile. Only the horizontal
        // alignment is given, since a vertical one would keep it at its preferred height.
        leftLayout->addWidget(connector, 1, Qt::AlignHCenter);
    } else {
        leftLayout->addStretch(1);
    }
    layout->addWidget(left);

    auto* right = new QWidget;
    // The space between stations is part of the row, so that the connector on the left runs
    // through it. The last row needs none.
    auto* rightLayout = journeyColumn(right, 4, QMargins(0, 2, 0, last ? 0 : 16));
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    QLabel* title = journeyText(QStringLiteral("%1. %2").arg(position).arg(station.title), velkFont(theme, 14, 700),
                                upcoming ? theme.muted() : theme.ink());
    title->setObjectName(QStringLiteral("journeyStationTitle"));
    titleLine->addWidget(title, 1);
    if (upcoming) {
        titleLine->addWidget(new IconGlyph(journeyPillIcon(station.state), 14, withAlpha(theme.muted(), 0.7)));
    } else {
        const QColor colour = done                                          ? accent::green
                              : station.state == JourneyState::attention ? accent::red
                                                                          : accent::blue;
        auto* pill = new Pill(journeyPillLabel(station.state), colour, journeyPillIcon(station.state));
        pill->setObjectName(QStringLiteral("journeyStationPill"));
        titleLine->addWidget(pill);
    }
    rightLayout->addLayout(titleLine);
    // A finished station shows its fact, if it has one, in place of the description.
    QLabel* detail = journeyText(done && station.fact ? *station.fact : station.detail, velkFont(theme, 12),
                                 theme.muted());
    detail->setObjectName(QStringLiteral("journeyStationDetail"));
    rightLayout->addWidget(detail);
    layout->addWidget(right, 1);
    return row;
}

QWidget* OnboardingJourney::openNowCard()
{
    const VelkTheme& theme = themeOf(this);
    auto* card = new JourneyBox(theme.scheme.surface, theme.scheme.outlineVariant, 1, 12);
    card->setObjectName(QStringLiteral("journeyOpenNow"));
    auto* layout = journeyColumn(card, 0, QMargins(16, 16, 16, 10));
    layout->addWidget(journeyText(QStringLiteral("OPEN NOW"), velkFont(theme, 11, 700, 1.4), tone(accent::green),
                                  false));
    layout->addSpacing(4);
    layout->addWidget(
        journeyText(QStringLiteral("Yours already. No trading account needed."), velkFont(theme, 13), theme.muted()));
    layout->addSpacing(8);

    // Shared by all calls of addRow, the fund row included, so a divider stands between rows and
    // none above the first.
    bool firstRow = true;
    const auto addRow = [&](const QString& key, const QString& page, char32_t icon, const QString& title,
                            const QString& detail, const JourneyAction& action) {
        if (!firstRow)
            layout->addWidget(makeDivider());
        firstRow = false;
        auto* row = new JourneyPressable(action);
        row->setObjectName(key);
        row->setAccessibleName(title);
        auto* rowLayout = journeyRowLayout(row, 12, QMargins(6, 10, 6, 10));
        rowLayout->addWidget(new FeatureIcon(page, icon, 36));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(journeyText(title, velkFont(theme, 14, 700), theme.ink()));
        texts->addWidget(journeyText(detail, velkFont(theme, 12), theme.muted()));
        rowLayout->addLayout(texts, 1);
        rowLayout->addWidget(new IconGlyph(icons::chevronRight, 16, theme.muted()));
        layout->addWidget(row);
    };
    // The title also selects the feature icon and completes the object name, so two pages with the
    // same title would share a name.
    for (const JourneyOpenPage& page : _openNow)
        addRow(QStringLiteral("setup-path-open-") + page.title, page.title, page.icon, page.title, page.detail,
               page.onOpen);
    if (_onFund)
        addRow(QStringLiteral("setup-path-fund"), QStringLiteral("Private fund"), icons::vault,
               QStringLiteral("Private fund"), QStringLiteral("By application. It does not wait for the steps."),
               _onFund);
    return card;
}

// The stand-alone form of the fund row in openNowCard(), under the same object name. arrange()
// builds one or the other, so a search by that name finds a single row.
QWidget* OnboardingJourney::fundLink()
{
    const VelkTheme& theme = themeOf(this);
    auto* card = new JourneyBox(theme.scheme.surface, theme.scheme.outlineVariant, 1, 12);
    auto* holder = journeyColumn(card, 0, QMargins(6, 6, 6, 6));
    auto* row = new JourneyPressable(_onFund);
    row->setObjectName(QStringLiteral("setup-path-fund"));
    row->setAccessibleName(QStringLiteral("Private fund"));
    auto* layout = journeyRowLayout(row, 12, QMargins(10, 10, 10, 10));
    layout->addWidget(new FeatureIcon(QStringLiteral("Private fund"), icons::vault, 36));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(journeyText(QStringLiteral("Private fund"), velkFont(theme, 14, 700), theme.ink()));
    texts->addWidget(journeyText(QStringLiteral("By application. It does not wait for the steps above."),
                                 velkFont(theme, 12), theme.muted()));
    layout->addLayout(texts, 1);
    layout->addWidget(new IconGlyph(icons::chevronRight, 16, theme.muted()));
    holder->addWidget(row);
    return card;
}

// Expects the help action to be set, as arrange() checks before calling; the handler runs it
// without a test of its own. The stretches on both sides keep the button centred at its natural
// width.
QWidget* OnboardingJourney::helpLink()
{
    const VelkTheme& theme = themeOf(this);
    auto* button = new JourneyButton(QStringLiteral("Stuck on a step? Message the Quenzar Team"));
    button->setObjectName(QStringLiteral("journeyHelpLink"));
    setButtonKind(button, ButtonKind::text);
    button->setIcon(glyphIcon(icons::messageCircle, theme.scheme.primary));
    QObject::connect(button, &QPushButton::clicked, button, [action = _onHelp] { action(); });
    auto* holder = new QWidget;
    auto* layout = journeyRowLayout(holder, 0);
    layout->addStretch(1);
    layout->addWidget(button);
    layout->addStretch(1);
    return holder;
}

} // namespace velk::ui

#include "moc_onboarding_journey.cpp"
