#pragma once

// Identities of the member's bot commands and other risky requests.

#include <QString>

namespace velk::workspace {

// A new request id: a version 4 UUID made from 16 bytes of the system's
// secure random source, written in lower case as 8-4-4-4-12 hexadecimal
// digits. The service answers a repeated id with the request it already
// holds, so callers keep one id for every retry of the same request.
QString commandId();

} // namespace velk::workspace
