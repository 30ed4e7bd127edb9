#pragma once

// The order-flow screen of spot gold: the title bar, the chart bar, the body
// (the no-data view until the first data; then the wide layout with the depth
// ladder, the chart column with its strips, the side panel and the extra
// timeframe panes, or the phone layout's tabs), the large-trade notice and the
// status line. It owns the main pane's controller, the extra panes'
// controllers and the hover-time holders, and disposes them when it ends.
//
// The screen listens to the main controller and updates its widgets in
// place: the chart pane, the strips and the panels follow the controller
// themselves. Only a layout switch (phone or wide, data or none) or a
// multi-chart change replaces widgets.

#include "workspace/core/order_flow/controller.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velk::workspace {
class AsyncStep;
class VelkSounds;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {
class ChangeBinding;
class DesktopWorkspaceScope;
} // namespace velk::ui

namespace velk::order_flow {

class FlowChart;
class FlowExtraPane;
class FlowFilledLabel;
class FlowMenuButton;
class FlowStatusLine;

// What a test injects through the program's own path; the defaults are the program's.
struct OrderFlowStudioOptions {
    // The application-support folder of the stored layout.
    std::function<QString()> applicationSupport;
    // The sound state the large-trade alert plays through; the store's when none.
    workspace::VelkSounds* sounds = nullptr;
};

class OrderFlowStudioPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int phoneBelow = 850;
    static constexpr double minimumChartRoom = 460;
    static inline const QString name = QStringLiteral("Order flow");

    OrderFlowStudioPage(workspace::VelkStore& store, bool embedded, std::function<void()> onClose = {},
                        OrderFlowStudioOptions options = {}, QWidget* parent = nullptr);
    ~OrderFlowStudioPage() override;

    workspace::VelkStore& store() const { return _store; }

    // What the screen says in the sample workspace, which has no research feed.
    static inline const QString sampleSentence = QStringLiteral("Sign in to see Gold order flow from the research feed.");
    bool embedded() const { return _embedded; }
    bool hasClose() const { return static_cast<bool>(_onClose); }

    OrderFlowController* controller() const { return c.get(); }
    FlowHoverTime* hover() const { return _hover.get(); }
    QList<OrderFlowController*> small() const;
    QList<FlowHoverTime*> smallHover() const;
    bool creating() const { return _creating; }
    int tab() const { return _tab; }
    int sideTab() const { return _sideTab; }

    // What the body shows now.
    bool phone() const { return _phone; }
    bool showsData() const { return _data; }
    bool ladderShown() const;
    bool sidePanelShown() const;
    FlowChart* mainChart() const { return _mainChart; }
    QList<FlowExtraPane*> extraPanes() const;
    QStringList mobileTabs() const;

    // Turns the extra panes on or off; completes when they have started.
    QCoro::Task<void> _multi();
    // Opens the help sheet.
    void _help();
    // How far back the service's history reaches, or none.
    std::optional<QString> _historyLine() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _linked();
    void _refresh();
    void _build();
    void _buildTitleBar();
    void _buildChartBar();
    QWidget* _state();
    QWidget* _desktop();
    QWidget* _mobile();
    QWidget* _charts();
    QWidget* _strips(int cvdHeight, int imbalanceHeight);
    QWidget* _mobileBody(const QString& caption);
    void _placeWide();
    void _updateBars();
    void _updateState();
    void _updateStatus();
    void _updateNotice();
    void _updateStrips();
    void _updateExtraLinks();
    void _changed(bool query);
    void _openView();
    void _openPanels(bool phone);
    void _openOverlays();
    void _settings();
    static QCoro::Task<void> _createSmall(QPointer<OrderFlowStudioPage> self);
    void _disposeSmall();
    void _end();

    workspace::VelkStore& _store;
    bool _embedded;
    std::function<void()> _onClose;
    OrderFlowStudioOptions _options;
    QPointer<ui::DesktopWorkspaceScope> _workspace;

    std::unique_ptr<OrderFlowController> c;
    std::unique_ptr<FlowHoverTime> _hover;
    std::vector<std::unique_ptr<OrderFlowController>> _small;
    std::vector<std::unique_ptr<FlowHoverTime>> _smallHover;
    bool _creating = false;
    QString _preset;
    int _tab = 0;
    int _sideTab = 0;
    qint64 _alerts = 0;
    // The main controller's start, begun without waiting for it.
    std::shared_ptr<workspace::AsyncStep> _starting;
    bool _ending = false;

    ui::ChangeBinding* _binding = nullptr;
    // The layout the body was built for.
    bool _built = false;
    bool _phone = false;
    bool _data = false;
    bool _multiShown = false;
    bool _huntTabs = false;
    // A Back control closes the route the screen was pushed on.
    bool _back = false;
    bool _dark = false;

    QVBoxLayout* _column = nullptr;
    QWidget* _titleBar = nullptr;
    QWidget* _chartBar = nullptr;
    QWidget* _body = nullptr;
    FlowFilledLabel* _largeTradeNotice = nullptr;
    FlowStatusLine* _status = nullptr;

    // Title bar and chart bar controls updated in place.
    FlowMenuButton* _viewButton = nullptr;
    QAbstractButton* _followButton = nullptr;
    QToolButton* _fullScreen = nullptr;
    QList<std::pair<QString, QAbstractButton*>> _modeChoices;
    QList<std::pair<qint64, QAbstractButton*>> _timeframeChoices;

    // The no-data view's notice.
    QLabel* _stateNotice = nullptr;

    // The wide layout.
    QWidget* _ladder = nullptr;
    QWidget* _leftDivider = nullptr;
    QWidget* _rightDivider = nullptr;
    QWidget* _side = nullptr;
    FlowChart* _mainChart = nullptr;
    QList<FlowExtraPane*> _extraPanes;
    QWidget* _cvdBand = nullptr;
    QWidget* _imbalanceBand = nullptr;
    // The phone layout's "Latest bars" control.
    QWidget* _latest = nullptr;
};

} // namespace velk::order_flow
