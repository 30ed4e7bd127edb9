#pragma once

#include <QString>

namespace velk::app {

// A new request id for the account app's control and trading requests: a
// version 4 UUID from 16 bytes of the system's secure random source, written
// in lower case as 8-4-4-4-12 hexadecimal digits. Never fails.
QString controlRequestId();

} // namespace velk::app
