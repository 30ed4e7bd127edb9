/*
 * Lists the stored inputs under VELK_FUZZ_DIR as data rows, one for each file, and passes the
 * bytes of a file to the entry function of its target. A row carries the target's index, so both
 * functions must read the same velk::fuzz::targets() list.
 */
#include "fuzz/targets/targets.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

using velk::fuzz::Target;

// Every fuzz target's seeds and the inputs of faults found by fuzzing, run
// through the target's entry function without sanitizers: a broken rule or
// an undocumented exception fails the test.
class FuzzReplayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replay_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        const QString root = qEnvironmentVariable("VELK_FUZZ_DIR");
        QVERIFY2(QDir(root).exists(), "VELK_FUZZ_DIR names no folder");
        const auto& targets = velk::fuzz::targets();
        for (int i = 0; i < int(targets.size()); ++i) {
            int found = 0;
            for (const char* kind : {"corpus", "regressions"}) {
                // A folder that does not exist simply yields no files.
                const QString folder = root + u'/' + QLatin1String(kind) + u'/' + QLatin1String(targets[i].name);
                QStringList files;
                QDirIterator it(folder, QDir::Files);
                while (it.hasNext()) {
                    files << it.next();
                }
                // Directory iteration has no defined order; sorting keeps the rows in the same
                // order on different machines.
                files.sort();
                for (const QString& file : files) {
                    const QString row = QLatin1String(targets[i].name) + u'/' + QLatin1String(kind) + u'/'
                                        + QFileInfo(file).fileName();
                    QTest::newRow(row.toUtf8().constData()) << i << file;
                    ++found;
                }
            }
            // Counts both folders together, so a target may lack one of them, but a target with no
            // input at all fails instead of passing unnoticed.
            QVERIFY2(found > 0, targets[i].name);
        }
    }

    void replay()
    {
        QFETCH(int, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        try {
            velk::fuzz::targets()[std::size_t(target)].entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                             std::size_t(bytes.size()));
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
    }
};

VELK_TEST_GUILESS_MAIN(FuzzReplayTest)
#include "test_fuzz_replay.moc"
