/*
 * Shows a creator's profile in one of three forms and keeps it in step with the store, the host's
 * options and its own reads. load() fills _data, _profile and _error, saved() sets _notice, and
 * both lead to sync(), which picks the form and builds or updates its view. When the form changes,
 * clearViews() drops the old views first. The first read waits for a posted frame, and a running
 * count lets the newest read alone store its result. Callbacks and waits hold guarded pointers,
 * since the page or the store may go first.
 */
#include "workspace/ui/creator_profile/creator_profile.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/account/account_overview.h"
#include "workspace/ui/components/titled_page.h"
#include "workspace/ui/creator_profile/creator_profile_editor.h"
#include "workspace/ui/creator_profile/creator_profile_page.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_card_sharing/trader_card_sharing.h"
#include "workspace/ui/trader_profile/trader_profile_head.h"
#include "workspace/ui/trader_social/trader_screens.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// Cut down to the first of the month so that the value is the same on each day of it: a clock on
// the 17th gives the 1st. syncOverview uses it both for the history key and for the load, so the
// two must come from one call.
QDate creatorMonth(const workspace::VelkStore& store)
{
    const QDate today = models::cambodiaNow(store.clock()).date();
    return QDate(today.year(), today.month(), 1);
}

// The profile inside a read's reply: its "profile" map when it has one, else
// the reply itself as a map.
Json creatorProfileOf(const Json& reply)
{
    // A "profile" that is missing, null or a list is no object, so the reply itself is then taken
    // as the profile.
    const Json& inner = models::field(reply, "profile");
    return inner.is_object() ? inner : models::object(reply);
}

} // namespace

NativeCreatorProfile::NativeCreatorProfile(workspace::VelkStore* store, NativeCreatorProfileOptions options,
                                           QWidget* parent)
    : QWidget(parent), _store(store), _options(std::move(options))
{
    setObjectName(QStringLiteral("creator-profile"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    auto* bar = new QHBoxLayout;
    _back = new QPushButton(glyphIcon(icons::chevronLeft, themeOf(this).muted()), QStringLiteral("Back"), this);
    _back->setObjectName(QStringLiteral("creator-profile-back"));
    _back->setAutoDefault(true);
    setButtonKind(_back, ButtonKind::text);
    // The callback is looked up at the click, not at construction, because setOptions may have
    // replaced or removed it since.
    connect(_back, &QPushButton::clicked, this, [this] {
        if (_options.back)
            _options.back();
    });
    bar->addWidget(_back);
    bar->addStretch(1);
    _refresh = new QPushButton(glyphIcon(icons::refreshCw, themeOf(this).muted()), QStringLiteral("Refresh"), this);
    _refresh->setObjectName(QStringLiteral("creator-profile-refresh"));
    _refresh->setAutoDefault(true);
    setButtonKind(_refresh, ButtonKind::text);
    QPointer<NativeCreatorProfile> self(this);
    connect(_refresh, &QPushButton::clicked, this, [self]() {
        if (!self || !self->_options.refresh)
            return;
        // The host's reload and the profile's run side by side; the button
        // comes back when both have ended.
        [](QPointer<NativeCreatorProfile> view) -> QCoro::Task<void> {
            // The page goes in as a parameter, not a capture: the closure is a temporary, while
            // parameters live on in the coroutine's frame. The copied callback likewise survives a
            // setOptions that replaces _options during the wait.
            const auto refresh = view->_options.refresh;
            view->_refresh->setEnabled(false);
            // Both tasks are started before either is awaited, which is what makes them overlap.
            QCoro::Task<void> hosts = refresh();
            QCoro::Task<void> own = view->load();
            co_await std::move(own);
            co_await std::move(hosts);
            // The page may have been destroyed during the waits, so its button is touched only
            // after this check.
            if (view)
                view->_refresh->setEnabled(true);
        }(self);
    });
    bar->addWidget(_refresh);
    _column->addLayout(bar);
    if (_store)
        connect(_store, &workspace::VelkStore::changed, this, &NativeCreatorProfile::sync);
    // Builds the view from the still empty state, so the page has something to show, with loaded()
    // false, before the first read.
    sync();
    postFrame(this, [self] {
        if (self) {
            // Letting go of the task does not stop it: the coroutine runs on by itself, and load()
            // guards its own state.
            auto reading = self->load();
            Q_UNUSED(reading);
        }
    });
}

NativeCreatorProfile::~NativeCreatorProfile()
{
    // An open editor sits in a panel that may be a window of its own, and it edits this page, so
    // it is closed with it. If the panel shares this page's window, closing that window would take
    // the host down too, hence the comparison.
    if (_editor) {
        if (QWidget* panel = _editor->window(); panel && panel != window())
            panel->close();
    }
}

AccountOverview* NativeCreatorProfile::overview() const { return _overview; }
CreatorFullPage* NativeCreatorProfile::fullPage() const { return _full; }
CreatorProfileEditor* NativeCreatorProfile::editor() const { return _editor; }
TraderProfileHeader* NativeCreatorProfile::publicHeader() const { return _header; }
// Null unless the full page is the form on show.
QWidget* NativeCreatorProfile::privateSettings() const { return _full ? _full->settingsBox() : nullptr; }

void NativeCreatorProfile::setOptions(NativeCreatorProfileOptions options)
{
    // Both comparisons need the old options, so they come before the move. CreatorFullPage
    // receives the private settings only when it is built, so a changed list means dropping the
    // view and letting sync() build another.
    const bool handleChanged = options.handle != _options.handle;
    if (_full && _options.privateSettings != options.privateSettings)
        clearViews();
    _options = std::move(options);
    sync();
    // Of the options, the handle alone decides what load() asks for, so other changes are redrawn
    // without a new read.
    if (handleChanged) {
        auto reading = load();
        Q_UNUSED(reading);
    }
}

void NativeCreatorProfile::setShowSettings(bool show)
{
    if (_showSettings == show)
        return;
    _showSettings = show;
    sync();
}

QCoro::Task<void> NativeCreatorProfile::load()
{
    if (!_store)
        co_return;
    QPointer<NativeCreatorProfile> self(this);
    QPointer<workspace::VelkStore> store = _store;
    // Takes a number for this read. With reads 4 and 5 under way, read 4 comes back to find _reads
    // at 5 and stops, whichever reply arrives first. The count also rises before the early returns
    // below, so those calls retire an earlier read as well.
    const quint64 read = ++_reads;
    if (store->preview()) {
        // The sample workspace has no service: its own profile is an empty
        // one, read at once, so that the page shows as for a new member.
        _data = Json{{"profile", Json::object()}};
        // _data holds one key and so counts as loaded, while the profile itself stays empty.
        _profile = Json::object();
        _error.clear();
        sync();
        co_return;
    }
    if (!store->signedIn())
        co_return;
    workspace::Query query;
    // Without a handle the query asks for the member's own profile.
    if (_options.handle) {
        query.insert(QStringLiteral("view"), QStringLiteral("public-profile"));
        query.insert(QStringLiteral("handle"), *_options.handle);
    } else {
        query.insert(QStringLiteral("view"), QStringLiteral("profile"));
    }
    // The exception is carried out of the handler so that the check for an overtaken read covers
    // failures as well as replies.
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await store->api().get(profilePath, std::move(query));
    } catch (...) {
        failure = std::current_exception();
    }
    // A read that another one has overtaken ends without effect: a read
    // started before a save must not put the old profile back after the
    // save's own reload.
    if (!self || read != self->_reads)
        co_return;
    if (failure) {
        // _data and _profile keep their last good values: a page that was loaded stays loaded and
        // shows the error beside them.
        _error = failureSentence(failure);
    } else {
        // Must run before the next line moves the reply away. _data wraps the whole reply under
        // one key, so even an empty reply makes loaded() true.
        _profile = creatorProfileOf(reply);
        _data = Json{{"profile", std::move(reply)}};
        _error.clear();
    }
    sync();
}

QString NativeCreatorProfile::editName() const
{
    // An empty name counts as none, so the member's name steps in, and noText when there is no
    // member either.
    const QString own = models::textValue(_profile, "name", QString());
    if (!own.isEmpty())
        return own;
    return _store && _store->member() ? models::textValue(*_store->member(), "name") : models::noText;
}

QCoro::Task<void> NativeCreatorProfile::edit()
{
    // The editor fills its fields from the profile once, when built, so it has to wait for a
    // loaded one. _editor is set while the panel is being built and clears itself when the editor
    // is destroyed, which allows the next opening.
    if (_editor || !loaded())
        co_return;
    QCoro::Task<void> editing = CreatorProfileEditor::open(this);
    // Nothing after this wait touches the page, which may be gone by then.
    co_await std::move(editing);
}

std::function<void()> NativeCreatorProfile::editAction()
{
    return [self = QPointer<NativeCreatorProfile>(this)] {
        if (self) {
            auto editing = self->edit();
            Q_UNUSED(editing);
        }
    };
}

void NativeCreatorProfile::saved()
{
    // Once set, this notice takes the place of the host's status in the overview.
    _notice = savedNotice;
    sync();
}

void NativeCreatorProfile::viewPublic(const QString& handle)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !_store)
        return;
    // The builder captures the store and the handle, not this page, so it does not depend on the
    // page still being there when it runs.
    QPointer<workspace::VelkStore> store = _store;
    navigator->push(workspacePageRoute(this, [store, handle](QWidget* parent) -> QWidget* {
        auto* frame = new TitledPage(QStringLiteral("Trader profile"), parent);
        auto* scroll = new QScrollArea(frame->body());
        scroll->setObjectName(QStringLiteral("creator-public-scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Only the handle is set: that selects the public form and leaves the Back and Refresh
        // buttons hidden, the frame having its own way back.
        NativeCreatorProfileOptions options;
        options.handle = handle;
        // Made without a parent: the holder's layout adopts the page, the scroll area the holder,
        // and the frame the scroll area.
        auto* page = new NativeCreatorProfile(store, std::move(options));
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(24, 20, 24, 20);
        column->addWidget(page);
        column->addStretch(1);
        scroll->setWidget(holder);
        frame->setPage(scroll);
        return frame;
    }));
}

void NativeCreatorProfile::studio()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !_store)
        return;
    // The custom-indicator library comes from the program's table of page
    // builders (the research screens sit above this page), asked for as a
    // pushed page: not embedded, so with both of its display flags off.
    QPointer<workspace::VelkStore> store = _store;
    // The table is checked again when the route is built, since it may have gone by then.
    QPointer<WorkspacePages> table(WorkspacePages::of(this));
    navigator->push(workspacePageRoute(this, [store, table](QWidget* parent) -> QWidget* {
        WorkspacePageRequest request;
        request.store = store;
        request.path = QStringLiteral("/app/custom-velk");
        request.title = QStringLiteral("Quenzar toolkit");
        request.parent = parent;
        request.embedded = false;
        request.active = true;
        QWidget* page = table ? table->build(WorkspacePageId::customVelk, request, nullptr) : nullptr;
        return page ? page : WorkspacePageStandIn::build(WorkspacePageId::customVelk, request, nullptr);
    }));
}

void NativeCreatorProfile::clearViews()
{
    for (QWidget* view : std::initializer_list<QWidget*>{_overview, _full, _header, _publicError}) {
        if (view) {
            // deleteLater() leaves the widget in place until the event loop runs, so it is hidden
            // now to keep old and new views from showing together. The late deletion also spares a
            // view whose own signal led here.
            view->hide();
            view->deleteLater();
        }
    }
    // Cleared at once, not when the deletion happens, so that the sync functions see no view and
    // build a new one. _publicError is a plain pointer and would otherwise dangle.
    _overview = nullptr;
    _full = nullptr;
    _header = nullptr;
    _publicError = nullptr;
}

void NativeCreatorProfile::sync()
{
    _back->setVisible(bool(_options.back));
    _refresh->setVisible(bool(_options.refresh));
    // The order matters: a handle wins over a settings card. The card is a guarded pointer, so
    // once the host destroys it the next sync falls through to the full page.
    if (_options.handle)
        syncPublic();
    else if (_options.settings)
        syncOverview();
    else
        syncFullPage();
}

void NativeCreatorProfile::syncPublic()
{
    if (_overview || _full)
        clearViews();
    // Made before the header, so the column places the error above it.
    if (!_publicError) {
        _publicError = new QLabel(this);
        _publicError->setObjectName(QStringLiteral("creator-public-error"));
        _publicError->setTextFormat(Qt::PlainText);
        _publicError->setWordWrap(true);
        _publicError->setFont(velkFont(themeOf(this), 12));
        setTextColour(_publicError, velkTone(this, QColor(0xFFC3465B)));
        _publicError->setContentsMargins(0, 0, 0, 12);
        _column->addWidget(_publicError);
    }
    _publicError->setText(_error);
    _publicError->setVisible(!_error.isEmpty());
    TraderProfileHeaderInputs inputs;
    inputs.store = _store;
    inputs.profile = _profile;
    inputs.profileLoaded = loaded();
    // Failed means that no profile was ever read. When a later read fails, the label shows the
    // error and the header keeps the profile it has.
    inputs.profileFailed = !loaded() && !_error.isEmpty();
    inputs.own = false;
    if (_header) {
        _header->setInputs(std::move(inputs));
    } else {
        _header = new TraderProfileHeader(std::move(inputs), this);
        _column->addWidget(_header);
    }
}

void NativeCreatorProfile::syncOverview()
{
    // _publicError needs no test here, as syncPublic makes it together with the header.
    if (_full || _header)
        clearViews();
    if (!_store)
        return;
    workspace::VelkStore* store = _store;
    const bool sample = store->preview();
    const QDate month = creatorMonth(*store);
    const std::shared_ptr<workspace::Resource> monthRead = store->resource(store->monthHistoryKey(month));

    AccountOverviewInputs inputs;
    QPointer<workspace::VelkStore> storeRef(store);
    QPointer<NativeCreatorProfile> self(this);
    // The sample workspace has no service to ask, so these three inputs stay unset there.
    if (!sample) {
        inputs.readTrader = [storeRef](QString id) -> QCoro::Task<Json> {
            // A closed store becomes an ordinary service error for the caller to show, in place of
            // a call through a dead pointer.
            if (!storeRef)
                throw workspace::VelkApiError(QStringLiteral("This workspace was closed."));
            workspace::Query query;
            query.insert(QStringLiteral("trader"), id);
            co_return co_await storeRef->api().get(feedPath, std::move(query));
        };
        inputs.readPosts = [storeRef]() -> QCoro::Task<Json> {
            if (!storeRef)
                throw workspace::VelkApiError(QStringLiteral("This workspace was closed."));
            workspace::Query query;
            query.insert(QStringLiteral("mine"), QStringLiteral("1"));
            co_return co_await storeRef->api().get(feedPath, std::move(query));
        };
        inputs.cardTop = [storeRef](QWidget* context, const Json& trader, std::function<void()> reread) -> QWidget* {
            // The card may outlast this call, so the preview action guards both its place and the
            // store, and the trader is copied into shared storage below.
            QPointer<QWidget> place(context);
            auto preview = [place, storeRef] {
                if (place && storeRef)
                    openTraderProfilePreview(place, *storeRef);
            };
            return new TraderCardSharing(storeRef, std::make_shared<const Json>(trader), std::move(reread),
                                         std::move(preview));
        };
    }
    inputs.openList = [self, storeRef](QString id, bool followers) -> QCoro::Task<void> {
        if (self && storeRef)
            co_await openTraderList(self, *storeRef, followers, std::move(id));
    };
    inputs.member = _options.member.is_object() ? _options.member : Json::object();
    inputs.profile = _profile;
    inputs.profileLoaded = loaded();
    inputs.summary = _options.summary;
    inputs.month = monthRead->data;
    // Data already held for the month hides a later error; the message is passed on only when
    // there is nothing to show.
    if (!monthRead->data && monthRead->error)
        inputs.monthError = monthRead->error->message();
    inputs.loadMonth = [storeRef, month] {
        if (storeRef) {
            auto loading = storeRef->loadHistoryMonth(month, true);
            Q_UNUSED(loading);
        }
    };
    inputs.settings = _options.settings;
    // Offered under the same condition that edit() checks, so the action is not shown while it
    // would do nothing.
    if (loaded())
        inputs.onEdit = editAction();
    // A profile without a handle has no public address to open, so the action stays unset.
    if (const QString handle = models::textValue(_profile, "handle", QString()); !handle.isEmpty()) {
        inputs.onPublic = [self, handle] {
            if (self)
                self->viewPublic(handle);
        };
    }
    inputs.onRetry = [self] {
        if (self) {
            auto reading = self->load();
            Q_UNUSED(reading);
        }
    };
    // An empty function stands in for a missing one, so the overview can call it without a check.
    inputs.openRoute = _options.openRoute ? _options.openRoute : [](const QString&) {};
    // The host says what the page is (the tools page marks the sample above the
    // overview itself), so the overview adds no mark of its own.
    inputs.notice = _notice.isEmpty() ? _options.status : _notice;
    inputs.error = _error;
    // Borrowed from the store, so the pointer is good only while the store lives.
    inputs.clock = &store->clock();
    // A standing overview takes the new inputs in place, so a store change does not rebuild it.
    if (_overview) {
        _overview->setInputs(std::move(inputs));
    } else {
        _overview = new AccountOverview(std::move(inputs), this);
        _column->addWidget(_overview);
    }
}

void NativeCreatorProfile::syncFullPage()
{
    if (_overview || _header || _publicError)
        clearViews();
    // The private settings are handed over here and not again, which is why setOptions clears this
    // view when they change.
    if (!_full) {
        _full = new CreatorFullPage(this, _options.privateSettings, this);
        _column->addWidget(_full);
    }
    _full->sync();
}

} // namespace velk::ui

#include "moc_creator_profile.cpp"
