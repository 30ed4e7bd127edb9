/*
 * Shows one member view, chosen by a VelkPage, and keeps it in step with the store. A store change
 * runs through scheduleRebuild() to rebuild(), which asks buildView() for fresh section widgets
 * and puts them into a DesktopSections that stays for the page's life. First reads go through
 * scheduleRead(), which leaves them until after the frame and starts none for an inactive page.
 * The store is held weakly, so deferred work checks it again before use, and a page without a
 * store still builds.
 */
#include "workspace/ui/native_pages/native_page.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/feature_directory/desktop_feature_directory.h"
#include "workspace/ui/member/member_failures.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/workspace_exit.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/post_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

QString memberPageTitle(workspace::VelkPage page)
{
    switch (page) {
    case workspace::VelkPage::dashboard:
        return QStringLiteral("Dashboard");
    case workspace::VelkPage::positions:
        return QStringLiteral("Positions");
    case workspace::VelkPage::history:
        return QStringLiteral("History");
    case workspace::VelkPage::calendar:
        return QStringLiteral("P&L Calendar");
    case workspace::VelkPage::analytics:
        return QStringLiteral("Analytics");
    case workspace::VelkPage::journal:
        return QStringLiteral("Journal");
    default:
        return QStringLiteral("All features");
    }
}

} // namespace

// Matches the whole path exactly, case included. Anything else, even a known path with a query
// behind it, gives no page, and openFromDirectory() then passes it to openWorkspace().
std::optional<workspace::VelkPage> NativePage::directoryPage(const QString& path)
{
    static const QList<std::pair<QString, workspace::VelkPage>> table{
        {QStringLiteral("/app/overview"), workspace::VelkPage::dashboard},
        {QStringLiteral("/app/positions"), workspace::VelkPage::positions},
        {QStringLiteral("/app/history"), workspace::VelkPage::history},
        {QStringLiteral("/app/analytics"), workspace::VelkPage::analytics},
        {QStringLiteral("/app/calendar"), workspace::VelkPage::calendar},
        {QStringLiteral("/app/journal"), workspace::VelkPage::journal},
        {QStringLiteral("/app/terminal"), workspace::VelkPage::terminal},
        {QStringLiteral("/app/strategy"), workspace::VelkPage::strategy},
        {QStringLiteral("/app/bots"), workspace::VelkPage::bots},
    };
    for (const auto& [entry, page] : table) {
        if (entry == path)
            return page;
    }
    return std::nullopt;
}

NativePage::NativePage(workspace::VelkStore* store, workspace::VelkPage page, bool embedded, bool active,
                       Navigate navigate, QWidget* parent)
    : QWidget(parent), _store(store), _page(page), _embedded(embedded), _active(active), _navigate(std::move(navigate))
{
    setObjectName(QStringLiteral("native-page"));
    setProperty("velkPage", workspace::velkPageName(page));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _holder = new QWidget;
    auto* holderRow = new QHBoxLayout(_holder);
    holderRow->setContentsMargins(20, 16, 20, 24);
    QPointer<workspace::VelkStore> storeRef = _store;
    // The refresh may be asked for after the store is gone, so the callback holds a weak pointer
    // and then simply finishes.
    _list = new RefreshList(_holder, [storeRef]() -> QCoro::Task<void> {
        if (storeRef)
            co_await storeRef->refresh();
    });
    _list->setObjectName(QStringLiteral("native-page-list:") + workspace::velkPageName(page));
    root->addWidget(_list);
    if (_store) {
        connect(_store, &workspace::VelkStore::changed, this, &NativePage::scheduleRebuild);
        platform::AppLifecycle& lifecycle = _store->api().lifecycle();
        // stateChanged reports only later changes, so the present state is read once here, before
        // the first rebuild.
        _readsAllowed = workspace::VelkApi::workspaceReadsAllowed(lifecycle.state());
        connect(&lifecycle, &platform::AppLifecycle::stateChanged, this, &NativePage::lifecycleChanged);
    }
    // Comes last: rebuild() needs the holder's layout, and the views it builds may already ask for
    // reads.
    rebuild();
}

NativePage::~NativePage() = default;

void NativePage::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    // Forgetting the key lets the history views decide anew whether to read. The rebuild that
    // follows also gives the views a chance to start the first reads that scheduleRead() refused
    // while the page was inactive.
    _ensuredHistoryKey.reset();
    rebuild();
}

void NativePage::scheduleRebuild()
{
    // The change may come from a control of the view itself (the account
    // picker, sign-out): the view is replaced once that control is done.
    if (_rebuildPending)
        return;
    // Several store changes before the next frame share one rebuild.
    _rebuildPending = true;
    postFrame(this, [this] {
        // Cleared before rebuilding, so a change reported during the rebuild schedules another one
        // instead of being lost.
        _rebuildPending = false;
        rebuild();
    });
}

void NativePage::rebuild()
{
    QList<QWidget*> views = buildView();
    // An embedded page goes without its leading heading. The heading is taken out of the list
    // before the sections see it, and can be deleted at once because nothing has adopted it yet.
    if (_embedded && !views.isEmpty() && qobject_cast<PageHeading*>(views.first())) {
        delete views.takeFirst();
    }
    // Only the first build creates the container and places it in the holder. Later builds swap
    // its children, so the list around them is never replaced.
    if (!_sections) {
        _sections = new DesktopSections(views);
        _sections->setObjectName(QStringLiteral("native-page-sections"));
        // Wider space goes to the stretches at the sides: a holder of 1880 leaves 1840 inside its
        // 20-pixel margins, the sections take 1480 and each side gets 180.
        _sections->setMaximumWidth(1480);
        // Centred by the stretches on either side: a horizontal alignment
        // would hold the sections to their size hint instead of the width.
        auto* holderRow = static_cast<QHBoxLayout*>(_holder->layout());
        holderRow->addStretch(0);
        holderRow->addWidget(_sections, 1, Qt::AlignTop);
        holderRow->addStretch(0);
    } else {
        _sections->setChildren(views);
    }
}

QList<QWidget*> NativePage::buildView()
{
    // The old combo box belongs to the views about to be replaced, and not every view builds a new
    // one; without the reset accountPicker() could hand out a deleted widget.
    _picker = nullptr;
    switch (_page) {
    case workspace::VelkPage::dashboard:
        return dashboard();
    case workspace::VelkPage::positions:
        return positions();
    case workspace::VelkPage::more:
        return more();
    case workspace::VelkPage::journal:
        return journal();
    case workspace::VelkPage::history:
        return history(false);
    case workspace::VelkPage::calendar:
        return history(true);
    case workspace::VelkPage::analytics:
        return analytics();
    default:
        // The other kinds have pages of their own, which the page table
        // builds instead; this page names the kind it was made for.
        return {new PageHeading(memberPageTitle(_page), QString())};
    }
}

// Returns null when there is nothing to choose: embedded, no store, billing not read yet, or no
// approved account. Callers must test for it. It starts no read itself, so a view that wants the
// picker has to ensure "billing".
QWidget* NativePage::buildAccountPicker()
{
    if (_embedded || !_store)
        return nullptr;
    const std::shared_ptr<workspace::Resource> billing = _store->resource(QStringLiteral("billing"));
    if (!billing->data)
        return nullptr;
    QList<Json> approved;
    for (const Json& account : models::objects(*billing->data, "accounts")) {
        if (models::isText(models::field(account, "status"), "approved"))
            approved << account;
    }
    if (approved.isEmpty())
        return nullptr;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("Trading account"), box);
    setTextRole(label, TextRole::labelSmall);
    column->addWidget(label);
    _picker = new QComboBox(box);
    _picker->setObjectName(QStringLiteral("native-page-account-picker"));
    _picker->setProperty("identity", _store->accountId());
    _picker->addItem(QStringLiteral("Selected Velk account"), QString());
    for (const Json& account : approved) {
        _picker->addItem(models::textValue(account, "broker", QString()) + QStringLiteral(" · ")
                             + models::textValue(account, "login", QString()),
                         models::textValue(account, "id", QString()));
    }
    // The leading entry sits at index 0, so the second approved account is found at index 2. An
    // account that is not in the list gives -1 and falls back to the leading entry.
    const int current = _picker->findData(_store->accountId());
    _picker->setCurrentIndex(current >= 0 ? current : 0);
    QPointer<workspace::VelkStore> storeRef = _store;
    QComboBox* picker = _picker;
    // activated fires for a member's choice but not for setCurrentIndex(), so building the picker
    // does not set the account again. The raw picker pointer holds because the combo box is itself
    // the sender.
    connect(_picker, qOverload<int>(&QComboBox::activated), this, [storeRef, picker](int index) {
        if (!storeRef || index < 0)
            return;
        storeRef->setAccount(picker->itemData(index).toString());
    });
    column->addWidget(_picker);
    return box;
}

QList<QWidget*> NativePage::more()
{
    // Hands back the same widget on later builds. Should it have been destroyed meanwhile, the
    // QPointer is null and a new directory is built.
    if (_moreView)
        return {_moreView.data()};
    QPointer<NativePage> self(this);
    auto* directory = new DesktopFeatureDirectory(
        [self](const QString& title, const QString& path) {
            if (self)
                self->openFromDirectory(title, path);
        },
        [self] {
            if (self) {
                // The returned task is dropped and the coroutine runs on by itself, so nobody here
                // would see its failure; signOut() reports that on its own.
                auto leaving = self->signOut();
                Q_UNUSED(leaving);
            }
        },
        _store && _store->preview());
    _moreView = new DesktopFullWidth(directory);
    return {_moreView.data()};
}

void NativePage::openFromDirectory(const QString& title, const QString& path)
{
    // A path with a member page ends here even when no navigation callback is set; it does not
    // fall through to openWorkspace().
    if (const std::optional<workspace::VelkPage> page = directoryPage(path)) {
        if (_navigate)
            _navigate(*page);
        return;
    }
    if (!_store)
        return;
    auto opening = openWorkspace(this, *_store, title, path);
    Q_UNUSED(opening);
}

// Returns true only when a read was queued. The resource is judged now and the read runs after the
// frame, which keeps loading out of the view that is still being built.
bool NativePage::scheduleRead(const QString& key, std::function<void(workspace::VelkStore&)> read)
{
    if (!_active || !_store)
        return false;
    const std::shared_ptr<workspace::Resource> resource = _store->resource(key);
    // An error blocks the read just as data does; otherwise a failed read could be started again
    // by every rebuild. Trying again is left to a refresh or an explicit retry.
    if (resource->data || resource->error || resource->loading)
        return false;
    QPointer<workspace::VelkStore> storeRef = _store;
    postFrame(this, [storeRef, read = std::move(read)] {
        if (storeRef)
            read(*storeRef);
    });
    return true;
}

bool NativePage::ensure(const QString& key, const QString& path)
{
    return scheduleRead(key, [key, path](workspace::VelkStore& store) {
        auto loading = store.load(key, path);
        Q_UNUSED(loading);
    });
}

bool NativePage::ensureLive()
{
    if (!_store)
        return false;
    // The null test above is needed although scheduleRead() repeats it, because the key itself is
    // asked of the store.
    return scheduleRead(_store->liveKey(), [](workspace::VelkStore& store) {
        auto loading = store.loadLive();
        Q_UNUSED(loading);
    });
}

bool NativePage::ensureHome()
{
    if (!_store)
        return false;
    // This one resource, the review of the home period, decides for the whole of loadHome().
    return scheduleRead(_store->reviewPeriodKey(_store->homePeriod()), [](workspace::VelkStore& store) {
        auto loading = store.loadHome();
        Q_UNUSED(loading);
    });
}

// Unlike the ensure methods this reads again even when data is present, and at once instead of
// after the frame. The four reads are started without waiting for one another.
void NativePage::refreshCompletedDashboard()
{
    if (!_store || !_active || _page != workspace::VelkPage::dashboard || !_readsAllowed)
        return;
    workspace::LoadOptions forced;
    forced.force = true;
    auto billing = _store->load(QStringLiteral("billing"), QStringLiteral("/api/billing"), forced);
    auto slots = _store->load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary"), forced);
    auto home = _store->loadHome(true, true);
    auto live = _store->loadLive(true, true);
    Q_UNUSED(billing);
    Q_UNUSED(slots);
    Q_UNUSED(home);
    Q_UNUSED(live);
}

QCoro::Task<void> NativePage::signOut()
{
    QPointer<NativePage> self(this);
    // A host that gave its own way out (the sample workspace's "Leave
    // preview") takes it; otherwise the store signs out.
    if (const WorkspaceExit* exit = WorkspaceExit::of(this); exit && exit->hostGiven()) {
        exit->leave();
        co_return;
    }
    // The page may be destroyed while the store signs out, so after the wait only the local weak
    // pointer to the page is used.
    QPointer<workspace::VelkStore> store = _store;
    if (!store)
        co_return;
    std::exception_ptr failure;
    try {
        co_await store->signOut();
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is shown only if the page still exists to carry the snack bar.
    if (failure && self)
        VelkSnackBar::show(self, failureSentence(failure));
}

void NativePage::lifecycleChanged(platform::AppLifecycle::State state)
{
    _readsAllowed = workspace::VelkApi::workspaceReadsAllowed(state);
    // Coming back to the foreground makes a history page decide again whether its data needs
    // reading; other pages only take over the new flag.
    if (state == platform::AppLifecycle::State::resumed && desktopHistoryPage()) {
        _ensuredHistoryKey.reset();
        ensureHistory();
    }
}

// Out of line: the type is complete only here.
workspace::VelkStore* NativePage::store() const
{
    return _store;
}

} // namespace velk::ui

#include "moc_native_page.cpp"
