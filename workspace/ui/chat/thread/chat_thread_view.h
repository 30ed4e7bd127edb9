#pragma once

// One open conversation: its history with the newest message at the bottom,
// the typing and error lines, and at the foot the composer or the bar that
// says why the member cannot write.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace velk::platform {
class Timer;
}

namespace velk::chat {
class ChatThread;
}

namespace velk::ui {

class ChangeBinding;
class ChatAttachments;
struct ChatRowContext;
class ChatComposer;
class ChatFundReads;
class ChatMessageMenu;
class ChatMessageList;

class ChatThreadView final : public QWidget {
    Q_OBJECT
public:
    // Older history is asked for this close to the oldest row.
    static constexpr int olderWithinPx = 160;
    inline static const QString loadingSentence = QStringLiteral("Loading chat…");

    explicit ChatThreadView(chat::ChatThread& thread, QWidget* parent = nullptr);
    ~ChatThreadView() override;

    // Shows another thread in this view: what belonged to the old one (reply
    // target, picked mentions, highlight, rows) goes; the typed text, the
    // emoji panel, a running recording or preparation and the attachment
    // views' state stay.
    void setThread(chat::ChatThread& thread);
    chat::ChatThread* thread() const;

    ChatMessageList* list() const { return _list; }
    ChatComposer* composer() const { return _composer; }
    ChatMessageMenu* messageMenu() const { return _menu; }
    ChatFundReads* fundReads() const { return _fundReads; }
    static constexpr int jumpMs = 220;
    static constexpr int highlightMs = 1'400;
    // Scrolls the row of a loaded message into the centre and flashes it for
    // 1,400 ms; a message that is not loaded does nothing.
    void showMessage(qint64 seq);
    std::optional<qint64> highlighted() const { return _highlighted; }

    // The closed bar's sentence, empty while the composer shows.
    static QString closedSentence(const chat::ChatThread& thread);

private:
    void threadChanged();
    void rebuild();
    void rebuildList();
    // The message rows' view of the thread, the member and the hooks.
    void updateRowContext();
    void setHighlighted(std::optional<qint64> seq);
    void rebuildEmpty();
    void rebuildClosed();
    void scrolled();
    QCoro::Task<void> unblock();
    QCoro::Task<void> join();

    QPointer<chat::ChatThread> _thread;
    QStackedLayout* _history = nullptr;
    QWidget* _spinner = nullptr;
    QWidget* _empty = nullptr;
    ChatMessageList* _list = nullptr;
    QLabel* _typing = nullptr;
    QWidget* _errorLine = nullptr;
    QLabel* _errorText = nullptr;
    QWidget* _closed = nullptr;
    ChatComposer* _composer = nullptr;
    QVBoxLayout* _foot = nullptr;
    ChangeBinding* _binding = nullptr;
    ChatAttachments* _attachments = nullptr;
    ChatMessageMenu* _menu = nullptr;
    ChatFundReads* _fundReads = nullptr;
    std::unique_ptr<ChatRowContext> _rowContext;
    std::optional<qint64> _highlighted;
    std::unique_ptr<platform::Timer> _highlightTimer;
    // The videos opening with progress, whose rows show a bar.
    QString _videoBars;
    QString _emptyStamp;
    QString _closedStamp;
};

} // namespace velk::ui
