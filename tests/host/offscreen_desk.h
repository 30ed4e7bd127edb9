#pragma once

// The offscreen platform with one screen of a chosen size, for tests whose
// window needs a desk at least as large as its design size (the platform's
// own screen is 800 × 600).

#include <QApplication>
#include <QByteArray>
#include <QSize>
#include <QTemporaryFile>
#include <QtTest>

namespace velk::testing {

// Writes the screen into `config`, which must stay open while the
// application lives, and points QT_QPA_PLATFORM at it. Call before the
// application is made.
inline bool useOffscreenDesk(QTemporaryFile& config, QSize size)
{
    if (!config.open()) {
        return false;
    }
    config.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": )" + QByteArray::number(size.width())
                 + R"(, "height": )" + QByteArray::number(size.height())
                 + R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    return true;
}

// Runs the test object in an application on such a desk; closing a window
// does not end it, as in the program.
template <typename Test>
int runOnOffscreenDesk(int argc, char* argv[], QSize size)
{
    QTemporaryFile config;
    if (!useOffscreenDesk(config, size)) {
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace velk::testing
