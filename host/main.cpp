#include "host/control_socket.h"
#include "host/desktop_program.h"
#include "host/single_instance.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenzar Velk"));
    QApplication::setOrganizationName(QStringLiteral("Quenzar"));
    QApplication::setDesktopFileName(QStringLiteral("quenzar-velk"));
    // Closing the window hides it; the program keeps running until it is quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // The installer opens a new copy while copies from other folders may
    // still run: that copy neither hands over to them nor takes their socket.
    const bool newInstance = application.arguments().contains(QStringLiteral("--new-instance"));
    velk::host::SingleInstance instance;
    // A later launch brings the running copy's window back and ends.
    if (!newInstance && instance.askRunningInstance()) {
        return 0;
    }
    const bool answersLaterLaunches = instance.listen();
    if (!answersLaterLaunches && !newInstance && instance.askRunningInstance()) {
        return 0;
    }
    velk::host::ControlSocket control;
    control.listen();

    velk::host::DesktopProgram program;
    if (answersLaterLaunches) {
        program.answerLaterLaunches(&instance);
    }
    QObject::connect(&control, &velk::host::ControlSocket::quitRequested, &program, &velk::host::DesktopProgram::quit);
    program.show();
    control.setLaunched();
    return application.exec();
}
