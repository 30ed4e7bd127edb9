#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace velk::host {

// Keeps the program to one running copy per user. A second launch asks the
// running copy to bring its window back and then ends, the way reopening a
// running program from the dock does elsewhere.
//
// The socket lives in the user's runtime folder, which only the user can enter.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int answerTimeoutMs = 2000;

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    static QString defaultSocketPath();
    const QString& socketPath() const { return _socketPath; }

    // Asks a running copy to show its window. True when one acknowledged; false
    // when none runs (or it did not answer in time). Blocks for at most the
    // answer time-out, before the program's event loop starts.
    bool askRunningInstance() const;

    // Starts answering later launches. False when the socket cannot be claimed,
    // e.g. because another copy claimed it first.
    bool listen();
    bool isListening() const { return _server.isListening(); }

Q_SIGNALS:
    // A later launch asked for the window.
    void reopenRequested();

private:
    void acceptConnections();

    QString _socketPath;
    QLocalServer _server;
};

} // namespace velk::host
