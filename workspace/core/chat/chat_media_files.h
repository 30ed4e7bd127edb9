#pragma once

// The attachment download cache: voice clips and videos of messages (and the
// feed's videos) play from local files. One download per file is shared by
// everyone who asks while it runs, a complete file is reused, and files older
// than a day are swept.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/platform/clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velk::chat {

class ChatMediaFiles {
public:
    virtual ~ChatMediaFiles() = default;
    // The local file of the attachment, whose media address is `address` (it
    // carries its own access pass: never log or show it). `onProgress`
    // receives 0 to 1 after each written piece while the byte count is known.
    virtual QCoro::Task<QString> fetch(QUrl address, ChatAttachment attachment,
                                       std::function<void(double)> onProgress = {}) = 0;
    // The largest video the service takes from a member, as the chat's home
    // reply gives it: a download of unknown size may grow that large.
    virtual void setVideoBytes(qint64 bytes) { (void)bytes; }
};

// Files in "quenzar-chat-media" of the per-user cache folder (0700, files
// 0600), named from the attachment's key only.
//
// Failures: FormatError "This attachment has no name." for a key that leaves
// no name; ChatMediaError (http) "The attachment answered <status>." and "The
// attachment did not arrive whole." (also for a body of unknown size that
// grows past unknownSizeLimit()); HttpError for a time-out or a broken
// connection, without the address; ChatMediaError (file system) when the file
// cannot be written. Every waiting caller gets the same failure, and a failed
// download leaves no ".part" file.
class TemporaryChatMediaFiles final : public QObject, public ChatMediaFiles {
public:
    static constexpr qint64 sweepAgeMs = 86'400'000;
    // A body of unknown size stops at the larger of this and the video limit.
    static constexpr qint64 unknownSizeFloor = 268'435'456;

    // `limitMs` bounds the connection and answer, and every pause between two
    // pieces of the body, on `timers`. `cacheBase` is the per-user cache
    // folder when empty. Clock and timers must outlive the cache.
    TemporaryChatMediaFiles(const platform::Clock& clock, platform::TimerFactory& timers, qint64 limitMs = 30'000,
                            QString cacheBase = {}, QObject* parent = nullptr);
    ~TemporaryChatMediaFiles() override;

    QCoro::Task<QString> fetch(QUrl address, ChatAttachment attachment,
                               std::function<void(double)> onProgress = {}) override;

    void setVideoBytes(qint64 bytes) override { _videoBytes = bytes; }
    // Where a download whose byte count the attachment does not give stops.
    qint64 unknownSizeLimit() const { return std::max(_videoBytes, unknownSizeFloor); }

    QString folder() const;
    // Downloads running now.
    int inFlight() const { return int(_downloads.size()); }

    // The file name's extension for a MIME type (exact, case-sensitive).
    static QString _kind(const QString& mime);
    // The name from the key's last "/" segment, with everything but ASCII
    // letters, digits and "-" removed; may be empty.
    static QString _name(const QString& key);

private:
    struct _Download;
    QCoro::Task<void> _saved(QUrl address, ChatAttachment attachment, QString target,
                             std::shared_ptr<_Download> download);
    QCoro::Task<QString> _download(QUrl address, ChatAttachment attachment, QString target,
                                   std::shared_ptr<_Download> download);
    void _sweep(const QString& folder) const;

    const platform::Clock& _clock;
    platform::TimerFactory& _timers;
    qint64 _limitMs;
    QString _cacheBase;
    qint64 _videoBytes = 0;
    std::map<QString, std::shared_ptr<_Download>> _downloads;
};

// The program's download cache (on the system clock, with a 30 s limit), set
// to its default on first read; tests put their own in and reset it.
ChatMediaFiles& chatMediaFiles();
void setChatMediaFiles(std::shared_ptr<ChatMediaFiles> files);
void resetChatMediaFiles();

} // namespace velk::chat
