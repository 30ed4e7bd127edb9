#pragma once

// Research reports kept on this device, so that the research page shows a
// member's last report of a market and frame without running it again.

#include "workspace/core/models/json.h"

#include <QByteArrayView>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velk::workspace {

// One JSON file per member, market and frame under "velk-research-v1" in the
// application-support folder (folders 0700, files 0600); only the newest few
// reports stay. Failures are VelkApiError with status 0.
class ResearchCache {
public:
    static constexpr qsizetype maxReportChars = 100'000'000;
    static constexpr qint64 maxReportBytes = 100'000'000;
    static constexpr int keptReports = 4;
    static QString folderName() { return QStringLiteral("velk-research-v1"); }

    // `applicationSupport` gives the folder the cache lives in; by default the
    // application-support folder of this program.
    explicit ResearchCache(std::function<QString()> applicationSupport = {});
    virtual ~ResearchCache() = default;

    // The stored report object of the owner, market and frame, or none: no
    // owner, no file, a file over `maxReportBytes` (not read at all), or one
    // that holds another report or no valid result. A file that cannot be
    // read or holds no valid JSON fails, so the page can say so.
    virtual QCoro::Task<std::optional<Json>> read(QString owner, QString market, QString frame);
    // Stores {"owner","market","frame","inputs","result"} and keeps only the
    // newest reports. Does nothing without an owner, or when the result has
    // no "report" object or no numeric "count".
    virtual QCoro::Task<void> write(QString owner, QString market, QString frame, Json inputs, Json result);
    // Deletes the whole cache folder.
    virtual QCoro::Task<void> clear();

    QString folder() const;
    // The file name stem of a report: the unpadded base64url of owner ":" market ":" frame.
    static QString reportKey(const QString& owner, const QString& market, const QString& frame);

    // The entry that `bytes` hold when it belongs to the owner, market and
    // frame and holds a valid result; throws models::JsonDecodeError for
    // bytes that are not JSON. Pure: runs on the worker of `read`.
    static std::optional<Json> decodeEntry(QByteArrayView bytes, const QString& owner, const QString& market,
                                           const QString& frame);
    // A result worth keeping: an object "report" and a finite "count".
    static bool validResult(const Json& result);

private:
    std::function<QString()> _applicationSupport;
};

} // namespace velk::workspace
