/*
 * Keeps at most one price stream open for the instrument on screen and lays its ticks over the
 * loaded bars. _syncLivePrice compares the wanted instrument with the open one and opens, switches
 * or closes the stream; ticks then pass through _onChartPrice into _livePrice, and _withLivePrice
 * adds them to the bars. All of it depends on _liveReady and _liveWindow, which a successful load
 * sets.
 */
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"

#include <algorithm>

namespace velk::ui::chart_terminal {

// True only for an active, readable chart that shows its newest bars from a real reply; replay,
// browsing and saved displays rule it out.
bool TerminalPageState::_chartIsLive()
{
    if (_inputs.setupTrade || !_inputs.active || !_readsAllowed || _removed) {
        return false;
    }
    if (_suspended || _replay || _browsing || _showingSaved || _accessDenied) {
        return false;
    }
    if (!nativeIdentity()) {
        return false;
    }
    return _liveReady;
}

bool TerminalPageState::_livePriceWanted()
{
    // The window timer runs for a limited time after each reply, so the stream is no longer wanted
    // once refreshes stop succeeding.
    return _liveWindow && _liveWindow->isActive() && _chartIsLive();
}

QString TerminalPageState::wantedPriceInstrument()
{
    return shown() && _livePriceWanted() ? _instrument : QString();
}

void TerminalPageState::_syncLivePrice()
{
    const QString wanted = wantedPriceInstrument();
    if (wanted == _priceInstrument) {
        cancelTimer(_priceCloseTimer);
        return;
    }
    // Another instrument, or a page that has gone, takes effect at once. Only the plain loss of
    // interest is delayed.
    if (!wanted.isEmpty() || !shown()) {
        _openLivePrice(wanted);
        return;
    }
    // A running close timer is not restarted, so repeated calls cannot push the closing further
    // away.
    if (_priceCloseTimer || !store()) {
        return;
    }
    // Short gaps (a refresh, a quick switch away and back) keep the stream.
    _priceCloseTimer = armTimer(priceCloseMs, [this] {
        cancelTimer(_priceCloseTimer);
        // Interest may have returned without another sync, so it is checked again before closing.
        if (shown() && _livePriceWanted() && _instrument == _priceInstrument) {
            return;
        }
        _openLivePrice(QString());
    });
}

void TerminalPageState::_openLivePrice(const QString& instrument)
{
    cancelTimer(_priceCloseTimer);
    // The old subscription ends first, so ticks of two instruments do not mix.
    if (_priceSubscription) {
        _priceSubscription->cancel();
        _priceSubscription.reset();
    }
    _priceInstrument = instrument;
    workspace::VelkStore* owner = store();
    if (instrument.isEmpty() || !owner || _removed) {
        return;
    }
    _priceSubscription = workspace::chartPrices(owner->api()).watch(instrument).listen();
    connect(_priceSubscription.get(), &workspace::ChartPriceSubscription::tickReceived, this,
            [this](const workspace::ChartPriceTick& tick) { _onChartPrice(tick); });
}

void TerminalPageState::_onChartPrice(const workspace::ChartPriceTick& tick)
{
    if (!shown() || tick.instrument != _instrument || !_livePriceWanted()) {
        return;
    }
    if (_livePrice.add(tick)) {
        rebuild();
    }
}

workspace::BarList TerminalPageState::_withLivePrice(const workspace::BarList& bars)
{
    const QString key = _instrument + QLatin1Char(':') + _timeframe;
    const bool live = _chartIsLive();
    // Ticks collected for another instrument or timeframe, or before the chart stopped being live,
    // must not shape the bar now shown.
    if (key != _liveKey || !live) {
        _liveKey = key;
        _livePrice.clear();
    }
    if (!live || bars.isEmpty()) {
        return bars;
    }
    const Json& candles = models::field(_chart, "candles");
    if (!candles.is_array()) {
        return bars;
    }
    // Searches from the end for the last entry that is an object, skipping malformed ones.
    const auto lastMap = std::find_if(candles.rbegin(), candles.rend(), [](const Json& candle) { return candle.is_object(); });
    if (lastMap == candles.rend()) {
        return bars;
    }
    const std::optional<double> last = models::number(*lastMap, "time");
    if (!last) {
        return bars;
    }
    if (workspace::chartCandleTime(_timeframe, *last) != bars.last().time()) {
        // A browsed or cut list never gets a live bar.
        return bars;
    }
    return _livePrice.bars(bars, _timeframe, *last);
}

} // namespace velk::ui::chart_terminal
