#pragma once

// A member's own post as a PNG picture: the post card drawn off-screen in a
// fixed look (the dark theme, fixed metrics, 420 wide at a pixel ratio of 3)
// and handed to the sharer, which on this desktop saves it through a save-file
// dialog.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velk::platform {
class Clock;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

inline constexpr int feedPictureWidth = 420;
inline constexpr qreal feedPictureRatio = 3.0;

// What the picture shows: the card in picture mode on the picture's own dark
// background, and the footer "feed-picture-foot" with the logo and the host.
// It carries platform settings of its own (no reduced motion, text scale 1),
// so the desktop's settings never change a picture.
class FeedPostPicture final : public QWidget {
    Q_OBJECT
public:
    FeedPostPicture(workspace::VelkStore* store, const Json& post, const Json& features, QWidget* parent = nullptr);
    ~FeedPostPicture() override;

    // Lays the view out at the picture's width, as if shown, without showing it.
    void layOut();
    // The picture's pixels at the picture ratio (1,260 wide).
    QImage render();
};

// The PNG bytes of the picture with the images held now, made at once; none
// when rendering or encoding failed.
std::optional<QByteArray> feedPictureBytes(workspace::VelkStore* store, const Json& post, const Json& features);

// The PNG bytes of the post's picture, or none when it could not be made (the
// context went away, rendering or encoding failed). The logo and, with the
// `badges` switch, the author's photo are warmed first, each for at most 3
// seconds on the store's timers; their failures are silent.
QCoro::Task<std::optional<QByteArray>> feedPostPicture(QWidget* context, workspace::VelkStore& store, Json post,
                                                       Json features);

// "quenzar-<market>-<yyyy>-<MM>-<dd>.png" on the broker day of `createdAt`,
// today's on `clock` when the post has none.
QString feedPictureName(const Json& post, const platform::Clock& clock);

// Delivers a picture; gives a sentence to show, or "" for nothing to say.
class FeedPictureSharer {
public:
    virtual ~FeedPictureSharer() = default;
    // `origin`: the global rectangle of the control that started the share.
    virtual QCoro::Task<QString> share(QWidget* context, QByteArray png, QString name, std::optional<QRect> origin) = 0;
};

// Asks where to save with a save-file dialog (opened without a nested event
// loop) and writes the file atomically: "Picture saved", or "" when cancelled.
class DeviceFeedPictureSharer final : public FeedPictureSharer {
public:
    QCoro::Task<QString> share(QWidget* context, QByteArray png, QString name, std::optional<QRect> origin) override;
};

// The sharer the program uses: the device's until replaced.
FeedPictureSharer& feedPictureSharer();
void setFeedPictureSharer(std::shared_ptr<FeedPictureSharer> sharer);
// Back to the device's sharer, between tests.
void resetFeedPictureSharer();

// Shares the member's own post as a picture, reporting in a snack bar:
// "The picture could not be made. Try again." without bytes, the sharer's
// sentence, or "The picture could not be shared. Try again." when the sharer
// failed. Another member's post does nothing.
QCoro::Task<void> shareFeedPostPicture(QWidget* context, workspace::VelkStore& store, Json post, Json features);

} // namespace velk::ui
