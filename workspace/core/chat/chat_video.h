#pragma once

// Videos: the preparer that re-compresses a picked video into an MP4 upload
// with a thumbnail, the one compressor of the program behind it, and the
// opener that hands a downloaded video to the system's player.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/platform/url_opener.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::chat {

// How the preparer asks for a video: the compressor's quality preset 6, 30
// frames per second, audio kept, the source file kept, nothing trimmed. The
// ffmpeg compressor knows preset 6 alone and never deletes a source.
struct ChatVideoSettings {
    int preset = 6;
    int frameRate = 30;
    bool includeAudio = true;
    bool deleteSource = false;
};

// One compression's result. Times in milliseconds, the orientation in degrees.
struct ChatVideoCompression {
    QString path; // the compressed file; empty when none was written
    std::optional<int> width;
    std::optional<int> height;
    int orientation = 0;
    std::optional<double> durationMs;
    bool cancelled = false;
};

// The program's video compression. One compression runs at a time: a second
// one while it runs fails with ChatMediaError (compressor). Progress reports
// (0 to 100) arrive on the UI thread.
class ChatVideoCompressor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // None when the file could not be compressed.
    virtual QCoro::Task<std::optional<ChatVideoCompression>> compress(QString path, ChatVideoSettings settings) = 0;
    // A JPEG of the compressor's usual frame of the video at `quality`; none
    // when no frame could be taken.
    virtual QCoro::Task<std::optional<QByteArray>> stillFrame(QString path, int quality) = 0;
    // Deletes every file the compressor wrote.
    virtual QCoro::Task<void> emptyCache() = 0;

Q_SIGNALS:
    void progressed(double percent);
};

// Compression with the ffmpeg program. Preset 6 is H.264 (x264 "veryfast",
// CRF 23, 4:2:0) with AAC audio at 128 kbit/s in an MP4 that starts playing
// before it has fully arrived, fitted within 1280 × 720 (720 × 1280 when
// upright) without enlarging, at a constant 30 frames per second. ffmpeg turns
// rotated video upright, so results carry orientation 0 and the upright size.
// The source is read only as an MP4/QuickTime file from the local disk, so a
// playlist or another container named ".mp4" cannot make ffmpeg read other
// files or addresses. Outputs live in a private folder of the cache.
class FfmpegChatVideoCompressor final : public ChatVideoCompressor {
    Q_OBJECT
public:
    // `folder` holds the outputs: "quenzar-chat-video" in the per-user cache
    // folder when empty.
    explicit FfmpegChatVideoCompressor(QString folder = {}, QObject* parent = nullptr);

    QCoro::Task<std::optional<ChatVideoCompression>> compress(QString path, ChatVideoSettings settings) override;
    QCoro::Task<std::optional<QByteArray>> stillFrame(QString path, int quality) override;
    QCoro::Task<void> emptyCache() override;

    QString folder() const { return _folder; }

private:
    QCoro::Task<std::optional<ChatVideoCompression>> _compressed(QString path, ChatVideoSettings settings);

    QString _folder;
    bool _running = false;
};

// The program's one compressor, made on first use.
ChatVideoCompressor& chatVideoCompressor();
// What the platform's video compression plug-in hands out: the way to the
// program's one compressor.
using ChatVideoCompressorSource = std::function<ChatVideoCompressor&()>;

class ChatVideoPreparer {
public:
    virtual ~ChatVideoPreparer() = default;
    // The video at `path`, picked under `name`, as an MP4 upload; `onProgress`
    // receives 0 to 1. Throws FormatError "This video could not be prepared."
    // when the compressor gives nothing; its own failures pass through.
    virtual QCoro::Task<ChatOutgoing> prepare(QString path, QString name, std::function<void(double)> onProgress) = 0;
};

class PluginChatVideo final : public ChatVideoPreparer {
public:
    // Null: the program's compressor. A caller must not start a second
    // preparation before the first has finished.
    explicit PluginChatVideo(ChatVideoCompressor* compressor = nullptr) : _compressor(compressor) {}
    QCoro::Task<ChatOutgoing> prepare(QString path, QString name, std::function<void(double)> onProgress) override;

private:
    static QCoro::Task<ChatOutgoing> _prepared(QPointer<ChatVideoCompressor> compressor, QString path, QString name);

    ChatVideoCompressor* _compressor;
};

// "clip.mov" → "clip.mp4", "clip" → "clip.mp4".
QString _mp4Name(const QString& name);

class ChatVideoOpener {
public:
    virtual ~ChatVideoOpener() = default;
    // Downloads the attachment through the program's download cache and hands
    // the file to the system. Throws ChatMediaError (file system) "No player
    // opened the video." when nothing took it; the cache's failures pass.
    virtual QCoro::Task<void> open(QUrl address, ChatAttachment attachment) = 0;
};

class SystemPlayerChatVideo final : public ChatVideoOpener {
public:
    // Null: the desktop's handler of file links.
    explicit SystemPlayerChatVideo(std::shared_ptr<platform::UrlOpener> opener = nullptr);
    QCoro::Task<void> open(QUrl address, ChatAttachment attachment) override;

private:
    std::shared_ptr<platform::UrlOpener> _opener;
};

// The program's video preparer and video opener, set to their defaults on
// first read; tests put their own in and reset them.
ChatVideoPreparer& chatVideoPreparer();
void setChatVideoPreparer(std::shared_ptr<ChatVideoPreparer> preparer);
void resetChatVideoPreparer();
ChatVideoOpener& chatVideoOpener();
void setChatVideoOpener(std::shared_ptr<ChatVideoOpener> opener);
void resetChatVideoOpener();

} // namespace velk::chat
