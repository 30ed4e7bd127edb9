#pragma once

#include "app/auth/auth_controller.h"
#include "app/auth_ui/auth_page.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/view/keyed_slot.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace velk::ui {
class ChangeBinding;
} // namespace velk::ui

namespace velk::app {

// Measures how long the app was away: from the first hidden, paused or
// detached state until the next resumed one.
class SessionAbsence {
public:
    // An absence longer than this makes the gate re-verify the session.
    static constexpr qint64 revalidateAfterMs = 300'000;

    // True when the app has just resumed after an absence of more than 300 s.
    // An inactive state neither starts nor ends an absence.
    bool observe(platform::AppLifecycle::State state, qint64 nowMs);
    std::optional<qint64> since() const { return _since; }

private:
    std::optional<qint64> _since;
};

// What the gate needs besides the controller and the signed-in builder.
struct SessionGateServices {
    AuthPageServices page;
    // The lifecycle the absence is measured on; may be null.
    platform::AppLifecycle* lifecycle = nullptr;
    // The device clock the absence is measured with; must be set.
    const platform::Clock* clock = nullptr;
    // The window whose title bar the splash keeps; may be null.
    ui::VelkWindow* window = nullptr;
};

// The root's choice between the opening splash, the signed-in subtree and the
// sign-in page, made again at every change of the controller. The signed-in
// subtree is built per member: another member always gets a fresh one. While
// the session is re-verified the subtree stays alive but hidden behind a
// "Checking your secure session…" overlay. After a long absence the gate asks
// for that check, and when the session ends it closes every page stacked
// above the first one of its page stack.
class SessionGate final : public QWidget {
    Q_OBJECT
public:
    enum class Showing { splash, signedIn, signIn };
    static inline const QString checkingMessage = QStringLiteral("Checking your secure session…");
    static constexpr int overlayMaxWidth = 560;

    using SignedInBuilder = std::function<QWidget*(QWidget* parent, AuthController& controller)>;

    // `controller` and the services' pointees must outlive the gate.
    SessionGate(AuthController& controller, SignedInBuilder signedIn, SessionGateServices services,
                QWidget* parent = nullptr);

    // Moves to another controller: listens to it instead and checks at once
    // whether a session ended.
    void setController(AuthController& controller);
    AuthController* controller() const { return _controller; }

    Showing showing() const { return _showing; }
    ui::VelkStartupSplash* splash() const { return _splash; }
    // The signed-in subtree (null unless shown), and the page (null unless shown).
    QWidget* signedInView() const;
    AuthPage* authPage() const { return _page; }
    // The overlay shown while the session is re-verified.
    QWidget* checkingOverlay() const { return _overlay; }
    const SessionAbsence& absence() const { return _absence; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void showSplash();
    void showSignedIn(const QString& memberId);
    void showSignIn();
    void retireWidget(QWidget* widget);
    template <class T>
    void retire(QPointer<T>& widget)
    {
        QWidget* gone = widget;
        widget = nullptr;
        retireWidget(gone);
    }
    void lifecycleChanged(platform::AppLifecycle::State state);
    void checkSessionEnd();
    QWidget* buildOverlay();

    QPointer<AuthController> _controller;
    SignedInBuilder _signedIn;
    SessionGateServices _services;
    SessionAbsence _absence;
    ui::ChangeBinding* _binding;

    Showing _showing = Showing::signIn;
    QVBoxLayout* _layout;
    QPointer<ui::VelkStartupSplash> _splash;
    QPointer<ui::KeyedSlot> _slot;
    QPointer<AuthPage> _page;
    QWidget* _overlay;
};

} // namespace velk::app
