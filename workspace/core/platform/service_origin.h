#pragma once

#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace velk::platform {

// The service's origin (scheme, host, port; never a path). The build sets the
// default; tests hand in their loopback origin through the same constructors.
class ServiceOrigin {
public:
    // The origin this build talks to (the VELK_SERVICE_ORIGIN build setting).
    static ServiceOrigin build();
    // Accepts "https://host[:port]" anywhere, and "http://" only for loopback
    // hosts, because requests carry the session cookie. Anything with a path,
    // query, fragment or user part is refused.
    static std::optional<ServiceOrigin> parse(const QString& text);

    QString scheme() const { return _scheme; }
    QString host() const { return _host; }
    int port() const { return _port; } // -1 for the scheme's default
    bool secure() const { return _scheme == QLatin1String("https"); }
    bool loopback() const;

    // "https://host[:port]", as sent in the Origin header.
    QString header() const;
    // An address on this origin; the path is taken as given, query values are encoded.
    QUrl url(const QString& path, const QUrlQuery& query = {}) const;
    // The WebSocket address of a path: wss for https, ws for a loopback http origin.
    QUrl socketUrl(const QString& path, const QUrlQuery& query = {}) const;
    // True when `url` has exactly this origin's scheme (or its socket scheme), host and port.
    bool sameOrigin(const QUrl& url) const;

    bool operator==(const ServiceOrigin&) const = default;

private:
    QString _scheme;
    QString _host;
    int _port = -1;
};

} // namespace velk::platform
