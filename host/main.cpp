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

    velk::host::SingleInstance instance;
    // A later launch brings the running copy's window back and ends.
    if (instance.askRunningInstance()) {
        return 0;
    }
    if (!instance.listen() && instance.askRunningInstance()) {
        return 0;
    }

    velk::host::DesktopProgram program;
    program.answerLaterLaunches(&instance);
    program.show();
    return application.exec();
}
