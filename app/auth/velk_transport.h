#pragma once

#include "app/auth/auth_errors.h"
#include "app/auth/request_rules.h"
#include "app/auth/velk_clock.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/service_origin.h"

#include <QMap>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace velk::app {

// A successful reply of the account app's transport.
struct VelkResponse {
    Json data = Json::object();     // the decoded reply object ({} for an empty body)
    QMap<QString, QString> headers; // lower-case names; repeated Set-Cookie lines joined by line feeds
};

// The account app's one client of the service. It sends only what the fixed
// allow-list of paths, methods, queries and action bodies permits, adds the
// session cookie and the fixed headers, limits time and reply size, feeds every
// reply's Date to the clock and turns every failure into an AuthFailure with a
// sentence to show. It never retries.
class VelkTransport {
public:
    // `client` (in the program the prefetching EarlyReads) and `clock` must
    // outlive the transport. A request still waiting when the transport goes
    // fails as if the client had been closed, and touches neither of them again.
    VelkTransport(platform::HttpClient& client, VelkClock& clock,
                  platform::ServiceOrigin origin = platform::ServiceOrigin::build(), qint64 timeoutMs = 20'000);
    // Requests in flight find the transport through its handle, which a copy would share.
    VelkTransport(const VelkTransport&) = delete;
    VelkTransport& operator=(const VelkTransport&) = delete;

    // Throws AuthFailure only.
    QCoro::Task<VelkResponse> request(TransportRequest request) const;

    VelkClock& clock() const { return *_clock; }
    const platform::ServiceOrigin& origin() const { return _origin; }
    qint64 timeoutMs() const { return _timeoutMs; }

private:
    platform::HttpClient* _client;
    VelkClock* _clock;
    platform::ServiceOrigin _origin;
    qint64 _timeoutMs;
    // Owns nothing; requests hold it weakly and reach the transport only
    // through it once they have waited, since it may be gone by then.
    std::shared_ptr<const VelkTransport> _handle;
};

// The sentence, code and status of a service error reply (status outside 2xx
// and 3xx) to a request whose action shape is `shape` (0 for none).
AuthFailure serviceFailure(const Json& reply, int status, int shape);

} // namespace velk::app
