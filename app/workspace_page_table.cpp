#include "app/workspace_page_table.h"

#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/shell/velk_page.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/academy_page/academy_page.h"
#include "workspace/ui/affiliates_page/affiliates_page.h"
#include "workspace/ui/bots/bot_workspace.h"
#include "workspace/ui/bots/desktop_bots.h"
#include "workspace/ui/bots/settings/settings_editor.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/feature_directory/desktop_feature_directory.h"
#include "workspace/ui/feed/quenzar_feed_open.h"
#include "workspace/ui/feed_page/quenzar_feed_page.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/notifications/member_notifications_page.h"
#include "workspace/ui/onboarding/account_setup.h"
#include "workspace/ui/onboarding/onboarding_tour.h"
#include "workspace/ui/order_flow/page/order_flow_studio_page.h"
#include "workspace/ui/privacy/account_deletion_page.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/research/company_strategy_library.h"
#include "workspace/ui/research/custom_velk_page.h"
#include "workspace/ui/research/research_page.h"
#include "workspace/ui/scale_up_page/scale_up_page.h"
#include "workspace/ui/shell/workspace_exit.h"
#include "workspace/ui/smart_calendar_page/smart_calendar_page.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/terminal_page/terminal_page.h"

#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace velk::app {

namespace {

// The member page a feature directory route opens in place, or none for a
// route that opens as an extra page.
std::optional<workspace::VelkPage> directoryRoutePage(const QString& route)
{
    if (route == QLatin1String("/app/calendar"))
        return workspace::VelkPage::calendar;
    if (route == QLatin1String("/app/journal"))
        return workspace::VelkPage::journal;
    const std::optional<int> section = workspace::sectionIndexOfPath(route);
    if (section && *section != int(workspace::VelkPage::more))
        return workspace::sectionPage(*section);
    return std::nullopt;
}

QWidget* buildFeatureDirectoryPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (auto* kept = qobject_cast<QScrollArea*>(built); kept && kept->widget()
        && kept->widget()->findChild<ui::DesktopFeatureDirectory*>())
        return kept;
    auto navigate = request.navigate;
    auto open = request.open;
    auto directoryOpen = [navigate, open](const QString& title, const QString& route) {
        if (const std::optional<workspace::VelkPage> page = directoryRoutePage(route); page && navigate)
            navigate(*page);
        else if (open)
            open(title, route);
    };
    // The shell's way out, looked up when pressed: "Leave preview" in the sample.
    auto place = std::make_shared<QPointer<QWidget>>();
    auto leave = [place] {
        if (ui::WorkspaceExit* exit = *place ? ui::WorkspaceExit::of(*place) : nullptr)
            exit->leave();
    };
    const bool preview = request.store && request.store->preview();
    auto* directory = new ui::DesktopFeatureDirectory(directoryOpen, leave, preview, request.parent);
    // The directory lays itself out at its full height: this page scrolls it,
    // on the page's own colour.
    auto* page = new QScrollArea(request.parent);
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setWidget(new ui::DesktopFullWidth(directory));
    page->viewport()->setAutoFillBackground(false);
    page->widget()->setAutoFillBackground(false);
    *place = page;
    return page;
}

// "/app/setup": the full set-up card, active and polling; its actions open
// in the shell as "Account setup".
QWidget* buildAccountSetupPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (!request.store)
        return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::accountSetup, request, built);
    if (auto* card = qobject_cast<ui::AccountSetupCard*>(built); card && card->store() == request.store)
        return card;
    auto open = request.open;
    return new ui::AccountSetupCard(
        *request.store,
        [open](const QString& path) {
            if (open)
                open(QStringLiteral("Account setup"), path);
        },
        {}, request.parent);
}

// The guide under the set-up card; its tasks open as "Velk guide".
QWidget* buildOnboardingTourPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (auto* tour = qobject_cast<ui::VelkOnboardingTour*>(built))
        return tour;
    auto open = request.open;
    return new ui::VelkOnboardingTour(
        [open](const QString& path) {
            if (open)
                open(QStringLiteral("Velk guide"), path);
        },
        request.parent);
}

// A member page (home, trades, history, analytics, More, journal, calendar):
// kept while the store, the view and the embedding stay, with the owner's
// new active flag and navigation.
ui::WorkspacePageBuilder memberPageBuilder(workspace::VelkPage view, ui::WorkspacePageId id)
{
    return [view, id](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
        if (!request.store)
            return ui::WorkspacePageStandIn::build(id, request, built);
        if (auto* page = qobject_cast<ui::NativePage*>(built);
            page && page->store() == request.store && page->page() == view && page->embedded() == request.embedded) {
            page->setNavigate(request.navigate);
            page->setActive(request.active);
            return page;
        }
        return new ui::NativePage(request.store, view, request.embedded, request.active, request.navigate,
                                  request.parent);
    };
}

// Any extra page without a row of its own: the account tools page, held per
// account and whole path.
QWidget* buildToolsPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (!request.store)
        return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::tools, request, built);
    const QString key = request.store->accountId() + QLatin1Char('\n') + request.path;
    if (auto* page = qobject_cast<ui::NativeTools*>(built);
        page && page->store() == request.store && page->property("toolsKey").toString() == key)
        return page;
    ui::NativeToolsOptions options;
    options.embedded = request.embedded;
    options.editSettings = [](QWidget* context, QString title, Json settings) {
        return ui::editSettings(context, std::move(title), std::move(settings));
    };
    auto* page = new ui::NativeTools(request.store, request.title, request.path, std::move(options), request.parent);
    page->setProperty("toolsKey", key);
    return page;
}

// "/app/custom-velk" inside the account tools page: the maker's own
// indicators, with the tools page's heading.
QWidget* buildCustomVelkPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (!request.store)
        return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::customVelk, request, built);
    if (auto* page = qobject_cast<ui::CustomVelkPage*>(built))
        return page;
    return new ui::CustomVelkPage(request.store, false, request.embedded, nullptr, request.parent);
}

// "/app/strategy": in the shell the strategy library, kept while the store
// stays; pushed by the member tools' route the Tessary research page.
QWidget* buildStrategyPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (!request.store)
        return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::strategy, request, built);
    if (request.embedded) {
        if (auto* library = qobject_cast<ui::CompanyStrategyLibrary*>(built); library && &library->store() == request.store)
            return library;
        return new ui::CompanyStrategyLibrary(*request.store, {}, request.parent);
    }
    if (auto* page = qobject_cast<ui::ResearchPage*>(built);
        page && &page->state()->store() == request.store && page->companyStrategy() == QLatin1String("tessary"))
        return page;
    return new ui::ResearchPage(*request.store, QStringLiteral("tessary"), {}, request.parent);
}

// "/app/bots": in the shell the bot studio, kept with the owner's new active
// flag; a pushed "/app/bots?bot=<id>" route the page of that bot.
QWidget* buildBotsPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (!request.store)
        return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::bots, request, built);
    if (request.embedded) {
        if (auto* studio = qobject_cast<ui::DesktopBotStudio*>(built); studio && studio->store() == request.store) {
            studio->setActive(request.active);
            return studio;
        }
        return new ui::DesktopBotStudio(*request.store, request.active, nullptr, request.parent);
    }
    const QString botId = ui::routeBotId(request.path, request.store->selectedBot());
    if (auto* page = qobject_cast<ui::BotWorkspace*>(built); page && page->botId() == botId)
        return page;
    return ui::nativeBotPage(*request.store, botId, request.parent);
}

// "/app/terminal": the chart terminal, kept while the store stays; a kept page
// takes the new active flag, which starts or pauses its loads and live prices.
ui::WorkspacePageBuilder terminalPageBuilder(QPointer<platform::AppLifecycle> lifecycle)
{
    return [lifecycle](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
        if (!request.store)
            return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::terminal, request, built);
        ui::chart_terminal::TerminalPageInputs inputs { request.store, std::nullopt, request.active };
        if (auto* page = qobject_cast<ui::chart_terminal::TerminalPage*>(built);
            page && page->state().inputs().store == request.store) {
            // The shell builds its pages again on every change of the store;
            // only a change of the active flag is news to the page.
            if (page->state().inputs().active != request.active)
                page->setInputs(std::move(inputs));
            return page;
        }
        return new ui::chart_terminal::TerminalPage(std::move(inputs), lifecycle.data(), request.parent);
    };
}

// "/app/order-flow": the order-flow screen, as the shell's page (embedded),
// as the studio pane beside the terminal (embedded, closing through the
// shell's toggle) and pushed by the route table (not embedded). A kept page
// keeps its streams and layout; another store or embedding makes a new one.
QWidget* buildOrderFlowPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (!request.store)
        return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::orderFlow, request, built);
    if (auto* page = qobject_cast<order_flow::OrderFlowStudioPage*>(built); page && &page->store() == request.store
        && page->embedded() == request.embedded && page->hasClose() == static_cast<bool>(request.close))
        return page;
    return new order_flow::OrderFlowStudioPage(*request.store, request.embedded, request.close, {}, request.parent);
}

// "/app/smart-calendar": the news calendar, kept while the store stays; the
// classic host's link carries the release to put on top as "event".
QWidget* buildSmartCalendarPage(const ui::WorkspacePageRequest& request, QWidget* built)
{
    if (!request.store)
        return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::smartCalendar, request, built);
    std::optional<QString> eventId;
    const QUrlQuery query(QUrl(request.path).query());
    if (query.hasQueryItem(QStringLiteral("event")))
        eventId = query.queryItemValue(QStringLiteral("event"), QUrl::FullyDecoded);
    if (auto* page = qobject_cast<ui::SmartCalendarPage*>(built)) {
        page->setInputs(*request.store, request.embedded, eventId);
        return page;
    }
    return new ui::SmartCalendarPage(*request.store, request.embedded, eventId, request.parent);
}

} // namespace

void installWorkspacePageBuilders(ui::WorkspacePages& pages, platform::AppLifecycle* lifecycle)
{
    pages.setBuilder(ui::WorkspacePageId::more,
                     [](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
                         // Without a store the directory alone still opens the shell's pages.
                         if (!request.store)
                             return buildFeatureDirectoryPage(request, built);
                         return memberPageBuilder(workspace::VelkPage::more, ui::WorkspacePageId::more)(request,
                                                                                                           built);
                     });
    pages.setBuilder(ui::WorkspacePageId::dashboard,
                     memberPageBuilder(workspace::VelkPage::dashboard, ui::WorkspacePageId::dashboard));
    pages.setBuilder(ui::WorkspacePageId::positions,
                     memberPageBuilder(workspace::VelkPage::positions, ui::WorkspacePageId::positions));
    pages.setBuilder(ui::WorkspacePageId::history,
                     memberPageBuilder(workspace::VelkPage::history, ui::WorkspacePageId::history));
    pages.setBuilder(ui::WorkspacePageId::analytics,
                     memberPageBuilder(workspace::VelkPage::analytics, ui::WorkspacePageId::analytics));
    pages.setBuilder(ui::WorkspacePageId::journal,
                     memberPageBuilder(workspace::VelkPage::journal, ui::WorkspacePageId::journal));
    pages.setBuilder(ui::WorkspacePageId::calendar,
                     memberPageBuilder(workspace::VelkPage::calendar, ui::WorkspacePageId::calendar));
    pages.setBuilder(ui::WorkspacePageId::tools, buildToolsPage);
    pages.setBuilder(ui::WorkspacePageId::bots, buildBotsPage);
    pages.setBuilder(ui::WorkspacePageId::customVelk, buildCustomVelkPage);
    pages.setBuilder(ui::WorkspacePageId::strategy, buildStrategyPage);
    pages.setBuilder(ui::WorkspacePageId::terminal, terminalPageBuilder(lifecycle));
    pages.setBuilder(ui::WorkspacePageId::accountSetup, buildAccountSetupPage);
    pages.setBuilder(ui::WorkspacePageId::onboardingTour, buildOnboardingTourPage);
    pages.setBuilder(ui::WorkspacePageId::smartCalendar, buildSmartCalendarPage);
    pages.setBuilder(ui::WorkspacePageId::orderFlow, buildOrderFlowPage);
    // The scale-up planner over the store's client, kept while that client stays.
    pages.setBuilder(ui::WorkspacePageId::scaleUp,
                     [](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
                         if (!request.store)
                             return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::scaleUp, request, built);
                         if (auto* page = qobject_cast<ui::scale_up::ScaleUpPage*>(built);
                             page && page->api() == &request.store->api())
                             return page;
                         auto* page = new ui::scale_up::ScaleUpPage(request.store->api(), request.parent);
                         if (request.store->preview())
                             page->showSignInNeeded();
                         return page;
                     });

    // The members' timeline, kept across the shell's rebuilds while it
    // belongs to the same store and member.
    pages.setBuilder(ui::WorkspacePageId::feed,
                     [](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
                         if (!request.store)
                             return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::feed, request, built);
                         const workspace::VelkStore& store = *request.store;
                         const QString member = store.signedIn() && !store.preview() ? store.owner() : QString();
                         if (auto* page = qobject_cast<ui::QuenzarFeedPage*>(built);
                             page && page->store() == request.store && page->state().owner() == member)
                             return page;
                         return new ui::QuenzarFeedPage(*request.store, {}, ui::QuenzarFeedOpeners::standard(),
                                                        ui::QuenzarFeedPage::defaultSupportEmail, request.parent);
                     });

    // The academy shelf over the store; the shell keys it by the member, so
    // a kept page always belongs to the same store.
    pages.setBuilder(ui::WorkspacePageId::academy,
                     [](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
                         if (!request.store)
                             return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::academy, request, built);
                         if (auto* page = qobject_cast<ui::academy::AcademyPage*>(built);
                             page && page->store() == request.store)
                             return page;
                         return new ui::academy::AcademyPage(*request.store, {}, request.parent);
                     });

    // The private fund over the store, kept while the store stays; the shell
    // keys it by the member, so another member never sees this one's state.
    pages.setBuilder(ui::WorkspacePageId::fund,
                     [](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
                         if (!request.store)
                             return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::fund, request, built);
                         if (auto* page = qobject_cast<ui::PrivateFundPage*>(built);
                             page && page->store() == request.store)
                             return page;
                         return new ui::PrivateFundPage(*request.store, request.chat, {}, nullptr, nullptr,
                                                        request.parent);
                     });

    // The affiliate programme over the store's client, kept while that client stays.
    pages.setBuilder(ui::WorkspacePageId::affiliates,
                     [](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
                         if (!request.store)
                             return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::affiliates, request, built);
                         if (auto* page = qobject_cast<ui::affiliates::AffiliatesPage*>(built);
                             page && page->api() == &request.store->api())
                             return page;
                         auto* page = new ui::affiliates::AffiliatesPage(request.store->api(), {}, request.parent);
                         if (request.store->preview())
                             page->showSignInNeeded();
                         return page;
                     });

    // The inbox over the member's activity, which both workspaces provide
    // (the sample's has no member and reads nothing).
    pages.setBuilder(ui::WorkspacePageId::notifications,
                     [](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
                         workspace::MemberActivity* activity = workspace::MemberActivityScope::of(request.parent);
                         if (!activity || !request.store)
                             return ui::WorkspacePageStandIn::build(ui::WorkspacePageId::notifications, request, built);
                         auto* page = qobject_cast<ui::MemberNotificationsPage*>(built);
                         if (!page) {
                             page = new ui::MemberNotificationsPage(*activity, *request.store, request.embedded,
                                                                    request.parent);
                             page->setFeedOpener(&ui::openFeedNotice);
                         }
                         return page;
                     });

    // Only a signed-in member can ask for the deletion of the account; the
    // sample workspace offers no such page.
    pages.setBuilder(ui::WorkspacePageId::accountDeletion,
                     [](const ui::WorkspacePageRequest& request, QWidget* built) -> QWidget* {
                         if (!request.store || request.store->preview() || !request.store->signedIn())
                             return nullptr;
                         if (auto* page = qobject_cast<ui::AccountDeletionPage*>(built))
                             return page;
                         return new ui::AccountDeletionPage(*request.store, request.parent);
                     });
}

} // namespace velk::app
