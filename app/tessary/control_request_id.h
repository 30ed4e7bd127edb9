#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace velk::app {

// A cryptographically secure source of `count` random bytes.
using SecureRandomSource = std::function<QByteArray(int count)>;

// The system's secure random source (QRandomGenerator::system()).
QByteArray systemRandomBytes(int count);

// A new request id for the account app's control and trading requests: a
// version 4 UUID from 16 bytes of the secure random source, written in lower
// case as 8-4-4-4-12 hexadecimal digits. Never fails for a source that gives
// what it is asked for; a short source is a programming fault.
QString controlRequestId(const SecureRandomSource& source);
QString controlRequestId();

} // namespace velk::app
