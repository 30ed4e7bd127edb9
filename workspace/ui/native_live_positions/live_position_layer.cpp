/*
 * Draws a broker position over a live chart as dashed price lines with label cards, and turns
 * drags and taps on the cards into requests to the host. setInputs() replaces the inputs as a
 * whole; rebuild() then derives lines, hit boxes and card contents, and painting works from that
 * result. Cards pass presses, moves and releases to the layer, which holds the drag state and
 * snaps prices to the tick. The position itself is not changed here: a finished drag or a button
 * press ends in a host callback. A timer rechecks the age of the book, because editing must end
 * once it is stale.
 */
#include "workspace/ui/native_live_positions/live_position_layer.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trading_decimal.h"
#include "workspace/core/platform/clock.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QToolButton>
#include <QTouchEvent>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cmath>

namespace velk::ui {

namespace {

// Equal to NativeBrokerPosition::priceLimit, so a dragged price stays within the range that read()
// accepts.
constexpr double layerPriceLimit = 1e12;
// Bounds the price counted in ticks. It lies just under 2^53, up to which a double holds each
// whole number exactly.
constexpr double layerTickLimit = 9e15;
constexpr qreal layerDisabledOpacity = 0.35;
// Margin in logical pixels that the shadow image adds on each side of a card; cardShadow() also
// uses it as its number of layers.
constexpr double layerShadowReach = 4;

QColor layerAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

QFont layerFont(int pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Together with the content comparison this decides whether a card may keep its painted image, so
// a colour that the card paints with must be compared here.
bool sameLayerColors(const NativeLivePositionColors& a, const NativeLivePositionColors& b)
{
    return a.card == b.card && a.text == b.text && a.entry == b.entry && a.loss == b.loss && a.profit == b.profit;
}

QString layerLevelTitle(NativeProtectionLevel level)
{
    return level == NativeProtectionLevel::stopLoss ? QStringLiteral("Stop loss") : QStringLiteral("Take profit");
}

} // namespace

// --- Colours and lines ----------------------------------------------------------------

NativeLivePositionColors NativeLivePositionColors::of(bool dark)
{
    if (dark) {
        return {QColor(0x14, 0x20, 0x2B), QColor(0xE2, 0xEA, 0xF2), QColor(0x83, 0xB8, 0xFF), QColor(0xFF, 0x83, 0x98),
                QColor(0x43, 0xD4, 0xB3)};
    }
    return {QColor(Qt::white), QColor(0x23, 0x33, 0x47), QColor(0x28, 0x6B, 0xBB), QColor(0xBA, 0x34, 0x52),
            QColor(0x00, 0x7E, 0x68)};
}

void paintNativePositionLines(QPainter& painter, const std::vector<NativePositionLine>& lines, double width,
                              double height)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const NativePositionLine& line : lines) {
        // Written as a negated range test so that a NaN position is skipped too, along with lines
        // above or below the plot.
        if (!(line.y >= 0 && line.y <= height)) {
            continue;
        }
        QPen pen(layerAlpha(line.color, line.faded ? 0.35 : 0.6));
        pen.setWidthF(1);
        // A cosmetic pen takes the rasteriser's direct line path, not the stroker.
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        // 5-pixel dashes and gaps from x = 0, the last cut at the width.
        pen.setDashPattern({5, 5});
        painter.setPen(pen);
        painter.drawLine(QPointF(0, line.y), QPointF(width, line.y));
        // A card pushed away from its price gets a solid vertical connector from the line to the
        // card's centre; up to 2 pixels of offset the two still read as one.
        if (std::abs(line.cardCentre - line.y) > 2) {
            pen.setStyle(Qt::SolidLine);
            painter.setPen(pen);
            painter.drawLine(QPointF(width - NativeLivePositionLayer::edge, line.y),
                             QPointF(width - NativeLivePositionLayer::edge, line.cardCentre));
        }
    }
    painter.restore();
}

// --- One label card -------------------------------------------------------------------------

class NativeBrokerCard final : public QWidget {
public:
    // An empty level makes the entry card, the one with edit and close buttons. The stop and
    // target cards have neither, so _edit and _close are either both set or both null.
    NativeBrokerCard(NativeLivePositionLayer* layer, QString id, std::optional<NativeProtectionLevel> level)
        : QWidget(layer)
        , _layer(layer)
        , _id(std::move(id))
        , _level(level)
    {
        setObjectName(QStringLiteral("native-broker-") + _id);
        setAttribute(Qt::WA_AcceptTouchEvents);
        setAccessibleName(level ? QStringLiteral("Drag ")
                                      + (*level == NativeProtectionLevel::stopLoss ? QStringLiteral("stop loss")
                                                                                   : QStringLiteral("take profit"))
                                      + QStringLiteral(" to review")
                                : QStringLiteral("Broker entry and floating P/L"));
        if (!level) {
            _edit = button(QStringLiteral("native-broker-edit"), QStringLiteral("✎"));
            _close = button(QStringLiteral("native-broker-close"), QStringLiteral("✕"));
            // _terms is read at the click, not when the connection is made, so the layer receives
            // the terms the card last presented and can refuse them if the position has changed
            // since.
            connect(_edit, &QToolButton::clicked, this, [this] { _layer->editPressed(_terms); });
            connect(_close, &QToolButton::clicked, this, [this] { _layer->closePressed(_terms); });
        }
    }

    const std::optional<NativeProtectionLevel>& level() const { return _level; }
    QToolButton* editButton() const { return _edit; }
    QToolButton* closeButton() const { return _close; }
    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }
    QString priceText() const { return _price; }
    bool dragIcon() const { return _dragIcon; }

    // Everything a card shows for one rebuild. Terms and ticket are not painted on the card itself
    // but feed the button callbacks and tooltips.
    struct Content {
        QColor row;
        QColor titleColor;
        QString title;
        QString subtitle;
        QString price;
        bool dragIcon = false;
        QString terms;
        QString ticket;
        bool showEdit = false;
        bool editEnabled = false;
        bool showClose = false;
        bool closeEnabled = false;

        // The defaulted comparison covers each field, so a field added later takes part in the
        // repaint decision without further code.
        friend bool operator==(const Content&, const Content&) = default;
    };

    // Takes over new content. The caller sets the geometry first, because the buttons are laid out
    // here from the card's current size; the colours must be stored before place(), which builds
    // the button style from them.
    void present(const Content& content, const NativeLivePositionColors& colors)
    {
        // A drag rebuilds every card; only a card whose content changed
        // paints itself again.
        const bool same = _presented && *_presented == content && sameLayerColors(_colors, colors);
        // Dropping the image only marks it as outdated. It is drawn again in paintEvent(), after
        // the buttons have been placed below, and paintCard() needs their final positions.
        if (!same) {
            _painted = QImage();
        }
        _presented = content;
        _row = content.row;
        _titleColor = content.titleColor;
        _title = content.title;
        _subtitle = content.subtitle;
        _price = content.price;
        _dragIcon = content.dragIcon;
        _terms = content.terms;
        _colors = colors;
        // What the card shows, readable by tests and tools without painting.
        setProperty("title", _title);
        setProperty("subtitle", _subtitle);
        setProperty("price", _price);
        setProperty("dragIcon", _dragIcon);
        if (_edit) {
            place(_edit, content.showEdit, content.editEnabled,
                  QStringLiteral("Edit stop loss and take profit #") + content.ticket);
            place(_close, content.showClose, content.closeEnabled,
                  QStringLiteral("Review close position #") + content.ticket);
        }
        setVisible(true);
        layoutButtons();
        if (!same) {
            update();
        }
    }

protected:
    // Maps a one-finger touch to the same three layer calls that the mouse handlers make.
    // Accepting the event keeps Qt from also synthesising mouse events from it, which would report
    // each press twice.
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            auto* touch = static_cast<QTouchEvent*>(event);
            // Events with several fingers are not forwarded; the layer's event filter has already
            // seen them and cancelled a running drag.
            if (touch->points().size() == 1) {
                const QEventPoint& point = touch->points().first();
                if (event->type() == QEvent::TouchBegin) {
                    _layer->cardPressed(this, point.globalPosition());
                } else if (event->type() == QEvent::TouchUpdate) {
                    _layer->cardMoved(point.globalPosition());
                } else {
                    _layer->cardReleased(this);
                }
            }
            event->accept();
            return true;
        }
        // Nothing to forward: the layer's filter runs before this handler and has dropped the
        // press and any drag.
        case QEvent::TouchCancel:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _layer->cardPressed(this, event->globalPosition());
        }
        // Accepted for other buttons as well, so a press on a card does not travel on to the
        // parent widgets.
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // No button check is needed, as the layer ignores moves without a recorded press.
        _layer->cardMoved(event->globalPosition());
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _layer->cardReleased(this);
        }
        event->accept();
    }
    void resizeEvent(QResizeEvent*) override
    {
        // The image has the old size, and the buttons are aligned to the right edge, so both
        // depend on the width and height.
        _painted = QImage();
        layoutButtons();
    }

    // The card is opaque inside its rounded border, so its painting is kept
    // as an image: a frame then costs one blit instead of shaping its texts.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Rounded up so that fractional scaling does not cut the last row: a 272 by 34 card at
        // ratio 1.25 needs 340 by 42.5 pixels and gets 340 by 43.
        const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
        // Besides a cleared image, a changed device pixel ratio forces a new one, for example
        // after the window moves to another screen.
        if (_painted.isNull() || _painted.size() != pixels || _painted.devicePixelRatio() != ratio) {
            _painted = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            _painted.setDevicePixelRatio(ratio);
            _painted.fill(Qt::transparent);
            QPainter cardPainter(&_painted);
            paintCard(cardPainter);
        }
        painter.drawImage(QPointF(0, 0), _painted);
    }

private:
    // Fills the card from the right: buttons, drag icon, price, and the title takes what is left.
    // With both buttons on a 272 pixel card the edit button starts at 216, so the price ends at
    // 212; a price 40 wide leaves 164 as the right end of the title, which starts at 18 and gets
    // 146 pixels.
    void paintCard(QPainter& painter)
    {
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the centre of the one-pixel border on pixel centres and keeps
        // its outer half inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(layerAlpha(_row, 0.65), 1));
        painter.setBrush(_colors.card);
        painter.drawRoundedRect(box, 8, 8);

        const double middle = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(_row);
        painter.drawRoundedRect(QRectF(8, middle - 11, 3, 22), 1.5, 1.5);

        double right = width() - 8;
        for (QToolButton* button : {_close, _edit}) {
            // Asks for visibility relative to the card, which also holds while the card or the
            // whole chart is hidden.
            if (button && button->isVisibleTo(this)) {
                right = std::min(right, double(button->x()) - 4);
            }
        }
        if (_dragIcon) {
            painter.setPen(QPen(_row, 1.4, Qt::SolidLine, Qt::RoundCap));
            for (int i = -1; i <= 1; ++i) {
                painter.drawLine(QPointF(right - 10, middle + i * 3.5), QPointF(right, middle + i * 3.5));
            }
            // Ten pixels for the icon and six of space before the price.
            right -= 16;
        }
        const QFont priceFont = layerFont(10, QFont::Normal);
        const double priceWidth = QFontMetricsF(priceFont).horizontalAdvance(_price) + 2;
        painter.setFont(priceFont);
        painter.setPen(_colors.text);
        painter.drawText(QRectF(right - priceWidth, 0, priceWidth, height()), Qt::AlignRight | Qt::AlignVCenter, _price);
        right -= priceWidth + 8;

        const double left = 18;
        // On a very narrow card the price can use up the room; the width then stays at 0 instead
        // of turning negative.
        const double textWidth = std::max(0.0, right - left);
        const QFont titleFont = layerFont(11, QFont::Bold);
        const QFont subtitleFont = layerFont(9, QFont::Normal);
        const double titleHeight = QFontMetricsF(titleFont).height();
        const double subtitleHeight = _subtitle.isEmpty() ? 0 : QFontMetricsF(subtitleFont).height();
        // Title and subtitle are centred as one block; without a subtitle its height counts as 0
        // and the title is centred alone.
        double y = middle - (titleHeight + subtitleHeight) / 2;
        painter.setFont(titleFont);
        painter.setPen(_titleColor);
        painter.drawText(QRectF(left, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(titleFont).elidedText(_title, Qt::ElideRight, textWidth));
        if (!_subtitle.isEmpty()) {
            y += titleHeight;
            painter.setFont(subtitleFont);
            painter.setPen(layerAlpha(_colors.text, 0.65));
            painter.drawText(QRectF(left, y, textWidth, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(subtitleFont).elidedText(_subtitle, Qt::ElideRight, textWidth));
        }
    }

    // Tab focus lets the keyboard reach the button while a click on it leaves the focus where it
    // was.
    QToolButton* button(const QString& key, const QString& glyph)
    {
        auto* tool = new QToolButton(this);
        tool->setObjectName(key);
        tool->setText(glyph);
        tool->setAutoRaise(true);
        tool->setFixedSize(24, 24);
        tool->setFocusPolicy(Qt::TabFocus);
        return tool;
    }

    // The card already carries a shadow effect, and a nested graphics effect
    // does not render: the disabled look is the glyph at 35 % instead.
    void place(QToolButton* tool, bool visible, bool enabled, const QString& tip)
    {
        tool->setVisible(visible);
        tool->setEnabled(enabled);
        tool->setToolTip(tip);
        tool->setAccessibleName(tip);
        const QColor glyph = layerAlpha(_colors.text, enabled ? 1.0 : layerDisabledOpacity);
        const QString sheet = QStringLiteral("QToolButton { color: %1; background: transparent; border: none; "
                                             "font-size: 14px; }")
                                  .arg(glyph.name(QColor::HexArgb));
        // A style sheet re-polishes the widget: set it only when it changes.
        if (tool->styleSheet() != sheet) {
            tool->setStyleSheet(sheet);
        }
    }

    // Packs the visible buttons from the right edge, close outermost. At width 272 both visible
    // gives close at x = 242 and edit at 216; with close hidden, edit moves to 242.
    void layoutButtons()
    {
        int right = width() - 6;
        for (QToolButton* tool : {_close, _edit}) {
            if (tool && tool->isVisibleTo(this)) {
                right -= tool->width();
                tool->move(right, (height() - tool->height()) / 2);
                right -= 2;
            }
        }
    }

    // Not owned: the layer is the card's parent widget and deletes it.
    NativeLivePositionLayer* _layer;
    QString _id;
    std::optional<NativeProtectionLevel> _level;
    QToolButton* _edit = nullptr;
    QToolButton* _close = nullptr;
    QColor _row;
    QColor _titleColor;
    QString _title;
    QString _subtitle;
    QString _price;
    bool _dragIcon = false;
    QString _terms;
    NativeLivePositionColors _colors = NativeLivePositionColors::of(false);
    // Empty until the first present(), so the first content always counts as changed.
    std::optional<Content> _presented;
    // A null image means that the card must be drawn again at the next paint event.
    QImage _painted;
};

// --- The layer ------------------------------------------------------------------------------

NativeLivePositionLayer::NativeLivePositionLayer(NativeLivePositionInputs inputs, const platform::Clock& clock,
                                                 platform::TimerFactory& timers, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _clock(clock)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The layer watches itself as well as its picker and cards, so that a second finger is counted
    // in trackPointers() whether it lands on a card or on the empty plot.
    installEventFilter(this);

    _picker = new QToolButton(this);
    _picker->setObjectName(QStringLiteral("native-broker-picker"));
    _picker->setToolTip(QStringLiteral("Select broker position"));
    _picker->setAccessibleName(QStringLiteral("Select broker position"));
    _picker->setFont(layerFont(11, QFont::DemiBold));
    _picker->installEventFilter(this);
    connect(_picker, &QToolButton::clicked, this, [this] { openMenu(); });

    _entryCard = new NativeBrokerCard(this, QStringLiteral("entry"), std::nullopt);
    _stopCard = new NativeBrokerCard(this, QStringLiteral("stopLoss"), NativeProtectionLevel::stopLoss);
    _targetCard = new NativeBrokerCard(this, QStringLiteral("takeProfit"), NativeProtectionLevel::takeProfit);
    for (NativeBrokerCard* card : {_entryCard, _stopCard, _targetCard}) {
        card->installEventFilter(this);
    }

    const std::optional<NativeBrokerPosition> current = position();
    // Set before the timer starts, since recheckFreshness() acts only on a difference from this
    // value.
    _fresh = current && current->fresh(_clock.nowMillis());
    // A book goes stale through passing time alone, without new inputs, so a timer has to look for
    // it.
    _freshness = timers.createTimer(this);
    connect(_freshness.get(), &platform::Timer::timeout, this, [this] { recheckFreshness(); });
    _freshness->start(2'000);
    // Rounded up so that the widget covers a fractional width or height completely.
    resize(int(std::ceil(_inputs.width)), int(std::ceil(_inputs.height)));
    rebuild();
}

NativeLivePositionLayer::~NativeLivePositionLayer()
{
    _freshness->stop();
}

void NativeLivePositionLayer::setInputs(NativeLivePositionInputs inputs)
{
    const NativeLivePositionInputs previous = std::exchange(_inputs, std::move(inputs));
    const std::optional<NativeBrokerPosition> current = position();
    // A drag stores pixel positions, so it survives only while the chart identity, viewport, price
    // range and height are unchanged; with another scale the same pixel offset would mean another
    // price. It also ends when interaction is switched off or the position's terms change. An
    // update that alters only the profit keeps the drag alive.
    if (!(previous.identity == _inputs.identity) || !(previous.viewport == _inputs.viewport) || !_inputs.interactive
        || !current || previous.low != _inputs.low || previous.high != _inputs.high
        || previous.height != _inputs.height || (_dragLevel && current->terms() != _dragTerms)) {
        clearDrag();
        forgetPointers();
    }
    _fresh = current && current->fresh(_clock.nowMillis());
    resize(int(std::ceil(_inputs.width)), int(std::ceil(_inputs.height)));
    rebuild();
}

// --- Derived values ------------------------------------------------------------------------

std::vector<NativeBrokerPosition> NativeLivePositionLayer::positions() const
{
    // Takes the first maxPositions entries of this chart's identity, in input order. position()
    // applies the same filter and limit, so a position in the menu is also one that can be
    // selected.
    std::vector<NativeBrokerPosition> chosen;
    for (const NativeBrokerPosition& candidate : _inputs.brokerPositions) {
        if (chosen.size() >= std::size_t(maxPositions)) {
            break;
        }
        if (candidate.identity() == _inputs.identity) {
            chosen.push_back(candidate);
        }
    }
    return chosen;
}

std::optional<NativeBrokerPosition> NativeLivePositionLayer::position() const
{
    // Walks the input directly: this runs on every drag move.
    const NativeBrokerPosition* first = nullptr;
    int seen = 0;
    // Answers the selected ticket if it is among the eligible positions, otherwise the first of
    // them. With tickets 11, 12, 13 and 12 selected the result is 12; once 12 disappears it is 11.
    // The selection is kept, so 12 would be shown again if it came back.
    for (const NativeBrokerPosition& candidate : _inputs.brokerPositions) {
        if (seen >= maxPositions) {
            break;
        }
        if (!(candidate.identity() == _inputs.identity)) {
            continue;
        }
        ++seen;
        if (!first) {
            first = &candidate;
        }
        if (_selectedTicket && candidate.ticket() == *_selectedTicket) {
            return candidate;
        }
    }
    return first ? std::optional<NativeBrokerPosition>(*first) : std::nullopt;
}

bool NativeLivePositionLayer::editable() const
{
    // Asks the clock on each call and does not rely on _fresh, which may lag behind until the next
    // timer check. A positive tick is required because a dragged price must be snapped to it.
    if (!_inputs.interactive || !_inputs.onReviewProtection) {
        return false;
    }
    const std::optional<NativeBrokerPosition> current = position();
    return current && current->fresh(_clock.nowMillis()) && current->tick().value_or(0) > 0;
}

bool NativeLivePositionLayer::canClose() const
{
    // Unlike editable() this needs no tick size, since closing proposes no price.
    if (!_inputs.interactive || !_inputs.onReviewClose) {
        return false;
    }
    const std::optional<NativeBrokerPosition> current = position();
    return current && current->fresh(_clock.nowMillis());
}

double NativeLivePositionLayer::brokerLevel(const NativeBrokerPosition& position, NativeProtectionLevel level) const
{
    return level == NativeProtectionLevel::stopLoss ? position.stop() : position.target();
}

// The price at which a level is shown: the matching draft's, else the broker's. If that is 0, a
// suggested price away from the entry gives the user something to drag.
double NativeLivePositionLayer::levelPrice(const NativeBrokerPosition& position, NativeProtectionLevel level) const
{
    std::optional<double> value;
    if (_inputs.brokerDraft) {
        value = _inputs.brokerDraft->value(position, level);
    }
    const double price = value.value_or(brokerLevel(position, level));
    if (price > 0) {
        return price;
    }
    // For an entry of 1.1000 and a visible range of 1.0900 to 1.1100 the distance is max(0.003,
    // 0.000165) = 0.003, so a buy shows its stop at 1.0970 and its target at 1.1030. The
    // entry-based part keeps the levels apart when the visible range is tiny.
    const double distance = std::max((_inputs.high - _inputs.low) * 0.15, std::abs(position.entry()) * 0.00015);
    // The stop of a buy and the target of a sell lie below the entry; comparing the two conditions
    // for equality covers both cases.
    const bool below = (level == NativeProtectionLevel::stopLoss) == (position.side() == u"buy");
    return below ? position.entry() - distance : position.entry() + distance;
}

QString NativeLivePositionLayer::money(const NativeBrokerPosition& position)
{
    const std::optional<double> profit = position.profit();
    const QString currency = position.currency();
    // An amount without its currency would mislead, so both must be present.
    if (!profit || currency.isEmpty()) {
        return QStringLiteral("P/L unavailable");
    }
    // The sign is written separately from the absolute value to get a true minus sign: -12.5 in
    // USD becomes "−12.50 USD" and 0 becomes "+0.00 USD".
    return (*profit >= 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + QString::number(std::abs(*profit), 'f', 2)
        + QLatin1Char(' ') + currency;
}

double NativeLivePositionLayer::cardWidth() const
{
    // Capped at 272 pixels; a narrower layer leaves 16 pixels beside the card.
    return std::min(_inputs.width - 16, 272.0);
}

double NativeLivePositionLayer::cardHeight() const
{
    // rebuild() shows subtitles only on cards at least 40 high, so the lower value also drops the
    // second text line.
    return _inputs.height >= 210 ? 40 : 34;
}

QString NativeLivePositionLayer::pickerText() const
{
    const std::optional<NativeBrokerPosition> current = position();
    if (!current) {
        return QString();
    }
    const std::size_t count = positions().size();
    QString text = QStringLiteral("Position #") + current->ticket();
    // The count and the arrow appear only when there is something to choose, as in "Position #12 ·
    // 3 ▾".
    if (count >= 2) {
        text += QStringLiteral(" · ") + QString::number(count) + QStringLiteral(" ▾");
    }
    return text;
}

QStringList NativeLivePositionLayer::menuLines() const
{
    // Must keep the order of positions(), because openMenu() pairs lines and positions by index.
    QStringList lines;
    for (const NativeBrokerPosition& entry : positions()) {
        lines.append(entry.side().toUpper() + QLatin1Char(' ') + models::numberText(entry.volume())
                     + QStringLiteral(" · #") + entry.ticket());
    }
    return lines;
}

void NativeLivePositionLayer::selectTicket(const QString& ticket)
{
    _selectedTicket = ticket;
    // A running drag belongs to the position shown until now and must not carry over to the new
    // one.
    clearDrag();
    rebuild();
    if (_inputs.onPositionSelected) {
        // Reports the position actually shown, which is the first one if the ticket is no longer
        // in the list. The host is called last, when the layer is consistent again.
        if (const std::optional<NativeBrokerPosition> current = position()) {
            _inputs.onPositionSelected(*current);
        }
    }
}

void NativeLivePositionLayer::openMenu()
{
    if (!_inputs.interactive) {
        return;
    }
    const std::vector<NativeBrokerPosition> all = positions();
    const std::optional<NativeBrokerPosition> current = position();
    const QStringList lines = menuLines();
    // popup() returns at once, so the menu must outlive this method; it lives on the heap and
    // deletes itself on closing.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("native-broker-menu"));
    for (std::size_t i = 0; i < all.size(); ++i) {
        QAction* action = menu->addAction(lines.at(qsizetype(i)));
        action->setCheckable(true);
        action->setChecked(current && all[i].ticket() == current->ticket());
        // The action captures the ticket and not the index, since new inputs may reorder the
        // positions while the menu is open.
        const QString ticket = all[i].ticket();
        connect(action, &QAction::triggered, this, [this, ticket] { selectTicket(ticket); });
    }
    menu->popup(_picker->mapToGlobal(QPoint(0, _picker->height())));
}

// --- Building ----------------------------------------------------------------------------

void NativeLivePositionLayer::clearDrag()
{
    // Ends the drag without reporting it. _cardPress and _cardMoved stay as they are, so that
    // lifting a finger after a cancelled drag is not taken for a tap.
    _dragLevel.reset();
    _dragPrice.reset();
    _dragTerms.reset();
    _cardDragging = false;
}

void NativeLivePositionLayer::forgetPointers()
{
    // Without a recorded press, further moves and the release of a pointer that is still down have
    // no effect until the next press.
    _pointers.clear();
    _cardPress.reset();
    _cardMoved = false;
}

void NativeLivePositionLayer::recheckFreshness()
{
    const std::optional<NativeBrokerPosition> current = position();
    const bool now = current && current->fresh(_clock.nowMillis());
    // Only a change between fresh and stale rebuilds the cards; other timer ticks cost nothing
    // more than the check.
    if (now == _fresh) {
        return;
    }
    _fresh = now;
    // A stale book may not be edited, so a drag in progress is dropped and its level returns to
    // the draft or broker price.
    if (!now) {
        clearDrag();
    }
    rebuild();
}

// Derives the whole visible state from the inputs, the selection and the drag: drag boxes, lines,
// card contents and the picker. Anything that changes one of these sources must call it
// afterwards, as painting and hit testing use the stored results.
void NativeLivePositionLayer::rebuild()
{
    _handles.clear();
    _lines.clear();
    _laidOut = false;
    const std::optional<NativeBrokerPosition> current = position();
    const double width = _inputs.width;
    const double height = _inputs.height;
    // Without a position, enough room or a price scale nothing can be placed. _laidOut then stays
    // false, which also stops painting and new drags.
    if (!current || width < minWidth || height < minHeight || !_inputs.priceToY) {
        for (QWidget* child : std::initializer_list<QWidget*>{_picker, _entryCard, _stopCard, _targetCard}) {
            child->hide();
        }
        update();
        return;
    }
    _laidOut = true;
    const NativeBrokerPosition& shown = *current;
    const NativeLivePositionColors colors = NativeLivePositionColors::of(_inputs.dark);
    const bool stale = !shown.fresh(_clock.nowMillis());
    const bool canEdit = editable();
    const bool closable = canClose();
    const double cw = cardWidth();
    const double ch = cardHeight();

    std::vector<Row> rows;
    rows.reserve(3);
    // The index of a row, 0 for entry, 1 for stop and 2 for target, is shared by the ys and tops
    // arrays; only the order array changes the sequence.
    rows.push_back(Row{colors.entry, QStringLiteral("entry"), std::nullopt, shown.entry()});
    for (const NativeProtectionLevel level : {NativeProtectionLevel::stopLoss, NativeProtectionLevel::takeProfit}) {
        // The dragged price wins over draft and broker, but only for the level being dragged.
        const double price = _dragLevel == level && _dragPrice ? *_dragPrice : levelPrice(shown, level);
        rows.push_back(Row{level == NativeProtectionLevel::stopLoss ? colors.loss : colors.profit,
                           nativeProtectionLevelName(level), level, price});
    }
    std::array<double, 3> ys{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ys[i] = _inputs.priceToY(rows[i].price);
    }
    std::array<std::size_t, 3> order{0, 1, 2};
    // Sorted from top to bottom. The stable sort keeps the row order for equal heights, so cards
    // at the same price do not swap places between rebuilds.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ys[a] < ys[b]; });

    std::array<double, 3> tops{};
    // Walks down the sorted cards. Each is centred on its price within the layer, then pushed down
    // as far as the card above requires, so that cards never overlap.
    double bound = cardsTop;
    for (const std::size_t i : order) {
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow.
        const double wanted = std::clamp(ys[i] - ch / 2, cardsTop, std::max(cardsTop, height - ch - 4));
        tops[i] = std::max(bound, wanted);
        bound = tops[i] + ch + cardGap;
    }
    // Pushing down can move the last card past the bottom margin. All cards then shift up by the
    // same amount, which keeps their spacing: at height 300 the last one must end by 296, so an
    // end at 310 moves all three up by 14.
    const double overflow = tops[order.back()] + ch - (height - 4);
    if (overflow > 0) {
        for (double& top : tops) {
            top -= overflow;
        }
    }

    const double left = width - edge - cw;
    for (const std::size_t i : order) {
        const Row& row = rows[i];
        // The entry price is fixed, so only stop and target get a drag box.
        if (row.level) {
            _handles.emplace_back(*row.level, QRectF(left, tops[i], cw, ch));
        }
        // A line is faded when the level is not what the broker holds: a draft's price, or the
        // suggested price of an absent level. The comparison leaves out the dragged price, so a
        // drag alone does not change the fading.
        const bool faded = row.level && levelPrice(shown, *row.level) != brokerLevel(shown, *row.level);
        _lines.push_back(NativePositionLine{ys[i], tops[i] + ch / 2, row.color, faded});
    }

    const bool subtitles = ch >= 40;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        NativeBrokerCard::Content content;
        content.row = row.color;
        content.terms = shown.terms();
        content.ticket = shown.ticket();
        QString arrow;
        // A price outside the plot gets no line, but its card stays at the border, and the arrow
        // tells in which direction the price lies.
        if (ys[i] < 0) {
            arrow = QStringLiteral("↑ ");
        } else if (ys[i] > height) {
            arrow = QStringLiteral("↓ ");
        }
        content.price = arrow + QString::number(row.price, 'f', std::clamp(_inputs.precision, 0, 12));
        NativeBrokerCard* card = nullptr;
        if (!row.level) {
            card = _entryCard;
            content.title = shown.side().toUpper() + QLatin1Char(' ') + models::numberText(shown.volume())
                + QStringLiteral(" · ") + money(shown);
            // An unknown profit counts as 0 here and takes the profit colour, while money() says
            // that it is unavailable.
            content.titleColor = shown.profit().value_or(0) >= 0 ? colors.profit : colors.loss;
            if (subtitles) {
                content.subtitle
                    = stale ? QStringLiteral("Last broker P/L · reconnecting") : QStringLiteral("Entry · floating P/L");
            }
            // A missing host callback hides the button; a present one with a stale book or without
            // interaction leaves it visible but disabled.
            content.showEdit = bool(_inputs.onReviewEdit);
            content.editEnabled = canEdit;
            content.showClose = bool(_inputs.onReviewClose);
            content.closeEnabled = closable;
        } else {
            card = *row.level == NativeProtectionLevel::stopLoss ? _stopCard : _targetCard;
            // The level of this row is always set in this branch, so an empty _dragLevel cannot
            // compare equal to it.
            const bool preview = _dragLevel == row.level
                || (_inputs.brokerDraft && _inputs.brokerDraft->value(shown, *row.level).has_value());
            // A broker level of 0 does not exist yet, hence a title such as "Add Stop loss ·
            // Preview" while it is dragged or drafted.
            content.title = (brokerLevel(shown, *row.level) == 0 ? QStringLiteral("Add ") : QString())
                + layerLevelTitle(*row.level) + (preview ? QStringLiteral(" · Preview") : QString());
            content.titleColor = row.color;
            if (subtitles) {
                content.subtitle = stale ? QStringLiteral("Broker snapshot · reconnecting")
                                         : canEdit ? QStringLiteral("Drag or tap to edit SL / TP")
                                                   : QStringLiteral("Read only");
            }
            content.dragIcon = canEdit;
        }
        // Geometry first: present() places the buttons from the card's size.
        card->setGeometry(QRectF(left, tops[i], cw, ch).toRect());
        card->present(content, colors);
    }

    _picker->setText(pickerText());
    _picker->setEnabled(_inputs.interactive);
    const QString pickerSheet
        = QStringLiteral("QToolButton { color: %1; background: %2; border-radius: 8px; padding: 4px 8px; }")
              .arg(colors.text.name(), colors.card.name());
    if (_picker->styleSheet() != pickerSheet) {
        _picker->setStyleSheet(pickerSheet);
    }
    // Only after text and style are set, since both change the size the button needs.
    _picker->adjustSize();
    _picker->move(pickerLeft, pickerTop);
    _picker->show();
    // Raised so that a card shifted towards the top cannot cover the picker.
    _picker->raise();
    // Lines and shadows are painted by the layer itself, which the cards' own updates would not
    // refresh.
    update();
}

void NativeLivePositionLayer::paintEvent(QPaintEvent*)
{
    if (!_laidOut) {
        return;
    }
    QPainter painter(this);
    painter.setClipRect(rect());
    // Child widgets are painted after their parent, so lines and shadows end up beneath the cards.
    paintLinesCached(painter);
    // The cards' soft shadow (2 px down, about 8 px of blur), painted here
    // beneath them: a blur effect per card costs more than the whole layer.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const QWidget* card : std::initializer_list<const QWidget*>{_entryCard, _stopCard, _targetCard}) {
        if (!card->isVisibleTo(this)) {
            continue;
        }
        const QRect box = card->geometry();
        // The image includes its margin on each side, so it starts 4 pixels left of the card and,
        // with the drop of 2, only 2 pixels above it: a card at (100, 50) has its shadow at (96,
        // 48).
        painter.drawImage(QPointF(box.x() - layerShadowReach, box.y() + 2 - layerShadowReach),
                          cardShadow(box.size(), ratio));
    }
}

const QImage& NativeLivePositionLayer::cardShadow(QSize card, qreal ratio)
{
    // Keeps one image, valid for a single card size, theme and pixel ratio; cards of the same size
    // share it. A call that misses replaces the image, so the returned reference should be drawn
    // before the next call.
    if (!_paintedShadow.isNull() && _paintedShadowCard == card && _paintedShadowDark == _inputs.dark
        && _paintedShadow.devicePixelRatio() == ratio) {
        return _paintedShadow;
    }
    const QSizeF logical(card.width() + 2 * layerShadowReach, card.height() + 2 * layerShadowReach);
    _paintedShadow = QImage(QSize(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio))),
                            QImage::Format_ARGB32_Premultiplied);
    _paintedShadow.setDevicePixelRatio(ratio);
    _paintedShadow.fill(Qt::transparent);
    _paintedShadowCard = card;
    _paintedShadowDark = _inputs.dark;
    QPainter painter(&_paintedShadow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal total = _inputs.dark ? 0.18 : 0.05;
    const QRectF box(layerShadowReach, layerShadowReach, card.width(), card.height());
    // Four nested rounded boxes add up to a soft edge. In the dark theme each has an alpha of
    // 0.045, so the outermost ring shows 0.045 and the area next to the card about 0.17.
    for (int step = int(layerShadowReach); step >= 1; --step) {
        // The divisor equals the number of passes, which comes from layerShadowReach; the two have
        // to change together.
        painter.setBrush(QColor::fromRgbF(0, 0, 0, total / 4));
        painter.drawRoundedRect(box.adjusted(-step, -step, step, step), 8 + step, 8 + step);
    }
    return _paintedShadow;
}

void NativeLivePositionLayer::paintLinesCached(QPainter& painter)
{
    // Each dashed line is painted once into a strip three pixels high at the
    // same fraction of a pixel, then copied to its row; the connectors are
    // short and painted as they are.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    std::vector<PaintedLine> kept;
    kept.reserve(_lines.size());
    for (const NativePositionLine& line : _lines) {
        if (!(line.y >= 0 && line.y <= _inputs.height)) {
            continue;
        }
        // Starts one pixel above the line's own pixel row, so the line lies in the middle row of
        // the strip. For y = 100.4 the strip starts at 99 and the offset is 1.4.
        const double row = std::floor(line.y) - 1;
        const double offset = line.y - row;
        const QRgb color = line.color.rgba();
        // The offset is compared exactly. A mismatch only costs painting a new strip, while a
        // loose match could put the line on a neighbouring pixel.
        const auto same = [&](const PaintedLine& painted) {
            return painted.width == _inputs.width && painted.offset == offset && painted.color == color
                && painted.faded == line.faded && painted.ratio == ratio;
        };
        auto known = std::find_if(_paintedLines.begin(), _paintedLines.end(), same);
        if (known == _paintedLines.end()) {
            PaintedLine painted{_inputs.width, offset, color, line.faded, ratio, QImage()};
            painted.image = QImage(QSize(int(std::ceil((_inputs.width + 1) * ratio)), int(std::ceil(3 * ratio))),
                                   QImage::Format_ARGB32_Premultiplied);
            painted.image.setDevicePixelRatio(ratio);
            painted.image.fill(Qt::transparent);
            QPainter strip(&painted.image);
            // With the card centre equal to the line no connector is painted into the strip.
            const NativePositionLine alone{offset, offset, line.color, line.faded};
            paintNativePositionLines(strip, {alone}, _inputs.width, 3);
            // The painter must let go of the image before it is moved into the list.
            strip.end();
            _paintedLines.push_back(std::move(painted));
            // Adding an element may reallocate the vector, so the iterator is taken anew.
            known = std::prev(_paintedLines.end());
        }
        painter.drawImage(QPointF(0, row), known->image);
        // QImage shares its pixels between copies, so keeping the strip does not duplicate them.
        kept.push_back(*known);
        if (std::abs(line.cardCentre - line.y) > 2) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, false);
            // Must use the same alpha values and pen as paintNativePositionLines(), or the
            // connector would differ from its dashed line.
            QPen pen(layerAlpha(line.color, line.faded ? 0.35 : 0.6));
            pen.setWidthF(1);
            pen.setCosmetic(true);
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(_inputs.width - edge, line.y), QPointF(_inputs.width - edge, line.cardCentre));
            painter.restore();
        }
    }
    // Only the strips of this frame are kept: a drag moves one line through
    // many rows and must not pile up strips.
    _paintedLines = std::move(kept);
}

// --- Drags -----------------------------------------------------------------------------------

bool NativeLivePositionLayer::beginFromGlobal(QPointF global)
{
    // _laidOut also guarantees that priceToY is set, because rebuild() gives up without it; it is
    // called below.
    if (!editable() || !_laidOut) {
        return false;
    }
    const QPointF local = mapFromGlobal(global);
    const std::optional<NativeBrokerPosition> current = position();
    for (const auto& [level, box] : _handles) {
        // Left and top edges count as inside, right and bottom edges do not, so touching boxes
        // would never both match.
        if (box.left() <= local.x() && local.x() < box.right() && box.top() <= local.y() && local.y() < box.bottom()) {
            if (!current) {
                return false;
            }
            _dragLevel = level;
            // Starts at the price shown, including a draft or a suggested price, so nothing jumps
            // when the drag begins.
            _dragPrice = levelPrice(*current, level);
            _dragTerms = current->terms();
            // Stores where the pointer and the line were at the start. Updates add the pointer's
            // travel to the line, so it does not matter how far from its line the card was
            // grabbed.
            _dragStartY = global.y();
            _dragLineY = _inputs.priceToY(*_dragPrice);
            rebuild();
            return true;
        }
    }
    return false;
}

void NativeLivePositionLayer::updateFromGlobal(QPointF global)
{
    if (!_dragLevel || !editable()) {
        return;
    }
    const std::optional<NativeBrokerPosition> current = position();
    // The position changed under the drag, so its stored start no longer applies and the move is
    // ignored.
    if (!current || current->terms() != _dragTerms) {
        return;
    }
    // Only the difference of the global heights counts: a line at 120 with the pointer going from
    // 500 to 530 ends at 150. The clamp keeps the price within the visible plot.
    const double localY = std::clamp(_dragLineY + (global.y() - _dragStartY), 0.0, _inputs.height);
    // A missing conversion yields NaN, which the check below rejects together with other unusable
    // results.
    const double candidate = _inputs.yToPrice ? _inputs.yToPrice(localY) : std::nan("");
    const std::optional<double> tick = current->tick();
    // The order matters: the tick is known to be positive before the division. A rejected move
    // keeps the last good price.
    if (!std::isfinite(candidate) || !tick || !std::isfinite(*tick) || *tick <= 0 || candidate <= 0
        || candidate > layerPriceLimit || candidate / *tick > layerTickLimit) {
        return;
    }
    // Exact decimal rounding: the review price must be the tick multiple
    // itself (1.2345, not 1.2345000000000002).
    const double snapped = order_entry::roundToStep(candidate, *tick);
    // A tiny price may round to 0, and 0 would mean removing the level, so such a result is not
    // taken over.
    if (std::isfinite(snapped) && snapped > 0) {
        _dragPrice = snapped;
    }
    rebuild();
}

void NativeLivePositionLayer::finishManagedDrag()
{
    // Copies what the review needs, as clearDrag() erases the drag state before the host is
    // called.
    const std::optional<NativeBrokerPosition> current = position();
    const std::optional<NativeProtectionLevel> level = _dragLevel;
    const std::optional<double> price = _dragPrice;
    // A review needs a price that differs from the one shown without the drag. Dropping a level
    // where it started, or on the drafted price, asks for nothing.
    const bool review = editable() && current && level && price && current->terms() == _dragTerms
        && *price != levelPrice(*current, *level);
    // Cleared before the callback, so a host that sets new inputs from within it meets a layer
    // without a running drag.
    clearDrag();
    rebuild();
    if (review && _inputs.onReviewProtection) {
        _inputs.onReviewProtection(NativeProtectionReview{*current, *level, *price});
    }
}

void NativeLivePositionLayer::cancelManagedDrag()
{
    if (!_dragLevel) {
        return;
    }
    clearDrag();
    rebuild();
}

// --- Pointers ---------------------------------------------------------------------------------

void NativeLivePositionLayer::cardPressed(NativeBrokerCard*, QPointF global)
{
    // A press only records its position. Whether it becomes a drag or a tap is decided by the
    // first sufficient move or by the release.
    _cardPress = global;
    _cardMoved = false;
    _cardDragging = false;
}

void NativeLivePositionLayer::cardMoved(QPointF global)
{
    if (!_cardPress) {
        return;
    }
    if (!_cardMoved) {
        // Small jitter below the platform's drag distance still counts as a tap.
        if ((global - *_cardPress).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        // Set even if no drag can begin, for example on the entry card or with a stale book, so
        // that the release is not treated as a tap.
        _cardMoved = true;
        // Begins at the press position and not at the current one, so the card under the original
        // press is taken and the first update includes the travel so far.
        _cardDragging = beginFromGlobal(*_cardPress);
    }
    if (!_cardDragging) {
        return;
    }
    if (!_dragLevel) {
        // Cancelled meanwhile (a second pointer, stale data): stop following.
        _cardDragging = false;
        return;
    }
    updateFromGlobal(global);
}

void NativeLivePositionLayer::cardReleased(NativeBrokerCard* card)
{
    // The pointer state is copied and reset first, because the calls below can reach the host and
    // come back with new inputs.
    const bool tap = _cardPress && !_cardMoved;
    const bool dragging = _cardDragging;
    _cardPress.reset();
    _cardMoved = false;
    _cardDragging = false;
    if (dragging && _dragLevel) {
        finishManagedDrag();
        return;
    }
    // A tap opens the editor on stop and target cards only; the entry card has its own buttons for
    // that.
    if (tap && card->level() && editable() && _inputs.onReviewEdit) {
        if (const std::optional<NativeBrokerPosition> current = position()) {
            _inputs.onReviewEdit(*current);
        }
    }
}

void NativeLivePositionLayer::editPressed(const QString& terms)
{
    const std::optional<NativeBrokerPosition> current = position();
    // Comparing the terms stops a click on a card that still shows an earlier state from opening
    // the editor for a changed position.
    if (!editable() || !current || current->terms() != terms || !_inputs.onReviewEdit) {
        return;
    }
    _inputs.onReviewEdit(*current);
}

void NativeLivePositionLayer::closePressed(const QString& terms)
{
    const std::optional<NativeBrokerPosition> current = position();
    // The same check of the terms as in editPressed(), but with the rules for closing, which do
    // not ask for a tick size.
    if (!canClose() || !current || current->terms() != terms || !_inputs.onReviewClose) {
        return;
    }
    _inputs.onReviewClose(*current);
}

// Keeps the pointers that are down, by touch point id, with -1 for the mouse. An event that passes
// several watched widgets writes the same key again and is still counted once.
void NativeLivePositionLayer::trackPointers(QEvent* event)
{
    bool cancel = false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        for (const QEventPoint& point : static_cast<QTouchEvent*>(event)->points()) {
            if (point.state() == QEventPoint::Released) {
                _pointers.erase(point.id());
            } else {
                _pointers[point.id()] = point.globalPosition();
            }
        }
        // A second pointer suggests a gesture such as a pinch, so the drag gives way to it.
        cancel = _pointers.size() > 1;
        break;
    case QEvent::TouchCancel:
        _pointers.clear();
        // Dropping the press prevents a later release from counting as a tap.
        _cardPress.reset();
        cancel = true;
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A mouse event made from a touch is that touch again.
        if (mouse->device() && mouse->device()->type() == QInputDevice::DeviceType::TouchScreen) {
            // Counting it would make one finger look like two pointers and cancel its own drag.
            break;
        }
        _pointers[-1] = mouse->globalPosition();
        cancel = _pointers.size() > 1;
        break;
    }
    case QEvent::MouseButtonRelease:
        _pointers.erase(-1);
        break;
    default:
        break;
    }
    // Only the drag ends here; the pointers remain recorded until they are released.
    if (cancel && _dragLevel) {
        clearDrag();
        rebuild();
    }
}

bool NativeLivePositionLayer::eventFilter(QObject*, QEvent* event)
{
    // Only watches: every pointer still reaches its widget and the chart.
    trackPointers(event);
    // Returning false lets the event continue to its normal receiver.
    return false;
}

bool NativeLivePositionLayer::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Pointers over the empty plot belong to the chart beneath.
        event->ignore();
        // An ignored touch travels on to the parent widget. The layer's own event filter has
        // already counted it by then.
        return false;
    default:
        return QWidget::event(event);
    }
}

} // namespace velk::ui

#include "moc_live_position_layer.cpp"
