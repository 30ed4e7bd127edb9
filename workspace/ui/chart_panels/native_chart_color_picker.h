#pragma once

// The colour picker of the chart settings: 80 preset swatches, a
// saturation-brightness square with a hue slider, a hex field and an opacity.
// Every valid change is previewed through the opener's operation while the
// picker is open; it closes with a colour text, with automatic (where the
// setting allows it) or with nothing.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace velk::ui {

class NativeDrawingSlider;

// The picked colour: a colour text, or none for automatic.
struct ChartColorResult {
    std::optional<QString> color;
};

// The preset swatches, row by row, ten to a row.
extern const std::array<QStringView, 80> chartColorSwatches;

// The square in which saturation (left to right) and brightness (top to
// bottom) are picked for the picker's hue.
class ChartColorSquare final : public QWidget {
    Q_OBJECT
public:
    static constexpr int squareHeight = 120;

    explicit ChartColorSquare(std::function<void(QPointF)> onPick, QWidget* parent = nullptr);

    // Repaints only when one of the three differs from the last painting.
    void setHsv(double hue, double saturation, double value);
    double hue() const { return _hue; }
    double saturation() const { return _saturation; }
    double value() const { return _value; }
    // How many times the square has been painted.
    int paintCount() const { return _paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<void(QPointF)> _onPick;
    double _hue = 0;
    double _saturation = 1;
    double _value = 1;
    int _paintCount = 0;
};

// The picker's content and state; shown by showChartColorPicker inside an
// ActionDialog.
class ChartColorPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 340;

    ChartColorPicker(const std::optional<QString>& color, bool allowAutomatic, const QString& fallbackColor,
                     std::function<void(const QString&)> onPreview, QWidget* parent = nullptr);

    // The state.
    const QString& hex() const { return _hex; }
    const QString& opacityText() const { return _opacityText; }
    double opacity() const { return _opacity; }
    double hue() const { return _hue; }
    const std::optional<QString>& error() const { return _error; }
    bool touched() const { return _touched; }

    // The interactions.
    void pickSwatch(const QString& swatch);
    // A press or drag at `point` of the square.
    void pick(QPointF point);
    void moveHue(double hue);
    void typeHex(const QString& text);
    void moveOpacity(double opacity);
    void typeOpacity(const QString& text);
    // Apply: the result to close with, or none when the error line now says
    // why the picker stays open.
    std::optional<ChartColorResult> apply();

    // The controls.
    QAbstractButton* swatch(QStringView color) const;
    const QList<QAbstractButton*>& swatches() const { return _swatches; }
    ChartColorSquare* square() const { return _square; }
    NativeDrawingSlider* hueSlider() const { return _hueSlider; }
    QLabel* hueLabel() const { return _hueLabel; }
    QLineEdit* hexField() const { return _hexField; }
    QLineEdit* opacityField() const { return _opacityField; }
    NativeDrawingSlider* opacitySlider() const { return _opacitySlider; }
    QLabel* opacityLabel() const { return _opacityLabel; }
    QLabel* errorLine() const { return _errorLine; }

private:
    void preview();
    // Clears the error unless the opacity text is still refused.
    void settle();
    void render();

    std::optional<QString> _color;
    bool _allowAutomatic;
    std::function<void(const QString&)> _onPreview;

    QString _hex;
    QString _opacityText;
    double _opacity = 1;
    double _hue = 0;
    std::optional<QString> _error;
    bool _touched = false;

    QList<QAbstractButton*> _swatches;
    ChartColorSquare* _square = nullptr;
    NativeDrawingSlider* _hueSlider = nullptr;
    QLabel* _hueLabel = nullptr;
    QLineEdit* _hexField = nullptr;
    QLineEdit* _opacityField = nullptr;
    NativeDrawingSlider* _opacitySlider = nullptr;
    QLabel* _opacityLabel = nullptr;
    QLabel* _errorLine = nullptr;
};

// Opens the picker titled "<label> color" over `context` and completes with
// the chosen colour or automatic, or none when cancelled or dismissed.
// `onPreview` is called with every valid colour while it is open.
QCoro::Task<std::optional<ChartColorResult>> showChartColorPicker(QWidget* context, QString label,
                                                                  std::optional<QString> color, bool allowAutomatic,
                                                                  QString fallbackColor,
                                                                  std::function<void(const QString&)> onPreview);

} // namespace velk::ui
