#pragma once

#include "app/distribution/app_updater.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velk::app {

class AppUpdateBinding;

// The modal "Update required" dialog: it follows the updater live and cannot be
// dismissed while a verified newer release is held; it closes itself once none is.
class RequiredUpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit RequiredUpdateDialog(AppUpdater* updater, QWidget* parent = nullptr);

    QPushButton* checkAgainButton() const { return _checkAgain; }
    QPushButton* downloadButton() const { return _download; }

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool releaseHeld() const;
    void rebuild();

    QPointer<AppUpdater> _updater;
    QLabel* _install = nullptr;
    QLabel* _instruction = nullptr;
    QLabel* _linked = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _message = nullptr;
    QPushButton* _checkAgain = nullptr;
    QPushButton* _download = nullptr;
    bool _closing = false;
};

// Lays the required-update dialog over its child whenever the updater of the
// scope holds a verified newer release: one dialog per held release.
class RequiredAppUpdateGate : public QWidget {
    Q_OBJECT
public:
    explicit RequiredAppUpdateGate(QWidget* child, QWidget* parent = nullptr);

    // The dialog that is showing, or null.
    RequiredUpdateDialog* dialog() const { return _dialog; }

private:
    void rebuild();
    void showDialog();

    AppUpdateBinding* _binding = nullptr;
    QPointer<RequiredUpdateDialog> _dialog;
    // A dialog is showing or about to be shown.
    bool _showing = false;
};

} // namespace velk::app
