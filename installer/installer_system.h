#pragma once

// What the installer needs from the system around it: the running copies of
// the desktop program, a word with each over its control socket, a new
// instance started from a bundle, and the passing of time. The flow reaches
// all of it through these interfaces so that tests can drive the clock.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace velk::installer {

// The lines the desktop program answers on its control socket. The program
// defines the same lines on its side; the two share no code.
namespace control {
inline const QByteArray quitRequest = QByteArrayLiteral("quit\n");
inline const QByteArray quitAccepted = QByteArrayLiteral("accepted\n");
inline const QByteArray readyRequest = QByteArrayLiteral("ready?\n");
inline const QByteArray ready = QByteArrayLiteral("ready\n");
// Longer answers are not the program's.
constexpr qint64 answerLimit = 64;
constexpr int answerTimeoutMs = 2000;
} // namespace control

// "quenzar-velk.<pid>.control" in the user's runtime folder.
QString controlSocketPath(qint64 pid);

// A process, known by its pid and its start time together: a pid reused by
// a later process is another process.
struct RunningCopy {
    qint64 pid = 0;
    qint64 startTime = -1;
};

class InstallerClock {
public:
    virtual ~InstallerClock() = default;
    virtual qint64 nowMs() const = 0;
    // Calls `done` once, `ms` from now, unless `context` is gone by then.
    virtual void after(int ms, QObject* context, std::function<void()> done) = 0;
};

class SystemClock final : public InstallerClock {
public:
    qint64 nowMs() const override;
    void after(int ms, QObject* context, std::function<void()> done) override;
};

class InstallerSystem {
public:
    // The started copy, or the system's description of why it did not start.
    using Opened = std::variant<RunningCopy, QString>;

    virtual ~InstallerSystem() = default;
    // The user's own processes whose executable lies in a bundle with the
    // product's identifier.
    virtual QList<RunningCopy> runningCopies() = 0;
    // The bundle the process's executable lies in; none once it has ended.
    virtual std::optional<QString> bundleOf(const RunningCopy& copy) = 0;
    virtual bool isRunning(const RunningCopy& copy) = 0;
    // Sends one request line; `answered` receives the answer line, or an
    // empty one when there is no socket, no answer in time or too long an
    // answer.
    virtual void ask(const RunningCopy& copy, const QByteArray& request, QObject* context,
                     std::function<void(QByteArray)> answered) = 0;
    // Starts the bundle's executable for this machine as a new instance.
    virtual Opened open(const QString& bundle) = 0;
};

// The processes under /proc, the control sockets, and detached starts.
class ProcessSystem final : public InstallerSystem {
public:
    QList<RunningCopy> runningCopies() override;
    std::optional<QString> bundleOf(const RunningCopy& copy) override;
    bool isRunning(const RunningCopy& copy) override;
    void ask(const RunningCopy& copy, const QByteArray& request, QObject* context,
             std::function<void(QByteArray)> answered) override;
    Opened open(const QString& bundle) override;
};

// The start time of a live process (field 22 of /proc/<pid>/stat); none
// when the process has ended or is a zombie.
std::optional<qint64> processStartTime(qint64 pid);

} // namespace velk::installer
