/*
 * Shows the state of the updater found through the widget tree and starts its checks and installs.
 * The constructor builds the widgets once; rebuild then rewrites their texts, visibility and
 * enabled state from the updater after each change, so the page holds no update state of its own.
 * The install action is a coroutine that downloads if needed, asks for confirmation and opens the
 * installer. Because page and updater can both go away while it waits, it holds them weakly and
 * tests them after waiting.
 */
#include "app/distribution_ui/app_updates_page.h"

#include "app/distribution_ui/app_update_scope.h"
#include "app/distribution_ui/plain_label.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/signal_wait.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace velk::app {

namespace {

// A plain label in a text role of the theme, whose style sheet colours it for
// the appearance in force.
QLabel* roleText(QWidget* parent, ui::TextRole role, const QString& text = {}, const char* name = nullptr)
{
    QLabel* label = plainLabel(parent, text, name);
    ui::setTextRole(label, role);
    return label;
}

} // namespace

AppUpdatesPage::AppUpdatesPage(bool embedded, QWidget* parent) : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("appUpdatesPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (!embedded) {
        auto* title = roleText(this, ui::TextRole::appBarTitle, QStringLiteral("App updates"), "titleBar");
        title->setContentsMargins(16, 12, 16, 12);
        outer->addWidget(title);
    }

    auto* scroll = new QScrollArea(this);
    _scroll = scroll;
    // The canvas follows the viewport's width, so the card narrows with the window instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* canvas = new QWidget(scroll);
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(16, 16, 16, 16);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    column->addStretch();
    // The stretches on both sides have factor 0 and the card has 1, so the card takes the width
    // first, up to 760, and the stretches share the rest and centre it.
    row->addStretch();
    // The card's body is built first and handed to the card, which pads it.
    auto* body = new QWidget;
    ui::GlassCardOptions cardLook;
    cardLook.key = QStringLiteral("updateCard");
    auto* card = new ui::GlassCard(body, cardLook, canvas);
    card->setMaximumWidth(760);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    row->addWidget(card, 1);
    row->addStretch();
    scroll->setWidget(canvas);

    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("icon"));
    // The style's reload icon is used where the icon theme has no update icon.
    const QIcon updateIcon =
        QIcon::fromTheme(QStringLiteral("system-software-update"), style()->standardIcon(QStyle::SP_BrowserReload));
    icon->setPixmap(updateIcon.pixmap(40, 40));
    layout->addWidget(icon);

    _heading = roleText(body, ui::TextRole::titleLarge, {}, "heading");
    _installed = roleText(body, ui::TextRole::bodyMedium, {}, "installed");
    _statusLine = roleText(body, ui::TextRole::bodyMedium, {}, "statusLine");
    _version = roleText(body, ui::TextRole::bodyMedium, {}, "version");
    _notes = new QWidget(body);
    _notesLayout = new QVBoxLayout(_notes);
    _notesLayout->setContentsMargins(0, 0, 0, 0);
    _notice = roleText(body, ui::TextRole::bodyMedium, {}, "notice");
    _install = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QString(), body);
    _install->setObjectName(QStringLiteral("install"));
    _install->setDefault(true);
    ui::setButtonKind(_install, ui::ButtonKind::filled);
    _progress = new QProgressBar(body);
    _progress->setTextVisible(false);
    _progressLine = roleText(body, ui::TextRole::bodyMedium, {}, "progressLine");
    _message = roleText(body, ui::TextRole::bodyMedium, {}, "message");
    _check = new QPushButton(QStringLiteral("Check for updates"), body);
    _check->setObjectName(QStringLiteral("check"));
    QWidget* divider = ui::makeDivider(body);
    auto* schedule = roleText(body, ui::TextRole::bodySmall,
                                QStringLiteral("Velk checks at launch, when you return and every 15 minutes. New "
                                               "releases require an update. Install and reopen Velk to continue."),
                                "schedule");
    auto* beta = roleText(body, ui::TextRole::bodySmall,
                            QStringLiteral("iPhone beta updates are installed by TestFlight. You can turn on Automatic "
                                           "Updates in TestFlight for Quenzar Velk."),
                            "beta");
    // This list sets the order on the page from top to bottom. Hidden widgets take no room in the
    // layout, so rebuild only has to switch visibility.
    for (QWidget* widget : std::initializer_list<QWidget*>{_heading, _installed, _statusLine, _version, _notes, _notice,
                                                           _install, _progress, _progressLine, _message}) {
        layout->addWidget(widget);
    }
    layout->addWidget(_check, 0, Qt::AlignLeft);
    layout->addWidget(divider);
    layout->addWidget(schedule);
    layout->addWidget(beta);
    _install->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    connect(_install, &QPushButton::clicked, this, [this] { install(); });
    connect(_check, &QPushButton::clicked, this, [this] {
        // The updater is looked up at each click, since the binding may have moved to another one
        // or lost it.
        if (AppUpdater* updater = _binding->updater()) {
            updater->check(true);
        }
    });
    // The binding must exist before the first rebuild, which reads the updater from it. It does
    // not call back while being constructed, hence the direct call that follows. It is a child of
    // the page and goes with it.
    _binding = new AppUpdateBinding(this, [this] { rebuild(); });
    rebuild();
    applyTheme();
}

void AppUpdatesPage::rebuild()
{
    AppUpdater* updater = _binding->updater();
    // Without an updater the page falls back to no release and the idle status, so it can be built
    // before it is placed under a scope.
    const std::optional<Json> release = updater ? updater->release() : std::nullopt;
    const AppUpdater::Status status = updater ? updater->status() : AppUpdater::Status::idle;
    const bool downloading = status == AppUpdater::Status::downloading;
    const bool verifying = status == AppUpdater::Status::verifying;

    _heading->setText(release ? QStringLiteral("A fresh Velk is ready") : QStringLiteral("Keep your Velk up to date"));
    _installed->setText(updater && !updater->installedVersion().isEmpty()
                            ? QStringLiteral("Installed ") + updater->installedVersion() + QStringLiteral(" · build ")
                                  + QString::number(updater->installedBuild())
                            : QStringLiteral("App version is available in the installed release."));

    // The status line and the release block exclude each other: with a release held, version,
    // notes and install button take its place. Statuses other than checking and current share the
    // general sentence, and details of a failure appear in the message line.
    _statusLine->setVisible(!release);
    _statusLine->setText(status == AppUpdater::Status::checking ? QStringLiteral("Checking the latest release…")
                         : status == AppUpdater::Status::current
                             ? QStringLiteral("You have the latest release available for this device.")
                             : QStringLiteral("Check for a new release when you are connected."));

    _version->setVisible(release.has_value());
    _notes->setVisible(release.has_value());
    _install->setVisible(release.has_value());
    // The old note labels are removed first, or each rebuild would add the list again. takeAt
    // hands the item to the caller, and deleting an item does not delete its widget, so the widget
    // is fetched and deleted before its item.
    while (QLayoutItem* item = _notesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString notice = release ? releaseText(*release, "notice") : QString();
    // A release without a notice, or no release at all, gives empty text and hides the line.
    _notice->setVisible(!notice.isEmpty());
    _notice->setText(notice);
    if (release) {
        _version->setText(QStringLiteral("Version ") + releaseText(*release, "version") + QStringLiteral(" · build ")
                          + releaseText(*release, "build"));
        const Json& notes = models::field(*release, "notes");
        if (notes.is_array()) {
            for (const Json& note : notes) {
                _notesLayout->addWidget(roleText(_notes, ui::TextRole::bodyMedium,
                                                 QStringLiteral("• ") + models::textValue(note, QString())));
            }
        }
        // A non-null release implies that updater is not null here. Once an installer is held, the
        // same button opens it instead of downloading.
        _install->setText(updater->installer() ? QStringLiteral("Open verified installer")
                                               : QStringLiteral("Download update"));
        // Disabled while a download or its verification runs, so that a second click cannot start
        // another install.
        _install->setEnabled(!downloading && !verifying);
    }

    _progress->setVisible(downloading || verifying);
    _progressLine->setVisible(downloading || verifying);
    const std::optional<double> progress = updater ? updater->progress() : std::nullopt;
    // A range of 0 to 0 makes the bar show a busy animation, used while verifying and while the
    // progress is still unknown.
    if (verifying || !progress) {
        _progress->setRange(0, 0);
    } else {
        _progress->setRange(0, 1000);
        // The bar counts in thousandths for smoother movement: 0.256 becomes 256, while the text
        // line rounds it to 26%. The clamp keeps values outside 0 to 1 within the bar's range.
        _progress->setValue(int(std::clamp(*progress, 0.0, 1.0) * 1000));
    }
    _progressLine->setText(verifying ? QStringLiteral("Verifying download…")
                                     : QStringLiteral("Downloading ")
                               + QString::number(progress ? std::llround(*progress * 100) : 0) + QStringLiteral("%"));

    const QString message = updater ? updater->message() : QString();
    _message->setVisible(!message.isEmpty());
    _message->setText(message);
    // Also disabled without an updater, as there would be nothing to ask.
    _check->setEnabled(updater && !downloading && !verifying && status != AppUpdater::Status::checking);
}

void AppUpdatesPage::applyTheme()
{
    const ui::VelkTheme& theme = ui::themeOf(this);
    // The pointers start as null, so a theme change that arrives before the widgets are built does
    // nothing.
    if (_message) {
        ui::setTextColour(_message, theme.scheme.error);
    }
    // The list behind the card is the workspace page's surface, in either
    // appearance (the viewport would fill with the default palette).
    if (_scroll) {
        QPalette fill = _scroll->viewport()->palette();
        fill.setColor(QPalette::Window, theme.scheme.surface);
        _scroll->viewport()->setPalette(fill);
    }
}

// The click handler drops the returned task, but the coroutine still runs to its end, and its
// frame can outlive the page. Members must therefore not be touched after an await without testing
// self.
QCoro::Task<void> AppUpdatesPage::install()
{
    QPointer<AppUpdatesPage> self(this);
    QPointer<AppUpdater> updater = _binding->updater();
    if (!updater || !updater->hasRelease()) {
        co_return;
    }
    // Without a local file to install, the updater handles the whole update and the page's
    // confirmation is skipped.
    if (!updater->installsFromLocalFile()) {
        co_await updater->openAppUpdate();
        co_return;
    }
    // Platform keys that install from a local file: failures are reported by the
    // updater's status and message.
    try {
        QString file;
        // An installer already held is reused, so answering "Later" does not cost another
        // download.
        if (updater->installer()) {
            file = *updater->installer();
        } else {
            file = co_await updater->download();
        }
        // The page or the updater may have been destroyed during the download. The box below takes
        // this page as its parent, so self has to be alive.
        if (!self || !updater) {
            co_return;
        }
        auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Open the verified update?"),
                                    QStringLiteral("The download passed its integrity check. The installer may ask "
                                                   "you to close Velk. Finish any open review first. Your account and "
                                                   "server-side Bots keep their settings."),
                                    QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("openInstallerConfirmation"));
        box->setTextFormat(Qt::PlainText);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        QPushButton* open = box->addButton(QStringLiteral("Open installer"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The answer is taken when it is given: the box deletes itself once closed.
        auto yes = std::make_shared<bool>(false);
        // The flag is shared by the coroutine and the handler, so it can be read after the box is
        // gone. It starts as false, so closing the box without the accept button counts as
        // "Later".
        connect(box, &QMessageBox::buttonClicked, box,
                [yes, open](QAbstractButton* button) { *yes = button == open; });
        // open returns at once, and the coroutine waits for the finished signal without blocking
        // the event loop.
        box->open();
        co_await platform::SignalWait(box, &QMessageBox::finished);
        // The box can stay open for a long time, so page and updater are tested again, and so is
        // the file, which may have been removed meanwhile.
        if (!self || !updater || !*yes || !QFile::exists(file)) {
            co_return;
        }
        // The link is requested from the updater after the answer, instead of being built from the
        // path obtained before the question.
        const QUrl link = co_await updater->verifiedInstallerUri();
        // Only the updater is used from here on, so the page may be gone by now.
        if (!updater) {
            co_return;
        }
        updater->urlOpener().openUrl(link);
    } catch (...) {
    }
}

} // namespace velk::app

#include "moc_app_updates_page.cpp"
