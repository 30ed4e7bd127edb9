/*
 * Builds workspace frames inside a real window and checks what they show at different widths, on
 * different platforms and with different navigation wiring. The first tests call the free
 * functions that choose layouts, labels and entries. Later ones go through Host, which themes a
 * window, optionally installs a navigation scope, adds the scaffold and settles events before
 * widgets are looked up by object name. Clicks end up either in counters captured by the page's
 * callbacks or in an Opener's list, which shows which of the two routes handled the click. Widget
 * pointers have to be looked up again after a resize, theme change or opener change, because the
 * frame may have rebuilt its parts.
 */
#include "app/frame/navigation_item.h"
#include "app/frame/velk_glass_panel.h"
#include "app/frame/velk_section.h"
#include "app/frame/velk_workspace_navigation.h"
#include "app/frame/velk_workspace_scaffold.h"
#include "tests/support/test_main.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <optional>

using namespace velk;
using namespace velk::app;
using velk::ui::TargetPlatform;

// Lets the platform travel inside a QVariant, which is how QTest::addColumn and QFETCH carry the
// values of a data row.
Q_DECLARE_METATYPE(velk::ui::TargetPlatform)

namespace {

// The owner of a section opener, recording what it was asked to open.
class Opener : public QObject {
    Q_OBJECT
public:
    void open(VelkSection section) { opened.append(section); }
    // Has the same body as open() on purpose: an opener bound here differs from one bound to
    // open() by its method pointer alone, which openerIdentity() compares.
    void openElsewhere(VelkSection section) { opened.append(section); }
    // Keeps call order and duplicates, so comparing the whole list also catches an entry that
    // fired twice or out of turn.
    QList<VelkSection> opened;
};

// A shown window with a theme for the platform, optionally a navigation scope,
// and the frame under test filling it.
struct Host {
    // The theme's second argument is true for macOS and also when no platform is given; the
    // platform itself is passed on as it came, so an empty one stays empty.
    explicit Host(std::optional<TargetPlatform> platform = std::nullopt)
    {
        ui::applyVelkTheme(&window, ui::velkTheme(false, !platform || *platform == TargetPlatform::macOS, platform));
        layout = new QVBoxLayout(&window);
        // Zero margins make the scaffold's origin the window's origin, so the pixel positions the
        // tests measure against the window are the frame's own insets.
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The scope is attached to the window, above the scaffold, where a lookup from the frame can
    // reach it. The tests call this before frame(), so the scope already exists when the scaffold
    // is built.
    VelkWorkspaceNavigation* navigate(Opener* owner)
    {
        navigation = new VelkWorkspaceNavigation(&window, VelkSectionOpener(owner, &Opener::open));
        return navigation;
    }
    // Takes the options by value and moves them on. A test that still needs a body, picker or
    // action widget afterwards must keep its own pointer to it.
    VelkWorkspaceScaffold* frame(VelkWorkspaceScaffoldOptions options, int width, int height = 760)
    {
        scaffold = new VelkWorkspaceScaffold(std::move(options), &window);
        layout->addWidget(scaffold);
        resize(width, height);
        window.show();
        // A window that is not exposed in time gives a warning and the test goes on, so later
        // geometry failures can be traced back to it in the log.
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("window not exposed");
        settle();
        return scaffold;
    }
    void resize(int width, int height = 760)
    {
        window.resize(width, height);
        settle();
    }
    // Must run after anything that can make the frame rebuild, and before widgets are looked up or
    // a QPointer is tested.
    static void settle()
    {
        // processEvents() does not run deferred deletes posted at the same event loop level, so
        // they are sent by hand. Without this, findChild() could return a widget that is already
        // on its way out, and checks for absence would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // A second pass handles events that the first one posted, such as layout requests raised
        // while handling a resize.
        QCoreApplication::processEvents();
    }
    // Searches all descendants by object name and returns null when nothing matches, which is how
    // the tests assert that a part is absent. The type also filters: a widget with the right name
    // but another class gives null.
    template <class T = QWidget>
    T* find(const char* key) const
    {
        return window.findChild<T*>(QLatin1String(key));
    }
    // The entries shown, in their on-screen order (top to bottom, left to right).
    QList<NavigationEntryButton*> entries(const char* container) const
    {
        QWidget* box = find(container);
        // A missing container gives an empty list, so a test that expects entries fails on its
        // size or label check instead of dereferencing null here.
        if (!box)
            return {};
        // findChildren() follows the object tree, which need not match the screen, hence the sort
        // below.
        QList<NavigationEntryButton*> found = box->findChildren<NavigationEntryButton*>();
        // Positions are mapped to the shared container because entries may sit in different
        // parents. Comparing y first and then x serves both shapes: in a column y decides, and in
        // a row, where y is equal, x does. For example (0, 0) comes before (80, 0), and both come
        // before (0, 61).
        std::sort(found.begin(), found.end(), [box](QWidget* a, QWidget* b) {
            const QPoint pa = a->mapTo(box, QPoint()), pb = b->mapTo(box, QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return found;
    }
    static QStringList labels(const QList<NavigationEntryButton*>& entries)
    {
        QStringList out;
        for (auto* entry : entries)
            out << entry->label();
        return out;
    }
    // Owns the layout, scope and scaffold as their Qt parent, so the raw pointers below are views
    // and must not be deleted separately.
    QWidget window;
    QVBoxLayout* layout;
    // Stays null in tests that do not call navigate(), which is the case of a page without a
    // scope.
    VelkWorkspaceNavigation* navigation = nullptr;
    VelkWorkspaceScaffold* scaffold = nullptr;
};

QList<VelkSection> sectionsOf(const std::vector<SectionItem>& items)
{
    QList<VelkSection> out;
    for (const SectionItem& item : items)
        out << item.section;
    return out;
}

// The 14 sections that have an entry, in desktop order. Tests index into it by position: 3 is
// analytics, 9 is trade and 10 is accounts. Reordering it means updating those indices, and home
// has to stay first because entriesOrderActionsAndVisibility() drops the first element.
const QList<VelkSection> frameOrder{
    VelkSection::home,     VelkSection::positions, VelkSection::history,  VelkSection::analytics,
    VelkSection::journal,  VelkSection::terminal,  VelkSection::strategy, VelkSection::smartCalendar,
    VelkSection::calendar, VelkSection::trade,     VelkSection::accounts, VelkSection::notifications,
    VelkSection::profile,  VelkSection::updates,
};

// Each private slot is run by QTest as a test of its own, except the _data slots, which supply the
// rows for the slot of the same name.
class TestWorkspaceScaffold : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionsAndTheirTextForm()
    {
        const auto all = allVelkSections();
        QCOMPARE(all.size(), 17u);
        QCOMPARE(velkSectionText(VelkSection::home), QStringLiteral("VelkSection.home"));
        QCOMPARE(velkSectionText(VelkSection::smartCalendar), QStringLiteral("VelkSection.smartCalendar"));
        QCOMPARE(velkSectionText(VelkSection::fund), QStringLiteral("VelkSection.fund"));
        QStringList names;
        for (VelkSection section : all) {
            names << velkSectionName(section);
            // The round trip through the name must give back the same section, which also rules
            // out two sections sharing a name.
            QCOMPARE(velkSectionFromName(velkSectionName(section)), std::optional<VelkSection>(section));
        }
        // Pins the enumeration order along with the spelling. It differs from frameOrder, which is
        // the order on screen.
        QCOMPARE(names.join(QLatin1Char(',')),
                 QStringLiteral("home,trade,features,terminal,strategy,history,analytics,calendar,smartCalendar,"
                                "journal,positions,accounts,connection,profile,notifications,updates,fund"));
        // Matching is case-sensitive: "home" is a section, while "Home" gives no value instead of
        // a fallback.
        QCOMPARE(velkSectionFromName(QStringLiteral("Home")), std::nullopt);
        // Sections without an entry have no look; every other glyph is in the bundled font.
        for (VelkSection section : all) {
            const auto look = velkSectionLook(section, true, true);
            // Of the 17 sections these three have no entry, which leaves the 14 of frameOrder.
            const bool noEntry = section == VelkSection::features || section == VelkSection::connection
                                 || section == VelkSection::fund;
            QCOMPARE(!look, noEntry);
            if (look)
                QVERIFY2(ui::hasIconGlyph(look->icon), qPrintable(velkSectionName(section)));
        }
    }

    void labelsFollowLayoutAndNavigation()
    {
        // The first flag stands for the desktop layout and the second for a navigation being
        // present. Home changes with the layout: "Dashboard" on desktop even without a navigation,
        // "Home" on the phone even with one.
        QCOMPARE(velkSectionLook(VelkSection::home, true, false)->label, QStringLiteral("Dashboard"));
        QCOMPARE(velkSectionLook(VelkSection::home, false, true)->label, QStringLiteral("Home"));
        // The longer trade label needs both flags; with either one off it is "Trade".
        QCOMPARE(velkSectionLook(VelkSection::trade, true, true)->label, QStringLiteral("Trade Manager"));
        QCOMPARE(velkSectionLook(VelkSection::trade, true, false)->label, QStringLiteral("Trade"));
        QCOMPARE(velkSectionLook(VelkSection::trade, false, true)->label, QStringLiteral("Trade"));
        QCOMPARE(velkSectionLook(VelkSection::calendar, true, true)->label, QStringLiteral("P&L Calendar"));
        QCOMPARE(velkSectionLook(VelkSection::profile, true, true)->label, QStringLiteral("My account"));
    }

    // Rows sit on both sides of the limits. Windows changes from rail to sidebar between 1099 and
    // 1100, and Android from phone to rail between 999 and 1000. Desktop platforms have no phone
    // layout even at 600, while a wide iOS window gets the full sidebar.
    void layoutClasses_data()
    {
        QTest::addColumn<TargetPlatform>("platform");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("rail");
        QTest::newRow("macOS 900: rail") << TargetPlatform::macOS << 900 << true << true;
        QTest::newRow("Linux 600 counts as macOS") << TargetPlatform::linuxDesktop << 600 << true << true;
        QTest::newRow("Windows 1099: rail") << TargetPlatform::windows << 1099 << true << true;
        QTest::newRow("Windows 1100: sidebar") << TargetPlatform::windows << 1100 << true << false;
        QTest::newRow("Android 999: phone") << TargetPlatform::android << 999 << false << false;
        QTest::newRow("Android 1000: rail") << TargetPlatform::android << 1000 << true << true;
        QTest::newRow("iOS 1100: sidebar") << TargetPlatform::iOS << 1100 << true << false;
    }
    void layoutClasses()
    {
        QFETCH(TargetPlatform, platform);
        QFETCH(int, width);
        QFETCH(bool, desktop);
        QFETCH(bool, rail);
        // The layout follows from width and platform alone, so no window is needed here.
        const ScaffoldLayout layout = scaffoldLayoutFor(width, platform);
        QCOMPARE(layout.desktop, desktop);
        QCOMPARE(layout.compactRail, rail);
        QCOMPARE(layout.phone(), !desktop);
    }

    void entriesOrderActionsAndVisibility()
    {
        Opener owner;
        const VelkSectionOpener opener(&owner, &Opener::open);
        int homes = 0;
        VelkWorkspaceScaffoldOptions options;
        options.section = VelkSection::journal;
        // Gives home a callback of its own although an opener is also present, to show which of
        // the two wins.
        options.onHome = [&homes] { ++homes; };

        const auto items = sectionItems(options, opener, true);
        QCOMPARE(sectionsOf(items), frameOrder);
        for (const SectionItem& item : items) {
            // With an opener even the current section, journal here, has an action, so the loop
            // may call it without a further test.
            QVERIFY(item.action);
            item.action();
        }
        // Home ran the page's action; every other entry asked the opener.
        QCOMPARE(homes, 1);
        // Home is taken out because its callback replaced the opener for that entry. The 13
        // sections left must arrive in frame order, once each.
        QList<VelkSection> expected = frameOrder;
        expected.removeFirst();
        QCOMPARE(owner.opened, expected);

        // With an opener every entry is visible; the phone bar has five.
        QCOMPARE(sectionsOf(visibleSectionItems(options, opener, true)), frameOrder);
        // The phone bar has its own order: trade comes second here, although it is tenth in
        // frameOrder.
        QCOMPARE(sectionsOf(primarySectionItems(options, opener, false)),
                 (QList<VelkSection>{VelkSection::home, VelkSection::trade, VelkSection::terminal,
                                     VelkSection::history, VelkSection::analytics}));

        // Locked: every entry listed, only the page-given one acts.
        options.navigationLocked = true;
        const auto locked = visibleSectionItems(options, opener, true);
        QCOMPARE(sectionsOf(locked), frameOrder);
        for (const SectionItem& item : locked)
            QCOMPARE(bool(item.action), item.section == VelkSection::home);

        // Without an opener: the current section and the page's own entries.
        options.navigationLocked = false;
        // An empty callback is enough to count as wired, since presence is what decides
        // visibility.
        options.onTerminal = [] {};
        const auto alone = visibleSectionItems(options, {}, true);
        QCOMPARE(sectionsOf(alone), (QList<VelkSection>{VelkSection::home, VelkSection::journal, VelkSection::terminal}));
        // Index 1 is journal, the current section. It is shown to mark where the user is, but
        // neither an opener nor the page gave it an action.
        QVERIFY(!alone[1].action);
        // Without an opener the fixed set of five does not apply. Journal is not among those five,
        // yet it appears in the phone list, in frame order.
        QCOMPARE(sectionsOf(primarySectionItems(options, {}, false)), sectionsOf(alone));
    }

    void openerIdentity()
    {
        Opener a, b;
        // Two openers built separately are equal when owner and method both match. The scope
        // relies on this to tell a repeated opener from a new one.
        QVERIFY(VelkSectionOpener(&a, &Opener::open) == VelkSectionOpener(&a, &Opener::open));
        QVERIFY(!(VelkSectionOpener(&a, &Opener::open) == VelkSectionOpener(&b, &Opener::open)));
        QVERIFY(!(VelkSectionOpener(&a, &Opener::open) == VelkSectionOpener(&a, &Opener::openElsewhere)));
        // A plain callable has no owner and method to compare, so equality holds between copies of
        // one opener but not between two separately built ones, even if their lambdas do the same.
        const VelkSectionOpener plain([](VelkSection) {});
        const VelkSectionOpener copy = plain;
        QVERIFY(copy == plain);
        QVERIFY(!(VelkSectionOpener([](VelkSection) {}) == plain));
        QVERIFY(VelkSectionOpener() == VelkSectionOpener());
        QVERIFY(!VelkSectionOpener());
        // An opener whose owner is gone does nothing.
        auto* gone = new Opener;
        const VelkSectionOpener dangling(gone, &Opener::open);
        delete gone;
        // There is no check after this call: the test passes if calling through the deleted owner
        // returns without a crash.
        dangling(VelkSection::home);
    }

    void navigationLookUpFindsTheNearestScope()
    {
        Opener owner;
        QWidget outer;
        auto* inner = new QWidget(&outer);
        auto* leaf = new QWidget(inner);
        // Added before the inner scope, so the first lookup has to climb from leaf past inner to
        // reach it.
        auto* far = new VelkWorkspaceNavigation(&outer, VelkSectionOpener(&owner, &Opener::open));
        QCOMPARE(VelkWorkspaceNavigation::of(leaf), far);
        auto* near = new VelkWorkspaceNavigation(inner, VelkSectionOpener(&owner, &Opener::openElsewhere));
        QCOMPARE(VelkWorkspaceNavigation::of(leaf), near);
        // A scope on the widget itself counts, and one further down does not: outer finds its own
        // scope and not the one on inner.
        QCOMPARE(VelkWorkspaceNavigation::of(&outer), far);
        QWidget elsewhere;
        // A widget outside both trees gets null, so there is no global scope to fall back on.
        QCOMPARE(VelkWorkspaceNavigation::of(&elsewhere), nullptr);
    }

    // The frame follows the theme's platform: a phone platform below 1000 px
    // gives the phone layout, a desktop platform the rail at the same width.
    void themePlatformSwitch()
    {
        Host host(TargetPlatform::android);
        Opener owner;
        host.navigate(&owner);
        VelkWorkspaceScaffoldOptions options;
        options.useNavigation = true;
        host.frame(std::move(options), 800);
        QVERIFY(host.find(scaffold_keys::bottomBar));
        QVERIFY(!host.find(scaffold_keys::sidebar));
        QCOMPARE(host.find<NavigationEntryButton>("velk-nav-home")->label(), QStringLiteral("Home"));

        // The theme is replaced while the width stays at 800, so the change of layout below can
        // come from the platform alone.
        ui::applyVelkTheme(&host.window, ui::velkTheme(false, true, TargetPlatform::macOS));
        Host::settle();
        QVERIFY(!host.find(scaffold_keys::bottomBar));
        QCOMPARE(host.find(scaffold_keys::sidebar)->width(), VelkWorkspaceScaffold::railWidth);
        QCOMPARE(host.find<NavigationEntryButton>("velk-nav-home")->label(), QStringLiteral("Dashboard"));
    }

    // Desktop class at 900 px: the compact rail of icon buttons, no caption or
    // footer, and the 52-px selector box.
    void desktopCompactRail()
    {
        Host host;
        Opener owner;
        host.navigate(&owner);
        VelkWorkspaceScaffoldOptions options;
        options.title = QStringLiteral("Accounts");
        options.section = VelkSection::accounts;
        // Created without a parent; the frame places it in the selector box.
        options.accountSelector = new QLabel(QStringLiteral("picker"));
        options.useNavigation = true;
        auto* frame = host.frame(std::move(options), 900);

        QVERIFY(frame->layoutClass().compactRail);
        auto* sidebar = host.find(scaffold_keys::sidebar);
        QVERIFY(sidebar);
        QCOMPARE(sidebar->width(), VelkWorkspaceScaffold::railWidth);
        QCOMPARE(sidebar->mapTo(&host.window, QPoint()), QPoint(14, 14));
        QCOMPARE(host.find(scaffold_keys::selectorBox)->width(), 52);
        QVERIFY(!host.find(scaffold_keys::sidebarCaption));
        QVERIFY(!host.find(scaffold_keys::sidebarFooter));
        QVERIFY(!host.find(scaffold_keys::sidebarName));

        const auto entries = host.entries(scaffold_keys::sidebar);
        QCOMPARE(entries.size(), 14);
        for (auto* entry : entries) {
            // Rail buttons show no text, so the tooltip has to carry the label.
            QVERIFY(qobject_cast<NavigationRailButton*>(entry));
            QCOMPARE(entry->toolTip(), entry->label());
        }
        QCOMPARE(entries.first()->toolTip(), QStringLiteral("Dashboard"));
        // Position 9 in frameOrder is trade, and desktop layout with a navigation gives it the
        // long label.
        QCOMPARE(entries[9]->toolTip(), QStringLiteral("Trade Manager"));
        auto* accounts = host.find<NavigationEntryButton>("velk-nav-accounts");
        QVERIFY(accounts->selected());
        QCOMPARE(accounts->colour(), NavigationEntryButton::selectedColour);
        // An 8 % tint: 0.08 * 255 is 20.4, which rounds to 20. Rounding here the way the colour
        // does avoids a failure by one step.
        QCOMPARE(accounts->background().alpha(), qRound(0.08 * 255));
        QCOMPARE(host.find<NavigationEntryButton>("velk-nav-home")->colour(), NavigationEntryButton::idleColour);

        // The page sits 14 right of the sidebar and fills the rest.
        auto* page = host.find(scaffold_keys::page);
        // 14 margin, 74 rail and 14 gap put the page at x = 102. With another 14 on the right, 900
        // - 116 leaves it 784 wide.
        QCOMPARE(page->mapTo(&host.window, QPoint()).x(), 14 + 74 + 14);
        QCOMPARE(page->width(), 900 - 14 - 74 - 14 - 14);
        QCOMPARE(host.find(scaffold_keys::appBar)->height(), 56);

        QTest::mouseClick(host.find<QWidget>("velk-nav-history"), Qt::LeftButton);
        QCOMPARE(owner.opened, QList<VelkSection>{VelkSection::history});
    }

    void sidebarAndStatusByWidth()
    {
        Host host;
        VelkWorkspaceScaffoldOptions options;
        options.title = QStringLiteral("Terminal");
        options.section = VelkSection::terminal;
        options.status = QStringLiteral("Velk Markets · 5012 · Velk-Live");
        // Kept in a local pointer so the last checks can tell whether this very widget outlived
        // the three resizes.
        auto* body = new QLabel(QStringLiteral("body"));
        options.body = body;
        host.frame(std::move(options), 1050);
        QCOMPARE(host.find(scaffold_keys::sidebar)->width(), 74);
        QVERIFY(host.find(scaffold_keys::statusIcon));

        // Each resize below crosses or nears a limit: the rail becomes a sidebar at 1100, and the
        // status is still an icon at 1150 but text at 1200. Parts are looked up afresh after each
        // one.
        host.resize(1100);
        auto* sidebar = host.find(scaffold_keys::sidebar);
        QCOMPARE(sidebar->width(), VelkWorkspaceScaffold::sidebarWidth);
        QCOMPARE(host.find<QLabel>(scaffold_keys::sidebarCaption)->text(), QStringLiteral("WORKSPACE"));
        QCOMPARE(host.find<QLabel>(scaffold_keys::sidebarName)->text(), QStringLiteral("Quenzar Velk"));
        QStringList footer;
        for (auto* label : host.find(scaffold_keys::sidebarFooter)->findChildren<QLabel*>())
            footer << label->text();
        QCOMPARE(footer, (QStringList{QStringLiteral("VELK PREVIEW"), QStringLiteral("Your existing app stays available.")}));
        // Without a navigation only the current section shows.
        const auto entries = host.entries(scaffold_keys::sidebar);
        QCOMPARE(Host::labels(entries), QStringList{QStringLiteral("Terminal")});
        auto* item = qobject_cast<NavigationItem*>(entries.first());
        QVERIFY(item && item->horizontal());
        // With neither a navigation nor a callback the current entry has no action, and an entry
        // without an action is shown disabled.
        QVERIFY(!item->isEnabled());

        host.resize(1150);
        auto* icon = host.find<QToolButton>(scaffold_keys::statusIcon);
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("Velk Markets · 5012 · Velk-Live"));
        QVERIFY(!host.find(scaffold_keys::statusText));

        host.resize(1200);
        auto* text = host.find<QLabel>(scaffold_keys::statusText);
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Velk Markets · 5012 · Velk-Live"));
        // The label is held at 260 px, so the tooltip keeps the whole text reachable however long
        // it is.
        QCOMPARE(text->toolTip(), text->text());
        QCOMPARE(text->width(), 260);
        QVERIFY(!host.find(scaffold_keys::statusIcon));
        // The page's body survived every rebuild and still shows.
        QVERIFY(body->isVisible());
        // The body has to be moved into the current page on a rebuild. Left in the old one, it
        // would be deleted together with its parent.
        QCOMPARE(body->parentWidget(), host.find(scaffold_keys::page));
    }

    void phoneBarWithNavigation()
    {
        Host host(TargetPlatform::android);
        Opener owner;
        host.navigate(&owner);
        VelkWorkspaceScaffoldOptions options;
        options.title = QStringLiteral("Accounts");
        options.section = VelkSection::trade;
        options.useNavigation = true;
        host.frame(std::move(options), 420);

        QVERIFY(!host.find(scaffold_keys::sidebar));
        const auto entries = host.entries(scaffold_keys::bottomBar);
        QCOMPARE(Host::labels(entries), (QStringList{QStringLiteral("Home"), QStringLiteral("Trade"),
                                                      QStringLiteral("Terminal"), QStringLiteral("History"),
                                                      QStringLiteral("Analytics")}));
        // Equal widths; the panel is inset 14 at both sides and 8 above the bottom.
        for (auto* entry : entries) {
            // Whole pixels cannot always be shared equally: the panel is 420 - 28 = 392 px wide,
            // which is not a multiple of five. One pixel of difference is therefore accepted.
            QVERIFY(qAbs(entry->width() - entries.first()->width()) <= 1);
            QVERIFY(!qobject_cast<NavigationItem*>(entry)->horizontal());
            QCOMPARE(entry->height(), 61);
        }
        auto* panel = host.find(scaffold_keys::bottomBar)->findChild<VelkGlassPanel*>();
        QCOMPARE(panel->radius(), 24.0);
        const QRect onWindow(panel->mapTo(&host.window, QPoint()), panel->size());
        QCOMPARE(onWindow.left(), 14);
        // QRect::right() is left + width - 1, hence the extra 1. With left 14 and width 392 it
        // returns 405, and 420 - 405 - 1 gives 14. The bottom edge works the same way.
        QCOMPARE(host.window.width() - onWindow.right() - 1, 14);
        QCOMPARE(host.window.height() - onWindow.bottom() - 1, 8);
        QVERIFY(entries[1]->selected());

        QTest::mouseClick(entries[2], Qt::LeftButton);
        QCOMPARE(owner.opened, QList<VelkSection>{VelkSection::terminal});
    }

    // A page without navigation that wires back, home and trade, on the
    // terminal section: the bar shows home, terminal and trade.
    void phoneBarWiredByThePage()
    {
        Host host(TargetPlatform::iOS);
        int backs = 0, homes = 0, trades = 0;
        VelkWorkspaceScaffoldOptions options;
        options.title = QStringLiteral("Terminal");
        options.section = VelkSection::terminal;
        options.status = QStringLiteral("Velk Markets · 5012 · Velk-Live");
        options.onBack = [&backs] { ++backs; };
        options.onHome = [&homes] { ++homes; };
        options.onTrade = [&trades] { ++trades; };
        host.frame(std::move(options), 390);

        const auto entries = host.entries(scaffold_keys::bottomBar);
        // The order is that of frameOrder, where terminal comes before trade, unlike the
        // five-entry bar of a page with an opener.
        QCOMPARE(Host::labels(entries),
                 (QStringList{QStringLiteral("Home"), QStringLiteral("Terminal"), QStringLiteral("Trade")}));
        QVERIFY(entries[1]->selected());
        QVERIFY(!entries[1]->isEnabled());
        QTest::mouseClick(entries[0], Qt::LeftButton);
        QTest::mouseClick(entries[2], Qt::LeftButton);
        // Clicks the disabled current entry as well; the counters below must stay at one each.
        QTest::mouseClick(entries[1], Qt::LeftButton);
        QCOMPARE(homes, 1);
        QCOMPARE(trades, 1);

        auto* back = host.find<QToolButton>(scaffold_keys::backButton);
        QVERIFY(back);
        QCOMPARE(back->toolTip(), QStringLiteral("Back to account"));
        // The back button takes the place of the menu button, so a page that sets onBack shows no
        // menu button here.
        QVERIFY(!host.find(scaffold_keys::menuButton));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(backs, 1);
        QCOMPARE(host.find<QLabel>(scaffold_keys::title)->text(), QStringLiteral("Terminal"));

        // The status shows in a strip under the app bar.
        auto* strip = host.find(scaffold_keys::statusStrip);
        QVERIFY(strip);
        QCOMPARE(strip->findChild<QLabel*>()->text(), QStringLiteral("Velk Markets · 5012 · Velk-Live"));
        // 56 is the height of the app bar, so the strip starts directly beneath it.
        QCOMPARE(strip->mapTo(&host.window, QPoint()).y(), 56);
        QVERIFY(!host.find(scaffold_keys::statusIcon) && !host.find(scaffold_keys::statusText));
    }

    void phoneWithoutEnoughEntriesHasNoBar()
    {
        Host host(TargetPlatform::android);
        VelkWorkspaceScaffoldOptions options;
        options.section = VelkSection::terminal;
        // Home and the current section make two entries, which is too few for a bar; the three of
        // phoneBarWiredByThePage() are enough. The menu button remains as the way to navigate.
        options.onHome = [] {};
        host.frame(std::move(options), 400);
        QVERIFY(!host.find(scaffold_keys::bottomBar));
        QVERIFY(host.find(scaffold_keys::menuButton));
    }

    void phoneSelectorBox_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("box");
        // The box grows from 52 to 120 at 375 px, and 999 is the widest phone layout on Android.
        QTest::newRow("374") << 374 << 52;
        QTest::newRow("375") << 375 << 120;
        QTest::newRow("999") << 999 << 120;
    }
    void phoneSelectorBox()
    {
        QFETCH(int, width);
        QFETCH(int, box);
        Host host(TargetPlatform::android);
        Opener owner;
        host.navigate(&owner);
        VelkWorkspaceScaffoldOptions options;
        options.accountSelector = new QLabel(QStringLiteral("picker"));
        options.status = QStringLiteral("status");
        options.useNavigation = true;
        host.frame(std::move(options), width);
        QCOMPARE(host.find(scaffold_keys::selectorBox)->width(), box);
        // The status is set, yet no strip appears when the phone frame has a navigation and a
        // selector.
        QVERIFY(!host.find(scaffold_keys::statusStrip));
    }

    void phoneSelectorNeedsANavigation()
    {
        Host host(TargetPlatform::android);
        VelkWorkspaceScaffoldOptions options;
        auto* picker = new QLabel(QStringLiteral("picker"));
        options.accountSelector = picker;
        host.frame(std::move(options), 500);
        QVERIFY(!host.find(scaffold_keys::selectorBox));
        // The frame received the picker but has no box for it, so it must stay hidden instead of
        // appearing loose over the page.
        QVERIFY(!picker->isVisible());
        // 360 lies below the 375 px limit for the box size, so this checks that a narrower layout
        // does not bring the picker back.
        host.resize(360);
        QVERIFY(!picker->isVisible());
    }

    void lockedNavigationListsEverythingButOnlyPageActionsReact()
    {
        Host host;
        Opener owner;
        host.navigate(&owner);
        int homes = 0;
        VelkWorkspaceScaffoldOptions options;
        options.section = VelkSection::trade;
        options.onHome = [&homes] { ++homes; };
        options.useNavigation = true;
        options.navigationLocked = true;
        host.frame(std::move(options), 1300);

        const auto entries = host.entries(scaffold_keys::sidebar);
        QCOMPARE(entries.size(), 14);
        for (auto* entry : entries) {
            // Trade is the current section but has no callback, so under the lock it is disabled
            // like the other entries.
            QCOMPARE(entry->isEnabled(), entry->label() == QStringLiteral("Dashboard"));
            // Clicks all 14 entries, disabled ones included, so the counts below prove that 13 of
            // the clicks had no effect.
            QTest::mouseClick(entry, Qt::LeftButton);
        }
        QCOMPARE(homes, 1);
        QVERIFY(owner.opened.isEmpty());
    }

    void menuListsVisibleEntriesAndRunsTheirActions()
    {
        Host host;
        Opener owner;
        host.navigate(&owner);
        int accounts = 0;
        VelkWorkspaceScaffoldOptions options;
        options.title = QStringLiteral("Tessary For Life");
        options.section = VelkSection::trade;
        options.onAccounts = [&accounts] { ++accounts; };
        options.useNavigation = true;
        host.frame(std::move(options), 1300);

        auto* button = host.find<QToolButton>(scaffold_keys::menuButton);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("Open Quenzar menu"));
        QCOMPARE(button->iconSize(), QSize(32, 32));
        QTest::mouseClick(button, Qt::LeftButton);
        // The menu opens without blocking: the click has returned while the menu is still visible,
        // which lets the test inspect it.
        QMenu* menu = host.scaffold->menu();
        QVERIFY(menu && menu->isVisible());
        QStringList labels;
        for (QAction* action : menu->actions()) {
            labels << action->text();
            QCOMPARE(menu->actionGeometry(action).height(), VelkWorkspaceScaffold::menuItemHeight);
        }
        QCOMPARE(labels.size(), 14);
        QCOMPARE(labels.first(), QStringLiteral("Dashboard"));
        QCOMPARE(labels[9], QStringLiteral("Trade Manager"));

        // Index 3 is analytics, which the page did not wire, so the click has to reach the opener.
        // The position comes from the action's own rectangle, which makes this a real click on the
        // item.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[3]).center());
        Host::settle();
        QCOMPARE(owner.opened, QList<VelkSection>{VelkSection::analytics});
        QVERIFY(!menu->isVisible());

        QTest::mouseClick(button, Qt::LeftButton);
        // The menu is fetched again after reopening instead of reusing the earlier pointer. Index
        // 10 is accounts, whose page callback wins over the opener, so the opener's list stays at
        // one.
        host.scaffold->menu()->actions()[10]->trigger();
        Host::settle();
        QCOMPARE(accounts, 1);
        QCOMPARE(owner.opened.size(), 1);
    }

    void actionsComeLast()
    {
        Host host;
        VelkWorkspaceScaffoldOptions options;
        options.status = QStringLiteral("status");
        auto* refresh = new QToolButton;
        refresh->setObjectName(QStringLiteral("refresh"));
        auto* hidden = new QToolButton;
        // Hidden explicitly before it is handed over. The frame has to respect that when it places
        // the control, or a later show of the app bar's children would reveal it.
        hidden->hide();
        options.actions = {refresh, hidden};
        host.frame(std::move(options), 1250);
        auto* status = host.find(scaffold_keys::statusText);
        QVERIFY(refresh->isVisible());
        QVERIFY(refresh->mapTo(&host.window, QPoint()).x() > status->mapTo(&host.window, QPoint()).x());
        QCOMPARE(refresh->parentWidget(), host.find(scaffold_keys::appBar));
        // A control the page hid stays hidden through a rebuild.
        QVERIFY(!hidden->isVisible());
        // Going from 1250 to 1150 turns the status text into an icon, which forces the app bar to
        // be laid out anew.
        host.resize(1150);
        QVERIFY(refresh->isVisible());
        QVERIFY(!hidden->isVisible());
        // Being hidden does not leave the control behind: it moves into the current app bar, so
        // the page can show it later.
        QCOMPARE(hidden->parentWidget(), host.find(scaffold_keys::appBar));
    }

    // The scope rebuilds the frames below it only for an opener that differs.
    void navigationRebuildsOnlyForAnotherOpener()
    {
        Host host;
        Opener first, second;
        VelkWorkspaceNavigation* navigation = host.navigate(&first);
        QSignalSpy changed(navigation, &VelkWorkspaceNavigation::changed);
        VelkWorkspaceScaffoldOptions options;
        options.section = VelkSection::home;
        options.useNavigation = true;
        auto* body = new QLabel(QStringLiteral("body"));
        options.body = body;
        host.frame(std::move(options), 1300);
        // A QPointer becomes null when its widget is deleted, so it shows whether the sidebar was
        // rebuilt or kept.
        QPointer<QWidget> sidebar = host.find(scaffold_keys::sidebar);

        // A new opener object with the same owner and method equals the installed one, so there
        // must be no signal and no rebuild.
        navigation->setOnOpenSection(VelkSectionOpener(&first, &Opener::open));
        Host::settle();
        QCOMPARE(changed.count(), 0);
        QVERIFY(sidebar);

        navigation->setOnOpenSection(VelkSectionOpener(&second, &Opener::open));
        Host::settle();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!sidebar);
        QVERIFY(body->isVisible());
        // The rebuilt entries must use the new opener; one still bound to the old one would show
        // up in first.opened.
        QTest::mouseClick(host.find<QWidget>("velk-nav-journal"), Qt::LeftButton);
        QCOMPARE(second.opened, QList<VelkSection>{VelkSection::journal});
        QVERIFY(first.opened.isEmpty());

        // Without an opener the frame falls back to the current section only.
        sidebar = host.find(scaffold_keys::sidebar);
        navigation->setOnOpenSection({});
        Host::settle();
        QVERIFY(!sidebar);
        // Home keeps its desktop label without an opener, because that label depends on the layout
        // alone.
        QCOMPARE(Host::labels(host.entries(scaffold_keys::sidebar)), QStringList{QStringLiteral("Dashboard")});
    }

    void frameWithoutUseNavigationIgnoresTheScope()
    {
        Host host;
        Opener owner;
        VelkWorkspaceNavigation* navigation = host.navigate(&owner);
        VelkWorkspaceScaffoldOptions options;
        options.section = VelkSection::trade;
        host.frame(std::move(options), 1300);
        QPointer<QWidget> sidebar = host.find(scaffold_keys::sidebar);
        // The short label shows that the scope is ignored for wording too: with a navigation in
        // use, this desktop entry would read "Trade Manager".
        QCOMPARE(Host::labels(host.entries(scaffold_keys::sidebar)), QStringList{QStringLiteral("Trade")});
        // A fresh lambda differs from the installed opener, so the scope does change. The
        // surviving sidebar then proves that this frame does not react to it.
        navigation->setOnOpenSection(VelkSectionOpener([](VelkSection) {}));
        Host::settle();
        QVERIFY(sidebar);
    }
};

} // namespace

// The moc output is included at the end because the Q_OBJECT classes are defined in this source
// file, and the generated code needs their full definitions first.
VELK_TEST_MAIN(TestWorkspaceScaffold)
#include "test_workspace_scaffold.moc"
