#pragma once

// The accessible slider of the drawing settings and the tooltip that names the
// chart view's text-size menu.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QSlider;

namespace velk::ui {

// Names `menuButton` "Change drawing text size" for accessibility and shows
// the same words as its tooltip, announced once. Returns the button.
QAbstractButton* nativeDrawingTooltip(QAbstractButton* menuButton);

struct NativeDrawingSliderOptions {
    int divisions = 1;
    std::function<void(double)> onChanged;
    QString accessibleLabel;
    double maximum = 1;
    double minimum = 0;
    double value = 0;
    // Becomes the slider's object name.
    QString key;
    // Shown above the handle while dragging; callers pass the value as text.
    std::optional<QString> label;
};

// A slider of `divisions` steps from minimum to maximum. Its value label
// floats as a child of the top-level window, so that a dialog or panel that
// holds the slider does not clip it.
class NativeDrawingSlider : public QWidget {
    Q_OBJECT

public:
    explicit NativeDrawingSlider(NativeDrawingSliderOptions options, QWidget* parent = nullptr);
    ~NativeDrawingSlider() override;

    double value() const;
    // A new value and value label from the owner; calls no action.
    void setValue(double value, std::optional<QString> label = std::nullopt);

    QSlider* slider() const { return _slider; }
    // The floating value label, or null while not dragging.
    QLabel* valueLabel() const { return _valueLabel; }

private:
    int stepOf(double value) const;
    double valueOf(int step) const;
    void showValueLabel();
    void hideValueLabel();

    NativeDrawingSliderOptions _options;
    QSlider* _slider;
    QPointer<QLabel> _valueLabel;
};

} // namespace velk::ui
