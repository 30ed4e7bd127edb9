#pragma once

// Saving fund pictures on the desktop: the system's save dialog for the one
// type the picture has, then the bytes written in one piece.

#include "workspace/ui/private_fund_widgets/fund_picture_view.h"

namespace velk::ui {

class PresetFileDialogs;

class DeviceSaver final : public FundPictureSaver {
public:
    explicit DeviceSaver(PresetFileDialogs& files) : _files(files) {}

    // "Picture saved" once written, "" when the member cancels; throws when
    // the file cannot be written.
    QCoro::Task<QString> save(QWidget* context, FundPictureBytes picture, QString fileName,
                              std::optional<QRect> origin) override;

private:
    PresetFileDialogs& _files;
};

} // namespace velk::ui
