/*
 * Times how long the gateway client takes to admit a request, with nothing sent. A rig builds the
 * client around a fixed account, session and origin, a hand-driven clock and an inner HTTP client
 * that refuses to send. The benchmark then passes three prepared requests through admit() in turn.
 * Their account id, Origin header and session cookie repeat the values the rig was built with, so
 * a change on one side has to be made on the other.
 */
#include "app/familiar/familiar_session.h"
#include "workspace/core/platform/clock.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using velk::app::FamiliarSessionClient;
using velk::platform::HttpRequest;

// Admission never sends; a gateway built for it needs an inner client all the same.
class NoNetwork final : public velk::platform::HttpClient {
public:
    // Not a coroutine, as it has no co_await or co_return: the error is thrown by the call itself
    // and not when the task is awaited.
    QCoro::Task<std::unique_ptr<velk::platform::HttpReply>> send(HttpRequest request, qint64) override
    {
        throw velk::platform::HttpError(velk::platform::HttpError::Kind::closed, QStringLiteral("No network."),
                                        request.url);
    }
    void close() override {}
};

// Read by both the rig and the requests, so their origins agree. The parse result is dereferenced
// at start-up without a check, so the text must be a valid origin.
const auto origin = *velk::platform::ServiceOrigin::parse(QStringLiteral("https://velk.example.com"));

// The member order matters: velkClock refers to clock, and the gateway's options point to both, so
// the gateway is declared last and destroyed first. A rig has to stay where it was built, because
// those pointers lead into it.
struct Rig {
    velk::platform::ManualClock clock;
    velk::app::VelkClock velkClock{clock};
    std::unique_ptr<FamiliarSessionClient> gateway;

    Rig()
    {
        velk::app::FamiliarSessionOptions options;
        options.isSessionCurrent = [] { return true; };
        options.origin = origin;
        options.clock = &velkClock;
        options.timers = &clock;
        // The session expires 86,400,000 ms (24 hours) after the clock's present time. Nothing
        // here moves that clock, so the session stays current however long the benchmark runs.
        auto session = std::make_shared<const velk::app::AuthSession>(
            velk::app::SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-1")),
            velk::app::AuthIdentity{QStringLiteral("member_0001"), QStringLiteral("m@example.com"), QString()},
            QDateTime::fromMSecsSinceEpoch(clock.nowMillis() + 86'400'000, QTimeZone::utc()));
        gateway = std::make_unique<FamiliarSessionClient>(
            velk::app::VelkAccount(QStringLiteral("acc-1"), QStringLiteral("51234567"), QStringLiteral("Velk-Live"),
                                   QStringLiteral("Velk Markets"), true),
            std::make_unique<NoNetwork>(), [] { return true; }, std::move(session), std::move(options));
    }
};

// Builds a request with the headers of a signed-in workspace call. Without a body there is no
// Content-Type either, as in the GET of the mix.
HttpRequest workspaceRequest(const char* method, const char* pathAndQuery, const char* body = nullptr)
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(origin.header() + QString::fromLatin1(pathAndQuery));
    request.headers.append("Accept", "application/json");
    request.headers.append("x-velk-account-id", "acc-1");
    request.headers.append("Origin", origin.header().toUtf8());
    request.headers.append("Cookie", "better-auth.session_token=tok-1");
    if (body) {
        request.headers.append("Content-Type", "application/json; charset=utf-8");
        request.body = QByteArray(body);
    }
    return request;
}

// The typical traffic of the hosted workspace: a read with a query, a Tessary
// configure and a feed post with mentions, media and a trade card.
std::vector<HttpRequest> typicalMix()
{
    return {
        workspaceRequest("GET", "/api/trading?accountId=acc-1&instrument=XAU_USD&symbol=XAUUSD"),
        workspaceRequest("POST", "/api/tessary",
                         R"({"action":"configure","login":"51234567","server":"Velk-Live","revision":12,)"
                         R"("strategyRevision":4,"confirm":true,"config":{"risk":0.5,"session":"london",)"
                         R"("entries":{"enabled":true,"maxTrades":3},"symbols":["XAUUSD"]}})"),
        workspaceRequest("POST", "/api/quenzar-feed",
                         R"({"action":"post","text":"Gold broke the range @trader_one @trader_two",)"
                         R"("mentions":["trader_one","trader_two"],"media":["feed/7d444840/one.jpg",)"
                         R"("feed/7d444840/two.jpg"],"trade":{"accountId":"acc-1","ticket":"40012345",)"
                         R"("showAmount":false}})"),
    };
}

void BM_GatewayAdmission(benchmark::State& state)
{
    Rig rig;
    const std::vector<HttpRequest> mix = typicalMix();
    std::size_t next = 0;
    for (auto _ : state) {
        // Each round works on its own copy, so the prepared mix stays as built whatever admission
        // does to the request. The copy is inside the timed loop and is part of the figure.
        HttpRequest request = mix[next];
        // Goes 0, 1, 2 and back to 0, so the result is an average over the three kinds of request
        // and not the cost of one.
        next = (next + 1) % mix.size();
        const FamiliarSessionClient::Admission admission = rig.gateway->admit(request);
        benchmark::DoNotOptimize(admission);
        benchmark::DoNotOptimize(request);
    }
    // Adds a rate to the report: one item is one admitted request.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GatewayAdmission)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
