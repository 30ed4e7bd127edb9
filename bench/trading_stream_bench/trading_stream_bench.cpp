// One trading-stream frame through a pipe: the size check, decoding, the
// identity, sequence and freshness checks, the acknowledgement and the
// delivery to a listener.

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/trading_quotes/quote_connection.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

using velk::Json;
using velk::trading::QuoteConnection;
using velk::trading::QuoteSubscription;
using velk::trading::TradingQuoteHub;

// A socket that takes frames from the benchmark and forgets what the pipe sends.
class BenchConnection final : public QuoteConnection {
public:
    // Feeds quote frames to a hub through a fake connection and counts what reaches a listener.
    // The rig makes the hub, subscribes and lets the connection open; a benchmark then hands text
    // to that connection through a global pointer and runs the posted events that carry it on. The
    // rig must come before the frame text, which is stamped with the rig's clock. One benchmark
    // sends accepted frames of 67,000 characters, each with a new sequence; the other sends 67,001
    // characters and expects neither a delivery nor an answer.
    bool sendText(const QString&) override
    {
        ++sent;
        return true;
    }
    void close() override {}
    using QuoteConnection::deliverText;
    // Counts the texts the pipe has sent over this connection; a new connection starts again from
    // zero.
    qint64 sent = 0;
};

// The connection opened last. It does not own it: the pointer turns null when the connection is
// destroyed.
QPointer<BenchConnection> current;

QCoro::Task<std::unique_ptr<QuoteConnection>> open(QString, QString)
{
    auto connection = std::make_unique<BenchConnection>();
    // Noted before ownership passes to the caller. The object itself does not move, so the pointer
    // stays right.
    current = connection.get();
    co_return connection;
}

// There is no co_return or co_await here, so this is a plain function: the exception leaves at the
// call itself and not through the task.
QCoro::Task<QString> noGrant(QString, QString)
{
    throw std::runtime_error("not used");
}

// The sequence is written with ten digits so that every frame keeps its length.
constexpr qint64 firstSequence = 1'000'000'000;
// Must spell the same number as firstSequence, because the benchmark finds the place to overwrite
// by searching for this text.
constexpr char sequenceMark[] = "1000000000";

// A quote frame of exactly `length` characters with a book of positions.
QString quoteText(qsizetype length, qint64 nowMillis)
{
    Json positions = Json::array();
    for (int i = 0; i < 150; ++i) {
        positions.push_back({{"ticket", 70'000'000 + i},
                             {"symbol", "XAUUSD"},
                             {"side", i % 2 ? "buy" : "sell"},
                             {"volume", 0.01 * (i % 9 + 1)},
                             {"openPrice", 2601.25 + i},
                             {"currentPrice", 2611.5},
                             {"profit", -12.5 + i},
                             {"swap", -0.4},
                             {"sl", 2580.0},
                             {"tp", 2650.0},
                             {"comment", "quenzar"},
                             {"time", 1'767'225'000 + i}});
    }
    const std::string time
        = QDateTime::fromMSecsSinceEpoch(nowMillis, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
    Json frame{{"type", "quote"},
               {"login", "5001"},
               {"server", "Demo-MT5"},
               {"sequence", firstSequence},
               {"serverTime", nowMillis},
               {"ready", true},
               {"transport", "socket"},
               {"market",
                {{"quote", {{"symbol", "XAUUSD"}, {"time", time}, {"bid", 2611.5}, {"ask", 2611.8}}},
                 {"spec", {{"symbol", "XAUUSD"}, {"digits", 2}}},
                 {"account", {{"balance", 10'000.0}, {"equity", 10'120.0}}},
                 {"positions", positions},
                 {"note", ""}}}};
    // Measured with an empty note, then filled up: a bare size of 40,000 for a length of 67,000
    // adds 27,000 letters. Bytes equal characters here because the frame is plain ASCII and the
    // letter n needs no escaping.
    const qsizetype bare = qsizetype(velk::models::encodeJson(frame).size());
    // A negative difference would turn into a huge size in the cast below.
    if (bare > length) {
        throw std::logic_error("the frame is already too long");
    }
    frame["market"]["note"] = std::string(std::size_t(length - bare), 'n');
    return QString::fromUtf8(velk::models::encodeJson(frame));
}

// The clock and the lifecycle are declared before the hub that is given them, so they are also
// destroyed after it.
struct Rig {
    velk::platform::ManualClock clock;
    velk::platform::AppLifecycle lifecycle;
    std::unique_ptr<TradingQuoteHub> hub;
    std::unique_ptr<QuoteSubscription> subscription;
    qint64 received = 0;

    Rig()
    {
        // Set before the hub exists, so that broker time and the hub run on the same clock from
        // the start.
        velk::models::VelkTime::setDeviceClock(&clock);
        hub = std::make_unique<TradingQuoteHub>(&open, &noGrant, lifecycle, clock, clock);
        subscription = hub->watch(QStringLiteral("XAU_USD"), QStringLiteral("5001"), QStringLiteral("Demo-MT5"),
                                  QStringLiteral("XAUUSD"))
                           .listen();
        QObject::connect(subscription.get(), &QuoteSubscription::frameReceived, [this](const Json&) { ++received; });
        // Lets the opening finish here, since the benchmarks use the current connection right
        // after making the rig.
        QCoreApplication::sendPostedEvents();
    }
    ~Rig()
    {
        // The subscription goes before its hub. The device clock is reset last but still before
        // the clock member is destroyed, so no pointer to a dead clock stays behind.
        subscription.reset();
        hub.reset();
        velk::models::VelkTime::resetForTests();
    }
};

void acceptedQuoteFrame(benchmark::State& state)
{
    Rig rig;
    QString text = quoteText(67'000, rig.clock.nowMillis());
    // Found once and good for the whole run, as each replacement has ten digits too.
    const qsizetype at = text.indexOf(QLatin1String(sequenceMark));
    qint64 sequence = firstSequence;
    for (auto _ : state) {
        // The first frame carries 1,000,000,001 and each later one is higher by one, so none
        // repeats a sequence. This edit is part of the measured time.
        text.replace(at, 10, QString::number(++sequence));
        const qint64 before = rig.received;
        current->deliverText(text);
        QCoreApplication::sendPostedEvents();
        // Nothing moves the rig's clock, so the frame does not go stale during a long run. A frame
        // that fails to arrive ends the run instead of being timed as a fast one.
        if (rig.received == before) {
            state.SkipWithError("the quote was not delivered");
            break;
        }
    }
    state.counters["chars"] = double(text.size());
    // A total over all iterations, not a number per frame.
    state.counters["acks"] = double(current->sent);
}

void rejectedOversizeFrame(benchmark::State& state)
{
    Rig rig;
    const QString text = quoteText(67'001, rig.clock.nowMillis());
    const qint64 before = rig.received;
    for (auto _ : state) {
        current->deliverText(text);
        QCoreApplication::sendPostedEvents();
    }
    // Checked once after the loop to keep it out of the timing; the counts add up, so a single
    // frame that slipped through still shows.
    if (rig.received != before || current->sent != 0) {
        state.SkipWithError("an oversize frame went through");
    }
    state.counters["chars"] = double(text.size());
}

} // namespace

BENCHMARK(acceptedQuoteFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(rejectedOversizeFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // Posted events need an application object, which is why the program has its own main.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
