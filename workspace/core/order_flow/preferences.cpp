#include "workspace/core/order_flow/preferences.h"

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/platform/private_folder.h"
#include "workspace/core/service/service_io.h"
#include "workspace/core/service/velk_api_error.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::order_flow {

namespace {

using workspace::FormatError;
using workspace::VelkApiError;

// One write still running for an owner, for the writes and reads that must wait for it.
struct PendingLayoutWrite {
    std::shared_ptr<workspace::Completion> done = std::make_shared<workspace::Completion>();
    std::exception_ptr failure;
};

// Owner → the last write still pending for that owner, shared by every file
// store of the process so that two screens of one member never interleave.
QHash<QString, std::shared_ptr<PendingLayoutWrite>>& layoutTails()
{
    static QHash<QString, std::shared_ptr<PendingLayoutWrite>> tails;
    return tails;
}

VelkApiError fileFailure(int error)
{
    return VelkApiError(
        QStringLiteral("The order-flow layout could not be stored: %1.").arg(QString::fromLocal8Bit(std::strerror(error))),
        0);
}

QString layoutFile(const QString& owner, const std::function<QString()>& applicationSupport)
{
    if (owner.isEmpty()) {
        throw VelkApiError(QStringLiteral("A workspace identity is required."), 0);
    }
    const QString folder = QDir(applicationSupport()).filePath(FileFlowPreferences::folderName());
    if (const int error = platform::makePrivateFolder(folder)) {
        throw fileFailure(error);
    }
    return QDir(folder).filePath(FileFlowPreferences::fileName(owner));
}

// The whole text goes to "<file>.pending" (mode 0600, flushed), then rename(2)
// puts it in place in one step, so a failure leaves the previous layout whole.
// QSaveFile would pick a temporary name of its own, and QFile::rename refuses
// an existing target. Runs on a worker; returns 0 or the errno of the failure.
int storeLayoutFile(const QString& path, const QByteArray& text)
{
    const QByteArray pending = QFile::encodeName(path + QStringLiteral(".pending"));
    const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return errno;
    }
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    for (qsizetype written = 0; error == 0 && written < text.size();) {
        const ssize_t step = ::write(fd, text.constData() + written, std::size_t(text.size() - written));
        if (step < 0) {
            if (errno != EINTR) {
                error = errno;
            }
            continue;
        }
        written += step;
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(pending.constData(), QFile::encodeName(path).constData()) != 0) {
        error = errno;
    }
    return error;
}

QCoro::Task<Json> readLayout(QString owner, std::function<QString()> applicationSupport)
{
    if (std::shared_ptr<PendingLayoutWrite> pending = layoutTails().value(owner)) {
        co_await workspace::awaitCompletion(pending->done);
        if (pending->failure) {
            std::rethrow_exception(pending->failure);
        }
    }
    const QString path = layoutFile(owner, applicationSupport);
    QFile file(path);
    if (!file.exists()) {
        co_return Json::object();
    }
    if (file.size() > FileFlowPreferences::maxLayoutBytes) {
        throw FormatError(QStringLiteral("Layout limit"));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw VelkApiError(QStringLiteral("The order-flow layout could not be read: %1.").arg(file.errorString()), 0);
    }
    // The file may have grown since its size was read.
    const QByteArray bytes = file.read(FileFlowPreferences::maxLayoutBytes + 1);
    if (bytes.size() > FileFlowPreferences::maxLayoutBytes) {
        throw FormatError(QStringLiteral("Layout limit"));
    }
    co_return flowObject(models::decodeJson(bytes));
}

QCoro::Task<void> writeLayout(QString owner, std::function<QString()> applicationSupport, QByteArray text)
{
    auto mine = std::make_shared<PendingLayoutWrite>();
    auto& tails = layoutTails();
    const std::shared_ptr<PendingLayoutWrite> previous = tails.value(owner);
    tails.insert(owner, mine);
    if (previous) {
        co_await workspace::awaitCompletion(previous->done);
    }
    try {
        const QString path = layoutFile(owner, applicationSupport);
        const int error = co_await QtConcurrent::run(storeLayoutFile, path, text);
        if (error != 0) {
            throw fileFailure(error);
        }
    } catch (...) {
        mine->failure = std::current_exception();
    }
    if (layoutTails().value(owner) == mine) {
        layoutTails().remove(owner);
    }
    mine->done->finish();
    if (mine->failure) {
        std::rethrow_exception(mine->failure);
    }
}

} // namespace

MemoryFlowPreferences::MemoryFlowPreferences(Json initial) : values(flowObject(initial)) {}

QCoro::Task<Json> MemoryFlowPreferences::read()
{
    co_return values;
}

QCoro::Task<void> MemoryFlowPreferences::write(Json layout)
{
    values = std::move(layout);
    co_return;
}

FileFlowPreferences::FileFlowPreferences(QString owner, std::function<QString()> applicationSupport)
    : _owner(std::move(owner)), _applicationSupport(std::move(applicationSupport))
{
    if (!_applicationSupport) {
        _applicationSupport = [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
    }
}

QString FileFlowPreferences::fileName(const QString& owner)
{
    return QString::fromLatin1(owner.toUtf8().toBase64(QByteArray::Base64UrlEncoding)) + QStringLiteral(".json");
}

void FileFlowPreferences::resetTails()
{
    layoutTails().clear();
}

QCoro::Task<Json> FileFlowPreferences::read()
{
    // The store may go away while the read waits: the task keeps its own copies.
    return readLayout(_owner, _applicationSupport);
}

QCoro::Task<void> FileFlowPreferences::write(Json layout)
{
    QByteArray text = models::encodeJson(layout);
    if (QString::fromUtf8(text).size() > maxLayoutChars) {
        throw FormatError(QStringLiteral("Layout limit"));
    }
    if (_owner.isEmpty()) {
        throw VelkApiError(QStringLiteral("A workspace identity is required."), 0);
    }
    // Copies: the store may go away while the write waits for its turn.
    co_await writeLayout(_owner, _applicationSupport, std::move(text));
}

} // namespace velk::order_flow
