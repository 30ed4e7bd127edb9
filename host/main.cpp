#include "app/velk_app.h"
#include "host/host_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenzar Velk"));
    QApplication::setOrganizationName(QStringLiteral("Quenzar"));
    // Closing the window hides it; the program keeps running until it is quit.
    velk::host::HostWindow window;
    std::unique_ptr<QWidget> root = velk::app::startApplication({&window});
    window.setContent(root.release());
    window.show();
    return application.exec();
}
