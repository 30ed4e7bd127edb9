/*
 * Lets the member add, hide, remove and configure the maker's indicators on the chart, and builds
 * the widgets for it: the legend of chips over the chart, the indicator sheet and one switch row.
 * The state lives in _prefs, as flags named after the indicator key and a settings object under
 * the bare key. Adding, hiding and removing change the flags, rebuild, save, and then go through
 * _refreshIndicatorPresentation, which loads the chart again only if the payload at hand lacks the
 * study. The settings editor and the sheet are coroutines that can outlast a change of page, so
 * the editor path checks the page again after each wait.
 */
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/studies/chart_alert_indicators.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/terminal/maker_indicators.h"
#include "workspace/ui/bots/settings/settings_editor.h"
#include "workspace/ui/company_indicator_editor/company_indicator_editor.h"
#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/terminal_page/maker_indicator_sheet.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui::chart_terminal {

namespace {

// Joins key and flag without a separator, so "quenzar" with "OnChart" gives "quenzarOnChart". The
// settings object sits under "quenzar" alone and therefore does not collide with the flags.
std::string makerFlagName(const QString& key, const char* flag)
{
    return key.toStdString() + flag;
}

// The button comes back without a parent; the layout it is added to hands it to the widget that
// owns that layout. The key becomes the object name, while the tooltip doubles as the accessible
// name because the button shows an icon and no text.
QToolButton* makerLegendButton(char32_t icon, const QString& tooltip, const QString& key, const QColor& colour,
                               int size)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(glyphIcon(icon, colour));
    // The icon leaves 5 pixels free on each side: a 24 pixel button gets a 14 pixel icon, a 32
    // pixel one gets 22. The size therefore has to be above 10.
    button->setIconSize(QSize(size - 10, size - 10));
    button->setFixedSize(size, size);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Stricter than shown(): opening an editor or a panel also needs a live view context to attach to.
bool TerminalPageState::mountedOnScreen() const
{
    return shown() && _viewContext;
}

bool TerminalPageState::_onChart(const QString& key) const
{
    return workspace::terminal_chart::makerOnChart(_prefs, key);
}

// --- Flags ----------------------------------------------------------------------

void TerminalPageState::_addIndicator(const QString& key)
{
    if (!shown()) {
        return;
    }
    // Both flags are set, so an indicator that was hidden when it was taken off comes back
    // visible.
    _prefs[makerFlagName(key, "OnChart")] = true;
    _prefs[makerFlagName(key, "Enabled")] = true;
    rebuild();
    // The save is started but not awaited; the chart is refreshed without waiting for it to
    // finish.
    _savePrefs();
    _refreshIndicatorPresentation(key);
}

void TerminalPageState::_toggleIndicatorShown(const QString& key)
{
    if (!shown()) {
        return;
    }
    // A missing flag counts as shown, so the first press hides.
    const Json& current = models::field(_prefs, makerFlagName(key, "Enabled"));
    // Only an explicit false turns into true; true, a missing flag and a value of another type all
    // become false. The right side of the assignment is evaluated first, so the old value is read
    // before operator[] can insert the key.
    _prefs[makerFlagName(key, "Enabled")] = current.is_boolean() && !current.get<bool>();
    rebuild();
    _savePrefs();
    _refreshIndicatorPresentation(key);
}

void TerminalPageState::_removeIndicator(const QString& key)
{
    if (!shown()) {
        return;
    }
    // The settings object under the bare key stays, so adding the indicator again finds its
    // earlier settings.
    _prefs[makerFlagName(key, "OnChart")] = false;
    _prefs[makerFlagName(key, "Enabled")] = false;
    rebuild();
    _savePrefs();
    _refreshIndicatorPresentation(key);
}

void TerminalPageState::_toggleIndicatorLabels()
{
    // This switch is a member and not an entry in _prefs, so there is nothing to save and no chart
    // data to ask for.
    _indicatorLabels = !_indicatorLabels;
    rebuild();
}

// --- Presentation -----------------------------------------------------------------

void TerminalPageState::_refreshIndicatorPresentation(const QString& key)
{
    if (!shown()) {
        return;
    }
    // A reply still in flight was asked with the former settings.
    ++_viewGeneration;
    // The load made stale by the new generation skips its own closing step, which would have
    // cleared these flags and armed the next refresh. Both are therefore done here, and the method
    // ends in either a new load or a scheduled refresh.
    cancelTimer(_refreshTimer);
    _loading = false;
    _timeframeSwitching = false;
    rebuild();
    // A request is worth making only for an indicator that will be drawn and whose result is
    // missing from the payload. Hiding or removing one always falls through to the scheduled
    // refresh.
    if (_onChart(key) && workspace::terminal_chart::makerShown(_prefs, key) && !_hasStudyCalculation(key)) {
        // While the member looks at older bars, or these are being fetched, keepView is left out,
        // so _load drops the browsing and history state and starts a new view. Otherwise the
        // scroll position and price range stay. In both cases the alert cursors are kept, since
        // instrument and timeframe are the same as before.
        if (_browsing || _historyRequest || _loadingOlder) {
            _load(TerminalLoadOptions{.changed = true, .preserveAlertCursors = true});
        } else {
            _load(TerminalLoadOptions{.changed = true, .keepView = true, .preserveAlertCursors = true});
        }
        return;
    }
    // The rebuilt display already shows or hides what the payload holds.
    _scheduleChartRefresh();
}

// Tells whether the bars on screen were calculated with this indicator and its present settings.
// _chartInputs holds the inputs that belong to _chart, so they are compared with what a request
// would send now.
bool TerminalPageState::_hasStudyCalculation(const QString& key) const
{
    if (workspace::chartBars(_chart).isEmpty()) {
        return false;
    }
    // These two keys count as requested unless a flag is explicitly false; the others need an
    // explicit true. With no flags stored, "quenzar" passes this test and a key outside the pair
    // does not.
    const bool onByDefault = key == QLatin1String("quenzar") || key == QLatin1String("tolvern");
    const auto requested = [&](const char* flag) {
        const Json& value = models::field(_chartInputs, makerFlagName(key, flag));
        return onByDefault ? !(value.is_boolean() && !value.get<bool>()) : models::isTrue(value);
    };
    if (!requested("Enabled") || !requested("OnChart")) {
        return false;
    }
    const std::string name = key.toStdString();
    // Texts, not values: the service reads the settings in their key order.
    return models::encodeJson(models::field(_chartInputs, name))
           == models::encodeJson(models::field(chartCalculationInputs(), name));
}

// --- Settings -----------------------------------------------------------------------

QCoro::Task<void> TerminalPageState::_settings(QString key, QString title)
{
    if (!mountedOnScreen()) {
        co_return;
    }
    // The page can be destroyed during any of the waits below, so what follows them goes through
    // this pointer and not through this.
    QPointer<TerminalPageState> self(this);
    // The editor works on a copy. Its result later replaces the whole object under the key and is
    // not merged field by field.
    const Json values = models::object(_prefs, key.toStdString());
    // Stays empty for an indicator that cannot carry alerts, and the editor receives it like that.
    std::function<void()> onCreateAlert;
    if (workspace::chartAlertIndicator(key)) {
        onCreateAlert = [self, key] {
            if (self) {
                self->_chartAlerts(std::nullopt, key);
            }
        };
    }
    std::optional<Json> edited;
    // Some indicators have an editor of their own, which also needs the store; the rest share the
    // general settings form. Both give an empty optional when there is no result to apply.
    if (workspace::terminal_chart::makerEditorKey(key)) {
        QCoro::Task<std::optional<Json>> editing =
            editCompanyIndicator(_viewContext, _inputs.store, key, title, values, std::move(onCreateAlert));
        edited = co_await std::move(editing);
    } else {
        QCoro::Task<std::optional<Json>> editing = editSettings(_viewContext, title, values, QStringLiteral("Use these settings"),
                                                                std::nullopt, std::move(onCreateAlert));
        edited = co_await std::move(editing);
    }
    // An editor that closes after the page went changes nothing.
    if (!edited || !edited->is_object() || !self || !self->mountedOnScreen()) {
        co_return;
    }
    self->_prefs[key.toStdString()] = std::move(*edited);
    self->rebuild();
    // The load waits for the save to end, and the page is checked again since it may have gone
    // meanwhile. The load asks for neither keepView nor preserveAlertCursors, so new settings
    // start a new view with empty alert cursors.
    QCoro::Task<void> saving = self->_savePrefs();
    co_await std::move(saving);
    if (self && self->shown()) {
        self->_load(TerminalLoadOptions{.changed = true});
    }
}

// --- Sheet ----------------------------------------------------------------------------

QCoro::Task<void> TerminalPageState::_customLibrary()
{
    return _originalIndicators();
}

// Opens the indicator sheet and finishes when its panel closes, so a caller that awaits the task
// waits as long as the sheet is open.
QCoro::Task<void> TerminalPageState::_originalIndicators()
{
    if (!mountedOnScreen()) {
        co_return;
    }
    if (_indicatorSheet) {
        // One sheet at a time: a second press brings the open one forward.
        _indicatorSheet->window()->raise();
        co_return;
    }
    QWidget* window = _viewContext->window();
    // The content is read from the panel directly below, so this builder has to have run by the
    // time openVelkPanel returns.
    VelkPanel* panel = openVelkPanel(_viewContext, [this](VelkPanel& opened) -> QWidget* {
        return new MakerIndicatorSheet(this, &opened);
    });
    panel->closeButton()->hide();
    // The cast gives null if the content is of another type; the frame then takes the height of
    // the window instead of the sheet's wanted height.
    auto* sheet = qobject_cast<MakerIndicatorSheet*>(panel->content());
    _indicatorSheet = sheet;
    // The panel is placed in screen coordinates. A window of 1200 by 800 whose corner is at (100,
    // 50) on the screen is passed as the rectangle (100, 50, 1200, 800).
    const QRect frame = makerSheetFrame(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()),
                                        sheet ? sheet->wantedHeight() : window->height());
    panel->setFixedSize(frame.size());
    panel->move(frame.topLeft());
    // The watcher lives in the coroutine frame and so survives the wait. Nothing after the wait
    // touches the page, which is why no guarded pointer is needed here.
    MakerIndicatorSheetClosing closing(panel);
    co_await qCoro(&closing, &MakerIndicatorSheetClosing::closed);
}

// Builds the row that shows or hides chart setups through the tessaryOnChart flag alone. The
// optional callback lets the surrounding sheet update itself after a change.
QWidget* TerminalPageState::_tessaryChartToggle(std::function<void()> refreshSheet)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("tessary-chart-visibility"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = roleLabel(QStringLiteral("Tessary For Life"), TextRole::titleSmall,
                              QStringLiteral("tessary-chart-visibility-title"));
    QLabel* subtitle = roleLabel(QStringLiteral("Show chart setups. Bot status stays unchanged."), TextRole::bodySmall,
                                 QStringLiteral("tessary-chart-visibility-subtitle"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    auto* toggle = new ToggleSwitch(QSize(44, 24));
    toggle->setObjectName(QStringLiteral("tessary-chart-visibility-switch"));
    toggle->setAccessibleName(QStringLiteral("Tessary For Life"));
    // The stored state is set before the signal is connected. In the other order, building the row
    // with the flag on would run the handler and save the preferences.
    toggle->setChecked(models::isTrue(_prefs, "tessaryOnChart"));
    QPointer<TerminalPageState> self(this);
    // With the row as context, the connection ends when the row is destroyed, even if the page
    // lives on.
    QObject::connect(toggle, &QAbstractButton::toggled, row, [self, refreshSheet = std::move(refreshSheet)](bool on) {
        if (!self || !self->shown()) {
            return;
        }
        // What the chart shows follows the flag; nothing is fetched again.
        self->_prefs["tessaryOnChart"] = on;
        self->rebuild();
        if (refreshSheet) {
            refreshSheet();
        }
        self->_savePrefs();
    });
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// --- Legend -----------------------------------------------------------------------------

QWidget* TerminalPageState::_indicatorControls(const Json& chartData, bool onlyLegend)
{
    // The display data carries no studies of the member's own: only the maker's chips show.
    Q_UNUSED(chartData);
    // Builds a column with up to two parts: a row with the library and label buttons, and below it
    // the chips. onlyLegend drops the first part, _indicatorLabels decides on the second, and with
    // neither the widget is empty.
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("maker-indicator-legend"));
    legend->setFixedWidth(workspace::terminal_chart::makerLegendWidth(_chartSize.width()));
    auto* column = new QVBoxLayout(legend);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QPointer<TerminalPageState> self(this);
    const QColor ink = themeOf(_viewContext).ink();

    if (!onlyLegend) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* library = keyedButton(QStringLiteral("Quenzar Indicators"), ButtonKind::chip,
                                    QStringLiteral("maker-indicator-library"));
        library->setToolTip(QStringLiteral("Quenzar Indicators"));
        library->setIcon(glyphIcon(icons::activity, ink));
        QObject::connect(library, &QPushButton::clicked, legend, [self] {
            if (self) {
                self->_customLibrary();
            }
        });
        row->addWidget(library);
        // Tooltip and icon name what a press will do, not the present state: while labels are
        // visible the button shows the crossed eye and offers to hide them.
        const QString labelsTip = _indicatorLabels ? QStringLiteral("Hide indicator labels")
                                                   : QStringLiteral("Show indicator labels");
        QToolButton* labels = makerLegendButton(_indicatorLabels ? icons::eyeOff : icons::eye, labelsTip,
                                                QStringLiteral("maker-indicator-labels"), ink, 32);
        QObject::connect(labels, &QToolButton::clicked, legend, [self] {
            if (self) {
                self->_toggleIndicatorLabels();
            }
        });
        row->addWidget(labels);
        row->addStretch(1);
        column->addLayout(row);
    }

    if (_indicatorLabels) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("maker-indicator-chips"));
        scroll->setFrameShape(QFrame::NoFrame);
        // The strip stretches to the width of the viewport when the chips are few. When they need
        // more than the legend's fixed width, the horizontal bar appears.
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The row lies over the chart: neither the area nor its viewport fills,
        // and the bar is the thin one over a clear groove.
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        styleThinScrollBar(scroll->horizontalScrollBar(), themeOf(_viewContext));
        auto* strip = new QWidget;
        strip->setAutoFillBackground(false);
        auto* chips = new QHBoxLayout(strip);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(6);
        for (const QString& key : workspace::terminal_chart::makerLegendKeys(_prefs)) {
            // The result is used without a null test, so each key from makerLegendKeys has to be
            // one that makerIndicator knows.
            const workspace::terminal_chart::MakerIndicator* indicator = workspace::terminal_chart::makerIndicator(key);
            // This must spell the same flag as makerFlagName does, for example "quenzarEnabled";
            // otherwise the eye would show a state that its press does not change.
            chips->addWidget(_indicator(indicator->name, key, key + QStringLiteral("Enabled")));
        }
        chips->addStretch(1);
        scroll->setWidget(strip);
        // The scroll area makes its row fill; over the chart it must not.
        strip->setAutoFillBackground(false);
        // Takes the height the chips ask for plus 8 pixels, so a strip of 28 gives an area of 36.
        // There is no vertical bar to reach chips that are cut off.
        scroll->setFixedHeight(strip->sizeHint().height() + 8);
        column->addWidget(scroll);
    }
    return legend;
}

// Builds one chip: the name, then buttons to hide, remove, set an alert where the indicator has
// them, and open the settings. The chip holds no state; each press goes to a page method with the
// key.
QWidget* TerminalPageState::_indicator(const QString& name, const QString& key, const QString& enabledFlag)
{
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("maker-chip-") + key);
    const VelkTheme& theme = themeOf(_viewContext);
    // The selector names this frame by its object name, so the border and background do not spread
    // to the label and buttons inside. The name here has to match the one set above. HexArgb keeps
    // the alpha of the colours.
    chip->setStyleSheet(QStringLiteral("QFrame#maker-chip-%1 { background: %2; border: 1px solid %3; border-radius: 7px; }")
                            .arg(key, theme.scheme.surfaceContainerHigh.name(QColor::HexArgb),
                                 theme.hairline().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(2);
    QLabel* title = roleLabel(name, TextRole::labelSmall, QStringLiteral("maker-chip-name"));
    title->setWordWrap(false);
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    row->addWidget(title);

    QPointer<TerminalPageState> self(this);
    const QColor ink = theme.ink();
    const Json& enabled = models::field(_prefs, enabledFlag.toStdString());
    // Same rule as in _toggleIndicatorShown: only an explicit false means hidden, so the eye and
    // the effect of its press agree when the flag is missing.
    const bool hidden = enabled.is_boolean() && !enabled.get<bool>();
    QToolButton* eye = makerLegendButton(hidden ? icons::eye : icons::eyeOff,
                                         (hidden ? QStringLiteral("Show ") : QStringLiteral("Hide ")) + name,
                                         QStringLiteral("maker-chip-eye"), ink, 24);
    // The key is captured by copy, because the reference parameter is no longer valid when a click
    // arrives.
    QObject::connect(eye, &QToolButton::clicked, chip, [self, key] {
        if (self) {
            self->_toggleIndicatorShown(key);
        }
    });
    row->addWidget(eye);
    QToolButton* remove = makerLegendButton(icons::x, QStringLiteral("Remove ") + name + QStringLiteral(" from chart"),
                                            QStringLiteral("maker-chip-remove"), ink, 24);
    QObject::connect(remove, &QToolButton::clicked, chip, [self, key] {
        if (self) {
            self->_removeIndicator(key);
        }
    });
    row->addWidget(remove);
    if (workspace::chartAlertIndicator(key)) {
        QToolButton* alert = makerLegendButton(icons::bell, QStringLiteral("Create alert for ") + name,
                                               QStringLiteral("maker-chip-alert"), ink, 24);
        QObject::connect(alert, &QToolButton::clicked, chip, [self, key] {
            if (self) {
                self->_chartAlerts(std::nullopt, key);
            }
        });
        row->addWidget(alert);
    }
    QToolButton* settings = makerLegendButton(icons::slidersHorizontal, name + QStringLiteral(" settings"),
                                              QStringLiteral("maker-chip-settings"), ink, 24);
    QObject::connect(settings, &QToolButton::clicked, chip, [self, key, name] {
        if (self) {
            self->_settings(key, name);
        }
    });
    row->addWidget(settings);
    return chip;
}

} // namespace velk::ui::chart_terminal
