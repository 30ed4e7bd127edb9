#pragma once

// The stream opener of an order-flow controller that is fed by hand: every
// connection attempt fails as a refused connection does, so nothing but the
// payloads the caller applies reaches the series.

#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"

#include <QWebSocket>

#include <QCoroTask>

namespace velk::testing::order_flow {

inline QCoro::Task<workspace::OpenSocket> noStream()
{
    throw platform::HttpError(platform::HttpError::Kind::connect, QStringLiteral("refused"));
    co_return workspace::OpenSocket{};
}

} // namespace velk::testing::order_flow
