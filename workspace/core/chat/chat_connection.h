#pragma once

// One open chat socket as a chat link sees it: it sends text frames, closes,
// and reports every frame until the socket ends. Frames that arrive before
// the link listens (the service may speak right after the handshake) are kept
// and handed over in order once it does.

#include "workspace/core/trading_commands/command_connection.h"

#include <memory>

namespace velk::trading {
class NativeQuoteConnection;
}

namespace velk::workspace {
struct OpenSocket;
}

namespace velk::chat {

class ChatConnection : public trading::CommandConnection {
    Q_OBJECT
public:
    using CommandConnection::CommandConnection;

    // One text frame; false when the socket cannot take it now.
    bool send(const QString& text) { return sendText(text); }
};

// The chat connection over the WebSocket that the service client opened.
// The socket handling is the trading streams' own: a chat socket differs
// only in what its frames mean.
class NativeChatConnection final : public ChatConnection {
    Q_OBJECT
public:
    explicit NativeChatConnection(workspace::OpenSocket open, QObject* parent = nullptr);
    ~NativeChatConnection() override;

    bool sendText(const QString& text) override;
    void close() override;

private:
    std::unique_ptr<trading::NativeQuoteConnection> _socket;
};

} // namespace velk::chat
