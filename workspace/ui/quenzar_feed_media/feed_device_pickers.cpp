/*
 * Asks the user for feed media through a file dialog and hands the chosen paths back from
 * coroutines. The pickers word the question and trim the answer, while a shared chooser runs the
 * dialog, so another chooser can take its place. The install function registers makers for both
 * pickers.
 */
#include "workspace/ui/quenzar_feed_media/feed_device_pickers.h"

#include "workspace/ui/components/overlays/action_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <QCoroSignal>

namespace velk::ui {

namespace {

// The first file chosen for a question of one file, or none.
QCoro::Task<std::optional<QString>> firstChosen(std::shared_ptr<FeedFileChooser> chooser, FeedFileAsk ask)
{
    // The chooser is held by value in this coroutine, so it outlives the wait even if the picker
    // that asked is gone.
    QCoro::Task<QStringList> choosing = chooser->choose(std::move(ask));
    const QStringList files = co_await std::move(choosing);
    if (files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return files.constFirst();
}

} // namespace

// For the group "GIF" with the extension "gif" this gives "GIF (*.gif)".
QString feedFileFilter(const FeedFileAsk& ask)
{
    QStringList patterns;
    for (const QString& extension : ask.extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    return ask.group + QStringLiteral(" (") + patterns.join(u' ') + QStringLiteral(")");
}

QCoro::Task<QStringList> DialogFeedFileChooser::choose(FeedFileAsk ask)
{
    auto* dialog = new QFileDialog(QApplication::activeWindow(), ask.title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(ask.several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // A question without extensions (any file) gets no filter at all.
    if (!ask.extensions.isEmpty()) {
        dialog->setNameFilter(feedFileFilter(ask));
    }
    // The dialog has to survive its own closing, because the chosen files are read from it
    // afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // The dialog is a child of the active window and may be destroyed with it during the wait; the
    // guard then turns null and the answer is an empty list.
    QPointer<QFileDialog> guard(dialog);
    DialogAnswer relay(dialog);
    dialog->open();
    const std::optional<int> answer = co_await qCoro(&relay, &DialogAnswer::answered);
    QStringList files;
    if (guard) {
        // A missing answer counts as 0, which is not Accepted, and so is treated like a cancel.
        if (answer.value_or(0) == QDialog::Accepted) {
            files = guard->selectedFiles();
        }
        guard->deleteLater();
    }
    co_return files;
}

DeviceFeedMediaPicker::DeviceFeedMediaPicker(std::shared_ptr<FeedFileChooser> chooser) : _chooser(std::move(chooser)) {}

QCoro::Task<QStringList> DeviceFeedMediaPicker::photos(int most)
{
    // A copy of the pointer, because the picker may be destroyed during the wait and its members
    // must not be touched after it.
    const std::shared_ptr<FeedFileChooser> chooser = _chooser;
    FeedFileAsk ask{QStringLiteral("Add photos"), QStringLiteral("Pictures"),
                    {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
                     QStringLiteral("gif")},
                    most > 1};
    QCoro::Task<QStringList> choosing = chooser->choose(std::move(ask));
    const QStringList files = co_await std::move(choosing);
    // The dialog cannot limit how many files are picked, so the surplus is cut here: ten files
    // with a limit of 4 give the first four. The floor of 0 matters because a length of -1 would
    // make mid return the whole list.
    co_return files.mid(0, std::max(most, 0));
}

QCoro::Task<std::optional<QString>> DeviceFeedMediaPicker::video()
{
    // Not a coroutine itself: it passes its chooser on by value, so the returned task does not
    // need this picker.
    return firstChosen(_chooser, FeedFileAsk{QStringLiteral("Add a video"), QStringLiteral("Videos"),
                                             {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")}, false});
}

DeviceFeedGifPicker::DeviceFeedGifPicker(std::shared_ptr<FeedFileChooser> chooser) : _chooser(std::move(chooser)) {}

QCoro::Task<std::optional<QString>> DeviceFeedGifPicker::gif()
{
    return firstChosen(_chooser, FeedFileAsk{QStringLiteral("Reply with a GIF"), QStringLiteral("GIF"),
                                             {QStringLiteral("gif")}, false});
}

void installDeviceFeedPickers()
{
    // Each call of the maker builds a new picker with a dialog chooser of its own.
    workspace::installDeviceFeedMediaPicker([] { return std::make_shared<DeviceFeedMediaPicker>(); });
    workspace::installDeviceFeedGifPicker([] { return std::make_shared<DeviceFeedGifPicker>(); });
}

} // namespace velk::ui
