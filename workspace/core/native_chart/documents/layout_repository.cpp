/*
 * Stores each chart document as a JSON file named by a SHA-256 hash of its identity. Path lookups,
 * reads and temporary writes run on QtConcurrent workers, and the coroutines here await them.
 * Saves form a chain: each one writes and syncs a temporary file, then renames it over the old
 * one. Reads refuse links and decode the bytes against the identity asked for; where no file
 * exists they give a null document. The analysis read tries the exact file, then the file of a
 * previous live identity, then a scan of the folder.
 */
#include "workspace/core/native_chart/documents/layout_repository.h"

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::workspace {

// Held by shared_ptr in the repository and in each queued write, so a write that outlives the
// repository still has its root and counter.
struct NativeLayoutRepository::State {
    QString root;
    // The last queued write; it always ends without failure for the chain.
    std::shared_ptr<AsyncStep> chain = AsyncStep::finished();
    // Writes accepted and not yet ended, the running one included. write raises it and
    // runQueuedLayoutWrite lowers it.
    int queued = 0;
    // Keeps temporary names apart when two writes fall in the same microsecond or the clock is set
    // back.
    qint64 temporaryCounter = 0;
};

namespace layout_repository_detail {

const QString layoutDirectoryIsLink = QStringLiteral("Native chart directory must not be a link");
const QString layoutFileIsLink = QStringLiteral("Native chart file must not be a link");

QString layoutErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor on every way out.
class LayoutDescriptor {
public:
    // Takes ownership of the descriptor. A negative value from a failed open is accepted and is
    // not closed later.
    explicit LayoutDescriptor(int fd)
        : _fd(fd)
    {
    }
    ~LayoutDescriptor()
    {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    // A copy would close the same number twice, perhaps after another open had already been given
    // that number.
    LayoutDescriptor(const LayoutDescriptor&) = delete;
    LayoutDescriptor& operator=(const LayoutDescriptor&) = delete;

    int get() const { return _fd; }
    // Closes now and tells whether the close itself succeeded.
    bool close()
    {
        // The member is cleared before the close, so the destructor does not close again even when
        // this close reports an error. Calling it a second time gives true.
        const int fd = std::exchange(_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int _fd;
};

// The failure travels as a value, because QtConcurrent hands on an exception that is not a
// QException as a QUnhandledException. awaitLayoutWork throws the stored one with its own type.
struct LayoutFileLookup {
    QString path;
    std::exception_ptr failure;
};

// Gives the path of the identity's file and creates the folder when there is none, so a mere read
// can create it too. The file itself need not exist.
LayoutFileLookup lookUpLayoutFile(const QString& root, const NativeChartIdentity& identity)
{
    LayoutFileLookup result;
    const QString folder = NativeLayoutRepository::folderPath(root);
    const QFileInfo folderInfo(folder);
    // Must come before exists() and isDir(), which both follow a link: a dangling one would look
    // like no folder, and one to a directory would pass as the folder.
    if (folderInfo.isSymLink()) {
        result.failure = std::make_exception_ptr(ChartStateError(layoutDirectoryIsLink));
        return result;
    }
    if (!folderInfo.exists()) {
        if (!QDir().mkpath(folder)) {
            result.failure = std::make_exception_ptr(
                ChartStateError(QStringLiteral("Native chart directory could not be created")));
            return result;
        }
        // Only a folder created here gets owner-only rights; one that already exists keeps the
        // rights it has.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else if (!folderInfo.isDir()) {
        result.failure
            = std::make_exception_ptr(ChartStateError(QStringLiteral("Native chart directory is not a folder")));
        return result;
    }
    const QString path = QDir(folder).filePath(NativeLayoutRepository::fileName(identity));
    // Gives an early, clear refusal. A link put here after this check is still caught by
    // O_NOFOLLOW when the file is read.
    if (QFileInfo(path).isSymLink()) {
        result.failure = std::make_exception_ptr(ChartStateError(layoutFileIsLink));
        return result;
    }
    result.path = path;
    return result;
}

// The exact read takes only missing to mean that nothing is saved and turns the other bad states
// into errors. The folder scan skips everything but read.
enum class LayoutBytesStatus { missing, link, notRegular, tooLarge, failed, read };

struct LayoutBytes {
    // Starts as failed, so the early returns after fstat and read need to fill in only the error
    // text.
    LayoutBytesStatus status = LayoutBytesStatus::failed;
    QByteArray bytes;
    QString error;
};

// Reads a whole regular file of at most `bound` bytes without following a
// link at its place; the size is checked before anything is read.
LayoutBytes readLayoutBytes(const QString& path, qint64 bound)
{
    LayoutBytes result;
    // Non-blocking, so that a fifo put at the path cannot stall the read.
    LayoutDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // Copied at once, since later calls may overwrite errno. With O_NOFOLLOW, a link as the
        // last part of the path shows up as ELOOP.
        const int error = errno;
        result.status = error == ENOENT ? LayoutBytesStatus::missing
            : error == ELOOP            ? LayoutBytesStatus::link
                                        : LayoutBytesStatus::failed;
        result.error = layoutErrnoText(error);
        return result;
    }
    struct stat info { };
    // Asks about the open descriptor, not the path, so type and size belong to the very file that
    // is read below, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        result.error = layoutErrnoText(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = LayoutBytesStatus::notRegular;
        return result;
    }
    if (info.st_size > bound) {
        result.status = LayoutBytesStatus::tooLarge;
        return result;
    }
    // One byte more than allowed shows a file that grew meanwhile.
    QByteArray bytes(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    // read may return less than asked, hence the loop. A file of 10 bytes gets a buffer of 11: one
    // read may give 10 and the next gives 0, which ends it. When the size equals the bound, a
    // single added byte takes filled past the bound and gives tooLarge.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.error = layoutErrnoText(errno);
            return result;
        }
        if (got == 0) {
            break;
        }
        filled += got;
        if (filled > bound) {
            result.status = LayoutBytesStatus::tooLarge;
            return result;
        }
    }
    // Cuts off the part of the uninitialized buffer that was not filled, at least the spare byte
    // of a file that did not grow.
    bytes.truncate(filled);
    result.status = LayoutBytesStatus::read;
    result.bytes = std::move(bytes);
    return result;
}

// Both members null means that no file exists, which is a normal outcome and not a failure.
struct LayoutDocumentRead {
    NativeChartDocumentRef document;
    std::exception_ptr failure;
};

// Login and server are not passed on: they shape the file name, but a document does not hold them,
// so decoding cannot tell two logins apart.
NativeChartDocumentRef decodeLayoutFor(const QByteArray& bytes, const NativeChartIdentity& identity)
{
    return NativeChartDocument::decode(
        QByteArrayView(bytes), identity.owner(), identity.accountId(), identity.instrument(), identity.timeframe());
}

// A worker's read of the identity's own file.
LayoutDocumentRead readLayoutDocument(const QString& root, const NativeChartIdentity& identity)
{
    LayoutDocumentRead result;
    try {
        const LayoutFileLookup lookup = lookUpLayoutFile(root, identity);
        if (lookup.failure) {
            std::rethrow_exception(lookup.failure);
        }
        const LayoutBytes file = readLayoutBytes(lookup.path, NativeLayoutRepository::maxFileBytes);
        switch (file.status) {
        case LayoutBytesStatus::missing:
            // Leaves document and failure both null, so the awaiting caller receives a null
            // document.
            return result;
        case LayoutBytesStatus::link:
            throw ChartStateError(layoutFileIsLink);
        case LayoutBytesStatus::tooLarge:
            throw ChartFormatError(QStringLiteral("Saved native chart exceeds its storage bound"));
        case LayoutBytesStatus::notRegular:
            throw ChartFormatError(QStringLiteral("Saved native chart is not a regular file"));
        case LayoutBytesStatus::failed:
            throw ChartStateError(QStringLiteral("Saved native chart could not be read: ") + file.error);
        case LayoutBytesStatus::read:
            break;
        }
        result.document = decodeLayoutFor(file.bytes, identity);
    } catch (...) {
        result.failure = std::current_exception();
    }
    return result;
}

// A value that is not a string does not match, even when its digits would read the same.
bool sameLayoutText(const Json& value, std::string_view key, const QString& expected)
{
    const Json& text = models::field(value, key);
    return text.is_string() && models::qText(text.get_ref<const std::string&>()) == expected;
}

// The fallback scan of the layout folder, on a worker. Nothing in the folder
// is changed.
LayoutDocumentRead scanLayoutCandidates(const QString& root, const NativeChartIdentity& identity)
{
    // Anchored at both ends, so leftover temporary files, whose names go on after .json, are not
    // taken as candidates.
    static const QRegularExpression candidateName(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}\\.json")));
    LayoutDocumentRead result;
    try {
        const LayoutFileLookup lookup = lookUpLayoutFile(root, identity);
        if (lookup.failure) {
            std::rethrow_exception(lookup.failure);
        }
        NativeChartDocumentRef found;
        int candidates = 0;
        // Without the Subdirectories flag, only entries directly in the layout folder are visited.
        QDirIterator entries(QFileInfo(lookup.path).path(), QDir::Files | QDir::NoSymLinks | QDir::Hidden);
        while (entries.hasNext()) {
            const QString path = entries.next();
            if (!candidateName.match(entries.fileName()).hasMatch()) {
                continue;
            }
            // Counts each file with a fitting name before it is opened, which limits the reads.
            // One file over the limit fails the whole scan, even if a match was already found.
            if (++candidates > NativeLayoutRepository::maxFallbackCandidates) {
                throw NativeAnalysisLayoutRestoreException(
                    QStringLiteral("Too many previous native charts to resolve automatically. Reconnect the "
                                   "original account to restore its chart."));
            }
            const LayoutBytes file = readLayoutBytes(path, NativeLayoutRepository::maxFileBytes);
            // Nothing yet shows that this file concerns the wanted chart, so an unreadable one is
            // passed over. The same goes for bad JSON below.
            if (file.status != LayoutBytesStatus::read) {
                continue;
            }
            Json value;
            try {
                value = models::decodeJson(file.bytes);
            } catch (...) {
                continue;
            }
            // The hashed name cannot be turned back into an identity, so the fields inside are
            // compared. These four leave out login and server, which is why more than one file can
            // match.
            if (!value.is_object() || !sameLayoutText(value, "owner", identity.owner())
                || !sameLayoutText(value, "account", identity.accountId())
                || !sameLayoutText(value, "symbol", identity.instrument())
                || !sameLayoutText(value, "timeframe", identity.timeframe())) {
                continue;
            }
            NativeChartDocumentRef document;
            try {
                // From here on the file is known to belong to this chart, so a decoding failure
                // stops the scan instead of being skipped; otherwise the chart would seem never to
                // have been saved.
                document = decodeLayoutFor(models::encodeJson(value), identity);
            } catch (...) {
                throw NativeAnalysisLayoutRestoreException(
                    QStringLiteral("A previous native chart could not be restored safely. The original file is "
                                   "retained; reconnect its original account or review its saved layout."));
            }
            // The scan goes on after the first match to learn whether it is the only one. The same
            // account saved under two logins has two file names but the same four fields, and
            // nothing here could choose between them.
            if (found) {
                throw NativeAnalysisLayoutRestoreException(
                    QStringLiteral("Several previous native charts match this account. Reconnect the original broker "
                                   "account to choose the correct saved chart. Original files are retained."));
            }
            found = std::move(document);
        }
        result.document = std::move(found);
    } catch (...) {
        result.failure = std::current_exception();
    }
    return result;
}

// Writes, flushes and syncs a new temporary file (0600); the failure's text,
// or empty.
QString writeLayoutTemporary(const QString& path, const QByteArray& text)
{
    // O_EXCL makes the open fail if anything already stands at this name, so an existing file is
    // not written over.
    LayoutDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        return layoutErrnoText(errno);
    }
    qsizetype written = 0;
    // write may take only part of the text, so the loop goes on from where it stopped, and a call
    // interrupted by a signal is repeated.
    while (written < text.size()) {
        const ssize_t put = ::write(fd.get(), text.constData() + written, static_cast<size_t>(text.size() - written));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 sets no errno, so EIO stands in for it; it also keeps the loop from
        // spinning without progress.
        if (put <= 0) {
            return layoutErrnoText(put < 0 ? errno : EIO);
        }
        written += put;
    }
    // The data must reach the disk before the caller renames the file, or a crash could leave the
    // final name on incomplete contents. The close is checked too, since some file systems report
    // a write error only there.
    if (::fsync(fd.get()) != 0 || !fd.close()) {
        return layoutErrnoText(errno);
    }
    return {};
}

// The result is not looked at: after a successful rename nothing is left at this path and unlink
// simply fails.
void removeLayoutTemporary(const QString& path)
{
    // Not QFile::exists: a dangling link would read as missing.
    ::unlink(QFile::encodeName(path).constData());
}

// Awaits a worker's outcome and gives its value, rethrowing its failure here.
template <typename Outcome, typename Value>
QCoro::Task<Value> awaitLayoutWork(QFuture<Outcome> work, Value Outcome::*value)
{
    // The future is a by-value parameter, so it lives in the coroutine frame while this is
    // suspended. The member pointer picks what to return, which lets one function serve both
    // outcome types.
    const Outcome outcome = co_await work;
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    Value result = outcome.*value;
    co_return result;
}

// Not a coroutine itself: QtConcurrent::run copies root and identity before this returns, so the
// references need not outlive the call.
QCoro::Task<NativeChartDocumentRef> readExactLayout(const QString& root, const NativeChartIdentity& identity)
{
    return awaitLayoutWork(QtConcurrent::run(&readLayoutDocument, root, identity), &LayoutDocumentRead::document);
}

QCoro::Task<void> writeLayoutBody(std::shared_ptr<NativeLayoutRepository::State> state, NativeChartIdentity identity,
    QByteArray text, std::function<bool()> isCurrent)
{
    // isCurrent is asked before any work, after the lookup and right before the rename. A false
    // answer ends the write without a failure and leaves the saved file as it was.
    if (!isCurrent()) {
        co_return;
    }
    QCoro::Task<QString> locating
        = awaitLayoutWork(QtConcurrent::run(&lookUpLayoutFile, state->root, identity), &LayoutFileLookup::path);
    const QString path = co_await std::move(locating);
    if (!isCurrent()) {
        co_return;
    }
    const qint64 micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    // Gives a name such as <hash>.json.1700000000000000.0.tmp. It lies in the same folder as the
    // target because rename cannot cross file systems.
    const QString temporary = path + QLatin1Char('.') + QString::number(micros) + QLatin1Char('.')
        + QString::number(state->temporaryCounter++) + QStringLiteral(".tmp");
    QFuture<QString> writing = QtConcurrent::run(&writeLayoutTemporary, temporary, text);
    const QString writeError = co_await writing;
    // The temporary file may be partly written at this point; the saved file has not been touched.
    if (!writeError.isEmpty()) {
        removeLayoutTemporary(temporary);
        throw ChartStateError(QStringLiteral("Native chart file could not be written: ") + writeError);
    }
    // POSIX rename replaces the old file in one step (QFile::rename refuses
    // to overwrite).
    if (isCurrent()
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        // Read before the removal below, whose unlink could change errno.
        const QString renameError = layoutErrnoText(errno);
        removeLayoutTemporary(temporary);
        throw ChartStateError(QStringLiteral("Native chart file could not be replaced: ") + renameError);
    }
    // Reached after a successful rename, when nothing is left to remove, and also when isCurrent
    // turned false, when the finished temporary file is thrown away.
    removeLayoutTemporary(temporary);
}

// One queued write: the body, then the queue count drops however it ended.
QCoro::Task<void> runQueuedLayoutWrite(std::shared_ptr<NativeLayoutRepository::State> state,
    NativeChartIdentity identity, QByteArray text, std::function<bool()> isCurrent)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<void> body = writeLayoutBody(state, std::move(identity), std::move(text), std::move(isCurrent));
        co_await std::move(body);
    } catch (...) {
        failure = std::current_exception();
    }
    // Lowered before the failure goes on. Otherwise each failed write would keep its place until
    // write refused all further saves.
    --state->queued;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> refuseLayoutWrite(QString message)
{
    throw ChartStateError(message);
    // Not reached, but its presence makes this function a coroutine, so the exception is stored in
    // the task instead of being thrown at the caller.
    co_return;
}

// Hands a refusal back in the same form as an accepted write, but outside the chain and the queue
// count, so it does not affect queued saves.
std::shared_ptr<AsyncStep> refusedLayoutWrite(const QString& message)
{
    return AsyncStep::start(refuseLayoutWrite(message));
}

QCoro::Task<NativeChartDocumentRef> readAnalysisLayout(std::shared_ptr<NativeLayoutRepository::State> state,
    NativeChartIdentity identity, std::optional<NativeChartIdentity> previous)
{
    // Only an identity with neither login nor server is accepted; any other fails the task before
    // a file is looked up.
    if (!identity.login().isEmpty() || !identity.server().isEmpty()) {
        throw ChartArgumentError(QStringLiteral("Analysis layout namespace required"));
    }
    QCoro::Task<NativeChartDocumentRef> own = readExactLayout(state->root, identity);
    NativeChartDocumentRef document = co_await std::move(own);
    // The chart's own file wins. If it exists but cannot be read or decoded, the exception leaves
    // here and no fallback is tried.
    if (document) {
        co_return document;
    }
    // The previous identity must agree in the four fields a document holds, so it can differ in
    // login and server, which lead to another file name.
    if (previous && previous->hasLiveScope() && previous->owner() == identity.owner()
        && previous->accountId() == identity.accountId() && previous->instrument() == identity.instrument()
        && previous->timeframe() == identity.timeframe()) {
        QCoro::Task<NativeChartDocumentRef> bound = readExactLayout(state->root, *previous);
        document = co_await std::move(bound);
        if (document) {
            co_return document;
        }
    }
    // Such an identity gets no folder scan: without a file of its own or of the previous identity,
    // the answer is a null document.
    if (identity.ownerOnlyAnalysis()) {
        co_return NativeChartDocumentRef();
    }
    QCoro::Task<NativeChartDocumentRef> scanning = awaitLayoutWork(
        QtConcurrent::run(&scanLayoutCandidates, state->root, identity), &LayoutDocumentRead::document);
    // Null when no file in the folder matches.
    NativeChartDocumentRef found = co_await std::move(scanning);
    co_return found;
}

QCoro::Task<QString> resolveLayoutFile(const QString& root, const NativeChartIdentity& identity)
{
    return awaitLayoutWork(QtConcurrent::run(&lookUpLayoutFile, root, identity), &LayoutFileLookup::path);
}

} // namespace layout_repository_detail

// --- Repository --------------------------------------------------------------------

NativeLayoutRepository::NativeLayoutRepository(QString root)
    : _state(std::make_shared<State>())
{
    // An empty root selects the application's data folder.
    _state->root = root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : std::move(root);
}

NativeLayoutRepository::~NativeLayoutRepository() = default;

const QString& NativeLayoutRepository::root() const
{
    return _state->root;
}

QString NativeLayoutRepository::folderPath(const QString& root)
{
    // Only builds the path; lookUpLayoutFile does the checking and creating.
    return QDir(root).filePath(QStringLiteral("native-chart-layouts-v1"));
}

// Writes the six parts as a JSON-like list, for example ["a","b","","","X","5m"] with empty login
// and server. The quotes keep the parts ab, c apart from a, bc. A change to the order or format
// gives every chart a new file name, and exact reads would no longer find the saved ones.
QByteArray NativeLayoutRepository::fileKey(const NativeChartIdentity& identity)
{
    QString key = QStringLiteral("[");
    const QString* parts[] = { &identity.owner(), &identity.accountId(), &identity.login(), &identity.server(),
        &identity.instrument(), &identity.timeframe() };
    bool first = true;
    for (const QString* part : parts) {
        if (!first) {
            key += QLatin1Char(',');
        }
        first = false;
        key += QLatin1Char('"');
        for (const QChar unit : *part) {
            // Without the backslash, a part holding quotes and commas could spell the key of
            // another identity. a"b becomes a\"b; other characters, control characters included,
            // go in as they are.
            if (unit == QLatin1Char('"') || unit == QLatin1Char('\\')) {
                key += QLatin1Char('\\');
            }
            key += unit;
        }
        key += QLatin1Char('"');
    }
    key += QLatin1Char(']');
    return key.toUtf8();
}

// Gives 64 lower-case hex digits and .json, the form scanLayoutCandidates looks for, so the two
// must change together.
QString NativeLayoutRepository::fileName(const NativeChartIdentity& identity)
{
    return QString::fromLatin1(QCryptographicHash::hash(fileKey(identity), QCryptographicHash::Sha256).toHex())
        + QStringLiteral(".json");
}

std::shared_ptr<AsyncStep> NativeLayoutRepository::write(
    const NativeChartIdentity& identity, const NativeChartDocumentRef& document, std::function<bool()> isCurrent)
{
    using namespace layout_repository_detail;
    // Refuses a null document as well as one of another chart; saved under this name, the latter
    // would fail the identity check on its next read.
    if (!document || document->owner() != identity.owner() || document->account() != identity.accountId()
        || document->symbol() != identity.instrument() || document->timeframe() != identity.timeframe()) {
        return refusedLayoutWrite(QStringLiteral("Native chart identity changed before save"));
    }
    // Tested before encoding, so a full queue does not cost the work of building the text.
    if (_state->queued >= maxQueuedWrites) {
        return refusedLayoutWrite(QStringLiteral("Native chart save queue is full"));
    }
    // Encoded at the time of the call, so the waiting write needs no document. Reads use the same
    // size bound, so a text accepted here is not too large to load.
    QByteArray text = document->encode();
    if (text.size() > maxFileBytes) {
        return refusedLayoutWrite(QStringLiteral("Native chart is too large to save"));
    }
    // Calling an empty std::function throws, and writeLayoutBody calls this one without a test.
    if (!isCurrent) {
        isCurrent = [] { return true; };
    }
    // Counted on acceptance, so waiting writes fill the queue as well as the running one.
    ++_state->queued;
    std::shared_ptr<State> state = _state;
    // Each write follows the one before it, so two saves of one chart reach the disk in call
    // order. The lambda captures the state and not this, which may be gone by then.
    _state->chain = AsyncStep::after(_state->chain,
        [state, identity, text, isCurrent] { return runQueuedLayoutWrite(state, identity, text, isCurrent); });
    return _state->chain;
}

// Does not wait for queued writes and may give the document from before them. Because a save
// replaces the file by rename, a read does not meet a half-written one.
QCoro::Task<NativeChartDocumentRef> NativeLayoutRepository::read(NativeChartIdentity identity)
{
    return layout_repository_detail::readExactLayout(_state->root, std::move(identity));
}

QCoro::Task<NativeChartDocumentRef> NativeLayoutRepository::readAnalysis(
    NativeChartIdentity identity, std::optional<NativeChartIdentity> previous)
{
    return layout_repository_detail::readAnalysisLayout(_state, std::move(identity), std::move(previous));
}

// Goes through the same lookup as a read, so it can create the folder, and a link fails the task.
// A returned path does not mean that the file exists.
QCoro::Task<QString> NativeLayoutRepository::layoutFile(NativeChartIdentity identity)
{
    return layout_repository_detail::resolveLayoutFile(_state->root, std::move(identity));
}

int NativeLayoutRepository::queuedWrites() const
{
    return _state->queued;
}

// --- Analysis view -----------------------------------------------------------------

NativeAnalysisLayoutRepository::NativeAnalysisLayoutRepository(
    std::shared_ptr<NativeLayoutRepository> wrapped, BindingProvider previousBinding)
    : NativeLayoutRepository(wrapped->root())
    , _wrapped(std::move(wrapped))
    , _previousBinding(std::move(previousBinding))
{
}

std::shared_ptr<AsyncStep> NativeAnalysisLayoutRepository::write(
    const NativeChartIdentity& identity, const NativeChartDocumentRef& document, std::function<bool()> isCurrent)
{
    // Saves made through this view join the wrapped repository's chain and count towards its queue
    // bound.
    return _wrapped->write(identity, document, std::move(isCurrent));
}

QCoro::Task<NativeChartDocumentRef> NativeAnalysisLayoutRepository::read(NativeChartIdentity identity)
{
    // The provider is asked on each read, so the binding is the one of that moment. Without a
    // provider there is no previous identity, and readAnalysis skips that step.
    std::optional<NativeChartIdentity> previous = _previousBinding ? _previousBinding() : std::nullopt;
    return _wrapped->readAnalysis(std::move(identity), std::move(previous));
}

} // namespace velk::workspace
