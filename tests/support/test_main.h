#pragma once

// Every test folder builds one test binary; each test file in it registers its
// test object here instead of defining main(). CTest runs one object per process
// by name (the file's base name), so a test still starts in a fresh process with
// the application kind it asks for, exactly as with QTEST_MAIN.
//
//   VELK_TEST_MAIN(Class)          like QTEST_MAIN: the widest application the
//                                  folder's kind links (QApplication for widgets)
//   VELK_TEST_GUILESS_MAIN(Class)  like QTEST_GUILESS_MAIN: a QCoreApplication
//   VELK_TEST_CUSTOM_MAIN(function) a test that builds its application itself;
//                                  function is int(int argc, char** argv)

#include <QtTest>

namespace velk::testing {

using TestRun = int (*)(int argc, char** argv);

// Records a test object's entry under its file's base name; returns true so it
// can initialise a static.
bool registerTest(const char* file, TestRun run);

} // namespace velk::testing

#define VELK_TEST_RUNNER_(Class, ...)                                                              \
    namespace {                                                                                    \
    int velkRunTest##Class(int argc, char* argv[])                                                 \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<Class>();                              \
        __VA_ARGS__                                                                                \
        Class tc;                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    [[maybe_unused]] const bool velkTestRegistered##Class =                                        \
        velk::testing::registerTest(__FILE__, &velkRunTest##Class);                                \
    }

#define VELK_TEST_MAIN(Class) VELK_TEST_RUNNER_(Class, QTEST_MAIN_SETUP())
#define VELK_TEST_GUILESS_MAIN(Class) VELK_TEST_RUNNER_(Class, QTEST_QAPP_SETUP(QCoreApplication))
#define VELK_TEST_CUSTOM_MAIN(function)                                                            \
    namespace {                                                                                    \
    [[maybe_unused]] const bool velkTestRegistered##function =                                     \
        velk::testing::registerTest(__FILE__, &function);                                          \
    }
