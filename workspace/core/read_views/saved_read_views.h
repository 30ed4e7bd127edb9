#pragma once

// The member's recent review screens kept on disk, one gzip file per member
// and trading account, so that a workspace opened later shows them at once
// (marked stale) while fresh reads run. The store decides what is saved and
// when; this class only owns the files.
//
// File: <application support>/velk-read-views-v1/<stem>.gz, where the stem is
// the unpadded base64url of UTF-8 owner + "\n" + account. Content: one gzip
// stream of {"version":1,"owner":…,"account":…,"views":[{"key","at","data"}…]}.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velk::workspace {

// One view as the store hands it to a write or carries it in a snapshot: the
// resource's key, its fetch time and the JSON text of its restricted data.
struct ReadViewText {
    QString key;
    QDateTime at;
    QString text;
};
// Most recently used first; every key at most once.
using ReadViewTexts = QList<ReadViewText>;

// One view read back from disk: saved time (device-local) and restricted data.
struct SavedReadView {
    QString key;
    QDateTime at;
    Json data;
};

// What `read` gives: empty views when nothing usable was found.
struct SavedReadViewSet {
    QString owner;
    QString account;
    QList<SavedReadView> views;

    // The view of `key`, or null.
    const SavedReadView* find(const QString& key) const;
};

// The data fields a saved or carried view keeps, in the order they are written.
const QStringList& savedViewFields();
// A new object with those of `savedViewFields` that `data` holds, in that
// order, values unchanged; anything but an object gives an empty object.
Json restrictSavedView(const Json& data);
// The JSON text of `restrictSavedView(data)`, encoded without copying the data.
QString restrictedSavedViewText(const Json& data);

class SavedReadViews {
public:
    static constexpr int maxViews = 3;
    static constexpr qsizetype maxViewChars = 12'000'000;
    static constexpr qsizetype maxSaveChars = 16'000'000;
    // Estimated characters per row of "trades" and "transactions" before a view is encoded.
    static constexpr qsizetype estimatedRowChars = 120;
    static constexpr int keptFiles = 6;
    // Limit of the file size, of the size in the gzip trailer and of the decoded text.
    static constexpr qint64 maxFileBytes = 16'065'536;
    static constexpr qsizetype packInPlaceChars = 200'000;
    static constexpr qint64 unpackInPlaceBytes = 20'000;
    static constexpr qint64 maxSavedAgeMs = 72LL * 3600 * 1000;
    static constexpr qint64 maxCarriedAgeMs = 300'000;
    static constexpr qsizetype largeSaveChars = 300'000;
    static inline const QString folderName = QStringLiteral("velk-read-views-v1");

    // `applicationSupport` gives the application-support folder (not created
    // here); `clock` gives the device time and must outlive every operation.
    SavedReadViews(std::function<QString()> applicationSupport, platform::Clock& clock);

    // The views saved for owner and account. Never fails: a missing, too large,
    // damaged, foreign or outdated file gives empty views.
    QCoro::Task<SavedReadViewSet> read(QString owner, QString account) const;
    // Saves the views that fit (see `fitting`) unless `generation` is no longer
    // the clear generation; deletes the file when none fits; keeps the newest
    // six files of the folder. File-system failures reach the caller.
    QCoro::Task<void> write(QString owner, QString account, ReadViewTexts views, int generation) const;
    // Deletes every file that is not the owner's for one of `accounts`, and
    // every ".gz" whose name does not decode. Other files are left alone.
    QCoro::Task<void> retain(QString owner, QStringList accounts) const;
    // Raises the clear generation, then deletes the folder with all it holds.
    QCoro::Task<void> clear() const;

    // The views a write takes: in order, at most three, each holding for the
    // account, each text at most 12,000,000 characters and all together at
    // most 16,000,000.
    static ReadViewTexts fitting(const QString& account, const ReadViewTexts& views);
    // True when the account is not empty and the key is a "history:" or
    // "home:" key ending in ":" + account.
    static bool holds(const QString& key, const QString& account);

    // The clear generation of this process; stores copy it when they are made.
    static int clearGeneration();

    // File stem of owner and account.
    static QString _name(const QString& owner, const QString& account);
    // Owner and account of a file stem; none when it is not the `_name` of
    // UTF-8 text with exactly one line feed.
    static std::optional<std::pair<QString, QString>> _named(const QString& stem);
    // The folder; created (with its parents) when `create` is set.
    QCoro::Task<QString> _root(bool create = true) const;
    // gzip (deflate, level 6) of the UTF-8 text; empty only when zlib failed.
    static QByteArray _pack(const QString& text);
    // The JSON value of a gzip file, or none when it is not gzip, claims or
    // holds more than 16,065,536 bytes, is cut short, has anything after its
    // one member, or is not UTF-8 JSON.
    static std::optional<Json> _unpack(const QByteArray& bytes);

    // How many packs and unpacks went to a worker task, over every copy of this object.
    int workerTasks() const { return _stats->workerTasks.load(); }

private:
    struct Stats {
        std::atomic<int> workerTasks{0};
    };

    static QCoro::Task<SavedReadViewSet> readFrom(SavedReadViews self, QString owner, QString account);
    static QCoro::Task<void> writeFrom(SavedReadViews self, QString owner, QString account, ReadViewTexts views,
                                       int generation);
    QString folderPath() const;

    std::function<QString()> _applicationSupport;
    platform::Clock* _clock;
    std::shared_ptr<Stats> _stats;
};

} // namespace velk::workspace
