#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <variant>

namespace velk::trading {

// One open command socket as the hub sees it: it sends text frames, closes, and
// reports every incoming frame until the stream ends. Frames that arrive before
// the reader calls startReading() (the service may speak right after the
// handshake) are kept and handed over then, in order.
class CommandConnection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Queues one text frame; false when it cannot go out (the socket is not open).
    virtual bool sendText(const QString& text) = 0;
    // Closes without waiting for the peer.
    virtual void close() = 0;

    // Called once the reader's slots are connected: delivers what arrived so far.
    void startReading();
    bool isReading() const { return _reading; }

Q_SIGNALS:
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& data);
    // The stream is over, by a clean close or an error; emitted at most once.
    void ended();

protected:
    // For implementations: report what the socket received.
    void deliverText(const QString& text);
    void deliverBinary(const QByteArray& data);
    void deliverEnd();

private:
    struct End {};
    using Item = std::variant<QString, QByteArray, End>;
    void emitItem(const Item& item);

    QList<Item> _early;
    bool _reading = false;
    bool _ended = false;
};

} // namespace velk::trading
