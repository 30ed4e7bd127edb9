#pragma once

#include "app/auth/auth_errors.h"
#include "app/auth/velk_clock.h"
#include "app/tessary/tessary_api.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace velk::app {

// An evidence problem the member can act on: a format error whose message is a
// finished sentence to show. Plain shape faults stay empty FormatErrors, so a
// caller can tell the two apart by catching this one first.
class ControlEvidenceFailure : public FormatError {
public:
    using FormatError::FormatError;
};

namespace tessary_controls {
// True when `value` is a JSON integer from 5,000 ms ahead of the corrected
// clock to less than `windowMs` behind it.
bool recent(const Json& value, qint64 windowMs, const VelkClock& clock);
// A deep copy that its holder keeps const; the key order and number kinds stay.
Json immutable(const Json& value);
} // namespace tessary_controls

// The frozen evidence for selecting, starting and testing Tessary on one
// account: saved settings, the engine row of the bots read and the account
// book, all read moments apart. Shared as shared_ptr<const> across reviews.
class TessaryControlState {
public:
    // Throws ControlEvidenceFailure, or an empty FormatError for a malformed shape.
    static std::shared_ptr<const TessaryControlState> parse(TessarySettingsSnapshot settings, const Json& bots,
                                                            const Json& trading, bool pendingStart,
                                                            const VelkClock& clock);

    const TessarySettingsSnapshot& settings() const { return _settings; }
    const Json& engine() const { return _engine; }
    const Json& suite() const { return _suite; }
    const Json& trading() const { return _trading; }
    bool pendingStart() const { return _pendingStart; }
    QDateTime loadedAt() const { return _loadedAt; }

    // The getters throw only an empty FormatError.
    double balance() const;
    const Json& liveRules() const;
    double riskAmount() const;
    double allowance() const;
    bool riskManagerOff() const;
    bool bookClear() const;
    QString engineId() const;
    qint64 profileRevision() const;
    bool selectionMatches() const;
    bool selected(const VelkClock& clock) const;
    // Younger than 30 s on the device's monotonic reading.
    bool fresh(const platform::Clock& device) const;

    // The first rule that keeps a Start review closed, or nothing.
    std::optional<QString> startBlocker(const VelkClock& clock) const;
    // The first rule that keeps Tessary from being selected, or nothing.
    std::optional<QString> selectionBlocker(const VelkClock& clock) const;
    bool canSelect(const VelkClock& clock) const { return !selectionBlocker(clock).has_value(); }

private:
    TessaryControlState(TessarySettingsSnapshot settings, Json engine, Json suite, Json trading, bool pendingStart,
                        QDateTime loadedAt, qint64 loadedElapsed)
        : _settings(std::move(settings)), _engine(std::move(engine)), _suite(std::move(suite)),
          _trading(std::move(trading)), _pendingStart(pendingStart), _loadedAt(std::move(loadedAt)),
          _loadedElapsed(loadedElapsed)
    {
    }

    const Json& status() const { return _settings->status(); }

    TessarySettingsSnapshot _settings;
    const Json _engine;
    const Json _suite;
    const Json _trading;
    bool _pendingStart;
    QDateTime _loadedAt;
    qint64 _loadedElapsed;
};

using TessaryControlSnapshot = std::shared_ptr<const TessaryControlState>;

} // namespace velk::app
