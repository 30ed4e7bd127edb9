#pragma once

#include "app/auth/velk_clock.h"
#include "app/terminal/chart_models.h"
#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>

namespace velk::app {

class TerminalState;

// One order request as the service keeps it in the trading payload's history,
// checked against the terminal state it belongs to. Immutable; holds the
// frozen request map.
class TradeIntent {
public:
    // Checks `request` against `state` and the id the caller chose; throws
    // FormatError with the first failed check's sentence, or an empty message.
    static TradeIntent parse(const Json& request, const TerminalState& state, const QString& expectedId);

    QString id() const;
    QString status() const;
    QString generation() const;
    // Epoch milliseconds of the service clock after which the review is void.
    qint64 expiresAt() const;
    bool expired(const VelkClock& clock) const;
    // A broker review that may still be confirmed.
    bool reviewed(const VelkClock& clock) const;
    // The request will not change any more.
    bool terminal() const;
    const Json& input() const;
    const Json& plan() const;
    // The service's sentence about the request, or the sentence that sends the
    // member to the open request.
    QString message() const;
    // The compact JSON of [id, generation, expiresAt, input, plan], keys in the
    // order received: equal only for the very same reviewed terms.
    QByteArray signature() const;

    const Json& request() const { return *_request; }

private:
    explicit TradeIntent(chart_models::FrozenJson request) : _request(std::move(request)) {}

    chart_models::FrozenJson _request;
};

inline const QString followRequest = QStringLiteral("Follow this existing request before another order.");

} // namespace velk::app
