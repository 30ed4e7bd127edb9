/*
 * Turns a picked video into a smaller MP4 ready to send, and opens received videos in the
 * desktop's player. Preparing starts in PluginChatVideo, which has the compressor run ffprobe and
 * ffmpeg into a private folder, takes a still frame from the result, reads everything into a
 * ChatOutgoing and then empties the folder. The bytes must therefore be in memory before the
 * emptying starts. The compressor, preparer and opener are process-wide objects made on first use;
 * the last two can be replaced. Coroutines that touch the compressor after a wait hold it by
 * QPointer, because it may be destroyed while a tool runs.
 */
#include "workspace/core/chat/chat_video.h"

#include "workspace/core/chat/chat_cache_folder.h"
#include "workspace/core/chat/chat_ffmpeg.h"
#include "workspace/core/chat/chat_media.h"
#include "workspace/core/chat/chat_media_error.h"
#include "workspace/core/chat/chat_media_files.h"
#include "workspace/core/chat/chat_pictures.h"
#include "workspace/core/chat/chat_worker.h"
#include "workspace/core/platform/private_folder.h"
#include "workspace/core/service/velk_api_error.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QUuid>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace velk::chat {

namespace {

// The source as ffmpeg must read it: an MP4/QuickTime file of the local disk
// and nothing it could name. The "file:" prefix keeps a path with a colon
// from being read as another protocol.
QStringList videoInput(const QString& path)
{
    // Both the whitelist and the forced format are input options: they apply to the next "-i"
    // only, so they must stay in front of it. Forcing "mov" also stops ffmpeg from choosing a
    // demuxer by looking at the content. The absolute path makes the result independent of the
    // working directory.
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-f"), QStringLiteral("mov"),
            QStringLiteral("-i"), QString(QStringLiteral("file:") + QFileInfo(path).absoluteFilePath())};
}

// "key=value" lines of ffprobe's plain output.
QHash<QByteArray, QByteArray> probeFields(const QByteArray& output)
{
    // A key that occurs twice keeps its last value.
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray& line : output.split('\n')) {
        // Splits at the first "=", so a value may itself contain one. Lines without "=" or with
        // nothing before it are dropped, and trimming takes off the carriage return of Windows
        // line ends.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            fields.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return fields;
}

// None for anything that is not a finite number of zero or more. That covers the "N/A" ffprobe
// writes for an unknown length, and the empty text of a field that is absent after a failed probe.
std::optional<double> probeSeconds(const QByteArray& text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}

// None unless the text is a whole number above zero, so an unknown side is never passed on as 0.
std::optional<int> probeSide(const QByteArray& text)
{
    bool ok = false;
    const int side = text.toInt(&ok);
    return ok && side > 0 ? std::optional<int>(side) : std::nullopt;
}

// Asks ffprobe for the given entries of the container and the first video stream. A failed run
// gives an empty hash instead of an error, so callers see every field as absent and go on without
// it.
QCoro::Task<QHash<QByteArray, QByteArray>> probe(QString path, QString entries)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    arguments << videoInput(path) << QStringLiteral("-select_streams") << QStringLiteral("v:0")
              << QStringLiteral("-show_entries") << entries << QStringLiteral("-of")
              << QStringLiteral("default=noprint_wrappers=1");
    const QString tool = QStringLiteral("ffprobe");
    const ChatToolRun run = co_await runChatTool(tool, arguments);
    co_return run.succeeded() ? probeFields(run.output) : QHash<QByteArray, QByteArray>();
}

// The fraction of the source written so far, from ffmpeg's "-progress" lines.
std::optional<double> progressPercent(QByteArrayView line, std::optional<double> sourceSeconds)
{
    // The end line counts as 100 even when the source's length is unknown, since it needs no
    // division. The reported times alone may stop short of the full length.
    if (line == "progress=end") {
        return 100.0;
    }
    if (!sourceSeconds || *sourceSeconds <= 0 || !line.startsWith("out_time_us=")) {
        return std::nullopt;
    }
    bool ok = false;
    // 12 is the length of "out_time_us=". A value that is not a number, such as "N/A", gives no
    // progress.
    const double micros = line.sliced(12).toByteArray().toDouble(&ok);
    if (!ok || !std::isfinite(micros)) {
        return std::nullopt;
    }
    // With a source of 20 s, "out_time_us=5000000" is 5 s written, so 5 / 20 * 100 = 25. The clamp
    // catches times slightly below zero or past the probed length.
    return std::clamp(micros / 1e6 / *sourceSeconds * 100.0, 0.0, 100.0);
}

// Callers start this without awaiting it: one of them is a catch block, where C++ does not allow
// co_await. Nobody would receive an exception, so none may leave here. The pointer is taken by
// value because the coroutine can outlive the caller's copy.
QCoro::Task<void> emptyQuietly(QPointer<ChatVideoCompressor> compressor)
{
    if (!compressor) {
        co_return;
    }
    try {
        co_await compressor->emptyCache();
    } catch (...) {
        // A left-over file goes with the next emptying.
    }
}

QByteArray readPrepared(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("The prepared video could not be read."),
                             path);
    }
    QByteArray bytes = file.readAll();
    // readAll has no failure result of its own: an error midway just gives fewer bytes. Without
    // this check a cut-off video would be sent as if it were whole.
    if (file.error() != QFileDevice::NoError) {
        throw ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("The prepared video could not be read."),
                             path);
    }
    return bytes;
}

// The opener used when SystemPlayerChatVideo is given none.
class DesktopVideoLinks final : public platform::UrlOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// The getter and its exit routine reach the one compressor through this reference. A local static
// is built on first call, so it does not depend on the initialization order of other globals.
std::unique_ptr<ChatVideoCompressor>& heldCompressor()
{
    static std::unique_ptr<ChatVideoCompressor> compressor;
    return compressor;
}

std::shared_ptr<ChatVideoPreparer>& heldPreparer()
{
    static std::shared_ptr<ChatVideoPreparer> preparer;
    return preparer;
}

std::shared_ptr<ChatVideoOpener>& heldOpener()
{
    static std::shared_ptr<ChatVideoOpener> opener;
    return opener;
}

} // namespace

// A given folder must belong to this compressor alone, because emptyCache deletes every file in
// it, whoever wrote it.
FfmpegChatVideoCompressor::FfmpegChatVideoCompressor(QString folder, QObject* parent)
    : ChatVideoCompressor(parent)
    , _folder(folder.isEmpty() ? chatCacheFolder() + QStringLiteral("/quenzar-chat-video") : std::move(folder))
{
}

QCoro::Task<std::optional<ChatVideoCompression>> FfmpegChatVideoCompressor::compress(QString path,
                                                                                       ChatVideoSettings settings)
{
    // One compression at a time. The refusal comes before the flag is set and outside the try
    // block, so a refused call does not clear the flag of the one that is running.
    if (_running) {
        throw ChatMediaError(ChatMediaError::Kind::compressor, QStringLiteral("Another video is being prepared."));
    }
    _running = true;
    QPointer<FfmpegChatVideoCompressor> self(this);
    try {
        std::optional<ChatVideoCompression> compression = co_await _compressed(std::move(path), settings);
        // The compressor may have been destroyed during the wait; its flag is then gone too and
        // must not be written.
        if (self) {
            _running = false;
        }
        co_return compression;
    } catch (...) {
        if (self) {
            _running = false;
        }
        throw;
    }
}

// Throws only when the folder cannot be made; a failed ffmpeg run or a destroyed compressor gives
// none, which _prepared turns into its own error. After each wait `self` is checked before going
// on.
QCoro::Task<std::optional<ChatVideoCompression>> FfmpegChatVideoCompressor::_compressed(QString path,
                                                                                          ChatVideoSettings settings)
{
    QPointer<FfmpegChatVideoCompressor> self(this);
    if (platform::makePrivateFolder(_folder) != 0) {
        throw ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("The video could not be written."),
                             _folder);
    }
    const QString output = _folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4");

    const QHash<QByteArray, QByteArray> source = co_await probe(path, QStringLiteral("format=duration"));
    if (!self) {
        co_return std::nullopt;
    }
    // Needed for progress only. Without a length the compression still runs, and the one step
    // reported is the final 100.
    const std::optional<double> sourceSeconds = probeSeconds(source.value("duration"));

    // Fitted within 1280 × 720 on its own orientation (long side 1280, short
    // side 720), never enlarged, with even sides as 4:2:0 needs.
    const QString fit = QStringLiteral("scale=w='if(gte(iw,ih),min(1280,iw),min(720,iw))'"
                                       ":h='if(gte(iw,ih),min(720,ih),min(1280,ih))'"
                                       ":force_original_aspect_ratio=decrease:force_divisible_by=2");
    // "-progress pipe:1" writes the key=value progress lines to standard output, where onLine
    // picks them up; "-nostats" turns off the usual status line. "-nostdin" keeps ffmpeg from
    // waiting for keyboard input.
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                          QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-nostats"),
                          QStringLiteral("-progress"), QStringLiteral("pipe:1")};
    arguments << videoInput(path);
    // An explicit "-map" turns off ffmpeg's own choice of streams. Without includeAudio the result
    // is thus silent, and subtitle or data tracks are left out.
    arguments << QStringLiteral("-map") << QStringLiteral("0:v:0");
    if (settings.includeAudio) {
        // The "?" makes the audio track optional; without it a source that has no sound would
        // fail.
        arguments << QStringLiteral("-map") << QStringLiteral("0:a:0?") << QStringLiteral("-c:a")
                  << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k");
    }
    // The member's location and the like stay behind with the source.
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-map_chapters")
              << QStringLiteral("-1");
    // The fit box for 1600 × 1200 is 1280 × 720, and keeping the aspect ratio brings it down to
    // 960 × 720. A 1080 × 1920 source becomes 720 × 1280. "+faststart" puts the index at the front
    // of the file, so a player can begin before it has all of it.
    arguments << QStringLiteral("-vf") << fit << QStringLiteral("-r") << QString::number(settings.frameRate)
              << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("veryfast") << QStringLiteral("-crf") << QStringLiteral("23")
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-movflags")
              << QStringLiteral("+faststart") << QStringLiteral("-f") << QStringLiteral("mp4")
              << QString(QStringLiteral("file:") + output);
    // Captures the QPointer and not `this`, since lines can still arrive after the compressor is
    // destroyed. The signal carries 0 to 100.
    std::function<void(QByteArrayView)> onLine = [self, sourceSeconds](QByteArrayView line) {
        if (const std::optional<double> percent = progressPercent(line, sourceSeconds); percent && self) {
            Q_EMIT self->progressed(*percent);
        }
    };
    const QString tool = QStringLiteral("ffmpeg");
    const ChatToolRun run = co_await runChatTool(tool, arguments, std::move(onLine));
    if (!self) {
        co_return std::nullopt;
    }
    // A failed run can leave a partly written file, which is removed at once.
    if (!run.succeeded() || !QFileInfo(output).isFile()) {
        QFile::remove(output);
        co_return std::nullopt;
    }
    keepChatFilePrivate(output);
    // Measures the written file, because scaling has changed the sides. If this probe fails, the
    // compression still counts, with sides and length left unset.
    const QHash<QByteArray, QByteArray> result =
        co_await probe(output, QStringLiteral("stream=width,height:format=duration"));
    if (!self) {
        co_return std::nullopt;
    }
    ChatVideoCompression compression;
    compression.path = output;
    compression.width = probeSide(result.value("width"));
    compression.height = probeSide(result.value("height"));
    if (const std::optional<double> seconds = probeSeconds(result.value("duration"))) {
        compression.durationMs = *seconds * 1000.0;
    }
    co_return compression;
}

// Every failure gives none and not an exception of its own, as a video can be sent without a
// thumbnail. No member is used after the first wait, so no `self` check is needed here.
QCoro::Task<std::optional<QByteArray>> FfmpegChatVideoCompressor::stillFrame(QString path, int quality)
{
    if (platform::makePrivateFolder(_folder) != 0) {
        co_return std::nullopt;
    }
    // A lossless frame, encoded here so that the quality is the JPEG scale's.
    const QString frame = _folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    const ChatFileRemoval removeFrame(frame);
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                          QStringLiteral("-loglevel"), QStringLiteral("error")};
    arguments << videoInput(path) << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-f")
              << QStringLiteral("image2") << QStringLiteral("-c:v") << QStringLiteral("png")
              << QString(QStringLiteral("file:") + frame);
    const QString tool = QStringLiteral("ffmpeg");
    const ChatToolRun run = co_await runChatTool(tool, arguments);
    QFile file(frame);
    if (!run.succeeded() || !file.open(QIODevice::ReadOnly)) {
        co_return std::nullopt;
    }
    QByteArray png = file.readAll();
    file.close();
    // The bytes are moved into the job, so decoding and JPEG encoding do not depend on the file or
    // on this compressor.
    std::function<std::optional<QByteArray>()> work = [png = std::move(png), quality]() -> std::optional<QByteArray> {
        const QImage picture = _decodedPicture(png);
        if (picture.isNull()) {
            return std::nullopt;
        }
        return chatJpeg(_pixelsOnly(picture), quality);
    };
    co_return (co_await onChatWorker(std::move(work))).take();
}

QCoro::Task<void> FfmpegChatVideoCompressor::emptyCache()
{
    QDir folder(_folder);
    // Qt leaves hidden and system files out of a listing unless asked for them. Subfolders stay,
    // and a file that cannot be removed is passed over without an error.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        folder.remove(name);
    }
    co_return;
}

ChatVideoCompressor& chatVideoCompressor()
{
    std::unique_ptr<ChatVideoCompressor>& held = heldCompressor();
    if (!held) {
        held = std::make_unique<FfmpegChatVideoCompressor>();
        // Destroys the compressor along with the application object, not later during static
        // destruction, when a QObject should no longer be around. Registered once for each
        // compressor made here.
        qAddPostRoutine([] { heldCompressor().reset(); });
    }
    return *held;
}

// The container is MP4 whatever the source was, so the name sent has to match it.
QString _mp4Name(const QString& name)
{
    return _withExtension(name, u".mp4");
}

QCoro::Task<ChatOutgoing> PluginChatVideo::prepare(QString path, QString name, std::function<void(double)> onProgress)
{
    // An injected compressor wins over the shared one. `_compressor` is read before the first
    // wait; from there on only local copies are used.
    const QPointer<ChatVideoCompressor> compressor = _compressor ? _compressor : &chatVideoCompressor();
    // Turns the compressor's 0 to 100 into 0 to 1 for the caller: 25 becomes 0.25. The compressor
    // can outlive this call, so both ways out disconnect; otherwise the next video's progress
    // would also reach this callback.
    const QMetaObject::Connection subscription =
        QObject::connect(compressor, &ChatVideoCompressor::progressed, compressor, [onProgress](double percent) {
            if (onProgress) {
                onProgress(std::clamp(percent / 100.0, 0.0, 1.0));
            }
        });
    // Whatever happens from here on, the compressed files go, successful or
    // not: the bytes live on only in the record.
    try {
        ChatOutgoing video = co_await _prepared(compressor, std::move(path), std::move(name));
        QObject::disconnect(subscription);
        emptyQuietly(compressor);
        co_return video;
    } catch (...) {
        QObject::disconnect(subscription);
        emptyQuietly(compressor);
        throw;
    }
}

// Builds the record from the compressed file, not the source. The file must stay in place until
// its still frame and bytes are read, so `prepare` empties the folder only after this ends.
QCoro::Task<ChatOutgoing> PluginChatVideo::_prepared(QPointer<ChatVideoCompressor> compressor, QString path,
                                                     QString name)
{
    const std::optional<ChatVideoCompression> result = co_await compressor->compress(path, ChatVideoSettings{});
    if (!result || result->cancelled || result->path.isEmpty() || !QFileInfo(result->path).isFile()) {
        throw workspace::FormatError(QStringLiteral("This video could not be prepared."));
    }
    std::optional<QByteArray> still;
    // The compressor may have gone during the compression; the video then goes out without a
    // thumbnail.
    if (compressor) {
        still = co_await compressor->stillFrame(result->path, 70);
    }
    // Some compressors may report a rotation beside the stored sides. A 1280 × 720 result turned
    // by 90 or 270 degrees is shown as 720 × 1280, so the sides are swapped below; the ffmpeg
    // compressor here sets no orientation.
    const bool turned = result->orientation == 90 || result->orientation == 270;

    ChatOutgoing video;
    video.kind = QStringLiteral("video");
    video.name = _mp4Name(name);
    video.mime = QStringLiteral("video/mp4");
    video.width = turned ? result->height : result->width;
    video.height = turned ? result->width : result->height;
    std::function<QByteArray()> read = [file = result->path] { return readPrepared(file); };
    video.bytes = (co_await onChatWorker(std::move(read))).take();
    if (result->durationMs) {
        // llround has no defined result for infinity or NaN, so such a length is refused first. A
        // length of 12345.6 ms is stored as 12346.
        if (!std::isfinite(*result->durationMs)) {
            throw ChatMediaError(ChatMediaError::Kind::compressor, QStringLiteral("The video's length is not a number."));
        }
        video.durationMs = std::llround(*result->durationMs);
    }
    if (still) {
        video.thumbnail = co_await chatThumbnail(*still);
    }
    co_return video;
}

SystemPlayerChatVideo::SystemPlayerChatVideo(std::shared_ptr<platform::UrlOpener> opener)
    : _opener(opener ? std::move(opener) : std::make_shared<DesktopVideoLinks>())
{
}

// Fetches the attachment to a local file first, so the player gets a file address and not the one
// passed in.
QCoro::Task<void> SystemPlayerChatVideo::open(QUrl address, ChatAttachment attachment)
{
    // The copy keeps the opener alive through the download, even if this object is replaced or
    // reset meanwhile.
    const std::shared_ptr<platform::UrlOpener> opener = _opener;
    const QString file = co_await chatMediaFiles().fetch(std::move(address), std::move(attachment));
    if (!opener->openUrl(QUrl::fromLocalFile(file))) {
        throw ChatMediaError(ChatMediaError::Kind::fileSystem, QStringLiteral("No player opened the video."));
    }
}

// Makes the default again whenever none is held, so setting a null preparer has the same effect as
// a reset. The reference does not keep the object alive: do not hold it across a set or reset.
ChatVideoPreparer& chatVideoPreparer()
{
    std::shared_ptr<ChatVideoPreparer>& held = heldPreparer();
    if (!held) {
        held = std::make_shared<PluginChatVideo>();
    }
    return *held;
}

void setChatVideoPreparer(std::shared_ptr<ChatVideoPreparer> preparer)
{
    heldPreparer() = std::move(preparer);
}

void resetChatVideoPreparer()
{
    heldPreparer().reset();
}

// Follows the same rules as chatVideoPreparer: made on demand, and the reference may end with the
// next set or reset.
ChatVideoOpener& chatVideoOpener()
{
    std::shared_ptr<ChatVideoOpener>& held = heldOpener();
    if (!held) {
        held = std::make_shared<SystemPlayerChatVideo>();
    }
    return *held;
}

void setChatVideoOpener(std::shared_ptr<ChatVideoOpener> opener)
{
    heldOpener() = std::move(opener);
}

// Drops only the held share; the next chatVideoOpener call makes a new system-player opener.
void resetChatVideoOpener()
{
    heldOpener().reset();
}

} // namespace velk::chat

#include "moc_chat_video.cpp"
