#pragma once

// Picture thumbnails of the fund: the dashed empty frame, and a thumbnail
// that follows one pending read of picture bytes.

#include "workspace/ui/components/support/component_support.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velk::ui {

// Picture bytes as the service sent them, with their type.
struct FundPictureBytes {
    QByteArray bytes;
    QString mime;
};

// One read of a picture: pending until finish() brings bytes or none (a
// failed or empty read). Shared by everything that shows the picture.
class FundPictureRead final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool finished() const { return _finished; }
    // The bytes once finished; none for a read that ended without a picture.
    const std::optional<FundPictureBytes>& result() const { return _result; }
    // Ends the read; later calls are ignored.
    void finish(std::optional<FundPictureBytes> result);

Q_SIGNALS:
    void done();

private:
    bool _finished = false;
    std::optional<FundPictureBytes> _result;
};

// The dashes of the empty frame: along each contour of `path`, the pieces
// from d to min(d + 3, contour length) for d = 0, 6, 12, ... Every contour
// starts its own dashes, which a pen's dash pattern would not do.
std::vector<QPolygonF> fundDashes(const QPainterPath& path);

// The rectangle inset by half a pixel with its corners rounded, stroked in
// one-pixel dashes of the colour.
class DashedFrame final : public QWidget {
    Q_OBJECT
public:
    DashedFrame(const QColor& colour, qreal radius, QWidget* parent = nullptr);

    QColor colour() const { return _colour; }
    qreal radius() const { return _radius; }
    // Repaints only when the value changes.
    void setColour(const QColor& colour);
    void setRadius(qreal radius);

    static void paint(QPainter& painter, const QRectF& rect, const QColor& colour, qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _colour;
    qreal _radius;
};

struct FundThumbOptions {
    int width = 84;
    int height = 84;
    int padding = 0;
    qreal radius = 8;
    char32_t icon = 0; // the placeholder glyph; the picture glyph when 0
    Qt::AspectRatioMode fit = Qt::KeepAspectRatio;
    std::function<void()> tap;
    QString key;
};

// A picture thumbnail. Without a read: the dashed frame and the placeholder
// icon. With one: a white bordered box that shows the placeholder while the
// read runs, the picture once its bytes decode, or the picture-unavailable
// icon for a read without a picture or bytes that do not decode. A new read
// keeps the last picture on screen until its own bytes have decoded.
class FundThumb final : public ThemedWidget {
    Q_OBJECT
public:
    enum class Showing { empty, waiting, picture, unavailable };

    FundThumb(std::shared_ptr<FundPictureRead> read, const FundThumbOptions& options = {}, QWidget* parent = nullptr);

    Showing showing() const { return _showing; }
    const QImage& image() const { return _image; }
    DashedFrame* frame() const { return _frame; }
    // Follows another read (none for the empty frame).
    void setRead(std::shared_ptr<FundPictureRead> read);
    // The glyph shown now (0 while a picture shows).
    char32_t shownIcon() const;

    QSize sizeHint() const override { return {_options.width, _options.height}; }

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void decode(const QByteArray& bytes);

    std::shared_ptr<FundPictureRead> _read;
    FundThumbOptions _options;
    DashedFrame* _frame = nullptr;
    Showing _showing = Showing::empty;
    QImage _image;
    quint64 _generation = 0;
};

} // namespace velk::ui
