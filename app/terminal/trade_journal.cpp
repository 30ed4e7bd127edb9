#include "app/terminal/trade_journal.h"

#include "app/auth/auth_errors.h"
#include "app/terminal/terminal_values.h"
#include "workspace/core/platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::app {

namespace {

// What one journal operation gave its caller: the record read, or the failure.
struct JournalOutcome {
    std::optional<Json> record;
    std::exception_ptr failure;
};

// The queue of a file, shared by every journal object on it while any lives.
// One worker thread takes the operations in the order they were queued, so
// they run strictly one after another in the whole program.
std::shared_ptr<QThreadPool> journalQueueOf(const QString& path)
{
    static QMutex mutex;
    static std::map<QString, std::weak_ptr<QThreadPool>> queues;
    const QMutexLocker lock(&mutex);
    for (auto it = queues.begin(); it != queues.end();) {
        it = it->second.expired() ? queues.erase(it) : std::next(it);
    }
    std::weak_ptr<QThreadPool>& slot = queues[path];
    std::shared_ptr<QThreadPool> queue = slot.lock();
    if (!queue) {
        queue = std::make_shared<QThreadPool>();
        queue->setMaxThreadCount(1);
        slot = queue;
    }
    return queue;
}

QByteArray journalNativePath(const QString& path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void journalFailure(const char* what, int error)
{
    throw FileError(QStringLiteral("The saved request journal could not be %1: %2")
                        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error))));
}

// Creates the folder and its missing parents, each owner-only.
void ensureJournalFolder(const QString& folder)
{
    if (const int error = platform::makePrivateFolder(folder))
        journalFailure("prepared", error);
}

// The whole journal, checked: {} without a file.
Json loadJournal(const QString& path)
{
    const int fd = ::open(journalNativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return Json::object();
        }
        journalFailure("read", errno);
    }
    // Read one byte past the limit, so that a file that grows meanwhile or has
    // no size of its own is judged by what was really read.
    QByteArray bytes(FileTradeJournal::maxBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            journalFailure("read", error);
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    ::close(fd);
    if (filled > FileTradeJournal::maxBytes) {
        throw AuthFailure(journalTooLarge);
    }
    bytes.truncate(filled);
    Json all;
    try {
        all = models::decodeJson(bytes);
    } catch (const std::exception&) {
        throw FormatError(QString());
    }
    if (!all.is_object() || all.size() > std::size_t(FileTradeJournal::maxRecords)) {
        throw FormatError(QString());
    }
    return all;
}

bool validJournalRecord(const Json& record)
{
    if (!record.is_object()) {
        return false;
    }
    for (const auto& [key, value] : record.items()) {
        if (key != "id" && key != "generation" && key != "createdAt" && key != "stage") {
            return false;
        }
    }
    const auto at = [&](const char* key) -> const Json& {
        static const Json none;
        const auto it = record.find(key);
        return it == record.end() ? none : *it;
    };
    return terminal_api::uuid(at("id")) && terminal_api::uuid(at("generation"))
        && at("createdAt").is_number_integer()
        && (terminal_api::textIs(at("stage"), "preview") || terminal_api::textIs(at("stage"), "submit"));
}

void writeJournalBytes(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            journalFailure("stored", errno);
        }
        done += put;
    }
}

// Writes the whole object beside the journal, flushed to disk, and moves it
// over the journal in one rename, so the journal holds either the old or the
// new complete object. QFile::rename would not replace an existing file (and
// copies when it cannot rename); QSaveFile picks a name of its own.
void storeJournal(const QString& folder, const QString& path, const Json& all)
{
    const QByteArray bytes = models::encodeJson(all);
    // Stored, a larger file would be refused by every later operation.
    if (bytes.size() > FileTradeJournal::maxBytes) {
        throw AuthFailure(journalTooLarge);
    }
    const QByteArray next = journalNativePath(path + QStringLiteral(".next"));
    const int fd = ::open(next.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        journalFailure("stored", errno);
    }
    try {
        if (::fchmod(fd, 0600) != 0) {
            journalFailure("stored", errno);
        }
        writeJournalBytes(fd, bytes);
        if (::fsync(fd) != 0) {
            journalFailure("stored", errno);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(next.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(next.constData());
        journalFailure("stored", error);
    }
    if (::rename(next.constData(), journalNativePath(path).constData()) != 0) {
        const int error = errno;
        ::unlink(next.constData());
        journalFailure("stored", error);
    }
    // The rename itself reaches the disk only with its folder.
    const int dir = ::open(journalNativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        journalFailure("stored", errno);
    }
    const int synced = ::fsync(dir);
    const int error = errno;
    ::close(dir);
    if (synced != 0 && error != EINVAL) {
        journalFailure("stored", error);
    }
}

enum class JournalOperation { read, write, clear };

JournalOutcome runJournal(JournalOperation operation, const QString& folder, const QString& path, const std::string& key,
                   const Json& record)
{
    JournalOutcome outcome;
    try {
        ensureJournalFolder(folder);
        Json all = loadJournal(path);
        switch (operation) {
        case JournalOperation::read: {
            const auto it = all.find(key);
            if (it != all.end()) {
                if (!validJournalRecord(*it)) {
                    throw AuthFailure(journalRecordBroken);
                }
                outcome.record = *it;
            }
            break;
        }
        case JournalOperation::write:
            all[key] = record;
            // A 101st record would make every later operation refuse the file
            // and so block manual trading on all of the member's accounts.
            if (all.size() > std::size_t(FileTradeJournal::maxRecords)) {
                throw FormatError(QString());
            }
            storeJournal(folder, path, all);
            break;
        case JournalOperation::clear:
            all.erase(key);
            storeJournal(folder, path, all);
            break;
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

QCoro::Task<JournalOutcome> queueJournal(std::shared_ptr<QThreadPool> queue, JournalOperation operation, QString folder,
                                   QString path, std::string key, Json record)
{
    QFuture<JournalOutcome> job = QtConcurrent::run(queue.get(), &runJournal, operation, std::move(folder), std::move(path),
                                                    std::move(key), std::move(record));
    JournalOutcome outcome = co_await job;
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    co_return outcome;
}

} // namespace

FileTradeJournal::FileTradeJournal(QString folder)
    : _folder(QDir::cleanPath(QDir(folder).absolutePath())),
      _path(QDir(_folder).filePath(fileName)),
      _queue(journalQueueOf(_path))
{
}

FileTradeJournal::~FileTradeJournal() = default;
FileTradeJournal::FileTradeJournal(FileTradeJournal&&) noexcept = default;
FileTradeJournal& FileTradeJournal::operator=(FileTradeJournal&&) noexcept = default;

std::string FileTradeJournal::key(const QString& memberId, const QString& accountId)
{
    const Json pair = Json::array({models::jsonText(memberId), models::jsonText(accountId)});
    return models::encodeJson(pair).toStdString();
}

QCoro::Task<std::optional<Json>> FileTradeJournal::read(QString memberId, QString accountId) const
{
    QCoro::Task<JournalOutcome> job = queueJournal(_queue, JournalOperation::read, _folder, _path, key(memberId, accountId), Json());
    JournalOutcome outcome = co_await std::move(job);
    std::optional<Json> record = std::move(outcome.record);
    co_return record;
}

QCoro::Task<void> FileTradeJournal::write(QString memberId, QString accountId, Json record) const
{
    QCoro::Task<JournalOutcome> job
        = queueJournal(_queue, JournalOperation::write, _folder, _path, key(memberId, accountId), std::move(record));
    co_await std::move(job);
}

QCoro::Task<void> FileTradeJournal::clear(QString memberId, QString accountId) const
{
    QCoro::Task<JournalOutcome> job = queueJournal(_queue, JournalOperation::clear, _folder, _path, key(memberId, accountId), Json());
    co_await std::move(job);
}

} // namespace velk::app
