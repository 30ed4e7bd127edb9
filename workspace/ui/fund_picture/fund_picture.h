#pragma once

// Transfer-proof and bank QR pictures, made ready before a fund action
// carries them: decoded (EXIF orientation applied), stripped of every piece
// of metadata, flattened onto white, held to 2000 px on the longer side and
// encoded as a baseline JPEG that fits the size limit, shrinking by 0.85 per
// side when no quality fits.
//
// Qt's image classes live in its GUI library, which the logic layer does not
// link; the preparation therefore sits with the screens, and its JPEG encoder
// (which needs no Qt image) in the logic layer.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <stdexcept>
#include <string>

namespace velk::ui {

// The largest prepared picture: its base64 text stays within the 800,000
// characters a fund action takes.
inline constexpr qsizetype fundPictureLimit = 560'000;
// The largest file read at all.
inline constexpr qint64 fundPictureFileLimit = 64LL * 1024 * 1024;
// The largest picture decoded: width × height × 4 bytes.
inline constexpr qint64 fundPictureDecodeLimit = 1024LL * 1024 * 1024;

struct FundPicture {
    QByteArray bytes; // JPEG

    // Standard base64 with its closing "=", as the actions carry it.
    QByteArray base64() const { return bytes.toBase64(); }
};

// Why a picture could not be used; each kind has the sentence the member
// sees.
class FundPictureError : public std::runtime_error {
public:
    enum class Kind {
        notOpened, // the file could not be read, or is too large to read
        notPicture, // the bytes are no picture this build can use
        notReady,  // the picture could not be made ready (too large to decode, a worker failure)
    };
    FundPictureError(Kind kind, const std::string& what) : std::runtime_error(what), _kind(kind) {}
    Kind kind() const { return _kind; }
    QString sentence() const;

private:
    Kind _kind;
};

// The bytes of a chosen file: a regular file of at most 64 MiB, else
// FundPictureError notOpened, without reading it.
QByteArray readFundPictureFile(const QString& path);

// The preparation itself, on the calling thread. Throws FundPictureError
// notPicture ("Not a picture.") or notReady.
FundPicture prepareFundPictureNow(const QByteArray& bytes, qsizetype limit = fundPictureLimit);
// The same on a worker with its own copy of the bytes.
QCoro::Task<FundPicture> prepareFundPicture(QByteArray bytes, qsizetype limit = fundPictureLimit);

// A fresh image of the pixels alone: no text keys, no colour space.
QImage _pixelsOnly(const QImage& image);
// A side scaled and rounded half away from zero, held to 16..2000.
int _side(double side);
// The image at exactly `size`: area averaging when it shrinks, bilinear
// when it grows (Qt's smooth transformation does both).
QImage _sized(const QImage& image, QSize size);

} // namespace velk::ui
