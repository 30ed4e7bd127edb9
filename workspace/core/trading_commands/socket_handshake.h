#pragma once

#include "workspace/core/platform/clock.h"

#include <QNetworkRequest>

#include <QCoroTask>

class QWebSocket;

namespace velk::trading {

enum class Handshake { opened, failed, timedOut };

// Opens `socket` with `request` and completes once it is open, refused or
// broken, or after `limitMs` of the factory's time. A socket that did not
// open is aborted. Readers of early frames are connected by the caller
// before, since the service may speak in the same read as the handshake.
QCoro::Task<Handshake> openWithin(QWebSocket& socket, QNetworkRequest request, platform::TimerFactory& timers,
                                  qint64 limitMs);

} // namespace velk::trading
