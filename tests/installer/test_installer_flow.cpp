#include "installer/file_ops.h"
#include "installer/installer_flow.h"
#include "installer/installer_system.h"
#include "tests/installer/bundle_fixture.h"
#include "tests/installer/installer_ui_fake.h"
#include "tests/support/test_main.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace velk;
using namespace velk::installer;
using velk::testing::BundleOptions;

namespace {

// Every file's path and bytes under a folder, to prove it untouched.
QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    // The map sorts by full path. Two bundles in different folders therefore list matching files
    // in the same order, and their values() can be compared although the keys differ.
    QMap<QString, QByteArray> contents;
    // Hidden is needed because the flow's backup has a name with a leading dot; without it a
    // leftover there would go unseen. Empty folders leave no entry.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            contents.insert(file.fileName(), file.readAll());
    }
    return contents;
}

// The process system, keeping the copies it opened so that the test can
// end them.
class OpenedCopies final : public InstallerSystem {
public:
    ProcessSystem system;
    QList<RunningCopy> opened;

    QList<RunningCopy> runningCopies() override { return system.runningCopies(); }
    std::optional<QString> bundleOf(const RunningCopy& copy) override { return system.bundleOf(copy); }
    bool isRunning(const RunningCopy& copy) override { return system.isRunning(copy); }
    void ask(const RunningCopy& copy, const QByteArray& request, QObject* context,
             std::function<void(QByteArray)> answered) override
    {
        system.ask(copy, request, context, std::move(answered));
    }
    Opened open(const QString& bundle) override
    {
        Opened result = system.open(bundle);
        // A failed opening is another alternative of the result: it is passed on unchanged and
        // leaves nothing to end.
        if (const RunningCopy* copy = std::get_if<RunningCopy>(&result))
            opened.append(*copy);
        return result;
    }
};

// Inherits the real operations for all but the last step, so the swap happens on disk and only the
// move to the Trash fails.
class FailingTrash final : public PosixFileOps {
public:
    void trash(const QString&) override { throw FileError(QStringLiteral("The Trash is full.")); }
};

} // namespace

class TestInstallerFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::BundleFixture> b;
    // Built from the fixture's trust, so it has to be made again whenever the fixture is.
    std::unique_ptr<ApplicationIdentity> identity;
    std::unique_ptr<QTemporaryDir> home;
    // A list because a QProcess can be neither copied nor moved, and because the references that
    // run() returns must stay valid when a second process is added.
    std::list<QProcess> running;
    testing::RecordingInstallerUi ui;
    testing::ManualClock clock;
    OpenedCopies system;
    FailingTrash failingTrash;
    // Chosen per test: aFailingTrashKeepsTheNewCopy points it elsewhere, and init() puts the
    // default back.
    FileOps* files = &defaultFileOps();
    QStringList installs;
    bool quitted = false;

    QString standIn() const { return qEnvironmentVariable("VELK_INSTALLER_STANDIN"); }
    QString source() const { return installerApplication(b->dir.filePath(QStringLiteral("Quenzar Velk Installer.app"))); }
    QString applications() const { return b->dir.filePath(QStringLiteral("Applications")); }
    QString destination() const { return applications() + QStringLiteral("/Quenzar Velk.app"); }

    // A carried copy and an installed one that run as the stand-in, told
    // apart by their bytes.
    void makeCopies(const QByteArray& carried = "\"140\"", const QByteArray& installed = "\"130\"")
    {
        // The quotes belong to the value: the build must be written as a string, since a bare
        // number fails the identity check.
        b->make(source(), {.version = carried, .program = standIn(), .extraBytes = "new"});
        // An empty build leaves the destination out, which makes the run a first installation.
        if (!installed.isEmpty())
            b->make(destination(), {.version = installed, .program = standIn(), .extraBytes = "old"});
    }
    QProcess& run(const QString& bundle, const QByteArray& mode)
    {
        QProcess& process = running.emplace_back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for this process alone. The copies that the flow opens take their mode from
        // VELK_STANDIN_NEW_MODE in the test's own environment.
        environment.insert(QStringLiteral("VELK_STANDIN_MODE"), QString::fromLatin1(mode));
        process.setProcessEnvironment(environment);
        process.start(bundle + QLatin1Char('/') + executablePath(QStringLiteral("x86_64"), QStringLiteral("quenzar-velk")));
        // A started process may not listen yet, and a request sent too early would look like a
        // refusal. A silent copy is not waited for, because its socket never appears and the wait
        // would just run out.
        process.waitForStarted();
        // Ready once its control socket is there.
        if (mode != "silent")
            QTest::qWaitFor([&] { return QFileInfo::exists(controlSocketPath(process.processId())); });
        return process;
    }
    // QProcess notices an exit while events are processed, which the waits in install() allow for.
    static bool alive(const QProcess& process) { return process.state() == QProcess::Running; }

    // Runs the flow to its end; `eachSlice` runs before every timer.
    void install(const std::function<void()>& eachSlice = {})
    {
        // The flow refers to the members and lives as long as this call, so a test can start it
        // once its bundles, processes and answer are in place.
        InstallerFlow flow(ui, *identity, system, clock, *files, {source(), destination()}, [this] { quitted = true; });
        flow.reviewAndInstall();
        // Two ways out: the dialogs report the end, or the flow calls the quit callback given
        // above.
        while (!ui.ended && !quitted) {
            // Real processes answer in real time: let them before time moves.
            QTest::qWait(2);
            if (eachSlice)
                eachSlice();
            // Moves the clock to the next timer instead of waiting for it, so limits of 12 s or
            // 180 s pass in a few short rounds.
            clock.fireNext();
        }
    }

private Q_SLOTS:
    void init()
    {
        b = std::make_unique<testing::BundleFixture>();
        identity = std::make_unique<ApplicationIdentity>(b->trust());
        home = std::make_unique<QTemporaryDir>();
        QDir(home->path()).mkpath(QStringLiteral("runtime"));
        QDir(home->path()).mkpath(QStringLiteral("data"));
        // The XDG rules want a runtime folder that its owner alone can use.
        QFile::setPermissions(home->filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", home->filePath(QStringLiteral("runtime")).toUtf8());
        qputenv("XDG_DATA_HOME", home->filePath(QStringLiteral("data")).toUtf8());
        // By default the new copy opens properly; the rollback tests overwrite this after init().
        qputenv("VELK_STANDIN_NEW_MODE", "quits");
        // One test object serves all test functions, so dialogs, answer and time have to be reset
        // by hand. The default answer accepts the question.
        ui = {};
        clock = {};
        files = &defaultFileOps();
        quitted = false;
    }
    // Qt Test calls this after a failed check too, so processes are ended even where a test
    // returned early.
    void cleanup()
    {
        // The copies the flow opened run detached; the test ends them.
        for (const RunningCopy& copy : std::as_const(system.opened))
            if (system.isRunning(copy))
                ::kill(pid_t(copy.pid), SIGKILL);
        // Kept entries would bring the process ids of ended copies into the next cleanup.
        system.opened.clear();
        for (QProcess& process : running) {
            process.kill();
            // Waits for the end, since a QProcess must not be destroyed while its program still
            // runs.
            process.waitForFinished();
        }
        running.clear();
    }

    void buildsCompareByTheValueOfTheirDigitRuns_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // As text "99" would come after "120", because 9 is greater than 1; as numbers 99 is
        // smaller.
        QTest::newRow("longer run is larger") << "99" << "120" << -1;
        QTest::newRow("dotted") << "1.0.10" << "1.0.9" << 1;
        QTest::newRow("2.10 after 2.9") << "2.9" << "2.10" << -1;
        QTest::newRow("equal") << "140" << "140" << 0;
        QTest::newRow("leading zeros keep the value") << "007" << "7" << 0;
        // Thirty digits that differ in the last one. An unsigned 64-bit number has at most twenty,
        // so the runs cannot be compared by converting them to one.
        QTest::newRow("beyond 64 bits") << "123456789012345678901234567890" << "123456789012345678901234567891" << -1;
        // The numbers tie at 1, then "a" (97) stands above "B" (66). Ignoring case would give the
        // opposite order.
        QTest::newRow("letters by code point") << "1a" << "1B" << 1;
        QTest::newRow("prefix orders first") << "1.0" << "1.0.1" << -1;
        QTest::newRow("empty before anything") << "" << "0" << -1;
    }
    void buildsCompareByTheValueOfTheirDigitRuns()
    {
        QFETCH(QString, a);
        // This local name hides the fixture member for the rest of the function.
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareBuilds(a, b), order);
        // The swapped call must give the exact opposite, so each row checks both directions.
        QCOMPARE(compareBuilds(b, a), -order);
    }

    void aFirstInstallationAsksAndCancelLeavesEverything()
    {
        b->make(source(), {.version = "\"140\""});
        // Covers the whole fixture folder, so a file left beside the source would show as well.
        const auto before = contentsOf(b->dir.path());
        ui.answer = 1001;
        install();
        QCOMPARE(ui.shown.size(), 1);
        QCOMPARE(ui.shown[0].title, QStringLiteral("Install Quenzar Velk"));
        QCOMPARE(ui.shown[0].text,
                 QStringLiteral("Install version 1.4 (140) in Applications. The previous app will quit normally and be "
                                "replaced. Saved accounts, settings and history stay in place. Hosted Bots continue "
                                "running. Pending reviews in the old app should be finished first."));
        QCOMPARE(ui.shown[0].buttons, QStringList({QStringLiteral("Install and Open"), QStringLiteral("Cancel")}));
        QVERIFY(quitted);
        QVERIFY(!ui.installing);
        QCOMPARE(contentsOf(b->dir.path()), before);
    }

    // Nothing installed, no Applications folder yet: the folder is made,
    // the new copy opens and there is no backup to trash.
    void aFirstInstallationOpensTheNewCopy()
    {
        makeCopies("\"140\"", {});
        install();
        // The question is the one dialog: success is not announced.
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY(quitted);
        QCOMPARE(contentsOf(destination()).values(), contentsOf(source()).values());
    }

    void theInstalledBuildDecides_data()
    {
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<QByteArray>("carried");
        QTest::addColumn<bool>("offered");
        // The runs tie at 2, then 10 beats 9, so the carried 2.9 would be a step back. Compared as
        // text the result would be reversed.
        QTest::newRow("newer installed") << QByteArray("\"2.10\"") << QByteArray("\"2.9\"") << false;
        QTest::newRow("older installed") << QByteArray("\"1.0.9\"") << QByteArray("\"1.0.10\"") << true;
        QTest::newRow("equal builds") << QByteArray("\"140\"") << QByteArray("\"140\"") << true;
    }
    void theInstalledBuildDecides()
    {
        QFETCH(QByteArray, installed);
        QFETCH(QByteArray, carried);
        QFETCH(bool, offered);
        // The carried build comes first here, while the columns name the installed one first.
        makeCopies(carried, installed);
        // Cancelling is enough, because the test looks at what is offered and not at the
        // installation.
        ui.answer = 1001;
        install();
        QCOMPARE(ui.shown.size(), 1);
        if (offered) {
            QCOMPARE(ui.shown[0].title, QStringLiteral("Update Quenzar Velk"));
            QCOMPARE(ui.shown[0].buttons, QStringList({QStringLiteral("Update and Open"), QStringLiteral("Cancel")}));
        } else {
            // The refusal takes the place of the question, so it is the first and only dialog.
            QCOMPARE(ui.shown[0].title, InstallerFlow::failureTitle);
            QCOMPARE(ui.shown[0].text, InstallerFlow::newerInstalledSentence);
        }
    }

    // A foreign bundle in either place stops the installer before the
    // question, with the proof's own sentence.
    void anUnprovedCopyIsRefused_data()
    {
        QTest::addColumn<bool>("foreignSource");
        QTest::newRow("carried copy") << true;
        QTest::newRow("installed copy") << false;
    }
    void anUnprovedCopyIsRefused()
    {
        QFETCH(bool, foreignSource);
        const QByteArray otherKey = generateSigningKeys().secretKey;
        // An empty key stands for the fixture's own. Each row spoils one bundle and keeps the
        // other valid, so the refusal has a single possible cause.
        b->make(source(), {}, foreignSource ? otherKey : QByteArray());
        b->make(destination(), {}, foreignSource ? QByteArray() : otherKey);
        install();
        QCOMPARE(ui.shown.size(), 1);
        QCOMPARE(ui.shown[0].title, InstallerFlow::failureTitle);
        QCOMPARE(ui.shown[0].text, signatureSentence);
        QVERIFY(!ui.installing);
    }

    void theCarriedProgramSitsInTheInstallersBundle()
    {
        QCOMPARE(enclosingBundle(QStringLiteral("/x/Quenzar Velk Installer.app/Contents/Linux/x86_64/installer")),
                 QStringLiteral("/x/Quenzar Velk Installer.app"));
        QCOMPARE(enclosingBundle(QStringLiteral("/usr/bin/installer")), QString());
        QCOMPARE(installerApplication(QStringLiteral("/x/I.app")),
                 QStringLiteral("/x/I.app/Contents/Helpers/Quenzar Velk.app"));
    }

    // The installed copy quits when asked, the new one opens and proves
    // itself, the previous bundle goes to the Trash and the installer ends
    // without a word. A copy from another folder is none of its business.
    void anUpdateReplacesTheRunningCopy()
    {
        makeCopies();
        // Same build and bytes as the installed copy, so the folder is all that tells the two
        // processes apart.
        const QString elsewhere = b->make(QStringLiteral("Downloads/Quenzar Velk.app"),
                                          {.version = "\"130\"", .program = standIn(), .extraBytes = "old"});
        QProcess& installed = run(destination(), "quits");
        QProcess& other = run(elsewhere, "quits");
        const auto carried = contentsOf(source());
        install();
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY(quitted);
        QVERIFY(ui.installing);
        QVERIFY(!alive(installed));
        QVERIFY(alive(other));
        QCOMPARE(contentsOf(destination()).values(), carried.values());
        // Hidden names count too, so a backup or half-made copy left behind would fail this.
        QCOMPARE(QDir(applications()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList(QStringLiteral("Quenzar Velk.app")));
        // The Trash lies under XDG_DATA_HOME, which init() points into the temporary home. Its one
        // entry is the previous bundle.
        const QString trash = home->filePath(QStringLiteral("data/Trash/files"));
        QCOMPARE(QDir(trash).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }

    // Copies that do not quit stop the installation before any file is
    // touched; none is forced.
    void aCopyThatDoesNotQuitStopsTheInstallation_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("refuses") << QByteArray("refuses") << InstallerFlow::refusedSentence;
        QTest::newRow("no control socket") << QByteArray("silent") << InstallerFlow::refusedSentence;
        QTest::newRow("still running after 12 s") << QByteArray("lingers") << InstallerFlow::stillQuittingSentence;
    }
    void aCopyThatDoesNotQuitStopsTheInstallation()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, sentence);
        makeCopies();
        QProcess& installed = run(destination(), mode);
        const auto before = contentsOf(b->dir.path());
        const qint64 start = clock.now;
        install();
        // First the question, which was accepted, then the failure.
        QCOMPARE(ui.shown.size(), 2);
        QCOMPARE(ui.shown[1].title, InstallerFlow::failureTitle);
        QCOMPARE(ui.shown[1].text, sentence);
        QVERIFY(alive(installed));
        QCOMPARE(contentsOf(b->dir.path()), before);
        // The clock is moved by hand, so the wait can be checked to the millisecond. The other
        // rows are refusals and are held to no time.
        if (mode == "lingers")
            QCOMPARE(clock.now - start, InstallerFlow::quitWaitMs);
    }

    // After the swap, a new copy that does not prove itself is undone.
    void aNewCopyThatDoesNotOpenIsRolledBack_data()
    {
        QTest::addColumn<QByteArray>("newMode");
        QTest::addColumn<QStringList>("architectures");
        QTest::addColumn<QString>("text");
        const QStringList here{QStringLiteral("x86_64")};
        QTest::newRow("never ready in 180 s") << QByteArray("starting") << here << InstallerFlow::didNotOpenSentence;
        QTest::newRow("dies while launching") << QByteArray("dies") << here << InstallerFlow::didNotOpenSentence;
        // The carried bundle holds an arm64 program alone, so opening fails at once, after the
        // swap, and the dialog gives that reason instead of the general sentence.
        QTest::newRow("cannot start")
            << QByteArray("quits") << QStringList(QStringLiteral("arm64"))
            << QStringLiteral("The application could not be opened because its program for this computer is missing.");
    }
    void aNewCopyThatDoesNotOpenIsRolledBack()
    {
        QFETCH(QByteArray, newMode);
        QFETCH(QStringList, architectures);
        QFETCH(QString, text);
        qputenv("VELK_STANDIN_NEW_MODE", newMode);
        // Built here and not by makeCopies(), which has no way to choose the architectures.
        b->make(source(), {.version = "\"140\"", .architectures = architectures, .program = standIn(), .extraBytes = "new"});
        b->make(destination(), {.version = "\"130\"", .program = standIn(), .extraBytes = "old"});
        const auto before = contentsOf(applications());
        const qint64 start = clock.now;
        install();
        QCOMPARE(ui.shown.size(), 2);
        QCOMPARE(ui.shown[1].title, InstallerFlow::restoredTitle);
        QCOMPARE(ui.shown[1].text, text);
        // Paths and bytes must both match: the old bundle is back under its own name, with no file
        // of the new one left.
        QCOMPARE(contentsOf(applications()), before);
        // No installed copy is running, so no time goes into quitting and the whole span is the
        // wait for the launch.
        if (newMode == "starting")
            QCOMPARE(clock.now - start, InstallerFlow::launchWaitMs);
    }

    void aFailingTrashKeepsTheNewCopy()
    {
        makeCopies();
        files = &failingTrash;
        const auto carried = contentsOf(source());
        install();
        // The failed Trash is reported after the installation and does not undo it, as the bytes
        // checked below show.
        QCOMPARE(ui.shown.size(), 2);
        QCOMPARE(ui.shown[1].title, InstallerFlow::installedTitle);
        QCOMPARE(ui.shown[1].text, InstallerFlow::notTrashedSentence);
        QCOMPARE(contentsOf(destination()).values(), carried.values());
    }

    // With the backup gone the new copy stays: saying that the backup
    // remains would be false.
    void aVanishedBackupNeedsAttention()
    {
        // A copy that never gets ready makes the flow turn to its backup, which the hook below has
        // removed by then.
        qputenv("VELK_STANDIN_NEW_MODE", "starting");
        makeCopies();
        // Runs before each timer. The listing includes the visible bundle as well, so the leading
        // dot decides what is removed and the new copy survives.
        install([this] {
            const QStringList hidden = QDir(applications()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QString& name : hidden)
                if (name.startsWith(QLatin1Char('.')))
                    QDir(applications() + QLatin1Char('/') + name).removeRecursively();
        });
        QCOMPARE(ui.shown.size(), 2);
        QCOMPARE(ui.shown[1].title, InstallerFlow::attentionTitle);
        QCOMPARE(ui.shown[1].text, ApplicationReplacement::backupMissingSentence);
        // Unlike in the rollback test, the new copy stays although it did not open, because
        // nothing is left to put back.
        QVERIFY(QFileInfo::exists(destination()));
    }
};

// The class is declared in a .cpp file, so its moc code has to be included after it.
VELK_TEST_MAIN(TestInstallerFlow)
#include "test_installer_flow.moc"
