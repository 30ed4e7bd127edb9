#pragma once

// What the chart view shows around its plot, as one column: the desktop
// toolbar, the row that brings back hidden drawing tools, the time row, the
// study legend, the main pane, the study panes, the maker panes and, in the
// mobile layout, the bottom toolbar with its sheets.
//
// The column is worked out again at every rebuild of the chart's state, but
// its widgets are made once and kept by key (a study's chip and pane by the
// study id, a maker pane by its id): a rebuild shows, hides, fills and
// reorders them, so focus, hover and the panes' layers survive it.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/native_chart_candidate/native_chart_painting_source.h"
#include "workspace/ui/native_chart_candidate/native_chart_view_actions.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velk::ui {

class NativeChartCandidateState;
class NativePaneLayer;
class NativeCompanyPaneLayer;

// One action of a mobile sheet; without a function it shows disabled.
struct NativeChartSheetAction {
    NativeDrawingIcon icon;
    QString label;
    std::function<void()> action;
};

struct NativeChartSheetSection {
    QList<NativeChartSheetAction> actions;
    std::optional<QString> heading;
};

class NativeChartLayout : public QWidget, public NativeChartPaintingSource {
    Q_OBJECT
public:
    NativeChartLayout(NativeChartCandidateState* state, NativeChartViewActions actions, QWidget* parent = nullptr);
    ~NativeChartLayout() override;

    const NativeChartViewActions& actions() const { return _actions; }
    // Takes other operations (the host's wiring) and rebuilds.
    void setActions(NativeChartViewActions actions);

    // Brings every widget up to the state. Never throws.
    void rebuild();
    int rebuildCount() const { return _rebuilds; }

    // Mobile when the host gave its market controls.
    bool mobile() const;
    std::shared_ptr<const workspace::NativeChartAppearance> paintingAppearance() override;

    // The parts of the column, for the chart view and its tests.
    QWidget* toolbarRow() const { return _toolbar; }
    QWidget* drawingToolsRow() const { return _drawingToolsRow; }
    QWidget* timeRow() const { return _timeRow; }
    QWidget* legend() const { return _legend; }
    QWidget* mainPane() const { return _mainPane; }
    QWidget* mobileChartToolbar() const { return _mobileToolbar; }
    // The pane stack of a study (its layer is keyed "study-pane:" + id), and
    // a maker pane's layer ("company-pane:" + id); null when not shown.
    QWidget* studyPane(const QString& id) const;
    NativeCompanyPaneLayer* companyPane(const QString& id) const;
    QMenu* favoritesMenu() const { return _favoritesMenu; }

    // The "Chart actions" sheet; ends once the sheet has closed and its
    // chosen action has been started.
    QCoro::Task<void> showMobileChartMenu();
    // The "Indicators" sheet of the mobile toolbar.
    QCoro::Task<void> showMobileIndicators();
    // A sheet of tiles; after it closed, the chosen action runs when this
    // layout and its chart are still there and the chart was not reset or
    // restored meanwhile.
    QCoro::Task<void> showMobileChartActions(QString title, QList<NativeChartSheetSection> sections);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void buildTimeRow();
    void buildMobileToolbar();
    QWidget* buildMainPane();
    void refreshToolbar(const workspace::NativeChartAppearance& appearance);
    void refreshTimeRow(const workspace::NativeChartAppearance& appearance);
    void refreshLegend(const workspace::NativeChartAppearance& appearance);
    void refreshPanes(const std::shared_ptr<const workspace::NativeChartAppearance>& appearance);
    void refreshMobileToolbar();
    void placeHostWidgets();
    void arrangeColumn(const QList<QWidget*>& panes, const QList<int>& stretches);
    void openFavorites();
    // Space and Enter press the button; focus moves in creation order.
    void makeKeyable(QToolButton* button);
    // A text button's action; without one the button is disabled.
    void setButtonAction(QToolButton* button, std::function<void()> action);
    bool editingVertices() const;
    bool controlsVisible(const QString& visibility) const;
    QList<NativeChartSheetSection> chartMenuSections();
    void launch(QCoro::Task<void> task);

    NativeChartCandidateState* _state;
    NativeChartViewActions _actions;
    int _rebuilds = 0;
    bool _rebuilding = false;
    std::optional<workspace::NativeChartAppearance> _appearanceSource;
    bool _appearanceDark = false;
    std::shared_ptr<const workspace::NativeChartAppearance> _appearance;

    QVBoxLayout* _column = nullptr;
    QList<QWidget*> _arranged;
    QList<QPointer<QWidget>> _placedHostWidgets;
    bool _hostWidgetsMobile = false;

    QWidget* _toolbar = nullptr;
    QScrollArea* _toolbarScroll = nullptr;
    QHBoxLayout* _toolbarItems = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _candles = nullptr;
    NativeDrawingIconButton* _settings = nullptr;
    QToolButton* _indicatorsText = nullptr;
    NativeDrawingIconButton* _indicatorsIcon = nullptr;
    QToolButton* _drawings = nullptr;
    QToolButton* _favorites = nullptr;
    QMenu* _favoritesMenu = nullptr;
    QToolButton* _finish = nullptr;
    QToolButton* _cancel = nullptr;
    NativeDrawingIconButton* _zoomIn = nullptr;
    NativeDrawingIconButton* _zoomOut = nullptr;
    NativeDrawingIconButton* _autoPrice = nullptr;
    NativeDrawingIconButton* _undo = nullptr;
    NativeDrawingIconButton* _redo = nullptr;
    NativeDrawingIconButton* _objects = nullptr;
    NativeDrawingIconButton* _fit = nullptr;

    QWidget* _drawingToolsRow = nullptr;
    QToolButton* _showDrawingTools = nullptr;

    QWidget* _timeRow = nullptr;
    QToolButton* _timezone = nullptr;
    QToolButton* _timeFormat = nullptr;
    NativeDrawingIconButton* _goToTime = nullptr;
    QString _timezoneText;

    QScrollArea* _legend = nullptr;
    QHBoxLayout* _legendItems = nullptr;
    QHash<QString, QWidget*> _chips;
    QList<QString> _chipOrder;

    QWidget* _mainPane = nullptr;
    QHash<QString, QWidget*> _studyPanes;
    QHash<QString, NativeCompanyPaneLayer*> _companyPanes;

    QWidget* _mobileToolbar = nullptr;
    QWidget* _mobileToolRow = nullptr;
    QLabel* _mobileToolLabel = nullptr;
    QToolButton* _mobileFinish = nullptr;
    NativeDrawingIconButton* _mobileCancel = nullptr;
    QHBoxLayout* _mobileItems = nullptr;
    QWidget* _mobileGroup = nullptr;
    QHash<QToolButton*, std::function<void()>> _buttonActions;
    NativeDrawingIconButton* _mobileDrawings = nullptr;
    NativeDrawingIconButton* _mobileIndicators = nullptr;
    NativeDrawingIconButton* _mobileActions = nullptr;

    // The "Drawings" toggle's chip, in the chart's tones.
    std::optional<bool> _drawingsDark;
    void styleDrawingsToggle(bool dark);

    // The toolbar's text buttons' icons, in the chrome's ink as its icon buttons.
    QColor _toolbarIconInk;
    void styleToolbarIcons(const QColor& ink);
};

} // namespace velk::ui
