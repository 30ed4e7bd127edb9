#pragma once

// Leaves the last frame a painting benchmark drew as a PNG in the folder named
// by VELK_BENCH_FRAMES (nothing when it is unset), so that the pictures of two
// builds can be put side by side after a speed change.

#include <QImage>
#include <QString>
#include <QtGlobal>

namespace velk::bench {

inline void saveBenchFrame(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("VELK_BENCH_FRAMES");
    if (!folder.isEmpty())
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace velk::bench
