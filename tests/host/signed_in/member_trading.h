#pragma once

// The fictional member's broker trading on the ready account, added beside
// the member service's routes: the broker book with one gold position,
// quotes stamped with the present, a chart of 240 five-minute candles, and
// the orders the chart dock, the ticket and the chart's position
// confirmation send, answered as the service does (a review held 30 s, a
// submit filled, a close applied). The bot catalogue is the service's own. A test can make the
// next submit's answer get lost or empty the bot catalogue, to meet what a
// member meets then. The profile read stays unanswered, as it fails.

#include "tests/host/signed_in/member_service.h"
#include "workspace/core/models/json.h"

#include <memory>

namespace velk::testing {

class MemberTrading {
public:
    // The broker position of the book (gold, 0.01 lots).
    inline static const QString positionTicket = QStringLiteral("990001");

    // Installs the routes on `service`; the returned state outlives them.
    static std::shared_ptr<MemberTrading> install(MemberService& service);

    // The broker book and the recent results the service lists.
    Json positions = Json::array();
    Json history = Json::array();
    // The next submit reaches the broker, but its answer is a 502.
    bool loseNextSubmitAnswer = false;
    // GET /api/bots lists no bot product.
    bool emptyCatalogue = false;

    // The snapshot GET /api/trading gives now.
    Json snapshot(qint64 now) const;
    // Every order command received, in order.
    QList<Json> orders;

private:
    Json act(const Json& body, qint64 now, int& status);
    // A filled market order opens a position; a filled close ends one.
    void fill(const Json& entry);
    int _tickets = 990'002;
};

} // namespace velk::testing
