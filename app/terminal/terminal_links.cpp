/*
 * Opens the two sockets of one live view, the trading stream and the command channel, and fetches
 * the grants that renew them. The static coroutines take the shared links by value, so the
 * session, account and market they read last through each wait even if the view has gone. Both
 * opening paths test the view before connecting and again afterwards, and a connection that
 * arrives for a view no longer wanted is closed instead of handed over.
 */
#include "app/terminal/terminal_links.h"

#include "app/accounts/account_api.h"
#include "app/auth/auth_errors.h"
#include "workspace/core/trading_commands/native_command_connection.h"
#include "workspace/core/trading_commands/socket_handshake.h"

#include <QNetworkRequest>
#include <QWebSocket>


namespace velk::app {

namespace {

// Joins the socket to the frames that arrived before its connection object existed, so that both
// are handed on together.
struct OpenedStream {
    std::unique_ptr<QWebSocket> socket;
    trading::NativeQuoteConnection::EarlyFrames early;
};

// Opens a WebSocket with the session cookie and the origin in its handshake,
// keeping the frames that come with it (the service may speak in the same
// read as the handshake). The failures never carry the cookie or the query.
QCoro::Task<OpenedStream> openStreamSocket(QUrl url, QString origin, QString cookie, platform::TimerFactory& timers,
                                           qint64 limitMs)
{
    QNetworkRequest request(url);
    request.setRawHeader("Cookie", cookie.toLatin1());
    auto socket = std::make_unique<QWebSocket>(origin);
    auto early = std::make_shared<trading::NativeQuoteConnection::EarlyFrames>();
    // Both signals append to one list, so text and binary frames keep their order of arrival. With
    // the socket as context, the connections end when it does.
    const QMetaObject::Connection texts = QObject::connect(
        socket.get(), &QWebSocket::textMessageReceived, socket.get(), [early](const QString& text) { early->append(text); });
    const QMetaObject::Connection binaries
        = QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, socket.get(),
                           [early](const QByteArray& data) { early->append(data); });
    QCoro::Task<trading::Handshake> opening = trading::openWithin(*socket, std::move(request), timers, limitMs);
    const trading::Handshake end = co_await std::move(opening);
    // Capture ends here, before the list is moved out below, so that no later frame lands in the
    // emptied list.
    QObject::disconnect(texts);
    QObject::disconnect(binaries);
    // On either failure the socket is still owned here and is destroyed as the exception leaves.
    if (end == trading::Handshake::timedOut) {
        throw AuthFailure(QStringLiteral("The trading stream did not open in time."));
    }
    if (end != trading::Handshake::opened) {
        throw AuthFailure(QStringLiteral("The trading stream could not be opened."));
    }
    OpenedStream opened{std::move(socket), std::move(*early)};
    co_return opened;
}

QString grantOf(const VelkResponse& reply)
{
    return account_api::textValue(account_api::member(reply.data, "grant"), TerminalLinks::maxGrantChars);
}

} // namespace

TerminalLinks::TerminalLinks(VelkTransport& transport, platform::TimerFactory& timers, SessionTest sessionCurrent,
                             AuthSession session, QString accountId, QString instrument, QString symbol,
                             std::shared_ptr<const QString> viewAccount)
    : _transport(&transport),
      _timers(&timers),
      _sessionCurrent(std::move(sessionCurrent)),
      _session(std::move(session)),
      _accountId(std::move(accountId)),
      _instrument(std::move(instrument)),
      _symbol(std::move(symbol)),
      _viewAccount(std::move(viewAccount))
{
}

QUrlQuery TerminalLinks::viewQuery() const
{
    // Used both for opening the stream and for renewing it, so that the two name the same account,
    // instrument and symbol.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("accountId"), _accountId);
    query.addQueryItem(QStringLiteral("instrument"), _instrument);
    query.addQueryItem(QStringLiteral("symbol"), _symbol);
    query.addQueryItem(QStringLiteral("events"), QStringLiteral("1"));
    return query;
}

QString TerminalLinks::currentAccount() const
{
    // The result is also empty when current fails, even though the view account may still be set.
    return current() ? *_viewAccount : QString();
}

QCoro::Task<std::unique_ptr<trading::QuoteConnection>> TerminalLinks::openStream(
    std::shared_ptr<const TerminalLinks> links)
{
    // A cookie that is not a valid session value never goes into a header.
    if (!links->current() || !links->_session.credential().valid()) {
        throw AuthFailure(signInAgain);
    }
    const platform::ServiceOrigin& origin = links->_transport->origin();
    QCoro::Task<OpenedStream> opening
        = openStreamSocket(origin.socketUrl(QStringLiteral("/api/trading/stream"), links->viewQuery()), origin.header(),
                           links->_session.credential().header(), *links->_timers, handshakeLimitMs);
    OpenedStream opened = co_await std::move(opening);
    // The view may have been closed or moved to another account during the handshake, so the test
    // made before it is not enough.
    if (!links->wanted(links->_accountId)) {
        // Let the close handshake finish before the socket goes.
        opened.socket->close();
        // Releasing keeps opened from deleting the socket when the exception leaves; the event
        // loop deletes it later.
        opened.socket.release()->deleteLater();
        throw AuthFailure(accountChanged);
    }
    std::unique_ptr<trading::QuoteConnection> connection
        = std::make_unique<trading::NativeQuoteConnection>(std::move(opened.socket), std::move(opened.early));
    co_return connection;
}

QCoro::Task<QString> TerminalLinks::streamGrant(std::shared_ptr<const TerminalLinks> links)
{
    if (!links->current()) {
        throw AuthFailure(signInAgain);
    }
    TransportRequest request;
    request.path = QStringLiteral("/api/trading/stream");
    // queryItems returns a list of its own, so the loop does not depend on the temporary query.
    // The values are taken decoded, plain as the other requests here set them.
    for (const auto& [key, value] : links->viewQuery().queryItems(QUrl::FullyDecoded)) {
        request.query.insert(key, value);
    }
    request.query.insert(QStringLiteral("renew"), QStringLiteral("1"));
    request.credential = links->_session.credential();
    QCoro::Task<VelkResponse> reading = links->_transport->request(std::move(request));
    const VelkResponse reply = co_await std::move(reading);
    const QString grant = grantOf(reply);
    co_return grant;
}

QCoro::Task<std::unique_ptr<trading::CommandConnection>> TerminalLinks::openCommands(
    std::shared_ptr<const TerminalLinks> links, QString accountId)
{
    // The hub names the account, but these links serve just one: a different id ends here before a
    // socket is opened.
    if (!links->current() || accountId != links->_accountId) {
        throw AuthFailure(accountChanged);
    }
    QCoro::Task<std::unique_ptr<trading::NativeCommandConnection>> opening = trading::NativeCommandConnection::open(
        links->_transport->origin(), accountId, links->_session.credential().header(), *links->_timers,
        handshakeLimitMs);
    std::unique_ptr<trading::NativeCommandConnection> connection = co_await std::move(opening);
    if (!links->wanted(accountId)) {
        connection->close();
        connection.release()->deleteLater();
        throw AuthFailure(accountChanged);
    }
    // The task's result type is the interface, so ownership is first moved to a pointer of that
    // type.
    std::unique_ptr<trading::CommandConnection> taken = std::move(connection);
    co_return taken;
}

QCoro::Task<QString> TerminalLinks::commandGrant(std::shared_ptr<const TerminalLinks> links, QString accountId)
{
    TransportRequest request;
    request.path = QStringLiteral("/api/trading/commands");
    // Unlike the stream's renewal, this names no instrument or symbol, just as the channel itself
    // is opened for an account alone.
    request.query = {{QStringLiteral("accountId"), accountId}, {QStringLiteral("renew"), QStringLiteral("1")}};
    request.credential = links->_session.credential();
    QCoro::Task<VelkResponse> reading = links->_transport->request(std::move(request));
    const VelkResponse reply = co_await std::move(reading);
    const QString grant = grantOf(reply);
    co_return grant;
}

} // namespace velk::app
