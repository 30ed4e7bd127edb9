/*
 * Keeps research results as JSON files in a single folder, one file per owner, market and frame.
 * Writing wraps a result in a record that names its owner, market and frame; reading finds the
 * file by a key made from the same three and checks them again in the decoded record. Both do
 * their disk work on a worker thread, which hands failures back as a sentence, and the awaiting
 * coroutine turns that sentence into a VelkApiError. Pruning happens at the end of a write, while
 * clearing removes the folder on the calling thread.
 */
#include "workspace/core/research/research_cache.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include <QCoroFuture>

namespace velk::workspace {

namespace {

// A folder needs the execute bit to be entered on Unix, which is why it has one flag more than the
// files.
constexpr QFile::Permissions ownerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions ownerFile = QFile::ReadOwner | QFile::WriteOwner;

// What a worker run reports back: nothing, or the sentence of its failure.
using WorkerFailure = std::optional<QString>;

QString deviceFailure(const QString& detail)
{
    return QStringLiteral("The research report could not be kept on this device (%1).").arg(detail);
}

WorkerFailure writeReport(QString folder, QString key, Json record)
{
    const QByteArray text = models::encodeJson(record);
    // The limit is on characters; the UTF-8 bytes are at least as many, so
    // count characters only when the bytes alone exceed it.
    if (text.size() > ResearchCache::maxReportChars
        && QString::fromUtf8(text).size() > ResearchCache::maxReportChars) {
        return QStringLiteral("Research report exceeds device cache limit.");
    }
    // The folder is made and its permissions set on each write, so the code also works after
    // `clear` has removed it.
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")) || !QFile::setPermissions(folder, ownerFolder)) {
        return deviceFailure(QStringLiteral("the folder could not be made"));
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous report of this key intact.
    QSaveFile file(dir.filePath(key + QStringLiteral(".json")));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerFile) || file.write(text) != text.size()
        || !file.commit()) {
        return deviceFailure(file.errorString());
    }
    // Keep the newest reports only.
    const QFileInfoList reports =
        dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    // The list is sorted newest first, so with six files those at index 4 and 5 go. This runs
    // after the commit: a write that failed has returned earlier and costs no older report.
    for (qsizetype i = ResearchCache::keptReports; i < reports.size(); ++i) {
        if (!QFile::remove(reports.at(i).absoluteFilePath())) {
            return deviceFailure(QStringLiteral("an older report could not be removed"));
        }
    }
    return std::nullopt;
}

// What a worker read reports back: the entry or none, or the sentence of its
// failure. (Standard types only: the reading coroutine's frame holds one.)
using ReadOutcome = std::pair<std::optional<Json>, WorkerFailure>;

// Has three outcomes: an entry, a sentence of failure, or neither, which means there is nothing to
// show. Creating the folder first makes an initial read end as a plain miss.
ReadOutcome readReport(QString folder, QString key, QString owner, QString market, QString frame)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")) || !QFile::setPermissions(folder, ownerFolder)) {
        return {std::nullopt, deviceFailure(QStringLiteral("the folder could not be made"))};
    }
    const QFileInfo info(dir.filePath(key + QStringLiteral(".json")));
    // The size is known before a byte is read, so an oversized file costs nothing.
    if (!info.isFile() || info.size() > ResearchCache::maxReportBytes) {
        return {};
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, deviceFailure(file.errorString())};
    }
    const QByteArray bytes = file.readAll();
    // `readAll` returns whatever it got before an error, so the error has to be checked before the
    // bytes are decoded.
    if (file.error() != QFileDevice::NoError) {
        return {std::nullopt, deviceFailure(file.errorString())};
    }
    try {
        return {ResearchCache::decodeEntry(bytes, owner, market, frame), std::nullopt};
    } catch (const models::JsonDecodeError&) {
        return {std::nullopt, deviceFailure(QStringLiteral("the saved report is damaged"))};
    }
}

} // namespace

std::optional<Json> ResearchCache::decodeEntry(QByteArrayView bytes, const QString& owner, const QString& market,
                                               const QString& frame)
{
    Json entry = models::decodeJson(bytes);
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const Json& result = models::field(entry, "result");
    // The key joins its parts with ":", so owner "a:b" with market "c" and owner "a" with market
    // "b:c" share a file name; comparing the stored fields tells them apart.
    if (!models::isText(models::field(entry, "owner"), owner.toStdString())
        || !models::isText(models::field(entry, "market"), market.toStdString())
        || !models::isText(models::field(entry, "frame"), frame.toStdString()) || !validResult(result)) {
        return std::nullopt;
    }
    return entry;
}

bool ResearchCache::validResult(const Json& result)
{
    // Only the presence of a number is tested, so a count of 0 is valid.
    return models::field(result, "report").is_object() && models::number(result, "count").has_value();
}

ResearchCache::ResearchCache(std::function<QString()> applicationSupport)
    : _applicationSupport(std::move(applicationSupport))
{
    if (!_applicationSupport) {
        _applicationSupport = [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
    }
}

QString ResearchCache::folder() const
{
    return QDir(_applicationSupport()).filePath(folderName());
}

QString ResearchCache::reportKey(const QString& owner, const QString& market, const QString& frame)
{
    // Base64url has no "/" and so suits a file name: "a", "b" and "c" give "a:b:c" and the stem
    // "YTpiOmM".
    const QString text = owner + QLatin1Char(':') + market + QLatin1Char(':') + frame;
    return QString::fromLatin1(
        text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<std::optional<Json>> ResearchCache::read(QString owner, QString market, QString frame)
{
    if (owner.isEmpty()) {
        co_return std::nullopt;
    }
    // The key must be made before the three strings are moved into the worker call. `folder()` is
    // also evaluated here, on the calling thread.
    const QString key = reportKey(owner, market, frame);
    QFuture<ReadOutcome> reading = QtConcurrent::run(readReport, folder(), key, std::move(owner), std::move(market),
                                                     std::move(frame));
    ReadOutcome outcome = co_await reading;
    if (outcome.second) {
        throw VelkApiError(*outcome.second);
    }
    co_return std::move(outcome.first);
}

QCoro::Task<void> ResearchCache::write(QString owner, QString market, QString frame, Json inputs, Json result)
{
    if (owner.isEmpty() || !validResult(result)) {
        co_return;
    }
    Json record = Json::object();
    record["owner"] = models::jsonText(owner);
    record["market"] = models::jsonText(market);
    record["frame"] = models::jsonText(frame);
    record["inputs"] = std::move(inputs);
    record["result"] = std::move(result);
    const QString key = reportKey(owner, market, frame);
    QFuture<WorkerFailure> writing = QtConcurrent::run(writeReport, folder(), key, std::move(record));
    const WorkerFailure failure = co_await writing;
    if (failure) {
        throw VelkApiError(*failure);
    }
}

QCoro::Task<void> ResearchCache::clear()
{
    QDir dir(folder());
    if (dir.exists() && !dir.removeRecursively()) {
        throw VelkApiError(deviceFailure(QStringLiteral("the folder could not be removed")));
    }
    // The body awaits nothing; this statement is what makes it a coroutine.
    co_return;
}

} // namespace velk::workspace
