#pragma once

// A member's new profile photo or cover picture, made ready before it is
// sent: the first frame decoded with its EXIF orientation applied to the
// pixels, transparency flattened onto white, a centred square (photo) or 2:1
// crop (cover), sized to 16..640 (photo) or 32..1600 wide (cover), and
// encoded as a 4:2:0 JPEG with no EXIF, ICC or comment segment that fits the
// byte limit: each size is tried at qualities 85 down to 46, and when none
// fits both sides shrink by a fifth down to the kind's smallest size.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace velk::workspace {

// The largest prepared picture.
inline constexpr qsizetype profilePictureMaxBytes = 320'000;
// The largest picture decoded at all (width × height × 4 bytes): a small
// file may declare 50,000 × 50,000 pixels.
inline constexpr qint64 profilePictureDecodeLimit = 512LL * 1024 * 1024;

struct ProfilePicture {
    QByteArray bytes; // JPEG
};

// The bytes are no picture that can be made ready; what() is "Not a picture.".
class ProfilePictureFormatError : public std::runtime_error {
public:
    ProfilePictureFormatError() : std::runtime_error("Not a picture.") {}
};

// Whether a kind is prepared as a cover; every other kind is a photo.
inline bool isProfileCover(const QString& kind) { return kind == QStringLiteral("cover"); }

// Where a picture of `size` is cropped and to what it is first sized.
struct ProfilePictureFrame {
    QRect crop;
    QSize target;
};
ProfilePictureFrame profilePictureFrame(QSize size, bool cover);

// The size tried when nothing fits at `size`; none when the kind's smallest
// size has been reached.
std::optional<QSize> profilePictureShrunk(QSize size, bool cover);

// One encoding tried, for a caller that wants to follow the loop.
struct ProfilePictureAttempt {
    QSize size;
    int quality = 0;
    qsizetype bytes = 0;
};

// The preparation on the calling thread. Throws ProfilePictureFormatError.
// `attempts`, when given, receives every encoding tried in order.
ProfilePicture prepareProfilePictureNow(const QByteArray& bytes, const QString& kind,
                                        qsizetype maxBytes = profilePictureMaxBytes,
                                        QList<ProfilePictureAttempt>* attempts = nullptr);

// The same on a worker with its own copies of the bytes and the kind; fails
// with ProfilePictureFormatError.
QCoro::Task<ProfilePicture> prepareProfilePicture(QByteArray bytes, QString kind,
                                                  qsizetype maxBytes = profilePictureMaxBytes);

} // namespace velk::workspace
