#pragma once

// The compact terminal's chart section: the timeframe chips, zoom and reset,
// the maker's two indicators with show, hide and remove, the add button, and
// the canvas on which the compact chart painter draws the service's chart.
// Pointer, wheel and pinch input zoom, pan and place the crosshair locally;
// only the timeframe and the indicator controls ask for a new chart.

#include "app/terminal/chart_frame.h"
#include "app/terminal_ui/compact_chart_painter.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include <QCoroTask>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace velk::platform {
class Timer;
}

namespace velk::app {

class TerminalPageState;

namespace chart_card_keys {
inline constexpr const char* zoomIn = "chart-zoom-in";
inline constexpr const char* zoomOut = "chart-zoom-out";
inline constexpr const char* reset = "chart-reset";
inline constexpr const char* addIndicators = "chart-add-indicators";
inline constexpr const char* progress = "chart-progress";
inline constexpr const char* error = "chart-error";
inline constexpr const char* canvas = "chart-canvas";
inline constexpr const char* source = "chart-source";
inline constexpr const char* studyRow = "chart-study-row";
} // namespace chart_card_keys

// Whether an overlay of `key`, or a shape of that group, is drawn.
bool visibleLayer(const QString& key, bool quenzarOn, bool tolvernOn);

// The bounds of the visible bar count.
inline constexpr double chartMinimumBars = 20;
inline constexpr double chartMaximumBars = 400;
double clampBars(double bars);

class CompactChartCanvas final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumOverlays = 15'000;
    static constexpr int maximumShapes = 4'000;

    explicit CompactChartCanvas(TerminalPageState& state, QWidget* parent = nullptr);
    ~CompactChartCanvas() override;

    // Builds a new geometry and painter from the state; repaints when the
    // painter says so.
    void rebuild();
    // The painter of the last build; none without a drawable frame.
    const NativeChartPainter* painter() const { return _painter ? &*_painter : nullptr; }
    // The text shown in place of a chart, empty while a chart is drawn.
    QString placeholder() const;
    // The payload of the shown layers the painter was given; none without one.
    const SharedJson& drawnPayload() const { return _layers; }
    // How many times the canvas was asked to repaint.
    int repaints() const { return _repaints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void zoomTo(double bars);
    void pan(double dx);
    // The frame's payload with only the shown layers, or none when it cannot
    // be drawn; kept while the frame and the layers stay.
    SharedJson layers();

    TerminalPageState* _state;
    std::optional<NativeChartPainter> _painter;
    SharedJson _layers;
    // The frame the layers were taken from, kept so that its payload
    // identifies it.
    std::optional<ChartFrame> _layersFrame;
    bool _layersQuenzar = false;
    bool _layersTolvern = false;
    bool _undrawable = false;
    int _repaints = 0;
    // Pointer state: a drag pans, a press held still turns into the crosshair.
    std::unique_ptr<platform::Timer> _hold;
    std::optional<QPointF> _pressAt;
    QPointF _lastAt;
    bool _dragging = false;
    bool _longPress = false;
    double _pinchScale = 1;
};

class CompactChartCard final : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList timeframes{QStringLiteral("M1"), QStringLiteral("M5"), QStringLiteral("M15"),
                                               QStringLiteral("M30"), QStringLiteral("H1"), QStringLiteral("H4"),
                                               QStringLiteral("1D")};

    explicit CompactChartCard(TerminalPageState& state, QWidget* parent = nullptr);

    void refresh();

    QList<QPushButton*> chips() const { return _chips; }
    CompactChartCanvas* canvas() const { return _canvas; }
    // The three buttons of an indicator's row: show or hide, settings, remove.
    QList<QToolButton*> studyButtons(bool quenzar) const { return quenzar ? _quenzarButtons : _tolvernButtons; }
    QWidget* studyRow(bool quenzar) const { return quenzar ? _quenzarRow : _tolvernRow; }
    // Opens the settings of an indicator and loads the chart with the result.
    QCoro::Task<void> settings(bool quenzar);

private:
    QWidget* buildStudyRow(bool quenzar);

    TerminalPageState* _state;
    QList<QPushButton*> _chips;
    QWidget* _quenzarRow = nullptr;
    QWidget* _tolvernRow = nullptr;
    QList<QToolButton*> _quenzarButtons;
    QList<QToolButton*> _tolvernButtons;
    QPushButton* _add = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _error = nullptr;
    CompactChartCanvas* _canvas = nullptr;
    QLabel* _placeholder = nullptr;
    QLabel* _source = nullptr;
};

} // namespace velk::app
