/*
 * Runs the workspace on fictional data held in memory, under a banner that offers a coverage page,
 * a chart page and the exit. SampleWorkspace builds its parts in a fixed order: the store, the
 * activity that reads it, the theme, the banner, the navigator and finally the shell as the
 * navigator's home page. The banner's buttons push pages onto that navigator, and each page's back
 * button pops it again. The store's change signal leads back here only to switch the theme. While
 * shown, the sample borrows the title of its window, and the destructor gives back title and style
 * and takes the parts down in dependency order.
 */
#include "app/sample/sample_workspace.h"

#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/activity/store_activity_source.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/shell/original_velk_shell_model.h"

#include "workspace/core/native_chart/series/chart_review_data.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/sample_network_blocked.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/desktop/desktop_header.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/theme/focus_mark.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::app {

namespace {

// The strip above every page of the sample, in the theme's primary container colour.
class SampleBannerStrip final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colour is looked up at each paint and not stored, so after a change of theme a plain
        // update() of the strip is enough.
        QPainter painter(this);
        painter.fillRect(rect(), ui::themeOf(this).scheme.primaryContainer);
    }
};

// Starts a page of the sample's navigator: its key, its column and a title bar
// with a back button that pops the nearest navigator. Gives the column.
QVBoxLayout* startSamplePage(QWidget* page, const QString& key, const QString& title, QToolButton** back)
{
    // The key also names the back button: "sample-chart-page" gives "sample-chart-page-back".
    page->setObjectName(key);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(page);
    bar->setProperty("velkRole", QStringLiteral("appBar"));
    bar->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    *back = new QToolButton(bar);
    (*back)->setObjectName(key + QStringLiteral("-back"));
    (*back)->setToolTip(QStringLiteral("Back"));
    (*back)->setAccessibleName(QStringLiteral("Back"));
    (*back)->setIcon(ui::glyphIcon(ui::icons::chevronLeft, ui::themeOf(page).ink()));
    (*back)->setAutoRaise(true);
    row->addWidget(*back);
    auto* heading = new QLabel(title, bar);
    // Plain text keeps Qt from guessing rich text, so a title with angle brackets shows as
    // written.
    heading->setTextFormat(Qt::PlainText);
    ui::setTextRole(heading, ui::TextRole::appBarTitle);
    row->addWidget(heading, 1);
    column->addWidget(bar);
    // The page is the context object, so the connection ends with it. The navigator is looked up
    // at the click, not here, because the page may not be placed in one yet; a page outside any
    // navigator ignores the press.
    QObject::connect(*back, &QToolButton::clicked, page, [page] {
        if (ui::Navigator* navigator = ui::Navigator::of(page)) {
            navigator->pop();
        }
    });
    return column;
}

// A page of the sample fills itself in its theme's page colour: a palette does
// not reach a page pushed below a style sheet, which then showed the toolkit's grey.
void fillSamplePage(QWidget* page)
{
    QPainter painter(page);
    painter.fillRect(page->rect(), ui::themeOf(page).scaffoldBackground);
}

// Makes a wrapping label that never interprets markup. Used for the banner's two lines and the
// coverage texts.
QLabel* sampleText(const QString& text, ui::TextRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ui::setTextRole(label, role);
    return label;
}

} // namespace

// --- In-memory stand-ins --------------------------------------------------------------

QCoro::Task<Json> SampleMemoryPreferences::read()
{
    // Gives a copy, so the caller can change its result without touching what is stored here.
    co_return _value;
}

QCoro::Task<void> SampleMemoryPreferences::write(Json preferences)
{
    // What is kept after a write is always a JSON object: null, an array or a number is replaced
    // by an empty object rather than refused.
    _value = preferences.is_object() ? std::move(preferences) : Json::object();
    co_return;
}

QCoro::Task<std::optional<Json>> SampleMemoryResearch::read(QString, QString, QString)
{
    // Every lookup is a miss, whatever the three keys are, which matches write() keeping nothing.
    co_return std::nullopt;
}

QCoro::Task<void> SampleMemoryResearch::write(QString, QString, QString, Json, Json)
{
    // Finishes at once and drops its arguments; a read after it still gives nullopt.
    co_return;
}

QCoro::Task<void> SampleMemoryResearch::clear()
{
    // There is nothing to clear, since write() stores nothing.
    co_return;
}

// --- SampleCoveragePage ----------------------------------------------------------------

SampleCoveragePage::SampleCoveragePage(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = startSamplePage(this, QStringLiteral("sample-coverage-page"), title, &_back);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* texts = new QVBoxLayout(body);
    texts->setContentsMargins(24, 16, 24, 24);
    texts->setSpacing(12);
    // Pairs of text and role in reading order: titleMedium marks a heading, bodyLarge a paragraph
    // under it. The loop below makes one label per pair, so a new paragraph needs only a new
    // entry.
    const QList<std::pair<QString, ui::TextRole>> content{
        {QStringLiteral("Explore with fictional data"), ui::TextRole::titleMedium},
        {QStringLiteral("Home, positions, closed-trade history, statistics, journal reflections and research views "
                        "use local sample data. Chart opens the native canvas with interactive studies, drawings, "
                        "profiles and position planning. A drawing or plan cannot place an order."),
         ui::TextRole::bodyLarge},
        {QStringLiteral("What the sample cannot verify"), ui::TextRole::titleMedium},
        {QStringLiteral("This is not a connected MT5 DEMO account. Signing in, setting up or replacing an account, "
                        "live broker execution, Bot activation, Stop and Pause receipts, remote AI analysis and push "
                        "delivery all need the real Quenzar services. They are not represented as successfully "
                        "tested here."),
         ui::TextRole::bodyLarge},
        {QStringLiteral("Quenzar\u2019s signed-in product includes real broker order and protection reviews and Bot "
                        "automation controls. This sample does not hide or replace those features. No customer "
                        "session, receipt, balance or trading history is read or modified."),
         ui::TextRole::bodyLarge},
        {QStringLiteral("Use Exit sample to return to normal sign-in. Sample data and changes are kept separate from "
                        "customer accounts."),
         ui::TextRole::bodyLarge},
    };
    for (const auto& [text, role] : content) {
        QLabel* label = sampleText(text, role, body);
        // Kept for texts(), which reads the labels back in this order; the labels themselves
        // belong to the body widget.
        _texts << label;
        texts->addWidget(label);
    }
    // Takes the spare height in a tall window, so the texts stay together at the top instead of
    // spreading out.
    texts->addStretch(1);
    scroll->setWidget(body);
    // The page paints its own background; the scroll area lets it through.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns this property on for the widget it is given; set
    // earlier, it would be undone and the body would cover the page's own colour.
    body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

void SampleCoveragePage::paintEvent(QPaintEvent*)
{
    fillSamplePage(this);
}

// Reads the text from the labels, so the result is what the page shows, in order from top to
// bottom.
QStringList SampleCoveragePage::texts() const
{
    QStringList result;
    for (const QLabel* label : _texts) {
        result << label->text();
    }
    return result;
}

// --- SampleChartPage -------------------------------------------------------------------

SampleChartPage::SampleChartPage(bool dark, std::shared_ptr<const workspace::BarList> bars,
                                 std::shared_ptr<const workspace::BarList> lowerBars,
                                 ui::NativeChartPlanningReviewServices services, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* column = startSamplePage(this, QStringLiteral("sample-chart-page"), title, &_back);
    setProperty("dark", dark);
    // The lower bars travel with their interval in seconds. Both come from NativeChartReviewData,
    // so a different set of lower bars needs its matching interval here.
    _review = new ui::NativeChartPlanningReview(std::move(bars), dark, std::move(lowerBars),
                                                qint64(workspace::NativeChartReviewData::lowerBarIntervalSeconds),
                                                services, this);
    column->addWidget(_review, 1);
}

void SampleChartPage::paintEvent(QPaintEvent*)
{
    fillSamplePage(this);
}

// --- SampleWorkspace -------------------------------------------------------------------

SampleWorkspace::SampleWorkspace(Json config, std::function<void()> exit, SampleWorkspaceServices services,
                                 QWidget* parent)
    : QWidget(parent), _exit(std::move(exit)), _client(std::make_shared<workspace::SampleNetworkBlocked>())
{
    setObjectName(QStringLiteral("sample-workspace"));
    // Child widgets inherit this locale, so numbers and dates formatted through it come out in US
    // English whatever the system is set to.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    // Nothing of the sample may outlive it or reach the keychain: both vaults
    // hold their text in memory, and no trade command is ever allowed.
    workspace::VelkApiOptions apiOptions;
    apiOptions.tradingVault = std::make_shared<workspace::MemorySessionVault>();
    apiOptions.actionAllowed = [] { return std::optional<bool>(false); };
    apiOptions.lifecycle = services.lifecycle;
    // The clock and the timers are dereferenced here, so the caller must supply both. The
    // lifecycle alone may be null, as handled below.
    auto api = std::make_unique<workspace::VelkApi>(_client, std::make_shared<workspace::MemorySessionVault>(),
                                                    *services.clock, *services.timers, apiOptions);
    workspace::VelkStoreOptions storeOptions;
    storeOptions.clock = services.clock;
    storeOptions.timers = services.timers;
    storeOptions.config = std::move(config);
    _store = std::make_unique<workspace::VelkStore>(std::move(api), std::make_shared<SampleMemoryPreferences>(),
                                                    std::make_shared<SampleMemoryResearch>(services.applicationSupport),
                                                    std::move(storeOptions));
    _store->startPreview();
    // The header's bell, the member menu and the notifications page find
    // the activity above the shell, as in the signed-in workspace.
    platform::AppLifecycle* lifecycle = services.lifecycle;
    // The activity takes its lifecycle by reference and so needs one even when the caller gave
    // none. The fallback is owned here and serves the activity only; the API and the shell get the
    // caller's pointer as it came.
    if (!lifecycle) {
        _ownLifecycle = std::make_unique<platform::AppLifecycle>();
        lifecycle = _ownLifecycle.get();
    }
    _activitySource = std::make_unique<workspace::StoreActivitySource>(*_store);
    _activity = new workspace::MemberActivity(*_activitySource, *lifecycle, *services.clock, *services.timers, this);
    new workspace::MemberActivityScope(_activity, this);
    const workspace::NativeChartReviewData review = workspace::NativeChartReviewData::fictional();
    // Made once and held as shared constant lists, so every chart page opened later uses the same
    // bars without copying them.
    _reviewBars = std::make_shared<const workspace::BarList>(review.bars());
    _reviewLowerBars = std::make_shared<const workspace::BarList>(review.lowerBars());
    _reviewServices.clock = services.clock;
    _reviewServices.timers = services.timers;
    // Remembers which theme is applied; storeChanged() compares against it to tell a change of
    // theme from any other change.
    _dark = _store->dark();
    // Must precede buildBanner(), which takes its ink colour from the theme found at this widget.
    ui::applyVelkTheme(this, ui::velkTheme(_dark));
    // The sample builds the standard variant, whose scroll bar thumbs show
    // only while scrolling; a style sheet cannot say that, the style can.
    QApplication::setStyle(ui::createVelkStyle(ui::velkTheme(_dark)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _banner = buildBanner();
    column->addWidget(_banner);

    _navigator = new ui::Navigator(this);
    _navigator->setObjectName(QStringLiteral("sample-navigator"));
    column->addWidget(_navigator, 1);
    // Tab reads the banner before the pages under it, which are built later.
    ui::setTabParts(this, {_banner, _navigator});

    workspace::ShellInputs inputs;
    inputs.initialPath = QStringLiteral("/app/terminal");
    inputs.routeRevision = 0;
    ui::OriginalVelkShellServices shellServices;
    shellServices.timers = services.timers;
    shellServices.lifecycle = services.lifecycle;
    shellServices.clock = services.clock;
    shellServices.window = services.window;
    // Connected before the shell so that a change of theme is applied above
    // it before the shell rebuilds what it shows in the new tones.
    connect(_store.get(), &workspace::VelkStore::changed, this, &SampleWorkspace::storeChanged);
    // The callbacks below are handed to other objects, so they hold a guarded pointer and do
    // nothing once the sample is gone.
    QPointer<SampleWorkspace> self(this);
    // Created without a parent: the navigator takes it over in setHome(), and the destructor
    // relies on that by deleting the navigator and merely clearing _shell.
    _shell = new ui::OriginalVelkShell(*_store, inputs, [self] {
        if (self && self->_exit) {
            self->_exit();
        }
    }, shellServices);
    _navigator->setHome(_shell);
    // The member menu's notifications row opens the page the bell opens.
    _activity->setOnOpenNotifications([self] {
        if (self && self->_shell) {
            self->_shell->model()._openDesktop(QStringLiteral("Notifications"), QStringLiteral("/app/notifications"));
        }
    });
}

SampleWorkspace::~SampleWorkspace()
{
    // The window usually outlives the sample, so its title is given back before anything is taken
    // down.
    restoreWindowTitle();
    // The activity goes before the store it reads, the store before the
    // views that still point at it.
    _activity->dispose();
    // Deleted by hand although it is a child widget's object: Qt would delete children only after
    // the members are destroyed, when the source, the lifecycle and the store it refers to are
    // already gone.
    delete _activity;
    _activity = nullptr;
    _store->dispose();
    // Also deleted by hand for the sake of order. The store is disposed by now but still exists,
    // so the shell's reference to it stays valid while the views are destroyed; left to Qt, they
    // would go after the store object.
    delete _navigator;
    _navigator = nullptr;
    _shell = nullptr;
    // Back to the desktop variant's thumbs, always visible, for the
    // signed-in workspace.
    if (!QCoreApplication::closingDown()) {
        // The style belongs to the whole application and would stay in force after this widget, so
        // it has to be replaced explicitly. It keeps the sample's last light or dark setting.
        QApplication::setStyle(ui::createVelkStyle(ui::velkTheme(_dark, true)));
    }
}

QWidget* SampleWorkspace::buildBanner()
{
    const ui::VelkTheme& theme = ui::themeOf(this);
    const QColor ink = theme.scheme.onPrimaryContainer;
    auto* banner = new SampleBannerStrip(this);
    banner->setObjectName(QStringLiteral("sample-banner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(12);

    auto* flask = new QLabel(banner);
    // storeChanged() finds the icon by this name to recolour it. If the two names differ, the icon
    // silently keeps its old ink.
    flask->setObjectName(QStringLiteral("sample-banner-icon"));
    flask->setPixmap(ui::iconPixmap(ui::icons::flaskConical, 20, ink, devicePixelRatioF()));
    row->addWidget(flask);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    QLabel* title = sampleText(bannerTitle, ui::TextRole::titleSmall, banner);
    title->setObjectName(QStringLiteral("sample-banner-title"));
    QLabel* subtitle = sampleText(bannerSubtitle, ui::TextRole::bodySmall, banner);
    subtitle->setObjectName(QStringLiteral("sample-banner-subtitle"));
    lines->addWidget(title);
    lines->addWidget(subtitle);
    // The stretch gives the text all spare width, which keeps the buttons at the right edge and
    // lets long lines wrap.
    row->addLayout(lines, 1);

    _coverage = new QToolButton(banner);
    _coverage->setObjectName(QStringLiteral("sample-coverage"));
    _coverage->setToolTip(QStringLiteral("Sample coverage"));
    _coverage->setAccessibleName(QStringLiteral("Sample coverage"));
    _coverage->setIcon(ui::glyphIcon(ui::icons::circleHelp, ink));
    _coverage->setAutoRaise(true);
    row->addWidget(_coverage);

    _chart = new QPushButton(QStringLiteral("Chart"), banner);
    _chart->setObjectName(QStringLiteral("sample-chart"));
    ui::setButtonKind(_chart, ui::ButtonKind::text);
    row->addWidget(_chart);

    _exitButton = new QToolButton(banner);
    _exitButton->setObjectName(QStringLiteral("sample-exit"));
    _exitButton->setToolTip(QStringLiteral("Exit sample"));
    _exitButton->setAccessibleName(QStringLiteral("Exit sample"));
    _exitButton->setIcon(ui::glyphIcon(ui::icons::x, ink));
    _exitButton->setAutoRaise(true);
    row->addWidget(_exitButton);

    connect(_coverage, &QToolButton::clicked, this, &SampleWorkspace::openCoverage);
    connect(_chart, &QPushButton::clicked, this, &SampleWorkspace::openNativeChart);
    QPointer<SampleWorkspace> self(this);
    // An empty exit function is allowed; the press then does nothing.
    connect(_exitButton, &QToolButton::clicked, this, [self] {
        if (self && self->_exit) {
            self->_exit();
        }
    });
    return banner;
}

void SampleWorkspace::openNativeChart()
{
    // Read at the press and captured by value, so the page gets the appearance in force when it
    // was asked for.
    const bool dark = _store->dark();
    _navigator->push([this, dark](QWidget* parent) -> QWidget* {
        return new SampleChartPage(dark, _reviewBars, _reviewLowerBars, _reviewServices, parent);
    });
}

void SampleWorkspace::openCoverage()
{
    _navigator->push([](QWidget* parent) -> QWidget* { return new SampleCoveragePage(parent); });
}

// Runs on every change the store reports, so it returns early unless light and dark have switched.
void SampleWorkspace::storeChanged()
{
    // The shell follows the store by itself; what hangs on the sample's own
    // level is the theme of its appearance.
    if (_store->dark() == _dark) {
        return;
    }
    _dark = _store->dark();
    ui::applyVelkTheme(this, ui::velkTheme(_dark));
    // Read only after the new theme is applied, or it would give the old ink. Icons have their
    // colour drawn in and must be made again, while the strip needs just a repaint.
    const QColor ink = ui::themeOf(this).scheme.onPrimaryContainer;
    if (auto* flask = _banner->findChild<QLabel*>(QStringLiteral("sample-banner-icon"))) {
        flask->setPixmap(ui::iconPixmap(ui::icons::flaskConical, 20, ink, devicePixelRatioF()));
    }
    _coverage->setIcon(ui::glyphIcon(ui::icons::circleHelp, ink));
    _exitButton->setIcon(ui::glyphIcon(ui::icons::x, ink));
    _banner->update();
}

void SampleWorkspace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* top = window();
    // Without a window around it the sample has no title to borrow. A window already titled is
    // skipped too: a second pass would save the sample's own title as the previous one, and the
    // real title would be lost.
    if (top == this || _titledWindow == top) {
        return;
    }
    // Matters when the sample has moved to another window: the old one gets its title back before
    // _previousTitle is overwritten.
    restoreWindowTitle();
    _titledWindow = top;
    // Saved before the next line replaces it.
    _previousTitle = top->windowTitle();
    top->setWindowTitle(sampleWindowTitle);
}

void SampleWorkspace::hideEvent(QHideEvent* event)
{
    // Hiding ends the loan of the title; the next showEvent() saves and sets it afresh.
    QWidget::hideEvent(event);
    restoreWindowTitle();
}

void SampleWorkspace::restoreWindowTitle()
{
    if (_titledWindow) {
        _titledWindow->setWindowTitle(_previousTitle);
    }
    // Forgetting the window makes a repeated call harmless: after a hide, the destructor's call
    // finds none and changes nothing. It also lets showEvent() take the same window again.
    _titledWindow.clear();
}

} // namespace velk::app

#include "moc_sample_workspace.cpp"
