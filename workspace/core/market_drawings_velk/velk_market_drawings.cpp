/*
 * Reads and writes one symbol's drawings as a versioned workspace document through the client.
 * Both directions build the same key from the symbol, and both take the revision from the reply
 * through one shared helper. A write names the revision it is based on and returns the one to use
 * as the base of the next write. Status codes that callers must tell apart become their own
 * exception types here.
 */
#include "workspace/core/market_drawings_velk/velk_market_drawings.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <cmath>

namespace velk::workspace {

namespace velk_market_drawings_detail {

// A revision that is no number at all gives `fallback`; a number out of range throws instead, so a
// bad revision is never mistaken for a missing one. A fractional number is cut towards zero before
// the range check: 7.9 gives 7, while -2.5 becomes -2 and throws.
qint64 replyRevision(const Json& reply, qint64 fallback)
{
    const Json& revision = models::field(reply, "revision");
    if (!revision.is_number()) {
        return fallback;
    }
    if (revision.is_number_integer()) {
        if (const std::optional<qint64> whole = nativeDrawingsRevision(revision)) {
            return *whole;
        }
    } else {
        const double whole = std::trunc(revision.get<double>());
        if (whole >= 0 && whole <= double(maxNativeDrawingsRevision)) {
            return qint64(whole);
        }
    }
    throw FormatError(QStringLiteral("Not a revision of chart drawings"));
}

} // namespace velk_market_drawings_detail

VelkMarketDrawings::VelkMarketDrawings(VelkApi& api)
    : _api(&api)
{
}

VelkApi& VelkMarketDrawings::client() const
{
    // The QPointer turns null when the client is destroyed, so each request has to fetch the
    // client through here and not keep a reference across a wait.
    if (!_api) {
        throw VelkApiError(QStringLiteral("The workspace session has ended."));
    }
    return *_api;
}

QString VelkMarketDrawings::documentKey(const QString& symbol)
{
    return QStringLiteral("chart-drawings:") + symbol;
}

QCoro::Task<NativeMarketDrawingsServerSet> VelkMarketDrawings::read(QString symbol)
{
    QCoro::Task<Json> reading
        = client().get(QStringLiteral("/api/workspace"), { { QStringLiteral("key"), documentKey(symbol) } });
    const Json reply = co_await std::move(reading);
    NativeMarketDrawingsServerSet set;
    set.revision = velk_market_drawings_detail::replyRevision(reply, 0);
    const Json& value = models::field(reply, "value");
    // A null value is a market without a saved copy, not an error: the caller gets an empty list
    // with the revision read above, 0 if the reply had none.
    if (value.is_null()) {
        co_return set;
    }
    const Json& version = models::field(value, "version");
    // Tested before the shape check below, because a version 2 document may well lay out its
    // drawings differently; it has to be reported as unreadable and not as malformed.
    if (value.is_object() && version.is_number() && version > 1) {
        throw NativeMarketDrawingsUnreadable();
    }
    const Json& drawings = models::field(value, "drawings");
    if (!value.is_object() || !version.is_number() || version != 1 || !drawings.is_array()) {
        throw FormatError(QStringLiteral("Not a set of chart drawings"));
    }
    for (const Json& drawing : drawings) {
        // One element that is no object fails the whole read. Skipping it would hand the caller a
        // set that looks whole but lacks a drawing.
        if (!drawing.is_object()) {
            throw NativeMarketDrawingsUnreadable();
        }
        set.drawings.append(std::make_shared<const NativeDrawingMap>(drawing));
    }
    co_return set;
}

QCoro::Task<qint64> VelkMarketDrawings::write(QString symbol, qint64 base, NativeDrawingMaps drawings)
{
    // The fallback base + 1 must stay a revision; nothing is sent otherwise.
    if (base < 0 || base >= maxNativeDrawingsRevision) {
        throw FormatError(QStringLiteral("Not a revision of chart drawings"));
    }
    Json list = Json::array();
    for (const NativeDrawingMapRef& map : drawings) {
        list.push_back(map->json());
    }
    Json value = Json::object();
    value["version"] = 1;
    value["drawings"] = std::move(list);
    Json body = Json::object();
    body["revision"] = base;
    body["value"] = std::move(value);
    Json reply;
    try {
        QCoro::Task<Json> writing = client().put(std::move(body), { { QStringLiteral("key"), documentKey(symbol) } });
        reply = co_await std::move(writing);
    } catch (const VelkApiError& error) {
        // Only these two statuses are translated; any other client error is rethrown unchanged.
        if (error.status() == 409) {
            throw NativeMarketDrawingsConflict();
        }
        if (error.status() == 413) {
            throw NativeMarketDrawingsRefused(error.message());
        }
        throw;
    }
    co_return velk_market_drawings_detail::replyRevision(reply, base + 1);
}

} // namespace velk::workspace
