/*
 * Adapts the quote streams' socket to the chat's connection interface. Sending and closing pass
 * straight down, while frames and the end travel up through the base class's deliver methods.
 */
#include "workspace/core/chat/chat_connection.h"

#include "workspace/core/service/velk_api.h"
#include "workspace/core/trading_quotes/quote_connection.h"

#include <QWebSocket>

namespace velk::chat {

NativeChatConnection::NativeChatConnection(workspace::OpenSocket open, QObject* parent)
    : ChatConnection(parent),
      _socket(std::make_unique<trading::NativeQuoteConnection>(std::move(open.socket), std::move(open.early)))
{
    // The signals are connected before startReading(), since early frames could otherwise be
    // emitted with nobody connected.
    trading::NativeQuoteConnection* socket = _socket.get();
    connect(socket, &trading::CommandConnection::textReceived, this, [this](const QString& text) { deliverText(text); });
    connect(socket, &trading::CommandConnection::binaryReceived, this,
            [this](const QByteArray& data) { deliverBinary(data); });
    connect(socket, &trading::CommandConnection::ended, this, [this] { deliverEnd(); });
    // The early frames come first, in order; they wait here until the link listens.
    socket->startReading();
}

// Defined here because unique_ptr needs the complete socket type, which the header only declares.
NativeChatConnection::~NativeChatConnection() = default;

bool NativeChatConnection::sendText(const QString& text)
{
    return _socket->sendText(text);
}

void NativeChatConnection::close()
{
    _socket->close();
}

} // namespace velk::chat

#include "moc_chat_connection.cpp"
