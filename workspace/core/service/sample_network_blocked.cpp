/*
 * Turns each send into a failed task: the error is raised inside the coroutine and surfaces when
 * the caller awaits it.
 */
#include "workspace/core/service/sample_network_blocked.h"

#include "workspace/core/service/velk_api_error.h"

namespace velk::workspace {

QCoro::Task<std::unique_ptr<platform::HttpReply>> SampleNetworkBlocked::send(platform::HttpRequest, qint64)
{
    throw VelkApiError(QStringLiteral("Sample workspace: network access is disabled."), 0);
    // Never reached, but it makes this function a coroutine.
    co_return std::unique_ptr<platform::HttpReply>();
}

} // namespace velk::workspace
