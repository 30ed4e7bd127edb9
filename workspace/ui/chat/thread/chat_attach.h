#pragma once

// Attaching a photo, a video or a file from a thread's composer: the file
// dialog, the size checks before and after preparation with their notices,
// the preparation itself, and the hand-over of the prepared media with the
// typed caption, the reply target and the picked mentions. A refusal or a
// failure leaves all three in the composer. Also the bar that shows a video's
// preparation.

// QPointer needs the whole type.
#include "workspace/core/chat/chat_thread.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace velk::ui {

class FeedFileChooser;

class ChatAttach final : public QObject {
    Q_OBJECT
public:
    // A picked photo may be this many times the photo limit before it is
    // prepared, a video this many times the video limit.
    static constexpr qint64 photoPickFactor = 8;
    static constexpr qint64 videoPickFactor = 16;
    inline static const QString failed = QStringLiteral("That could not be attached. Try again.");
    inline static const QString pictureUnreadable
        = QStringLiteral("This picture could not be prepared. To send it as it is, attach it as a file.");
    inline static const QString videoUnpreparable = QStringLiteral("This video could not be prepared. Try another one.");
    inline static const QString videoTooLarge = QStringLiteral("This video is too large to send.");
    // Linux matches file dialog patterns by case: both cases of each.
    static const QStringList& pictureExtensions();
    static const QStringList& videoExtensions();

    // What the composer gives up at a successful hand-over.
    struct Handover {
        QString caption;
        std::optional<chat::ChatMessage> reply;
        QList<chat::ChatMention> mentions;
    };

    // `host` shows the notices and its going away ends every step quietly.
    // The chooser is the feed's file dialog unless a test puts its own.
    explicit ChatAttach(QWidget* host, chat::ChatThread& thread, QObject* parent = nullptr);
    ~ChatAttach() override;

    void setThread(chat::ChatThread* thread) { _thread = thread; }
    void setChooser(std::shared_ptr<FeedFileChooser> chooser) { _chooser = std::move(chooser); }
    // Takes the caption (emptying the field), the reply target and the mentions.
    std::function<Handover()> take;

    bool attaching() const { return _attaching; }
    std::optional<double> videoProgress() const { return _videoProgress; }

    // The attach menu's value: "photo", "video" or anything else for a file.
    QCoro::Task<void> pick(QString kind);
    QCoro::Task<void> pickVideo();

Q_SIGNALS:
    // The attaching flag changed, and with it whether a video is prepared.
    void changed();
    // A video's preparation moved on.
    void progressed();
    // Media went to the thread: the list shows the newest.
    void handedOver();

private:
    // The notice to show; none after a hand-over or when the host went.
    QCoro::Task<std::optional<QString>> attachFile(bool photo);
    QCoro::Task<std::optional<QString>> attachVideo();
    // The notice when the thread no longer takes media, else the hand-over.
    std::optional<QString> handOver(chat::ChatOutgoing prepared);
    void setAttaching(bool attaching, std::optional<double> progress);
    void say(const std::optional<QString>& sentence);

    QPointer<QWidget> _host;
    QPointer<chat::ChatThread> _thread;
    std::shared_ptr<FeedFileChooser> _chooser;
    bool _attaching = false;
    std::optional<double> _videoProgress;
};

// "Preparing video… N%" above a thin bar, while a video is prepared.
class ChatVideoBar final : public QWidget {
    Q_OBJECT
public:
    explicit ChatVideoBar(ChatAttach& attach, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<ChatAttach> _attach;
    QLabel* _text = nullptr;
    QProgressBar* _bar = nullptr;
};

} // namespace velk::ui
