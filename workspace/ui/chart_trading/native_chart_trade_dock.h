#pragma once

// The chart trade dock's screen over ChartTradeDockState: a header with the
// drag area, the quote dot, the symbol and the settings and show/hide
// buttons; under it the chart review or the entry block (sizing, Sell and
// Buy with live prices), take-profit errors, the status line, the first open
// positions with their shortcuts and the chart-trading settings. Widgets are
// made once and updated in place at every change of the state (and the
// one-second repaint), so a field keeps its focus while the countdown moves.
// The host keeps one dock for both placements and moves it between them.

#include "workspace/ui/chart_trading/chart_trade_dock_state.h"

#include <QFrame>
#include <QPointer>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velk::ui {
class ExecutionTimingPanel;
struct VelkTheme;
}

namespace velk::ui::chart_trading {

// The header's drag area (key "quick-trade-drag-handle"): hands the pointer's
// press, moves and release to the dock's drag callbacks.
class DockDragArea final : public QWidget {
    Q_OBJECT
public:
    explicit DockDragArea(QWidget* parent = nullptr);
    void setCallbacks(std::function<void(QPointF)> start, std::function<void(QPointF)> move,
                      std::function<void(QPointF)> finish);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(QPointF)> _start;
    std::function<void(QPointF)> _move;
    std::function<void(QPointF)> _finish;
    bool _dragging = false;
};

class NativeChartTradeDock final : public QFrame {
    Q_OBJECT
public:
    static constexpr int floatingWidth = 232;
    static constexpr int collapsedWidth = 164;
    static inline const QColor freshDot = QColor::fromRgba(0xFF18A987);
    static inline const QColor buyColour = QColor::fromRgba(0xFF158770);
    static inline const QColor sellColour = QColor::fromRgba(0xFFBD435A);

    explicit NativeChartTradeDock(NativeChartTradeDockInputs inputs, QWidget* parent = nullptr);
    ~NativeChartTradeDock() override;

    ChartTradeDockState& state() const { return *_state; }
    // The terminal's new inputs (the same dock in either placement).
    void setInputs(NativeChartTradeDockInputs inputs);
    // Updates every widget from the state now.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A new theme above recolours the sides' own style.
    void changeEvent(QEvent* event) override;

private:
    void build();
    // The sides' fills, with the disabled look of the theme in force.
    void styleSides();
    const VelkTheme* _sidesTheme = nullptr;
    void place();
    void rebuildPositions();
    void rebuildTiming();
    QCoro::Task<void> openPosition(Json position, QString action);
    QCoro::Task<void> openTicket();
    QCoro::Task<void> openPendingOrders();

    std::unique_ptr<ChartTradeDockState> _state;
    bool _rebuilding = false;

    DockDragArea* _drag = nullptr;
    QLabel* _grip = nullptr;
    QLabel* _dot = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _settingsButton = nullptr;
    QToolButton* _toggleButton = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;

    QWidget* _review = nullptr;
    QLabel* _reviewTitle = nullptr;
    QLabel* _reviewAccount = nullptr;
    QLabel* _reviewProtection = nullptr;
    QLabel* _reviewRisk = nullptr;
    QLabel* _reviewCountdown = nullptr;
    QPushButton* _confirm = nullptr;

    QWidget* _entry = nullptr;
    QPushButton* _lotsMode = nullptr;
    QPushButton* _percentMode = nullptr;
    QLabel* _sizeLabel = nullptr;
    QLineEdit* _size = nullptr;
    QWidget* _stopRow = nullptr;
    QLineEdit* _stop = nullptr;
    QPushButton* _sell = nullptr;
    QPushButton* _buy = nullptr;

    QWidget* _sellError = nullptr;
    QLabel* _sellErrorText = nullptr;
    QWidget* _buyError = nullptr;
    QLabel* _buyErrorText = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _setup = nullptr;
    QWidget* _positions = nullptr;
    QVBoxLayout* _positionsLayout = nullptr;
    QString _positionsKey;

    QWidget* _settings = nullptr;
    QWidget* _lotsSettings = nullptr;
    QLineEdit* _settingsStop = nullptr;
    QLineEdit* _buyTarget = nullptr;
    QLineEdit* _sellTarget = nullptr;
    QPushButton* _pending = nullptr;
    QVBoxLayout* _timingHolder = nullptr;
    QPointer<ExecutionTimingPanel> _timing;
    QString _timingKey;
    QCheckBox* _showPositions = nullptr;
    QCheckBox* _showHistory = nullptr;
    QPushButton* _riskManager = nullptr;
};

} // namespace velk::ui::chart_trading
