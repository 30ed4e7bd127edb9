#pragma once

#include "workspace/core/models/json.h"

#include <QStandardPaths>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QThreadPool;

namespace velk::app {

// The compact terminal's local memory of the one open order request per
// member and account: "quick-trade-requests-v1.json" in the application-support
// folder, a JSON object whose keys are the compact JSON of [member id, account
// id] and whose values are records {id, generation, createdAt, stage}. A record
// is written before a request is sent, so no crash or lost reply lets the
// program forget a request that may have reached the broker.
//
// Every operation reads and checks the whole file first, so a damaged journal
// fails them all (and so refuses new reviews) without losing anything. The
// operations of every journal object on the same file run strictly one after
// another, in the order they were asked for, whatever became of the one
// before; the file work itself runs on a worker. Nothing of a record is ever
// logged.
//
// Failures: AuthFailure "Review the saved request journal." for a file over
// 32,768 bytes and "The saved request needs review." for a broken record of
// the pair read; FormatError with an empty message for a file that is not a
// JSON object of at most 100 records (also for a write that would make it
// hold more); FileError for the file system.
class FileTradeJournal {
public:
    static constexpr qint64 maxBytes = 32'768;
    static constexpr int maxRecords = 100;
    static inline const QString fileName = QStringLiteral("quick-trade-requests-v1.json");

    explicit FileTradeJournal(
        QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    ~FileTradeJournal();
    FileTradeJournal(FileTradeJournal&&) noexcept;
    FileTradeJournal& operator=(FileTradeJournal&&) noexcept;

    QString path() const { return _path; }

    // A copy of the pair's record, or none.
    QCoro::Task<std::optional<Json>> read(QString memberId, QString accountId) const;
    // Replaces the pair's record.
    QCoro::Task<void> write(QString memberId, QString accountId, Json record) const;
    // Removes the pair's record; the file is stored even when there was none.
    QCoro::Task<void> clear(QString memberId, QString accountId) const;

    // The file's key of a pair: the compact JSON of [member id, account id].
    static std::string key(const QString& memberId, const QString& accountId);

private:
    QString _folder;
    QString _path;
    // The one queue of every journal object on this file.
    std::shared_ptr<QThreadPool> _queue;
};

inline const QString journalTooLarge = QStringLiteral("Review the saved request journal.");
inline const QString journalRecordBroken = QStringLiteral("The saved request needs review.");

} // namespace velk::app
