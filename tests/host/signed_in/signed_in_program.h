#pragma once

// The real desktop program over the loopback fake answering as the service
// answers the fictional member: an in-memory keychain, a fresh
// application-support folder and the fake's origin, as the program tour
// builds it. signIn() signs in through the sign-in page with pointer and keys
// sent to the window, as a member does.

#include "host/desktop_program.h"
#include "tests/host/signed_in/member_service.h"
#include "tests/support/fake_service.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QWidget;

namespace velk::platform {
class MemorySecureStore;
}

namespace velk::ui {
class OriginalVelkShell;
}

namespace velk::testing {

struct SignedInOptions {
    // The workspace starts in dark mode (the device's appearance setting).
    bool dark = false;
};

class SignedInProgram {
public:
    explicit SignedInProgram(SignedInOptions options = {});
    ~SignedInProgram();
    SignedInProgram(const SignedInProgram&) = delete;
    SignedInProgram& operator=(const SignedInProgram&) = delete;

    // Starts the fake and shows the program's window at its sign-in page;
    // false when the fake cannot listen or no sign-in page shows.
    bool start();
    // Types the member's email and password into the sign-in page and presses
    // its button, then waits for the workspace shell; the failure, or empty.
    QString signIn(int timeoutMs = 20'000);

    FakeService& fake() { return _fake; }
    MemberService& service() { return *_service; }
    host::DesktopProgram& program() { return *_program; }
    QWidget* window() const;
    // The signed-in workspace's shell, once shown.
    ui::OriginalVelkShell* shell() const;

private:
    SignedInOptions _options;
    FakeService _fake;
    std::unique_ptr<MemberService> _service;
    QTemporaryDir _support;
    std::shared_ptr<platform::MemorySecureStore> _keys;
    std::unique_ptr<host::DesktopProgram> _program;
};

} // namespace velk::testing
