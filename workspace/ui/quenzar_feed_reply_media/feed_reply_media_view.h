#pragma once

// The media under a feed reply: a voice-note line bound to the shared voice
// player, or the GIF picture (stored on the service, or an animated picture
// at KLIPY's media hosts shown with its still preview until it plays).

#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/ui/components/support/component_support.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QMovie;
class QToolButton;

namespace velk::workspace {
class FeedMediaBook;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class NetworkPictures;

// The box of a reply's GIF: width ÷ height (4:3 without a size) held to
// 0.5..3, 180 high, or 240 wide when 180 high would be wider.
QSize feedReplyGifBox(qint64 width, qint64 height);

// The placeholder of a GIF that is not shown: "GIF" in the middle.
void paintGifUnshown(QPainter& painter, const QRectF& box, const VelkTheme& theme);

class GifUnshown final : public QWidget {
    Q_OBJECT
public:
    explicit GifUnshown(int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A GIF picture from the shared picture loader, scaled to cover its box: the
// animation once its first frame is there, the still `fallback` until then,
// and the placeholder when there is nothing to show or the picture failed.
// The pictures are held under identities, so a renewed address keeps the last
// frame on screen.
class FeedGifPicture final : public QWidget {
    Q_OBJECT
public:
    struct Source {
        QString identity;
        std::optional<QUrl> address;
    };

    FeedGifPicture(NetworkPictures* pictures, int height, QWidget* parent = nullptr);

    // A KLIPY picture: its animation with its preview, each only when its
    // address passes the check for its hosts.
    static FeedGifPicture* library(NetworkPictures* pictures, const workspace::FeedReplyMedia& media, int height,
                                   const QStringList& hosts = workspace::feedGifMediaHosts(), QWidget* parent = nullptr);

    void setSource(Source source);
    void setFallback(Source fallback);
    // Corners of the picture's clip.
    void setRadius(qreal radius);

    enum class Shows { unshown, fallback, picture };
    Shows shows() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _finished(const QString& identity);

    QPointer<NetworkPictures> _pictures;
    Source _source;
    std::optional<Source> _fallback;
    QPointer<QMovie> _movie;
    qreal _radius = 0;
};

// One voice-note line: play or pause, the progress and the time, from the
// shared voice player's state whenever it changes. No seeking.
class FeedVoiceLine final : public ThemedWidget {
    Q_OBJECT
public:
    FeedVoiceLine(QString clipKey, qint64 durationMs, std::function<void()> onPlay, QWidget* parent = nullptr);

    bool playing() const;
    double progress() const;
    QString timeText() const;
    QToolButton* button() const { return _button; }

    QSize sizeHint() const override;

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _follow();

    QString _clip;
    qint64 _durationMs;
    QToolButton* _button;
};

class FeedReplyMediaView final : public ThemedWidget {
    Q_OBJECT
public:
    static inline const QString playFailed = QStringLiteral("Could not be played. Try again.");

    FeedReplyMediaView(workspace::VelkStore& store, workspace::FeedReplyMedia media, QWidget* parent = nullptr);

    const workspace::FeedReplyMedia& media() const { return _media; }
    QString playError() const { return _error; }
    FeedVoiceLine* voiceLine() const { return _voice; }
    FeedGifPicture* picture() const { return _picture; }
    // The GIF's box; empty for a voice note.
    QSize box() const;

    QCoro::Task<void> play();

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _bookChanged();

    QPointer<workspace::VelkStore> _store;
    QPointer<workspace::FeedMediaBook> _book;
    workspace::FeedReplyMedia _media;
    QString _error;
    FeedVoiceLine* _voice = nullptr;
    QLabel* _errorLabel = nullptr;
    QWidget* _gifBox = nullptr;
    FeedGifPicture* _picture = nullptr;
};

} // namespace velk::ui
