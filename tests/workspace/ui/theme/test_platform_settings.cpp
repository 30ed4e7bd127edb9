/*
 * Tests how platform preferences are stored, found and read. The fake covers change signals and
 * the lookup through parent widgets. The Linux reader is run against small shell scripts that play
 * the settings tool, so real processes start and their answers arrive through the event loop.
 * Because of that, those tests wait for the refreshed signal before they look at values, or let
 * time pass to prove that nothing happened.
 */
#include "workspace/ui/theme/platform_settings.h"
#include "tests/support/test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace velk::ui;

namespace {

// A stand-in for the settings tool: answers `get SCHEMA KEY` from a table.
QString writeTool(const QTemporaryDir& dir, const QString& body)
{
    const QString path = dir.filePath(QStringLiteral("gsettings"));
    QFile file(path);
    // An empty result means that no script was written; callers pass it on as the program path.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    // Closing first flushes the script and gives up the write handle; Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

class TestPlatformSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fakeAnnouncesOnlyChanges()
    {
        FakePlatformSettings settings;
        QSignalSpy spy(&settings, &PlatformSettings::changed);
        // False and 1.0 are the starting values, so neither call counts as a change.
        settings.setIncreasedContrast(false);
        settings.setTextScale(1.0);
        QCOMPARE(spy.count(), 0);
        settings.setIncreasedContrast(true);
        settings.setReducedMotion(true);
        settings.setDarkAppearance(true);
        settings.setTextScale(1.5);
        QCOMPARE(spy.count(), 4);
        // NaN falls back to 1.0. Coming from 1.5 that is a real change, which makes the fifth
        // signal.
        settings.setTextScale(qQNaN());
        QCOMPARE(settings.textScale(), 1.0);
        QCOMPARE(spy.count(), 5);
    }

    void foundFromBelow()
    {
        QWidget root;
        QWidget middle(&root);
        QWidget leaf(&middle);
        QCOMPARE(PlatformSettings::of(&leaf), nullptr);
        auto* settings = new FakePlatformSettings(&root);
        QCOMPARE(PlatformSettings::of(&leaf), settings);
        // With settings on two ancestors the nearer one wins, although the other was attached
        // first.
        auto* nearer = new FakePlatformSettings(&middle);
        QCOMPARE(PlatformSettings::of(&leaf), nearer);
    }

    void linuxReadsTheDesktopSettings_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("reducedMotion");
        QTest::addColumn<bool>("increasedContrast");
        QTest::addColumn<qreal>("textScale");
        QTest::addColumn<int>("dark"); // -1: the application palette decides
        // The key is the third argument, after "get" and the schema. The animation key is
        // inverted: false there means reduced motion. The colour scheme is answered with its
        // single quotes, and the reader has to cope with them.
        QTest::newRow("all set") << QStringLiteral("case \"$3\" in\n"
                                                   "enable-animations) echo false ;;\n"
                                                   "high-contrast) echo true ;;\n"
                                                   "text-scaling-factor) echo 1.25 ;;\n"
                                                   "color-scheme) echo \"'prefer-dark'\" ;;\n"
                                                   "*) exit 1 ;;\nesac\n")
                                 << true << true << 1.25 << 1;
        QTest::newRow("defaults") << QStringLiteral("case \"$3\" in\n"
                                                    "enable-animations) echo true ;;\n"
                                                    "high-contrast) echo false ;;\n"
                                                    "text-scaling-factor) echo 1.0 ;;\n"
                                                    "color-scheme) echo \"'prefer-light'\" ;;\nesac\n")
                                  << false << false << 1.0 << 0;
        QTest::newRow("keys unknown") << QStringLiteral("echo 'No such schema' >&2\nexit 1\n") << false << false << 1.0
                                      << -1;
        // Answers that arrive but cannot be understood count like missing ones, also "nan", which
        // does parse as a number.
        QTest::newRow("nonsense values") << QStringLiteral("case \"$3\" in\n"
                                                           "text-scaling-factor) echo nan ;;\n"
                                                           "*) echo \"'whatever'\" ;;\nesac\n")
                                         << false << false << 1.0 << -1;
        // A scale of 40 is limited to 4.0; the other keys fail and keep their defaults.
        QTest::newRow("absurd scale") << QStringLiteral("[ \"$3\" = text-scaling-factor ] && echo 40 || exit 1\n")
                                      << false << false << 4.0 << -1;
        QTest::newRow("no tool") << QString() << false << false << 1.0 << -1;
    }

    void linuxReadsTheDesktopSettings()
    {
        QFETCH(QString, tool);
        QFETCH(bool, reducedMotion);
        QFETCH(bool, increasedContrast);
        QFETCH(qreal, textScale);
        QFETCH(int, dark);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An empty script stands for a tool that is not installed: the path points to a file that
        // does not exist.
        const QString program = tool.isEmpty() ? dir.filePath(QStringLiteral("missing")) : writeTool(dir, tool);
        LinuxPlatformSettings settings(nullptr, program);
        // The constructor has already started the read, but its answers need the event loop, so a
        // spy attached here misses nothing.
        QSignalSpy refreshed(&settings, &LinuxPlatformSettings::refreshed);
        // The signal must also come when the tool fails or cannot be started, or the failing rows
        // would time out here.
        QVERIFY(refreshed.wait(5000));
        QCOMPARE(settings.reducedMotion(), reducedMotion);
        QCOMPARE(settings.increasedContrast(), increasedContrast);
        QCOMPARE(settings.textScale(), textScale);
        if (dark >= 0)
            QCOMPARE(settings.darkAppearance(), dark == 1);
        else
            QCOMPARE(settings.darkAppearance(), false); // the offscreen palette is light
    }

    void aNewerRefreshWins()
    {
        QTemporaryDir dir;
        const QString program = writeTool(dir, QStringLiteral("[ \"$3\" = high-contrast ] && echo true || exit 1\n"));
        LinuxPlatformSettings settings(nullptr, program);
        QSignalSpy changed(&settings, &PlatformSettings::changed);
        QSignalSpy refreshed(&settings, &LinuxPlatformSettings::refreshed);
        // Called before the event loop has run, so the read begun by the constructor is still
        // open.
        settings.refresh(); // the first read's answers are dropped
        QVERIFY(refreshed.wait(5000));
        // One signal of each kind shows that the dropped read neither finished nor changed a value
        // on its own.
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(settings.increasedContrast());
    }

    // Closing the window while the tool still runs must end the reads quietly
    // and leave no tool process behind.
    void destroyedWhileReading()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("finished"));
        // The marker appears one second after the start, and only if the script has survived that
        // long.
        const QString program = writeTool(dir, QStringLiteral("sleep 1; touch '%1'\n").arg(marker));
        // QProcess prints this warning when it is destroyed with its program still running; the
        // pattern has to be set before that can happen.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Destroyed while process")));
        {
            LinuxPlatformSettings settings(nullptr, program);
            // Runs the event loop long enough for the tool to start, but far shorter than its
            // sleep.
            QTest::qWait(50);
        }
        // Together with the 50 ms above this passes the script's one second, so a surviving
        // process would have written the marker by now.
        QTest::qWait(1300);
        QVERIFY(!QFile::exists(marker));
    }
};

} // namespace

VELK_TEST_MAIN(TestPlatformSettings)
#include "test_platform_settings.moc"
