#pragma once

// How a message's attachment shows in the thread and what touching it does:
// a picture as a sized preview that opens a full-size viewer, a voice clip as
// a play button, a seek slider and a clock driven by the shared voice player,
// a video as a thumbnail tile (or a file row) that downloads and plays it in
// the program, and any other file as a row that opens it outside. Media
// addresses carry the thread's media pass: they are never logged or shown,
// and pictures are cached by media key, never by address.

// QPointer needs the whole types.
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/chat/chat_records.h"
#include "workspace/ui/components/media/video_player.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class QSlider;
class QToolButton;
class QLabel;

namespace velk::workspace {
class VelkStore;
}

namespace velk::chat {
class ChatThread;
}

namespace velk::ui {

struct ChatRowContext;
struct VelkTheme;

// The attachment side of a thread view: its three pieces of view state and
// the actions on attachments. The state lives as long as the view, also
// across thread changes; every action cleans up after a failure, so a second
// touch tries again.
class ChatAttachments final : public QObject {
    Q_OBJECT
public:
    inline static const QString voiceFailed = QStringLiteral("This voice message could not be played.");
    inline static const QString videoFailed = QStringLiteral("This video could not be opened. Try again in a moment.");
    inline static const QString openFailed = QStringLiteral("This attachment could not be opened. Try again in a moment.");

    // `host` is the view: its going away ends every action quietly, and
    // attachments open outside through the nearest UrlOpenerScope above it.
    // The notice shows sentences; `makePlayer` makes the in-program video
    // player (Qt Multimedia when none).
    ChatAttachments(QWidget* host, std::function<void(const QString&)> notice, VideoPlayerFactory makePlayer = {},
                    QObject* parent = nullptr);

    void setThread(chat::ChatThread* thread) { _thread = thread; }
    chat::ChatThread* thread() const { return _thread; }

    const QSet<QString>& voiceDownloads() const { return _voiceDownloads; }
    const std::optional<std::pair<QString, double>>& draggedVoice() const { return _dragged; }
    const QHash<QString, std::optional<double>>& videoOpenings() const { return _videoOpenings; }
    void dragVoice(const QString& key, double fraction);

    void openOutside(const chat::ChatAttachment& attachment);
    // The full-size picture viewer; nothing without a media address.
    void view(const chat::ChatAttachment& attachment);
    QCoro::Task<void> seekVoice(QString key, qint64 length, double fraction);
    QCoro::Task<void> playVoice(chat::ChatAttachment attachment);
    QCoro::Task<void> playVideo(chat::ChatAttachment attachment);

Q_SIGNALS:
    // A piece of view state changed: attachment views redraw.
    void changed();

private:
    bool mounted() const { return !_host.isNull(); }
    void say(const QString& sentence);

    QPointer<QWidget> _host;
    QPointer<chat::ChatThread> _thread;
    std::function<void(const QString&)> _notice;
    VideoPlayerFactory _makePlayer;
    QSet<QString> _voiceDownloads;
    std::optional<std::pair<QString, double>> _dragged;
    QHash<QString, std::optional<double>> _videoOpenings;
};

// A tinted box (the text colour at 6 %) with a 22-px icon in the outline
// colour, centred; `radius` rounds it.
void paintChatPlaceholder(QPainter& painter, const QRectF& box, const QWidget* context, char32_t icon, qreal radius);
// The icon of an attachment kind: voice, video, else file.
char32_t chatKindIcon(const QString& kind);

// A rounded row (radius 14) at most 230 wide: the 22-px icon, the title in
// one line and the subtitle; a 3-px bar below while `progress` is given.
class ChatFileRow final : public QWidget {
    Q_OBJECT
public:
    ChatFileRow(QString subtitle, char32_t icon, bool mine, QString title, std::function<void()> onTap = {},
                std::optional<double> progress = std::nullopt, QWidget* parent = nullptr);

    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }
    std::optional<double> progress() const { return _progress; }
    // The height of a row in the fonts of `theme`, with or without its bar.
    static int heightFor(const VelkTheme& theme, bool withProgress);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _subtitle;
    char32_t _icon;
    bool _mine;
    QString _title;
    std::function<void()> _onTap;
    std::optional<double> _progress;
};

// A picture or video box of `_pictureSize`, radius 12, with the network
// picture of `identity` (read from `address`) scaled to cover it. While it
// loads, and without an address, the placeholder with `waiting`; after a
// failure the placeholder with `failed`. A video tile adds the play badge or
// the opening ring, and the clock label.
class ChatMediaTile final : public QWidget {
    Q_OBJECT
public:
    struct Video {
        QString clock;
        // Opening: the ring, filling with the fraction or spinning without one.
        bool opening = false;
        std::optional<double> fraction;
    };

    ChatMediaTile(workspace::VelkStore* store, QString identity, std::optional<QUrl> address, QSizeF size,
                  char32_t waiting, char32_t failed, std::optional<Video> video, std::function<void()> onTap,
                  QWidget* parent = nullptr);
    ~ChatMediaTile() override;

    // The picture is painted (not a placeholder).
    bool showsPicture() const;
    bool failed() const;
    QSize sizeHint() const override { return _size; }
    QSize minimumSizeHint() const override { return _size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<workspace::VelkStore> _store;
    QString _identity;
    QSize _size;
    char32_t _waiting;
    char32_t _failed;
    std::optional<Video> _video;
    std::function<void()> _onTap;
    QWidget* _ring = nullptr;
};

// The voice row, redrawn whenever the shared player or the view state moves.
class ChatVoiceRow final : public QWidget {
    Q_OBJECT
public:
    // The play button and the 40-point slider between 2-point margins.
    static constexpr int rowHeight = 44;

    ChatVoiceRow(ChatAttachments& attachments, chat::ChatAttachment attachment, bool mine, QWidget* parent = nullptr);

    QToolButton* playButton() const { return _play; }
    QSlider* slider() const { return _slider; }
    QString clock() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<ChatAttachments> _attachments;
    chat::ChatAttachment _attachment;
    bool _mine;
    QToolButton* _play = nullptr;
    QWidget* _fetching = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _clock = nullptr;
    qint64 _length = 0;
};

// The content of a message with an attachment: the quote frame, the view of
// its kind and the caption bubble 3 px below, aligned to the message's side.
QWidget* chatAttachment(const ChatRowContext& context, const chat::ChatMessage& message, bool mine,
                        QWidget* quote);
// What of the view state changes its height: a video row's progress bar.
QString chatAttachmentStamp(const ChatRowContext& context, const chat::ChatMessage& message);
// Its height with a quote block of `quoteHeight` (0: none), worked out
// without making it.
int chatAttachmentHeight(const ChatRowContext& context, const chat::ChatMessage& message, int quoteHeight,
                         const VelkTheme& theme);

} // namespace velk::ui
