/*
 * Passes a write's reply through, or ends the session on a 401 before throwing the failure.
 */
#include "workspace/core/store/store_writes.h"

#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"

#include <optional>

namespace velk::workspace {

QCoro::Task<Json> awaitStoreWrite(QCoro::Task<Json> request, QPointer<VelkStore> store)
{
    // Carries the failure out of the handler, because C++ forbids co_await inside a catch block.
    std::optional<VelkApiError> failure;
    Json reply;
    try {
        reply = co_await std::move(request);
    } catch (const VelkApiError& error) {
        failure = error;
    }
    if (failure) {
        // The store may have been destroyed while the request was awaited.
        if (failure->status() == 401 && store) {
            QCoro::Task<void> clearing = store->clearSession();
            co_await std::move(clearing);
        }
        throw *failure;
    }
    co_return reply;
}

} // namespace velk::workspace
