#pragma once

// The device store of chart layout documents: one JSON file per exact chart
// identity in "native-chart-layouts-v1" of the application-support folder,
// written one at a time through a temporary file and an atomic rename, and
// read back with a fallback that finds a layout saved under an earlier broker
// binding of the same chart. Stored files are outside input: sizes are
// checked before reading, links are never followed, and reading never moves,
// rewrites or deletes a file.

#include "workspace/core/native_chart/documents/document.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/core/service/async_step.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

// A refusal of the fallback scan, with a sentence ready to show.
class NativeAnalysisLayoutRestoreException : public ChartFormatError {
public:
    using ChartFormatError::ChartFormatError;
};

class NativeLayoutRepository {
public:
    // `root` is the application-support folder (the standard one when empty).
    explicit NativeLayoutRepository(QString root = {});
    virtual ~NativeLayoutRepository();

    NativeLayoutRepository(const NativeLayoutRepository&) = delete;
    NativeLayoutRepository& operator=(const NativeLayoutRepository&) = delete;

    static constexpr int maxQueuedWrites = 8;
    static constexpr qint64 maxFileBytes = 2'000'000;
    static constexpr int maxFallbackCandidates = 500;

    const QString& root() const;
    // The layout folder inside `root`.
    static QString folderPath(const QString& root);
    // The compact array [owner, accountId, login, server, instrument,
    // timeframe] whose SHA-256 names the file: only the quotation mark and
    // the backslash are escaped, everything else is written as it is.
    static QByteArray fileKey(const NativeChartIdentity& identity);
    // "<64 lowercase hex digits>.json"; the session is not part of it.
    static QString fileName(const NativeChartIdentity& identity);

    // Queues a write of `document` under `identity` and gives its step,
    // which carries the write's failure; nothing is thrown at the call.
    // Refusals: ChartStateError "Native chart identity changed before save",
    // "Native chart save queue is full" (8 queued), "Native chart is too large
    // to save" (above 2,000,000 UTF-8 bytes), the folder and file link
    // errors, and the file system's own failure. The text is encoded now.
    // `isCurrent` is asked before the file is resolved, before it is written
    // and before the rename; false drops the write.
    virtual std::shared_ptr<AsyncStep> write(
        const NativeChartIdentity& identity, const NativeChartDocumentRef& document, std::function<bool()> isCurrent);
    // The document stored for exactly `identity`, or null when there is no
    // file. Throws ChartFormatError "Saved native chart exceeds its storage
    // bound", the link errors, and the failures of NativeChartDocument::decode.
    virtual QCoro::Task<NativeChartDocumentRef> read(NativeChartIdentity identity);
    // The document to restore for an analysis identity: its own file, else
    // the file of `previous` when that is a live binding of the same owner,
    // account, instrument and timeframe, else (unless the chart is the
    // owner's own analysis chart) the one file of the folder saved for the
    // same chart under another binding. Throws ChartArgumentError "Analysis
    // layout namespace required" for an identity with a login or server, and
    // NativeAnalysisLayoutRestoreException when the scan cannot choose safely.
    QCoro::Task<NativeChartDocumentRef> readAnalysis(
        NativeChartIdentity identity, std::optional<NativeChartIdentity> previous);
    // The layout file's path (it may not exist), creating the folder (0700)
    // when missing. Throws ChartStateError "Native chart directory must not be
    // a link" or "Native chart file must not be a link".
    QCoro::Task<QString> layoutFile(NativeChartIdentity identity);

    // Writes accepted and not finished yet.
    int queuedWrites() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

// The view of a terminal page's repository that its chart is given: reads go
// through the fallback path with the broker binding that `previousBinding`
// gives at the moment of each read; writes go to the wrapped repository.
class NativeAnalysisLayoutRepository : public NativeLayoutRepository {
public:
    using BindingProvider = std::function<std::optional<NativeChartIdentity>()>;

    NativeAnalysisLayoutRepository(std::shared_ptr<NativeLayoutRepository> wrapped, BindingProvider previousBinding);

    std::shared_ptr<AsyncStep> write(const NativeChartIdentity& identity, const NativeChartDocumentRef& document,
        std::function<bool()> isCurrent) override;
    QCoro::Task<NativeChartDocumentRef> read(NativeChartIdentity identity) override;

    const std::shared_ptr<NativeLayoutRepository>& wrapped() const { return _wrapped; }

private:
    std::shared_ptr<NativeLayoutRepository> _wrapped;
    BindingProvider _previousBinding;
};

} // namespace velk::workspace
