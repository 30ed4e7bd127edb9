/*
 * Turns a picked picture file into the small JPEG a journal reflection carries. pickImage() awaits
 * a chooser for a path, then prepareJournalPicture() runs journalPictureFromFile() on the thread
 * pool, which reads the file and hands its bytes to reencodeJournalPicture(). A refusal is thrown
 * as JournalPhotoError on the worker, crosses the future as text in JournalPictureOutcome and is
 * thrown again for whoever awaits. A cancelled choice is not an error: it ends as an empty
 * optional.
 */
#include "workspace/ui/native_pages/journal_image_picker.h"

#include "workspace/ui/components/overlays/action_dialog.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroSignal>

namespace velk::ui {

namespace {

// Decoded pixels a picture may take before it is refused as too large.
constexpr qint64 journalPictureMaxDecodedBytes = 128LL * 1024 * 1024;

// A worker's result: exceptions do not cross QFuture as they are.
struct JournalPictureOutcome {
    QByteArray bytes;
    // Empty means success: prepareJournalPicture() looks at this field alone, so bytes counts only
    // while it is empty.
    QString failure;
};

JournalPictureOutcome journalPictureFromFile(const QString& path)
{
    JournalPictureOutcome outcome;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw workspace::JournalPhotoError(workspace::JournalPhotoError::unreadable());
        // Asking the size first avoids reading a huge file at all. The limit is inclusive: exactly
        // 50 MiB, 52,428,800 bytes, still passes.
        if (file.size() > journalPictureMaxFileBytes)
            throw workspace::JournalPhotoError(workspace::JournalPhotoError::tooLarge());
        // Read one byte beyond the limit: a file that grew since its size was
        // asked is still refused.
        const QByteArray original = file.read(journalPictureMaxFileBytes + 1);
        // read() returns an empty array both for an empty file and for a failed read, so only the
        // file's error state tells them apart.
        if (file.error() != QFileDevice::NoError)
            throw workspace::JournalPhotoError(workspace::JournalPhotoError::unreadable());
        if (original.size() > journalPictureMaxFileBytes)
            throw workspace::JournalPhotoError(workspace::JournalPhotoError::tooLarge());
        outcome.bytes = reencodeJournalPicture(original);
    } catch (const workspace::JournalPhotoError& error) {
        outcome.failure = error.message();
    }
    return outcome;
}

} // namespace

QByteArray reencodeJournalPicture(const QByteArray& original)
{
    // The kind is decided by the original bytes, so a GIF, WebP or HEIC named
    // .png is refused even though the image reader could decode it.
    const std::optional<QString> kind = workspace::journalPhotoKind(original);
    if (!kind)
        throw workspace::JournalPhotoError(workspace::JournalPhotoError::wrongKind());
    QBuffer source;
    source.setData(original);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, kind->toLatin1());
    // The JPEG written below carries no orientation tag, so the turn has to be applied to the
    // pixels here; otherwise a picture stored sideways would stay sideways.
    reader.setAutoTransform(true);
    // The reader takes the size from the header, so the limit below is checked before memory for
    // the pixels is spent.
    const QSize declared = reader.size();
    if (!declared.isValid())
        throw workspace::JournalPhotoError(workspace::JournalPhotoError::wrongKind());
    // Counts four bytes a pixel, widened to 64 bits before multiplying so that large sides cannot
    // overflow int. 8000 × 4000 needs 128,000,000 bytes and passes under 134,217,728; 8000 × 5000
    // needs 160,000,000 and is refused.
    if (qint64(declared.width()) * declared.height() * 4 > journalPictureMaxDecodedBytes)
        throw workspace::JournalPhotoError(workspace::JournalPhotoError::tooLarge());
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw workspace::JournalPhotoError(workspace::JournalPhotoError::wrongKind());
    // The longer side decides: 1600 × 1200 becomes 800 × 600, while 600 × 400 is left as it is.
    if (image.width() > journalPictureMaxSide || image.height() > journalPictureMaxSide) {
        image = image.scaled(QSize(journalPictureMaxSide, journalPictureMaxSide), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }
    // A fresh image carries none of the original's text keys, which the JPEG
    // writer would otherwise store as comments.
    QImage flat(image.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels and JPEG has no transparency, so see-through parts of a
    // PNG need a colour to land on.
    flat.fill(Qt::white);
    {
        // The inner block ends the painter before the writer reads the image it painted on.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray encoded;
    QBuffer sink(&encoded);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "jpeg");
    writer.setQuality(journalPictureQuality);
    if (!writer.write(flat))
        throw workspace::JournalPhotoError(workspace::JournalPhotoError::unreadable());
    return encoded;
}

QCoro::Task<QByteArray> prepareJournalPicture(QString path)
{
    QFuture<JournalPictureOutcome> working = QtConcurrent::run(journalPictureFromFile, path);
    const JournalPictureOutcome outcome = co_await working;
    // Back on the awaiting side the text becomes the same kind of exception the worker caught.
    if (!outcome.failure.isEmpty())
        throw workspace::JournalPhotoError(outcome.failure);
    co_return outcome.bytes;
}

// An empty chooser is replaced here, so pickImage() can call _chooser without testing it.
FileImagePicker::FileImagePicker(QWidget* context, Chooser chooser)
    : _context(context), _chooser(chooser ? std::move(chooser) : Chooser(&FileImagePicker::chooseWithDialog))
{
}

QCoro::Task<std::optional<QByteArray>> FileImagePicker::pickImage()
{
    QCoro::Task<std::optional<QString>> choosing = _chooser(_context.data());
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    QCoro::Task<QByteArray> preparing = prepareJournalPicture(*path);
    QByteArray bytes = co_await std::move(preparing);
    co_return bytes;
}

QCoro::Task<std::optional<QString>> FileImagePicker::chooseWithDialog(QWidget* context)
{
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, QStringLiteral("Attach chart screenshot"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("Images (*.png *.jpg *.jpeg)"), QStringLiteral("All files (*)")});
    // The dialog is a child of the context's window and may be destroyed with it while the answer
    // is awaited; the guard then reads null and no path is returned.
    QPointer<QFileDialog> guard(dialog);
    DialogAnswer relay(dialog);
    dialog->open();
    const std::optional<int> answer = co_await qCoro(&relay, &DialogAnswer::answered);
    std::optional<QString> path;
    if (guard) {
        // A missing answer counts as 0, the value of QDialog::Rejected, so it ends like a cancel.
        if (answer.value_or(0) == QDialog::Accepted && !guard->selectedFiles().isEmpty())
            path = guard->selectedFiles().constFirst();
        guard->deleteLater();
    }
    co_return path;
}

} // namespace velk::ui
