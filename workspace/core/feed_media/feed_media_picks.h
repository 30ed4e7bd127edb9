#pragma once

// Photos and videos that a member attaches to a post or a story: picked from
// the device, prepared (the chat's photo and video preparation, then the MP4
// cleaning), checked against the store's media limits with notices ready to
// show, and uploaded to the feed's media path in numbered parts.

#include "workspace/core/chat/chat_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

class VelkApi;
class VelkStore;

// One picked and prepared item.
struct FeedPicked {
    chat::ChatOutgoing outgoing;
    // The media key once the item was uploaded, so that a publish tried again
    // does not upload it again.
    std::optional<QString> uploaded;

    // What shows before the upload: a video's thumbnail (may be absent), else
    // the prepared picture.
    std::optional<QByteArray> preview() const;
};

// A pick never shows anything itself: the caller shows the notice.
struct FeedPicks {
    // Empty when there is nothing to say.
    QString notice;
    QList<FeedPicked> picked;
};

// The device's chooser of photos and videos. A cancelled choice gives an
// empty list or none.
class FeedMediaPicker {
public:
    virtual ~FeedMediaPicker() = default;
    // At most `most` files.
    virtual QCoro::Task<QStringList> photos(int most) = 0;
    virtual QCoro::Task<std::optional<QString>> video() = 0;
};

// The picker in use: the device picker that the program installed at start
// (its file dialogs belong to the screens), or one a test put in its place.
FeedMediaPicker& feedMediaPicker();
void setFeedMediaPicker(std::shared_ptr<FeedMediaPicker> picker);
// Back to the device picker.
void resetFeedMediaPicker();
using FeedMediaPickerMaker = std::function<std::shared_ptr<FeedMediaPicker>()>;
void installDeviceFeedMediaPicker(FeedMediaPickerMaker make);

// Up to `most` photos, each prepared. Oversized or unreadable files become the
// notice, of the last one refused; only other failures end the pick.
QCoro::Task<FeedPicks> pickFeedPhotos(VelkStore& store, int most);
// At most one video, within the story or the post limits (duration first,
// then size). `onProgress` gets the preparation's progress, 0 to 1.
QCoro::Task<FeedPicks> pickFeedVideo(VelkStore& store, std::function<void(double)> onProgress, bool story = false);

// The chat's photo preparation, wrapped. Throws FormatError for no picture.
QCoro::Task<FeedPicked> prepareFeedPhoto(QByteArray bytes, QString fileName);
// The chat's video preparation, then the MP4 cleaning on a worker; width,
// height and duration the preparer did not give come from the cleaner. Throws
// FormatError "This video could not be prepared." when the cleaner refuses the
// file or one of the three is still missing.
QCoro::Task<FeedPicked> prepareFeedVideo(QString path, QString fileName, std::function<void(double)> onProgress);

// Uploads one prepared item for `use` ("post", "story" or "reply") and gives
// its media key. Fails with VelkApiError: the service's sentence, the part
// sentences of the client, "Cancelled." (asked after each part) or "Attach it
// again.".
QCoro::Task<QString> uploadFeedMedia(VelkApi& api, chat::ChatOutgoing outgoing, QString use,
                                     std::function<void(double)> onProgress = {},
                                     std::function<bool()> cancelled = {});

// How a picked file was read.
struct FeedFileRead {
    enum class Outcome { read, tooLarge, unreadable };
    Outcome outcome = Outcome::unreadable;
    QByteArray bytes;
};
// Reads at most `most` bytes of a regular file; anything else (a folder, a
// FIFO, a device) is unreadable and is never opened for reading in a way that
// could block. With `refuseLarger`, a file larger than `most` is tooLarge,
// unread, and so is one that grows past it while it is read. Blocking file
// work: call it on a worker.
FeedFileRead readFeedFile(const QString& path, qint64 most, bool refuseLarger);

} // namespace velk::workspace
