#pragma once

// The desktop's picker of one chart screenshot for the journal: a file dialog
// for one image, then the chosen picture made fit for a reflection. The
// picture is read where the member chose it and re-encoded in memory; nothing
// is written to disk.

#include "workspace/core/member/journal_photos.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velk::ui {

// The largest file the picker reads.
inline constexpr qint64 journalPictureMaxFileBytes = 50LL * 1024 * 1024;
// Pictures are scaled down (never up) to fit this square.
inline constexpr int journalPictureMaxSide = 800;
inline constexpr int journalPictureQuality = 55;

// The picture's bytes re-encoded for a reflection: decoded with its stored
// orientation applied, scaled down to fit 800 × 800, flattened on white and
// written as a JPEG at quality 55 with no metadata (no EXIF place or device,
// no text chunks). Only JPEG and PNG originals are taken; fails with a
// JournalPhotoError. Pure: runs on a worker.
QByteArray reencodeJournalPicture(const QByteArray& original);

// Reads the file (refusing one above 50 MB) and re-encodes it off the UI
// thread; fails with a JournalPhotoError.
QCoro::Task<QByteArray> prepareJournalPicture(QString path);

class FileImagePicker final : public workspace::ImagePicker {
public:
    // Gives the chosen file's path, or none when the member cancelled.
    using Chooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;

    // Without a chooser a file dialog over the context's window asks.
    explicit FileImagePicker(QWidget* context, Chooser chooser = {});

    QCoro::Task<std::optional<QByteArray>> pickImage() override;

    // The file dialog for one image, opened without a nested event loop.
    static QCoro::Task<std::optional<QString>> chooseWithDialog(QWidget* context);

private:
    QPointer<QWidget> _context;
    Chooser _chooser;
};

} // namespace velk::ui
