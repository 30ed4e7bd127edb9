#include "app/tessary/action_journal.h"

#include "app/auth/auth_errors.h"
#include "workspace/core/platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace velk::app {

namespace {

// What one queued operation gave back: the entry read, or the failure.
struct ActionJournalOutcome {
    std::optional<Json> entry;
    std::exception_ptr failure;
};

enum class ActionJournalStep { record, pending, clear };

struct ActionJournalJob {
    ActionJournalStep step = ActionJournalStep::pending;
    QString folder;
    QString path;
    std::string key;
    Json revision;
    Json generation;
    std::optional<QString> requestId;
};

[[noreturn]] void actionJournalFileFailure(const QString& what)
{
    throw FileError(QStringLiteral("The activation journal could not be %1.").arg(what));
}

bool actionJournalRequestId(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9-]{36}")));
    return pattern.match(text).hasMatch();
}

// Creates the folder and its missing parents, each for the owner only.
void actionJournalFolder(const QString& folder)
{
    if (const int error = platform::makePrivateFolder(folder))
        actionJournalFileFailure(QStringLiteral("prepared: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
}

// The whole journal, validated; {} without a file. Never changes the file.
Json actionJournalRead(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        return Json::object();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        actionJournalFileFailure(QStringLiteral("read: %1").arg(file.errorString()));
    }
    // One byte past the limit is enough to judge the size by what was really read.
    const QByteArray bytes = file.read(FileTessaryJournal::maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        actionJournalFileFailure(QStringLiteral("read: %1").arg(file.errorString()));
    }
    if (bytes.size() > FileTessaryJournal::maxBytes) {
        throw FormatError(journalNeedsReview);
    }
    Json all;
    try {
        all = models::decodeJson(bytes);
    } catch (const std::exception&) {
        throw FormatError(QString());
    }
    if (!all.is_object() || all.size() > std::size_t(FileTessaryJournal::maxEntries)) {
        throw FormatError(QString());
    }
    for (const auto& [key, entry] : all.items()) {
        if (!entry.is_object()) {
            throw FormatError(QString());
        }
        const auto revision = entry.find("revision");
        const auto generation = entry.find("generation");
        if (revision == entry.end() || !revision->is_number_integer() || generation == entry.end()
            || !generation->is_string()) {
            throw FormatError(QString());
        }
        const auto requestId = entry.find("requestId");
        if (requestId != entry.end() && !requestId->is_null()
            && (!requestId->is_string() || !actionJournalRequestId(models::qText(requestId->get<std::string>())))) {
            throw FormatError(QString());
        }
    }
    return all;
}

// Replaces the file in one step: QSaveFile writes a temporary file beside it,
// flushes it to storage and renames it over the journal, so the journal always
// holds either the old or the new complete text.
//
// Unbuffered, so that a short write (a full disk, a file size limit) shows in
// write()'s count: through a buffer it is lost at the final flush and commit()
// would rename a truncated journal into place.
void actionJournalWrite(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        actionJournalFileFailure(QStringLiteral("stored: %1").arg(file.errorString()));
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        actionJournalFileFailure(QStringLiteral("protected"));
    }
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        actionJournalFileFailure(QStringLiteral("stored: %1").arg(file.errorString()));
    }
    if (!file.commit()) {
        actionJournalFileFailure(QStringLiteral("stored: %1").arg(file.errorString()));
    }
}

ActionJournalOutcome actionJournalRun(const ActionJournalJob& job)
{
    ActionJournalOutcome outcome;
    try {
        actionJournalFolder(job.folder);
        Json all = actionJournalRead(job.path);
        switch (job.step) {
        case ActionJournalStep::pending: {
            const auto found = all.find(job.key);
            if (found != all.end()) {
                outcome.entry = *found;
            }
            break;
        }
        case ActionJournalStep::record: {
            // An entry the next read would refuse would lock every guarded action
            // of the journal until the file is removed by hand: refuse it here.
            if (!job.revision.is_number_integer()) {
                throw StateError(journalBadRevision);
            }
            if (!job.generation.is_string()) {
                throw StateError(journalBadGeneration);
            }
            if (job.requestId && !actionJournalRequestId(*job.requestId)) {
                throw StateError(journalBadRequestId);
            }
            if (!all.contains(job.key) && all.size() >= std::size_t(FileTessaryJournal::maxEntries)) {
                throw StateError(journalFull);
            }
            Json entry = Json::object();
            entry["revision"] = job.revision;
            entry["generation"] = job.generation;
            if (job.requestId) {
                entry["requestId"] = models::jsonText(*job.requestId);
            }
            all[job.key] = std::move(entry);
            const QByteArray text = models::encodeJson(all);
            if (text.size() > FileTessaryJournal::maxBytes) {
                throw StateError(journalTooLong);
            }
            actionJournalWrite(job.path, text);
            break;
        }
        case ActionJournalStep::clear:
            all.erase(job.key);
            actionJournalWrite(job.path, models::encodeJson(all));
            break;
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

QCoro::Task<ActionJournalOutcome> actionJournalQueue(std::shared_ptr<QThreadPool> queue, ActionJournalJob job)
{
    // The pool has one thread and takes jobs first come, first served: that is
    // the journal's serial queue. A failure is carried in the outcome, so it
    // never keeps the next job from running.
    QFuture<ActionJournalOutcome> running = QtConcurrent::run(queue.get(), &actionJournalRun, std::move(job));
    ActionJournalOutcome outcome = co_await running;
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    co_return outcome;
}

} // namespace

FileTessaryJournal::FileTessaryJournal(QString folder)
    : FileTessaryJournal(std::move(folder), activationFileName)
{
}

FileTessaryJournal::FileTessaryJournal(QString folder, QString fileName)
    : _folder(QDir::cleanPath(QDir(folder).absolutePath())), _fileName(std::move(fileName)),
      _path(QDir(_folder).filePath(_fileName)), _queue(std::make_shared<QThreadPool>())
{
    _queue->setMaxThreadCount(1);
}

FileTessaryJournal FileTessaryJournal::signalTests(QString folder)
{
    return FileTessaryJournal(std::move(folder), signalTestFileName);
}

FileTessaryJournal::~FileTessaryJournal() = default;
FileTessaryJournal::FileTessaryJournal(FileTessaryJournal&&) noexcept = default;
FileTessaryJournal& FileTessaryJournal::operator=(FileTessaryJournal&&) noexcept = default;

std::string FileTessaryJournal::key(const QString& memberId, const QString& accountId)
{
    return models::encodeJson(Json::array({models::jsonText(memberId), models::jsonText(accountId)})).toStdString();
}

QCoro::Task<void> FileTessaryJournal::record(QString memberId, QString accountId, Json revision, Json generation,
                                             std::optional<QString> requestId) const
{
    ActionJournalJob job;
    job.step = ActionJournalStep::record;
    job.folder = _folder;
    job.path = _path;
    job.key = key(memberId, accountId);
    job.revision = std::move(revision);
    job.generation = std::move(generation);
    job.requestId = std::move(requestId);
    QCoro::Task<ActionJournalOutcome> queued = actionJournalQueue(_queue, std::move(job));
    co_await std::move(queued);
}

QCoro::Task<std::optional<Json>> FileTessaryJournal::pending(QString memberId, QString accountId) const
{
    ActionJournalJob job;
    job.step = ActionJournalStep::pending;
    job.folder = _folder;
    job.path = _path;
    job.key = key(memberId, accountId);
    QCoro::Task<ActionJournalOutcome> queued = actionJournalQueue(_queue, std::move(job));
    ActionJournalOutcome outcome = co_await std::move(queued);
    std::optional<Json> entry = std::move(outcome.entry);
    co_return entry;
}

QCoro::Task<void> FileTessaryJournal::clear(QString memberId, QString accountId) const
{
    ActionJournalJob job;
    job.step = ActionJournalStep::clear;
    job.folder = _folder;
    job.path = _path;
    job.key = key(memberId, accountId);
    QCoro::Task<ActionJournalOutcome> queued = actionJournalQueue(_queue, std::move(job));
    co_await std::move(queued);
}

} // namespace velk::app
