#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace velk::host {

// Each running copy's own socket for the installer: it asks the copy to quit
// the way the member would, and whether the copy has finished launching.
// It sits beside the single-instance socket in the user's runtime folder and
// goes when the copy ends.
class ControlSocket : public QObject {
    Q_OBJECT
public:
    explicit ControlSocket(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    // "quenzar-velk.<pid>.control" for this process.
    static QString defaultSocketPath();
    const QString& socketPath() const { return _socketPath; }

    bool listen();
    // Launching has finished once the main window has been shown.
    void setLaunched() { _launched = true; }

Q_SIGNALS:
    // Answered already; the program is to quit through its Quit path.
    void quitRequested();

private:
    void acceptConnections();

    QString _socketPath;
    QLocalServer _server;
    bool _launched = false;
};

} // namespace velk::host
