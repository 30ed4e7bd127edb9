/*
 * Replays loaded candles one at a time and lets the member trade a practice position against them.
 * The replay object in the inputs holds the selection, position and equity; the pane adds what
 * belongs to the screen, such as picking, playing, errors and indicator data. Actions change the
 * replay first, then call syncIndicators() where the candle or the playing state may have changed,
 * and end in rebuild(), which redraws from both. Indicator loads run one at a time and come back
 * through loadAnswered(), which caches the data and asks for the candle reached meanwhile.
 * Playback is a timer calling step(), and loads are spaced out while it runs.
 */
#include "workspace/ui/chart_review/native_chart_replay_pane.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

using workspace::BarList;
using workspace::NativeReplaySide;

// The indicator load outlives nothing: it holds the pane weakly and its own
// copy of the callback, so a pane closed meanwhile simply drops the answer.
struct NativeReplayPaneLoad {
    // Ends in loadAnswered() on success and on failure alike, as long as the pane exists, because
    // that is where the loading flag is cleared. The bars are the coroutine's own list, so a
    // replay that moves on does not affect a running load.
    static QCoro::Task<void> run(QPointer<NativeChartReplayPane> pane, NativeReplayIndicatorsLoad load,
                                 qsizetype index, qint64 before, BarList bars)
    {
        NativeReplayIndicatorData data;
        try {
            // Without a loader the data stays null and is reported like a failed load. No
            // suspension happens then, so the answer arrives before run() returns to startLoad().
            if (load) {
                QCoro::Task<NativeReplayIndicatorData> pending = load(before, std::move(bars));
                data = co_await std::move(pending);
            }
        } catch (...) {
            // Turns an exception into the null answer that stands for failure. If it escaped, the
            // pane would stay in its loading state and start no further load.
            data = nullptr;
        }
        if (pane) {
            pane->loadAnswered(index, std::move(data));
        }
    }
};

namespace {

// A row that scrolls sideways only when its controls are wider than the pane.
// An as-needed bar is shown or hidden by Qt on a later turn of the event loop,
// so a row laid out at its final width would still paint the bar it needed
// while it was narrow; the row decides at once whenever its size or its
// content changes.
class ReplayPaneRowArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // Compares what the content needs with the size the viewport has when no bars are shown. The
    // result therefore does not depend on whether a bar is visible now, and the row cannot flip
    // back and forth. Content needing 520 in a space of 400 gets a bar; in 600 it does not.
    void fit()
    {
        const bool overflows = widget() && widget()->minimumSizeHint().width() > maximumViewportSize().width();
        const Qt::ScrollBarPolicy policy = overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        // Changing the policy makes the scroll area lay itself out again, so it is set only when
        // it differs.
        if (horizontalScrollBarPolicy() != policy) {
            setHorizontalScrollBarPolicy(policy);
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class goes first so that the scroll area has settled at its new size before the
        // decision is made.
        QScrollArea::resizeEvent(event);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool handled = QScrollArea::eventFilter(watched, event);
        // QScrollArea filters the events of its own content widget, so showing or hiding a button
        // in the row arrives here as a layout request.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            fit();
        }
        return handled;
    }
};

// Wraps the content in a row of fixed height and takes ownership of it through setWidget. Rows
// made here are ReplayPaneRowArea objects, which rebuild() relies on when it casts them.
QScrollArea* replayPaneRow(QWidget* content, int height, const QString& key, QWidget* parent)
{
    auto* scroll = new ReplayPaneRowArea(parent);
    scroll->setObjectName(key);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->fit();
    scroll->setFixedHeight(height);
    return scroll;
}

// The name is also used as tooltip and accessible name, because the placeholder disappears as soon
// as something is typed.
QLineEdit* replayPaneField(const QString& name, const QString& key, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setPlaceholderText(name);
    field->setAccessibleName(name);
    field->setToolTip(name);
    field->setFixedWidth(110);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

QToolButton* replayPaneIconButton(QStyle::StandardPixmap icon, const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setAutoRaise(true);
    return button;
}

// 0.5 -> "0.5×", 2 -> "2×".
QString replayPaneSpeedLabel(double speed)
{
    QString text = models::numberText(speed);
    // Only a trailing ".0" is cut, so fractions such as 0.5 keep their digits.
    if (text.endsWith(u".0")) {
        text.chop(2);
    }
    return text + u'×';
}

// Tells three cases apart: blank text means no level is wanted, readable text gives the price, and
// anything else throws. So "  " gives nothing, " 1.25 " gives 1.25, and "abc" raises the
// ChartFormatError that practice() turns into the error line.
std::optional<double> replayPanePrice(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (std::optional<double> price = models::readDecimal(trimmed)) {
        return price;
    }
    throw workspace::ChartFormatError(QStringLiteral("Enter a numeric SL or TP."));
}

} // namespace

// Builds the widgets from top to bottom and leaves their state to the rebuild() at the end, which
// touches nearly all of them and so cannot run earlier. The appearance comes from the inputs only
// here; afterwards the chart's own changes decide it.
NativeChartReplayPane::NativeChartReplayPane(NativeChartReplayPaneInputs inputs,
                                             NativeChartReplayPaneServices services, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _services(services)
    , _appearance(_inputs.initialAppearance.value_or(workspace::NativeChartAppearance()))
{
    setObjectName(QStringLiteral("bar-replay-pane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    QLabel* title = roleLabel(QStringLiteral("Bar Replay"), TextRole::titleMedium, QStringLiteral("replay-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title, 1);
    QPushButton* live = keyedButton(QStringLiteral("Live chart"), ButtonKind::text, QStringLiteral("replay-live"));
    connect(live, &QPushButton::clicked, this, [this] {
        // Read from the inputs at the click, so a callback replaced through setInputs() takes
        // effect without a new connection.
        if (_inputs.onExit) {
            _inputs.onExit();
        }
    });
    header->addWidget(live);
    column->addLayout(header);

    _progress = roleLabel({}, TextRole::bodySmall, QStringLiteral("replay-progress"));
    column->addWidget(_progress);

    auto* controlsContent = new QWidget;
    auto* controls = new QHBoxLayout(controlsContent);
    controls->setContentsMargins(0, 0, 0, 0);
    _keep = keyedButton(QStringLiteral("Keep this candle"), ButtonKind::text, QStringLiteral("replay-keep"));
    _keep->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(_keep, &QPushButton::clicked, this, &NativeChartReplayPane::keepCandle);
    controls->addWidget(_keep);
    _playButton = replayPaneIconButton(QStyle::SP_MediaPlay, QStringLiteral("replay-play"), controlsContent);
    connect(_playButton, &QToolButton::clicked, this, &NativeChartReplayPane::togglePlay);
    controls->addWidget(_playButton);
    _stepButton = replayPaneIconButton(QStyle::SP_MediaSkipForward, QStringLiteral("replay-step"), controlsContent);
    _stepButton->setToolTip(QStringLiteral("Step one candle"));
    _stepButton->setAccessibleName(_stepButton->toolTip());
    // The lambda drops the checked flag that clicked carries, which would otherwise be passed on
    // as keepPlaying.
    connect(_stepButton, &QToolButton::clicked, this, [this] { step(); });
    controls->addWidget(_stepButton);
    _speedMenu = new QComboBox(controlsContent);
    _speedMenu->setObjectName(QStringLiteral("replay-speed"));
    _speedMenu->setToolTip(QStringLiteral("Speed"));
    _speedMenu->setAccessibleName(QStringLiteral("Speed"));
    for (double speed : speeds) {
        // The number travels as item data and the label is for display only, so nothing has to
        // parse the text back.
        _speedMenu->addItem(replayPaneSpeedLabel(speed), speed);
    }
    // The activated signal comes only from a choice by the user. When rebuild() sets the current
    // index, setSpeed() is not called again.
    connect(_speedMenu, &QComboBox::activated, this,
            [this](int index) { setSpeed(_speedMenu->itemData(index).toDouble()); });
    controls->addWidget(_speedMenu);
    _selectButton = keyedButton(QStringLiteral("Select candle"), ButtonKind::text, QStringLiteral("replay-select"));
    _selectButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    connect(_selectButton, &QPushButton::clicked, this, &NativeChartReplayPane::selectCandle);
    controls->addWidget(_selectButton);
    _practiceOnly = roleLabel(QStringLiteral("Practice only"), TextRole::labelSmall, QStringLiteral("replay-practice"));
    _practiceOnly->setToolTip(QStringLiteral(
        "Market fills use the displayed close. SL/TP use the candle\u2019s OHLC path. Fees are excluded."));
    _practiceOnly->setWordWrap(false);
    controls->addWidget(_practiceOnly);
    controls->addStretch(1);
    _controls = replayPaneRow(controlsContent, 42, QStringLiteral("replay-controls-row"), this);
    column->addWidget(_controls);

    NativeChartCandidateServices chartServices;
    chartServices.clock = _services.clock;
    chartServices.timers = _services.timers;
    // The view needs a configuration when it is constructed, so the first one is built before it.
    _chart = buildChart();
    _chartView = new NativeChartCandidateView(*_chart, chartServices, this);
    column->addWidget(_chartView, 1);

    _equity = roleLabel({}, TextRole::bodySmall, QStringLiteral("replay-equity"));
    column->addWidget(_equity);
    _position = roleLabel({}, TextRole::bodySmall, QStringLiteral("replay-position"));
    column->addWidget(_position);

    auto* tradeContent = new QWidget;
    auto* trade = new QHBoxLayout(tradeContent);
    trade->setContentsMargins(0, 0, 0, 0);
    _buy = keyedButton(QStringLiteral("Practice Buy"), ButtonKind::text, QStringLiteral("replay-buy"));
    connect(_buy, &QPushButton::clicked, this, [this] { order(NativeReplaySide::buy); });
    trade->addWidget(_buy);
    _sell = keyedButton(QStringLiteral("Practice Sell"), ButtonKind::text, QStringLiteral("replay-sell"));
    connect(_sell, &QPushButton::clicked, this, [this] { order(NativeReplaySide::sell); });
    trade->addWidget(_sell);
    _close = keyedButton(QStringLiteral("Close practice position"), ButtonKind::text, QStringLiteral("replay-close"));
    connect(_close, &QPushButton::clicked, this, &NativeChartReplayPane::closePosition);
    trade->addWidget(_close);
    _apply = keyedButton(QStringLiteral("Apply SL/TP"), ButtonKind::text, QStringLiteral("replay-apply"));
    connect(_apply, &QPushButton::clicked, this, &NativeChartReplayPane::applyProtection);
    trade->addWidget(_apply);
    _units = replayPaneField(QStringLiteral("Units"), QStringLiteral("replay-units"), tradeContent);
    _units->setText(QStringLiteral("1"));
    trade->addWidget(_units);
    _stop = replayPaneField(QStringLiteral("Stop (optional)"), QStringLiteral("replay-stop"), tradeContent);
    trade->addWidget(_stop);
    _target = replayPaneField(QStringLiteral("Target (optional)"), QStringLiteral("replay-target"), tradeContent);
    trade->addWidget(_target);
    trade->addStretch(1);
    // The pane watches these fields so that eventFilter() can pause playback when one of them gets
    // the focus.
    for (QLineEdit* field : {_units, _stop, _target}) {
        field->installEventFilter(this);
    }
    _tradeRow = replayPaneRow(tradeContent, 48, QStringLiteral("replay-trade-row"), this);
    column->addWidget(_tradeRow);

    _errorLine = roleLabel({}, TextRole::bodySmall, QStringLiteral("replay-error"));
    column->addWidget(_errorLine);

    // The lifecycle service is optional. When present, a state other than resumed pauses playback,
    // and coming back does not restart it.
    if (_services.lifecycle) {
        connect(_services.lifecycle, &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycle::State state) {
                    if (state != platform::AppLifecycle::State::resumed) {
                        pause();
                    }
                });
    }
    rebuild();
}

NativeChartReplayPane::~NativeChartReplayPane()
{
    // Timers go first so that no tick reaches a half-destroyed pane.
    _playTimer.reset();
    _deferredTimer.reset();
}

void NativeChartReplayPane::setInputs(NativeChartReplayPaneInputs inputs)
{
    // The initial appearance is fixed at construction. Keeping the first value means a host that
    // passes new inputs does not undo what was changed in the chart since.
    inputs.initialAppearance = _inputs.initialAppearance;
    _inputs = std::move(inputs);
    rebuild();
}

// Picking is forced until a first candle has been selected; from then on the flag decides.
// Clearing the flag without a selection therefore does not leave picking mode.
bool NativeChartReplayPane::picking() const
{
    return !_inputs.replay->selectedIndex() || _pickingFlag;
}

// Decimals for the chart and for the price texts alike. A USD_JPY price of 151.2 is written as
// 151.200, while instruments not named here get five decimals.
int NativeChartReplayPane::precision() const
{
    const QString& instrument = _inputs.identity.instrument();
    return instrument == u"XAU_USD" || instrument == u"USD_JPY" ? 3 : 5;
}

QString NativeChartReplayPane::quoteCurrency() const
{
    const QString& instrument = _inputs.identity.instrument();
    // Takes what follows the last underscore, so XAU_USD gives USD. A name without an underscore
    // is used whole.
    const qsizetype cut = instrument.lastIndexOf(u'_');
    return cut < 0 ? instrument : instrument.mid(cut + 1);
}

QString NativeChartReplayPane::candleTimeText() const
{
    const std::optional<qsizetype> selected = _inputs.replay->selectedIndex();
    if (!selected) {
        return {};
    }
    QString setting = _appearance.text(workspace::NativeChartSetting::timezone);
    std::optional<workspace::NativeChartTimeZone> zone;
    try {
        // The zone comes from the appearance, which can change while the pane is open, so it is
        // resolved for each text.
        zone = workspace::nativeChartResolveTimeZone(setting);
    } catch (const workspace::ChartError&) {
        // A zone the database no longer knows must not break the pane: show exchange time.
        setting = QStringLiteral("exchange");
        zone = workspace::nativeChartResolveTimeZone(setting);
    }
    const double seconds = _inputs.replay->bars().at(*selected).time();
    // Bar times are fractional seconds. They are rounded to whole milliseconds and then scaled to
    // microseconds: 12.3456 s becomes 12346 ms and is passed on as 12346000.
    const qint64 millis = qint64(std::llround(seconds * 1000));
    const workspace::NativeZonedDateTime local = zone->at(millis * 1000);
    // Keeps the part of the label before the first separator. The zone name is used after a
    // possible fallback, so time and label match.
    const QString label = workspace::nativeChartTimeZoneLabel(setting).section(QStringLiteral(" · "), 0, 0);
    return workspace::nativeChartFormatDate(local, false,
                                            _appearance.text(workspace::NativeChartSetting::dateFormat))
           + u' ' + workspace::nativeChartFormatTime(local, _appearance.text(workspace::NativeChartSetting::timeHours))
           + u' ' + label;
}

// Lists the cached candles in the order they were first stored, which is also the order in which
// they are dropped.
QList<qsizetype> NativeChartReplayPane::cachedIndexes() const
{
    QList<qsizetype> indexes;
    for (const auto& entry : _cache) {
        indexes.append(entry.first);
    }
    return indexes;
}

// Zero counts as positive: 12.5 gives "+12.50", 0 gives "+0.00" and -3 gives "-3.00", where the
// minus comes from the number itself.
QString NativeChartReplayPane::signedAmount(double amount)
{
    return (amount >= 0 ? QStringLiteral("+") : QString()) + QString::number(amount, 'f', 2);
}

QString NativeChartReplayPane::priceText(double price) const
{
    return QString::number(price, 'f', precision());
}

// Explains the difference between the selected candle and the indicators on the chart. The order
// of the tests sets the priority: up to date, then failed, then nothing shown yet, then lagging.
QString NativeChartReplayPane::indicatorNote() const
{
    const std::optional<qsizetype> selected = _inputs.replay->selectedIndex();
    if (!selected || (_shown && _shownIndex == selected)) {
        return {};
    }
    // A failure is not mentioned while another load is running, since that answer may still change
    // what is shown.
    if (_failedIndex == selected && !_loading) {
        return QStringLiteral(" · Quenzar indicators did not load for this candle");
    }
    if (!_shown) {
        return QStringLiteral(" · Loading Quenzar indicators");
    }
    // Not negative, because syncIndicators() drops data that belongs to a later candle. With
    // candle 12 selected and data for candle 10 shown, the note says 2 candles behind.
    const qsizetype behind = *selected - _shownIndex.value_or(0);
    return QStringLiteral(" · Quenzar indicators ") + QString::number(behind)
           + (behind == 1 ? QStringLiteral(" candle") : QStringLiteral(" candles")) + QStringLiteral(" behind");
}

// Covers three situations: no candle chosen yet, choosing another one, and replaying. The
// indicator note appears only in the last, as the chart shows no indicators while choosing.
QString NativeChartReplayPane::progressText() const
{
    const workspace::NativeChartReplay& replay = *_inputs.replay;
    const std::optional<qsizetype> selected = replay.selectedIndex();
    if (!selected) {
        return QStringLiteral("Choose a start candle on the chart. Replay uses loaded history.");
    }
    if (picking()) {
        QString text = QStringLiteral("Choose any candle on the chart, the latest one included. Replay is at ")
                       + candleTimeText() + u'.';
        if (replay.position()) {
            text += QStringLiteral(" Choosing a candle closes your open practice position at that close.");
        }
        return text;
    }
    // The position is counted from one for the reader: index 41 of 500 bars reads "42/500". The
    // end note appears at index 499.
    const qsizetype count = replay.bars().size();
    return QStringLiteral("Through ") + candleTimeText() + QStringLiteral(" · ") + QString::number(*selected + 1)
           + u'/' + QString::number(count)
           + (*selected == count - 1 ? QStringLiteral(" · End of loaded history") : QString()) + indicatorNote();
}

// Amounts have two decimals whatever the instrument's price precision, and the currency is the
// quote side of the pair.
QString NativeChartReplayPane::equityText() const
{
    const workspace::NativeChartReplay& replay = *_inputs.replay;
    return QStringLiteral("Practice equity ") + QString::number(replay.equity(), 'f', 2) + u' ' + quoteCurrency()
           + QStringLiteral(" · Realized P&L ") + signedAmount(replay.realized()) + QStringLiteral(" · Open P&L ")
           + signedAmount(replay.unrealized()) + QStringLiteral(" · ") + QString::number(replay.closedPositions())
           + QStringLiteral(" closed");
}

QString NativeChartReplayPane::positionText() const
{
    const workspace::NativeChartReplay& replay = *_inputs.replay;
    // An open position takes precedence over the last exit. With neither, the text is empty and
    // rebuild() hides the line.
    if (const auto& position = replay.position()) {
        return (position->side() == NativeReplaySide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL")) + u' '
               + models::numberText(position->quantity()) + QStringLiteral(" at ") + priceText(position->entryPrice());
    }
    if (const auto& exit = replay.lastExit()) {
        // Indexed by the numeric value of the exit kind, so the order here must follow that enum.
        // A new kind needs an entry, or the lookup runs past the end.
        static const QString kinds[] = {QStringLiteral("market"), QStringLiteral("stop"), QStringLiteral("target")};
        return QStringLiteral("Last exit · ") + kinds[int(exit->exit)] + QStringLiteral(" at ") + priceText(exit->price)
               + QStringLiteral(" · ") + signedAmount(exit->profit) + u' ' + quoteCurrency();
    }
    return {};
}

// Describes the chart for the present state. While choosing it gets all the loaded bars and a pick
// callback; during replay it gets the visible bars and a clock stopped at the selected candle.
NativeChartCandidate NativeChartReplayPane::buildChart()
{
    const workspace::NativeChartReplay& replay = *_inputs.replay;
    const workspace::NativeChartIdentity& identity = _inputs.identity;
    const bool choosing = picking();
    const std::optional<qsizetype> selected = replay.selectedIndex();

    NativeChartCandidateOptions options;
    options.liveData = false;
    options.precision = precision();
    options.initialAppearance = _appearance;
    options.initialStudyConfigurations = _inputs.initialStudies;
    options.availableStudyNames = workspace::nativeStudyCatalogue().names();
    // Indicator data is left out while choosing, because it belongs to one replay candle and the
    // chart then shows the whole history.
    options.companyData = choosing ? nullptr : _shown;
    options.brokerInteractionEnabled = false;
    // The same controller goes into each configuration, which lets choose() ask for a fit after
    // the chart has been given new candles.
    options.controller = &_controller;
    QPointer<NativeChartReplayPane> self(this);
    options.onDocumentChanged = [self](const workspace::NativeChartDocumentRef& document) {
        // Each rebuild hands the chart the appearance it already has. Ignoring an equal one keeps
        // that from turning into an endless round of report and rebuild.
        if (!self || !document || document->appearance() == self->_appearance) {
            return;
        }
        // The chart reports from inside its own update; take the appearance once it has finished.
        workspace::NativeChartAppearance appearance = document->appearance();
        QMetaObject::invokeMethod(
            self.data(),
            [self, appearance] {
                // Tested again on delivery: the pane may be gone, or an earlier queued report may
                // already have brought the same appearance.
                if (self && !(appearance == self->_appearance)) {
                    self->_appearance = appearance;
                    self->rebuild();
                }
            },
            Qt::QueuedConnection);
    };
    if (choosing) {
        // Offered only while the full list of bars is shown, so the index the chart reports can go
        // straight to the replay.
        options.onPickReplayBar = [self](qsizetype index) {
            if (self) {
                self->choose(index);
            }
        };
    } else if (selected) {
        const qint64 interval = workspace::nativeChartIntervalSeconds(identity.timeframe()).value_or(0);
        // Bars carry their opening time and the clock stands at the close: a five-minute candle
        // from 10:00 puts it at 10:05. A timeframe of unknown length adds nothing.
        const double closeTime = replay.bars().at(*selected).time() + double(interval);
        options.replayClock =
            QDateTime::fromMSecsSinceEpoch(qint64(std::llround(closeTime * 1000)), QTimeZone::utc());
    }
    if (replay.position()) {
        // The chart gets a copy, so a later change of the position in the replay cannot alter a
        // configuration already handed out.
        options.replayPosition = std::make_shared<const workspace::NativeReplayPosition>(*replay.position());
    }
    // Names the data by state, for example "bar-replay:selection" or "bar-replay:41", so each step
    // forward carries a different revision.
    const QString revision = QStringLiteral("bar-replay:")
                             + (choosing ? QStringLiteral("selection") : QString::number(selected.value_or(0)));
    return NativeChartCandidate(choosing ? replay.bars() : replay.visibleBars(), identity.owner(),
                                identity.accountId(), revision, _inputs.dark, identity.instrument(),
                                identity.timeframe(), identity.session(), std::move(options));
}

// Draws the pane from the replay and the pane's own state and starts neither loads nor timers.
// Callers therefore finish their changes first and call it last.
void NativeChartReplayPane::rebuild()
{
    const workspace::NativeChartReplay& replay = *_inputs.replay;
    const std::optional<qsizetype> selected = replay.selectedIndex();
    const bool choosing = picking();
    const bool hasPosition = replay.position().has_value();

    _progress->setText(progressText());
    // Before the first selection the whole row is hidden, including the keep button, since there
    // is no candle to keep yet.
    _controls->setVisible(selected.has_value());
    _keep->setVisible(choosing);
    for (QWidget* control : std::initializer_list<QWidget*>{_playButton, _stepButton, _speedMenu, _selectButton,
                                                            _practiceOnly}) {
        control->setVisible(!choosing);
    }
    // False on the last loaded candle: with 500 bars, index 499 disables both play and step.
    const bool canAdvance = selected && *selected < replay.bars().size() - 1;
    _playButton->setEnabled(canAdvance);
    _stepButton->setEnabled(canAdvance);
    _playButton->setIcon(style()->standardIcon(playing() ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    _playButton->setToolTip(playing() ? QStringLiteral("Pause replay") : QStringLiteral("Play replay"));
    _playButton->setAccessibleName(_playButton->toolTip());
    for (int i = 0; i < _speedMenu->count(); ++i) {
        // Comparing doubles exactly works because a speed chosen from the menu comes from this
        // same item data. A speed that is not listed leaves the menu where it is.
        if (_speedMenu->itemData(i).toDouble() == _speed) {
            _speedMenu->setCurrentIndex(i);
        }
    }

    _chart = buildChart();
    if (_chartView) {
        _chartView->setConfiguration(*_chart);
    }

    _equity->setVisible(selected.has_value());
    _equity->setText(selected ? equityText() : QString());
    const QString position = positionText();
    _position->setVisible(selected && !position.isEmpty());
    _position->setText(position);
    _tradeRow->setVisible(selected && !choosing);
    // Opening and managing a position exclude each other. The stop and target fields stay in both
    // cases because order() and applyProtection() both read them.
    _buy->setVisible(!hasPosition);
    _sell->setVisible(!hasPosition);
    _units->setVisible(!hasPosition);
    _close->setVisible(hasPosition);
    _apply->setVisible(hasPosition);

    // Shown and hidden controls change what the rows need; decide their bars now.
    for (QScrollArea* row : {_controls, _tradeRow}) {
        static_cast<ReplayPaneRowArea*>(row)->fit();
    }

    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    QPalette palette = _errorLine->palette();
    palette.setColor(QPalette::WindowText, themeOf(this).scheme.error);
    _errorLine->setPalette(palette);
}

void NativeChartReplayPane::stopTimer()
{
    // Often called from the timer's own tick, so the timer is let go rather than deleted here.
    if (std::unique_ptr<platform::Timer> timer = std::move(_playTimer)) {
        // The object lives until the event loop deletes it, so it has to be stopped now or it
        // could tick once more.
        timer->stop();
        timer.release()->deleteLater();
    }
}

// Starts or restarts the replay at a candle. If the replay refuses the index, the pane stays as it
// was, still picking.
void NativeChartReplayPane::choose(qsizetype index)
{
    if (!_inputs.replay->select(index)) {
        return;
    }
    stopTimer();
    _pickingFlag = false;
    _error.reset();
    // A new choice gives the candle another chance: syncIndicators() skips the candle remembered
    // as failed, even if the same one is picked again.
    _failedIndex.reset();
    syncIndicators();
    rebuild();
    // The chart takes its new candles in this turn; fit once it has laid them out.
    QPointer<NativeChartReplayPane> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->_controller.fit();
            }
        },
        Qt::QueuedConnection);
}

// Goes back to picking but leaves the replay's selection alone, so keepCandle() can return to it.
// Playback stops first, or ticks would go on moving the selection.
void NativeChartReplayPane::selectCandle()
{
    stopTimer();
    _pickingFlag = true;
    _error.reset();
    rebuild();
}

void NativeChartReplayPane::keepCandle()
{
    // Playback was stopped when picking began and is not resumed here.
    _pickingFlag = false;
    rebuild();
}

// Does nothing without a selection, on the last candle or without a timer service. When already
// playing it starts over, which setSpeed() uses to change the interval.
void NativeChartReplayPane::play()
{
    const std::optional<qsizetype> selected = _inputs.replay->selectedIndex();
    if (!selected || *selected >= _inputs.replay->bars().size() - 1 || !_services.timers) {
        return;
    }
    stopTimer();
    _playTimer = _services.timers->createTimer(this);
    connect(_playTimer.get(), &platform::Timer::timeout, this, [this] { step(true); });
    // The speed is in candles per second: 2 gives a tick each 500 ms and 0.5 one each 2000 ms.
    _playTimer->start(qint64(std::llround(1000 / _speed)));
    rebuild();
}

void NativeChartReplayPane::pause()
{
    if (!playing()) {
        return;
    }
    stopTimer();
    // Comes after the timer has stopped, because the spacing of loads applies only while playing.
    // The candle the replay rests on can then load without that wait.
    syncIndicators();
    rebuild();
}

void NativeChartReplayPane::togglePlay()
{
    if (playing()) {
        pause();
    } else {
        play();
    }
}

// Moves one candle forward, either for a playback tick or for the button; a single step by hand
// ends playback.
void NativeChartReplayPane::step(bool keepPlaying)
{
    workspace::NativeChartReplay& replay = *_inputs.replay;
    replay.advance();
    if (keepPlaying) {
        const std::optional<qsizetype> selected = replay.selectedIndex();
        // Tested after the advance, so the tick that reaches the last candle also ends playback
        // and no empty tick follows.
        if (!selected || *selected >= replay.bars().size() - 1) {
            stopTimer();
        }
    } else {
        stopTimer();
    }
    _error.reset();
    syncIndicators();
    rebuild();
}

void NativeChartReplayPane::setSpeed(double speed)
{
    _speed = speed;
    if (playing()) {
        // The running timer still has the old interval, so playback is started again. When paused,
        // a rebuild is enough to show the new choice.
        play();
    } else {
        rebuild();
    }
}

// Common frame for the trading actions: stop playback, run the action, keep its message and
// redraw. Only ChartFormatError becomes the error line; other exceptions pass on to the caller.
void NativeChartReplayPane::practice(const std::function<void()>& action)
{
    stopTimer();
    try {
        action();
        _error.reset();
    } catch (const workspace::ChartFormatError& error) {
        _error = error.message();
    }
    // Stopping playback also lifted the spacing of loads, so indicators that were put off can be
    // requested now.
    syncIndicators();
    rebuild();
}

void NativeChartReplayPane::order(NativeReplaySide side)
{
    practice([this, side] {
        // Units that cannot be read become NaN instead of a default amount, so open() does not
        // receive a quantity the member never typed.
        const double quantity = models::readDecimal(_units->text().trimmed()).value_or(std::nan(""));
        const std::optional<double> stop = replayPanePrice(_stop->text());
        const std::optional<double> target = replayPanePrice(_target->text());
        // Both prices have been parsed by now. A bad text throws before this call, so the replay
        // is untouched when the error appears.
        _inputs.replay->open(side, stop, target, quantity);
    });
}

void NativeChartReplayPane::applyProtection()
{
    practice([this] {
        // A field left blank passes on no level. Both texts are read before the replay is changed,
        // so an error in the target does not apply the stop alone.
        const std::optional<double> stop = replayPanePrice(_stop->text());
        const std::optional<double> target = replayPanePrice(_target->text());
        _inputs.replay->updateProtection(stop, target);
    });
}

void NativeChartReplayPane::closePosition()
{
    practice([this] { _inputs.replay->close(); });
}

// Brings the indicators in line with the selected candle: from the cache if possible, else by a
// load now or a little later. It can be called at any time and returns quietly when there is
// nothing to do, but leaves the redraw to its caller.
void NativeChartReplayPane::syncIndicators()
{
    const workspace::NativeChartReplay& replay = *_inputs.replay;
    const std::optional<qsizetype> selected = replay.selectedIndex();
    if (!selected) {
        return;
    }
    const qsizetype s = *selected;
    // After a jump back, data computed through a later candle would reveal what comes next, so it
    // is removed before anything else is decided.
    if (_shownIndex && s < *_shownIndex) {
        _shown = nullptr;
        _shownIndex.reset();
    }
    for (const auto& entry : _cache) {
        if (entry.first == s) {
            _shown = entry.second;
            _shownIndex = s;
            _failedIndex.reset();
            return;
        }
    }
    // One load at a time is enough, since loadAnswered() calls this method again for the candle
    // selected by then. A failed candle is not retried here, which would otherwise repeat as soon
    // as each failure came in.
    if (_loading || _failedIndex == s) {
        return;
    }
    if (s >= replay.knownBefore().size()) {
        return;
    }
    const qint64 before = replay.knownBefore().at(s);
    const qint64 now = _services.clock ? _services.clock->elapsedMillis() : 0;
    // Fast playback would otherwise start a load for nearly each candle. The spacing is measured
    // from the start of the last load and not from its answer.
    if (playing() && _lastLoadStart && now - *_lastLoadStart < indicatorThrottleMs) {
        // One waiting timer serves all the candles passed meanwhile, because it looks up the
        // selection when it fires.
        if (!_deferredTimer && _services.timers) {
            _deferredTimer = _services.timers->createTimer(this);
            _deferredTimer->setSingleShot(true);
            connect(_deferredTimer.get(), &platform::Timer::timeout, this, [this] {
                // Deleting the timer inside its own timeout is unsafe; let it finish first.
                if (_deferredTimer) {
                    _deferredTimer.release()->deleteLater();
                }
                // The timer has been let go by this point, so this call can start the load or set
                // up a new wait.
                syncIndicators();
                rebuild();
            });
            // Waits only for what is left: if the last load started 300 ms ago, that is the full
            // spacing minus 300.
            _deferredTimer->start(indicatorThrottleMs - (now - *_lastLoadStart));
        }
        return;
    }
    // A load is about to start, so a wait still pending has become pointless and would only ask
    // again.
    if (std::unique_ptr<platform::Timer> deferred = std::move(_deferredTimer)) {
        deferred->stop();
        deferred.release()->deleteLater();
    }
    startLoad(s, before);
}

void NativeChartReplayPane::startLoad(qsizetype index, qint64 before)
{
    // Set before the coroutine runs, because an answer without suspension reaches loadAnswered()
    // inside the call below and clears the flag there. Setting it afterwards would leave it on for
    // good.
    _loading = true;
    _lastLoadStart = _services.clock ? _services.clock->elapsedMillis() : 0;
    // Takes the first index + 1 bars, so the selected candle is the last one the loader sees and
    // nothing later can enter the calculation. Index 0 gives a single bar.
    BarList bars = _inputs.replay->bars().mid(0, index + 1);
    NativeReplayPaneLoad::run(QPointer<NativeChartReplayPane>(this), _inputs.replayIndicators, index, before,
                              std::move(bars));
}

// Files the answer under the candle it was requested for, which may no longer be the selected one,
// and then sees to the present candle.
void NativeChartReplayPane::loadAnswered(qsizetype index, NativeReplayIndicatorData data)
{
    // Cleared first, since syncIndicators() at the end would otherwise take the load for still
    // running and return.
    _loading = false;
    if (!data) {
        _failedIndex = index;
    } else {
        _failedIndex.reset();
        bool stored = false;
        for (auto& entry : _cache) {
            if (entry.first == index) {
                // A repeated answer for a candle replaces the old data in its place, so the cache
                // holds one entry per candle.
                entry.second = data;
                stored = true;
            }
        }
        if (!stored) {
            _cache.append({index, data});
            if (_cache.size() > indicatorCacheSize) {
                // Drops the entry stored first, even if it was used recently. A replay mostly
                // moves forward, so that is usually the candle furthest behind.
                _cache.removeFirst();
            }
        }
        const std::optional<qsizetype> selected = _inputs.replay->selectedIndex();
        // Data is shown only if it is not ahead of the selection and not older than what is on the
        // chart. With candle 12 selected and 10 shown, an answer for 11 is taken; one for 9 or 14
        // is merely cached.
        if (selected && *selected >= index && (!_shownIndex || index >= *_shownIndex)) {
            _shown = data;
            _shownIndex = index;
        }
    }
    // Playback may have moved on during the load, and this is what requests the newer candle.
    syncIndicators();
    rebuild();
}

bool NativeChartReplayPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == _units || watched == _stop || watched == _target)) {
        // Pausing on focus keeps the candle from changing while a value is being typed.
        pause();
    }
    // The event is passed on, so the field still receives its focus as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace velk::ui

#include "moc_native_chart_replay_pane.cpp"
