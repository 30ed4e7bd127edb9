/*
 * Builds the value that describes one chart and refuses combinations that do not fit together. The
 * constructor fills the fields, derives the identity from them, then checks the broker scope and
 * the live data flag against that identity. Later bar updates go through withBars, which copies an
 * already checked value.
 */
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate.h"

#include "workspace/core/native_chart/series/chart_errors.h"

namespace velk::ui {

NativeChartCandidate::NativeChartCandidate(workspace::BarList bars, QString owner, QString accountId,
                                           QString dataRevision, bool dark, QString instrument, QString timeframe,
                                           QString session, NativeChartCandidateOptions options)
    : _bars(std::move(bars))
    , _owner(std::move(owner))
    , _accountId(std::move(accountId))
    , _dataRevision(std::move(dataRevision))
    , _dark(dark)
    , _instrument(std::move(instrument))
    , _timeframe(std::move(timeframe))
    , _session(std::move(session))
    , _options(std::move(options))
    , _identity(_owner, _accountId, _instrument, _timeframe, _session, _options.login, _options.server)
{
    if (const auto& scope = _options.brokerScope) {
        // Login and server may differ: the overlay follows the broker binding
        // the positions were read for, which may be newer than the chart's.
        const bool sameChart = scope->owner() == _identity.owner() && scope->accountId() == _identity.accountId()
                               && scope->instrument() == _identity.instrument()
                               && scope->timeframe() == _identity.timeframe()
                               && scope->session() == _identity.session();
        // The scope must be live and match in five fields; an overlay for another timeframe of the
        // same instrument is refused too.
        if (!scope->hasLiveScope() || !sameChart) {
            throw workspace::ChartArgumentError(QStringLiteral("A broker overlay must match this exact chart session"));
        }
    }
    if (_options.liveData) {
        // A broker scope, when given, stands in for the chart's own identity, so a chart without
        // login and server can still carry live data.
        const workspace::NativeChartIdentity& live = _options.brokerScope ? *_options.brokerScope : _identity;
        if (!live.hasLiveScope()) {
            throw workspace::ChartArgumentError(QStringLiteral("Exact live chart session/login/server required"));
        }
    }
}

NativeChartCandidate NativeChartCandidate::withBars(workspace::BarList bars, QString dataRevision) const
{
    // Identity and options stay as they were, so the constructor's checks need no second run.
    NativeChartCandidate copy = *this;
    copy._bars = std::move(bars);
    copy._dataRevision = std::move(dataRevision);
    return copy;
}

} // namespace velk::ui
