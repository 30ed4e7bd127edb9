/*
 * Runs the desktop program against a loopback fake service and carries it from launch to a
 * signed-in workspace. The member service's routes and the fake's origin are in place before the
 * program is built, since the program talks to that origin. start() has to succeed before
 * signIn(), because window() reads the program that start() creates. Both wait on what is visible
 * in the window, so a page or shell that exists but is hidden counts as absent.
 */
#include "tests/host/signed_in/signed_in_program.h"

#include "app/auth_ui/auth_page.h"
#include "app/velk_app.h"
#include "tests/host/signed_in/fictional_member.h"
#include "tests/host/window_input.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/store/device_preferences.h"
#include "workspace/ui/desktop/original_velk_shell.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace velk::testing {

namespace {

// The sign-in page's form, once it takes input.
app::AuthPage* readyPage(QWidget* window)
{
    app::AuthPage* page = window->findChild<app::AuthPage*>();
    return page && page->isVisible() && page->emailField() && page->emailField()->isVisible()
                   && page->mainButton() && page->mainButton()->isEnabled()
               ? page
               : nullptr;
}

} // namespace

SignedInProgram::SignedInProgram(SignedInOptions options)
    : _options(options), _keys(std::make_shared<platform::MemorySecureStore>())
{
}

SignedInProgram::~SignedInProgram()
{
    // The program's views and their requests go before the service they talk to.
    _program.reset();
}

bool SignedInProgram::start()
{
    if (!_fake.start() || !_support.isValid()) {
        return false;
    }
    // The fake is already listening here, so its origin can be parsed below without a check.
    _service = std::make_unique<MemberService>(_fake);
    if (_options.dark) {
        // Written before the program exists, so the setting is in the shared store from the
        // program's first read.
        _keys->setValue(workspace::SecureDevicePreferences::entryKey(), QStringLiteral(R"({"dark":true})"));
    }
    app::AppHost host;
    host.origin = *platform::ServiceOrigin::parse(_fake.origin());
    host.secureStore = _keys;
    host.applicationSupport = _support.path();
    _program = std::make_unique<host::DesktopProgram>(std::move(host));
    _program->show();
    if (!QTest::qWaitForWindowExposed(window())) {
        return false;
    }
    return QTest::qWaitFor([this] { return readyPage(window()) != nullptr; }, 10'000);
}

QString SignedInProgram::signIn(int timeoutMs)
{
    app::AuthPage* page = readyPage(window());
    if (!page) {
        return QStringLiteral("no sign-in page");
    }
    // Email comes first, then password; each field must really take focus, since the keys go to
    // the window and not to the field.
    for (const auto& [field, text] : {std::pair{page->emailField(), FictionalMember::email},
                                      std::pair{page->passwordField(), FictionalMember::password}}) {
        clickThroughWindow(field);
        if (!QTest::qWaitFor([field] { return field->hasFocus(); }, 2'000)) {
            return QStringLiteral("the sign-in field %1 takes no focus").arg(field->objectName());
        }
        field->selectAll();
        typeThroughWindow(window(), text);
        // Comparing the whole text catches lost or misdirected keys here, instead of as a refused
        // sign-in later.
        if (field->text() != text) {
            return QStringLiteral("typed \"%1\" but the field holds \"%2\"").arg(text, field->text());
        }
    }
    clickThroughWindow(page->mainButton());
    if (!QTest::qWaitFor([this] { return shell() != nullptr; }, timeoutMs)) {
        return QStringLiteral("no workspace after signing in");
    }
    return {};
}

QWidget* SignedInProgram::window() const { return _program->window(); }

ui::OriginalVelkShell* SignedInProgram::shell() const
{
    ui::OriginalVelkShell* shell = window()->findChild<ui::OriginalVelkShell*>();
    return shell && shell->isVisible() ? shell : nullptr;
}

} // namespace velk::testing
