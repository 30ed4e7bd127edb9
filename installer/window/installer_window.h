#pragma once

// The installer's window: questions and messages as window-modal message
// boxes on it, and the progress view while installing. The window is made
// by the first question and kept until the program ends.

#include "installer/installer_flow.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMessageBox;

namespace velk::installer {

class InstallerWindow final : public QWidget {
    Q_OBJECT
public:
    InstallerWindow();

    // From the member's confirmation on, a close request would end the
    // installer between the swap and the launch check: it is ignored.
    void beginInstalling();
    bool isInstalling() const { return _installing; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool _installing = false;
};

class InstallerWindowUi final : public InstallerUi {
public:
    // `quit` ends the program.
    explicit InstallerWindowUi(std::function<void()> quit);
    ~InstallerWindowUi() override;

    void alert(const QString& title, const QString& text, const QStringList& buttons,
               std::function<void(int)> answered) override;
    void message(const QString& title, const QString& text) override;
    void beginInstalling() override;

    // None until the first question.
    InstallerWindow* window() const { return _window.get(); }
    // The question on show, if any.
    QMessageBox* openAlert() const;

private:
    std::function<void()> _quit;
    std::unique_ptr<InstallerWindow> _window;
};

} // namespace velk::installer
