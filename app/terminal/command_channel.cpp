/*
 * Fills a command hub's build with the compact terminal's choices, giving it factories that wrap
 * this app's own exception types for the hub to raise.
 */
#include "app/terminal/command_channel.h"

#include "app/tessary/control_request_id.h"

namespace velk::app {

trading::CommandHubBuild terminalCommandBuild()
{
    trading::CommandHubBuild build;
    build.requestId = [] { return controlRequestId(); };
    build.keepsLastExecution = false;
    build.uncertain = [] { return std::make_exception_ptr(CommandUncertain()); };
    build.refused = [](const QString& message, int status) {
        return std::make_exception_ptr(CommandFailure(message, status));
    };
    return build;
}

} // namespace velk::app
