/*
 * Lets the user choose a colour and an opacity through swatches, a saturation and brightness
 * square, sliders and text fields, and returns the result as colour text. The controls share one
 * state: the hex text, the hue, the opacity and the opacity text. Each edit changes part of it and
 * then runs settle(), preview() and render() in this order, which checks the opacity, tells the
 * opener and writes the state back to the controls. apply() checks both texts again before it
 * gives a result. showChartColorPicker() puts the picker into a dialog and awaits the answer.
 */
#include "workspace/ui/chart_panels/native_chart_color_picker.h"

#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/chart_panels/native_chart_dialog_size.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace velk::ui {

using workspace::NativeChartColor;

// The entries have to stay in lower case with six digits, because render() and swatch() compare
// them as text. The picker places ten in a row, so 80 entries make 8 rows.
const std::array<QStringView, 80> chartColorSwatches{
    u"#ffffff", u"#dbdbdb", u"#b8b8b8", u"#9c9c9c", u"#808080", u"#636363", u"#4a4a4a", u"#2e2e2e", u"#0f0f0f",
    u"#000000", u"#f23645", u"#ff9800", u"#ffeb3b", u"#4caf50", u"#089981", u"#00bcd4", u"#2962ff", u"#673ab7",
    u"#9c27b0", u"#e91e63", u"#fccbcd", u"#ffe0b2", u"#fff9c4", u"#c8e6c9", u"#ace5dc", u"#b2ebf2", u"#bbd9fb",
    u"#d1c4e9", u"#e1bee7", u"#f8bbd0", u"#faa1a4", u"#ffcc80", u"#fff59d", u"#a5d6a7", u"#70ccbd", u"#80deea",
    u"#90bff9", u"#b39ddb", u"#ce93d8", u"#f48fb1", u"#f77c80", u"#ffb74d", u"#fff176", u"#81c784", u"#42bda8",
    u"#4dd0e1", u"#5b9cf6", u"#9575cd", u"#ba68c8", u"#f06292", u"#f7525f", u"#ffa726", u"#ffee58", u"#66bb6a",
    u"#22ab94", u"#26c6da", u"#3179f5", u"#7e57c2", u"#ab47bc", u"#ec407a", u"#b22833", u"#f57c00", u"#fbc02d",
    u"#388e3c", u"#056656", u"#0097a7", u"#1848cc", u"#512da8", u"#7b1fa2", u"#c2185b", u"#801922", u"#e65100",
    u"#f57f17", u"#1b5e20", u"#00332a", u"#006064", u"#0c3299", u"#311b92", u"#4a148c", u"#880e4f",
};

namespace {

// Shown both while the opacity is edited and when apply() refuses it. The hex message below
// appears from apply() alone, so a half-typed colour is not reported as an error.
const QString colorPickerOpacityError = QStringLiteral("Use opacity from 0 to 100%.");
const QString colorPickerHexError = QStringLiteral("Use #RRGGBB or #RRGGBBAA.");

// The defaults describe a pure colour: full saturation and full brightness.
struct ColorPickerHsv {
    double hue = 0;
    double saturation = 1;
    double value = 1;
};

// HSV of a colour text, hue in degrees; a grey's undefined hue counts as 0.
ColorPickerHsv colorPickerHsvOf(const QString& text)
{
    // The text has to be a valid colour; callers check typed text before they come here. An alpha
    // part plays no role in the result.
    const NativeChartColor color(text);
    const QColor rgb(color.red(), color.green(), color.blue());
    float hue = 0;
    float saturation = 0;
    float value = 0;
    rgb.getHsvF(&hue, &saturation, &value);
    // Qt reports the hue as a fraction of the circle and as -1 for greys. Blue, #0000ff, has 2/3
    // and becomes 240 degrees; #808080 becomes hue 0, saturation 0 and a value of about 0.5.
    return {hue < 0 ? 0.0 : double(hue) * 360.0, double(saturation), double(value)};
}

QColor colorPickerColorOf(double hue, double saturation, double value)
{
    // QColor expects a hue from 0 to 1. The slider's upper end, 360, wraps to 0 and gives red
    // again, 370 would give 10 degrees, and a negative hue counts as 0.
    const double wrapped = std::fmod(std::max(hue, 0.0), 360.0) / 360.0;
    return QColor::fromHsvF(float(wrapped), float(std::clamp(saturation, 0.0, 1.0)),
                            float(std::clamp(value, 0.0, 1.0)));
}

// "#rrggbb" of an HSV colour.
QString colorPickerHexOf(double hue, double saturation, double value)
{
    return colorPickerColorOf(hue, saturation, value).name(QColor::HexRgb).toLower();
}

// The opacity text as a number from 0 to 100, or none.
std::optional<double> colorPickerPercent(const QString& text)
{
    const std::optional<double> number = models::readDecimal(text);
    // Both limits are allowed, so 0 and 100 pass. The finite check is needed because a comparison
    // with NaN is false and would let it through.
    if (!number || !std::isfinite(*number) || *number < 0 || *number > 100) {
        return std::nullopt;
    }
    return number;
}

QString colorPickerWhole(double value)
{
    // Rounds to the nearest whole number, halves away from zero: 49.6 becomes "50" and 0.5 becomes
    // "1".
    return QString::number(std::lround(value));
}

// One preset colour; outlined in the primary colour while the hex field holds
// it.
class ColorPickerSwatch final : public QAbstractButton {
public:
    ColorPickerSwatch(const QString& color, QWidget* parent)
        : QAbstractButton(parent)
        , _color(color)
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        const QString name = color.toUpper();
        setToolTip(name);
        setAccessibleName(name);
        // The "#" is left out of the name, so #f23645 becomes color-swatch-f23645.
        setObjectName(QStringLiteral("color-swatch-") + color.mid(1));
        // Set here as well, because setMatched() writes the property only on a change and it would
        // otherwise not exist before the first match.
        setProperty("matched", false);
    }

    const QString& color() const { return _color; }
    void setMatched(bool matched)
    {
        // render() calls this for all swatches after each edit, so the ones that keep their state
        // are not painted again.
        if (matched != _matched) {
            _matched = matched;
            // Read by accessibility checks and tests.
            setProperty("matched", matched);
            update();
        }
    }
    bool matched() const { return _matched; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        if (_matched) {
            // A ring with a gap, so that it shows also around a swatch of the
            // primary colour itself.
            painter.setPen(QPen(theme.scheme.primary, 2.0));
            painter.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so the inset of 1 keeps the 2 wide ring inside the
            // widget. The ring covers the outer 2 pixels and the fill starts at 4, which leaves a
            // gap of 2.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(_color));
            painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 2.5, 2.5);
            return;
        }
        painter.setPen(QPen(QColor(0x9e, 0x9e, 0x9e), 1.0));
        painter.setBrush(QColor(_color));
        // The half-pixel inset puts the 1 wide line exactly on the outermost row of pixels;
        // without it half of the line would fall outside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    QString _color;
    bool _matched = false;
};

} // namespace

// The square --------------------------------------------------------------------

ChartColorSquare::ChartColorSquare(std::function<void(QPointF)> onPick, QWidget* parent)
    : QWidget(parent)
    , _onPick(std::move(onPick))
{
    // pick() divides by this same height, so the two have to stay equal. The width is left to the
    // layout and is read at each pick.
    setFixedHeight(squareHeight);
    setAccessibleName(QStringLiteral("Color saturation and brightness"));
    setCursor(Qt::CrossCursor);
}

void ChartColorSquare::setHsv(double hue, double saturation, double value)
{
    // render() passes the values on after each edit. When just the opacity has changed they are
    // the same, and both gradients need not be drawn again.
    if (hue == _hue && saturation == _saturation && value == _value) {
        return;
    }
    _hue = hue;
    _saturation = saturation;
    _value = value;
    update();
}

void ChartColorSquare::paintEvent(QPaintEvent*)
{
    ++_paintCount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // Two layers give the HSV plane: white to the pure hue from left to right, then transparent to
    // black from top to bottom. For hue 0 the centre is first about (255, 128, 128), and half
    // black over it leaves about (128, 64, 64), which is saturation 0.5 and value 0.5.
    QLinearGradient across(area.topLeft(), area.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, colorPickerColorOf(_hue, 1, 1));
    painter.fillRect(area, across);
    QLinearGradient down(area.topLeft(), area.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, Qt::black);
    painter.fillRect(area, down);
    // The inverse of ChartColorPicker::pick(): a saturation of 0.25 with a value of 1 lies a
    // quarter of the way along the top edge.
    const QPointF marker(_saturation * area.width(), (1 - _value) * area.height());
    painter.setBrush(Qt::NoBrush);
    // The wider black circle leaves a rim on both sides of the white one, so the marker shows on
    // light and dark colours alike.
    painter.setPen(QPen(Qt::black, 3));
    painter.drawEllipse(marker, 6, 6);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(marker, 6, 6);
}

void ChartColorSquare::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onPick) {
        _onPick(event->position());
    }
}

void ChartColorSquare::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button, so the held buttons are tested instead. Qt keeps
    // sending moves while the button is down outside the square; those are ignored, and the last
    // point inside stays chosen.
    if ((event->buttons() & Qt::LeftButton) && rect().contains(event->position().toPoint()) && _onPick) {
        _onPick(event->position());
    }
}

// The picker ----------------------------------------------------------------------

ChartColorPicker::ChartColorPicker(const std::optional<QString>& color, bool allowAutomatic,
                                   const QString& fallbackColor, std::function<void(const QString&)> onPreview,
                                   QWidget* parent)
    : QWidget(parent)
    , _color(color)
    , _allowAutomatic(allowAutomatic)
    , _onPreview(std::move(onPreview))
{
    const QString start = color.value_or(fallbackColor);
    // The opener hands record colours; a broken fallback starts from black
    // rather than failing to open.
    const NativeChartColor parsed(NativeChartColor::valid(start) ? QStringView(start) : QStringView(u"#000000"));
    // The hex text holds the colour without its alpha; the opacity is kept apart and joined again
    // in preview() and apply().
    _hex = parsed.rgb();
    // The hue is kept beside the hex text because black and greys have none. Read back from the
    // hex, it would fall to 0 as soon as a pick reached the bottom of the square, and the square
    // would turn red.
    _hue = colorPickerHsvOf(_hex).hue;
    _opacity = parsed.alpha() / 255.0;
    // An alpha of 128 is an opacity of 0.502 and shows as "50". preview() and apply() read this
    // text and not _opacity, so the two have to be kept in step.
    _opacityText = colorPickerWhole(_opacity * 100);

    setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(3);
    for (std::size_t index = 0; index < chartColorSwatches.size(); ++index) {
        auto* swatch = new ColorPickerSwatch(chartColorSwatches[index].toString(), this);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { pickSwatch(swatch->color()); });
        // Ten to a row: index 23 goes to row 2, column 3.
        grid->addWidget(swatch, int(index / 10), int(index % 10));
        _swatches.append(swatch);
    }
    auto* swatchRow = new QHBoxLayout;
    swatchRow->addLayout(grid);
    swatchRow->addStretch(1);
    column->addLayout(swatchRow);

    _square = new ChartColorSquare([this](QPointF point) { pick(point); }, this);
    column->addWidget(_square);

    _hueLabel = nativePanelLabel({}, TextRole::labelLarge, this);
    column->addWidget(_hueLabel);
    NativeDrawingSliderOptions hueOptions;
    // Tenths of a degree: as good as continuous for a hand on a slider.
    hueOptions.divisions = 3600;
    hueOptions.minimum = 0;
    hueOptions.maximum = 360;
    hueOptions.value = _hue;
    hueOptions.accessibleLabel = QStringLiteral("Hue");
    hueOptions.key = QStringLiteral("color-hue");
    hueOptions.onChanged = [this](double hue) { moveHue(hue); };
    _hueSlider = new NativeDrawingSlider(hueOptions, this);
    column->addWidget(_hueSlider);

    auto* hexLabel = nativePanelLabel(QStringLiteral("HEX"), TextRole::labelLarge, this);
    column->addWidget(hexLabel);
    _hexField = new QLineEdit(this);
    _hexField->setObjectName(QStringLiteral("color-hex"));
    _hexField->setAccessibleName(QStringLiteral("HEX"));
    _hexField->setPlaceholderText(QStringLiteral("#089981"));
    // Seven characters hold "#rrggbb"; the opacity has a field of its own.
    _hexField->setMaxLength(7);
    _hexField->setText(_hex);
    hexLabel->setBuddy(_hexField);
    // textEdited is sent for the user's typing and not for setText(), so render() can write to the
    // field without starting another edit. The opacity field relies on the same.
    connect(_hexField, &QLineEdit::textEdited, this, [this](const QString& text) { typeHex(text); });
    column->addWidget(_hexField);

    auto* opacityRow = new QHBoxLayout;
    auto* opacityTitle = nativePanelLabel(QStringLiteral("Opacity"), TextRole::labelLarge, this);
    opacityRow->addWidget(opacityTitle, 1);
    _opacityField = new QLineEdit(this);
    _opacityField->setObjectName(QStringLiteral("color-opacity"));
    _opacityField->setAccessibleName(QStringLiteral("Opacity"));
    _opacityField->setInputMethodHints(Qt::ImhDigitsOnly);
    _opacityField->setFixedWidth(72);
    _opacityField->setText(_opacityText);
    opacityTitle->setBuddy(_opacityField);
    connect(_opacityField, &QLineEdit::textEdited, this, [this](const QString& text) { typeOpacity(text); });
    opacityRow->addWidget(_opacityField);
    opacityRow->addWidget(nativePanelLabel(QStringLiteral("%"), TextRole::bodyMedium, this));
    column->addLayout(opacityRow);

    auto* sliderRow = new QHBoxLayout;
    NativeDrawingSliderOptions opacityOptions;
    // The slider works with fractions in steps of one percent, while the field beside it holds
    // percent: 0.37 here is "37" there.
    opacityOptions.divisions = 100;
    opacityOptions.value = _opacity;
    opacityOptions.accessibleLabel = QStringLiteral("Opacity");
    opacityOptions.key = QStringLiteral("color-opacity-slider");
    opacityOptions.onChanged = [this](double opacity) { moveOpacity(opacity); };
    _opacitySlider = new NativeDrawingSlider(opacityOptions, this);
    sliderRow->addWidget(_opacitySlider, 1);
    _opacityLabel = nativePanelLabel({}, TextRole::labelLarge, this);
    _opacityLabel->setMinimumWidth(40);
    _opacityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliderRow->addWidget(_opacityLabel);
    column->addLayout(sliderRow);

    _errorLine = nativePanelErrorLine(this);
    column->addWidget(_errorLine);
    // Fills the labels and marks the matching swatch, so it has to follow the creation of all
    // controls. No preview is sent, and _touched stays false until a real edit.
    render();
}

QAbstractButton* ChartColorPicker::swatch(QStringView color) const
{
    for (QAbstractButton* button : _swatches) {
        // The cast holds because the constructor puts nothing but ColorPickerSwatch buttons into
        // the list. The comparison is exact, so a colour in upper case finds nothing and gives
        // null.
        if (static_cast<ColorPickerSwatch*>(button)->color() == color) {
            return button;
        }
    }
    return nullptr;
}

void ChartColorPicker::pickSwatch(const QString& swatch)
{
    _hex = swatch;
    // Takes the hue over from the swatch, so a grey one sets it to 0. The opacity stays as it is.
    _hue = colorPickerHsvOf(swatch).hue;
    settle();
    preview();
    render();
}

void ChartColorPicker::pick(QPointF point)
{
    // The lower bound of 1 avoids a division by zero before the square has a width. With a width
    // of 300, x = 75 gives a saturation of 0.25, and y = 0 gives a value of 1.
    const double width = std::max(1, _square->width());
    const double saturation = std::clamp(point.x() / width, 0.0, 1.0);
    const double value = std::clamp(1 - point.y() / ChartColorSquare::squareHeight, 0.0, 1.0);
    // Uses the kept hue and leaves it unchanged, so dragging through black or grey and back
    // returns to the same colour family.
    _hex = colorPickerHexOf(_hue, saturation, value);
    settle();
    preview();
    render();
}

void ChartColorPicker::moveHue(double hue)
{
    // Saturation and brightness come from the present hex text, read before it is replaced. A text
    // that is no colour starts from the pure hue instead. With a grey the hex stays grey, but the
    // square still turns to the new hue.
    ColorPickerHsv base{hue, 1, 1};
    if (NativeChartColor::valid(_hex)) {
        base = colorPickerHsvOf(_hex);
    }
    // The slider's own value is stored and not worked out again from the hex text, where rounding
    // to 8 bits would shift it and 360 would come back as 0.
    _hue = hue;
    _hex = colorPickerHexOf(hue, base.saturation, base.value);
    settle();
    preview();
    render();
}

void ChartColorPicker::typeHex(const QString& text)
{
    // The text is kept as typed, even when unfinished. With "#12" the hue stays at its last value
    // and preview() sends nothing.
    _hex = text;
    if (NativeChartColor::valid(text)) {
        _hue = colorPickerHsvOf(text).hue;
    }
    settle();
    preview();
    render();
}

void ChartColorPicker::moveOpacity(double opacity)
{
    _opacity = opacity;
    // Number and text are set together, so a text that could not be read before is replaced and
    // settle() clears its error.
    _opacityText = colorPickerWhole(opacity * 100);
    settle();
    preview();
    render();
}

void ChartColorPicker::typeOpacity(const QString& text)
{
    _opacityText = text;
    // A text that cannot be read, or lies outside 0 to 100, leaves the number alone: the slider
    // keeps the last good opacity while the field shows what was typed.
    if (const std::optional<double> percent = colorPickerPercent(text)) {
        _opacity = *percent / 100;
    }
    settle();
    preview();
    render();
}

void ChartColorPicker::settle()
{
    if (colorPickerPercent(_opacityText)) {
        // Also clears a hex error left by a refused apply(), so that message goes away with the
        // next edit as long as the opacity is in order.
        _error.reset();
    } else {
        _error = colorPickerOpacityError;
    }
}

void ChartColorPicker::preview()
{
    // Set before the checks, so an edit that cannot be previewed still counts and apply() no
    // longer answers with the automatic colour.
    _touched = true;
    const std::optional<double> percent = colorPickerPercent(_opacityText);
    // While either text is unusable the opener is told nothing and keeps the last colour it got.
    if (!NativeChartColor::valid(_hex) || !percent || !_onPreview) {
        return;
    }
    const QString color = NativeChartColor(_hex).withOpacity(*percent / 100);
    // A copy: the opener's preview may rebuild what holds this picker's
    // operation.
    const std::function<void(const QString&)> call = _onPreview;
    // A failing preview is logged and does not end the edit. The handlers go on to render() after
    // this, so the callback must leave the picker alive.
    try {
        call(color);
    } catch (const std::exception& failure) {
        qWarning("A colour preview failed: %s", failure.what());
    }
}

std::optional<ChartColorResult> ChartColorPicker::apply()
{
    // Opened on the automatic colour and never edited: the answer stays automatic, and the
    // fallback shown in the controls does not become a fixed colour. An empty result means
    // automatic, while no result means that apply() refused.
    if (_allowAutomatic && !_color && !_touched) {
        return ChartColorResult{};
    }
    // Spaces around the text are accepted here. The hex text is checked before the opacity, so
    // with both wrong the hex error is the one shown.
    const QString typed = _hex.trimmed();
    if (!NativeChartColor::valid(typed)) {
        _error = colorPickerHexError;
        render();
        return std::nullopt;
    }
    const std::optional<double> percent = colorPickerPercent(_opacityText);
    if (!percent) {
        _error = colorPickerOpacityError;
        render();
        return std::nullopt;
    }
    return ChartColorResult{NativeChartColor(typed).withOpacity(*percent / 100)};
}

// Writes the state to the controls and changes none of it. This is why it runs last after each
// edit, and why apply() calls it to bring up an error.
void ChartColorPicker::render()
{
    // Typing is kept in its own case, so it is lowered before the comparison: "#F23645" marks the
    // swatch #f23645.
    const QString lowered = _hex.toLower();
    for (QAbstractButton* button : _swatches) {
        auto* swatch = static_cast<ColorPickerSwatch*>(button);
        swatch->setMatched(swatch->color() == lowered);
    }
    // The hue always comes from _hue, and the hex text adds saturation and brightness. While that
    // text is no colour, the marker stands at the pure hue in the top right corner.
    ColorPickerHsv shown{_hue, 1, 1};
    if (NativeChartColor::valid(_hex)) {
        const ColorPickerHsv typed = colorPickerHsvOf(_hex);
        shown.saturation = typed.saturation;
        shown.value = typed.value;
    }
    _square->setHsv(_hue, shown.saturation, shown.value);

    const QString hueText = QStringLiteral("Hue ") + colorPickerWhole(_hue) + QStringLiteral("\u00b0");
    _hueLabel->setText(hueText);
    _hueSlider->setValue(_hue, hueText);
    // Groove and handle show the hue at full strength, so they stay coloured even when the chosen
    // colour is grey or black.
    const QString pure = colorPickerColorOf(_hue, 1, 1).name(QColor::HexRgb);
    _hueSlider->slider()->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                       " QSlider::handle:horizontal { background: %1; border: 2px solid white;"
                       " width: 14px; margin: -7px 0; border-radius: 9px; }")
            .arg(pure));

    // setText() moves the cursor to the end, so the field is left alone when it already holds the
    // text. Otherwise typing in the middle would lose its place after each character.
    if (_hexField->text() != _hex) {
        _hexField->setText(_hex);
    }
    if (_opacityField->text() != _opacityText) {
        _opacityField->setText(_opacityText);
    }
    // Made from the number and not from the typed text, so the label agrees with the slider even
    // while the field holds something unreadable.
    const QString percentText = colorPickerWhole(_opacity * 100) + QStringLiteral("%");
    _opacitySlider->setValue(_opacity, percentText);
    _opacityLabel->setText(percentText);
    showNativePanelError(_errorLine, _error);
}

QCoro::Task<std::optional<ChartColorResult>> showChartColorPicker(QWidget* context, QString label,
                                                                  std::optional<QString> color, bool allowAutomatic,
                                                                  QString fallbackColor,
                                                                  std::function<void(const QString&)> onPreview)
{
    enum Answer { cancelled = 0, applied = 1, automatic = 2 };
    auto* dialog = new ActionDialog(context, label + QStringLiteral(" color"),
                                    ChartColorPicker::contentWidth + 60);
    dialog->setObjectName(QStringLiteral("chart-color-picker"));
    auto* picker = new ChartColorPicker(color, allowAutomatic, fallbackColor, std::move(onPreview));
    // The picker is made without a parent; adding it to the dialog's layout gives it one, and it
    // is deleted with the dialog.
    dialog->body()->addWidget(picker);
    dialog->body()->addStretch(1);
    if (allowAutomatic) {
        dialog->addAction(QStringLiteral("Automatic"), QStringLiteral("color-automatic"), automatic);
    }
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("color-cancel"), cancelled);
    dialog->addAction(QStringLiteral("Apply"), QStringLiteral("color-apply"), applied, true);
    fitActionDialog(dialog, picker);
    // The result is kept here, not in the picker, which goes with its dialog.
    auto chosen = std::make_shared<std::optional<ChartColorResult>>();
    // The check below may hold on longer than the picker lives, so it reaches it through a guarded
    // pointer.
    QPointer<ChartColorPicker> guard(picker);
    dialog->setAcceptCheck([guard, chosen](int answer) {
        // Cancel and Automatic pass unchecked, so a wrong text in a field does not stand in their
        // way.
        if (answer != applied) {
            return true;
        }
        if (!guard) {
            return false;
        }
        *chosen = guard->apply();
        // False when apply() refused; the picker then already shows the reason in its error line.
        return chosen->has_value();
    });
    const int answer = co_await awaitActionDialog(dialog);
    // An empty result stands for the automatic colour, whatever was edited in the picker before.
    if (answer == automatic) {
        co_return ChartColorResult{};
    }
    if (answer == applied) {
        co_return *chosen;
    }
    // Any other answer gives no result at all, which the caller can tell apart from the empty
    // result for automatic.
    co_return std::nullopt;
}

} // namespace velk::ui

#include "moc_native_chart_color_picker.cpp"
