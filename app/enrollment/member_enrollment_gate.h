#pragma once

// Between the session gate and the account workspace: a signed-in member is
// let in only once the service approved the member's registration. The gate
// opens a small hosted store in enrolment mode, reads the member record and
// shows the registration onboarding until the status is "approved"; from then
// on it shows its child, for good for this member.

#include "app/auth/auth_controller.h"
#include "app/enrollment/registration_onboarding.h"
#include "app/familiar/familiar_store.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/view/scope.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace velk::platform {
class AppLifecycle;
class TimerFactory;
} // namespace velk::platform

namespace velk::app {

// What the gate is made with besides its controller and child.
struct EnrollmentServices {
    // The enrolment stores are made with these.
    FamiliarStoreServices store;
    // Timers of the onboarding's status checks; none: the store's.
    platform::TimerFactory* pollTimers = nullptr;
    // The onboarding polls only while the app is resumed; none: always.
    platform::AppLifecycle* lifecycle = nullptr;
    // The window whose title bar the splash keeps; may be null.
    ui::VelkWindow* window = nullptr;
};

class MemberEnrollmentGate final : public QWidget {
    Q_OBJECT
public:
    enum class Showing { splash, failed, otherMember, onboarding, child, nothing };

    static inline const QString failedTitle = QStringLiteral("Your Velk registration");
    static inline const QString failedSentence = QStringLiteral(
        "Your registration status could not be checked. Retry to load your referral request. Your sign-in has been "
        "kept.");
    static inline const QString otherMemberLine = familiarReopenAccount;

    using ChildBuilder = std::function<QWidget*(QWidget* parent)>;

    // `auth` and the services' pointees outlive the gate. The child is built
    // when the member is first seen approved and kept from then on.
    MemberEnrollmentGate(AuthController& auth, ChildBuilder child, EnrollmentServices services,
                         QWidget* parent = nullptr);
    ~MemberEnrollmentGate() override;

    // Listens to another controller instead and looks at its session at once.
    void setAuth(AuthController& auth);

    // Opens (again) the enrolment store for the held session. Never fails.
    QCoro::Task<void> open();

    Showing showing() const { return _showing; }
    AuthController* auth() const { return _auth; }
    const std::shared_ptr<const AuthSession>& session() const { return _session; }
    const std::shared_ptr<FamiliarStore>& store() const { return _store; }
    const std::optional<QString>& error() const { return _error; }
    bool loading() const { return _loading; }
    bool approved() const { return _approved; }
    bool exempt() const { return _exempt; }
    quint64 generation() const { return _generation; }

    // What is on screen; each is null unless shown.
    ui::VelkStartupSplash* splash() const { return _splash; }
    QWidget* failedPage() const { return _failed; }
    QWidget* otherMemberPage() const { return _otherMember; }
    // The themed place of the onboarding, which takes no input while busy.
    QWidget* onboardingHost() const { return _onboardingHost; }
    RegistrationOnboarding* onboarding() const { return _onboarding; }
    // The child under its onboarding exemption.
    QWidget* child() const { return _child; }

Q_SIGNALS:
    // A newly opened store is on screen; the one it replaced goes after the
    // next frame.
    void storeInstalled();

private:
    void sessionChanged();
    void refresh();
    void show(QWidget* widget, Showing showing);
    void retire(QWidget* widget);
    void disposeStore();
    QWidget* buildFailedPage();
    QWidget* buildOtherMemberPage();
    void showOnboarding(bool busy);
    void showChild();
    QString memberId() const;

    QPointer<AuthController> _auth;
    QMetaObject::Connection _authConnection;
    ChildBuilder _childBuilder;
    EnrollmentServices _services;

    std::shared_ptr<const AuthSession> _session;
    std::shared_ptr<FamiliarStore> _store;
    QMetaObject::Connection _storeConnection;
    std::optional<QString> _error;
    bool _loading = true;
    bool _approved = false;
    bool _exempt = false;
    quint64 _generation = 0;

    Showing _showing = Showing::nothing;
    QVBoxLayout* _layout;
    QPointer<ui::VelkStartupSplash> _splash;
    QPointer<QWidget> _failed;
    QPointer<QWidget> _otherMember;
    QPointer<QWidget> _onboardingHost;
    QPointer<RegistrationOnboarding> _onboarding;
    QPointer<QWidget> _childHost;
    QPointer<ui::OnboardingExempt> _exemptFlag;
    QPointer<QWidget> _child;
};

} // namespace velk::app
