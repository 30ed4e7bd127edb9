/*
 * Builds the signed-in and signed-out views' common surroundings: theme, locale, shared scopes and
 * the nest of widgets around the session gate. From the inside out, the session gate sits in the
 * required-update gate, which is the navigator's home page, and the navigator lies on the painted
 * backdrop inside the window frame. The scopes are created before the gates so that views below
 * can find them. Updater changes come in through a binding and are passed on to the workspace's
 * update scope.
 */
#include "app/velk_native_app.h"

#include "app/distribution_ui/app_update_scope.h"
#include "app/distribution_ui/app_updates_page.h"
#include "app/distribution_ui/required_app_update_gate.h"
#include "app/frame/ambient_light.h"
#include "app/workspace_page_table.h"
#include "workspace/ui/chrome/velk_window.h"
#include "workspace/ui/chrome/window_frame.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/trader_profile_page/trader_profile_page.h"
#include "workspace/ui/updates/workspace_update_scope.h"
#include "workspace/ui/view/navigator.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velk::app {

namespace {

// The layout installs itself on `owner`, and Qt accepts one layout per widget, so call this once
// for a widget that has none.
QVBoxLayout* nativeAppColumn(QWidget* owner)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The size is kept twice, exact in the style and rounded to whole pixels in the font: 17 stays 17,
// while 13.5 would give a 13.5 style with a 14 pixel font. Change both together.
void setNativeTextStyle(ui::TextStyle& style, qreal size, int weight, const QColor& colour)
{
    style.size = size;
    style.weight = weight;
    style.color = colour;
    style.font.setPixelSize(qRound(size));
    style.font.setWeight(QFont::Weight(weight));
}

void setNativeButtonLook(ui::ButtonLook& look)
{
    look.minimumSize = QSize(44, 44);
    look.padding = QMargins(18, 13, 18, 13);
    look.radius = 10;
}

} // namespace

// The theme is built on the first call and the same object is returned from then on, so callers
// may keep the reference.
const ui::VelkTheme& accountAppTheme()
{
    static const ui::VelkTheme theme = [] {
        ui::VelkTheme t = ui::velkTheme(false);
        const QColor brand(0x28, 0x64, 0xED);
        t.seed = brand;
        // The backdrop shows through every page.
        t.scaffoldBackground = QColor(Qt::transparent);

        t.textField.filled = true;
        t.textField.fillColor = QColor(0xF5, 0xF7, 0xFD);
        t.textField.border = QColor(0xDC, 0xE2, 0xEF);
        t.textField.radius = 10;
        t.textField.contentPadding = QMargins(18, 18, 18, 18);

        setNativeButtonLook(t.filledButton);
        t.filledButton.background = brand;
        setNativeButtonLook(t.outlinedButton);
        // The brand colour is set both as the foreground and in the text style; changing one alone
        // would leave the two different.
        t.outlinedButton.foreground = brand;
        t.outlinedButton.text.color = brand;
        t.outlinedButton.border = QColor(0xCE, 0xDA, 0xEF);
        t.outlinedButton.borderWidth = 1;

        t.appBar.background = QColor(Qt::white);
        t.appBar.toolbarHeight = 52;
        t.appBar.centerTitle = false;
        t.appBar.elevation = 0;
        t.appBar.scrolledUnderElevation = 0;
        setNativeTextStyle(t.appBar.title, 17, 600, QColor(0x13, 0x17, 0x22));

        t.divider.color = QColor(0xE4, 0xE8, 0xEE);
        // This comes after the last override, so that finishing works on the final values.
        ui::finishVelkTheme(t);
        return t;
    }();
    return theme;
}

// --- VelkBackdrop --------------------------------------------------------------------

VelkBackdrop::VelkBackdrop(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    setObjectName(QStringLiteral("velk-backdrop"));
    QVBoxLayout* column = nativeAppColumn(this);
    // A null child is allowed and leaves just the painted backdrop.
    if (child) {
        column->addWidget(child, 1);
    }
}

// The plain fill goes first because the light is painted over it. Both cover the full rectangle
// whatever part the event names, so the light is always laid out for the whole widget.
void VelkBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), fill);
    AmbientLight().paint(painter, QRectF(rect()));
}

// --- VelkNativeApp -------------------------------------------------------------------

VelkNativeApp::VelkNativeApp(AuthController& controller, SessionGate::SignedInBuilder signedIn,
                             SessionGateServices services, ui::VelkWindow* window, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("velk-native-app"));
    // Child widgets inherit this locale, so numbers they format through it look the same on every
    // desktop: 1234.5 becomes 1,234.5.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    ui::applyVelkTheme(this, accountAppTheme());

    // The scopes every view below finds: the workspace's page table, the
    // trader screens and the program's update state.
    _pages = new ui::WorkspacePages(this);
    // The lifecycle is read here, before `services` is moved into the session gate below.
    installWorkspacePageBuilders(*_pages, services.lifecycle);
    new ui::TraderScreens(this, ui::traderScreenOpeners());
    _updateScope = new ui::WorkspaceUpdateScope(
        this, [](QWidget* parent) -> QWidget* { return new AppUpdatesPage(false, parent); });
    new AppUpdateBinding(this, [this] { followUpdater(); });

    // The window argument replaces whatever window the caller's services held.
    services.window = window;
    _gate = new SessionGate(controller, std::move(signedIn), std::move(services));
    _updateGate = new RequiredAppUpdateGate(_gate);
    _navigator = new ui::Navigator;
    _navigator->setObjectName(QStringLiteral("velk-routes"));
    _navigator->setHome(_updateGate);
    _frame = new ui::WindowFrame(window, new VelkBackdrop(_navigator), this);
    // The frame was built under this view's style sheet, which keeps its
    // palette from reaching children: without its own, every page of the
    // route stack would fill with the toolkit's grey over the backdrop.
    _frame->setPalette(accountAppTheme().palette);
    nativeAppColumn(this)->addWidget(_frame);
}

// The title is set here because the top-level window is known only once the view has been placed
// in it. A title that is already there is kept, also on later shows.
void VelkNativeApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (window()->windowTitle().isEmpty()) {
        window()->setWindowTitle(title);
    }
}

// The updater is looked up on each call, and having none counts as no release held.
void VelkNativeApp::followUpdater()
{
    AppUpdater* updater = AppUpdateScope::of(this);
    _updateScope->setReleaseHeld(updater && updater->hasRelease());
}

} // namespace velk::app

#include "moc_velk_native_app.cpp"
