#pragma once

// The chart terminal's one state object. Every part of the terminal screen
// (chart loading and refresh, live price, archive, replay, indicators,
// alerts, layouts, trading on the chart, the canvas chart and the screen's
// composition) reads and writes its fields, which is why they are public; the
// screen rebuilds on changed(). It uses no widgets: tests drive it with a
// store and the loopback service.
//
// The class is split by theme over several files:
//   terminal_page_state.cpp       fields, first show, preparation, inputs, lifecycle, removal, identities, keys
//   terminal_page_load.cpp        chart loading, refresh schedule and refusal
//   terminal_page_live_price.cpp  live chart price
//   terminal_page_indicators.cpp  maker indicators: flags, sheet, legend, settings, presentation
//   terminal_page_documents.cpp   preference saves, saved layouts, the older layout, chart alerts sheet
//   terminal_page_alerts.cpp      fired and held chart alert announcements and their recording
//   terminal_native_chart.cpp     hosting the native chart, templates, company data, leaving the chart
//   terminal_chart_positions.cpp  chart positions, their review and the confirmation panel
//   terminal_page_history.cpp     candle archive, older candles, date jumps and bar replay

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/core/native_chart/series/chart_live_price.h"
#include "workspace/core/platform/haptic_feedback.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/terminal/terminal_chart_keys.h"
#include "workspace/core/trading_quotes/workspace_trading.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_position_confirm/chart_position_confirm.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate.h"
#include "workspace/ui/native_live_positions/broker_position.h"
#include "workspace/ui/terminal_page/chart_alert_status_notifier.h"
#include "workspace/ui/terminal_page/terminal_replay_session.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velk::platform {
class Timer;
}

namespace velk::workspace {
class ChartArchive;
class ChartLayoutCache;
class NativeAnalysisLayoutRepository;
class NativeLayoutRepository;
class NativeMarketDrawingsRepository;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {
class NativeChartCandidateController;
class NativeCompanyChartData;
} // namespace velk::ui

// Maker indicators, preferences, layouts and alert announcements.
class QWidget;
namespace velk::workspace {
class MemberActivity;
}

namespace velk::ui::chart_terminal {

// What the host gives the page.
struct TerminalPageInputs {
    // The member's workspace store; required, owned by the workspace host.
    QPointer<workspace::VelkStore> store;
    // One historical Tessary trade to draw; with it nothing loads or refreshes.
    std::optional<Json> setupTrade;
    // The terminal is the page in front; loads, refreshes and live prices run only then.
    bool active = false;
};

// How a chart load treats the current view.
struct TerminalLoadOptions {
    // The view itself changed (instrument, timeframe, settings): runs even
    // while another load runs.
    bool changed = false;
    // A changed load that keeps what is on screen.
    bool keepView = false;
    bool preserveAlertCursors = false;
    // Shows a view remembered less than 10 s ago without asking the service.
    bool reuseFreshDisplay = false;
};

// A remembered broker login of a live chart identity.
struct TerminalBrokerBinding {
    QString owner;
    QString accountId;
    QString login;
    QString server;
};

// What recognises the payload object the display cache was made from: the
// payload's own storage and its candles' storage, count and end times (a
// freed payload's address can come back for a new one; the candles tell them apart).
struct TerminalDisplaySource {
    const void* object = nullptr;
    const void* candles = nullptr;
    std::size_t count = 0;
    double first = 0;
    double last = 0;
    bool operator==(const TerminalDisplaySource&) const = default;
};

class TerminalPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int maxBrokerBindings = 12;
    static constexpr int maxHistoryViews = 5;
    static constexpr int firstRefreshSeconds = 10;
    static constexpr int longestRefreshSeconds = 120;
    static constexpr qint64 deferralMs = 1'000;
    static constexpr qint64 probeMs = 60'000;
    static constexpr qint64 freshDisplayMs = 10'000;
    static constexpr qint64 liveWindowMs = 45'000;
    static constexpr qint64 priceCloseMs = 20'000;
    static QString noBarsMessage() { return QStringLiteral("No valid chart bars are available yet."); }
    static QString refusalNotice() { return QStringLiteral("Chart access was refused by the service."); }

    // `lifecycle`, when given, must outlive the state or be destroyed first;
    // the state observes it from the first show on.
    explicit TerminalPageState(TerminalPageInputs inputs, platform::AppLifecycle* lifecycle = nullptr,
                               QObject* parent = nullptr);
    // Removal.
    ~TerminalPageState() override;

    const TerminalPageInputs& inputs() const { return _inputs; }
    // Attached to the screen and not removed.
    bool shown() const { return _attached && !_removed; }

    // --- Life ------------------------------------------------------------------

    // Once, when the state is attached to the screen (the page runs _prepare
    // after the first frame).
    void firstShow();
    QCoro::Task<void> _prepare();
    // The host rebuilt the page with new inputs.
    void setInputs(TerminalPageInputs inputs);
    void lifecycleChanged(platform::AppLifecycle::State state);
    // Ends every pending step, timer and subscription; the store, its view
    // cache, the archive and the price hub stay alive.
    void remove();

    // --- Identities and keys -----------------------------------------------------

    // The chart identity of the chart view; none for the sample workspace or
    // without a member. Outside replay it refreshes the account's broker binding.
    std::optional<workspace::NativeChartIdentity> nativeIdentity();
    // The live identity of the selected broker account from the billing read.
    std::optional<workspace::NativeChartIdentity> nativeBrokerIdentity();
    bool useNativeChart() { return nativeIdentity().has_value(); }

    Json calculationPrefs() const;
    Json chartCalculationInputs() const;
    QString displayCacheInputs() const;
    QString cacheKey() const;

    // --- Chart data ----------------------------------------------------------------

    QCoro::Task<void> _load(TerminalLoadOptions options = {});
    void _scheduleChartRefresh();
    void _denyChartAccess(int status);

    // --- Live price --------------------------------------------------------------

    bool _chartIsLive();
    bool _livePriceWanted();
    void _syncLivePrice();
    void _openLivePrice(const QString& instrument);
    void _onChartPrice(const workspace::ChartPriceTick& tick);
    workspace::BarList _withLivePrice(const workspace::BarList& bars);

    // Emits changed() and, when the wanted price instrument differs from the
    // subscribed one, brings the subscription in line after the frame.
    void rebuild();

    // --- View identity and preferences ---
    QString _instrument = QStringLiteral("XAU_USD");
    QString _timeframe = QStringLiteral("M5");
    Json _prefs = Json::object();
    bool _readsAllowed = true;
    // Insertion order, oldest first.
    std::vector<TerminalBrokerBinding> _brokerBindings;

    // --- Payload, loading and refresh ---
    Json _chart = Json::object();
    Json _chartInputs = Json::object();
    // Merged payloads by cacheKey, insertion order.
    std::vector<std::pair<QString, Json>> _history;
    bool _loading = false;
    std::optional<QString> _error;
    bool _showingSaved = false;
    bool _accessDenied = false;
    bool _suspended = false;
    bool _timeframeSwitching = false;
    quint64 _viewGeneration = 0;
    int _refreshSeconds = firstRefreshSeconds;
    // Milliseconds since the epoch.
    std::optional<qint64> _nextRefreshAt;
    std::unique_ptr<platform::Timer> _refreshTimer;
    QMap<QString, Json> _alertCursors;

    // --- Live price ---
    workspace::ChartLivePrice _livePrice;
    std::unique_ptr<workspace::ChartPriceSubscription> _priceSubscription;
    QString _priceInstrument;
    QString _liveKey;
    std::unique_ptr<platform::Timer> _liveWindow;
    bool _liveReady = false;
    std::unique_ptr<platform::Timer> _priceCloseTimer;

    // --- Archive and older history ---
    std::shared_ptr<workspace::ChartArchive> _archive;
    QString _archiveKey;
    quint64 _archiveGeneration = 0;
    bool _historySyncing = false;
    bool _historyRequest = false;
    bool _historyStopped = false;
    int _historyFailures = 0;
    std::optional<qint64> _historyRetryAt;
    bool _loadingOlder = false;
    bool _historyStart = false;
    bool _browsing = false;
    std::optional<workspace::Bar> _focusBar;

    // --- Archive root, preparation, background download and the date picker (terminal_page_history.cpp) ---
    static constexpr qint64 historyPageMs = 3'000;
    static constexpr int replayNoticeMs = 4'000;
    static QString replayNeedsCandlesMessage() { return QStringLiteral("Bar Replay needs two loaded, completed candles."); }
    // The per-user cache folder's "velk-chart-history".
    static QString defaultArchiveRoot();
    // The folder holding the archive folders; empty keeps no archive.
    QString _archiveRoot = defaultArchiveRoot();
    // Lower-case SHA-256 hex naming the archive folder of the view on screen.
    QString archiveKey() const;
    // Names, prepares, prunes and seeds the archive for an applied reply and
    // starts the background download.
    QCoro::Task<void> _prepareArchive(Json payload);
    QCoro::Task<void> _syncHistory();

    // --- Replay: the session record (appearance, identity, replay, studies) ---
    std::optional<TerminalReplaySession> _replay;

    // --- Archive, older candles, date jumps and bar replay (terminal_page_history.cpp) ---
    // Requests the page of candles before the oldest loaded one; nothing while
    // a request is loading or the earliest history is loaded.
    QCoro::Task<void> _older();
    // "Go to chart date" of the canvas chart.
    QCoro::Task<void> _browseHistory();
    // The native chart's go-to-time (epoch seconds); true when the chart moved.
    QCoro::Task<bool> _goToNativeChartTime(double time);
    bool _canStartReplay();
    QCoro::Task<void> _startReplay();
    // The replay pane's exit action.
    void _exitReplay();
    // The replay pane's indicator reads: none when there is nothing for that window.
    QCoro::Task<std::shared_ptr<const NativeCompanyChartData>> _replayIndicators(qint64 before,
                                                                               workspace::BarList bars);

    // --- Indicators, alerts and layouts ---
    bool _indicatorLabels = true;
    std::unique_ptr<ChartAlertStatusNotifier> _alertStatus;
    QSet<QString> _heldAnnounced;
    std::unique_ptr<workspace::ChartLayoutCache> _layoutCache;
    int _layoutRestoreGeneration = 0;

    // --- Native chart ---
    std::unique_ptr<NativeChartCandidateController> _nativeController;
    std::shared_ptr<workspace::NativeLayoutRepository> _layoutRepository;
    std::shared_ptr<workspace::NativeAnalysisLayoutRepository> _analysisLayoutStore;
    std::shared_ptr<workspace::NativeMarketDrawingsRepository> _marketDrawingsStore;
    // The layout repository the market drawings repository was built for.
    workspace::NativeLayoutRepository* _marketDrawingsLayouts = nullptr;
    // Recognised by its object.
    std::shared_ptr<const Json> _companySource;
    QString _companyKey;
    std::shared_ptr<const NativeCompanyChartData> _companyData;
    int _companyRevision = 0;
    bool _finishingEdits = false;

    // --- Hosting the native chart, its templates and the review of positions on the chart ---
    // Calls the hosted chart makes into other parts of the page; one left
    // unset leaves its control out of the chart.
    // What the confirmation panel and the trade sheet send through.
    std::optional<trading::WorkspaceTrading> _trading;
    // The enclosing shell's focus mode.
    bool _shellFocus = false;
    // The book overlays of the last company data and what they were made
    // from: a rebuild with the same bars and history reuses them.
    struct NativeBookMemo {
        const void* bars = nullptr;
        qsizetype count = -1;
        double first = 0;
        double last = 0;
        double close = 0;
        std::vector<Json> history;
        std::vector<Json> overlays;
        QString text;
    };
    NativeBookMemo _nativeBook;

    // The chart view's configuration for `bars`, with the page's leading actions.
    NativeChartCandidate _nativeTerminalChart(const workspace::BarList& bars,
                                              QList<QPointer<QWidget>> leadingActions = {});
    // The leading buttons for a window `windowWidth` wide, made under `parent`.
    QList<QPointer<QWidget>> _nativeLeadingActions(QWidget* parent, int windowWidth);
    std::shared_ptr<workspace::NativeLayoutRepository> analysisLayouts();
    std::shared_ptr<workspace::NativeMarketDrawingsRepository> marketDrawings();
    std::optional<workspace::NativeChartIdentity> previousAnalysisBinding();
    // `payload` is the page's display payload; the same object with the same
    // signature changes nothing.
    void _prepareNativeCompanyData(const std::shared_ptr<const Json>& payload, const workspace::BarList& bars);
    QCoro::Task<bool> _finishNativeEditing();
    QCoro::Task<void> _aboutNativeChart();
    // `_positions` read for the broker identity, for the chart's live layer.
    QList<NativeBrokerPosition> _nativeBrokerPositions();
    bool _nativeInteractionEnabled(bool haveBars);

    // Chart positions. A hit is {position, level, price} or none.
    std::optional<Json> _tradeHit(const ChartGeometry& geometry, QPointF point, bool protectionOnly = false);
    // A tap at `x` that hit a position line of the canvas chart.
    QCoro::Task<void> _tradeTap(const ChartGeometry& geometry, Json hit, double x);
    // A dragged stop or target of the canvas chart dropped at `price`.
    QCoro::Task<void> _tradeDrop(const ChartGeometry& geometry, Json position, QString level, double price);
    QCoro::Task<void> _positionAction(Json position, QString action, std::optional<double> anchorY = std::nullopt,
                                      std::optional<QString> level = std::nullopt,
                                      std::optional<Json> protection = std::nullopt);
    void _reviewNativePosition(const NativeBrokerPosition& position, const QString& action,
                               std::optional<Json> protection = std::nullopt);
    void _reviewNativeProtection(const NativeProtectionReview& review);
    void _selectNativePosition(const NativeBrokerPosition& position);
    std::optional<NativeProtectionDraft> _nativeProtectionDraft();
    bool _nativeDraftContextCurrent();
    bool _nativeDraftCanConfirm();
    // The pending action belongs on the chart on screen.
    bool _positionConfirmShown();
    ChartPositionConfirmHooks _positionConfirmHooks();
    // The panel's place in a chart area of `area`; its height is the most it may take.
    QRect _positionConfirmRect(QSize area, bool nativeChart) const;
    // Keeps `panel` (made when none and shown, removed when hidden) in line
    // with the pending action, placed over `area`; the panel in force.
    ChartPositionConfirm* _hostPositionConfirm(QWidget* area, ChartPositionConfirm* panel, bool nativeChart);
    // The positions the canvas painter draws, pending and dragged prices written in.
    models::JsonList _canvasPositions() const;

    // --- Trading on the chart ---
    std::vector<Json> _positions;
    std::vector<Json> _tradeHistory;
    std::optional<Json> _positionDraft;
    std::optional<workspace::NativeChartIdentity> _draftIdentity;
    bool _confirmBusy = false;
    bool _tradeControls = true;
    std::unique_ptr<platform::Timer> _dockSaveTimer;
    // Handles of the trade dock and the movable trade panel.
    QPointer<QObject> _dockKey;
    QPointer<QObject> _tradePanelKey;
    std::optional<QRectF> _tradePanelRect;

    // --- Canvas chart view ---
    double _visibleBars = 48.0;
    double _barOffset = 0.0;
    std::optional<PriceRange> _priceRange;
    QString _tool = QStringLiteral("crosshair");
    std::optional<Json> _toolDraft;
    std::optional<QPointF> _crosshair;
    std::optional<QString> _crosshairDetail;
    std::optional<QPointF> _pointerDown;
    std::optional<Json> _dragTarget;
    std::vector<Json> _nativeDrawings;
    // A drawing was added or undone since the preferences were last written.
    // Adding or undoing writes nothing itself; leaving the chart (the page
    // turning inactive or going away) writes what is left unwritten.
    bool _drawingsUnsaved = false;
    double _scaleStartBars = 48.0;
    double _scaleStartOffset = 0.0;
    double _scaleStartX = 0.0;
    double _scaleStartY = 0.0;
    double _scaleBarWidth = 1.0;
    double _scalePlotHeight = 1.0;
    PriceRange _scaleStartRange{0.0, 1.0};
    bool _scaleOnPriceAxis = false;
    bool _scaleHadRange = false;

    // --- Screen composition ---
    QSize _chartSize{390, 400};
    bool _chartFocus = false;
    // The payload object the display cache was made from (see TerminalDisplaySource).
    std::optional<TerminalDisplaySource> _displaySource;
    QString _displayKey;
    // Unused by the screen: the cached display data is _displayShared.
    Json _displayData = Json::object();
    workspace::BarList _displayBars;

    // --- Maker indicators, preferences, layouts and alert announcements ---
    // The widget the page's sheets, editors and notices open over (the page
    // itself); none for a state without a screen.
    QPointer<QWidget> _viewContext;
    // The platform's impact feedback; none happens on this desktop.
    std::shared_ptr<platform::HapticFeedback> _haptics = std::make_shared<platform::NoHapticFeedback>();
    // The maker indicator sheet while it is open.
    QPointer<QWidget> _indicatorSheet;

    // Attached to the screen, not removed, and with a widget to show things over.
    bool mountedOnScreen() const;
    bool _onChart(const QString& key) const;
    QCoro::Task<void> _originalIndicators();
    QCoro::Task<void> _customLibrary();
    // The Tessary switch row; `refreshSheet` refreshes the sheet it sits in.
    QWidget* _tessaryChartToggle(std::function<void()> refreshSheet);
    // "Add", "Show"/"Hide" (the eye) and "Remove" of a maker indicator: new
    // flags, a rebuild, a save and the chart brought in line.
    void _addIndicator(const QString& key);
    void _toggleIndicatorShown(const QString& key);
    void _removeIndicator(const QString& key);
    QCoro::Task<void> _settings(QString key, QString title);
    void _refreshIndicatorPresentation(const QString& key);
    bool _hasStudyCalculation(const QString& key) const;
    // The legend strip over the chart; `chartData` is the display data.
    QWidget* _indicatorControls(const Json& chartData, bool onlyLegend = false);
    QWidget* _indicator(const QString& name, const QString& key, const QString& enabledFlag);
    void _toggleIndicatorLabels();

    // Never fails to its caller; a failure shows its sentence.
    QCoro::Task<void> _savePrefs();
    // Writes the preferences when a drawing is still unwritten.
    void _saveUnsavedDrawings();
    QCoro::Task<void> _layouts();
    void _restoreLayout(const Json& entry);
    QCoro::Task<void> _restoreAdvancedLayout(QString owner, QString accountId, QString session, int generation);
    workspace::ChartLayoutCache& chartLayouts() { return *_layoutCache; }
    QCoro::Task<void> _chartAlerts(std::optional<double> price = std::nullopt,
                                   std::optional<QString> study = std::nullopt);
    void _announceAlerts(const std::vector<Json>& fired);
    // Ends without a message whatever happens; `activity` is asked to refresh.
    QCoro::Task<void> _recordAlerts(std::vector<Json> fired, QPointer<workspace::MemberActivity> activity);
    void _announceHeldAlerts();
    static constexpr int alertBannerMs = 12'000;
    // --- Trade dock, movable trade panel and trade control ---
    // The page's chart trade dock: made once (kept in _dockKey, so it keeps its
    // form and streams across rebuilds) and handed the page's present inputs at
    // every call. Docked it is unbounded; floating it takes the panel's drag
    // callbacks and maximum height. None without a store.
    QWidget* _tradeDock(double maximumHeight, bool docked = false, std::function<void(QPointF)> start = {},
                        std::function<void(QPointF)> move = {}, std::function<void(QPointF)> finish = {});
    // Shows or hides the dock and stores the choice; in the desktop shell's
    // focus mode it shows the dock and leaves focus mode.
    void _toggleTradeControl();
    // The movable panel around the floating dock, made once (kept in
    // _tradePanelKey); the chart area places it over the chart.
    QWidget* _tradePanel();
    // Returns the movable panel to its default place; nothing without one.
    void _resetTradePanelPosition();
    // The dock and the panel go with the page wherever they were placed.
    struct TradeWidgetsReaper {
        TerminalPageState* owner;
        ~TradeWidgetsReaper()
        {
            delete owner->_tradePanelKey.data();
            delete owner->_dockKey.data();
        }
    };
    TradeWidgetsReaper _tradeWidgetsReaper{this};

    // --- Screen: chart area, canvas chart input, header, time frames, options and full chart (terminal_page_screen.cpp) ---
    struct TerminalOption {
        QString value;
        QString label;
        bool enabled = true;
    };
    struct TerminalDisplay {
        std::shared_ptr<const Json> data;
        workspace::BarList bars;
    };
    // "1m" .. "1D" of the menu and the canvas bar; "H6" gives "6h", "M45" "45m".
    static QString timeframeLabel(const QString& code);
    // The code of a custom time frame typed as minutes; none for a cancelled
    // prompt, a text that is not an integer or one outside 1..1440.
    static std::optional<QString> customTimeframeCode(const std::optional<QString>& minutes);
    static int pricePrecision(const QString& instrument);
    // The close of `candle` with the instrument's decimals, "—" without one.
    static QString priceText(const QString& instrument, const std::optional<workspace::Bar>& candle);
    QCoro::Task<void> _frame(QString code);
    QCoro::Task<void> _selectInstrument(QString symbol);
    QCoro::Task<void> _custom();
    void _chartTool(const QString& tool);
    void _undoDrawing();
    // The "Terminal options" entries present now, in order.
    std::vector<TerminalOption> _terminalOptionEntries();
    QCoro::Task<void> _selectTerminalOption(QString value);
    // "Reset chart view": from the rail (100 bars), the menu (100, the
    // crosshair kept) or the canvas toolbar (48).
    void _resetChartView(double bars, bool keepCrosshair);
    // "Focus open trades"; the toolbar's also returns to 48 bars at the live edge.
    void _focusOpenTrades(bool fromToolbar);
    QCoro::Task<void> _fullChart();
    // Set by the screen: the desktop shell's focus toggle while the page sits
    // in the shell, and the push of the full-chart page (completing when it closes).
    std::function<void()> _shellFocusToggle;
    std::function<QCoro::Task<void>()> _pushFullChart;
    // The store is the sample workspace.
    bool sampleStore() const;
    // The display data and candles of the payload; the native chart's come
    // from the cache while the payload object and the display key stay.
    TerminalDisplay _displayFor(bool nativeChart);
    // The cached display data, shared so that a hit copies nothing and the
    // company data sees the same object.
    std::shared_ptr<const Json> _displayShared;
    // Display data actually made (a cache miss or the canvas chart).
    int _displayBuilds = 0;
    // The candle the price shows: the date jump's while browsing, else the last shown.
    std::optional<workspace::Bar> _shownCandle(const workspace::BarList& shown) const;
    // The canvas chart over the area of `_chartSize`.
    ChartGeometry _canvasGeometry();
    // Rectangles the canvas labels keep out of.
    QList<QRectF> _labelExclusions(bool desktopLayout, int windowHeight) const;
    // Window height the label exclusions read; set by the screen.
    int _windowHeight = 900;
    bool _desktopLayout = true;
    void _canvasPointerDown(QPointF position);
    void _canvasScaleStart(QPointF focal, int pointers);
    void _canvasScaleUpdate(QPointF focal, double scale);
    void _canvasScaleEnd();
    void _canvasDoubleTap();
    void _canvasTap(QPointF position);
    // A mouse gives no pinch: its wheel stands in, as one scale gesture per
    // step. A vertical step scales the bars by 1.1 per notch about `at` (the
    // time under it stays there); a horizontal one, or any with Shift, pans a
    // tenth of the plot per notch (up or left back in time). Over the price
    // axis the wheel does nothing.
    void _canvasWheel(QPointF at, QPoint angleDelta, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void changed();

private:
    workspace::VelkStore* store() const;
    // A single-shot timer of the store's clock running `fire`.
    std::unique_ptr<platform::Timer> armTimer(qint64 ms, std::function<void()> fire);
    // Stops the timer and lets it go after its own signal is over.
    static void cancelTimer(std::unique_ptr<platform::Timer>& timer);
    // The seven indicator groups of `source` over the app configuration's.
    void mergeIndicatorGroups(const Json& source);
    // The "rules" of the workspace document; null when absent.
    Json alertRules() const;
    // _instrument while the price is wanted, else empty.
    QString wantedPriceInstrument();
    QCoro::Task<void> probeAccess();
    void endViewWork();

    TerminalPageInputs _inputs;
    QPointer<platform::AppLifecycle> _lifecycle;
    // The keys are read several times per rebuild; unchanged inputs are not hashed again.
    mutable workspace::terminal_chart::DisplayInputsDigest _digestMemo;
    bool _attached = false;
    bool _removed = false;
    bool _firstShown = false;
    bool _syncPosted = false;
};

// The sentence a failed chart request shows: a service failure's own
// message, else the failure's text, else `fallback`.
QString terminalFailureText(const std::exception_ptr& failure, const QString& fallback);
// 401 or 403 of a service refusal; 0 otherwise.
int terminalRefusalStatus(const std::exception_ptr& failure);

} // namespace velk::ui::chart_terminal
