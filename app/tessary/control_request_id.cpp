/*
 * Makes request ids by forcing the version and variant bits into 16 random bytes and cutting their
 * hex text into groups.
 */
#include "app/tessary/control_request_id.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace velk::app {

QByteArray systemRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator* source = QRandomGenerator::system();
    for (int i = 0; i < count; ++i) {
        bytes[i] = char(source->bounded(256));
    }
    return bytes;
}

QString controlRequestId(const SecureRandomSource& source)
{
    QByteArray bytes = source(16);
    if (bytes.size() != 16) {
        throw std::logic_error("the secure random source gave the wrong number of bytes");
    }
    // The bits must be set before the hex text is made. The low four bits survive here, so 0xAB
    // becomes 0x4B; on the next line the low six survive, so 0xFF becomes 0xBF.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QByteArray hex = bytes.toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20, 12));
}

QString controlRequestId()
{
    return controlRequestId(&systemRandomBytes);
}

} // namespace velk::app
