#pragma once

// Chart screenshots for journal reflections. A picture becomes an image object
// ({label, data}) that carries the whole picture as a Base64 data URL, so a
// reflection holds its images inside its own record and the service needs no
// separate upload. The list of photos waiting for the next journal editor
// lives here too; the store empties it at every change of session.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velk::workspace {

// A picture that cannot become an attachment, with the sentence to show.
class JournalPhotoError : public std::runtime_error {
public:
    explicit JournalPhotoError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message)
    {
    }
    QString message() const { return _message; }

    static QString wrongKind() { return QStringLiteral("Choose a JPEG or PNG chart screenshot."); }
    static QString tooLarge()
    {
        return QStringLiteral("This image is too large. Choose a smaller chart screenshot.");
    }
    static QString unreadable()
    {
        return QStringLiteral("This file could not be read. Choose another chart screenshot.");
    }

private:
    QString _message;
};

// The platform's picker for one picture. It gives the picture's bytes, already
// re-encoded the way the journal asks (a JPEG within 800 × 800 at quality 55,
// without metadata), or none when the member cancelled. Failures carry their
// sentence (a JournalPhotoError).
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    virtual QCoro::Task<std::optional<QByteArray>> pickImage() = 0;
};

// The longest data URL an attachment may have: three of them keep a
// reflection under a megabyte of text.
inline constexpr qsizetype journalPhotoMaxDataUrl = 300'000;
inline const QString journalPhotoLabel = QStringLiteral("Chart screenshot");

// "jpeg" or "png" by the bytes' signature (a JPEG needs more than 3 bytes, a
// PNG more than 8); none for anything else, whatever a file name said.
std::optional<QString> journalPhotoKind(const QByteArray& bytes);

// The image object {label, data} of the picture; fails with a
// JournalPhotoError for another kind of picture or a data URL longer than
// journalPhotoMaxDataUrl.
Json journalPhoto(const QByteArray& bytes);

// One per workspace store, handed to the journal editor.
class JournalPhotos {
public:
    quint64 generation() const { return *_generation; }
    // The image objects waiting for the next editor, in picking order.
    const std::vector<Json>& pending() const { return _pending; }
    // Adds an image object when `generation` is still current; false otherwise.
    bool add(Json image, quint64 generation);
    // Hands the waiting images over and empties the list.
    std::vector<Json> take();
    // Forgets every waiting photo and moves the generation, so that a pick
    // still running is dropped. Never fails.
    void clear();

    // Asks the picker for one picture and makes its image object; none when
    // the member cancelled or when clear() ran while the picker was open.
    // The picker's and the check's failures pass through. Safe when this
    // object goes away while the picker is open.
    QCoro::Task<std::optional<Json>> pick(std::shared_ptr<ImagePicker> picker);

private:
    std::vector<Json> _pending;
    // Shared with picks in flight, which compare it when they resume.
    std::shared_ptr<quint64> _generation = std::make_shared<quint64>(0);
};

} // namespace velk::workspace
