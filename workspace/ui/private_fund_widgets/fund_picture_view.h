#pragma once

// The fund's picture viewer: one picture large, zoomable and pannable, a few
// facts about it as key-value rows, and a button that saves it through the
// saver the page hands down. Always dark. On the desktop look it is a
// window-modal dialog of at most min(520, W − 48) × min(820, H − 48), where
// W × H is the window it opens over.

#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/private_fund_widgets/fund_thumb.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace velk::platform {
class TimerFactory;
}

namespace velk::ui {

// Where fund pictures are saved. `save` gives the message to show (empty
// for none) and throws when saving fails.
class FundPictureSaver {
public:
    virtual ~FundPictureSaver() = default;
    virtual QCoro::Task<QString> save(QWidget* context, FundPictureBytes picture, QString fileName,
                                      std::optional<QRect> origin) = 0;
};

struct FundPictureViewOptions {
    QString title;
    QString saveLabel;
    QString fileName; // without extension
    QList<std::pair<QString, QString>> rows;
    // QR codes are drawn without smoothing so they stay sharp when enlarged.
    bool code = false;
    // The snack bar's timers (the program's own when none).
    platform::TimerFactory* timers = nullptr;
};

// The picture, contained on a white ground with corners of 16; the wheel
// zooms up to 5 times, a drag pans.
class FundZoomPicture final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal maxZoom = 5;
    FundZoomPicture(QImage image, bool code, QWidget* parent = nullptr);
    qreal zoom() const { return _zoom; }
    bool code() const { return _code; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage _image;
    bool _code;
    qreal _zoom = 1;
    QPointF _pan;
    QPointF _grab;
};

class FundPictureView final : public QDialog {
    Q_OBJECT
public:
    inline static const QString emptySentence =
        QStringLiteral("This picture could not be opened. Close it and try again.");
    inline static const QString failedSentence = QStringLiteral("The picture could not be saved.");

    FundPictureView(QWidget* context, std::shared_ptr<FundPictureRead> picture, FundPictureSaver& saver,
                    FundPictureViewOptions options);

    // The largest size over a window of `window`.
    static QSize sizeWithin(QSize window);
    // Waits for the picture and saves it; the outcome shows in a snack bar.
    QCoro::Task<void> _save();

private:
    void showPicture();

    QPointer<QWidget> _context;
    std::shared_ptr<FundPictureRead> _picture;
    FundPictureSaver& _saver;
    FundPictureViewOptions _options;
    QWidget* _middle;
    FundButton* _saveButton = nullptr;
};

// Opens the viewer over the window of `context`; completes when it closes.
QCoro::Task<void> showFundPicture(QWidget* context, std::shared_ptr<FundPictureRead> picture, FundPictureSaver& saver,
                                  FundPictureViewOptions options);

} // namespace velk::ui
