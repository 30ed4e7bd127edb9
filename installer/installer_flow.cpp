/*
 * Drives an installation from the first check to a proven launch, and orders build numbers for it.
 * After the member's yes, control runs through performInstall, askToQuit, waitForQuit,
 * replaceAndOpen, waitForLaunch and checkLaunch, each starting the next directly or from a
 * callback. They pass on their results in _quitting, _replacement, _opened and _launched, so their
 * order matters. A failure before the swap shows a message and starts no further step; a launch
 * that is not proven goes to restore.
 */
#include "installer/installer_flow.h"

#include "installer/install_failure.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace velk::installer {

namespace {

// The digits of a run without its leading zeros, so that runs of any length
// compare by value: a longer run is larger, runs of one length compare as
// texts.
QStringView significantDigits(QStringView run)
{
    qsizetype start = 0;
    // Stops before the last digit, so "007" gives "7" and "000" gives "0", not an empty run.
    while (start + 1 < run.size() && run[start] == QLatin1Char('0'))
        ++start;
    return run.mid(start);
}

qsizetype digitRunEnd(const QString& text, qsizetype from)
{
    while (from < text.size() && text[from] >= QLatin1Char('0') && text[from] <= QLatin1Char('9'))
        ++from;
    return from;
}

// Accepts ASCII digits only, the same range as digitRunEnd, so a run that starts here has at least
// one digit and the comparison always advances.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

// Walks both texts together, taking a whole run of digits as one step. For "1.9" and "1.10" the
// first run and the dot match, then "9" is shorter than "10", so the result is -1.
int compareBuilds(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const qsizetype endA = digitRunEnd(a, i);
            const qsizetype endB = digitRunEnd(b, j);
            const QStringView runA = significantDigits(QStringView(a).mid(i, endA - i));
            const QStringView runB = significantDigits(QStringView(b).mid(j, endB - j));
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB); order != 0)
                return order < 0 ? -1 : 1;
            // Each side skips its own run, as equal values can differ in length: "007" and "7".
            i = endA;
            j = endB;
            continue;
        }
        // A digit facing another character is also decided here, by UTF-16 unit.
        if (a[i] != b[j])
            return a[i].unicode() < b[j].unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    // The text with something left orders later, so "1.2" comes before "1.2.0". Zero means equal
    // order, not equal text: "1.02" and "1.2" give 0.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

QString installerApplication(const QString& installerBundle)
{
    return QDir(installerBundle).filePath(QStringLiteral("Contents/Helpers/Quenzar Velk.app"));
}

QString enclosingBundle(const QString& executable)
{
    // By name alone: the executable of a running process may since have
    // been moved or removed.
    QString folder = QFileInfo(executable).absolutePath();
    // Climbs until the path is just "/". From "/x/A.app/Contents/MacOS/run" it returns "/x/A.app";
    // with nested bundles the innermost wins.
    while (folder.size() > 1) {
        if (folder.endsWith(QLatin1String(".app")))
            return folder;
        folder = QFileInfo(folder).path();
    }
    return {};
}

QString defaultDestination()
{
    return QDir::home().filePath(QStringLiteral("Applications/Quenzar Velk.app"));
}

// The interfaces are held by reference and must outlive the flow.
InstallerFlow::InstallerFlow(InstallerUi& ui, const ApplicationIdentity& identity, InstallerSystem& system,
                             InstallerClock& clock, FileOps& files, Places places, std::function<void()> quit,
                             QObject* parent)
    : QObject(parent), _ui(ui), _identity(identity), _system(system), _clock(clock), _files(files),
      _places(std::move(places)), _quit(std::move(quit))
{
}

void InstallerFlow::fail(const QString& sentence)
{
    _ui.message(failureTitle, sentence);
}

// Catches only the two installer exceptions; others pass through. On false the message has already
// been shown, so the caller just returns.
bool InstallerFlow::succeeds(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const InstallFailure& failure) {
        fail(failure.description());
    } catch (const FileError& failure) {
        fail(failure.description());
    }
    return false;
}

void InstallerFlow::reviewAndInstall()
{
    bool installed = false;
    QString shortVersion;
    QString build;
    const bool reviewed = succeeds([&] {
        // Proved before it is read, so the version shown and compared comes from a verified
        // bundle.
        _identity.verifyApplication(_places.source);
        const std::optional<BundleInfo> carried = BundleInfo::open(_places.source);
        if (carried) {
            shortVersion = carried->text(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
            build = carried->text(QStringLiteral("CFBundleVersion")).value_or(QString());
        }

        // A dangling link still occupies the place and must be proved, not
        // taken for an empty one.
        const QFileInfo destination(_places.destination);
        installed = destination.exists() || destination.isSymLink();
        if (installed) {
            _identity.verifyApplication(_places.destination);
            const std::optional<BundleInfo> current = BundleInfo::open(_places.destination);
            const QString installedBuild =
                current ? current->text(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("0")) : QStringLiteral("0");
            // Only an older carried build is refused; an equal one may be installed again. An
            // installed copy without a build number counts as "0".
            if (compareBuilds(build, installedBuild) < 0)
                throw InstallFailure::invalid(newerInstalledSentence);
        }
    });
    if (!reviewed)
        return;

    const QString text = QStringLiteral("Install version ") + shortVersion + QStringLiteral(" (") + build
        + QStringLiteral(") in Applications. The previous app will quit normally and be replaced. Saved accounts, "
                         "settings and history stay in place. Hosted Bots continue running. Pending reviews in the "
                         "old app should be finished first.");
    const QString title = installed ? QStringLiteral("Update Quenzar Velk") : QStringLiteral("Install Quenzar Velk");
    const QString confirm = installed ? QStringLiteral("Update and Open") : QStringLiteral("Install and Open");
    // The answer may arrive after the flow is destroyed; the guarded pointer is then null and the
    // answer is dropped.
    const QPointer<InstallerFlow> self(this);
    _ui.alert(title, text, {confirm, QStringLiteral("Cancel")}, [self](int answer) {
        if (!self)
            return;
        if (answer == InstallerUi::firstButton)
            self->performInstall();
        else
            self->_quit();
    });
}

// Compares with whatever is at the destination at the time of the call: the old copy when
// performInstall picks whom to ask, the new one when checkLaunch proves the launch. The copies to
// quit must therefore be chosen before the swap.
bool InstallerFlow::isInstalledCode(const RunningCopy& copy)
{
    return ApplicationIdentity::installedApplicationLaunchMatches(_system.bundleOf(copy), _places.destination, [&] {
        return _identity.processMatchesInstalledCode(copy.pid, _places.destination, productID, _identity.trust().teamID);
    });
}

void InstallerFlow::performInstall()
{
    _ui.beginInstalling();
    // Copies of the program running from other folders, or running other
    // code, are neither asked to quit nor waited for.
    _quitting.clear();
    for (const RunningCopy& copy : _system.runningCopies()) {
        if (isInstalledCode(copy))
            _quitting.append(copy);
    }
    askToQuit(0);
}

// Asks one copy at a time, moving on only after an acceptance. The waiting time starts once all
// have accepted; with no copies the flow goes straight on to waitForQuit.
void InstallerFlow::askToQuit(qsizetype index)
{
    if (index == _quitting.size()) {
        waitForQuit(_clock.nowMs() + quitWaitMs);
        return;
    }
    _system.ask(_quitting[index], control::quitRequest, this, [this, index](const QByteArray& answer) {
        // The later copies are not asked once one has refused.
        if (answer != control::quitAccepted)
            fail(refusedSentence);
        else
            askToQuit(index + 1);
    });
}

// Looks again every 100 ms and passes the same absolute deadline along, so repeated looks do not
// extend the 12 seconds. The first copy still running settles the turn; the swap is reached only
// when none is.
void InstallerFlow::waitForQuit(qint64 deadline)
{
    for (const RunningCopy& copy : std::as_const(_quitting)) {
        if (!_system.isRunning(copy))
            continue;
        // Never forced: a copy that does not quit is the member's to quit.
        if (_clock.nowMs() >= deadline)
            fail(stillQuittingSentence);
        else
            _clock.after(sliceMs, this, [this, deadline] { waitForQuit(deadline); });
        return;
    }
    replaceAndOpen();
}

void InstallerFlow::replaceAndOpen()
{
    const bool staged = succeeds([this] {
        // The member's own Applications folder is not there until something
        // is first installed in it.
        const QString applications = QFileInfo(_places.destination).path();
        if (!QFileInfo::exists(applications) && !QDir().mkpath(applications))
            throw InstallFailure::invalid(ApplicationReplacement::notWritableSentence);
        // Kept in a member because finish or rollback is called on it later, after the launch has
        // been judged.
        _replacement = ApplicationReplacement::stage(_places.source, _places.destination, _files,
                                                     [this](const QString& bundle) { _identity.verifyApplication(bundle); });
    });
    if (!staged)
        return;
    _opened = _system.open(_places.destination);
    _launched = false;
    waitForLaunch(_clock.nowMs() + launchWaitMs);
}

// Asks the new copy until it reports ready. A failed open, an ended process and a passed deadline
// all lead to checkLaunch, which tells them apart.
void InstallerFlow::waitForLaunch(qint64 deadline)
{
    const RunningCopy* copy = std::get_if<RunningCopy>(&_opened);
    if (!copy || !_system.isRunning(*copy) || _clock.nowMs() >= deadline) {
        checkLaunch();
        return;
    }
    _system.ask(*copy, control::readyRequest, this, [this, deadline](const QByteArray& answer) {
        // Any other answer counts as not ready yet and is followed by another try after 100 ms.
        _launched = answer == control::ready;
        if (_launched)
            checkLaunch();
        else
            _clock.after(sliceMs, this, [this, deadline] { waitForLaunch(deadline); });
    });
}

void InstallerFlow::checkLaunch()
{
    if (const QString* error = std::get_if<QString>(&_opened)) {
        restore(*error);
        return;
    }
    const RunningCopy copy = std::get<RunningCopy>(_opened);
    // A ready answer is not enough: the process must still be running and must match the code now
    // installed.
    if (!_launched || !_system.isRunning(copy) || !isInstalledCode(copy)) {
        restore(std::nullopt);
        return;
    }
    // The new copy is already proven here, so a failure to clear the backup brings only a message
    // and no rollback.
    try {
        _replacement.finish();
    } catch (const std::exception&) {
        _ui.message(installedTitle, notTrashedSentence);
        return;
    }
    _quit();
}

// Puts the previous state back and then says why: the system's error when opening failed,
// otherwise the general sentence. If the rollback itself fails, the member is told that instead.
void InstallerFlow::restore(const std::optional<QString>& openError)
{
    try {
        _replacement.rollback();
    } catch (const InstallFailure& failure) {
        // With the backup gone the new copy stays, so the sentence that says
        // the backup remains would be false.
        _ui.message(attentionTitle, failure.description() == ApplicationReplacement::backupMissingSentence
                                        ? failure.description()
                                        : backupRemainsPrefix + failure.description());
        return;
    } catch (const FileError& failure) {
        _ui.message(attentionTitle, backupRemainsPrefix + failure.description());
        return;
    }
    _ui.message(restoredTitle, openError.value_or(didNotOpenSentence));
}

} // namespace velk::installer

#include "moc_installer_flow.cpp"
