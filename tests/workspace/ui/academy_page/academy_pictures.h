#pragma once

// Pictures as the academy's media endpoint serves them, for the screens' tests.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace velk::testing {

inline QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace velk::testing
