#pragma once

// The chart terminal page. The widget stays thin: it owns the page's state,
// attaches it on first show, prepares it after the first frame and hands new
// inputs to it. On every change of the state it composes the screen again
// (header, time frames, chart area, toolbars, the desktop split) after the
// current step, so a burst of changes costs one composition.

#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/ui/view/popup_menu.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace velk::ui {
class ChartPositionConfirm;
class HistoricalSetupCanvas;
class NativeChartCandidateView;
class NativeChartReplayPane;
} // namespace velk::ui

namespace velk::ui::chart_terminal {

class DesktopTerminal;
class TerminalCanvasChart;

class TerminalPage : public QWidget {
    Q_OBJECT
public:
    explicit TerminalPage(TerminalPageInputs inputs, platform::AppLifecycle* lifecycle = nullptr,
                          QWidget* parent = nullptr);
    ~TerminalPage() override;

    TerminalPageState& state() { return *_state; }
    // The host rebuilt the page with new inputs.
    void setInputs(TerminalPageInputs inputs);

    // Compositions so far.
    int compositions() const { return _compositions; }
    // Composes now instead of after the current step.
    void composeNow();

    platform::AppLifecycle* lifecycle() const { return _lifecycle; }

    // Parts of the screen kept between compositions while what they show stays
    // the same, and how often each was built.
    enum class ScreenPart { header, timeframeBar, toolbar, rail, legend };
    int partBuilds(ScreenPart part) const;
    TerminalCanvasChart* canvasChart() const;
    // What the page shows for its setup trade; none without one.
    HistoricalSetupCanvas* setupCanvas() const;

    // The layout values of the window the page sits in.
    bool desktopLayout() const;
    bool compactHeight() const;
    bool fullChart() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleCompose();
    void compose();
    QWidget* header(const std::optional<workspace::Bar>& candle, bool nativeChart);
    // What the header shows besides the price text, which is set in place.
    QString headerKey(bool nativeChart) const;
    QString canvasStatus() const;
    bool alertsHeld() const;
    static QList<PopupMenuItem> timeframeMenuItems(const QString& current);
    QWidget* desktopHeader(const std::optional<workspace::Bar>& candle, bool nativeChart);
    QWidget* canvasHeader(const std::optional<workspace::Bar>& candle);
    QWidget* compactHeader(const std::optional<workspace::Bar>& candle);
    QWidget* instrumentPicker(int width);
    QWidget* timeframeMenu(bool dense);
    QWidget* quickStrip();
    QWidget* timeframeBar();
    QWidget* optionsButton();
    QWidget* alertsButton();
    QWidget* bottomToolbar();
    QWidget* drawingRail();
    QWidget* chartArea(const TerminalPageState::TerminalDisplay& display, const workspace::BarList& shown,
                       bool nativeChart);
    // A scroll row keeping at least `minimum` wide.
    QWidget* scrolling(QWidget* row, int minimum, const QString& key);
    QWidget* windowOf() const;
    // The width the desktop header gets in the split.
    int desktopHeaderWidth(bool nativeChart) const;

    std::unique_ptr<TerminalPageState> _state;
    QPointer<platform::AppLifecycle> _lifecycle;
    QVBoxLayout* _root = nullptr;
    QPointer<QWidget> _content;
    QPointer<DesktopTerminal> _desktop;
    QPointer<QWidget> _chartArea;
    QPointer<TerminalCanvasChart> _canvas;
    QPointer<NativeChartCandidateView> _nativeView;
    QPointer<NativeChartReplayPane> _replayPane;
    // The replay the pane plays; another replay gets a new pane.
    std::shared_ptr<workspace::NativeChartReplay> _replayPaneReplay;
    QPointer<ChartPositionConfirm> _confirm;
    QPointer<HistoricalSetupCanvas> _setupCanvas;
    QList<QPointer<QWidget>> _leading;
    QString _leadingKey;
    bool _composePosted = false;
    int _compositions = 0;

    // --- Kept parts of the screen
    struct ScreenSlot {
        QPointer<QWidget> widget;
        QString key;
        int builds = 0;
    };
    // The slot's widget while `key` is unchanged, else a new one from `build`
    // (the old one goes).
    QWidget* keepPart(ScreenSlot& slot, const QString& key, const std::function<QWidget*()>& build);
    static void dropPart(ScreenSlot& slot);
    void dropColumn();
    QString legendKey(bool onlyLegend) const;
    QPointer<QWidget> _screenColumn;
    QString _columnKey;
    QList<QPointer<QWidget>> _columnOrder;
    ScreenSlot _headerPart, _studyErrorPart, _topDividerPart, _framePart, _progressPart, _nativeLegendPart,
        _noticePart, _warningsPart, _bottomDividerPart, _toolbarPart, _railPart, _legendPart;
};

} // namespace velk::ui::chart_terminal
