/*
 * Builds the frame around a page's body, actions and account selector: a sidebar or rail beside a
 * rounded page on the desktop, an app bar and an optional bottom bar on phones. Free functions
 * turn width and platform into a layout, and options and section opener into entries with actions.
 * The widget keeps the build key of the frame it shows; a resize, theme or opener that alters the
 * outcome leads to rebuild(), which makes a new frame and moves the page's own widgets into it.
 * Those widgets must leave the old frame before it is deleted.
 */
#include "app/frame/velk_workspace_scaffold.h"

#include "app/frame/navigation_item.h"
#include "app/frame/velk_glass_panel.h"
#include "workspace/ui/chrome/velk_logo.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/post_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::app {

namespace {

const QColor appBarColour(0xFF, 0xFF, 0xFF);
const QColor titleColour(0x10, 0x14, 0x1C);
const QColor greyText(0x66, 0x70, 0x85);
const QColor ruleColour(0xE4, 0xE8, 0xEE);

constexpr int leadingWidth = 56;
constexpr int titleSpacing = 4;
constexpr int statusBoxWidth = 260;
constexpr int phoneNarrowWidth = 375;
constexpr int statusTextWidth = 1200;

// The same key names a section's sidebar entry, its bottom bar entry and its menu action, so a
// search by object name has to tell them apart by type or parent.
QString sectionKey(VelkSection section) { return QLatin1String(scaffold_keys::entryPrefix) + velkSectionName(section); }

// A box painted in one colour, with an optional hairline at its bottom.
class FilledBox final : public QWidget {
public:
    FilledBox(const QColor& colour, bool bottomRule, QWidget* parent = nullptr)
        : QWidget(parent), _colour(colour), _bottomRule(bottomRule)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), _colour);
        // The rule covers the box's own last pixel row, so the content needs a bottom margin that
        // keeps clear of it.
        if (_bottomRule)
            painter.fillRect(QRect(0, height() - 1, width(), 1), ruleColour);
    }

private:
    QColor _colour;
    bool _bottomRule;
};

// The desktop page: its content is clipped to rounded corners.
class RoundedClip final : public QWidget {
public:
    RoundedClip(qreal radius, QWidget* parent = nullptr) : QWidget(parent), _radius(radius) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (width() <= 0 || height() <= 0)
            return;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), _radius, _radius);
        // The mask cuts the children's painting and mouse input at the corners as well. It is made
        // for one size, so each resize to a non-empty size makes it anew.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

private:
    qreal _radius;
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr)
{
    QLabel* label = ui::plainLabel(text, parent);
    label->setFont(font);
    ui::setTextColour(label, colour);
    return label;
}

QToolButton* iconButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(48, 48);
    return button;
}

} // namespace

// ---- layout and entries ------------------------------------------------------

ui::TargetPlatform hostPlatform()
{
#if defined(Q_OS_MACOS)
    return ui::TargetPlatform::macOS;
#elif defined(Q_OS_WIN)
    return ui::TargetPlatform::windows;
#elif defined(Q_OS_ANDROID)
    return ui::TargetPlatform::android;
#elif defined(Q_OS_IOS)
    return ui::TargetPlatform::iOS;
#else
    return ui::TargetPlatform::linuxDesktop;
#endif
}

ScaffoldLayout scaffoldLayoutFor(int width, ui::TargetPlatform platform)
{
    // A desktop platform gets the desktop layout at any width, other platforms from 1000 up.
    // Windows at 600 is therefore desktop with the compact rail. Android at 999 has the phone
    // layout, at 1000 the desktop layout with the rail, and at 1100 the full sidebar.
    const bool desktopPlatform = platform == ui::TargetPlatform::macOS || platform == ui::TargetPlatform::windows
                                 || platform == ui::TargetPlatform::linuxDesktop;
    ScaffoldLayout layout;
    layout.desktop = desktopPlatform || width >= 1000;
    layout.compactRail = layout.desktop && width < 1100;
    return layout;
}

std::vector<SectionItem> sectionItems(const VelkWorkspaceScaffoldOptions& options, const VelkSectionOpener& opener,
                                      bool desktop)
{
    // Locking the navigation only takes the opener away. A callback given in the options still
    // wins in either() below and keeps its entry active.
    const bool navigable = bool(opener) && !options.navigationLocked;
    auto navigate = [&](VelkSection section) -> std::function<void()> {
        if (!navigable)
            return {};
        // The closure holds a copy of the opener, so an entry keeps using the one it was built
        // with. A different opener reaches the entries through a rebuild.
        return [opener, section] { opener(section); };
    };
    auto either = [&](const std::function<void()>& given, VelkSection section) {
        return given ? given : navigate(section);
    };
    // The order of the sidebar and of the menu. velkSectionLook() has an entry for each of these
    // fourteen sections, so the empty label and zero icon below are only a fallback.
    static constexpr VelkSection order[] = {
        VelkSection::home,     VelkSection::positions,     VelkSection::history,  VelkSection::analytics,
        VelkSection::journal,  VelkSection::terminal,      VelkSection::strategy, VelkSection::smartCalendar,
        VelkSection::calendar, VelkSection::trade,         VelkSection::accounts, VelkSection::notifications,
        VelkSection::profile,  VelkSection::updates,
    };
    std::vector<SectionItem> items;
    items.reserve(std::size(order));
    for (VelkSection section : order) {
        const std::optional<VelkSectionLook> look = velkSectionLook(section, desktop, bool(opener));
        SectionItem item{section, look ? look->label : QString(), look ? look->icon : char32_t(0), {}};
        switch (section) {
        case VelkSection::home: item.action = either(options.onHome, section); break;
        case VelkSection::terminal: item.action = either(options.onTerminal, section); break;
        case VelkSection::trade: item.action = either(options.onTrade, section); break;
        case VelkSection::accounts: item.action = either(options.onAccounts, section); break;
        default: item.action = navigate(section); break;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<SectionItem> visibleSectionItems(const VelkWorkspaceScaffoldOptions& options,
                                             const VelkSectionOpener& opener, bool desktop)
{
    // With an unlocked opener every entry has an action and passes anyway. With a locked one all
    // fourteen are still listed, and those without a callback are inert. Without an opener, a page
    // at history that sets only onHome shows home and history.
    const bool showAll = bool(opener) && options.navigationLocked;
    std::vector<SectionItem> visible;
    for (SectionItem& item : sectionItems(options, opener, desktop)) {
        if (showAll || item.section == options.section || item.action)
            visible.push_back(std::move(item));
    }
    return visible;
}

std::vector<SectionItem> primarySectionItems(const VelkWorkspaceScaffoldOptions& options,
                                             const VelkSectionOpener& opener, bool desktop)
{
    std::vector<SectionItem> visible = visibleSectionItems(options, opener, desktop);
    // Without an opener the list is short already: the page's own section and at most the four
    // that take a callback. With an opener, locked or not, all fourteen are visible, and the bar
    // takes the five below in its own order. A page at journal then has no selected entry in the
    // bar.
    if (!opener)
        return visible;
    std::vector<SectionItem> primary;
    for (VelkSection section : {VelkSection::home, VelkSection::trade, VelkSection::terminal, VelkSection::history,
                                VelkSection::analytics}) {
        for (SectionItem& item : visible) {
            if (item.section == section)
                primary.push_back(item);
        }
    }
    return primary;
}

// ---- VelkWorkspaceScaffold ---------------------------------------------------

VelkWorkspaceScaffold::VelkWorkspaceScaffold(VelkWorkspaceScaffoldOptions options, QWidget* parent)
    : ui::ThemedWidget(parent), _options(std::move(options)),
      _navigationBinding(new ui::ChangeBinding(this, [this] { rebuild(); }))
{
    // This layout must exist before the first rebuild(), which puts the frame into it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The page is transparent: the app backdrop shows through.
    setAutoFillBackground(false);
    // The scaffold becomes the parent of the page's widgets at once, so they are deleted with it
    // even when no frame places them.
    for (QWidget* widget : _options.actions) {
        if (widget)
            widget->setParent(this);
    }
    if (_options.body)
        _options.body->setParent(this);
    if (_options.accountSelector)
        _options.accountSelector->setParent(this);
    _navigation = _options.useNavigation ? VelkWorkspaceNavigation::of(this) : nullptr;
    _navigationBinding->setSource(_navigation);
    rebuild();
}

VelkWorkspaceScaffold::~VelkWorkspaceScaffold() = default;

ui::TargetPlatform VelkWorkspaceScaffold::platform() const
{
    // A platform named by the theme wins over the one the program was built for, so a desktop
    // build can show the phone layout.
    return ui::themeOf(this).platform.value_or(hostPlatform());
}

ScaffoldLayout VelkWorkspaceScaffold::layoutClass() const { return scaffoldLayoutFor(width(), platform()); }

VelkSectionOpener VelkWorkspaceScaffold::opener() const
{
    // The empty opener stands for both a page that opts out and a page with no navigation above
    // it. The entries then depend on the option callbacks alone.
    if (!_options.useNavigation || !_navigation)
        return {};
    return _navigation->onOpenSection();
}

std::vector<SectionItem> VelkWorkspaceScaffold::items() const
{
    // Worked out from the present width, options and opener at each call, not read from the frame
    // that was built.
    return sectionItems(_options, opener(), layoutClass().desktop);
}

std::vector<SectionItem> VelkWorkspaceScaffold::visibleItems() const
{
    return visibleSectionItems(_options, opener(), layoutClass().desktop);
}

std::vector<SectionItem> VelkWorkspaceScaffold::primaryItems() const
{
    return primarySectionItems(_options, opener(), layoutClass().desktop);
}

VelkWorkspaceScaffold::BuildKey VelkWorkspaceScaffold::buildKey() const
{
    // The key holds the facts of width and platform that shape the frame, so that resizing within
    // one class keeps it. On Windows, 1050 gives the rail, a 52 wide selector and the status as an
    // icon; 1150 gives the sidebar, a 260 wide selector and still the icon; 1250 differs from that
    // only in showing the status as text. A phone layout has a 120 wide selector from 375 up and
    // 52 below. Options and opener are not part of the key, so a change in them has to call
    // rebuild() directly.
    BuildKey key;
    key.layout = layoutClass();
    key.statusAsText = key.layout.desktop && width() >= statusTextWidth;
    if (key.layout.desktop)
        key.selectorWidth = key.layout.compactRail ? 52 : 260;
    else
        key.selectorWidth = width() >= phoneNarrowWidth ? 120 : 52;
    return key;
}

// The theme can name the platform, and through platform() that can turn a phone layout into a
// desktop one without any resize.
void VelkWorkspaceScaffold::applyTheme() { rebuildIfNeeded(); }

bool VelkWorkspaceScaffold::event(QEvent* event)
{
    const bool result = ui::ThemedWidget::event(event);
    // The navigation is found by walking up the widget tree. A page that is made first and placed
    // under its workspace later misses it in the constructor, so the search is repeated when the
    // parent changes and when the page is shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindNavigation();
    return result;
}

void VelkWorkspaceScaffold::bindNavigation()
{
    VelkWorkspaceNavigation* found = _options.useNavigation ? VelkWorkspaceNavigation::of(this) : nullptr;
    if (found == _navigation)
        return;
    // Has to be read before _navigation changes, since opener() goes through it. Moving below
    // another scope whose opener is equal then keeps the frame: only the watched source changes,
    // and the page is not built again.
    const VelkSectionOpener before = opener();
    _navigation = found;
    _navigationBinding->setSource(found);
    if (!(opener() == before))
        rebuild();
}

void VelkWorkspaceScaffold::resizeEvent(QResizeEvent* event)
{
    ui::ThemedWidget::resizeEvent(event);
    rebuildIfNeeded();
}

void VelkWorkspaceScaffold::paintEvent(QPaintEvent*)
{
    // A phone layout paints nothing, so what lies behind the scaffold stays visible. On the
    // desktop the ground shows in the gaps of frameInset around the sidebar and the page.
    if (!_built || !_built->layout.desktop)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), desktopGround);
}

void VelkWorkspaceScaffold::setBackEnabled(bool enabled)
{
    // The option is stored for later builds, and the present button is changed in place, so no
    // rebuild is needed. Without onBack the leading button is the menu button under another object
    // name; the search is then not meant to reach it, and only the option changes.
    _options.backEnabled = enabled;
    if (_frame) {
        if (auto* back = _frame->findChild<QWidget*>(QLatin1String(scaffold_keys::backButton)))
            back->setEnabled(enabled);
    }
}

void VelkWorkspaceScaffold::setNavigationActions(std::function<void()> onHome, std::function<void()> onTrade)
{
    const bool changed = bool(onHome) != bool(_options.onHome) || bool(onTrade) != bool(_options.onTrade);
    _options.onHome = std::move(onHome);
    _options.onTrade = std::move(onTrade);
    if (changed)
        rebuild();
}

void VelkWorkspaceScaffold::rebuildIfNeeded()
{
    if (_built && *_built == buildKey())
        return;
    rebuild();
}

void VelkWorkspaceScaffold::releaseContent()
{
    // The page's own widgets outlive every build of the frame.
    auto release = [this](QWidget* widget) {
        // A widget that is already a direct child of the scaffold is left alone, because
        // setParent() would hide it.
        if (widget && widget->parentWidget() != this)
            widget->setParent(this);
    };
    release(_options.body);
    release(_options.accountSelector);
    for (QWidget* widget : _options.actions)
        release(widget);
}

void VelkWorkspaceScaffold::rebuild()
{
    // Reparenting, laying out and showing widgets can send events whose handlers lead back here.
    // Such a nested call returns at once, so that no second frame is begun while this one is half
    // made.
    if (_rebuilding)
        return;
    _rebuilding = true;
    // A widget the page hid itself stays hidden; the others show where placed.
    QList<QPointer<QWidget>> shown;
    auto note = [this, &shown](QWidget* widget) {
        // Being hidden is not enough as a sign: a child that was never shown also reports it. Only
        // an explicit hide() or show() sets the attribute, and the frame's own hide() sets it too,
        // so widgets in _hiddenByFrame are left out. Without that set, a selector hidden on a
        // phone would stay hidden after the layout turned to desktop.
        const bool hiddenByPage = widget && widget->isHidden()
                                  && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)
                                  && !_hiddenByFrame.contains(widget);
        if (widget && !hiddenByPage)
            shown.append(widget);
    };
    note(_options.body);
    note(_options.accountSelector);
    for (QWidget* widget : _options.actions)
        note(widget);
    // Comes after the notes, since reparenting hides a widget and would spoil what they read, and
    // before the old frame is given up, since deleting that frame deletes whatever is still inside
    // it.
    releaseContent();

    // The old frame may be the sender of the action that led here: it goes
    // once control is back in the event loop.
    if (_frame) {
        layout()->removeWidget(_frame);
        _frame->hide();
        _frame->deleteLater();
    }
    if (_menu) {
        _menu->hide();
        _menu->deleteLater();
    }

    const BuildKey key = buildKey();
    _built = key;
    const VelkSectionOpener current = opener();
    const std::vector<SectionItem> visible = visibleSectionItems(_options, current, key.layout.desktop);

    auto* frame = new QWidget(this);
    QBoxLayout* bodyLayout = nullptr;
    if (key.layout.desktop) {
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(frameInset, frameInset, frameInset, frameInset);
        row->setSpacing(frameInset);
        row->addWidget(buildSidebar(key, visible));
        auto* page = new RoundedClip(pageRadius, frame);
        page->setObjectName(QLatin1String(scaffold_keys::page));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(buildAppBar(key, visible));
        row->addWidget(page, 1);
        bodyLayout = column;
    } else {
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(buildAppBar(key, visible));
        // On phones the status has its place here, as buildAppBar() shows it in the desktop layout
        // only. A page with an account selector shows no status in either layout.
        if (_options.status && !_options.accountSelector)
            column->addWidget(buildStatusStrip());
        bodyLayout = column;
    }
    if (_options.body)
        bodyLayout->addWidget(_options.body, 1);
    else
        bodyLayout->addStretch(1);
    // Counts the visible entries, not those the bar will hold. Home and history alone give no bar,
    // while any opener makes fourteen visible and so brings it. The false asks for the phone
    // labels, such as "Home" instead of "Dashboard".
    if (!key.layout.desktop && visible.size() >= 3)
        bodyLayout->addWidget(buildBottomBar(primarySectionItems(_options, current, false)));

    layout()->addWidget(frame);
    _frame = frame;
    // A widget this build does not place (a selector on a phone without a
    // navigation) is hidden by the frame, else it would show over the page.
    _hiddenByFrame.clear();
    for (const QPointer<QWidget>& widget : shown) {
        if (!widget)
            continue;
        // A widget placed above now has a parent inside the new frame. One that is still a direct
        // child of the scaffold was placed nowhere; it is hidden and remembered, so that the next
        // build does not take this for the page's own wish.
        if (widget->parentWidget() != this) {
            widget->show();
        } else {
            widget->hide();
            _hiddenByFrame.insert(widget);
        }
    }
    update();
    _rebuilding = false;
}

QWidget* VelkWorkspaceScaffold::buildAppBar(const BuildKey& key, const std::vector<SectionItem>& visible)
{
    const ui::VelkTheme& theme = ui::themeOf(this);
    auto* bar = new FilledBox(appBarColour, false);
    bar->setObjectName(QLatin1String(scaffold_keys::appBar));
    bar->setFixedHeight(appBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(0);

    auto* leading = new QWidget(bar);
    leading->setFixedWidth(leadingWidth);
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    QToolButton* button = iconButton(leading);
    // The leading slot holds one button: back when the page gives onBack, otherwise the logo that
    // opens the menu.
    if (_options.onBack) {
        button->setObjectName(QLatin1String(scaffold_keys::backButton));
        button->setIcon(ui::glyphIcon(ui::icons::chevronLeft, titleColour));
        button->setIconSize(QSize(24, 24));
        button->setToolTip(QStringLiteral("Back to account"));
        button->setAccessibleName(QStringLiteral("Back to account"));
        button->setEnabled(_options.backEnabled);
        connect(button, &QToolButton::clicked, this, [this] {
            // The options are read at the click, not when the button is made, so the handler
            // follows a later setBackEnabled() without being connected again.
            if (_options.onBack && _options.backEnabled)
                _options.onBack();
        });
    } else {
        button->setObjectName(QLatin1String(scaffold_keys::menuButton));
        button->setIcon(QIcon(ui::velkLogoPixmap(32, devicePixelRatioF())));
        button->setIconSize(QSize(32, 32));
        button->setToolTip(QStringLiteral("Open Quenzar menu"));
        button->setAccessibleName(QStringLiteral("Open Quenzar menu"));
        // The menu gets the entries as they were at this build. That is enough, because an opener
        // that differs brings a new frame and with it a new button.
        connect(button, &QToolButton::clicked, this, [this, button, visible] { openMenu(button, visible); });
    }
    leadingRow->addWidget(button, 0, Qt::AlignCenter);
    row->addWidget(leading);
    row->addSpacing(titleSpacing);

    QLabel* title = textLabel(_options.title, ui::velkFont(theme, 17, 600), titleColour, bar);
    title->setObjectName(QLatin1String(scaffold_keys::title));
    // Ignoring the size hint keeps a long title from forcing a minimum width on the window; the
    // title takes what the other parts of the row leave over.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    row->addSpacing(titleSpacing);

    // The selector goes before the status. In the phone layout it also needs an opener; without
    // one it is left out here, and rebuild() hides it.
    if (_options.accountSelector && (key.layout.desktop || opener())) {
        auto* box = new QWidget(bar);
        box->setObjectName(QLatin1String(scaffold_keys::selectorBox));
        box->setFixedWidth(key.selectorWidth);
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(0, 0, 0, 0);
        boxRow->addWidget(_options.accountSelector);
        row->addWidget(box);
    } else if (key.layout.desktop && _options.status) {
        const QString status = *_options.status;
        // From a width of 1200 there is room for the text in a box of fixed width. Below that an
        // icon stands for it and carries the status as tooltip and accessible name.
        if (key.statusAsText) {
            QLabel* text = textLabel(status, ui::velkFont(theme, 12), greyText, bar);
            text->setObjectName(QLatin1String(scaffold_keys::statusText));
            text->setFixedWidth(statusBoxWidth);
            text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            text->setToolTip(status);
            row->addWidget(text);
        } else {
            QToolButton* wallet = iconButton(bar);
            wallet->setObjectName(QLatin1String(scaffold_keys::statusIcon));
            wallet->setIcon(ui::glyphIcon(ui::icons::wallet, greyText));
            wallet->setIconSize(QSize(20, 20));
            wallet->setToolTip(status);
            wallet->setAccessibleName(status);
            row->addWidget(wallet);
        }
    }
    for (QWidget* action : _options.actions) {
        if (action)
            row->addWidget(action);
    }
    return bar;
}

QWidget* VelkWorkspaceScaffold::buildStatusStrip()
{
    const ui::VelkTheme& theme = ui::themeOf(this);
    auto* strip = new FilledBox(appBarColour, true);
    strip->setObjectName(QLatin1String(scaffold_keys::statusStrip));
    auto* row = new QHBoxLayout(strip);
    // FilledBox paints its rule in the last pixel row, so 9 below leaves the same 8 clear pixels
    // as above the text.
    row->setContentsMargins(16, 8, 16, 9);
    row->setSpacing(8);
    row->addWidget(new ui::IconGlyph(ui::icons::wallet, 16, greyText, strip));
    QLabel* text = textLabel(*_options.status, ui::velkFont(theme, 12), greyText, strip);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1);
    return strip;
}

QWidget* VelkWorkspaceScaffold::buildSidebar(const BuildKey& key, const std::vector<SectionItem>& visible)
{
    const ui::VelkTheme& theme = ui::themeOf(this);
    const bool rail = key.layout.compactRail;
    // Made without a parent: the panel below takes the content into its own layout, and the
    // caller's row then takes the panel.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    const int margin = rail ? 10 : 16;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    auto* logo = new QLabel(content);
    logo->setPixmap(ui::velkLogoPixmap(34, devicePixelRatioF()));
    logo->setFixedSize(34, 34);
    logo->setAccessibleName(QStringLiteral("Quenzar Velk"));
    if (rail) {
        header->addWidget(logo, 0, Qt::AlignCenter);
    } else {
        header->addWidget(logo);
        QLabel* name = textLabel(QStringLiteral("Quenzar Velk"), ui::velkFont(theme, 17, 600), titleColour, content);
        name->setObjectName(QLatin1String(scaffold_keys::sidebarName));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(name, 1);
    }
    column->addLayout(header);
    column->addSpacing(38);
    if (!rail) {
        QLabel* caption = textLabel(QStringLiteral("WORKSPACE"), ui::velkFont(theme, 10, 400, 1.6), greyText, content);
        caption->setObjectName(QLatin1String(scaffold_keys::sidebarCaption));
        column->addWidget(caption);
    }
    column->addSpacing(12);

    // The entries scroll by themselves, so that in a low window the header and the footer keep
    // their places while all entries stay within reach.
    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(2);
    for (const SectionItem& item : visible) {
        const bool selected = item.section == _options.section;
        NavigationEntryButton* entry = nullptr;
        if (rail)
            entry = new NavigationRailButton(item.label, item.icon, selected, item.action, list);
        else
            entry = new NavigationItem(item.label, item.icon, selected, true, item.action, list);
        entry->setObjectName(sectionKey(item.section));
        entries->addWidget(entry);
    }
    // Keeps the entries together at the top when the list is shorter than the scroll area.
    entries->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns the list's automatic background fill on, so the transparency is set by
    // style sheet after that call. Otherwise the list would cover the panel's white with its own
    // background.
    list->setStyleSheet(QStringLiteral("background: transparent;"));
    column->addWidget(scroll, 1);

    if (!rail) {
        auto* footer = new QWidget(content);
        footer->setObjectName(QLatin1String(scaffold_keys::sidebarFooter));
        auto* footerColumn = new QVBoxLayout(footer);
        footerColumn->setContentsMargins(0, 12, 0, 0);
        footerColumn->setSpacing(4);
        footerColumn->addWidget(
            textLabel(QStringLiteral("VELK PREVIEW"), ui::velkFont(theme, 11, 600, 0.8), greyText, footer));
        QLabel* line =
            textLabel(QStringLiteral("Your existing app stays available."), ui::velkFont(theme, 11), greyText, footer);
        line->setWordWrap(true);
        footerColumn->addWidget(line);
        column->addWidget(footer);
    }

    auto* panel = new VelkGlassPanel(content, 12);
    panel->setObjectName(QLatin1String(scaffold_keys::sidebar));
    panel->setFixedWidth(rail ? railWidth : sidebarWidth);
    return panel;
}

QWidget* VelkWorkspaceScaffold::buildBottomBar(const std::vector<SectionItem>& primary)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const SectionItem& item : primary) {
        auto* entry = new NavigationItem(item.label, item.icon, item.section == _options.section, false, item.action,
                                         content);
        entry->setObjectName(sectionKey(item.section));
        // Equal stretch shares out the width. On a phone 360 wide, the inset of 14 on each side
        // leaves 332, so five entries get about 66 each and cut longer labels with an ellipsis.
        row->addWidget(entry, 1);
    }
    auto* panel = new VelkGlassPanel(content, 24);
    auto* inset = new QWidget;
    // The key names the outer widget with its margins, not the rounded panel inside it.
    inset->setObjectName(QLatin1String(scaffold_keys::bottomBar));
    auto* insetLayout = new QVBoxLayout(inset);
    insetLayout->setContentsMargins(14, 4, 14, 8);
    insetLayout->addWidget(panel);
    return inset;
}

void VelkWorkspaceScaffold::openMenu(QWidget* anchor, const std::vector<SectionItem>& visible)
{
    if (_menu)
        _menu->deleteLater();
    // popup() below returns at once, so the menu has to live on the heap. _menu keeps hold of it
    // for the next opening and for rebuild(), which hides it together with the old frame.
    auto* menu = new QMenu(this);
    menu->setObjectName(QLatin1String(scaffold_keys::menu));
    menu->setFont(ui::velkFont(ui::themeOf(this), 14));
    menu->setStyleSheet(QStringLiteral("QMenu::item { height: %1px; padding: 0px 16px; }").arg(menuItemHeight));
    for (const SectionItem& item : visible) {
        QAction* action = menu->addAction(item.label);
        action->setObjectName(sectionKey(item.section));
        // An entry without an action stays in the list but cannot be chosen, such as the page's
        // own section when there is neither an opener nor a callback for it.
        action->setEnabled(bool(item.action));
        if (item.action) {
            // Runs after the menu has closed: the action may rebuild the frame.
            connect(action, &QAction::triggered, this,
                    [this, run = item.action] { ui::postFrame(this, run); });
        }
    }
    _menu = menu;
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

} // namespace velk::app

#include "moc_velk_workspace_scaffold.cpp"
