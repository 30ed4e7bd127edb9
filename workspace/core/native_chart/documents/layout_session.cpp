/*
 * Restores a chart's saved layout and autosaves its edits through coroutines that share one State
 * object. Opening starts a new generation, reads the repository and hands the document to the
 * restore callback unless an edit came first; a failure there holds autosave. Each save takes the
 * next sequence number, waits for the restore of its generation to end, and only then writes.
 * After each wait the coroutines compare their generation, and saves their sequence too, with the
 * shared state, so that overtaken work ends without touching newer results.
 */
#include "workspace/core/native_chart/documents/layout_session.h"

#include "workspace/core/native_chart/documents/layout_repository.h"
#include "workspace/core/service/service_io.h"

namespace velk::workspace {

// Shared with the session's coroutines, so that a restore or save that ends
// after the session object is gone touches only this.
struct NativeLayoutSession::State {
    NativeLayoutSession::RestoreCallback restore;
    NativeLayoutSession::NoticeCallback notice;
    std::shared_ptr<NativeLayoutRepository> repository;
    std::optional<NativeChartIdentity> identity;
    // Raised by each open and each dispose; a coroutine holding an older number must not change
    // the state any more.
    qint64 generation = 0;
    // Restarts at 0 with each open, so a sequence identifies a save only together with its
    // generation.
    qint64 saveSequence = 0;
    bool disposed = false;
    bool held = false;
    bool edited = false;
    // True while there is nothing to write, so a flush before the first save answers true.
    bool saved = true;
    std::shared_ptr<AsyncStep> lastSave = AsyncStep::finished();
    std::shared_ptr<Completion> restoreDone = finishedLayoutCompletion();

    // Gives an already finished completion, so that nothing waits on a restore before the first
    // open.
    static std::shared_ptr<Completion> finishedLayoutCompletion()
    {
        auto completion = std::make_shared<Completion>();
        completion->finish();
        return completion;
    }
};

namespace layout_session_detail {

using SessionState = std::shared_ptr<NativeLayoutSession::State>;

const QString layoutNotRestored = QStringLiteral("Saved chart could not be restored. Its original file is retained.");
const QString layoutAutosaveHeld = QStringLiteral("Autosave is held to preserve an unreadable original chart.");
const QString layoutAutosaveFailed
    = QStringLiteral("Chart autosave did not finish. Keep this chart open and try again.");

// A notice never fails the session: a throwing callback is the chart's own
// fault and must not stop the session's bookkeeping.
void noticeLayout(const SessionState& state, const QString& sentence)
{
    if (!state->notice) {
        return;
    }
    try {
        state->notice(sentence);
    } catch (...) {
    }
}

bool layoutGenerationCurrent(const SessionState& state, qint64 generation)
{
    return !state->disposed && state->generation == generation;
}

// With two quick saves numbered 1 and 2, the run of save 1 finds saveSequence at 2 and stops,
// leaving the write to save 2.
bool layoutSaveCurrent(const SessionState& state, qint64 generation, qint64 sequence)
{
    return layoutGenerationCurrent(state, generation) && state->saveSequence == sequence;
}

// Rethrows to choose by type: only the fallback scan's refusal brings its own sentence, and any
// other failure gets the fixed one.
QString layoutRestoreSentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NativeAnalysisLayoutRestoreException& refusal) {
        return refusal.message();
    } catch (...) {
        return layoutNotRestored;
    }
}

// The parameters are taken by value because the coroutine may outlive both the caller's arguments
// and the session object. A QCoro task runs at once up to its first suspension, so the new
// generation is in place before open returns.
QCoro::Task<void> openLayoutRun(SessionState state, NativeChartIdentity identity)
{
    if (state->disposed) {
        co_return;
    }
    state->identity = identity;
    const qint64 generation = ++state->generation;
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
    // Replacing this does not strand saves that wait on the previous restore: they hold that
    // completion themselves, and its own run finishes it.
    state->restoreDone = done;
    state->saveSequence = 0;
    state->held = false;
    state->edited = false;
    state->saved = true;
    state->lastSave = AsyncStep::finished();

    NativeChartDocumentRef document;
    std::exception_ptr failure;
    try {
        std::shared_ptr<NativeLayoutRepository> repository = state->repository;
        QCoro::Task<NativeChartDocumentRef> reading = repository->read(identity);
        document = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The chart may have been disposed or opened again during the read; the result then belongs to
    // nobody and is dropped, failure included.
    if (layoutGenerationCurrent(state, generation)) {
        if (!failure && document && !state->edited && state->restore) {
            try {
                state->restore(document);
            } catch (...) {
                // A document the chart cannot take is not restored either:
                // autosave must not replace the file it came from.
                failure = std::current_exception();
            }
        }
        // Checked again because the restore callback runs foreign code that may itself dispose or
        // reopen the session.
        if (failure && layoutGenerationCurrent(state, generation)) {
            // Must be set before the completion finishes, since waiting saves look at it as soon
            // as they wake.
            state->held = true;
            noticeLayout(state, layoutRestoreSentence(failure));
        }
    }
    // Finished for an overtaken generation as well; otherwise the saves waiting on it would never
    // end.
    done->finish();
}

QCoro::Task<void> saveLayoutRun(SessionState state, NativeChartIdentity identity, NativeChartDocumentRef document,
    qint64 generation, qint64 sequence)
{
    std::shared_ptr<Completion> restoring = state->restoreDone;
    QCoro::Task<void> restored = awaitCompletion(restoring);
    // Until the restore has ended it is not known whether the stored file was readable, and a
    // write now could replace a file that must be kept.
    co_await std::move(restored);
    if (!layoutSaveCurrent(state, generation, sequence)) {
        co_return;
    }
    // The saved flag stays false here, so flush reports that the newest state is not written.
    if (state->held) {
        noticeLayout(state, layoutAutosaveHeld);
        co_return;
    }
    // A weak pointer keeps the check from prolonging the state's life; once the state is gone the
    // answer is false, which drops the write.
    std::weak_ptr<NativeLayoutSession::State> weak = state;
    std::function<bool()> isCurrent = [weak, generation, sequence] {
        const SessionState current = weak.lock();
        return current && layoutSaveCurrent(current, generation, sequence);
    };
    bool failed = false;
    try {
        std::shared_ptr<AsyncStep> writing = state->repository->write(identity, document, isCurrent);
        QCoro::Task<void> written = AsyncStep::wait(writing);
        co_await std::move(written);
    } catch (...) {
        failed = true;
    }
    // A newer save or generation now owns the saved flag and the notices, so this outcome is not
    // reported.
    if (!layoutSaveCurrent(state, generation, sequence)) {
        co_return;
    }
    if (failed) {
        noticeLayout(state, layoutAutosaveFailed);
    } else {
        state->saved = true;
    }
}

QCoro::Task<bool> flushLayoutRun(SessionState state)
{
    std::shared_ptr<AsyncStep> last = state->lastSave;
    QCoro::Task<void> settling = AsyncStep::settle(last);
    co_await std::move(settling);
    // Read after the wait: a save begun meanwhile has set the flag to false, and flush then does
    // not claim success for it.
    const bool saved = state->saved;
    co_return saved;
}

} // namespace layout_session_detail

NativeLayoutSession::NativeLayoutSession(
    RestoreCallback restore, NoticeCallback notice, std::shared_ptr<NativeLayoutRepository> repository)
    : _state(std::make_shared<State>())
{
    _state->restore = std::move(restore);
    _state->notice = std::move(notice);
    _state->repository = std::move(repository);
}

NativeLayoutSession::~NativeLayoutSession()
{
    // Running coroutines hold their own reference to the state and find it disposed when they
    // resume.
    dispose();
}

QCoro::Task<void> NativeLayoutSession::open(NativeChartIdentity identity)
{
    return layout_session_detail::openLayoutRun(_state, std::move(identity));
}

std::shared_ptr<AsyncStep> NativeLayoutSession::save(NativeChartDocumentRef document)
{
    if (_state->disposed || !_state->identity) {
        return AsyncStep::finished();
    }
    const NativeChartIdentity identity = *_state->identity;
    _state->edited = true;
    _state->saved = false;
    const qint64 generation = _state->generation;
    // Numbered before the coroutine is created, because that runs at once and the number is what
    // overtakes earlier saves.
    const qint64 sequence = ++_state->saveSequence;
    std::shared_ptr<AsyncStep> step = AsyncStep::start(
        layout_session_detail::saveLayoutRun(_state, identity, std::move(document), generation, sequence));
    _state->lastSave = step;
    return step;
}

QCoro::Task<bool> NativeLayoutSession::flush()
{
    return layout_session_detail::flushLayoutRun(_state);
}

void NativeLayoutSession::noteUserEdit()
{
    if (!_state->disposed) {
        _state->edited = true;
    }
}

void NativeLayoutSession::dispose()
{
    _state->disposed = true;
    _state->identity.reset();
    ++_state->generation;
}

std::optional<NativeChartIdentity> NativeLayoutSession::identity() const
{
    return _state->identity;
}

qint64 NativeLayoutSession::generation() const
{
    return _state->generation;
}

bool NativeLayoutSession::disposed() const
{
    return _state->disposed;
}

bool NativeLayoutSession::held() const
{
    return _state->held;
}

bool NativeLayoutSession::edited() const
{
    return _state->edited;
}

bool NativeLayoutSession::saved() const
{
    return _state->saved;
}

bool NativeLayoutSession::restoreDone() const
{
    return _state->restoreDone->isDone();
}

} // namespace velk::workspace
