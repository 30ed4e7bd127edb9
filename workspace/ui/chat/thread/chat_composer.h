#pragma once

// The foot of a thread view while the member may write: the mention list,
// the emoji panel, the reply bar, and the row with the attach menu, the emoji
// button, the text field and the send or voice button. It feeds the thread's
// typing signal and sends text with the picked mentions and the reply target.

#include "workspace/core/chat/chat_records.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QColor;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace velk::chat {
class ChatThread;
}

namespace velk::platform {
class Timer;
}

namespace velk::ui {

class ChatAttach;
class ChatRecordingBar;
class ChatVideoBar;
class ChatVoiceRecording;

// A round icon button of the composer's rows, 36 points with a 20-point glyph.
QToolButton* chatComposerButton(char32_t glyph, const QString& tooltip, const QString& key, const QColor& colour);

class ChatComposer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int searchPauseMs = 300;
    static constexpr int mostCandidates = 6;
    static constexpr int mostPicked = 5;
    static constexpr int shortestQuery = 2;
    static constexpr int longestQuery = 32;
    // The emoji panel's, in order.
    static const QStringList& emoji();

    explicit ChatComposer(chat::ChatThread& thread, QWidget* parent = nullptr);
    ~ChatComposer() override;

    QPlainTextEdit* field() const { return _field; }
    ChatVoiceRecording* recording() const { return _recording; }
    ChatAttach* attach() const { return _attachFlow; }
    // Shows another thread: the mention list closes, the picked mentions and
    // the reply target go; the text, the emoji panel and a running recording
    // or preparation stay.
    void setThread(chat::ChatThread& thread);
    // Replaces the selection, or appends; the caret goes after the text.
    void insert(const QString& text);
    // Sends the typed text, unless it is blank or the member may no longer
    // write: then text, reply target and mentions all stay.
    void send();

    void setReplyTarget(std::optional<chat::ChatMessage> message);
    const std::optional<chat::ChatMessage>& replyTarget() const { return _replyTo; }
    QList<chat::ChatMention> pickedMentions() const { return _picked; }
    QList<chat::ChatProfile> candidates() const { return _candidates; }

Q_SIGNALS:
    // A message, a voice clip or an attachment went to the thread: the list
    // shows the newest.
    void sent();
    void attachPicked(const QString& kind);
    void voiceRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void textChanged();
    void nameTyped();
    void closeNames();
    void pick(const chat::ChatProfile& profile);
    QCoro::Task<void> searchNames(QString query, int generation);
    void rebuild();
    void fitField();

    QPointer<chat::ChatThread> _thread;
    QVBoxLayout* _column = nullptr;
    QWidget* _names = nullptr;
    QWidget* _emojiPanel = nullptr;
    QWidget* _replying = nullptr;
    ChatVideoBar* _videoBar = nullptr;
    // The row of buttons and the field, and the bar that stands in for it
    // while a voice message records.
    QWidget* _row = nullptr;
    ChatRecordingBar* _recordingBar = nullptr;
    ChatVoiceRecording* _recording = nullptr;
    ChatAttach* _attachFlow = nullptr;
    QWidget* _attachBusy = nullptr;
    QToolButton* _attach = nullptr;
    QToolButton* _emojiButton = nullptr;
    QPlainTextEdit* _field = nullptr;
    QToolButton* _send = nullptr;
    QToolButton* _voice = nullptr;
    std::unique_ptr<platform::Timer> _pause;

    std::optional<chat::ChatMessage> _replyTo;
    QList<chat::ChatMention> _picked;
    QList<chat::ChatProfile> _candidates;
    // The mention being typed: its query and where its "@" stands.
    std::optional<QString> _query;
    int _at = -1;
    int _generation = 0;
    bool _cutting = false;
};

} // namespace velk::ui
