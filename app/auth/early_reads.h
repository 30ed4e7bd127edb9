#pragma once

#include "app/auth/session_records.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/service_origin.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::app {

class EarlyEntry;

// An HTTP client that fetches a few GET replies ahead of time and hands each of
// them, once, to the first request that asks for exactly the same thing (same
// session cookie, same address) within the maximum age. It stands in front of
// the program's HTTP client: the entry prefetches the first reads while a
// restored session is still being verified, and the transport sends through it.
// A prefetch that fails is silent; the taker then goes to the network.
//
// One instance lives as long as the program; the classic workspace host borrows
// clients from it with lend().
class EarlyReads final : public QObject, public platform::HttpClient {
    Q_OBJECT
public:
    using ClientFactory = std::function<std::unique_ptr<platform::HttpClient>()>;

    // `inner` really sends and must outlive this object; `clock` stamps the
    // answers and `timers` runs their expiry and the prefetch time-outs.
    // `lentClients` makes the own client of a borrowed client on its first need
    // (by default a NetworkHttpClient on `timers`).
    EarlyReads(platform::HttpClient& inner, const platform::Clock& clock, platform::TimerFactory& timers,
               platform::ServiceOrigin origin = platform::ServiceOrigin::build(), qint64 maximumAgeMs = 12'000,
               ClientFactory lentClients = {}, QObject* parent = nullptr);
    ~EarlyReads() override;

    // Starts prefetching `paths` with the credential's cookie and returns at
    // once. Nothing happens after close() or for an invalid credential; a path
    // whose prefetch is in flight or younger than the maximum age is skipped.
    void ask(const SessionCredential& credential, const QStringList& paths);

    // The prefetched reply when take() finds one, else the inner client's reply.
    // `headTimeoutMs` bounds the whole wait, a joined prefetch included.
    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request,
                                                           qint64 headTimeoutMs) override;

    // The prefetched reply for exactly this request, or nullptr. Serves only a
    // GET without body whose headers are nothing but Accept "application/json",
    // the service's Origin, the Cookie and (for "/api/account" and
    // "/api/billing") the account header. An entry is served at most once; a
    // prefetch still in flight is joined. Throws HttpError::Kind::timeout only
    // when the join outlasts `waitMs` (negative: without limit).
    QCoro::Task<std::unique_ptr<platform::HttpReply>> take(platform::HttpRequest request, qint64 waitMs = -1);

    // Drops every prefetched reply and prefetch in flight; waiting takers get none.
    void forget();
    // forget(), then close the inner client; later asks start nothing.
    void close() override;
    // A client of its own for a borrower: it takes from this object first and
    // otherwise sends through its own inner client. Closing it leaves this open.
    std::unique_ptr<platform::HttpClient> lend();

    bool isClosed() const { return _closed; }
    // Entries in flight or waiting for their taker.
    int entryCount() const { return int(_entries.size()); }
    // Entries whose prefetch is still in flight.
    int inFlightCount() const;

Q_SIGNALS:
    // Emitted by forget() and close(), so that joined takers stop waiting.
    void forgotten();

private:
    QString keyOf(const QString& cookieHeader, const QUrl& url) const;
    bool expired(const EarlyEntry& entry) const;
    void arrived(const std::shared_ptr<EarlyEntry>& entry, const QString& key);

    platform::HttpClient* _inner;
    const platform::Clock* _clock;
    platform::TimerFactory* _timers;
    platform::ServiceOrigin _origin;
    qint64 _maximumAge;
    ClientFactory _lentClients;
    QHash<QString, std::shared_ptr<EarlyEntry>> _entries;
    quint64 _generation = 0;
    bool _closed = false;

    static QCoro::Task<void> prefetch(QPointer<EarlyReads> self, std::shared_ptr<EarlyEntry> entry, QString key,
                                      platform::HttpClient* inner, platform::TimerFactory* timers,
                                      platform::HttpRequest request);
};

} // namespace velk::app
