/*
 * Asks where to save a fund picture, then writes its bytes there; a cancelled dialog ends quietly
 * with an empty string, a failed write with an exception.
 */
#include "workspace/ui/private_fund_page/fund_device_saver.h"

#include "workspace/ui/bots/settings/bot_settings_presets.h"

#include <QSaveFile>

#include <stdexcept>

namespace velk::ui {

QCoro::Task<QString> DeviceSaver::save(QWidget* context, FundPictureBytes picture, QString fileName,
                                       std::optional<QRect> origin)
{
    // The save dialog has no anchor: the origin only places a share sheet.
    Q_UNUSED(origin);
    // A type other than PNG is saved as JPEG, with both name and filter following.
    const bool png = picture.mime == u"image/png";
    const QString extension = png ? QStringLiteral("png") : QStringLiteral("jpg");
    const QString filter = png ? QStringLiteral("PNG picture (*.png)") : QStringLiteral("JPEG picture (*.jpg)");
    QCoro::Task<QString> choosing =
        _files.chooseSaveFile(context, fileName + u'.' + extension, filter, QStringLiteral("Save picture"));
    const QString path = co_await std::move(choosing);
    if (path.isEmpty())
        co_return QString();
    QSaveFile file(path);
    // QSaveFile writes to a temporary file until commit(), so a failure at one of these steps
    // leaves an existing picture at that path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(picture.bytes) != picture.bytes.size() || !file.commit())
        throw std::runtime_error("The picture file could not be written.");
    co_return QStringLiteral("Picture saved");
}

} // namespace velk::ui
