#pragma once

#include "workspace/core/trading_commands/command_errors.h"
#include "workspace/core/trading_commands/trading_command_hub.h"

#include <QString>

namespace velk::app {

// The account app's own outcome types of a command sent over the terminal's
// command channel: the workspace channel's texts and defaults, but types of
// their own, which the compact terminal catches.
class CommandUncertain : public trading::CommandUncertain {};

class CommandFailure : public trading::CommandFailure {
public:
    using trading::CommandFailure::CommandFailure;
};

// The command hub as the compact terminal builds it: request ids from
// controlRequestId, no last execution kept, and the two types above as its
// failures.
trading::CommandHubBuild terminalCommandBuild();

} // namespace velk::app
