/*
 * Shows the registration journey for the record in the store and asks the service again while the
 * status is pending. Each check reloads the account reply, and the store's change signal then
 * brings the new status to changed(), which resets the schedule, may close the form and redraws.
 * The form page lives on its own route and shares a RegistrationForm with the onboarding, through
 * which a new store or busy state reaches it. Work that resumes after a wait tests a QPointer
 * first, because the gate may have removed this view meanwhile.
 */
#include "app/enrollment/registration_onboarding.h"

#include "app/enrollment/enrollment_record.h"
#include "workspace/core/models/models.h"
#include "workspace/core/onboarding/onboarding_steps.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/onboarding/onboarding_journey.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/post_frame.h"

#include <QVBoxLayout>

namespace velk::app {

namespace {

const QString pendingStatus = QStringLiteral("pending");
const QString approvedStatus = QStringLiteral("approved");
const QString rejectedStatus = QStringLiteral("rejected");

// A check started by the timer, the journey or a return to the front: its
// failure shows nothing, and the schedule tries again.
QCoro::Task<void> checkIgnoringFailure(QCoro::Task<void> check)
{
    // check() has already counted the attempt and set the next timer before it throws, so dropping
    // the exception here loses no retry.
    try {
        co_await std::move(check);
    } catch (...) {
    }
}

QVBoxLayout* onboardingColumn(QWidget* widget)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

// --- RegistrationForm ---------------------------------------------------------------

void RegistrationForm::set(std::shared_ptr<workspace::VelkStore> store, bool busy)
{
    if (store == _store && busy == _busy) {
        return;
    }
    // Both values are stored before the single signal, so a listener does not see the new store
    // with the old busy state.
    _store = std::move(store);
    _busy = busy;
    Q_EMIT changed();
}

// --- RegistrationFormPage -----------------------------------------------------------

RegistrationFormPage::RegistrationFormPage(std::shared_ptr<RegistrationForm> form, std::function<void()> onSignOut,
                                           QWidget* parent)
    : QWidget(parent), _form(std::move(form)), _onSignOut(std::move(onSignOut))
{
    setObjectName(QStringLiteral("registration-form-page"));
    onboardingColumn(this);
    connect(_form.get(), &RegistrationForm::changed, this, &RegistrationFormPage::follow);
    follow();
}

void RegistrationFormPage::follow()
{
    workspace::VelkStore* store = _form->store().get();
    // The tools are built for one store, so another store needs new ones. A change of the busy
    // state alone keeps the widget and what it holds.
    if (!_tools || store != _shown) {
        if (_tools) {
            _tools->hide();
            _tools->deleteLater();
        }
        _shown = store;
        ui::NativeToolsOptions options;
        options.embedded = false;
        options.onSignOut = _onSignOut;
        options.registration = true;
        _tools = new ui::NativeTools(store, title, path, std::move(options), this);
        layout()->addWidget(_tools);
    }
    setEnabled(!_form->busy());
}

// --- RegistrationOnboarding ---------------------------------------------------------

RegistrationOnboarding::RegistrationOnboarding(std::shared_ptr<workspace::VelkStore> store, QString name, bool busy,
                                               std::function<void()> onSignOut, platform::TimerFactory& timers,
                                               platform::AppLifecycle* lifecycle, QWidget* parent)
    : QWidget(parent), _store(std::move(store)), _name(std::move(name)), _busy(busy),
      _onSignOut(std::move(onSignOut)), _timer(timers.createTimer())
{
    setObjectName(QStringLiteral("registration-onboarding"));
    onboardingColumn(this);
    // Each check sets the timer again when it ends, so a slow reply cannot overlap with the next
    // tick.
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, &RegistrationOnboarding::checkQuietly);
    if (lifecycle) {
        connect(lifecycle, &platform::AppLifecycle::stateChanged, this, &RegistrationOnboarding::lifecycleChanged);
    }

    // The first status is read before listening, so changed() has something to compare with and
    // does not take the starting state as news.
    _status = enrollmentStatus(enrollmentMember(enrollmentReply(*_store)));
    listen();
    rebuild();
    schedule();
}

RegistrationOnboarding::~RegistrationOnboarding()
{
    _timer->stop();
    disconnect(_storeConnection);
    // An open form page keeps what it shows; otherwise nothing holds it.
    if (!_formOpen) {
        _form.reset();
    }
}

void RegistrationOnboarding::setStore(std::shared_ptr<workspace::VelkStore> store)
{
    if (!store || store == _store) {
        return;
    }
    _store = std::move(store);
    listen();
    // The form page changes over once the new store is on screen.
    ui::postFrame(this, [this] {
        // The values are read when the frame runs, so after two quick changes the form gets the
        // last store and busy state.
        if (_form) {
            _form->set(_store, _busy);
        }
    });
    // The new store may already hold a different status, so it is handled like a change signal.
    changed();
}

void RegistrationOnboarding::setBusy(bool busy)
{
    if (busy == _busy) {
        return;
    }
    // No redraw is needed, since the journey does not depend on the busy state; only the form
    // follows it.
    _busy = busy;
    ui::postFrame(this, [this] {
        if (_form) {
            _form->set(_store, _busy);
        }
    });
}

void RegistrationOnboarding::setName(const QString& name)
{
    if (name == _name) {
        return;
    }
    _name = name;
    rebuild();
}

void RegistrationOnboarding::listen()
{
    disconnect(_storeConnection);
    _storeConnection = connect(_store.get(), &workspace::VelkStore::changed, this, &RegistrationOnboarding::changed);
}

void RegistrationOnboarding::changed()
{
    const QString next = enrollmentStatus(enrollmentMember(enrollmentReply(*_store)));
    if (next != _status) {
        // Empty or rejected means the member still had to send something. Empty to pending and
        // rejected to pending close the form, while pending to rejected leaves it open.
        const bool wasOpen = _status.isEmpty() || _status == rejectedStatus;
        _status = next;
        // A new status starts the count over, so schedule() goes back to the shortest step of its
        // table.
        _checks = 0;
        schedule();
        // The member sent an account or was let in: the form has done its job.
        // The close is tied to the form page, not to this view, which the gate
        // may already be replacing with the workspace after an approval.
        if (_formOpen && _formRoute && (next == approvedStatus || (next == pendingStatus && wasOpen))) {
            const QPointer<ui::Route> route = _formRoute;
            ui::postFrame(route, [route] {
                // By the time the frame runs the member may have closed the form, so the route
                // must still be open and belong to a navigator.
                if (route && !route->isCompleted() && route->navigator()) {
                    route->navigator()->popToFirst();
                }
            });
        }
    }
    // Runs even when the status is the same, because the name or the review in the reply may have
    // changed.
    rebuild();
}

void RegistrationOnboarding::schedule()
{
    _timer->stop();
    if (_status != pendingStatus || !_foreground) {
        return;
    }
    // Counts 0 to 9 use the first wait, 10 to 19 the later one, and from 20 on the slow one. The
    // stop above means that at most one tick is outstanding.
    _timer->start(_checks < 10 ? firstWaitMs : _checks < 20 ? laterWaitMs : slowWaitMs);
}

void RegistrationOnboarding::lifecycleChanged(platform::AppLifecycle::State state)
{
    const bool front = state == platform::AppLifecycle::State::resumed;
    // A repeated announcement of the same side changes nothing.
    if (front == _foreground) {
        return;
    }
    _foreground = front;
    _timer->stop();
    // If a check is still running, this call does nothing and that check sets the timer when it
    // ends. One that ends in the background sets none, because schedule() tests _foreground.
    if (_foreground && _status == pendingStatus) {
        checkQuietly();
    }
}

void RegistrationOnboarding::checkQuietly()
{
    // A QCoro task starts at once and runs on when the returned object is dropped, so nothing
    // waits here.
    checkIgnoringFailure(check());
}

QCoro::Task<void> RegistrationOnboarding::check()
{
    // One check at a time: a timer tick, a click and a return to the front may all ask together.
    if (_checking || !_store) {
        co_return;
    }
    const QPointer<RegistrationOnboarding> self(this);
    // The local pointer keeps the store alive over the wait, even if setStore() replaces it or
    // this view goes away.
    const std::shared_ptr<workspace::VelkStore> store = _store;
    _checking = true;
    rebuild();

    std::exception_ptr failure;
    try {
        workspace::LoadOptions options;
        options.force = true;
        QCoro::Task<void> loading = store->load(enrollmentAccountKey, enrollmentAccountPath, options);
        co_await std::move(loading);
        const std::shared_ptr<workspace::Resource> reply = store->resource(enrollmentAccountKey);
        // A read of "/api/account" already made the reply's member the store's
        // member record. A failed read keeps the last good reply, which must
        // not be taken again as news.
        if (self && self->_store == store && !store->disposed() && reply->data && !reply->error) {
            const Json data = *reply->data;
            store->updateResource(QStringLiteral("account"), data);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // Failed checks count as well, so repeated failures also slow the polling down. The count
        // must rise before schedule(), which picks the wait from it.
        ++_checks;
        _checking = false;
        rebuild();
        schedule();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> RegistrationOnboarding::openForm()
{
    if (_formOpen) {
        co_return;
    }
    // Set before the push, so a second click cannot open a second form. If there is no navigator
    // or the push fails, it is taken back below and the next click tries again.
    _formOpen = true;
    const QPointer<RegistrationOnboarding> self(this);
    ui::Route* route = nullptr;
    if (ui::Navigator* navigator = ui::Navigator::of(this)) {
        const std::shared_ptr<RegistrationForm> form = formState();
        const std::function<void()> signOut = _onSignOut;
        const ui::VelkTheme& look = ui::velkTheme(_store->dark());
        try {
            route = navigator->push(ui::workspacePageRoute(
                this,
                [form, signOut](QWidget* parent) -> QWidget* { return new RegistrationFormPage(form, signOut, parent); },
                &look));
        } catch (...) {
            route = nullptr;
        }
    }
    if (!route) {
        _formOpen = false;
        co_return;
    }
    _formRoute = route;
    QCoro::Task<QVariant> closing = ui::routeResult(route);
    // Resumes when the route gives its result, by which time this view may be gone.
    co_await std::move(closing);
    if (self) {
        _formOpen = false;
        _formRoute = nullptr;
    }
}

std::shared_ptr<RegistrationForm> RegistrationOnboarding::formState()
{
    if (!_form) {
        _form = std::make_shared<RegistrationForm>(_store, _busy);
    }
    return _form;
}

void RegistrationOnboarding::rebuild()
{
    const Json reply = enrollmentReply(*_store);
    const Json record = enrollmentMember(reply);
    const Json review = models::object(reply, "review");
    QString name = models::textValue(record, "name", QString());
    if (name.isEmpty()) {
        name = _name;
    }
    // The key joins all that the journey is drawn from, so an equal key means an equal screen. The
    // last part goes from 0 to 1 when a check starts and back when it ends, so a check redraws
    // twice even if the reply stays the same.
    const QString key = QString::fromUtf8(models::encodeJson(record)) + QLatin1Char('\n')
                        + QString::fromUtf8(models::encodeJson(review)) + QLatin1Char('\n') + name
                        + (_checking ? QStringLiteral("\n1") : QStringLiteral("\n0"));
    if (_journey && key == _journeyKey) {
        return;
    }
    _journeyKey = key;

    const QPointer<RegistrationOnboarding> self(this);
    onboarding::JourneyAction check;
    // While a check runs the action stays empty, so the journey has nothing to start another with.
    // A check by hand sets the count to 0, so the polling after it begins again with the first
    // wait.
    if (!_checking) {
        check = [self] {
            if (self) {
                self->_checks = 0;
                self->checkQuietly();
            }
        };
    }
    const onboarding::JourneyAction form = [self] {
        if (self) {
            self->openForm();
        }
    };
    auto* next = new ui::OnboardingJourney(onboarding::registrationJourney(record, name, check, form, review), {},
                                           {}, {}, _onSignOut, this);
    // The old screen may be the sender of the click that got here.
    if (_journey) {
        _journey->hide();
        layout()->removeWidget(_journey);
        _journey->deleteLater();
    }
    _journey = next;
    layout()->addWidget(next);
}

} // namespace velk::app

#include "moc_registration_onboarding.cpp"
