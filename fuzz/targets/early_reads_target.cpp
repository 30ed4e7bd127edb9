/*
 * Scripts a service, lets EarlyReads fetch two paths from it ahead of time, then takes one request
 * built from the same script. While building that request the target works out on its own whether
 * the fetched reply may be served, and compares this with what take returns. One ManualClock
 * drives the service, the timers and the age of the entries, so the order matters: ask, let posted
 * work run, advance, take. A served reply is then read to its end and asked for a second time.
 */
#include "fuzz/targets/targets.h"

#include "app/auth/early_reads.h"
#include "app/auth/session_records.h"
#include "fuzz/targets/event_loop.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/http_headers.h"
#include "workspace/core/platform/service_origin.h"

#include <QCoreApplication>
#include <QUrl>

#include <memory>

namespace velk::fuzz {

namespace {

constexpr auto earlyOrigin = "https://app.velk.example";
// The order counts: the first path is the one the account id header is accepted on further down.
const QStringList earlyPaths = {QStringLiteral("/api/account"), QStringLiteral("/api/trading")};

// The scripted status when it is one HTTP could carry; none makes the
// service unreachable.
std::optional<int> scriptedStatus(const Json& script)
{
    const std::optional<qint64> status = models::whole(script, "status");
    return status && *status >= 100 && *status <= 999 ? std::optional<int>(int(*status)) : std::nullopt;
}

// Anything but a string gives empty bytes, so a missing body and an empty one are the same to the
// checks.
QByteArray bytesOf(const Json& value)
{
    return value.is_string() ? QByteArray::fromStdString(value.get<std::string>()) : QByteArray();
}

// The service's answer to every prefetch, as the input scripts it.
class ScriptedService final : public platform::HttpClient {
public:
    ScriptedService(platform::TimerFactory& timers, const Json& script) : _timers(timers), _script(script) {}

    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request, qint64) override
    {
        // Counted before the status is looked at, so an attempt that ends in a connection error
        // counts as well.
        ++sent;
        const std::optional<int> status = scriptedStatus(_script);
        if (!status) {
            throw platform::HttpError(platform::HttpError::Kind::connect, QStringLiteral("No service."));
        }
        platform::HttpHeaders headers;
        for (const Json& pair : models::field(_script, "headers")) {
            if (pair.is_array() && pair.size() == 2) {
                headers.append(bytesOf(pair[0]), bytesOf(pair[1]));
            }
        }
        co_return std::make_unique<platform::HttpReply>(std::move(request), *status, QByteArray("OK"), headers,
                                                        bytesOf(models::field(_script, "body")), _timers);
    }
    void close() override {}

    int sent = 0;

private:
    platform::TimerFactory& _timers;
    Json _script;
};

} // namespace

// Replies fetched ahead for a restored session: a taker gets one only when it
// asks for exactly what was fetched, with the same cookie, within the maximum
// age, and only once; what it gets is the service's answer as it came.
int earlyReads(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    Json script;
    try {
        script = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    if (!script.is_object()) {
        return 0;
    }
    platform::ManualClock clock(1'767'225'600'000);
    const platform::ServiceOrigin origin = *platform::ServiceOrigin::parse(QString::fromLatin1(earlyOrigin));
    ScriptedService service(clock, script);
    app::EarlyReads reads(service, clock, clock, origin);
    const app::SessionCredential credential(app::sessionCookieName, QStringLiteral("tok-1"));
    // Asked twice on purpose: the second call must find both paths already fetched, leaving the
    // service at two requests instead of four.
    reads.ask(credential, earlyPaths);
    reads.ask(credential, earlyPaths);
    // A prefetch counts as answered with a usable status and a body of at most 1 MiB (1,048,576
    // bytes). Otherwise the number of requests is left unchecked and no reply may be served later.
    const bool answered = scriptedStatus(script).has_value()
                          && bytesOf(models::field(script, "body")).size() <= 1024 * 1024;
    // A prefetch that failed leaves nothing behind, so asking again tries again.
    require(!answered || service.sent == earlyPaths.size(), "a path fetched twice ahead, or not at all");

    const Json& take = models::field(script, "take");
    platform::HttpRequest request;
    if (const Json& method = models::field(take, "method"); method.is_string()) {
        request.method = bytesOf(method);
    }
    const QString path = models::textValue(take, "path", QString());
    request.url = origin.url(path);
    if (const Json& body = models::field(take, "body"); body.is_string()) {
        request.body = bytesOf(body);
    }
    // From here on fits can only turn false: one wrong method, body or header is enough to rule
    // the fetched reply out.
    bool fits = request.method == "GET" && !request.body;
    int cookies = 0;
    bool ourCookie = false;
    for (const Json& pair : models::field(take, "headers")) {
        if (!pair.is_array() || pair.size() != 2) {
            continue;
        }
        const QByteArray name = bytesOf(pair[0]);
        const QByteArray value = bytesOf(pair[1]);
        request.headers.append(name, value);
        const QByteArray lower = name.toLower();
        if (lower == "cookie") {
            // ourCookie holds the verdict on the last cookie header only, which is why the final
            // condition also asks for exactly one of them.
            ++cookies;
            ourCookie = value == credential.header().toUtf8();
        } else if (lower == "accept") {
            fits = fits && value == "application/json";
        } else if (lower == "origin") {
            fits = fits && value == origin.header().toUtf8();
        } else if (lower == "x-velk-account-id") {
            // This needs request.url, so the URL has to be set before the headers are walked. With
            // this header a request for /api/account still fits, while one for /api/trading does
            // not.
            fits = fits && (request.url.path() == earlyPaths[0] || request.url.path() == QLatin1String("/api/billing"));
        } else {
            fits = false;
        }
    }
    bool fetched = false;
    for (const QString& earlyPath : earlyPaths) {
        // Whole encoded URLs are compared, so /api/account with a query added is not the path that
        // was fetched.
        fetched = fetched || origin.url(earlyPath).toString(QUrl::FullyEncoded) == request.url.toString(QUrl::FullyEncoded);
    }
    // The wait is held to 0..60 seconds, which reaches both sides of the 12 second maximum age; a
    // script without the key waits 0.
    const qint64 later = std::clamp<qint64>(models::whole(script, "later").value_or(0), 0, 60'000);
    // Work posted by the prefetch runs before the clock moves, so it sees the time at which it was
    // asked.
    QCoreApplication::processEvents();
    clock.advance(later);
    const bool fitting = fits && cookies == 1 && ourCookie && fetched && answered;

    std::unique_ptr<platform::HttpReply> reply = finishTask(reads.take(request, 0));
    // At the maximum age exactly the entry may just have gone.
    if (reply) {
        // The two bounds overlap at 12,000 ms. A fitting request must be served at 11,999 and must
        // not be at 12,001, and either result passes at 12,000.
        require(fitting && later <= 12'000, "a fetched reply served to a request that asks for more, or too late");
    } else {
        require(!fitting || later >= 12'000, "a fitting request went without the fetched reply");
    }
    if (reply) {
        require(reply->status() == *scriptedStatus(script), "a served reply of another status");
        QByteArray body;
        // An empty optional marks the end of the body; until then the chunks are joined, so their
        // sizes do not matter to the comparison.
        while (const std::optional<QByteArray> chunk = finishTask(reply->readChunk(0))) {
            body += *chunk;
        }
        require(body == bytesOf(models::field(script, "body")), "a served reply of another body");
        // This holds even when the script itself put a date among the headers, the one header
        // whose loss is checked.
        require(!reply->headers().contains("date"), "a served reply keeps the date it was fetched at");
        require(!finishTask(reads.take(request, 0)), "a fetched reply served twice");
    }
    reads.close();
    return 0;
}

} // namespace velk::fuzz
