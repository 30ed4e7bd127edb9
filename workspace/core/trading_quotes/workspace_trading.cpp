/*
 * Binds an existing client to the set of functions the stream hubs call. The functions hold
 * guarded pointers, so an open or a read asked for after the client is gone fails with a `closed`
 * error, while a command channel reset then does nothing.
 */
#include "workspace/core/trading_quotes/workspace_trading.h"

#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"

#include <QWebSocket>

namespace velk::trading {

namespace {

[[noreturn]] void throwGone()
{
    throw platform::HttpError(platform::HttpError::Kind::closed, QStringLiteral("The client is gone."));
}

QCoro::Task<std::unique_ptr<QuoteConnection>> openStream(QPointer<workspace::VelkApi> api, QString instrument,
                                                          QString symbol, bool executionOnly)
{
    // Checked inside the coroutine, so the error comes out of the awaited task and not out of the
    // call.
    if (!api) {
        throwGone();
    }
    QCoro::Task<workspace::OpenSocket> opening = api->openQuoteStream(instrument, symbol, executionOnly);
    workspace::OpenSocket open = co_await std::move(opening);
    // Built only from what the handshake returned; `api` is not used after the wait, as the client
    // may have gone by then.
    std::unique_ptr<QuoteConnection> connection
        = std::make_unique<NativeQuoteConnection>(std::move(open.socket), std::move(open.early));
    co_return connection;
}

QCoro::Task<Json> get(QPointer<workspace::VelkApi> api, QString path, QMap<QString, QString> query)
{
    if (!api) {
        throwGone();
    }
    QCoro::Task<Json> reading = api->get(std::move(path), std::move(query));
    Json reply = co_await std::move(reading);
    co_return reply;
}

} // namespace

WorkspaceTrading workspaceTrading(workspace::VelkApi& api, platform::AppLifecycle& lifecycle,
                                  platform::Clock& clock, platform::TimerFactory& timers)
{
    const QPointer<workspace::VelkApi> client(&api);
    WorkspaceTrading trading;
    trading.api = client;
    // A plain pointer, unlike the guarded copies in the functions: the hub getters may be called
    // with this value only while the client lives.
    trading.streams.owner = &api;
    trading.streams.openStream = [client](QString instrument, QString symbol, bool executionOnly) {
        return openStream(client, std::move(instrument), std::move(symbol), executionOnly);
    };
    trading.streams.get = [client](QString path, QMap<QString, QString> query) {
        return get(client, std::move(path), std::move(query));
    };
    trading.streams.resetCommandChannel = [client] {
        if (client) {
            client->resetCommandChannel();
        }
    };
    trading.streams.lifecycle = &lifecycle;
    trading.streams.clock = &clock;
    trading.streams.timers = &timers;
    return trading;
}

} // namespace velk::trading
