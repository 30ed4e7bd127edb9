#pragma once

// The live order-flow stream of one chart pane: opens it through the
// workspace client, speaks its protocol, feeds every accepted message into the
// pane's series, keeps and stores the pane's settings, runs the pane's timers
// and holds its view state. `changed()` fires after every change; the screen,
// the chart pane, the strips and the side panels read the controller then.

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/hunt.h"
#include "workspace/core/order_flow/insights.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/core/order_flow/strong_levels.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

class QWebSocket;

namespace velk::platform {
class Clock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {
struct OpenSocket;
class VelkApi;
class Completion;
} // namespace velk::workspace

namespace velk::order_flow {

// The chart pane's last viewport; notifies when it changes.
class FlowViewportHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<FlowViewport>& value() const { return _value; }
    void setValue(std::optional<FlowViewport> value);

Q_SIGNALS:
    void changed();

private:
    std::optional<FlowViewport> _value;
};

class OrderFlowController : public QObject {
    Q_OBJECT
public:
    using StreamOpener = std::function<QCoro::Task<workspace::OpenSocket>()>;
    using SessionCheck = std::function<bool()>;

    static constexpr qsizetype maxFrameChars = 2'000'000;
    static constexpr qint64 tickMs = 1000;
    static constexpr qint64 viewDelayMs = 150;
    static constexpr qint64 saveDelayMs = 300;
    static constexpr qint64 pingAfterMs = 10'000;
    static constexpr qint64 dropAfterMs = 30'000;
    static constexpr qint64 alertGapMs = 30'000;
    static constexpr int keptHeatRows = 120;
    static constexpr int keptTapeRows = 100;
    static constexpr std::size_t keptLargeTrades = 200;
    static constexpr std::size_t keptZoneAreas = 80;
    // A socket being closed is dropped when it has not ended after this long.
    static constexpr qint64 closeGraceMs = 5000;
    static constexpr int closeUnreadable = 1008;
    static constexpr int closeSessionEnded = 4003;
    static constexpr int closeTooMuchData = 1009;

    static inline const QString unreadableNotice = QStringLiteral("Gold view could not be read. Reconnecting safely.");
    static inline const QString reconnectingNotice = QStringLiteral("Gold market data is reconnecting.");
    static inline const QString instrumentNotice = QStringLiteral("This instrument is unavailable.");
    static inline const QString restoreNotice = QStringLiteral("Layout could not be restored.");
    static inline const QString saveNotice = QStringLiteral("Workspace settings could not be saved on this device.");

    // Opens nothing and reads nothing. `clock` and `timers` must outlive the controller.
    OrderFlowController(StreamOpener openStream, std::shared_ptr<FlowPreferences> preferences,
                        SessionCheck sessionCurrent, platform::Clock& clock, platform::TimerFactory& timers,
                        QObject* parent = nullptr);
    ~OrderFlowController() override;

    // The main pane's controller: streams through `api` while it holds the
    // session it holds now, and keeps the settings in `owner`'s layout file
    // under `applicationSupport` (this program's folder by default).
    static std::unique_ptr<OrderFlowController> member(workspace::VelkApi& api, QString owner,
                                                       std::function<QString()> applicationSupport = {},
                                                       QObject* parent = nullptr);

    // A controller of another pane of the same screen: the same stream
    // opener, session check, clock and timers, with settings of its own.
    std::unique_ptr<OrderFlowController> sibling(std::shared_ptr<FlowPreferences> preferences,
                                                 QObject* parent = nullptr) const;

    // Restores the settings, starts the tick and makes the first connection attempt.
    QCoro::Task<void> start();
    // One connection attempt; also the screen's retry.
    QCoro::Task<void> connect();
    // Sends the view request 150 ms after the last call, while a socket is open.
    void requestView();
    // After a settings change: the view request when `query`, the save 300 ms
    // after the last change, and `changed()` at once.
    void markChanged(bool query = true);
    // Writes the settings after the previous save has ended; reports this save's own failure.
    QCoro::Task<void> save();

    QString dataState() const;
    bool isRecent(qint64 ms) const;
    Json tape() const;
    void toggleTape();
    void live();
    void showTrade(const FlowBigTrade& trade);
    void showPrice(double price);
    void setTimeframe(qint64 ms);
    void recenterChart();
    void reset();
    void applyView(const QString& name);
    void preset(const QString& name);
    void setBubbleLarge(double xau);
    // The alert size in XAU (0 … 1000): the list is rebuilt from the tape
    // now, without counting alerts.
    void setLargeTrade(double xau);
    // Folds the large prints of the last message's tape into the list;
    // unless `silent`, each new one raises the alert counter. A tape whose
    // newest id went below the last seen one (a restarted stream) counts nothing.
    void _scanLargeTrades(bool silent = false);
    // True at most once per 30 s of the monotonic clock: the large-trade sound may play.
    bool takeAlertSound();
    void dispose();

    // A text frame of the current socket: decoded and accepted. Throws when
    // it is longer than 2,000,000 characters, is not JSON or cannot be applied.
    void acceptText(const QString& text);
    // A decoded envelope, as the frame path hands it on. Throws on a payload
    // the series cannot apply.
    void accept(Json envelope);

    FlowSettings settings;
    FlowSeries series;
    FlowViewportHolder* viewport() const { return _viewport; }
    // Set by the chart pane before it asks for a view.
    std::optional<qint64> requestedBars;
    std::optional<qint64> requestedPriceRows;
    bool requestedRows = true;
    qint64 requestedHeatColumns = 360;
    // The time at the chart's right edge while the member looks back; none is live.
    std::optional<qint64> viewedAt;

    // The merged data object of the last accepted message, none before the
    // first; under protocol 2 its "bars" are the received objects of the
    // series' window.
    const std::optional<Json>& message() const;
    QString state() const { return _state; }
    QString streamMode() const { return _streamMode; }
    std::optional<QString> notice() const { return _notice; }
    bool stopped() const { return _stopped; }
    bool disposed() const { return _disposed; }
    qint64 sequence() const { return _sequence; }
    // Raised whenever the last message is replaced or a frame is merged into
    // it: a painter compares it to tell whether the message it drew is the
    // one held now.
    qint64 messageRevision() const { return _messageRevision; }
    // The clock and timers the controller runs on; a chart pane times its
    // long press on them too.
    const platform::Clock& clock() const { return _clock; }
    platform::TimerFactory& timers() const { return _timers; }
    int attempts() const { return _attempts; }
    qint64 viewportRevision() const { return _viewportRevision; }
    qint64 priceRevision() const { return _priceRevision; }
    std::optional<double> shownPrice() const { return _shownPrice; }
    const std::optional<FlowBigTrade>& selectedTrade() const { return _selectedTrade; }
    bool tapePaused() const { return _tapePaused; }
    double largeBubble() const { return _largeBubble; }
    // The walls at the moment in view; the same list until the heat, the
    // bars or the viewed time change.
    std::shared_ptr<const std::vector<FlowWall>> walls() const;
    // Newest first, at most one per time and side.
    const std::vector<FlowLargeTrade>& largeTrades() const { return _largeTrades; }
    // Raised for every new large trade; only its changes matter.
    qint64 alertCount() const { return _alertCount; }
    qint64 lastTapeId() const { return _lastTapeId; }
    // Every strong zone the service reported, by level id in the order first
    // stored, at most 80.
    using ZoneMemory = std::vector<std::pair<QString, FlowZoneArea>>;
    const ZoneMemory& zoneAreas() const { return _zoneAreas; }
    // The stop-hunt study of the bars in view, built again only when the
    // bars, the viewed bar, the large-bubble threshold, the setups switch or
    // the number of remembered zones change. Shared read-only.
    FlowHuntStudyPtr hunt() const;
    // The remembered zone in which `zone` of `study` was hunted, whatever
    // the setups switch; none for a zone never hunted.
    std::optional<FlowZoneArea> zoneAreaOf(const FlowStopZone& zone, const FlowHuntStudy& study) const;
    // The service time now: the last message's "at" plus the time since it came.
    qint64 _serverNow() const;
    qint64 _sinceServer(const Json& time) const;

Q_SIGNALS:
    void changed();

private:
    using Frame = std::variant<QString, QByteArray>;

    void _tick();
    void checkQuiet();
    void _adopt(workspace::OpenSocket opened);
    void _frame(QWebSocket* socket, const Frame& frame);
    void _unreadable();
    void _acceptV1(Json& envelope);
    void _acceptV2(Json& envelope);
    // The held protocol-1 message with an update merged into it.
    static Json _mergedV1(const Json& held, Json update);
    void _accepted(const Json& envelope, qint64 sequence);
    // Whether the instrument of the message a frame makes is ours; if not,
    // the message is dropped and the stream closed.
    bool _instrumentAllowed(const Json& instrument);
    void _closed(QWebSocket* socket);
    void _retryLater();
    void _stop();
    void _dropSocket();
    void _closeCurrent(int code);
    void _send(const QString& text);
    void _sendView();
    void _saveLater();
    // Brings the message's "bars" up to the series' window.
    void _settleBars() const;
    void _setMessage(std::optional<Json> message);
    void _rememberZones();
    void _updateLargeBubble();
    qint64 _elapsedSince(const std::optional<qint64>& start) const;
    void _notify();

    StreamOpener _openStream;
    std::shared_ptr<FlowPreferences> _preferences;
    SessionCheck _sessionCurrent;
    platform::Clock& _clock;
    platform::TimerFactory& _timers;

    // Its protocol-2 "bars" are brought up to date when the message is read:
    // a frame changes a bar or two of a window of hundreds.
    mutable std::optional<Json> _message;
    mutable bool _barsStale = false;
    mutable std::vector<qint64> _changedBarTimes;
    std::optional<qint64> _sinceMessage; // monotonic start, none while stopped
    QString _state = QStringLiteral("loading");
    QString _streamMode;
    std::optional<QString> _notice;
    std::unique_ptr<QWebSocket> _socket;
    // The current socket is being closed by us: its later frames are not read.
    bool _socketClosing = false;
    std::unique_ptr<platform::Timer> _retryTimer;
    std::unique_ptr<platform::Timer> _tickTimer;
    std::unique_ptr<platform::Timer> _saveTimer;
    std::unique_ptr<platform::Timer> _viewTimer;
    bool _disposed = false;
    bool _connecting = false;
    bool _stopped = false;
    qint64 _sequence = 0;
    qint64 _messageRevision = 0;
    int _attempts = 0;
    std::shared_ptr<workspace::Completion> _saving;
    std::optional<qint64> _sinceFrame;
    bool _pinged = false;
    FlowViewportHolder* _viewport;
    qint64 _viewportRevision = 0;
    bool _tapePaused = false;
    Json _frozenTape = Json::array();
    std::optional<FlowBigTrade> _selectedTrade;
    std::optional<double> _shownPrice;
    qint64 _priceRevision = 0;
    double _largeBubble;
    std::optional<qint64> _lastAlertSound; // monotonic
    // The restore failed for a passing reason and nothing changed since: the
    // stored layout must not be overwritten with these values at dispose.
    bool _keepStoredLayout = false;
    // Bar times of the message's "bars", so an update replaces only what changed.
    mutable std::vector<qint64> _messageBarTimes;
    using WallsKey = std::tuple<qint64, qint64, std::optional<qint64>>;
    mutable std::optional<WallsKey> _wallsKey;
    mutable std::shared_ptr<const std::vector<FlowWall>> _walls;
    std::vector<FlowLargeTrade> _largeTrades;
    qint64 _alertCount = 0;
    qint64 _lastTapeId = -1;
    ZoneMemory _zoneAreas;
    using HuntKey = std::tuple<qint64, std::optional<qint64>, double, bool, std::size_t>;
    mutable std::optional<HuntKey> _huntKey;
    mutable FlowHuntStudyPtr _hunt = FlowHuntStudy::empty();
};

} // namespace velk::order_flow
