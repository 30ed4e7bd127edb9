#pragma once

// The member search of the chat's lists (the inbox and share to chat): 300 ms
// after the last edit the controller is asked for the text as typed, and only
// the answer to the newest text counts. A failure leaves no results and a note.

#include "workspace/core/chat/chat_records.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace velk::platform {
class Timer;
}

namespace velk::chat {
class ChatController;
}

namespace velk::ui {

class ChatMemberSearch final : public QObject {
    Q_OBJECT
public:
    static constexpr int pauseMs = 300;
    inline static const QString failedSentence = QStringLiteral("Search did not work. Check your connection.");

    // Whether the member's own profile stays among the results.
    enum class Own { kept, leftOut };

    // Timed on the controller's store's timers; a child of `parent`, whose
    // going away drops every answer still on its way.
    ChatMemberSearch(chat::ChatController& controller, Own own, QObject* parent);
    ~ChatMemberSearch() override;

    // The text-changed step: a blank text ends the search at once, any other
    // text waits for the pause and then asks.
    void typed(const QString& text);

    // None while no search is in force.
    const std::optional<QList<chat::ChatProfile>>& results() const { return _results; }
    bool searching() const { return _searching; }
    // The sentence that stands in for results after a failure.
    const QString& note() const { return _note; }
    // Results or an answer on its way: the search shows in place of the list.
    bool inForce() const { return _results.has_value() || _searching; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> ask(QString text, int generation);

    QPointer<chat::ChatController> _controller;
    Own _own;
    std::unique_ptr<platform::Timer> _pause;
    QString _text;
    std::optional<QList<chat::ChatProfile>> _results;
    bool _searching = false;
    QString _note;
    int _generation = 0;
};

} // namespace velk::ui
