/*
 * Keeps one set of state (bars, side, field texts, switches and the profile controller) and
 * redraws the whole screen from it. Field edits, side and switch changes, new inputs and
 * controller callbacks end in rebuild(), which recomputes the figures first and then the chart
 * configuration that uses them. The chart reports its visible range back through a queued call,
 * which goes on to the profile controller. The controller is bound to one fixture revision, so
 * replaced bars mean a new controller and a higher revision, and an open settings edit compares
 * that number before it applies its result. Construction order matters: controller, panel, field
 * texts, signal connections, chart view, then the first rebuild.
 */
#include "workspace/ui/chart_review/native_chart_planning_review.h"

#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/profiles/profile_data.h"
#include "workspace/core/native_chart/profiles/profile_repository.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/ui/chart_panels/native_profile_settings_panel.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

using workspace::BarList;
using workspace::NativePlanSide;
using workspace::NativeProfilePhase;

// The settings panel answers long after the click; the review may be gone or
// its data replaced by then, so the edit holds it weakly and checks both.
struct NativePlanningReviewEdit {
    // The pointer is taken by value so that it lives in the coroutine's own frame across the
    // await, whatever becomes of the caller's copy.
    static QCoro::Task<void> run(QPointer<NativeChartPlanningReview> review)
    {
        if (!review) {
            co_return;
        }
        // Serves as a token for the data the panel was opened on. If it is 0 here and setInputs
        // has replaced the bars by the time the panel answers, the review holds 1 and the answer
        // is dropped.
        const int revision = review->_fixtureRevision;
        // Settings and bounds are taken as local values before the await, so the panel works from
        // the state at the click even if the controller is replaced behind it.
        const workspace::NativeProfileSettings current = review->_profiles->settings();
        const workspace::NativeChartTimeRange bounds = review->bounds();
        NativeProfileSettingsPanel::Result result =
            co_await showNativeProfileSettingsPanel(review.data(), current, bounds);
        // The order of the tests counts: the review must be known to exist before its revision is
        // read. An empty result leaves the settings as they were.
        if (!result || !review || review->_fixtureRevision != revision) {
            co_return;
        }
        review->_profiles->apply(*result);
    }
};

namespace {

// Three grey bars standing in for the profile while it is being checked.
class PlanningReviewPlaceholderBars final : public QWidget {
public:
    using QWidget::QWidget;
    // The height is exactly what the bars fill: the third starts at 2 × 14 = 28 and is 8 high,
    // which ends at 36.
    QSize sizeHint() const override { return {200, 36}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at paint time, so a repaint after a theme change picks up the
        // new scheme without any stored state.
        painter.setBrush(themeOf(this).scheme.surfaceContainerHighest);
        const double widths[] = {1.0, 0.7, 0.85};
        for (int i = 0; i < 3; ++i) {
            // Each step of 14 is a bar of 8 and a gap of 6. At a width of 200 the bars are 200,
            // 140 and 170 wide.
            painter.drawRoundedRect(QRectF(0, i * 14, width() * widths[i], 8), 4, 4);
        }
    }
};

// Builds a caption above a line edit and hands back two things: the box for the caller's layout as
// the return value, and the edit itself through the out pointer. Both belong to the parent through
// Qt's object tree, so the caller must not delete them.
QWidget* planningReviewField(const QString& label, const QString& key, QLineEdit** field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(roleLabel(label, TextRole::labelSmall, {}, box));
    *field = new QLineEdit(box);
    (*field)->setObjectName(key);
    (*field)->setAccessibleName(label);
    (*field)->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(*field);
    return box;
}

} // namespace

// The members are initialised from the arguments first because createProfiles() reads the bars and
// the lower bars. The rest depends on order too: rebuild() needs the panel's widgets and the
// controller to exist.
NativeChartPlanningReview::NativeChartPlanningReview(std::shared_ptr<const BarList> bars, bool dark,
                                                     std::shared_ptr<const BarList> lowerBars,
                                                     qint64 lowerBarInterval,
                                                     NativeChartPlanningReviewServices services, QWidget* parent)
    : QWidget(parent)
    , _bars(std::move(bars))
    , _dark(dark)
    , _lowerBars(std::move(lowerBars))
    , _lowerBarInterval(lowerBarInterval)
    , _services(services)
{
    // Checked before anything else is created, since last() below and the profile range need a
    // bar. An exception here skips the destructor body, which therefore has nothing to dispose of.
    if (!_bars || _bars->isEmpty()) {
        throw workspace::ChartArgumentError(QStringLiteral("The planning review needs at least one bar"));
    }
    setObjectName(QStringLiteral("planning-review"));
    _profiles = createProfiles();

    buildPanel();
    const double close = _bars->last().close();
    // The starting texts are set before the signals are connected. Otherwise each setText would
    // run rebuild() with the remaining fields still empty.
    _entry->setText(QString::number(close, 'f', 2));
    const QPair<QString, QString> levels = planningReviewLevels(_side, close);
    _stop->setText(levels.first);
    _target->setText(levels.second);
    _equity->setText(QStringLiteral("10000"));
    _risk->setText(QStringLiteral("1"));
    for (QLineEdit* field : {_entry, _stop, _target, _equity, _risk}) {
        // Each keystroke rebuilds at once, so a half-typed number can briefly switch the panel to
        // its error line and take the plan off the chart.
        connect(field, &QLineEdit::textChanged, this, &NativeChartPlanningReview::rebuild);
    }

    NativeChartCandidateServices chartServices;
    chartServices.clock = _services.clock;
    chartServices.timers = _services.timers;
    // The view takes a configuration in its constructor, so one has to exist already. The figures
    // are not computed yet, so this first chart carries no plan; the rebuild() below supplies it.
    _chart = buildChart();
    _chartView = new NativeChartCandidateView(*_chart, chartServices, this);
    _chartView->setObjectName(QStringLiteral("planning-chart"));
    // Sibling widgets stack in order of creation, and the chart view was created after the panel,
    // so the panel has to be lifted above it.
    _panel->raise();

    rebuild();
    // Needs both the chart view and the panel, as it sets the geometry of each. The field boxes
    // start at the wide width, matching the initial value of _narrow.
    updateLayout();
}

NativeChartPlanningReview::~NativeChartPlanningReview()
{
    // No profile callback may reach a review that is going away.
    if (_profiles) {
        _profiles->dispose();
    }
}

// The local static is built on the first call and shared by all reviews, so the returned reference
// stays valid. Profile request and chart both take their names from it, which keeps the two in
// agreement.
const workspace::NativeChartIdentity& NativeChartPlanningReview::identity()
{
    static const workspace::NativeChartIdentity value(
        QStringLiteral("fictional"), QStringLiteral("planning-review"), QStringLiteral("XAU_USD"),
        QStringLiteral("M5"), QStringLiteral("local-review"), QStringLiteral("0"), QStringLiteral("demo-only"));
    return value;
}

// The fallback of 300 seconds is the length of the M5 timeframe named in identity(), so the result
// is the same should the lookup give nothing.
qint64 NativeChartPlanningReview::interval()
{
    return workspace::nativeChartIntervalSeconds(identity().timeframe()).value_or(300);
}

// Computed from the current bars on each call and not cached, so after a replacement it is right
// as soon as _bars has been assigned.
workspace::NativeChartTimeRange NativeChartPlanningReview::bounds() const
{
    return planningReviewBounds(*_bars, interval());
}

// Gives "fixture-0" at first and "fixture-1" after one replacement. The same text goes into the
// profile request and the chart, which ties both to the same bars.
QString NativeChartPlanningReview::dataRevision() const
{
    return QStringLiteral("fixture-") + QString::number(_fixtureRevision);
}

QWidget* NativeChartPlanningReview::panel() const
{
    return _panel;
}

QString NativeChartPlanningReview::settingsText(const workspace::NativeProfileSettings& settings)
{
    const bool fixed = settings.mode() == workspace::NativeProfileRangeMode::fixed;
    // Rounding before the conversion matters because the fraction is binary: 0.57 * 100 comes out
    // just below 57, and plain truncation would print 56%. A mode other than fixed is shown as
    // Visible.
    return (fixed ? QStringLiteral("Fixed") : QStringLiteral("Visible")) + QStringLiteral(" range · ")
           + QString::number(settings.rowCount()) + QStringLiteral(" rows · ")
           + QString::number(std::llround(settings.valueArea() * 100)) + QStringLiteral("% value area");
}

// Builds a controller for the data held right now. It reads the bars, the lower bars and the
// revision, so a caller replacing data must update all three before calling it.
std::unique_ptr<workspace::NativeProfileController> NativeChartPlanningReview::createProfiles()
{
    const workspace::NativeChartIdentity& id = identity();
    const workspace::NativeChartTimeRange range = bounds();
    workspace::NativeProfileDataRequest source(id.owner(), id.accountId(), id.login(), id.server(), id.instrument(),
                                               dataRevision(), range.start(), range.end());
    workspace::NativeProfileSettingsFields fields;
    // The fixed range starts out as the full span of the bars, so a switch to fixed mode has a
    // usable range before the member has chosen one.
    fields.fixedStart = range.start();
    fields.fixedEnd = range.end();
    // The reader gets the shared pointer to the lower bars, and the cache then moves into the
    // controller, which becomes its owner.
    auto cache = std::make_unique<workspace::NativeProfileDataCache>(planningReviewFixtureReader(_lowerBars));
    QPointer<NativeChartPlanningReview> self(this);
    return std::make_unique<workspace::NativeProfileController>(
        std::move(cache),
        [self] {
            // Guards two cases: a callback that arrives after the review is gone, and one that
            // arrives during a replacement, when _profiles may be null and rebuild() would
            // dereference it.
            if (self && !self->_replacing) {
                self->rebuild();
            }
        },
        workspace::NativeProfileSettings(fields), std::move(source));
}

// Takes over the new inputs and redraws once. Bad bars are refused before a member is touched, so
// after the exception the review still shows its old data.
void NativeChartPlanningReview::setInputs(std::shared_ptr<const BarList> bars, bool dark,
                                          std::shared_ptr<const BarList> lowerBars, qint64 lowerBarInterval)
{
    if (!bars || bars->isEmpty()) {
        throw workspace::ChartArgumentError(QStringLiteral("The planning review needs at least one bar"));
    }
    // Has to be worked out before the moves below overwrite the old pointers. It compares
    // pointers, so an equal list in a new object still counts as replaced.
    const bool replaced = bars != _bars || lowerBars != _lowerBars;
    _bars = std::move(bars);
    _dark = dark;
    _lowerBars = std::move(lowerBars);
    _lowerBarInterval = lowerBarInterval;
    if (replaced) {
        // Holds back controller callbacks until the swap is finished. The single rebuild() at the
        // end then covers all the changes.
        _replacing = true;
        // Copied by value because the controller that holds the settings is destroyed two lines
        // further down.
        const workspace::NativeProfileSettings previous = _profiles->settings();
        _profiles->dispose();
        _profiles.reset();
        // Must come before createProfiles(), which puts the revision into its request. The new
        // number also makes a settings panel that is still open drop its result.
        ++_fixtureRevision;
        _profiles = createProfiles();
        // A new controller begins with default settings, so the previous ones are handed over
        // explicitly.
        _profiles->apply(previous);
        // The stored range was reported for the old bars. Clearing it keeps setShowProfile() from
        // sending it to the new controller; the next report from the chart fills it again.
        _visibleRange.reset();
        _replacing = false;
    }
    // Runs even when neither list was replaced, because a change of the dark flag alone also needs
    // a new chart configuration.
    rebuild();
}

// Creates the widgets and their connections but leaves the changing texts and states to rebuild().
// It must run before the constructor fills the fields, since it is what sets the field pointers.
void NativeChartPlanningReview::buildPanel()
{
    _panel = new QScrollArea(this);
    _panel->setObjectName(QStringLiteral("planning-panel"));
    _panel->setFrameShape(QFrame::NoFrame);
    _panel->setWidgetResizable(true);
    _panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    column->addWidget(roleLabel(QStringLiteral("Position plan"), TextRole::titleMedium, {}, body));
    column->addWidget(roleLabel(QStringLiteral("Fictional inputs · drawing only"), TextRole::bodySmall, {}, body));

    auto* sides = new QHBoxLayout;
    sides->setSpacing(0);
    _long = keyedButton(QStringLiteral("Long"), ButtonKind::segmented, QStringLiteral("planning-long"));
    _short = keyedButton(QStringLiteral("Short"), ButtonKind::segmented, QStringLiteral("planning-short"));
    auto* group = new QButtonGroup(body);
    group->setExclusive(true);
    for (QPushButton* button : {_long, _short}) {
        button->setCheckable(true);
        group->addButton(button);
        sides->addWidget(button);
    }
    sides->addStretch(1);
    // Listens to clicked and not to toggled: rebuild() sets the checked state from code, which
    // emits toggled but not clicked, so the selector does not call back into chooseSide().
    connect(_long, &QPushButton::clicked, this, [this] { chooseSide(NativePlanSide::long_); });
    connect(_short, &QPushButton::clicked, this, [this] { chooseSide(NativePlanSide::short_); });
    column->addLayout(sides);

    auto* fields = new QWidget(body);
    auto* wrap = new WrapLayout(fields, 8);
    wrap->setContentsMargins(0, 0, 0, 0);
    // One row per field in display order. The third column is the address of the member pointer,
    // which planningReviewField() fills as it creates the edit.
    const struct {
        const char16_t* label;
        const char16_t* key;
        QLineEdit** field;
    } inputs[] = {
        {u"Entry", u"planning-entry", &_entry},
        {u"Stop loss", u"planning-stop", &_stop},
        {u"Take profit", u"planning-target", &_target},
        {u"Scenario equity", u"planning-equity", &_equity},
        {u"Risk %", u"planning-risk", &_risk},
    };
    for (const auto& input : inputs) {
        QWidget* box = planningReviewField(QString::fromUtf16(input.label), QString::fromUtf16(input.key), input.field,
                                           fields);
        box->setFixedWidth(wideFieldWidth);
        wrap->addWidget(box);
        // Remembered so that updateLayout() can change the widths when the review crosses the
        // narrow limit.
        _fieldBoxes.append(box);
    }
    column->addWidget(fields);

    // The error line and the figure box below take turns: rebuild() shows one and hides the other,
    // depending on whether the texts give a valid plan.
    _planError = roleLabel(planningReviewPlanMessage, TextRole::bodyMedium, QStringLiteral("planning-error"), body);
    column->addWidget(_planError);
    _figureBox = new QWidget(body);
    auto* figures = new QVBoxLayout(_figureBox);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(4);
    _rewardToRisk = roleLabel({}, TextRole::titleLarge, QStringLiteral("planning-rr"), _figureBox);
    _stopFigure = roleLabel({}, TextRole::bodyMedium, QStringLiteral("planning-sl"), _figureBox);
    _targetFigure = roleLabel({}, TextRole::bodyMedium, QStringLiteral("planning-tp"), _figureBox);
    _quantity = roleLabel({}, TextRole::bodyMedium, QStringLiteral("planning-quantity"), _figureBox);
    _money = roleLabel({}, TextRole::bodyMedium, QStringLiteral("planning-money"), _figureBox);
    for (QLabel* label : {_rewardToRisk, _stopFigure, _targetFigure, _quantity, _money}) {
        figures->addWidget(label);
    }
    figures->addWidget(roleLabel(QStringLiteral("Planning estimate; spread, fees, slippage and gap risk excluded. "
                                                "Margin not verified."),
                                 TextRole::bodySmall, {}, _figureBox));
    figures->addWidget(roleLabel(QStringLiteral("Fictional contract: 100 USD per price unit per quantity; step 0.01."),
                                 TextRole::bodySmall, {}, _figureBox));
    column->addWidget(_figureBox);

    column->addSpacing(8);
    column->addWidget(roleLabel(QStringLiteral("Volume profile"), TextRole::titleMedium, {}, body));
    for (const QString& text : {QStringLiteral("Tick volume · lower-bar allocation estimate"),
                                QStringLiteral("Fictional 1-minute source bars; live lower-timeframe feed not "
                                               "connected."),
                                QStringLiteral("Up/down is candle direction, not measured buy/sell flow.")}) {
        column->addWidget(roleLabel(text, TextRole::bodySmall, {}, body));
    }
    _settingsLine = roleLabel({}, TextRole::bodyMedium, QStringLiteral("planning-profile-settings"), body);
    column->addWidget(_settingsLine);
    _status = roleLabel({}, TextRole::bodyMedium, QStringLiteral("planning-profile-status"), body);
    column->addWidget(_status);
    _placeholder = new PlanningReviewPlaceholderBars(body);
    _placeholder->setObjectName(QStringLiteral("planning-profile-placeholder"));
    _placeholder->setFixedHeight(36);
    column->addWidget(_placeholder);
    _retry = keyedButton(QStringLiteral("Retry profile"), ButtonKind::outlined, QStringLiteral("planning-retry"));
    // The controller is looked up at the click, not captured, so the button still reaches the
    // right one after setInputs() has replaced it.
    connect(_retry, &QPushButton::clicked, this, [this] { _profiles->retry(); });
    column->addWidget(_retry, 0, Qt::AlignLeft);
    _settingsButton =
        keyedButton(QStringLiteral("Profile settings"), ButtonKind::outlined, QStringLiteral("planning-edit-profile"));
    _settingsButton->setIcon(glyphIcon(icons::slidersHorizontal, themeOf(this).scheme.primary));
    // The returned task is dropped on purpose. A QCoro task starts at once and runs on without its
    // handle, and the coroutine itself checks whether the review still exists.
    connect(_settingsButton, &QPushButton::clicked, this, [this] { editProfile(); });
    column->addWidget(_settingsButton, 0, Qt::AlignLeft);
    column->addWidget(roleLabel(QStringLiteral("Profile preferences stay in this preview."), TextRole::bodySmall, {},
                                body));

    // Captures the two pointers by value and returns the toggle, so both rows are built alike and
    // the caller only has to connect them.
    const auto switchRow = [body, column](const QString& text, const QString& key) {
        auto* row = new QHBoxLayout;
        row->addWidget(roleLabel(text, TextRole::bodyMedium, {}, body), 1);
        auto* toggle = new ToggleSwitch(QSize(44, 24), body);
        toggle->setObjectName(key);
        toggle->setCheckable(true);
        toggle->setAccessibleName(text);
        row->addWidget(toggle);
        column->addLayout(row);
        return toggle;
    };
    _profileSwitch = switchRow(QStringLiteral("Show profile"), QStringLiteral("planning-show-profile"));
    _labelsSwitch = switchRow(QStringLiteral("Show overlay labels"), QStringLiteral("planning-show-labels"));
    connect(_profileSwitch, &ToggleSwitch::toggled, this, &NativeChartPlanningReview::setShowProfile);
    connect(_labelsSwitch, &ToggleSwitch::toggled, this, &NativeChartPlanningReview::setShowLabels);

    column->addWidget(roleLabel(QStringLiteral("No order or Bot control is connected to this preview."),
                                TextRole::bodySmall, {}, body));
    column->addStretch(1);

    // The scroll area takes ownership of the body here, which is why it could be created without a
    // parent.
    _panel->setWidget(body);
    // The page's own background shows through the panel.
    _panel->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
}

// Turns the current state into one complete configuration. It changes nothing in the review, so
// the constructor and rebuild() can both use it, but _figures must be up to date before the call.
NativeChartCandidate NativeChartPlanningReview::buildChart()
{
    const workspace::NativeChartIdentity& id = identity();
    NativeChartCandidateOptions options;
    options.login = id.login();
    options.server = id.server();
    options.liveData = false;
    options.orderBlocks = std::make_shared<const QList<NativeOrderBlock>>(planningReviewZones(*_bars));
    // Hiding the profile passes no profile to the chart and leaves the controller's data alone, so
    // it can be shown again straight from what is held.
    options.profile = _showProfile ? _profiles->profile() : nullptr;
    options.profileAppearance =
        std::make_shared<const workspace::NativeProfileAppearance>(_profiles->settings().appearance());
    QPointer<NativeChartPlanningReview> self(this);
    options.onVisibleRangeChanged = [self](const workspace::NativeChartTimeRange& range) {
        // The chart reports from inside its own update; answering there would
        // hand it a new configuration while it is still running this callback.
        QMetaObject::invokeMethod(
            self.data(),
            [self, range] {
                // Checked again on delivery, because the review may have been destroyed between
                // the report and this later turn of the event loop.
                if (self) {
                    self->visibleRangeChanged(range);
                }
            },
            Qt::QueuedConnection);
    };
    // Without valid figures there is no plan, so a text that cannot be read removes the drawing
    // instead of leaving an outdated one.
    options.positionPlan = _figures ? _figures->plan : nullptr;
    options.showLabels = _showLabels;
    // Nothing of the review outlives it: no saved layout, no stored drawings.
    options.layoutRepository = nullptr;
    options.marketDrawings = nullptr;
    return NativeChartCandidate(*_bars, id.owner(), id.accountId(), dataRevision(), _dark, id.instrument(),
                                id.timeframe(), id.session(), std::move(options));
}

// The one place where state becomes visible. It can be called after a change of any kind, and
// repeated calls with the same state give the same screen.
void NativeChartPlanningReview::rebuild()
{
    // Comes first because the error line, the labels and buildChart() all depend on the result. An
    // empty optional means the five texts give no valid plan.
    _figures = planningReviewFigures(_side, _entry->text(), _stop->text(), _target->text(), _equity->text(),
                                     _risk->text());
    _planError->setVisible(!_figures);
    _figureBox->setVisible(_figures.has_value());
    // The error colour is set on each rebuild so that it follows a theme change and does not stay
    // at the colour of the first display.
    QPalette palette = _planError->palette();
    palette.setColor(QPalette::WindowText, themeOf(this).scheme.error);
    _planError->setPalette(palette);
    if (_figures) {
        _rewardToRisk->setText(_figures->rewardToRisk);
        _stopFigure->setText(_figures->stop);
        _targetFigure->setText(_figures->target);
        _quantity->setText(_figures->quantity);
        _money->setText(_figures->money);
    }
    // In an exclusive group, unchecking the checked button has no effect. For a short plan the
    // first call is ignored and the second checks Short, which releases Long; for a long plan the
    // first call does both.
    _long->setChecked(_side == NativePlanSide::long_);
    _short->setChecked(_side == NativePlanSide::short_);
    {
        // The switches are only being matched to the state here. Blocking their signals keeps
        // setShowProfile() and setShowLabels() from being entered from inside a rebuild.
        const QSignalBlocker profileBlocker(_profileSwitch);
        const QSignalBlocker labelsBlocker(_labelsSwitch);
        _profileSwitch->setChecked(_showProfile);
        _labelsSwitch->setChecked(_showLabels);
    }
    _settingsLine->setText(settingsText(_profiles->settings()));
    updateProfileStatus();

    _chart = buildChart();
    // The view does not exist yet while the constructor is still setting up, and a rebuild in that
    // phase must stop at the stored configuration.
    if (_chartView) {
        _chartView->setConfiguration(*_chart);
    }
}

// Maps the controller's phase to one status line and two extras: the grey bars while loading, and
// the retry button after a failed or incomplete result.
void NativeChartPlanningReview::updateProfileStatus()
{
    const NativeProfilePhase phase = _profiles->phase();
    QString text;
    switch (phase) {
    case NativeProfilePhase::idle:
        text = QStringLiteral("Waiting for a supported chart range.");
        break;
    case NativeProfilePhase::loading:
        text = QStringLiteral("Checking profile data\u2026");
        break;
    case NativeProfilePhase::ready: {
        const std::shared_ptr<const workspace::NativeVolumeProfile> profile = _profiles->profile();
        // The total is printed without decimals, so 1234.6 reads as 1235 ticks. A missing profile
        // counts as 0.
        text = QStringLiteral("Profile ready · ") + QString::number(profile ? profile->total() : 0.0, 'f', 0)
               + QStringLiteral(" ticks");
        break;
    }
    case NativeProfilePhase::empty:
        text = QStringLiteral("No volume in the confirmed range.");
        break;
    case NativeProfilePhase::failed:
    case NativeProfilePhase::incomplete:
        text = _profiles->error().value_or(QStringLiteral("Profile unavailable"));
        break;
    }
    _status->setText(text);
    _placeholder->setVisible(phase == NativeProfilePhase::loading);
    _retry->setVisible(phase == NativeProfilePhase::failed || phase == NativeProfilePhase::incomplete);
}

// Switches the plan between long and short and puts new stop and target levels around the entry.
// If the entry cannot be read there is nothing to derive levels from, so side and texts stay as
// they are.
void NativeChartPlanningReview::chooseSide(NativePlanSide side)
{
    const std::optional<double> entry = models::readDecimal(_entry->text().trimmed());
    if (entry && side != _side) {
        _side = side;
        const QPair<QString, QString> levels = planningReviewLevels(side, *entry);
        // Without the blockers the first setText would rebuild at once, pairing the new stop with
        // the target of the other side. The one rebuild() below sees both new levels.
        const QSignalBlocker stopBlocker(_stop);
        const QSignalBlocker targetBlocker(_target);
        _stop->setText(levels.first);
        _target->setText(levels.second);
    }
    // Also puts the selector back when the choice was ignored.
    rebuild();
}

void NativeChartPlanningReview::visibleRangeChanged(workspace::NativeChartTimeRange range)
{
    // Stored even while the profile is hidden, so that setShowProfile() can catch up when it is
    // switched on.
    _visibleRange = range;
    if (_showProfile) {
        _profiles->setVisibleRange(range);
    }
}

// An unchanged value returns early, which spares a needless rebuild.
void NativeChartPlanningReview::setShowProfile(bool on)
{
    if (_showProfile == on) {
        return;
    }
    _showProfile = on;
    rebuild();
    // A range that changed while the profile was hidden was not passed on, so the latest one is
    // sent now. With no report so far there is nothing to send.
    if (on && _visibleRange) {
        _profiles->setVisibleRange(*_visibleRange);
    }
}

void NativeChartPlanningReview::setShowLabels(bool on)
{
    if (_showLabels == on) {
        return;
    }
    _showLabels = on;
    rebuild();
}

QCoro::Task<void> NativeChartPlanningReview::editProfile()
{
    return NativePlanningReviewEdit::run(QPointer<NativeChartPlanningReview>(this));
}

// Below narrowWidth the panel goes under the chart, otherwise to its right; a width of exactly 800
// counts as wide.
void NativeChartPlanningReview::updateLayout()
{
    const int w = width();
    const int h = height();
    const bool narrow = w < narrowWidth;
    // The field widths are touched only when the limit is crossed, so ordinary resizing does not
    // make the wrap layout start over.
    if (narrow != _narrow) {
        _narrow = narrow;
        for (QWidget* box : _fieldBoxes) {
            box->setFixedWidth(narrow ? narrowFieldWidth : wideFieldWidth);
        }
    }
    // Placed by hand: the chart and the panel share the space in a fixed
    // ratio whatever their own size hints ask for.
    if (narrow) {
        // The chart gets five ninths: 500 of a height of 900, leaving 400. The panel takes the
        // remainder and is not rounded on its own, so no gap or overlap of a pixel can appear.
        const int chartHeight = int(std::lround(h * 5.0 / 9.0));
        _chartView->setGeometry(0, 0, w, chartHeight);
        _panel->setGeometry(0, chartHeight, w, h - chartHeight);
    } else {
        // A width of 1200 gives 880 for the chart and 320 for the panel. With the present
        // constants the chart keeps at least 480, so the lower bound of 0 matters only if those
        // are changed.
        const int chartWidth = std::max(0, w - panelWidth);
        _chartView->setGeometry(0, 0, chartWidth, h);
        _panel->setGeometry(chartWidth, 0, w - chartWidth, h);
    }
}

void NativeChartPlanningReview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

} // namespace velk::ui

#include "moc_native_chart_planning_review.cpp"
