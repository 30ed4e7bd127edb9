#include "workspace/ui/creator_profile/creator_profile.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/account/account_overview.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_card_sharing/trader_card_sharing.h"
#include "workspace/ui/trader_social/trader_screens.h"
#include "workspace/ui/view/post_frame.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

QDate creatorMonth(const workspace::VelkStore& store)
{
    const QDate today = models::cambodiaNow(store.clock()).date();
    return QDate(today.year(), today.month(), 1);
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
        [](QPointer<NativeCreatorProfile> view) -> QCoro::Task<void> {
            const auto refresh = view->_options.refresh;
            view->_refresh->setEnabled(false);
            co_await refresh();
            if (view) {
                view->_refresh->setEnabled(true);
                co_await view->readProfile();
            }
        }(self);
    });
    bar->addWidget(_refresh);
    _column->addLayout(bar);
    if (_store)
        connect(_store, &workspace::VelkStore::changed, this, &NativeCreatorProfile::sync);
    sync();
    postFrame(this, [self] {
        if (self && self->_options.settings) {
            auto reading = self->readProfile();
            Q_UNUSED(reading);
        }
    });
}

AccountOverview* NativeCreatorProfile::overview() const { return _overview; }

void NativeCreatorProfile::setOptions(NativeCreatorProfileOptions options)
{
    const bool firstCard = !_options.settings && options.settings;
    if (_private && _options.privateSettings != options.privateSettings) {
        _private->hide();
        _private->deleteLater();
        _private = nullptr;
    }
    _options = std::move(options);
    sync();
    if (firstCard) {
        auto reading = readProfile();
        Q_UNUSED(reading);
    }
}

QCoro::Task<void> NativeCreatorProfile::readProfile()
{
    if (!_store || _readingProfile || _store->preview() || !_store->signedIn())
        co_return;
    QPointer<NativeCreatorProfile> self(this);
    QPointer<workspace::VelkStore> store = _store;
    _readingProfile = true;
    std::exception_ptr failure;
    Json reply;
    workspace::Query query;
    query.insert(QStringLiteral("view"), QStringLiteral("profile"));
    try {
        reply = co_await store->api().get(profilePath, std::move(query));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _readingProfile = false;
    if (failure) {
        _profileError = failureSentence(failure);
    } else {
        const Json& profile = models::field(reply, "profile");
        _profile = profile.is_object() ? profile : models::object(reply);
        _profileLoaded = true;
        _profileError.clear();
    }
    sync();
}

void NativeCreatorProfile::sync()
{
    _back->setVisible(bool(_options.back));
    _refresh->setVisible(bool(_options.refresh));
    if (!_options.settings) {
        if (_overview) {
            _overview->hide();
            _overview->deleteLater();
            _overview = nullptr;
        }
        if (!_private) {
            auto* box = new QWidget(this);
            box->setObjectName(QStringLiteral("creator-profile-private"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            for (QWidget* view : _options.privateSettings) {
                if (view)
                    column->addWidget(view);
            }
            _column->addWidget(box);
            _private = box;
        }
        return;
    }
    if (!_store)
        return;
    workspace::VelkStore* store = _store;
    const bool sample = store->preview();
    const QDate month = creatorMonth(*store);
    const std::shared_ptr<workspace::Resource> monthRead = store->resource(store->monthHistoryKey(month));

    AccountOverviewInputs inputs;
    QPointer<workspace::VelkStore> storeRef(store);
    QPointer<NativeCreatorProfile> self(this);
    if (!sample) {
        inputs.readTrader = [storeRef](QString id) -> QCoro::Task<Json> {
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
    inputs.profileLoaded = _profileLoaded;
    inputs.summary = _options.summary;
    inputs.month = monthRead->data;
    if (monthRead->error)
        inputs.monthError = monthRead->error->message();
    inputs.loadMonth = [storeRef, month] {
        if (storeRef) {
            auto loading = storeRef->loadHistoryMonth(month, true);
            Q_UNUSED(loading);
        }
    };
    inputs.settings = _options.settings;
    // The profile editor and the public profile view open from here once
    // they are part of the program; until then their buttons stay off.
    inputs.onRetry = [self] {
        if (self) {
            auto reading = self->readProfile();
            Q_UNUSED(reading);
        }
    };
    inputs.openRoute = _options.openRoute;
    inputs.notice = sample && _options.status.isEmpty() ? QStringLiteral("Preview \u00b7 Sample data") : _options.status;
    inputs.error = _profileError;
    inputs.clock = &store->clock();
    if (_overview) {
        _overview->setInputs(std::move(inputs));
    } else {
        _overview = new AccountOverview(std::move(inputs), this);
        _column->addWidget(_overview);
    }
}

} // namespace velk::ui

#include "moc_creator_profile.cpp"
