/*
 * Builds and paints the small controls of the order-flow screen: bars, bands, separators and drag
 * handles with a one-pixel hairline, buttons that also answer Return and Enter, and text lines
 * fitted to the room they get. The hairlines, the filled label and the title read the theme while
 * painting, so they follow a theme switch at their next repaint. A glyph icon takes its ink once,
 * when the button is made, and needs a new button to change.
 */
#include "workspace/ui/order_flow/page/flow_page_parts.h"

#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::order_flow {

namespace {

// Turns a press of Return or Enter into a click and ends the event there, so that the key does not
// also reach a default button further up. Other events, other keys and a disabled button pass
// through untouched.
class FlowEnterFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || (key != Qt::Key_Return && key != Qt::Key_Enter) || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

} // namespace

void flowEnterPresses(QAbstractButton* button)
{
    // The button is the filter's parent, so the filter lives exactly as long as the button it
    // serves.
    button->installEventFilter(new FlowEnterFilter(button));
}

QColor flowHairline(const QWidget* context)
{
    const ui::ColorScheme& scheme = ui::themeOf(context).scheme;
    return scheme.outlineVariant.isValid() ? scheme.outlineVariant : scheme.onSurface;
}

FlowStudioBar::FlowStudioBar(int spacing, QWidget* parent) : QWidget(parent), _row(new QHBoxLayout(this))
{
    setFixedHeight(height);
    // The bottom margin of 1 keeps the row's controls off the hairline, which is painted in the
    // last of the 44 pixel rows, at y = 43.
    _row->setContentsMargins(6, 0, 6, 1);
    _row->setSpacing(spacing);
}

void FlowStudioBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The plain name is the class constant 44, which hides QWidget's height(); width() is still
    // the widget's real width.
    painter.fillRect(QRect(0, height - 1, width(), 1), flowHairline(this));
}

QToolButton* flowStudioIconButton(const QString& tooltip, const QIcon& icon, std::function<void()> action,
                            const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    if (!key.isEmpty())
        button->setObjectName(key);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(icon);
    button->setIconSize(QSize(19, 19));
    button->setFixedSize(38, 38);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    flowEnterPresses(button);
    QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

QToolButton* flowStudioIconButton(const QString& tooltip, char32_t icon, std::function<void()> action, const QString& key,
                            QWidget* parent)
{
    return flowStudioIconButton(tooltip, ui::glyphIcon(icon, ui::themeOf(parent).ink()), std::move(action), key, parent);
}

FlowDivider::FlowDivider(std::function<void(double dx)> onDrag, QWidget* parent)
    : QWidget(parent), _onDrag(std::move(onDrag))
{
    setFixedWidth(width);
    setCursor(Qt::SplitHCursor);
}

void FlowDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Here the constant is the width: 7 / 2 is 3, which leaves three pixels on either side of the
    // line. height() is the widget's own.
    painter.fillRect(QRect(width / 2, 0, 1, height()), flowHairline(this));
}

void FlowDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Global coordinates are needed because the handle itself moves when the column beside it is
    // resized; a position relative to the handle would shift under the pointer.
    _last = event->globalPosition().x();
}

void FlowDivider::mouseMoveEvent(QMouseEvent* event)
{
    // Without a left press on this handle there is no starting point, so a move reports nothing.
    if (!_last || !(event->buttons() & Qt::LeftButton))
        return;
    const double x = event->globalPosition().x();
    const double dx = x - *_last;
    // The new position is stored before the callback runs, so each step is measured from the one
    // before: positions 500, 504 and 501 report +4 and then -3.
    _last = x;
    if (dx != 0 && _onDrag)
        _onDrag(dx);
}

void FlowDivider::mouseReleaseEvent(QMouseEvent*)
{
    _last.reset();
}

namespace {

class FlowBandLine final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), 1), flowHairline(this));
    }
};

class FlowSeparatorLine final : public QWidget {
public:
    explicit FlowSeparatorLine(QWidget* parent) : QWidget(parent) { setFixedSize(17, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(8, 0, 1, 20), flowHairline(this));
    }
};

} // namespace

QWidget* flowBand(QWidget* strip, QWidget* parent)
{
    auto* band = new FlowBandLine(parent);
    auto* column = new QVBoxLayout(band);
    // The top margin of 1 leaves the band's first pixel row free; without it the strip would cover
    // the hairline painted there.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);
    strip->setParent(band);
    column->addWidget(strip);
    return band;
}

QWidget* flowSeparator(QWidget* parent)
{
    return new FlowSeparatorLine(parent);
}

QAbstractButton* flowChoice(const QString& label, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(key);
    // Checkable, but not exclusive by itself: whoever owns the choices has to set the checked
    // state of each after a click.
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    ui::setButtonKind(button, ui::ButtonKind::chip);
    button->setCursor(Qt::PointingHandCursor);
    flowEnterPresses(button);
    return button;
}

FlowFilledLabel::FlowFilledLabel(const QString& key, QWidget* parent) : QWidget(parent)
{
    setObjectName(key);
    // The width is ignored so that a long notice cannot force the window wider; the text is cut to
    // the given width when painted.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QFont FlowFilledLabel::_font() const
{
    QFont font = ui::textStyle(ui::themeOf(this), ui::TextRole::bodySmall).font;
    font.setWeight(QFont::DemiBold);
    return font;
}

void FlowFilledLabel::setLine(const QString& text, const QColor& fill)
{
    // The same line may be set on each refresh; only a real difference costs a repaint.
    if (text == _text && fill == _fill)
        return;
    _text = text;
    _fill = fill;
    setAccessibleName(text);
    update();
}

QSize FlowFilledLabel::sizeHint() const
{
    return {0, QFontMetrics(_font()).height() + 12};
}

void FlowFilledLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), _fill);
    const QFont font = _font();
    painter.setFont(font);
    painter.setPen(ui::themeOf(this).ink());
    const QRect box = rect().adjusted(12, 0, -12, 0);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(_text, Qt::ElideRight, box.width()));
}

namespace {

// Shared by the size hint and the painting, so the name is measured in the font it is drawn in.
QFont titleNameFont(const QWidget* context)
{
    QFont font = ui::textStyle(ui::themeOf(context), ui::TextRole::titleSmall).font;
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

FlowTitleLabel::FlowTitleLabel(const QString& name, const QString& suffix, QWidget* parent)
    : QWidget(parent), _name(name), _suffix(suffix)
{
    setObjectName(QStringLiteral("flow-title"));
    setAccessibleName(name + suffix);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize FlowTitleLabel::sizeHint() const
{
    const QFont name = titleNameFont(this);
    const QFont words = ui::textStyle(ui::themeOf(this), ui::TextRole::bodySmall).font;
    return {QFontMetrics(name).horizontalAdvance(_name) + QFontMetrics(words).horizontalAdvance(_suffix),
            QFontMetrics(name).height()};
}

void FlowTitleLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ui::VelkTheme& theme = ui::themeOf(this);
    const QFont name = titleNameFont(this);
    const QFont words = ui::textStyle(theme, ui::TextRole::bodySmall).font;
    const QFontMetrics nameMetrics(name);
    const QFontMetrics wordMetrics(words);
    // Centres the name and puts both fonts on one baseline. At height 40 with ascent 14 and
    // descent 4 it is 25, so the name covers 11 to 29 around the middle at 20.
    const int baseline = (height() + nameMetrics.ascent() - nameMetrics.descent()) / 2;
    painter.setPen(theme.ink());
    painter.setFont(name);
    const QString shownName = nameMetrics.elidedText(_name, Qt::ElideRight, width());
    painter.drawText(QPoint(0, baseline), shownName);
    const int left = nameMetrics.horizontalAdvance(shownName);
    // The suffix appears only after a complete name with room to spare; a shortened name stands
    // alone.
    if (shownName != _name || left >= width())
        return;
    painter.setFont(words);
    painter.setPen(theme.muted());
    painter.drawText(QPoint(left, baseline), wordMetrics.elidedText(_suffix, Qt::ElideRight, width() - left));
}

FlowStatusLine::FlowStatusLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("flow-data-notice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);
    // An empty widget that only reserves the dot's place in the row; paintEvent finds it by its
    // object name and draws the circle at its geometry.
    auto* dot = new QWidget(this);
    dot->setObjectName(QStringLiteral("flow-data-dot"));
    dot->setFixedSize(6, 6);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    _label = new QLabel(this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    QFont font = _label->font();
    font.setPixelSize(10);
    _label->setFont(font);
    // Wrapped text beyond two lines is cut off rather than growing the bar: a line spacing of 12
    // gives a limit of 26 px.
    _label->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2 + 2);
    row->addWidget(_label, 1);
}

void FlowStatusLine::setLine(const QString& text, const QColor& colour)
{
    _label->setText(text);
    // The style sheet is set again only for a new colour, while the text is handed on each time.
    if (colour != _colour) {
        _colour = colour;
        _label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
        update();
    }
}

QString FlowStatusLine::text() const
{
    return _label->text();
}

void FlowStatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = _colour;
    fill.setAlphaF(0.06f);
    painter.fillRect(rect(), fill);
    QColor line = _colour;
    line.setAlphaF(0.14f);
    painter.fillRect(QRect(0, 0, width(), 1), line);
    if (const QWidget* dot = findChild<QWidget*>(QStringLiteral("flow-data-dot"))) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_colour);
        painter.drawEllipse(QRectF(dot->geometry()));
    }
}

} // namespace velk::order_flow

#include "moc_flow_page_parts.cpp"
