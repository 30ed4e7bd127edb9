#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quenzar Velk Installer"));
    QTextStream(stdout) << "Quenzar Velk Installer: nothing to install in this build.\n";
    return 0;
}
