/*
 * Builds the terminal page's widget tree from its state and keeps it in step with that state.
 * State changes, resizes, theme changes and shell focus changes all lead to scheduleCompose, which
 * runs compose once from the event loop. Compose picks one of three contents: the set-up canvas,
 * the replay pane, or the chart column, which stands alone or inside the desktop split. Parts of
 * the column sit in slots with a text key and are rebuilt only when that key changes. The chosen
 * content is then swapped into the root layout, and what it replaced is disposed of at the end, so
 * that order matters.
 */
#include "workspace/ui/terminal_page/terminal_page.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/workspace_trading.h"
#include "workspace/ui/bots/strategy/historical_setup_canvas.h"
#include "workspace/ui/chart_review/native_chart_replay_pane.h"
#include "workspace/ui/chart_position_confirm/chart_position_confirm.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/desktop_terminal/desktop_terminal.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/terminal_page/terminal_canvas_chart.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"
#include "workspace/ui/theme/focus_mark.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

// Takes its arguments by value, so the coroutine frame owns the bars and the guarded pointer for
// as long as the read waits. A state that is already gone gives empty indicator data, and nothing
// of the state is touched after the wait.
QCoro::Task<NativeReplayIndicatorData> terminalReplayIndicators(QPointer<TerminalPageState> self, qint64 before,
                                                                workspace::BarList bars)
{
    if (!self) {
        co_return NativeReplayIndicatorData{};
    }
    co_return co_await self->_replayIndicators(before, std::move(bars));
}

} // namespace

namespace {

// The line has no parent here; the column's layout gives it one when the part is added, and from
// then on the column owns it.
QFrame* pageDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("terminal-divider"));
    return line;
}

// Children of the chart area made afresh at each composition carry this.
const char* const pageTransientLayer = "terminalTransientLayer";

// Pushes the full-chart page: a second terminal page on the same store,
// under a title bar; completes when it has closed.
QCoro::Task<void> pagePushFullChart(QPointer<TerminalPage> self)
{
    if (!self) {
        co_return;
    }
    // Everything the new page needs is copied out here. The route's builder captures these values
    // and not the first page, so it doesn't depend on that page still being there when it runs.
    const TerminalPageInputs inputs{self->state().inputs().store, std::nullopt, true};
    const QPointer<platform::AppLifecycle> lifecycle = self->lifecycle();
    // Works on a copy because replace edits in place: an instrument "EUR_USD" is titled "EUR /
    // USD" while the state's own value stays as it is.
    const QString title = QString(self->state()._instrument).replace(u'_', QStringLiteral(" / "));
    Navigator* navigator = Navigator::of(self);
    if (!navigator) {
        co_return;
    }
    Route* route = workspacePageRoute(self, [inputs, title, lifecycle](QWidget*) -> QWidget* {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("terminal-full-chart"));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QWidget;
        auto* barRow = new QHBoxLayout(bar);
        QPushButton* back =
            keyedButton(QStringLiteral("Back"), ButtonKind::text, QStringLiteral("terminal-full-chart-back"));
        // The navigator is looked up from the pushed page at the moment of the click, so the pop
        // goes to whichever navigator holds the page then. With the page as context, the
        // connection ends when the page does.
        QObject::connect(back, &QPushButton::clicked, page, [page] {
            if (Navigator* own = Navigator::of(page)) {
                own->pop();
            }
        });
        barRow->addWidget(back);
        barRow->addWidget(roleLabel(title, TextRole::titleMedium, QStringLiteral("terminal-full-chart-title")), 1);
        column->addWidget(bar);
        // The guarded pointer yields null if the lifecycle object has gone by now. The new page
        // accepts that and then sets up no trading service.
        column->addWidget(new TerminalPage(inputs, lifecycle.data()), 1);
        return page;
    });
    co_await routeResult(navigator->push(route));
}

} // namespace

// Wires the page in a fixed order: the state first, then its link back to this widget, the trading
// service, the signals, the work put off until the first show, and a first composition. The state
// gets callbacks that hold guarded pointers, because a callback may be called after the widget has
// gone.
TerminalPage::TerminalPage(TerminalPageInputs inputs, platform::AppLifecycle* lifecycle, QWidget* parent)
    : QWidget(parent), _state(std::make_unique<TerminalPageState>(std::move(inputs), lifecycle)), _lifecycle(lifecycle)
{
    setObjectName(QStringLiteral("terminal-page"));
    _state->_viewContext = this;
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    // Trading needs the store's api, clock and timers as well as the lifecycle. Without either the
    // store or the lifecycle, _trading stays as the state made it.
    if (workspace::VelkStore* store = _state->inputs().store.data(); store && lifecycle) {
        _state->_trading = trading::workspaceTrading(store->api(), *lifecycle,
                                                     const_cast<platform::Clock&>(store->clock()), store->timers());
    }
    const QPointer<TerminalPage> self(this);
    _state->_pushFullChart = [self]() { return pagePushFullChart(self); };
    connect(_state.get(), &TerminalPageState::changed, this, &TerminalPage::scheduleCompose);
    // The alerts button follows the alert status with its held dot.
    connect(_state->_alertStatus.get(), &ChartAlertStatusNotifier::changed, this, &TerminalPage::scheduleCompose);
    // The shell scope is looked up from this widget's place among its hosts, so its signal is
    // connected only after the first show. Inside the callback firstShow comes before _prepare,
    // and the bar count is set between the two so that preparation already finds 100.
    afterFirstShow(this, [this] {
        if (auto* scope = DesktopWorkspaceScope::maybeOf(this)) {
            connect(scope, &DesktopWorkspaceScope::changed, this, &TerminalPage::scheduleCompose);
        }
        _state->firstShow();
        // The desktop presentation starts with the wider view.
        _state->_visibleBars = 100;
        _state->_prepare();
    });
    // Composes directly instead of waiting for the timer, so the page has its content as soon as
    // it is constructed, before firstShow and _prepare have run.
    compose();
}

// Left to QWidget, the children would be deleted only in the base destructor, which runs after the
// members and so after _state. Deleting them in the body turns that order round. The list from
// findChildren is a copy, so deleting children while walking it does no harm.
TerminalPage::~TerminalPage()
{
    _state->remove();
    // The hosted chart lets go of the state's chart controller as it closes,
    // so the screen's widgets go before the state that owns the controller.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void TerminalPage::setInputs(TerminalPageInputs inputs)
{
    _state->setInputs(std::move(inputs));
}

TerminalCanvasChart* TerminalPage::canvasChart() const
{
    return _canvas;
}

HistoricalSetupCanvas* TerminalPage::setupCanvas() const
{
    return _setupCanvas;
}

// Layout choices follow the top-level window and not the page's own size, so a page squeezed by
// its neighbours keeps the layout of the whole window. A page without a parent is its own window.
QWidget* TerminalPage::windowOf() const
{
    return window();
}

// The limit belongs to the desktop side: a window 800 wide gets the desktop split, one 799 wide
// gets the single column.
bool TerminalPage::desktopLayout() const
{
    return windowOf()->width() >= 800;
}

bool TerminalPage::compactHeight() const
{
    return windowOf()->height() < 500;
}

// With a shell scope around the page, its focus mode alone decides. The state's _chartFocus counts
// only when there is no scope.
bool TerminalPage::fullChart() const
{
    if (auto* scope = DesktopWorkspaceScope::maybeOf(this)) {
        return scope->focusMode();
    }
    return _state->_chartFocus;
}

void TerminalPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scheduleCompose();
}

void TerminalPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The parts take their ink when they are built and are keyed by it: a
    // theme applied above the page builds them again in the new tones.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        scheduleCompose();
    }
}

// Comparing with the size held in the state skips resizes that are already accounted for, which
// keeps a composition that sizes the chart area from asking for another one. The event is passed
// on and not consumed.
bool TerminalPage::eventFilter(QObject* watched, QEvent* event)
{
    // The chart area's layers follow its size.
    if (watched == _chartArea && event->type() == QEvent::Resize && _chartArea->size() != _state->_chartSize) {
        scheduleCompose();
    }
    return QWidget::eventFilter(watched, event);
}

// Ten changes in one step post one timer, since the flag stays up until it fires. The flag is
// lowered before compose runs, so a change raised during the composition posts a new one and isn't
// lost. The timer is bound to this widget and doesn't fire once it is gone.
void TerminalPage::scheduleCompose()
{
    if (_composePosted) {
        return;
    }
    _composePosted = true;
    QTimer::singleShot(0, this, [this] {
        _composePosted = false;
        compose();
    });
}

// A timer posted earlier is not cancelled: it still fires and composes once more.
void TerminalPage::composeNow()
{
    _composePosted = false;
    compose();
}

// The legend has two slots, one for the native chart's column and one besides, so its count is the
// sum of both. Counts survive dropPart and dropColumn, which clear only the widget and the key.
int TerminalPage::partBuilds(ScreenPart part) const
{
    switch (part) {
    case ScreenPart::header:
        return _headerPart.builds;
    case ScreenPart::timeframeBar:
        return _framePart.builds;
    case ScreenPart::toolbar:
        return _toolbarPart.builds;
    case ScreenPart::rail:
        return _railPart.builds;
    case ScreenPart::legend:
        return _legendPart.builds + _nativeLegendPart.builds;
    }
    return 0;
}

// Reuse needs both an equal key and a living widget: the guarded pointer turns null if the widget
// was deleted elsewhere, and the part is then rebuilt under the same key. Whatever a part shows
// must therefore be in its key or be set in place afterwards, or it goes stale.
QWidget* TerminalPage::keepPart(ScreenSlot& slot, const QString& key, const std::function<QWidget*()>& build)
{
    if (slot.widget && slot.key == key) {
        return slot.widget;
    }
    QPointer<QWidget> old = slot.widget;
    slot.widget = build();
    slot.key = key;
    ++slot.builds;
    // The old widget is hidden at once but deleted only from the event loop, so a handler of its
    // own that is still on the stack can finish.
    if (old) {
        old->hide();
        old->deleteLater();
    }
    return slot.widget;
}

// Clears the slot right away, though the widget itself lives until the event loop deletes it. A
// later keepPart then builds afresh instead of returning a widget about to go.
void TerminalPage::dropPart(ScreenSlot& slot)
{
    if (slot.widget) {
        slot.widget->hide();
        slot.widget->deleteLater();
    }
    slot.widget = nullptr;
    slot.key.clear();
}

// Only forgets the widgets and deletes none, because they are children of the column and the
// caller sees to that. Clearing the order as well makes the next composition lay out its column
// even if it has the same kinds of parts.
void TerminalPage::dropColumn()
{
    // The column's parts go with it; the chart area outlives columns.
    for (ScreenSlot* slot : {&_headerPart, &_studyErrorPart, &_topDividerPart, &_framePart, &_progressPart,
                             &_nativeLegendPart, &_noticePart, &_warningsPart, &_bottomDividerPart, &_toolbarPart}) {
        slot->widget = nullptr;
        slot->key.clear();
    }
    _columnOrder.clear();
}

// Holds what the legend's look depends on, including the chart width and the ink colour. The
// preferences are joined on after the arg calls, so a percent marker inside their JSON can't be
// taken for a placeholder.
QString TerminalPage::legendKey(bool onlyLegend) const
{
    const TerminalPageState& page = *_state;
    return QStringLiteral("%1|%2|%3|%4|")
               .arg(onlyLegend)
               .arg(page._indicatorLabels)
               .arg(page._chartSize.width())
               .arg(themeOf(this).ink().name(QColor::HexArgb))
           + QString::fromUtf8(models::encodeJson(page._prefs));
}

// Runs in four stages: copy shell and window facts into the state, choose or build the next
// content, forget the column if it isn't used, then swap the content and dispose of the old. The
// first stage comes first because the header, dock and chart builders run on the state those facts
// are written to.
void TerminalPage::compose()
{
    ++_compositions;
    TerminalPageState& page = *_state;
    auto* scope = DesktopWorkspaceScope::maybeOf(this);
    page._shellFocus = scope && scope->focusMode();
    // Holds the scope through a guarded pointer, as the state may keep this function longer than
    // the scope lives. Without a scope the function is empty, so it has to be tested before it is
    // called.
    page._shellFocusToggle = scope ? std::function<void()>([scope = QPointer<DesktopWorkspaceScope>(scope)] {
        if (scope) {
            scope->toggleFocus();
        }
    })
                                   : std::function<void()>();
    page._desktopLayout = desktopLayout();
    page._windowHeight = windowOf()->height();

    QWidget* next = nullptr;
    if (const std::optional<Json>& setup = page.inputs().setupTrade) {
        // A set-up page shows that one historical trade and nothing else.
        if (!_setupCanvas) {
            workspace::VelkStore* store = page.inputs().store.data();
            _setupCanvas = new HistoricalSetupCanvas(*setup, store && store->dark());
            _setupCanvas->setObjectName(QStringLiteral("terminal-setup-canvas"));
        }
        next = _setupCanvas;
    } else if (page._replay) {
        // A session of another chart, of a page behind another, or without
        // access is left after the frame rather than shown.
        const std::optional<workspace::NativeChartIdentity> identity = page.nativeIdentity();
        // A replay is shown only while the page is active, access is granted and the chart's
        // identity equals the one the replay was started for. Switching to another instrument, for
        // example, fails the last test.
        const bool current = page.inputs().active && !page._accessDenied && identity
                             && *identity == page._replay->identity;
        workspace::VelkStore* store = page.inputs().store.data();
        if (!current || !store) {
            const QPointer<TerminalPageState> self(&page);
            const std::shared_ptr<workspace::NativeChartReplay> replay = page._replay->replay;
            // Leaving the replay changes the state, so it waits until this composition is over. By
            // then another replay may have begun; comparing the shared pointer makes sure that
            // only the one judged here is ended.
            QTimer::singleShot(0, this, [self, replay] {
                if (self && self->shown() && self->_replay && self->_replay->replay == replay) {
                    self->_exitReplay();
                }
            });
            // An empty widget holds the place until the exit has run and the state's change brings
            // another composition.
            next = new QWidget;
            next->setObjectName(QStringLiteral("terminal-replay"));
        } else {
            const QPointer<TerminalPageState> self(&page);
            NativeChartReplayPaneInputs replayInputs{
                .replay = page._replay->replay,
                .identity = page._replay->identity,
                .dark = store->dark(),
                .onExit =
                    [self] {
                        if (self) {
                            self->_exitReplay();
                        }
                    },
                .initialAppearance = page._replay->appearance,
                .initialStudies = page._replay->studies,
                // Not a coroutine itself: the pane may drop this function
                // while a read it started is still waiting.
                .replayIndicators =
                    [self](qint64 before, workspace::BarList bars) {
                        return terminalReplayIndicators(self, before, std::move(bars));
                    },
            };
            // The pane keeps its playback across rebuilds of the same replay.
            if (_replayPane && _replayPaneReplay == page._replay->replay) {
                _replayPane->setInputs(std::move(replayInputs));
            } else {
                // A different replay gets its own pane. The former one is still the current
                // content and is deleted in the swap at the end. The services point into the
                // store, which is why the branch above also turns away a missing store.
                NativeChartReplayPaneServices services;
                services.clock = &store->clock();
                services.timers = &store->timers();
                services.lifecycle = _lifecycle.data();
                _replayPane = new NativeChartReplayPane(std::move(replayInputs), services);
                _replayPane->setObjectName(QStringLiteral("terminal-replay"));
                _replayPaneReplay = page._replay->replay;
            }
            next = _replayPane;
        }
    } else {
        const bool native = page.useNativeChart();
        const TerminalPageState::TerminalDisplay display = page._displayFor(native);
        // The live price is merged into the bars once, and both the header's candle and the chart
        // are fed from that result, so the two agree.
        const workspace::BarList shown = page._withLivePrice(display.bars);
        const std::optional<workspace::Bar> candle = page._shownCandle(shown);
        // Comes before the column's parts because the overlay notice below reads _companyData.
        // With no bars there is nothing to prepare.
        if (native && !shown.isEmpty()) {
            page._prepareNativeCompanyData(display.data, shown);
        }
        const bool desktop = desktopLayout();
        // Only the native chart gives up its header in full-chart mode; the canvas chart keeps it.
        // The same flag also takes away the top divider and the native legend.
        const bool headerHidden = native && fullChart();
        // The column and its parts stay while what they show stays: a gesture
        // or a price tick only repaints the chart and sets the price text.
        const QString columnKey = QStringLiteral("%1|%2").arg(native).arg(desktop);
        QPointer<QWidget> replacedColumn;
        // The key changes when the chart kind or the layout does: "0|0" is the canvas chart in a
        // narrow window, "0|1" the same in a desktop one. The old column is remembered, since how
        // it is disposed of depends on where it was shown.
        if (!_screenColumn || columnKey != _columnKey) {
            replacedColumn = _screenColumn;
            dropColumn();
            _screenColumn = new QWidget;
            _screenColumn->setObjectName(QStringLiteral("terminal-column"));
            auto* made = new QVBoxLayout(_screenColumn);
            made->setContentsMargins(0, 0, 0, 0);
            made->setSpacing(0);
            _columnKey = columnKey;
        }
        QWidget* column = _screenColumn;
        const QString ink = themeOf(this).ink().name(QColor::HexArgb);
        QList<QPointer<QWidget>> order;
        QWidget* chartWidget = nullptr;
        // Each call either drops an absent part or appends the kept or new widget to the order.
        // The sequence of these calls is thus the order from top to bottom on screen.
        const auto part = [&](ScreenSlot& slot, bool present, const QString& key, const std::function<QWidget*()>& build) {
            if (!present) {
                dropPart(slot);
                return;
            }
            order.append(keepPart(slot, key, build));
        };
        // The builder runs only when the header's key changes. The candle isn't relied on to stay
        // fresh in a kept header, so the price text is written below at every composition.
        part(_headerPart, !headerHidden, headerKey(native), [&] { return header(candle, native); });
        if (_headerPart.widget) {
            if (auto* price = _headerPart.widget->findChild<QLabel*>(QStringLiteral("terminal-price"))) {
                price->setText(TerminalPageState::priceText(page._instrument, candle));
            }
            // A kept header's controls follow the state: a choice that was
            // refused or dropped must not stay shown as made.
            if (auto* picker = _headerPart.widget->findChild<QComboBox*>(QStringLiteral("terminal-instrument"))) {
                // The lookup gives -1 when the instrument isn't among the entries, and the picker
                // is then left alone.
                const int index = picker->findData(page._instrument);
                if (index >= 0 && index != picker->currentIndex()) {
                    picker->setCurrentIndex(index);
                }
            }
            for (QToolButton* button : _headerPart.widget->findChildren<QToolButton*>()) {
                if (button->objectName().startsWith(QStringLiteral("terminal-strip-"))) {
                    // The prefix "terminal-strip-" is 15 characters long, so "terminal-strip-H1"
                    // leaves "H1" to compare with the time frame. Setting the check this way
                    // doesn't emit clicked, so it isn't mistaken for a choice by the member.
                    button->setChecked(button->objectName().mid(15) == page._timeframe);
                }
            }
        }
        // The chart's own error comes first, as non-empty text or a finite number. Failing that,
        // the studies' errors are gathered without repeats: "A", "A" and "B" give "A B". An empty
        // result removes the line.
        const QString error = [&] {
            const Json failed = models::field(page._chart, "customStudiesError");
            if (failed.is_string() && !failed.get<std::string>().empty()) {
                return models::qText(failed.get<std::string>());
            }
            if (failed.is_number() && std::isfinite(failed.get<double>())) {
                return QString::number(failed.get<double>());
            }
            QStringList errors;
            const Json studies = models::field(page._chart, "customStudies");
            if (studies.is_array()) {
                for (const Json& study : studies) {
                    const Json text = models::field(study, "error");
                    if (text.is_string() && !errors.contains(models::qText(text.get<std::string>()))) {
                        errors.append(models::qText(text.get<std::string>()));
                    }
                }
            }
            return errors.join(u' ');
        }();
        // The message serves as its own key, so a changed error builds a new label and an
        // unchanged one keeps it.
        part(_studyErrorPart, !error.isEmpty(), error, [&] {
            QLabel* line = roleLabel(error, TextRole::bodySmall, QStringLiteral("terminal-study-error"));
            line->setWordWrap(true);
            // Allows two lines of text and 4 pixels: with a line spacing of 16 that is at most 36,
            // so a long error can't push the chart away.
            line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 4);
            line->setStyleSheet(QStringLiteral("color: #ff9500;"));
            return line;
        });
        part(_topDividerPart, !headerHidden, QStringLiteral("divider"), [] { return pageDivider(); });
        part(_framePart, !native, QStringLiteral("%1|%2|%3").arg(page._timeframe).arg(desktop).arg(ink),
             [&] { return timeframeBar(); });
        part(_progressPart, native && page._finishingEdits, QStringLiteral("progress"), [] {
            auto* progress = new QProgressBar;
            progress->setObjectName(QStringLiteral("terminal-finishing-edits"));
            // Equal minimum and maximum of 0 put a Qt progress bar into its busy state, which
            // shows activity without a known length.
            progress->setRange(0, 0);
            progress->setFixedHeight(2);
            progress->setTextVisible(false);
            return progress;
        });
        part(_nativeLegendPart, native && page._indicatorLabels && !headerHidden, legendKey(true),
             [&] { return page._indicatorControls(*display.data, true); });
        part(_noticePart, native && page._companyData && page._companyData->incomplete(), QStringLiteral("notice"), [] {
            return roleLabel(QStringLiteral("Some overlays need the existing chart. Switch in Terminal options."),
                             TextRole::bodySmall, QStringLiteral("terminal-overlay-notice"));
        });
        // Called at every composition and not through a slot, which is how new bars reach the
        // chart while the parts around it are kept.
        chartWidget = chartArea(display, shown, native);
        order.append(chartWidget);
        QStringList warningTexts;
        if (const Json warnings = models::field(*display.data, "companyWarnings"); warnings.is_array()) {
            for (const Json& warning : warnings) {
                if (warning.is_string()) {
                    warningTexts.append(models::qText(warning.get<std::string>()));
                }
            }
        }
        const QString warningText = warningTexts.join(u' ');
        part(_warningsPart, !warningTexts.isEmpty(), warningText, [&] {
            QLabel* line = roleLabel(warningText, TextRole::bodySmall, QStringLiteral("terminal-company-warnings"));
            line->setWordWrap(true);
            return line;
        });
        part(_bottomDividerPart, !desktop, QStringLiteral("divider"), [] { return pageDivider(); });
        // The key records only whether drawings and positions exist, not how many: the first
        // drawing rebuilds the toolbar, a second one leaves it alone. Anything new that the
        // toolbar shows has to be added here.
        part(_toolbarPart, !desktop && !native,
             QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                 .arg(page._tool)
                 .arg(page._nativeDrawings.empty())
                 .arg(page._positions.empty())
                 .arg(page._loadingOlder)
                 .arg(page._historyStart)
                 .arg(page.sampleStore())
                 .arg(ink),
             [&] { return bottomToolbar(); });
        // The column is laid out again only when its parts changed.
        if (order != _columnOrder) {
            auto* layout = static_cast<QVBoxLayout*>(column->layout());
            // Deleting a layout item doesn't delete its widget, so kept parts survive being taken
            // out and are added again in the new order. Only the chart gets a stretch factor, so
            // it takes the spare height.
            while (QLayoutItem* item = layout->takeAt(0)) {
                delete item;
            }
            QList<QWidget*> parts;
            for (const QPointer<QWidget>& widget : order) {
                layout->addWidget(widget, widget == chartWidget ? 1 : 0);
                parts.append(widget);
            }
            // Tab goes down the column as it is laid out, a part rebuilt
            // since its neighbours keeping its place.
            setTabParts(column, parts);
            _columnOrder = order;
        }
        if (desktop) {
            DesktopTerminalInputs inputs;
            inputs.chart = column;
            if (native) {
                // The rail belongs to the canvas chart. It lives beside the column and not in it,
                // which is why dropColumn leaves its slot alone and each branch here settles it.
                dropPart(_railPart);
            } else {
                keepPart(_railPart, QStringLiteral("%1|%2|%3").arg(page._tool).arg(page._nativeDrawings.empty()).arg(ink),
                         [this] { return drawingRail(); });
            }
            inputs.rail = _railPart.widget;
            inputs.dock = page._tradeDock(QWIDGETSIZE_MAX, true);
            inputs.tradeControls = page._tradeControls;
            inputs.fullChart = fullChart();
            inputs.sample = page.sampleStore();
            inputs.canvasChart = !native;
            inputs.nativeChart = native;
            inputs.positions.assign(page._positions.begin(), page._positions.end());
            inputs.tradeHistory.assign(page._tradeHistory.begin(), page._tradeHistory.end());
            const QPointer<TerminalPageState> self(&page);
            // The position action is a coroutine started without waiting for its result. The split
            // may keep this function, so the state is checked on each call.
            inputs.positionAction = [self](const Json& position, const QString& action) {
                if (self) {
                    static_cast<void>(workspace::AsyncStep::start(self->_positionAction(position, action)));
                }
            };
            if (!_desktop) {
                _desktop = new DesktopTerminal(inputs);
                _desktop->setObjectName(QStringLiteral("terminal-desktop"));
            } else {
                _desktop->setInputs(inputs);
            }
            // A column replaced inside the split goes; one shown on its own goes with the swap below.
            if (replacedColumn && replacedColumn != _content) {
                // When a window grows from 700 to 900 wide, the old column was the content itself
                // and the swap removes it. When only the chart kind changes, the old column sat
                // inside the split, which stays, so it has to be deleted here.
                replacedColumn->deleteLater();
            }
            next = _desktop;
        } else {
            // In the other direction, from 900 down to 700, the old column is still inside the
            // split and goes when the split is deleted at the end.
            dropPart(_railPart);
            next = column;
        }
    }
    if (next != _screenColumn && next != _desktop.data()) {
        // Replay or a set-up page: the column goes with the swap (on its own or
        // inside the split), its parts with it.
        dropColumn();
        _screenColumn = nullptr;
        _columnKey.clear();
    }
    if (_content != next) {
        QWidget* old = _content;
        _root->addWidget(next);
        _content = next;
        if (old) {
            _root->removeWidget(old);
            old->hide();
            // The split is left out because the block below disposes of it, and the set-up canvas
            // is only hidden, so its pointer stays valid. A replay pane, a placeholder or a lone
            // column is deleted.
            if (old != _desktop && old != _setupCanvas) {
                old->deleteLater();
            }
        }
    }
    if (_desktop && _content != _desktop.data()) {
        _desktop->deleteLater();
        // Cleared by hand because the guarded pointer turns null only on the real deletion. Until
        // then a composition would hand inputs to a split that is about to go.
        _desktop = nullptr;
    }
}

} // namespace velk::ui::chart_terminal

#include "moc_terminal_page.cpp"
