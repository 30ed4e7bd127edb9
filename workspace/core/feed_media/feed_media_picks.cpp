/*
 * Takes photos and videos from the device's picker to the service. `pickFeedPhotos` and
 * `pickFeedVideo` read the limits from the store's FeedMediaBook, wait for the picker, prepare
 * what was chosen and return the accepted items with a notice about what was left out. Reading
 * photo files and cleaning MP4 data run on the chat worker. `uploadFeedMedia` is a separate later
 * step that trades a prepared item for its media key. The picker sits in one slot shared by the
 * functions that install, set, reset and use it.
 */
#include "workspace/core/feed_media/feed_media_picks.h"

#include "workspace/core/chat/chat_media.h"
#include "workspace/core/chat/chat_video.h"
#include "workspace/core/chat/chat_worker.h"
#include "workspace/core/feed_media/feed_device_slot.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/models/models.h"
#include "workspace/core/mp4_boxes/mp4_boxes.h"
#include "workspace/core/service/media_upload.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"

#include <QFile>

#include <QCoroFuture>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <stdexcept>

namespace velk::workspace {

namespace {

const QString feedMediaPath = QStringLiteral("/api/quenzar-feed/media");
const QString videoUnprepared = QStringLiteral("This video could not be prepared.");

// a × b held to the 64-bit range: a limit the service sends may be anything.
qint64 saturatedTimes(qint64 a, qint64 b)
{
    qint64 product = 0;
    // On overflow the signs tell which end was passed. Without this, a limit of 2^62 times 8 would
    // wrap to 0 and refuse every non-empty file; here it becomes the largest qint64.
    if (__builtin_mul_overflow(a, b, &product)) {
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return product;
}

QString lastSegment(const QString& path)
{
    // Without a slash `lastIndexOf` gives -1, so the whole path is returned; a path ending in a
    // slash gives an empty name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

class UninstalledFeedMediaPicker final : public FeedMediaPicker {
public:
    QCoro::Task<QStringList> photos(int) override
    {
        throw std::logic_error("No media picker is installed.");
        // Never reached, but it makes the function a coroutine: the exception is kept in the task
        // and surfaces where the caller awaits it, not at the call.
        co_return {};
    }
    QCoro::Task<std::optional<QString>> video() override
    {
        throw std::logic_error("No media picker is installed.");
        co_return std::nullopt;
    }
};

FeedDeviceSlot<FeedMediaPicker, UninstalledFeedMediaPicker>& mediaPickerSlot()
{
    // Created on first use, so it does not depend on the order in which static objects of other
    // sources are initialised.
    static FeedDeviceSlot<FeedMediaPicker, UninstalledFeedMediaPicker> slot;
    return slot;
}

} // namespace

std::optional<QByteArray> FeedPicked::preview() const
{
    if (outgoing.kind == u"video") {
        return outgoing.thumbnail;
    }
    return outgoing.bytes;
}

FeedMediaPicker& feedMediaPicker()
{
    // The slot may be the picker's last owner, so keep the reference no longer than until the next
    // set, reset or install.
    return mediaPickerSlot().current();
}

void setFeedMediaPicker(std::shared_ptr<FeedMediaPicker> picker)
{
    // Passing null has the effect of a reset: the next use asks the installed maker again.
    mediaPickerSlot().set(std::move(picker));
}

void resetFeedMediaPicker()
{
    // Drops only the current picker. The installed maker stays and builds a new one at the next
    // use.
    mediaPickerSlot().reset();
}

void installDeviceFeedMediaPicker(FeedMediaPickerMaker make)
{
    mediaPickerSlot().install(std::move(make));
}

// `refuseLarger` decides what happens above `most` bytes: with it the file is refused as too
// large, without it the first `most` bytes are returned as a successful read.
FeedFileRead readFeedFile(const QString& path, qint64 most, bool refuseLarger)
{
    FeedFileRead result;
    // Opened without blocking and judged by what was opened, not by a name
    // that may point elsewhere a moment later: a FIFO would wait for a writer
    // and a device would never end.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return result;
    }
    QFile file;
    struct stat facts {};
    // Once `file.open` succeeds, QFile owns the descriptor and closes it on every later return;
    // the manual close serves only the failures tested here.
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return result;
    }
    if (refuseLarger && qint64(facts.st_size) > most) {
        result.outcome = FeedFileRead::Outcome::tooLarge;
        return result;
    }
    // One byte beyond the limit tells a file that grew since its size was read.
    const qint64 wanted = refuseLarger && most < std::numeric_limits<qint64>::max() ? most + 1 : most;
    QByteArray bytes;
    // The reported size is only a hint for the allocation, capped by `wanted`; the loop below
    // decides how much is really read.
    bytes.reserve(qsizetype(std::min<qint64>(qint64(facts.st_size) + 1, wanted)));
    char chunk[65'536];
    // A read may return less than asked, so only 0 counts as the end. With `most` 10 and refusal
    // on, `wanted` is 11: a file that has grown to 20 bytes stops the loop at 11, and the check
    // after it refuses the file.
    while (bytes.size() < wanted) {
        const qint64 got = file.read(chunk, std::min<qint64>(sizeof chunk, wanted - bytes.size()));
        if (got < 0) {
            return result;
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk, qsizetype(got));
    }
    if (refuseLarger && bytes.size() > most) {
        result.outcome = FeedFileRead::Outcome::tooLarge;
        return result;
    }
    result.outcome = FeedFileRead::Outcome::read;
    result.bytes = std::move(bytes);
    return result;
}

QCoro::Task<FeedPicked> prepareFeedPhoto(QByteArray bytes, QString fileName)
{
    QCoro::Task<chat::ChatOutgoing> preparing = chat::prepareChatPhoto(std::move(bytes), std::move(fileName));
    chat::ChatOutgoing outgoing = co_await std::move(preparing);
    co_return FeedPicked{std::move(outgoing), std::nullopt};
}

QCoro::Task<FeedPicked> prepareFeedVideo(QString path, QString fileName, std::function<void(double)> onProgress)
{
    QCoro::Task<chat::ChatOutgoing> preparing =
        chat::chatVideoPreparer().prepare(std::move(path), std::move(fileName), std::move(onProgress));
    chat::ChatOutgoing prepared = co_await std::move(preparing);

    using Cleaned = std::optional<std::pair<QByteArray, Mp4Facts>>;
    // The lambda works on its own copy of the bytes and is mutable so that it can move them out.
    // What it returns after `cleanMp4`, not `prepared.bytes`, becomes the video that is sent.
    std::function<Cleaned()> work = [bytes = prepared.bytes]() mutable -> Cleaned {
        const std::optional<Mp4Facts> facts = cleanMp4(bytes);
        if (!facts) {
            return std::nullopt;
        }
        return std::pair(std::move(bytes), *facts);
    };
    Cleaned cleaned = (co_await chat::onChatWorker(std::move(work))).take();
    if (!cleaned) {
        // `pickFeedVideo` catches FormatError and turns it into a notice; other callers have to
        // handle it themselves.
        throw FormatError(videoUnprepared);
    }
    chat::ChatOutgoing video;
    video.kind = QStringLiteral("video");
    video.name = prepared.name;
    video.mime = prepared.mime;
    const Mp4Facts& facts = cleaned->second;
    video.bytes = std::move(cleaned->first);
    // The preparer's figures win and those found in the file fill the gaps. If a dimension or the
    // duration is missing from both, the check below rejects the video, so a returned one has a
    // duration.
    video.width = prepared.width ? prepared.width : facts.width;
    video.height = prepared.height ? prepared.height : facts.height;
    video.durationMs = prepared.durationMs ? prepared.durationMs : facts.durationMs;
    video.thumbnail = prepared.thumbnail;
    if (!video.width || !video.height || !video.durationMs) {
        throw FormatError(videoUnprepared);
    }
    co_return FeedPicked{std::move(video), std::nullopt};
}

QCoro::Task<FeedPicks> pickFeedPhotos(VelkStore& store, int most)
{
    // Read before the chooser opens: the store may be gone when it closes.
    const qint64 imageBytes = FeedMediaBook::of(store).imageBytes();
    const QString tooLarge = QStringLiteral("A photo was too large. The limit is ") + chat::chatSizeLabel(imageBytes)
        + QStringLiteral(".");
    QCoro::Task<QStringList> choosing = feedMediaPicker().photos(most);
    // The picker may return more than it was asked for, so the list is cut here: `most` 4 keeps
    // the first four of six files. A negative count would make `mid` return everything, hence the
    // clamp to 0.
    const QStringList files = (co_await std::move(choosing)).mid(0, std::max(most, 0));

    FeedPicks picks;
    for (const QString& path : files) {
        // This cap only bounds what is loaded into memory, and it is looser because the real limit
        // applies to the prepared photo. With the default of 8,388,608 bytes, files up to
        // 67,108,864 are read.
        std::function<FeedFileRead()> reading = [path, cap = saturatedTimes(imageBytes, 8)] {
            return readFeedFile(path, cap, true);
        };
        FeedFileRead file = (co_await chat::onChatWorker(std::move(reading))).take();
        if (file.outcome == FeedFileRead::Outcome::tooLarge) {
            // A rejected photo does not stop the others. There is one notice, so when several are
            // left out the last reason stands.
            picks.notice = tooLarge;
            continue;
        }
        if (file.outcome == FeedFileRead::Outcome::unreadable) {
            picks.notice = QStringLiteral("A picture could not be read, so it was left out.");
            continue;
        }
        // Only FormatError counts as a bad picture. Any other exception leaves the function, and
        // the photos gathered so far are lost with it.
        try {
            QCoro::Task<FeedPicked> preparing = prepareFeedPhoto(std::move(file.bytes), lastSegment(path));
            FeedPicked picked = co_await std::move(preparing);
            if (picked.outgoing.size() > imageBytes) {
                picks.notice = tooLarge;
                continue;
            }
            picks.picked.append(std::move(picked));
        } catch (const FormatError&) {
            picks.notice = QStringLiteral("A picture could not be read, so it was left out.");
        }
    }
    co_return picks;
}

QCoro::Task<FeedPicks> pickFeedVideo(VelkStore& store, std::function<void(double)> onProgress, bool story)
{
    const FeedMediaBook& book = FeedMediaBook::of(store);
    // All limits are copied before the first wait and `book` is not used after it, because the
    // book is destroyed with the store.
    const qint64 byteLimit = story ? book.storyVideoBytes() : book.videoBytes();
    const qint64 timeLimit = story ? book.storyVideoMs() : book.videoMs();
    QCoro::Task<std::optional<QString>> choosing = feedMediaPicker().video();
    const std::optional<QString> path = co_await std::move(choosing);
    FeedPicks picks;
    // Choosing nothing returns no item and no notice, which lets the caller tell it from a
    // rejected video.
    if (!path) {
        co_return picks;
    }
    const QString unprepared = QStringLiteral("This video could not be prepared. Try another one.");
    // The preparer opens the file itself: only a regular file may reach it.
    struct stat facts {};
    // `stat` follows symbolic links, so a link to a regular file is accepted while a directory,
    // FIFO or device is not.
    if (::stat(QFile::encodeName(*path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        picks.notice = unprepared;
        co_return picks;
    }
    // A first bound before the costly preparation, wide because the prepared size is what counts:
    // the default post limit of 104,857,600 bytes lets files up to 1,677,721,600 through. The
    // exact limit is tested at the end.
    if (qint64(facts.st_size) > saturatedTimes(byteLimit, 16)) {
        picks.notice = QStringLiteral("This video is too large.");
        co_return picks;
    }
    FeedPicked picked;
    try {
        QCoro::Task<FeedPicked> preparing = prepareFeedVideo(*path, lastSegment(*path), std::move(onProgress));
        picked = co_await std::move(preparing);
    } catch (const FormatError&) {
        picks.notice = unprepared;
        co_return picks;
    }
    // Length is tested before size, so a video over both limits gets the message about its length.
    // One exactly as long as the limit passes.
    if (picked.outgoing.durationMs.value_or(0) > timeLimit) {
        if (story) {
            picks.notice = QStringLiteral("A story video runs up to ") + QString::number(timeLimit / 1000)
                + QStringLiteral(" seconds. Trim it, or share it as a post.");
        } else if (timeLimit < 60'000) {
            // Under a minute the minutes would read 0: the seconds say it.
            picks.notice = QStringLiteral("A video runs up to ") + QString::number(timeLimit / 1000)
                + QStringLiteral(" seconds.");
        } else {
            // Whole minutes: the default limit of 300,000 ms reads as 5.
            picks.notice = QStringLiteral("A video runs up to ") + QString::number(timeLimit / 60'000)
                + QStringLiteral(" minutes.");
        }
        co_return picks;
    }
    if (picked.outgoing.size() > byteLimit) {
        picks.notice = QStringLiteral("This video is too large. The limit is ") + chat::chatSizeLabel(byteLimit)
            + QStringLiteral(".");
        co_return picks;
    }
    picks.picked.append(std::move(picked));
    co_return picks;
}

QCoro::Task<QString> uploadFeedMedia(VelkApi& api, chat::ChatOutgoing outgoing, QString use,
                                     std::function<void(double)> onProgress, std::function<bool()> cancelled)
{
    const QString attachAgain = QStringLiteral("Attach it again.");
    Json begin = Json{{"action", "begin"}, {"use", models::jsonText(use)}};
    // The facts must be taken while `outgoing` is still whole, since the next statement moves its
    // bytes and thumbnail away. `update` overwrites equal keys, so a fact named "action" or "use"
    // would replace the value set above.
    begin.update(outgoing.uploadFacts());
    MediaUpload upload{.path = feedMediaPath,
                       .begin = std::move(begin),
                       .bytes = std::move(outgoing.bytes),
                       .thumbnail = std::move(outgoing.thumbnail),
                       .attachAgain = attachAgain,
                       .gone = {},
                       .cancelled = std::move(cancelled),
                       .onProgress = std::move(onProgress)};
    QCoro::Task<Json> uploading = uploadMedia(api, std::move(upload));
    const Json done = co_await std::move(uploading);
    const QString key = models::textValue(done, "media", QString());
    // An answer without a key is raised as an error, so a normal return always carries a non-empty
    // key.
    if (key.isEmpty()) {
        throw VelkApiError(attachAgain, 0);
    }
    co_return key;
}

} // namespace velk::workspace
