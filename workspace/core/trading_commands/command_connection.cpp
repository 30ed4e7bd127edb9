/*
 * Passes socket events on as signals, or queues them in one list until reading starts. Text,
 * binary data and the end share that list, so replay keeps their order. After the end has been
 * reported, later deliveries are dropped.
 */
#include "workspace/core/trading_commands/command_connection.h"

#include <QPointer>

namespace velk::trading {

void CommandConnection::startReading()
{
    if (_reading) {
        return;
    }
    _reading = true;
    // A slot may delete this connection during the replay, so the list is moved to a local and the
    // pointer is checked before each item.
    const QPointer<CommandConnection> self(this);
    const QList<Item> early = std::exchange(_early, {});
    for (const Item& item : early) {
        if (!self) {
            return;
        }
        emitItem(item);
    }
}

void CommandConnection::deliverText(const QString& text)
{
    if (_ended) {
        return;
    }
    if (_reading) {
        Q_EMIT textReceived(text);
    } else {
        _early.append(text);
    }
}

void CommandConnection::deliverBinary(const QByteArray& data)
{
    if (_ended) {
        return;
    }
    if (_reading) {
        Q_EMIT binaryReceived(data);
    } else {
        _early.append(data);
    }
}

void CommandConnection::deliverEnd()
{
    if (_ended) {
        return;
    }
    // Set before emitting, so a second end report, even from within a slot, does nothing.
    _ended = true;
    if (_reading) {
        Q_EMIT ended();
    } else {
        _early.append(End{});
    }
}

void CommandConnection::emitItem(const Item& item)
{
    if (const auto* text = std::get_if<QString>(&item)) {
        Q_EMIT textReceived(*text);
    } else if (const auto* data = std::get_if<QByteArray>(&item)) {
        Q_EMIT binaryReceived(*data);
    } else {
        Q_EMIT ended();
    }
}

} // namespace velk::trading

#include "moc_command_connection.cpp"
