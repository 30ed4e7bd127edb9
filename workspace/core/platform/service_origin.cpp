/*
 * Reduces a service address to scheme, host and port and builds URLs from them. parse() accepts
 * https for any host but http only for loopback, and stores a default port as -1. header(), url()
 * and sameOrigin() work from that form.
 */
#include "workspace/core/platform/service_origin.h"

#include <QHostAddress>

#ifndef VELK_SERVICE_ORIGIN
#define VELK_SERVICE_ORIGIN "https://velk.quenzar.app"
#endif

namespace velk::platform {

ServiceOrigin ServiceOrigin::build()
{
    // Parsed once, on the first call. A build that sets VELK_SERVICE_ORIGIN must give a string
    // literal that parse() accepts, since the result is dereferenced.
    static const std::optional<ServiceOrigin> origin = parse(QStringLiteral(VELK_SERVICE_ORIGIN));
    Q_ASSERT(origin);
    return *origin;
}

std::optional<ServiceOrigin> ServiceOrigin::parse(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !(url.path().isEmpty() || url.path() == QLatin1String("/"))) {
        return std::nullopt;
    }
    ServiceOrigin origin;
    origin._scheme = url.scheme().toLower();
    origin._host = url.host().toLower();
    origin._port = url.port(-1);
    if (origin._scheme == QLatin1String("https")) {
        if (origin._port == 443) {
            origin._port = -1;
        }
        return origin;
    }
    if (origin._scheme == QLatin1String("http") && origin.loopback()) {
        if (origin._port == 80) {
            origin._port = -1;
        }
        return origin;
    }
    return std::nullopt;
}

bool ServiceOrigin::loopback() const
{
    if (_host == QLatin1String("localhost")) {
        return true;
    }
    const QHostAddress address(_host);
    return !address.isNull() && address.isLoopback();
}

QString ServiceOrigin::header() const
{
    QUrl url;
    url.setScheme(_scheme);
    url.setHost(_host);
    url.setPort(_port);
    return url.toString(QUrl::FullyEncoded);
}

QUrl ServiceOrigin::url(const QString& path, const QUrlQuery& query) const
{
    QUrl url;
    url.setScheme(_scheme);
    url.setHost(_host);
    url.setPort(_port);
    // DecodedMode takes the path as plain text, so a "%" in it is encoded as "%25". The path has
    // to begin with "/", or the URL is invalid next to a host.
    url.setPath(path, QUrl::DecodedMode);
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    return url;
}

QUrl ServiceOrigin::socketUrl(const QString& path, const QUrlQuery& query) const
{
    QUrl url = this->url(path, query);
    url.setScheme(secure() ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

bool ServiceOrigin::sameOrigin(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    const bool schemeMatches = scheme == _scheme
        || (scheme == QLatin1String("wss") && secure()) || (scheme == QLatin1String("ws") && !secure());
    // A missing port on either side counts as the default, so an https origin stored with -1
    // matches a wss URL on port 443.
    const int defaultPort = secure() ? 443 : 80;
    return schemeMatches && url.host().toLower() == _host && url.port(defaultPort) == (_port < 0 ? defaultPort : _port);
}

} // namespace velk::platform
