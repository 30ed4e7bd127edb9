#pragma once

// The push clean-up that sign-out and start-up run. Background alerts belong
// to the phone apps: on the desktop both complete at once and never touch the
// device preferences. The workspace host forwards its own calls here.

#include <QCoroTask>

namespace velk::workspace {

// Run at sign-out with the ended session.
QCoro::Task<void> endPhoneNotifications();
// Run once at start-up to finish a clean-up that an earlier sign-out left pending.
QCoro::Task<void> finishPhoneSignOut();

} // namespace velk::workspace
