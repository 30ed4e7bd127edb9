#pragma once

// Pixel checks for tests that paint into a QImage.

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdlib>

namespace velk::testing {

// The bounding box of pixels whose alpha is at least half.
inline QRect solidBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) >= 128) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// Every channel, alpha included, within `tolerance` of the expected colour.
inline bool nearColour(QRgb actual, QRgb expected, int tolerance)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
        && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance
        && std::abs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

} // namespace velk::testing
