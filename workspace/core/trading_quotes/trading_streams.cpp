/*
 * Gives a client object its two stream hubs, made when first asked for. A holder object among the
 * client's direct children remembers them, so equal `owner` pointers lead to the same hubs.
 * `makeHub` binds the client's functions to one channel, and `fetchStreamGrant` supplies that
 * hub's grants. A reset drops the hubs but leaves the holder for the next use.
 */
#include "workspace/core/trading_quotes/trading_streams.h"

#include "workspace/core/models/models.h"

#include <QPointer>

#include <stdexcept>

namespace velk::trading {

namespace {

// Holds a client's hubs as a child of the client object, so that they go
// when the client goes and nothing outside the client keeps them.
class ClientStreamHubs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // These pointers only observe: the hubs are children of this holder, and a deleted one reads
    // as null, so the next request makes another.
    QPointer<TradingQuoteHub> quotes;
    QPointer<TradingQuoteHub> activity;
};

ClientStreamHubs* findHubs(QObject* owner)
{
    return owner ? owner->findChild<ClientStreamHubs*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// `owner` must not be null: a holder without a parent could not be found again and nothing would
// delete it.
ClientStreamHubs& hubsOf(QObject* owner)
{
    if (ClientStreamHubs* hubs = findHubs(owner)) {
        return *hubs;
    }
    return *new ClientStreamHubs(owner);
}

TradingQuoteHub* makeHub(const TradingStreamClient& client, ClientStreamHubs& parent, bool executionOnly)
{
    // The function is copied out of `client`, which may be a temporary, since the hub keeps the
    // opener long after this call. The channel is fixed here because the opener's signature has no
    // place for it.
    TradingQuoteHub::Opener opener = [open = client.openStream, executionOnly](QString instrument, QString symbol) {
        return open(std::move(instrument), std::move(symbol), executionOnly);
    };
    TradingQuoteHub::GrantFetcher grant = [get = client.get, executionOnly](QString instrument, QString symbol) {
        return fetchStreamGrant(get, std::move(instrument), std::move(symbol), executionOnly);
    };
    // All three pointers are dereferenced, so they must be set.
    return new TradingQuoteHub(std::move(opener), std::move(grant), *client.lifecycle, *client.clock, *client.timers,
                               QuoteStreamBuild::workspace(), {}, &parent);
}

void drop(QPointer<TradingQuoteHub>& hub)
{
    if (TradingQuoteHub* gone = hub.data()) {
        // Cleared before disposal, so anything that asks for the hub during it gets a fresh one,
        // not the one going away.
        hub = nullptr;
        gone->dispose();
        // A caller up the stack may still hold the hub.
        gone->deleteLater();
    }
}

} // namespace

TradingQuoteHub& tradingQuotes(const TradingStreamClient& client)
{
    ClientStreamHubs& hubs = hubsOf(client.owner);
    if (!hubs.quotes) {
        hubs.quotes = makeHub(client, hubs, false);
    }
    return *hubs.quotes;
}

TradingQuoteHub& tradingActivity(const TradingStreamClient& client)
{
    ClientStreamHubs& hubs = hubsOf(client.owner);
    if (!hubs.activity) {
        hubs.activity = makeHub(client, hubs, true);
    }
    return *hubs.activity;
}

void resetTradingQuotes(const TradingStreamClient& client)
{
    if (client.resetCommandChannel) {
        client.resetCommandChannel();
    }
    // Uses `findHubs`, so resetting a client that has not streamed yet creates no holder.
    if (ClientStreamHubs* hubs = findHubs(client.owner)) {
        drop(hubs->quotes);
        drop(hubs->activity);
    }
}

QCoro::Task<QString> fetchStreamGrant(std::function<QCoro::Task<Json>(QString, QMap<QString, QString>)> get,
                                      QString instrument, QString symbol, bool executionOnly)
{
    QMap<QString, QString> query{{QStringLiteral("instrument"), instrument},
                                 {QStringLiteral("symbol"), symbol},
                                 {QStringLiteral("events"), QStringLiteral("1")},
                                 {QStringLiteral("renew"), QStringLiteral("1")}};
    if (executionOnly) {
        query.insert(QStringLiteral("channel"), QStringLiteral("execution"));
    }
    QCoro::Task<Json> reading = get(QStringLiteral("/api/trading/stream"), std::move(query));
    const Json reply = co_await std::move(reading);
    const QString grant = models::textValue(reply, "grant", QString());
    // A missing grant arrives here as the empty default. The exception travels through the task to
    // whoever awaits it.
    if (grant.isEmpty()) {
        throw std::runtime_error("the stream grant reply carries no grant");
    }
    co_return grant;
}

} // namespace velk::trading

#include "trading_streams.moc"
