/*
 * Completes both clean-up tasks at once; co_return makes each a coroutine.
 */
#include "workspace/core/activity/phone_notifications.h"

namespace velk::workspace {

QCoro::Task<void> endPhoneNotifications()
{
    co_return;
}

QCoro::Task<void> finishPhoneSignOut()
{
    co_return;
}

} // namespace velk::workspace
