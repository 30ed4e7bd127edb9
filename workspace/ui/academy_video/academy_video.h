#pragma once

// The full-screen player of one academy video. Where videos play inside the
// program it resumes at the member's position and hands positions to the
// academy library while the video plays, pauses or ends, when the program
// leaves the foreground and when the player closes; elsewhere it offers to
// play the video in the browser.

#include "workspace/core/academy/academy_book.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/components/media/video_player.h"
#include "workspace/ui/view/navigator.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace velk::platform {
class UrlOpener;
}

namespace velk::workspace::academy {
class AcademyLibrary;
}

namespace velk::ui {
class NetworkPictures;
}

namespace velk::ui::academy {

using workspace::academy::AcademyBook;
using workspace::academy::AcademyLibrary;

// The clock text of a number of seconds: "m:ss" below an hour, "h:mm:ss" from it.
QString academyClock(qint64 seconds);

// Whether academy, chat and feed videos play inside the program: true on
// macOS, Android and iOS, false on Linux and Windows.
bool academyVideoPlaysHere();
// Tests set the rule for the rest of the process; none restores the platform's.
void setAcademyVideoPlaysHere(std::optional<bool> rule);

// Opens a video address in the browser; true when it was handed over. A
// throwing opener counts as a refusal.
QCoro::Task<bool> academyVideoOutside(platform::UrlOpener* opener, QUrl url);

struct AcademyVideoOptions {
    // Empty: the Qt Multimedia player.
    VideoPlayerFactory player;
    // Empty: academyVideoOutside with the opener found above the page.
    std::function<QCoro::Task<bool>(QUrl)> outside;
    // None: the library's client's lifecycle.
    platform::AppLifecycle* lifecycle = nullptr;
    // The cover of the browser offer; none shows a dark frame.
    QPointer<NetworkPictures> pictures;
};

class AcademyVideoStage;

class AcademyVideo final : public QWidget {
    Q_OBJECT
public:
    static inline const QString notOpened = QStringLiteral("This video could not be opened. Try again.");
    static inline const QString notPlayed = QStringLiteral("This video could not be played here.");
    static inline const QString stopped = QStringLiteral("This video stopped. Check the connection and try again.");

    AcademyVideo(AcademyLibrary& library, AcademyBook item, AcademyVideoOptions options = {},
                 QWidget* parent = nullptr);
    ~AcademyVideo() override;

    static Route* route(const QWidget* context, AcademyBook item, AcademyLibrary& library,
                        AcademyVideoOptions options = {});

    const AcademyBook& item() const { return _item; }
    VideoPlayer* player() const { return _player.get(); }
    QString message() const { return _message; }
    int kept() const { return _kept; }

    // The position in whole seconds, 1..pages.
    int second() const;
    bool ended() const;
    QCoro::Task<void> open();
    void toggle();
    void jump(int seconds);
    // Seeks where the member let go of the seek bar.
    QCoro::Task<void> seekBar(qint64 ms);
    QCoro::Task<void> outside();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The video's address with a fresh pass; none, with the sentence shown,
    // when no fresh pass can be had (or none when the page went away).
    QCoro::Task<std::optional<QUrl>> freshAddress();
    int begun() const;
    int startAt() const;
    std::optional<qint64> arrived(qint64 total) const;
    void keep(int second);
    void followPlayer();
    void lifecycleChanged(platform::AppLifecycle::State state);
    void release();
    void close();
    void refresh();
    void guarded(const std::function<void()>& step);

    QPointer<AcademyLibrary> _library;
    AcademyBook _item;
    AcademyVideoOptions _options;
    bool _playsHere;
    std::unique_ptr<VideoPlayer> _player;
    QString _message;
    bool _wasPlaying = false;
    int _kept = 0;
    std::optional<qint64> _dragging;

    AcademyVideoStage* _stage = nullptr;
    QWidget* _instead = nullptr;
    QLabel* _cover = nullptr;
    QLabel* _words = nullptr;
    QToolButton* _retry = nullptr;
    QToolButton* _outside = nullptr;
    QWidget* _controls = nullptr;
    QSlider* _seek = nullptr;
    QLabel* _clock = nullptr;
    QToolButton* _back = nullptr;
    QToolButton* _play = nullptr;
    QToolButton* _forward = nullptr;
};

} // namespace velk::ui::academy
