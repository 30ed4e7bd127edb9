#pragma once

// The installer's flow: it proves the carried copy and any installed copy,
// asks the member, asks running copies to quit, swaps the copies, opens the
// new one and proves it, then trashes the backup or puts it back. Everything
// the member sees goes through InstallerUi, and time and processes through
// the installer's system, so the flow runs in tests with stand-ins and in
// the program with real windows.

#include "installer/application_identity.h"
#include "installer/application_replacement.h"
#include "installer/installer_system.h"

#include <QObject>

#include <QString>
#include <QStringList>

#include <functional>

namespace velk::installer {

class InstallerUi {
public:
    // The answer of the first button; anything else (another button, a
    // dismissal) is a no.
    static constexpr int firstButton = 1000;

    virtual ~InstallerUi() = default;
    // Shows the question and calls `answered` once with the member's answer.
    virtual void alert(const QString& title, const QString& text, const QStringList& buttons,
                       std::function<void(int)> answered) = 0;
    // A final message with one "OK"; answering it ends the program.
    virtual void message(const QString& title, const QString& text) = 0;
    // From the member's confirmation on: the progress view shows and the
    // window can no longer be closed.
    virtual void beginInstalling() = 0;
};

// Orders build numbers as the member reads them: runs of digits by their
// value (any length), every other character by its code point, no locale.
// Negative, zero or positive as `a` orders before, with or after `b`.
int compareBuilds(const QString& a, const QString& b);

// The carried program inside the installer's bundle.
QString installerApplication(const QString& installerBundle);
// The nearest enclosing folder ending in ".app" of `executable`; empty when
// there is none.
QString enclosingBundle(const QString& executable);
// Where the member's copy is installed: their own Applications folder, so
// no administrator is needed.
QString defaultDestination();

class InstallerFlow : public QObject {
    Q_OBJECT
public:
    struct Places {
        QString source;
        QString destination;
    };

    // `quit` ends the program.
    InstallerFlow(InstallerUi& ui, const ApplicationIdentity& identity, InstallerSystem& system,
                  InstallerClock& clock, FileOps& files, Places places, std::function<void()> quit,
                  QObject* parent = nullptr);

    void reviewAndInstall();

    static constexpr int sliceMs = 100;
    static constexpr int quitWaitMs = 12'000;
    static constexpr int launchWaitMs = 180'000;

    inline static const QString failureTitle = QStringLiteral("Quenzar Velk could not be installed");
    inline static const QString newerInstalledSentence =
        QStringLiteral("A newer Quenzar Velk is already installed. Keep it, or download the latest update.");
    inline static const QString refusedSentence = QStringLiteral(
        "Choose Quenzar Velk \u2192 Quit Quenzar Velk, then run this installer again. The existing app has been kept.");
    inline static const QString stillQuittingSentence = QStringLiteral(
        "Quenzar Velk is still quitting. Finish its open review, choose Quit, and retry. No process was forcibly "
        "closed.");
    inline static const QString restoredTitle = QStringLiteral("The previous app was restored");
    inline static const QString didNotOpenSentence =
        QStringLiteral("The installed application did not open from Applications. Please retry.");
    inline static const QString attentionTitle = QStringLiteral("Update needs attention");
    inline static const QString backupRemainsPrefix = QStringLiteral("The previous app backup remains in Applications. ");
    inline static const QString installedTitle = QStringLiteral("Quenzar Velk is installed");
    inline static const QString notTrashedSentence = QStringLiteral(
        "The new app opened. Its previous application backup remains in Applications because it could not be moved "
        "to Trash. Your saved data is intact.");

private:
    void performInstall();
    void askToQuit(qsizetype index);
    void waitForQuit(qint64 deadline);
    void replaceAndOpen();
    void waitForLaunch(qint64 deadline);
    void checkLaunch();
    void restore(const std::optional<QString>& openError);
    bool isInstalledCode(const RunningCopy& copy);
    void fail(const QString& sentence);
    // Runs a step whose refusal ends the installer with its sentence.
    bool succeeds(const std::function<void()>& step);

    InstallerUi& _ui;
    const ApplicationIdentity& _identity;
    InstallerSystem& _system;
    InstallerClock& _clock;
    FileOps& _files;
    Places _places;
    std::function<void()> _quit;

    QList<RunningCopy> _quitting;
    ApplicationReplacement _replacement;
    InstallerSystem::Opened _opened;
    bool _launched = false;
};

} // namespace velk::installer
