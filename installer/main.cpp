// Quenzar Velk Installer: puts the copy of Quenzar Velk it carries in the
// member's Applications folder in place of the installed one.

#include "installer/application_identity.h"
#include "installer/file_ops.h"
#include "installer/installer_flow.h"
#include "installer/installer_system.h"
#include "installer/window/installer_window.h"

#include <QApplication>
#include <QTimer>

using namespace velk::installer;

int main(int argc, char* argv[])
{
    // Whom to trust comes first: nothing is proved before it is set.
    const ApplicationIdentity identity(InstallerTrust::build());

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenzar Velk Installer"));

    // Not quit(): that first asks the windows to close, and the window
    // refuses while installing.
    const auto end = [] { QCoreApplication::exit(0); };
    InstallerWindowUi ui(end);
    ProcessSystem system;
    SystemClock clock;
    InstallerFlow flow(ui, identity, system, clock, defaultFileOps(),
                       {installerApplication(enclosingBundle(QCoreApplication::applicationFilePath())),
                        defaultDestination()},
                       end);
    QTimer::singleShot(0, &flow, &InstallerFlow::reviewAndInstall);
    return application.exec();
}
