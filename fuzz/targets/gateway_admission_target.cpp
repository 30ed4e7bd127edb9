#include "fuzz/targets/targets.h"

#include "app/familiar/familiar_session.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api_error.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QTimeZone>

// The session gateway admits the hosted workspace's requests. An input is a
// request, one part a line: the method, the path with its query, the
// Content-Type (none when the line is empty), then the body. The gateway
// refuses only with its own errors or the decoder's, touches no network, and
// what it admits names no account but the hosted one, in the header or the
// body; only a media upload part passes with a body it did not read.
namespace velk::fuzz {

namespace {

constexpr auto gatewayOrigin = "https://app.velk.example";
constexpr auto gatewayCookie = "better-auth.session_token=tok-1";
constexpr auto gatewayAccount = "acc-1";

class GatewayNoNetwork final : public platform::HttpClient {
public:
    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest, qint64) override
    {
        throw RuleViolation("admission reached the network");
    }
    void close() override {}
};

struct GatewayRig {
    platform::ManualClock device{1767225600000};
    app::VelkClock clock{device};
    std::unique_ptr<app::FamiliarSessionClient> gateway;

    GatewayRig()
    {
        app::FamiliarSessionOptions options;
        options.isSessionCurrent = [] { return true; };
        options.origin = *platform::ServiceOrigin::parse(QString::fromLatin1(gatewayOrigin));
        options.clock = &clock;
        options.timers = &device;
        auto session = std::make_shared<const app::AuthSession>(
            app::SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-1")),
            app::AuthIdentity{QStringLiteral("member_0001"), QStringLiteral("m@example.com"), QString()},
            QDateTime::fromMSecsSinceEpoch(device.nowMillis() + 86'400'000, QTimeZone::utc()));
        gateway = std::make_unique<app::FamiliarSessionClient>(
            app::VelkAccount(QString::fromLatin1(gatewayAccount), QStringLiteral("51234567"),
                             QStringLiteral("Velk-Live"), QStringLiteral("Velk Markets"), true),
            std::make_unique<GatewayNoNetwork>(), [] { return true; }, std::move(session), std::move(options));
    }
};

QByteArrayView gatewayLine(QByteArrayView& rest)
{
    const qsizetype end = rest.indexOf('\n');
    const QByteArrayView line = end < 0 ? rest : rest.first(end);
    rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    return line;
}

bool gatewayMediaPart(const platform::HttpRequest& request)
{
    const QString path = request.url.path(QUrl::FullyDecoded);
    const QList<QByteArray> types = request.headers.values("Content-Type");
    return request.method == "PUT" && (path == u"/api/quenzar-feed/media" || path == u"/api/chat/media")
        && types.size() == 1 && types.first() == "application/octet-stream";
}

} // namespace

int gatewayAdmission(const std::uint8_t* data, std::size_t size)
{
    static GatewayRig rig;
    QByteArrayView rest(reinterpret_cast<const char*>(data), qsizetype(size));
    platform::HttpRequest request;
    request.method = gatewayLine(rest).toByteArray();
    request.url = QUrl(QString::fromLatin1(gatewayOrigin) + QString::fromUtf8(gatewayLine(rest)));
    const QByteArrayView type = gatewayLine(rest);
    request.headers.append("Accept", "application/json");
    request.headers.append("Origin", gatewayOrigin);
    request.headers.append("Cookie", gatewayCookie);
    if (!type.isEmpty()) {
        request.headers.append("Content-Type", type.toByteArray());
    }
    if (!rest.isEmpty()) {
        request.body = rest.toByteArray();
    }
    const bool mediaPart = gatewayMediaPart(request);
    const QString path = request.url.path(QUrl::FullyDecoded);
    try {
        rig.gateway->admit(request);
    } catch (const workspace::VelkApiError&) {
        return 0;
    } catch (const models::JsonDecodeError&) {
        require(!mediaPart, "a media upload part was decoded");
        return 0;
    }
    require(request.headers.values("x-velk-account-id") == QList<QByteArray>{gatewayAccount},
            "an admitted request carries another account header");
    if (mediaPart || !request.body || request.body->isEmpty()) {
        return 0;
    }
    // Anything else admitted was read: its body is JSON, and it names the
    // hosted account alone, but in the two requests that name another.
    Json body;
    try {
        body = models::decodeJson(*request.body);
    } catch (const models::JsonDecodeError&) {
        throw RuleViolation("a body that is not JSON was admitted unread");
    }
    const bool namesAnother = path == u"/api/accounts/replacement" || path == u"/api/accounts/removal";
    if (body.is_object() && body.contains("accountId") && !namesAnother) {
        const Json& named = body.at("accountId");
        require(named.is_null() || (named.is_string() && named.get_ref<const std::string&>() == gatewayAccount),
                "an admitted body names another account");
    }
    return 0;
}

} // namespace velk::fuzz
