// The signed-in workspace for development: the real desktop program over the
// loopback fake, signed in through its sign-in page as the fictional member,
// running until its window is closed. Nothing here reaches a real service.
//
//   quenzar-velk-signed-in [--at-sign-in] [--dark] [--lose-submit] [--no-bots]
//     --at-sign-in  stop at the sign-in page (email and password are printed)
//     --dark        start the workspace in dark mode
//     --lose-submit the first order submit reaches the broker, its answer is a 502
//     --no-bots     the service offers no bot product

#include "tests/host/signed_in/fictional_member.h"
#include "tests/host/signed_in/member_trading.h"
#include "tests/host/signed_in/signed_in_program.h"

#include <QApplication>
#include <QEvent>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace {

// Closing the window ends this program: the product's window only hides,
// whether the window manager or its own title bar closes it. A minimised
// window is hidden by the platform, not by the program, and stays.
class QuitOnClose final : public QObject {
public:
    explicit QuitOnClose(velk::host::DesktopProgram& program) : _program(program) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        const bool closed = event->type() == QEvent::Close && event->spontaneous();
        const bool hidden = event->type() == QEvent::Hide && !event->spontaneous() && window && !window->isMinimized();
        if (closed || hidden) {
            QTimer::singleShot(0, &_program, &velk::host::DesktopProgram::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    velk::host::DesktopProgram& _program;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenzar Velk signed-in development"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QApplication::arguments();
    QTextStream out(stdout);
    for (const QString& argument : arguments.mid(1)) {
        if (argument != QLatin1String("--at-sign-in") && argument != QLatin1String("--dark")
            && argument != QLatin1String("--lose-submit") && argument != QLatin1String("--no-bots")) {
            out << "usage: quenzar-velk-signed-in [--at-sign-in] [--dark] [--lose-submit] [--no-bots]\n";
            return 2;
        }
    }

    velk::testing::SignedInProgram program({.dark = arguments.contains(QStringLiteral("--dark"))});
    if (!program.start()) {
        out << "the fictional service or the sign-in page did not start\n";
        return 1;
    }
    program.service().setLogUnanswered(true);
    const std::shared_ptr<velk::testing::MemberTrading> trading = velk::testing::MemberTrading::install(program.service());
    trading->loseNextSubmitAnswer = arguments.contains(QStringLiteral("--lose-submit"));
    trading->emptyCatalogue = arguments.contains(QStringLiteral("--no-bots"));
    QuitOnClose quitOnClose(program.program());
    program.window()->installEventFilter(&quitOnClose);
    out << "fictional service at " << program.fake().origin() << "\n"
        << "member " << velk::testing::FictionalMember::email << " / " << velk::testing::FictionalMember::password
        << "\n"
        << "failures to meet, once each: the first message to Tomas Reyk, the first read of the feed's Following tab;\n"
        << "always: a chat file above 5 MB, a fund take-out above $2,000.00, a creator handle other than\n"
        << "3 to 30 letters, numbers and hyphens, a wrong password\n";
    out.flush();
    if (!arguments.contains(QStringLiteral("--at-sign-in"))) {
        if (const QString failure = program.signIn(); !failure.isEmpty()) {
            out << "signing in failed: " << failure << "\n";
            out.flush();
        }
    }
    return application.exec();
}
