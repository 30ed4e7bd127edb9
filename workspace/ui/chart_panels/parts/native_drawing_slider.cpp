/*
 * Wraps a QSlider that counts whole steps and translates between those steps and a range of
 * doubles. A user's move goes from step to value to the owner's onChanged, while setValue goes the
 * other way with signals blocked, so an owner may call it from inside onChanged without a loop.
 * During a drag a text label floats above the handle; it exists only between press and release,
 * and its QPointer doubles as the sign that a drag is on. A separate helper gives a menu button a
 * tooltip and an accessible name with the same words.
 */
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"

#include "workspace/ui/chart_panels/parts/native_panel_action.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

const QString textSizeTooltip = QStringLiteral("Change drawing text size");

// Shows a fixed tooltip without the tooltip property, which would also be
// announced as the button's description.
class TextSizeTooltipFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto* widget = qobject_cast<QWidget*>(watched);
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), textSizeTooltip, widget);
            // Consumes the event, so the button's own tooltip handling does not run as well.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QAbstractButton* nativeDrawingTooltip(QAbstractButton* menuButton)
{
    if (!menuButton) {
        return nullptr;
    }
    menuButton->setAccessibleName(textSizeTooltip);
    menuButton->setToolTip({});
    // The button is the filter's parent, so the filter lives exactly as long as the button needs
    // it.
    menuButton->installEventFilter(new TextSizeTooltipFilter(menuButton));
    return menuButton;
}

NativeDrawingSlider::NativeDrawingSlider(NativeDrawingSliderOptions options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
    , _slider(new QSlider(Qt::Horizontal, this))
{
    _options.divisions = std::max(_options.divisions, 1);
    // Keeps the divisor in stepOf above zero: bounds of 5 and 5 become 5 and 6. The negated test
    // also catches a NaN maximum.
    if (!(_options.maximum > _options.minimum)) {
        _options.maximum = _options.minimum + 1;
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_slider);
    if (!_options.key.isEmpty()) {
        setObjectName(_options.key);
    }
    _slider->setRange(0, _options.divisions);
    // Integer division gives 0 below ten divisions, hence the floor of one step.
    _slider->setPageStep(std::max(1, _options.divisions / 10));
    // Set before the connections below, so building the slider does not call onChanged.
    _slider->setValue(stepOf(_options.value));
    _slider->setAccessibleName(_options.accessibleLabel);
    setFocusProxy(_slider);
    connect(_slider, &QSlider::valueChanged, this, [this](int step) {
        // The action runs first because the owner may pass fresh label text through setValue; the
        // label is then placed with that text. Keyboard changes outside a drag find no label and
        // show none.
        runNativePanelAction(_options.onChanged, valueOf(step));
        if (_valueLabel) {
            showValueLabel();
        }
    });
    connect(_slider, &QSlider::sliderPressed, this, &NativeDrawingSlider::showValueLabel);
    connect(_slider, &QSlider::sliderReleased, this, &NativeDrawingSlider::hideValueLabel);
}

NativeDrawingSlider::~NativeDrawingSlider()
{
    // The label lives in the window, not in the slider.
    delete _valueLabel.data();
}

double NativeDrawingSlider::value() const
{
    return valueOf(_slider->value());
}

void NativeDrawingSlider::setValue(double value, std::optional<QString> label)
{
    _options.value = value;
    if (label) {
        _options.label = std::move(label);
    }
    const QSignalBlocker quiet(_slider);
    _slider->setValue(stepOf(value));
    if (_valueLabel) {
        showValueLabel();
    }
}

// Rounds to the nearest step and clamps values outside the range to its ends. With a range of 0 to
// 1 and 20 divisions, 0.37 gives 7.4, so step 7, which valueOf turns back into 0.35. A non-finite
// value falls to step 0, as lround has no usable result for NaN.
int NativeDrawingSlider::stepOf(double value) const
{
    if (!std::isfinite(value)) {
        return 0;
    }
    const double fraction = (value - _options.minimum) / (_options.maximum - _options.minimum);
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * _options.divisions));
}

double NativeDrawingSlider::valueOf(int step) const
{
    return _options.minimum + (_options.maximum - _options.minimum) * step / _options.divisions;
}

void NativeDrawingSlider::showValueLabel()
{
    if (!_options.label) {
        return;
    }
    QWidget* top = window();
    if (!_valueLabel) {
        _valueLabel = new QLabel(top);
        _valueLabel->setTextFormat(Qt::PlainText);
        _valueLabel->setAlignment(Qt::AlignCenter);
        _valueLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        _valueLabel->setStyleSheet(QStringLiteral(
            "background: #665BD6; color: white; border-radius: 6px; padding: 2px 6px; font-weight: 600;"));
    }
    _valueLabel->setText(*_options.label);
    // The size must be settled before the move below, which centres the label by its width.
    _valueLabel->adjustSize();
    QStyleOptionSlider option;
    option.initFrom(_slider);
    option.orientation = Qt::Horizontal;
    option.minimum = _slider->minimum();
    option.maximum = _slider->maximum();
    option.sliderPosition = _slider->sliderPosition();
    option.sliderValue = _slider->value();
    // Asks the style where the handle is, as its size and travel differ between styles.
    const QRect handle = _slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, _slider);
    const QPoint above = _slider->mapTo(top, QPoint(handle.center().x(), handle.top()));
    _valueLabel->move(above.x() - _valueLabel->width() / 2, above.y() - _valueLabel->height() - 4);
    _valueLabel->show();
    _valueLabel->raise();
}

void NativeDrawingSlider::hideValueLabel()
{
    // Deleting clears the QPointer, so later checks see that no drag is on; deleting null is
    // harmless when no label was made.
    delete _valueLabel.data();
}

} // namespace velk::ui

#include "moc_native_drawing_slider.cpp"
