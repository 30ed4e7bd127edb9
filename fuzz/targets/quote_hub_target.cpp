/*
 * Plays a fuzz input as a script of service events and listener commands against one trading quote
 * hub, then checks what each listener was shown. The hub takes its connections and grants from a
 * scripted service and its time from that service's manual clock. Each listener writes into its
 * own record through two signal handlers. The records are judged only after the script is over,
 * the hub is disposed and posted work has settled, and are then compared with the acknowledgements
 * collected by the service's sockets.
 */
#include "fuzz/targets/hub_script.h"

#include "workspace/core/trading_quotes/trading_quote_hub.h"

#include <memory>
#include <set>

// The trading stream's rules under any frames: acknowledgements rise, a
// listener sees only status, quote and execution frames, each quote and
// execution acknowledged, and after the end nothing more.
// Own commands: "listen" adds a listener, "cancel" cancels the oldest one,
// "dispose" ends every stream.
namespace velk::fuzz {

namespace quote_hub_detail {

struct Seen {
    std::unique_ptr<trading::QuoteSubscription> subscription;
    QList<Json> frames;
    int ends = 0;
    bool afterEnd = false;
};

} // namespace quote_hub_detail

int quoteHub(const std::uint8_t* data, std::size_t size)
{
    using quote_hub_detail::Seen;
    ensureApplication();
    freeReleased();
    testing::ScriptedService service;
    platform::AppLifecycle lifecycle;
    platform::ManualClock& clock = service.clock;
    trading::TradingQuoteHub hub(
        [&service](QString instrument, QString symbol) {
            return service.open<trading::QuoteConnection>(instrument + QLatin1Char(' ') + symbol);
        },
        [&service](QString instrument, QString symbol) {
            return service.grant(instrument + QLatin1Char(' ') + symbol);
        },
        lifecycle, clock, clock, trading::QuoteStreamBuild::accountApp([&clock] { return clock.nowMillis(); }),
        [](int) { return 0; });
    // Records are only appended, so an index is a listener's age. Cancelling goes from the front,
    // so indexes below cancelled were cancelled by the script and the others were not.
    QList<std::shared_ptr<Seen>> listeners;
    const auto listen = [&] {
        auto seen = std::make_shared<Seen>();
        const trading::QuoteStream stream =
            hub.watch(QStringLiteral("XAU_USD"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                      QStringLiteral("XAUUSD"));
        seen->subscription = stream.listen();
        // The handlers capture a raw pointer: a shared one would let the record own a subscription
        // whose connections own the record, and neither would be freed.
        Seen* raw = seen.get();
        QObject::connect(raw->subscription.get(), &trading::QuoteSubscription::frameReceived,
                         raw->subscription.get(), [raw](const Json& frame) {
                             raw->afterEnd = raw->afterEnd || raw->ends > 0;
                             raw->frames.append(frame);
                         });
        QObject::connect(raw->subscription.get(), &trading::QuoteSubscription::ended, raw->subscription.get(),
                         [raw] { ++raw->ends; });
        listeners.append(seen);
    };
    listen();
    testing::settlePosted();
    qsizetype cancelled = 0;
    playHubScript(data, size, service, lifecycle, [&](QByteArrayView line) {
        if (line == "listen") {
            listen();
            return true;
        }
        if (line == "cancel") {
            if (cancelled < listeners.size()) {
                listeners[cancelled++]->subscription->cancel();
            }
            return true;
        }
        if (line == "dispose") {
            hub.dispose();
            return true;
        }
        return false;
    });
    // The script may have disposed the hub already, so this can be a second dispose. Settling
    // afterwards lets posted deliveries reach the records before they are read.
    hub.dispose();
    testing::settlePosted();

    requireRisingAcks(service);
    std::set<qint64> acknowledged;
    for (const auto& socket : service.sockets) {
        for (const qint64 sequence : socket->acks()) {
            acknowledged.insert(sequence);
        }
    }
    for (qsizetype i = 0; i < listeners.size(); ++i) {
        const Seen& seen = *listeners[i];
        require(!seen.afterEnd, "a frame arrives after the end of its stream");
        require(seen.ends <= 1, "a stream ends twice");
        // A cancelled listener may have seen the end or not. With three listeners and one cancel,
        // index 0 may hold 0 or 1 ends, while 1 and 2 must hold exactly 1.
        require(i < cancelled || seen.ends == 1, "a listener of a disposed hub is not told the end");
        for (const Json& frame : seen.frames) {
            // A frame that is no object gets the empty type and so fails the type check in the
            // other branch.
            const std::string type = frame.is_object() ? frame.value("type", "") : std::string();
            if (type == "stream") {
                require(frame.size() == 2 && frame.contains("connected") && frame["connected"].is_boolean(),
                        "a status frame of another shape");
            } else {
                require(type == "quote" || type == "execution", "a listener receives a frame of another type");
                require(frame.contains("sequence") && frame["sequence"].is_number_integer()
                            && acknowledged.count(frame["sequence"].get<qint64>()) == 1,
                        "a listener receives a frame that was not acknowledged");
            }
        }
    }
    return 0;
}

} // namespace velk::fuzz
