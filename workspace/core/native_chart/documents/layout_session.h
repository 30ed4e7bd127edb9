#pragma once

// The autosave state of one open chart: restores the saved layout when the
// chart opens, lets the member's edits win over a restore that finishes late,
// writes only the newest state, holds autosave when the stored layout could
// not be read, and tells the chart what happened in fixed sentences. Nothing
// it does fails towards its caller. Work it started finishes after dispose or
// destruction without calling back.

#include "workspace/core/native_chart/documents/document.h"
#include "workspace/core/native_chart/series/chart_identity.h"
#include "workspace/core/service/async_step.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

class NativeLayoutRepository;

class NativeLayoutSession {
public:
    using RestoreCallback = std::function<void(const NativeChartDocumentRef&)>;
    using NoticeCallback = std::function<void(const QString&)>;

    // `repository` is the chart's view of its terminal's layouts (a
    // NativeAnalysisLayoutRepository in the terminal).
    NativeLayoutSession(
        RestoreCallback restore, NoticeCallback notice, std::shared_ptr<NativeLayoutRepository> repository);
    ~NativeLayoutSession();

    NativeLayoutSession(const NativeLayoutSession&) = delete;
    NativeLayoutSession& operator=(const NativeLayoutSession&) = delete;

    // Starts a new generation for `identity` and restores its layout; the
    // task ends when the restore has finished (applied, dropped or failed).
    QCoro::Task<void> open(NativeChartIdentity identity);
    // Records `document` as the newest state and gives the step of its
    // write, which never fails; it becomes the last save. Nothing happens
    // after dispose or before open.
    std::shared_ptr<AsyncStep> save(NativeChartDocumentRef document);
    // Waits for the last save and answers whether the newest state is written.
    QCoro::Task<bool> flush();
    // The member started an edit: a restore still reading is not applied.
    void noteUserEdit();
    // Final: pending restores are not applied and pending saves not written.
    void dispose();

    std::optional<NativeChartIdentity> identity() const;
    qint64 generation() const;
    bool disposed() const;
    // Reading the stored layout failed: saves of this generation write nothing.
    bool held() const;
    bool edited() const;
    bool saved() const;
    // Whether the restore of the current generation has finished.
    bool restoreDone() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace velk::workspace
