#pragma once

// The workspace service client as the trading stream and the order follow
// reach it: VelkApi together with the device clock, timers and lifecycle the
// client was built with.

#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_quotes/trading_streams.h"

#include <QPointer>

namespace velk::workspace {
class VelkApi;
}

namespace velk::trading {

// Cheap to copy. The stream hubs hang off the client object itself, so every
// value made for the same client shares them, and they go with the client.
struct WorkspaceTrading {
    // None once the client is gone.
    QPointer<workspace::VelkApi> api;
    // openStream → VelkApi::openQuoteStream wrapped as a NativeQuoteConnection
    // (with the frames that came with the handshake), get → VelkApi::get,
    // resetCommandChannel → VelkApi::resetCommandChannel.
    TradingStreamClient streams;
};

// `lifecycle`, `clock` and `timers` must be the ones the client was built
// with and must outlive it.
WorkspaceTrading workspaceTrading(workspace::VelkApi& api, platform::AppLifecycle& lifecycle,
                                  platform::Clock& clock, platform::TimerFactory& timers);

} // namespace velk::trading
