#pragma once

// The volume profile of one chart: works out the range to profile from the
// chart's visible range and the settings, reads its one-minute bars through
// the lower-bar cache, refuses bars whose coverage is not vouched for,
// calculates the profile on a worker task through its own calculation queue,
// keeps recent profiles for reuse and publishes a phase, the profile and a
// sentence for the user, calling one change callback after every change.
//
// UI thread only. A load publishes only while it owns the controller: the
// controller is not disposed and the load's generation and load key are still
// the current ones. A load in progress keeps the controller's state alive, so
// the controller may be destroyed meanwhile; it then never calls back again.

#include "workspace/core/native_chart/profiles/profile_data.h"
#include "workspace/core/native_chart/profiles/profile_repository.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/core/native_chart/studies/calculation_queue.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velk::workspace {

class Completion;

// Finishes when a load has ended, whatever its outcome (which the controller
// shows as its phase); calls that join one load share one completion.
using NativeProfileLoad = std::shared_ptr<Completion>;

// The profile of a complete window with the settings' rows and value area,
// kind tick, over the window request's range, calculated on a worker task
// over copies. Fails with ChartStateError carrying the window's incomplete
// reason, or with the calculation's argument error.
QCoro::Task<NativeVolumeProfile> computeNativeProfile(NativeProfileBarWindow window, NativeProfileSettings settings);

class NativeProfileController {
public:
    static constexpr int maximumQueued = 4;
    static constexpr int profileLimit = 12;
    static constexpr qsizetype rowLimit = 2'000;

    // The base request names the data (owner, account, login, server,
    // instrument, revision); its range is not used. The controller owns and
    // disposes the cache, which must be given.
    NativeProfileController(std::unique_ptr<NativeProfileDataCache> cache, std::function<void()> changed,
                            NativeProfileSettings settings, NativeProfileDataRequest baseRequest);
    // Disposes.
    ~NativeProfileController();
    NativeProfileController(const NativeProfileController&) = delete;
    NativeProfileController& operator=(const NativeProfileController&) = delete;

    // Stores the chart's visible range and loads.
    NativeProfileLoad setVisibleRange(NativeChartTimeRange range);
    // Stores new settings and loads; a change that keeps the row count and
    // value area shows the profile already calculated at once.
    NativeProfileLoad apply(NativeProfileSettings settings);
    // Loads again, reading and calculating even when a profile is kept.
    NativeProfileLoad retry();
    // Ends the controller without a callback: loads then do nothing, and the
    // change callback is never called again.
    void dispose();

    NativeProfilePhase phase() const;
    // The current profile, shared with the kept ones.
    std::shared_ptr<const NativeVolumeProfile> profile() const;
    // The sentence for the user, in phases failed and incomplete.
    std::optional<QString> error() const;
    const NativeProfileSettings& settings() const;
    const NativeProfileDataCache& cache() const;
    // Profiles kept for reuse and their rows.
    int profilesHeld() const;
    qsizetype rowsHeld() const;

private:
    struct State;
    struct LoadTicket;

    NativeProfileLoad load(bool force);
    static QCoro::Task<void> runLoad(std::shared_ptr<State> state, std::shared_ptr<const LoadTicket> ticket);
    static QCoro::Task<NativeVolumeProfile> computeQueued(std::shared_ptr<State> state,
                                                          std::shared_ptr<const LoadTicket> ticket,
                                                          NativeProfileBarWindow window);

    std::shared_ptr<State> _state;
};

} // namespace velk::workspace
