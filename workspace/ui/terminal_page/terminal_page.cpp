#include "workspace/ui/terminal_page/terminal_page.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/workspace_trading.h"
#include "workspace/ui/bots/historical_setup_canvas.h"
#include "workspace/ui/chart_review/native_chart_replay_pane.h"
#include "workspace/ui/chart_position_confirm/chart_position_confirm.h"
#include "workspace/ui/components/role_label.h"
#include "workspace/ui/desktop_terminal/desktop_terminal.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/terminal_page/terminal_canvas_chart.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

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
    const TerminalPageInputs inputs{self->state().inputs().store, std::nullopt, true};
    const QPointer<platform::AppLifecycle> lifecycle = self->lifecycle();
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
        QObject::connect(back, &QPushButton::clicked, page, [page] {
            if (Navigator* own = Navigator::of(page)) {
                own->pop();
            }
        });
        barRow->addWidget(back);
        barRow->addWidget(roleLabel(title, TextRole::titleMedium, QStringLiteral("terminal-full-chart-title")), 1);
        column->addWidget(bar);
        column->addWidget(new TerminalPage(inputs, lifecycle.data()), 1);
        return page;
    });
    co_await routeResult(navigator->push(route));
}

} // namespace

TerminalPage::TerminalPage(TerminalPageInputs inputs, platform::AppLifecycle* lifecycle, QWidget* parent)
    : QWidget(parent), _state(std::make_unique<TerminalPageState>(std::move(inputs), lifecycle)), _lifecycle(lifecycle)
{
    setObjectName(QStringLiteral("terminal-page"));
    _state->_viewContext = this;
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    if (workspace::VelkStore* store = _state->inputs().store.data(); store && lifecycle) {
        _state->_trading = trading::workspaceTrading(store->api(), *lifecycle,
                                                     const_cast<platform::Clock&>(store->clock()), store->timers());
    }
    const QPointer<TerminalPage> self(this);
    _state->_pushFullChart = [self]() { return pagePushFullChart(self); };
    connect(_state.get(), &TerminalPageState::changed, this, &TerminalPage::scheduleCompose);
    // The alerts button follows the alert status with its held dot.
    connect(_state->_alertStatus.get(), &ChartAlertStatusNotifier::changed, this, &TerminalPage::scheduleCompose);
    afterFirstShow(this, [this] {
        if (auto* scope = DesktopWorkspaceScope::maybeOf(this)) {
            connect(scope, &DesktopWorkspaceScope::changed, this, &TerminalPage::scheduleCompose);
        }
        _state->firstShow();
        // The desktop presentation starts with the wider view.
        _state->_visibleBars = 100;
        _state->_prepare();
    });
    compose();
}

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

QWidget* TerminalPage::windowOf() const
{
    return window();
}

bool TerminalPage::desktopLayout() const
{
    return windowOf()->width() >= 800;
}

bool TerminalPage::compactHeight() const
{
    return windowOf()->height() < 500;
}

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

bool TerminalPage::eventFilter(QObject* watched, QEvent* event)
{
    // The chart area's layers follow its size.
    if (watched == _chartArea && event->type() == QEvent::Resize && _chartArea->size() != _state->_chartSize) {
        scheduleCompose();
    }
    return QWidget::eventFilter(watched, event);
}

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

void TerminalPage::composeNow()
{
    _composePosted = false;
    compose();
}

void TerminalPage::compose()
{
    ++_compositions;
    TerminalPageState& page = *_state;
    auto* scope = DesktopWorkspaceScope::maybeOf(this);
    page._shellFocus = scope && scope->focusMode();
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
        const bool current = page.inputs().active && !page._accessDenied && identity
                             && *identity == page._replay->identity;
        workspace::VelkStore* store = page.inputs().store.data();
        if (!current || !store) {
            const QPointer<TerminalPageState> self(&page);
            const std::shared_ptr<workspace::NativeChartReplay> replay = page._replay->replay;
            QTimer::singleShot(0, this, [self, replay] {
                if (self && self->shown() && self->_replay && self->_replay->replay == replay) {
                    self->_exitReplay();
                }
            });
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
        const workspace::BarList shown = page._withLivePrice(display.bars);
        const std::optional<workspace::Bar> candle = page._shownCandle(shown);
        if (native && !shown.isEmpty()) {
            page._prepareNativeCompanyData(display.data, shown);
        }
        const bool desktop = desktopLayout();
        const bool headerHidden = native && fullChart();
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("terminal-column"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (!headerHidden) {
            layout->addWidget(header(candle, native));
        }
        if (const QString error = [&] {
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
            !error.isEmpty()) {
            QLabel* line = roleLabel(error, TextRole::bodySmall, QStringLiteral("terminal-study-error"));
            line->setWordWrap(true);
            line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 4);
            line->setStyleSheet(QStringLiteral("color: #ff9500;"));
            layout->addWidget(line);
        }
        if (!headerHidden) {
            layout->addWidget(pageDivider());
        }
        if (!native) {
            layout->addWidget(timeframeBar());
        }
        if (native) {
            if (page._finishingEdits) {
                auto* progress = new QProgressBar;
                progress->setObjectName(QStringLiteral("terminal-finishing-edits"));
                progress->setRange(0, 0);
                progress->setFixedHeight(2);
                progress->setTextVisible(false);
                layout->addWidget(progress);
            }
            if (page._indicatorLabels && !headerHidden) {
                layout->addWidget(page._indicatorControls(*display.data, true));
            }
            if (page._companyData && page._companyData->incomplete()) {
                layout->addWidget(roleLabel(
                    QStringLiteral("Some overlays need the existing chart. Switch in Terminal options."),
                    TextRole::bodySmall, QStringLiteral("terminal-overlay-notice")));
            }
        }
        layout->addWidget(chartArea(display, shown, native), 1);
        const Json warnings = models::field(*display.data, "companyWarnings");
        if (warnings.is_array() && !warnings.empty()) {
            QStringList texts;
            for (const Json& warning : warnings) {
                if (warning.is_string()) {
                    texts.append(models::qText(warning.get<std::string>()));
                }
            }
            QLabel* line = roleLabel(texts.join(u' '), TextRole::bodySmall, QStringLiteral("terminal-company-warnings"));
            line->setWordWrap(true);
            layout->addWidget(line);
        }
        if (!desktop) {
            layout->addWidget(pageDivider());
            if (!native) {
                layout->addWidget(bottomToolbar());
            }
        }
        if (desktop) {
            DesktopTerminalInputs inputs;
            inputs.chart = column;
            QWidget* previousRail = _rail;
            _rail = native ? nullptr : drawingRail();
            inputs.rail = _rail;
            inputs.dock = page._tradeDock(QWIDGETSIZE_MAX, true);
            inputs.tradeControls = page._tradeControls;
            inputs.fullChart = fullChart();
            inputs.sample = page.sampleStore();
            inputs.canvasChart = !native;
            inputs.nativeChart = native;
            inputs.positions.assign(page._positions.begin(), page._positions.end());
            inputs.tradeHistory.assign(page._tradeHistory.begin(), page._tradeHistory.end());
            const QPointer<TerminalPageState> self(&page);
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
            if (_column && _column != column) {
                _column->deleteLater();
            }
            if (previousRail && previousRail != _rail) {
                previousRail->deleteLater();
            }
            _column = column;
            next = _desktop;
        } else {
            next = column;
            _column = nullptr;
        }
    }
    if (_content != next) {
        QWidget* old = _content;
        _root->addWidget(next);
        _content = next;
        if (old) {
            _root->removeWidget(old);
            old->hide();
            if (old != _desktop && old != _setupCanvas) {
                old->deleteLater();
            }
        }
    }
    if (_desktop && _content != _desktop.data()) {
        _desktop->deleteLater();
        _desktop = nullptr;
    }
}

} // namespace velk::ui::chart_terminal

#include "moc_terminal_page.cpp"
