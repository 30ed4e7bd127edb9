/*
 * Draws the application's title bar and turns pointer input on it into window requests.
 * `WindowTitleBar` lays out a brand, a drag area and caption buttons, handing the same
 * `VelkWindow` to the last two. These send their requests to it and rebuild when its flags change,
 * so what is shown follows the reported state and not the click. Colours are read from the
 * surrounding theme at paint time, which is why a look change needs little more than a repaint.
 */
#include "workspace/ui/chrome/window_title_bar.h"

#include "workspace/ui/chrome/velk_logo.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace velk::ui {

namespace {

const QString brandName = QStringLiteral("Quenzar Velk");

// The colour with its own alpha multiplied by `alpha`.
QColor scaledAlpha(QColor colour, qreal alpha)
{
    // Multiplies instead of replacing: a colour at alpha 0.5 scaled by 0.08 ends at 0.04, while an
    // opaque one ends at 0.08.
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

bool isLookChange(const QEvent* event)
{
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::FontChange;
}

} // namespace

// ---------------------------------------------------------------- WindowBrand

WindowBrand::WindowBrand(std::function<void()> onTap, QString tooltip, bool showName, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _showName(showName)
{
    setAccessibleName(brandName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Whether there is an action decides everything about input here, and it is fixed at
    // construction.
    if (_onTap) {
        setToolTip(tooltip.isEmpty() ? brandName : tooltip);
        setCursor(Qt::PointingHandCursor);
    } else {
        // Presses go to whatever lies under the brand.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QFont WindowBrand::nameFont() const
{
    // Shared by `sizeHint` and `paintEvent`, so the width measured for the name is the width it is
    // drawn with.
    QFont font(themeOf(this).fontFamily);
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

QSize WindowBrand::sizeHint() const
{
    // For a name 80 px wide this gives 20 + 8 + 80 = 108, and 124 with an action.
    int width = logoSize;
    if (_showName) {
        width += gap + QFontMetrics(nameFont()).horizontalAdvance(brandName);
    }
    if (_onTap) {
        width += 2 * gap; // room for the hover highlight around the content
    }
    return {width, logoSize};
}

void WindowBrand::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_onTap && (_hover || _pressed)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(scaledAlpha(theme.ink(), _pressed ? 0.12 : 0.08));
        painter.drawRoundedRect(QRectF(rect()), theme.controlRadius, theme.controlRadius);
    }
    // Takes the highlight room off again to centre the bare content. In the example of 124 px the
    // content is 108 wide and starts at x = 8; the name then starts at 8 + 20 + 8 = 36.
    const QSize content(sizeHint().width() - (_onTap ? 2 * gap : 0), logoSize);
    const QPoint origin((width() - content.width()) / 2, (height() - content.height()) / 2);
    paintVelkLogo(painter, QRectF(origin, QSizeF(logoSize, logoSize)));
    if (_showName) {
        painter.setFont(nameFont());
        painter.setPen(theme.ink());
        const QRect textBox(origin.x() + logoSize + gap, 0, width() - origin.x() - logoSize - gap, height());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, brandName);
    }
}

void WindowBrand::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    _hover = true;
    update();
}

void WindowBrand::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    _hover = false;
    // Leaving also cancels the press, so a release that follows does not count as a tap.
    _pressed = false;
    update();
}

void WindowBrand::mousePressEvent(QMouseEvent* event)
{
    if (!_onTap || event->button() != Qt::LeftButton) {
        // An ignored press travels on to the parent widget.
        event->ignore();
        return;
    }
    _pressed = true;
    update();
}

void WindowBrand::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_onTap || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A tap needs both ends: a press that began here and a release still inside the widget.
    // Pressing, sliding off and letting go does nothing.
    const bool tapped = _pressed && rect().contains(event->position().toPoint());
    _pressed = false;
    update();
    if (tapped) {
        // Runs last, when the pressed look has already been cleared.
        _onTap();
    }
}

void WindowBrand::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isLookChange(event)) {
        // The font family comes from the theme, so a new look can change the width of the name and
        // the layout has to ask for the size again.
        updateGeometry();
        update();
    }
}

// ------------------------------------------------------------- WindowDragArea

WindowDragArea::WindowDragArea(VelkWindow* window, QWidget* parent) : QWidget(parent), _window(window)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (_window) {
        connect(_window, &VelkWindow::customChanged, this, &WindowDragArea::rebuild);
    }
    rebuild();
}

void WindowDragArea::rebuild()
{
    const bool active = _window && _window->custom();
    setObjectName(active ? QStringLiteral("window-drag-area") : QString());
    // While inactive, pointer events pass through as if this widget were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    // Forgets a press under way, so a switch of the frame in mid-press cannot turn into a move.
    _pressed = false;
}

void WindowDragArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _pressed = true;
    _moveStarted = false;
    // The distance is measured from this point, not from the previous move event, so a slow drag
    // adds up too.
    _pressAt = event->position().toPoint();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed || _moveStarted || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Horizontal and vertical travel are added: with a drag distance of 10, a move of 6 and 3 is
    // still a click, while 6 and 4 starts the window move.
    if ((event->position().toPoint() - _pressAt).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // One move per press: the window manager follows the pointer from here.
    _moveStarted = true;
    if (_window) {
        _window->drag();
    }
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        _pressed = false;
    }
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Qt delivers the second press of a double click here and not to `mousePressEvent`. With no
    // press recorded, moving on with the button held does not start a drag as well.
    _pressed = false;
    if (_window) {
        _window->toggleMaximize();
    }
}

// -------------------------------------------------------------- CaptionButton

CaptionButton::CaptionButton(QString label, char32_t icon, int iconSize, bool destructive, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _iconSize(iconSize), _destructive(destructive)
{
    setFixedSize(cellSize);
    // The caption buttons never take the keyboard focus away from the content.
    setFocusPolicy(Qt::NoFocus);
    setLabel(label);
}

void CaptionButton::setLabel(const QString& label)
{
    _label = label;
    setToolTip(label);
    setAccessibleName(label);
    // The text is not drawn, since `paintEvent` paints just the background and the icon.
    setText(label);
}

void CaptionButton::setGlyph(char32_t icon, int iconSize)
{
    _icon = icon;
    _iconSize = iconSize;
    update();
}

QColor CaptionButton::backgroundColor() const
{
    if (!_hover) {
        return Qt::transparent;
    }
    if (_destructive) {
        // A fixed colour, the same in light and dark themes; that is why `iconColor` turns to
        // plain white with it.
        return QColor::fromRgba(destructiveHover);
    }
    return scaledAlpha(themeOf(this).ink(), 0.08);
}

QColor CaptionButton::iconColor() const
{
    if (_destructive && _hover) {
        return Qt::white;
    }
    return scaledAlpha(themeOf(this).ink(), 0.82);
}

void CaptionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = backgroundColor();
    // At rest the background is fully transparent, so the bar's surface and hairline show through.
    if (background.alpha() > 0) {
        painter.fillRect(rect(), background);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, QRectF(rect()), _icon, iconColor(), _iconSize);
}

void CaptionButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    _hover = true;
    update();
}

void CaptionButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    _hover = false;
    update();
}

void CaptionButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (isLookChange(event)) {
        update();
    }
}

// ------------------------------------------------------- WindowCaptionButtons

WindowCaptionButtons::WindowCaptionButtons(VelkWindow* window, QWidget* parent) : QWidget(parent), _window(window)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _minimize = new CaptionButton(QStringLiteral("Minimize"), minimizeIcon, 15, false, this);
    _zoom = new CaptionButton(QStringLiteral("Maximize"), maximizeIcon, 12, false, this);
    _hide = new CaptionButton(QStringLiteral("Hide window"), hideIcon, 16, true, this);
    layout->addWidget(_minimize);
    layout->addWidget(_zoom);
    layout->addWidget(_hide);

    if (_window) {
        connect(_minimize, &QAbstractButton::clicked, _window, &VelkWindow::minimize);
        // The click merely asks. The icon and label switch when `maximizedChanged` arrives, so
        // they also follow zooming done by other means.
        connect(_zoom, &QAbstractButton::clicked, _window, &VelkWindow::toggleMaximize);
        connect(_hide, &QAbstractButton::clicked, _window, &VelkWindow::close);
        connect(_window, &VelkWindow::customChanged, this, &WindowCaptionButtons::rebuild);
        connect(_window, &VelkWindow::maximizedChanged, this, &WindowCaptionButtons::rebuild);
    }
    rebuild();
}

void WindowCaptionButtons::rebuild()
{
    const bool active = _window && _window->custom();
    setObjectName(active ? QStringLiteral("window-caption-buttons") : QString());
    for (CaptionButton* button : {_minimize, _zoom, _hide}) {
        button->setVisible(active);
    }
    if (!active) {
        // Hiding the buttons is not enough: the fixed size must shrink too, or the empty row would
        // keep its width in the title bar.
        setFixedSize(0, 0);
        return;
    }
    // Three cells side by side: 138 by 40.
    setFixedSize(CaptionButton::cellSize.width() * 3, CaptionButton::cellSize.height());
    // `active` already implies that `_window` is set. The state is read afresh because both
    // signals lead here.
    if (_window->maximized()) {
        _zoom->setLabel(QStringLiteral("Restore"));
        _zoom->setGlyph(restoreIcon, 13);
    } else {
        _zoom->setLabel(QStringLiteral("Maximize"));
        _zoom->setGlyph(maximizeIcon, 12);
    }
}

// ------------------------------------------------------------- WindowTitleBar

WindowTitleBar::WindowTitleBar(VelkWindow* window, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("window-title-bar"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    // The hairline is drawn inside the bar's last pixel row.
    layout->setContentsMargins(14, 0, 0, 0);
    layout->setSpacing(0);
    // An empty action makes this brand a plain picture without hover, tooltip or tap.
    _brand = new WindowBrand({}, {}, true, this);
    _dragArea = new WindowDragArea(window, this);
    _captionButtons = new WindowCaptionButtons(window, this);
    layout->addWidget(_brand, 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    // The one stretching item, so it takes all width left between the brand and the buttons.
    layout->addWidget(_dragArea, 1);
    layout->addWidget(_captionButtons, 0, Qt::AlignTop);
}

void WindowTitleBar::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.scheme.surface);
    // Row 39 of a 40 px bar. Children paint over it, so a hovered caption cell covers its part of
    // the line.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.hairline());
}

void WindowTitleBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isLookChange(event)) {
        update();
    }
}

} // namespace velk::ui

#include "moc_window_title_bar.cpp"
