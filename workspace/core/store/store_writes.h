#pragma once

// The store's writes to the service share one rule: a 401 ends the signed-in
// session before the failure reaches the caller.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QPointer>

namespace velk::workspace {

class VelkStore;

// Awaits `request`; on a 401 clears the store's session (when the store is
// still there) and then throws the failure. Every other failure passes as is.
QCoro::Task<Json> awaitStoreWrite(QCoro::Task<Json> request, QPointer<VelkStore> store);

} // namespace velk::workspace
