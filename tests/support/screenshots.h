#pragma once

// Screens to look at: a test that builds a whole view can leave a picture of
// it in the folder named by VELK_SCREENSHOT_DIR. Without that variable,
// nothing is written.

#include <QDir>
#include <QImage>
#include <QString>

namespace velk::testing {

inline void saveScreenshot(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("VELK_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace velk::testing
