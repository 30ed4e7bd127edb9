/*
 * Delays, sends and filters a member search for the lists that show it. Each edit goes through
 * typed(), which restarts the pause and raises the generation; the timeout then hands ask() the
 * text and that number. After its await, ask() keeps the answer only if its number is still the
 * newest.
 */
#include "workspace/ui/chat/chat_member_search.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"

namespace velk::ui {

ChatMemberSearch::ChatMemberSearch(chat::ChatController& controller, Own own, QObject* parent)
    : QObject(parent), _controller(&controller), _own(own)
{
    _pause = controller.store().timers().createTimer(this);
    _pause->setSingleShot(true);
    connect(_pause.get(), &platform::Timer::timeout, this, [this] { (void)ask(_text, _generation); });
}

ChatMemberSearch::~ChatMemberSearch() = default;

void ChatMemberSearch::typed(const QString& text)
{
    _pause->stop();
    // Raised for a blank text too, so that an answer still on its way cannot bring results back
    // into a cleared search.
    ++_generation;
    _text = text;
    if (text.trimmed().isEmpty()) {
        _results.reset();
        _searching = false;
        _note.clear();
    } else {
        // Earlier results stay readable until the new answer replaces them.
        _searching = true;
        _pause->start(pauseMs);
    }
    Q_EMIT changed();
}

QCoro::Task<void> ChatMemberSearch::ask(QString text, int generation)
{
    const QPointer<ChatMemberSearch> self(this);
    if (!_controller) {
        co_return;
    }
    std::optional<QList<chat::ChatProfile>> found;
    try {
        QCoro::Task<QList<chat::ChatProfile>> asking = _controller->search(text);
        found = co_await std::move(asking);
    } catch (...) {
    }
    // `self` comes first: the members cannot be read once the object is gone.
    if (!self || generation != _generation || !_controller) {
        co_return;
    }
    QList<chat::ChatProfile> results = found.value_or(QList<chat::ChatProfile>{});
    if (_own == Own::leftOut && _controller->me()) {
        const QString own = _controller->me()->profile.id;
        results.removeIf([&own](const chat::ChatProfile& profile) { return profile.id == own; });
    }
    _results = std::move(results);
    _searching = false;
    _note = found ? QString() : failedSentence;
    Q_EMIT changed();
}

} // namespace velk::ui

#include "moc_chat_member_search.cpp"
