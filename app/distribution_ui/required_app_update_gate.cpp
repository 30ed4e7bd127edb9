/*
 * Turns the updater's state into a blocking prompt in two layers. The gate hosts its child,
 * watches the updater through its binding and, when a release is held, queues one dialog for the
 * next turn of the event loop. The dialog redraws itself from the updater on each change signal
 * and asks for its own end once the release is gone. Both sides look at the release again inside
 * their queued calls, because it may come or go in between. When a dialog finishes, the gate
 * clears its flag and looks once more, so a release that is still held brings up a new dialog.
 */
#include "app/distribution_ui/required_app_update_gate.h"

#include "app/distribution_ui/app_update_scope.h"
#include "app/distribution_ui/plain_label.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velk::app {

namespace {

// Verifying counts as busy too, so both buttons stay disabled from the start of the download until
// the check of the file is over.
bool transferring(const AppUpdater& updater)
{
    return updater.status() == AppUpdater::Status::downloading || updater.status() == AppUpdater::Status::verifying;
}

} // namespace

RequiredUpdateDialog::RequiredUpdateDialog(AppUpdater* updater, QWidget* parent)
    : QDialog(parent), _updater(updater)
{
    setObjectName(QStringLiteral("requiredUpdateDialog"));
    setWindowTitle(QStringLiteral("Update required"));
    setModal(true);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    auto* title = plainLabel(this, QStringLiteral("Update required"));
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    _install = plainLabel(this);
    _install->setObjectName(QStringLiteral("install"));
    _instruction = plainLabel(this, QStringLiteral("Download in your browser, open the DMG and use Install or Update "
                                                   "Quenzar Velk, or drag the app into Applications and choose "
                                                   "Replace. Then reopen Quenzar Velk."));
    _instruction->setObjectName(QStringLiteral("instruction"));
    _linked = plainLabel(this, QStringLiteral("Your account and saved settings stay linked. Updating does not stop "
                                              "server-side trading."));
    _linked->setObjectName(QStringLiteral("linked"));
    _progress = new QProgressBar(this);
    _progress->setTextVisible(false);
    _message = plainLabel(this);
    _message->setObjectName(QStringLiteral("message"));
    for (QWidget* widget : std::initializer_list<QWidget*>{_install, _instruction, _linked, _progress, _message}) {
        layout->addWidget(widget);
    }

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    _checkAgain = new QPushButton(QStringLiteral("Check again"), this);
    _download = new QPushButton(QStringLiteral("Download update"), this);
    _download->setDefault(true);
    actions->addWidget(_checkAgain);
    actions->addWidget(_download);
    layout->addLayout(actions);

    connect(_checkAgain, &QPushButton::clicked, this, [this] {
        if (_updater) {
            _updater->check(true);
        }
    });
    connect(_download, &QPushButton::clicked, this, [this] {
        if (_updater) {
            _updater->openAppUpdate();
        }
    });
    if (_updater) {
        // The updater may go away before the dialog does. QPointer is already null when destroyed
        // is emitted, so that last rebuild sees no release and closes the dialog.
        connect(_updater, &AppUpdater::changed, this, &RequiredUpdateDialog::rebuild);
        connect(_updater, &QObject::destroyed, this, &RequiredUpdateDialog::rebuild);
    }
    rebuild();
}

bool RequiredUpdateDialog::releaseHeld() const
{
    return _updater && _updater->hasRelease();
}

void RequiredUpdateDialog::rebuild()
{
    // Without a release there is nothing to draw, and the code below dereferences it. Closing
    // waits for the event loop because rebuild also runs from the constructor, before open() was
    // called, and from inside the updater's signals. _closing keeps several changes in a row from
    // queuing several closes.
    if (!releaseHeld()) {
        if (!_closing) {
            _closing = true;
            QTimer::singleShot(0, this, [this] {
                if (!releaseHeld()) {
                    done(QDialog::Accepted);
                } else {
                    // A release came back before the queued close ran. The dialog stays, and
                    // clearing the flag lets a later loss of the release queue a close again.
                    _closing = false;
                }
            });
        }
        return;
    }
    const Json& release = *_updater->release();
    _install->setText(QStringLiteral("Install Quenzar Velk ") + releaseText(release, "version")
                      + QStringLiteral(" (build ") + releaseText(release, "build") + QStringLiteral(") to continue."));
    _instruction->setVisible(_updater->platformKey() == QLatin1String("mac"));
    const bool busy = transferring(*_updater);
    _progress->setVisible(busy);
    // The bar counts in thousandths: a progress of 0.375 becomes 375, and 1.2 is clamped to 1000.
    // With no known progress the range 0 to 0 makes QProgressBar show its moving busy indicator.
    if (const std::optional<double> progress = _updater->progress(); busy && progress) {
        _progress->setRange(0, 1000);
        _progress->setValue(int(std::clamp(*progress, 0.0, 1.0) * 1000));
    } else {
        _progress->setRange(0, 0);
    }
    _message->setText(_updater->message());
    _message->setVisible(!_updater->message().isEmpty());
    _checkAgain->setEnabled(!busy);
    _download->setEnabled(!busy);
}

void RequiredUpdateDialog::reject()
{
    // Escape (and any other dismissal) does nothing while the update is required.
    if (!releaseHeld()) {
        QDialog::reject();
    }
}

void RequiredUpdateDialog::closeEvent(QCloseEvent* event)
{
    // A close request from the window system arrives here, so it needs the same test as reject().
    if (releaseHeld()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

RequiredAppUpdateGate::RequiredAppUpdateGate(QWidget* child, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
    // The binding must exist before rebuild() reads it. The direct call after it covers a release
    // that is already held when the gate is built.
    _binding = new AppUpdateBinding(this, [this] { rebuild(); });
    rebuild();
}

void RequiredAppUpdateGate::rebuild()
{
    AppUpdater* updater = _binding->updater();
    // _showing is set when the dialog is queued, not when it appears, so further changes in the
    // meantime do not queue a second one.
    if (updater && updater->hasRelease() && !_showing) {
        _showing = true;
        // After the current round of events, so that the tree that asked is settled.
        QTimer::singleShot(0, this, [this] { showDialog(); });
    }
}

void RequiredAppUpdateGate::showDialog()
{
    AppUpdater* updater = _binding->updater();
    // The release may have gone since the call was queued. The flag must fall here, or no later
    // release could bring up a dialog.
    if (!updater || !updater->hasRelease()) {
        _showing = false;
        return;
    }
    auto* dialog = new RequiredUpdateDialog(updater, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _dialog = dialog;
    // The flag is cleared before rebuild(), which would otherwise take the finished dialog for one
    // still showing.
    connect(dialog, &QDialog::finished, this, [this] {
        _showing = false;
        rebuild();
    });
    dialog->open();
}

} // namespace velk::app

#include "moc_required_app_update_gate.cpp"
