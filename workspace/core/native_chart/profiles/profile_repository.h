#pragma once

// The one-minute lower-timeframe bars of one chart's volume profile: read
// through a reader callback of the host, a bounded number of reads at a time
// through the cache's own calculation queue, equal reads shared, and the most
// recently used complete windows held within a count and a bar budget.
//
// UI thread only. A read in progress keeps the cache's state alive, so the
// cache may be destroyed while reads are still running; their answers are
// then never held.

#include "workspace/core/native_chart/profiles/profile_data.h"
#include "workspace/core/native_chart/studies/calculation_queue.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

namespace velk::workspace {

// What tells a read of the cache whether it still counts: the cache's
// generation and disposal, seen through a shared record.
struct NativeProfileCacheLife {
    quint64 generation = 0;
    bool disposed = false;
};

// Handed to the reader with each read. A reader checks it before costly work.
class NativeProfileReadCancellation {
public:
    NativeProfileReadCancellation(std::shared_ptr<const NativeProfileCacheLife> life, quint64 generation);

    // True once the cache that issued the read has been cleared or disposed.
    bool cancelled() const;
    // Throws ChartStateError "Lower-bar read identity expired" when cancelled.
    void check() const;

private:
    std::shared_ptr<const NativeProfileCacheLife> _life;
    quint64 _generation;
};

// Answers one request with its window, or fails. Called on the UI thread; it
// must answer for exactly the request it was given (the same key).
using NativeProfileReader =
    std::function<QCoro::Task<NativeProfileBarWindow>(NativeProfileDataRequest, NativeProfileReadCancellation)>;

class NativeProfileDataCache {
public:
    static constexpr int maximumQueued = 8;
    static constexpr int windowLimit = 8;
    static constexpr qsizetype barLimit = 120'000;
    static constexpr int readLimit = 10;

    explicit NativeProfileDataCache(NativeProfileReader reader);
    // Disposes.
    ~NativeProfileDataCache();
    NativeProfileDataCache(const NativeProfileDataCache&) = delete;
    NativeProfileDataCache& operator=(const NativeProfileDataCache&) = delete;

    // The window of `request`: a held one after the caller's current step
    // (ChartStateError "Cached lower-bar read identity expired" when a clear
    // or dispose came first), else the read in flight for the same key, else
    // a new read. Fails with ChartStateError "Lower-bar cache disposed",
    // "Lower-bar read backlog is full" (10 reads in flight), "Lower-bar read
    // identity expired" (cleared or disposed before the answer), "Lower-bar
    // response identity or revision differs" (an answer for another key), the
    // queue's own error, or the reader's failure. Windows that cannot be
    // calculated from are given but never held.
    QCoro::Task<NativeProfileBarWindow> load(NativeProfileDataRequest request);

    // Forgets every window and every read in flight; reads already running
    // go on, but their answers fail and are never held.
    void clear();
    // Clears, and refuses every later load.
    void dispose();

    // The held windows' keys, least recently used first, and their bars.
    QStringList keys() const;
    qsizetype barsHeld() const;
    // Reads running or waiting for their turn.
    int readsInFlight() const;

private:
    struct State;
    struct Read;

    static QCoro::Task<NativeProfileBarWindow> giveHeld(std::shared_ptr<State> state, NativeProfileBarWindow window);
    static QCoro::Task<NativeProfileBarWindow> awaitRead(std::shared_ptr<Read> read);
    static QCoro::Task<void> runRead(std::shared_ptr<State> state, std::shared_ptr<Read> read,
                                     NativeProfileDataRequest request);
    static QCoro::Task<NativeProfileBarWindow> callReader(std::shared_ptr<State> state,
                                                          NativeProfileDataRequest request,
                                                          NativeProfileReadCancellation token);
    static void hold(State& state, const QString& key, const NativeProfileBarWindow& window);

    std::shared_ptr<State> _state;
};

} // namespace velk::workspace
