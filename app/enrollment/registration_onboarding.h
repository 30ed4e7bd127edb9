#pragma once

// What a signed-in member who is not approved yet sees: the registration step
// of the onboarding journey, a status check that polls while the referral
// review runs and the app is in front, and the registration form of the
// account tools page.

#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/onboarding/onboarding_journey.h"
#include "workspace/ui/view/navigator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::workspace {
class VelkStore;
}

namespace velk::app {

// What the registration form page shows and whether it takes input; shared
// between the onboarding and its form page, which may outlive it.
class RegistrationForm final : public QObject {
    Q_OBJECT
public:
    RegistrationForm(std::shared_ptr<workspace::VelkStore> store, bool busy) : _store(std::move(store)), _busy(busy) {}

    const std::shared_ptr<workspace::VelkStore>& store() const { return _store; }
    bool busy() const { return _busy; }
    // Announces only a real change.
    void set(std::shared_ptr<workspace::VelkStore> store, bool busy);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<workspace::VelkStore> _store;
    bool _busy;
};

// The form page: the account tools page of the form's store in registration
// mode, built anew for another store, taking no input while busy.
class RegistrationFormPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Registration & referral");
    static inline const QString path = QStringLiteral("/app/account");

    RegistrationFormPage(std::shared_ptr<RegistrationForm> form, std::function<void()> onSignOut,
                         QWidget* parent = nullptr);

    // The tools page shown now.
    QWidget* tools() const { return _tools; }

private:
    void follow();

    std::shared_ptr<RegistrationForm> _form;
    std::function<void()> _onSignOut;
    workspace::VelkStore* _shown = nullptr;
    QPointer<QWidget> _tools;
};

class RegistrationOnboarding final : public QWidget {
    Q_OBJECT
public:
    // Waits between status checks: the first ten, the next ten, then every one.
    static constexpr qint64 firstWaitMs = 6'000;
    static constexpr qint64 laterWaitMs = 30'000;
    static constexpr qint64 slowWaitMs = 60'000;

    // `timers` and `lifecycle` (which may be null: always in front) outlive
    // the view.
    RegistrationOnboarding(std::shared_ptr<workspace::VelkStore> store, QString name, bool busy,
                           std::function<void()> onSignOut, platform::TimerFactory& timers,
                           platform::AppLifecycle* lifecycle, QWidget* parent = nullptr);
    ~RegistrationOnboarding() override;

    // Listens to another store; the form page follows after the next frame.
    void setStore(std::shared_ptr<workspace::VelkStore> store);
    void setBusy(bool busy);
    void setName(const QString& name);

    const std::shared_ptr<workspace::VelkStore>& store() const { return _store; }
    bool busy() const { return _busy; }
    QString status() const { return _status; }
    int checks() const { return _checks; }
    bool checking() const { return _checking; }
    bool foreground() const { return _foreground; }
    bool formOpen() const { return _formOpen; }
    ui::Route* formRoute() const { return _formRoute; }
    const std::shared_ptr<RegistrationForm>& form() const { return _form; }
    ui::OnboardingJourney* journey() const { return _journey; }

    // Reloads the member's account reply unless a check runs already; its
    // failure is the caller's (the schedule and the journey ignore it).
    QCoro::Task<void> check();
    // Pushes the registration form page unless it is open already.
    QCoro::Task<void> openForm();

private:
    void listen();
    void changed();
    void schedule();
    void lifecycleChanged(platform::AppLifecycle::State state);
    void checkQuietly();
    void rebuild();
    std::shared_ptr<RegistrationForm> formState();

    std::shared_ptr<workspace::VelkStore> _store;
    QString _name;
    bool _busy;
    std::function<void()> _onSignOut;
    std::unique_ptr<platform::Timer> _timer;
    QMetaObject::Connection _storeConnection;

    int _checks = 0;
    bool _checking = false;
    bool _formOpen = false;
    bool _foreground = true;
    QString _status;
    std::shared_ptr<RegistrationForm> _form;
    QPointer<ui::Route> _formRoute;

    QPointer<ui::OnboardingJourney> _journey;
    QString _journeyKey;
};

} // namespace velk::app
