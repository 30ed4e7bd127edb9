#pragma once

#include "app/distribution/app_updater.h"
#include "workspace/ui/components/support/component_support.h"

#include <QWidget>

#include <QCoroTask>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velk::app {

class AppUpdateBinding;

// The "App updates" page: the installed version, the held release with its
// notes, the install and check actions and the progress of a local download.
class AppUpdatesPage : public ui::ThemedWidget {
    Q_OBJECT
public:
    // `embedded`: shown inside the workspace shell, without a title bar of its own.
    explicit AppUpdatesPage(bool embedded = false, QWidget* parent = nullptr);

    QPushButton* installButton() const { return _install; }
    QPushButton* checkButton() const { return _check; }

protected:
    // The error line follows the theme of the tree the page is in.
    void applyTheme() override;

private:
    void rebuild();
    QCoro::Task<void> install();

    AppUpdateBinding* _binding = nullptr;
    QScrollArea* _scroll = nullptr;
    QLabel* _heading = nullptr;
    QLabel* _installed = nullptr;
    QLabel* _statusLine = nullptr;
    QLabel* _version = nullptr;
    QWidget* _notes = nullptr;
    QVBoxLayout* _notesLayout = nullptr;
    QLabel* _notice = nullptr;
    QPushButton* _install = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _progressLine = nullptr;
    QLabel* _message = nullptr;
    QPushButton* _check = nullptr;
};

} // namespace velk::app
