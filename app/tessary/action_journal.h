#pragma once

#include "workspace/core/models/json.h"

#include <QStandardPaths>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QThreadPool;

namespace velk::app {

inline const QString journalNeedsReview = QStringLiteral("Activation journal needs review");
inline const QString journalFull = QStringLiteral("Activation journal is full");
inline const QString journalBadRequestId = QStringLiteral("Activation journal refused a malformed request id");
inline const QString journalBadRevision = QStringLiteral("Activation journal refused a revision that is not a whole number");
inline const QString journalBadGeneration = QStringLiteral("Activation journal refused a generation that is not a text");
inline const QString journalTooLong = QStringLiteral("Activation journal refused an entry that would exceed its size limit");

// The device-local record of risky requests whose outcome the service has not
// confirmed yet, one entry per member and trading account. An entry is written
// before its request leaves the device and blocks the same kind of action on
// that account until a later status read resolves it.
class TessaryJournal {
public:
    virtual ~TessaryJournal() = default;

    // Stores {revision, generation[, requestId]} under the pair, replacing an
    // entry of the same pair in place. Throws StateError for a full journal or
    // an entry the journal would no longer be able to read back (the file is
    // left as it was), FormatError for an unreadable journal, FileError for the
    // file system.
    virtual QCoro::Task<void> record(QString memberId, QString accountId, Json revision, Json generation,
                                     std::optional<QString> requestId = std::nullopt) const = 0;
    // The pair's entry (a copy), or none. Throws FormatError or FileError.
    virtual QCoro::Task<std::optional<Json>> pending(QString memberId, QString accountId) const = 0;
    // Removes the pair's entry; the file is rewritten even when there was none.
    virtual QCoro::Task<void> clear(QString memberId, QString accountId) const = 0;
};

// The journal on one JSON file directly in the application-support folder.
// Every operation reads the whole file afresh and validates it, so a damaged or
// oversized journal fails them all (and keeps the guarded actions refused)
// without ever being repaired, truncated or removed by the program. Operations
// of one journal object run strictly one after another in the order they were
// asked for, each on the journal's own worker, whatever became of the one
// before; each caller still gets its own result.
class FileTessaryJournal final : public TessaryJournal {
public:
    static constexpr qint64 maxBytes = 32'768;
    static constexpr int maxEntries = 40;
    static inline const QString activationFileName = QStringLiteral("tessary-activation-v1.json");
    static inline const QString signalTestFileName = QStringLiteral("tessary-signal-test-v1.json");

    // The activation journal.
    explicit FileTessaryJournal(
        QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The signal-test journal.
    static FileTessaryJournal signalTests(
        QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    ~FileTessaryJournal() override;
    FileTessaryJournal(FileTessaryJournal&&) noexcept;
    FileTessaryJournal& operator=(FileTessaryJournal&&) noexcept;

    QString fileName() const { return _fileName; }
    QString path() const { return _path; }

    QCoro::Task<void> record(QString memberId, QString accountId, Json revision, Json generation,
                             std::optional<QString> requestId = std::nullopt) const override;
    QCoro::Task<std::optional<Json>> pending(QString memberId, QString accountId) const override;
    QCoro::Task<void> clear(QString memberId, QString accountId) const override;

    // The entry key of a pair: the compact JSON text ["<member>","<account>"].
    static std::string key(const QString& memberId, const QString& accountId);

private:
    FileTessaryJournal(QString folder, QString fileName);

    QString _folder;
    QString _fileName;
    QString _path;
    std::shared_ptr<QThreadPool> _queue;
};

} // namespace velk::app
