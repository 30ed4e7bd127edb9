/*
 * Lets the user write into a chat thread: text with emoji and mentions, replies, attachments and
 * voice messages. Handlers change the state and then call rebuild(), which derives what is shown
 * from the thread, the field and the recording and attach helpers. Typing passes through
 * textChanged() to nameTyped(), which starts a pause; when it ends, searchNames() fetches
 * candidates and pick() writes the chosen name into the text. A generation counter voids searches
 * that were overtaken. The reply target is moved out by whichever path takes it first, so it is
 * used once.
 */
#include "workspace/ui/chat/thread/chat_composer.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/thread/chat_attach.h"
#include "workspace/ui/chat/thread/chat_quote.h"
#include "workspace/ui/chat/thread/chat_voice_recording.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/chat/chat_topics_view.h"
#include "workspace/ui/components/controls/busy_ring.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

constexpr int mentionRowHeight = 44;
// Four rows of 44; more candidates do not make the list any higher.
constexpr int mentionListHeight = 176;
// Thirty emoji in eight columns make four rows. Less the margins of 4 above and below, 104 px
// remain, 26 for each row; a longer set needs a new height here.
constexpr int emojiPanelHeight = 112;
constexpr int emojiColumns = 8;
constexpr int mostLines = 4;

} // namespace

// The button is returned without a parent, for the caller's layout to adopt. The colour is fixed
// in the icon, so a change of state needs a new icon, as rebuild() does. The tooltip doubles as
// the accessible name because the button shows no text.
QToolButton* chatComposerButton(char32_t glyph, const QString& tooltip, const QString& key, const QColor& colour)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(glyphIcon(glyph, colour));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    return button;
}

const QStringList& ChatComposer::emoji()
{
    static const QStringList all = [] {
        // Each entry is a list because some emoji take two code points: 0xFE0F after a sign asks
        // for its colour form. The order matters, as a cell's key and its place in the grid both
        // come from the index.
        const QList<QList<char32_t>> points{
            {0x1F600}, {0x1F602}, {0x1F642}, {0x1F609}, {0x1F60D}, {0x1F914}, {0x1F60E}, {0x1F622},
            {0x1F62E}, {0x1F621}, {0x1F64F}, {0x1F44D}, {0x1F44E}, {0x1F44F}, {0x1F4AA}, {0x1F91D},
            {0x1F525}, {0x1F680}, {0x1F4AF}, {0x2705},  {0x274C},  {0x26A0, 0xFE0F}, {0x1F4C8}, {0x1F4C9},
            {0x1F4B0}, {0x1F3AF}, {0x23F0},  {0x2615},  {0x2764, 0xFE0F}, {0x1F389}};
        QStringList texts;
        for (const QList<char32_t>& one : points) {
            texts.append(QString::fromUcs4(one.constData(), one.size()));
        }
        return texts;
    }();
    return all;
}

ChatComposer::ChatComposer(chat::ChatThread& thread, QWidget* parent) : QWidget(parent), _thread(&thread)
{
    setObjectName(QStringLiteral("chat-composer"));
    const VelkTheme& theme = themeOf(this);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    // The emoji panel: stays open after a tap.
    _emojiPanel = new QWidget(this);
    _emojiPanel->setObjectName(QStringLiteral("chat-emoji-panel"));
    _emojiPanel->setFixedHeight(emojiPanelHeight);
    auto* grid = new QGridLayout(_emojiPanel);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setSpacing(0);
    for (int i = 0; i < emoji().size(); ++i) {
        auto* cell = new QToolButton(_emojiPanel);
        cell->setObjectName(QStringLiteral("chat-emoji-") + QString::number(i));
        cell->setAutoRaise(true);
        cell->setText(emoji().at(i));
        QFont large = cell->font();
        large.setPixelSize(20);
        cell->setFont(large);
        cell->setStyleSheet(QStringLiteral("color: %1;").arg(theme.ink().name()));
        // A tap on a cell must not pull the focus out of the text field.
        cell->setFocusPolicy(Qt::NoFocus);
        const QString chosen = emoji().at(i);
        connect(cell, &QToolButton::clicked, this, [this, chosen] { insert(chosen); });
        // Filled row by row: index 21 lands in row 2, column 5.
        grid->addWidget(cell, i / emojiColumns, i % emojiColumns);
    }
    _emojiPanel->hide();
    _column->addWidget(_emojiPanel);

    // The helpers come before their bars, which take them by reference, and before the first
    // rebuild(), which asks both of them for their state.
    _recording = new ChatVoiceRecording(this, thread, this);
    _attachFlow = new ChatAttach(this, thread, this);
    _videoBar = new ChatVideoBar(*_attachFlow, this);
    _column->addWidget(_videoBar);

    _row = new QWidget(this);
    _row->setObjectName(QStringLiteral("chat-compose-row"));
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(2);
    _attach = chatComposerButton(icons::paperclip, QStringLiteral("Attach"), QStringLiteral("chat-attach"), theme.muted());
    connect(_attach, &QToolButton::clicked, this, [this] {
        // The menu answers later, when the composer may be gone. No value means it was closed
        // without a choice.
        const QPointer<ChatComposer> self(this);
        QList<PopupMenuItem> items{{.value = QStringLiteral("photo"), .text = QStringLiteral("Photo")},
                                   {.value = QStringLiteral("video"), .text = QStringLiteral("Video")},
                                   {.value = QStringLiteral("file"), .text = QStringLiteral("File")}};
        QCoro::Task<std::optional<QString>> asking
            = showPopupMenu(this, _attach->mapToGlobal(_attach->rect().topLeft()), std::move(items));
        QCoro::connect(std::move(asking), this, [self](const std::optional<QString>& chosen) {
            if (self && chosen) {
                Q_EMIT self->attachPicked(*chosen);
            }
        });
    });
    // While a pick is read and prepared the button turns and takes no press.
    _attachBusy = new BusyRing(18, 2, {}, _attach);
    // The ring lies on the button outside any layout, so it is centred by hand. The button's fixed
    // size keeps the position right.
    _attachBusy->move((_attach->width() - _attachBusy->width()) / 2, (_attach->height() - _attachBusy->height()) / 2);
    _attachBusy->hide();
    row->addWidget(_attach, 0, Qt::AlignBottom);
    _emojiButton = chatComposerButton(icons::smile, QStringLiteral("Emoji"), QStringLiteral("chat-emoji"), theme.muted());
    connect(_emojiButton, &QToolButton::clicked, this, [this] {
        _emojiPanel->setVisible(!_emojiPanel->isVisible());
        rebuild();
    });
    row->addWidget(_emojiButton, 0, Qt::AlignBottom);

    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("chat-compose"));
    _field->setPlaceholderText(QStringLiteral("Message"));
    _field->setTabChangesFocus(true);
    _field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets eventFilter() see Enter and Escape before the field handles them.
    _field->installEventFilter(this);
    row->addWidget(_field, 1, Qt::AlignBottom);
    _send = chatComposerButton(icons::send, QStringLiteral("Send"), QStringLiteral("chat-send"), theme.scheme.primary);
    connect(_send, &QToolButton::clicked, this, [this] { send(); });
    row->addWidget(_send, 0, Qt::AlignBottom);
    _voice = chatComposerButton(icons::mic, QStringLiteral("Record a voice message"), QStringLiteral("chat-voice"),
                            theme.muted());
    connect(_voice, &QToolButton::clicked, this, [this] { Q_EMIT voiceRequested(); });
    row->addWidget(_voice, 0, Qt::AlignBottom);
    _column->addWidget(_row);
    _recordingBar = new ChatRecordingBar(*_recording, this);
    _recordingBar->hide();
    _column->addWidget(_recordingBar);

    connect(this, &ChatComposer::voiceRequested, _recording, [this] { (void)_recording->start(); });
    connect(this, &ChatComposer::attachPicked, _attachFlow, [this](const QString& kind) { (void)_attachFlow->pick(kind); });
    // Taking the reply leaves the member empty, so the next message does not answer the same one
    // again.
    _recording->takeReply = [this] { return std::exchange(_replyTo, std::nullopt); };
    // Hands the attachment everything that was typed for it. Reply and mentions are moved out
    // before the field is cleared, because clearing a text runs textChanged() and with it a
    // rebuild, which should already find them gone.
    _attachFlow->take = [this] {
        ChatAttach::Handover given{.caption = _field->toPlainText(),
                                   .reply = std::exchange(_replyTo, std::nullopt),
                                   .mentions = std::exchange(_picked, {})};
        closeNames();
        _field->clear();
        return given;
    };
    connect(_recording, &ChatVoiceRecording::handedOver, this, &ChatComposer::sent);
    connect(_attachFlow, &ChatAttach::handedOver, this, &ChatComposer::sent);
    connect(_recording, &ChatVoiceRecording::changed, this, [this] { rebuild(); });
    connect(_attachFlow, &ChatAttach::changed, this, [this] { rebuild(); });

    _pause = thread.controller().store().timers().createTimer(this);
    _pause->setSingleShot(true);
    connect(_pause.get(), &platform::Timer::timeout, this, [this] {
        // The query and the generation are read when the pause ends, not when it began, so the
        // search is for the latest text.
        if (_query) {
            (void)searchNames(*_query, _generation);
        }
    });
    connect(_field, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
    // Moving the caret changes the query even when the text stays, since a query runs from the @
    // to the caret. During a cut the caret jumps about, and those moves are ignored.
    connect(_field, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!_cutting) {
            nameTyped();
            rebuild();
        }
    });
    fitField();
    rebuild();
    // Writing starts at once when the composer first shows.
    QMetaObject::invokeMethod(_field, [field = QPointer<QPlainTextEdit>(_field)] {
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
        }
    }, Qt::QueuedConnection);
}

ChatComposer::~ChatComposer() = default;

// Replaces the selection if there is one; otherwise the text goes to the end, wherever the caret
// stands.
void ChatComposer::insert(const QString& text)
{
    QTextCursor cursor = _field->textCursor();
    if (!cursor.hasSelection()) {
        cursor.movePosition(QTextCursor::End);
    }
    cursor.insertText(text);
    _field->setTextCursor(cursor);
    _field->setFocus(Qt::OtherFocusReason);
}

void ChatComposer::textChanged()
{
    // Replacing the text below emits this same signal again; the flag keeps the cut from calling
    // itself.
    if (_cutting || !_thread) {
        return;
    }
    // Typed or pasted beyond the limit: cut there, never inside a pair.
    const int limit = int(std::clamp<qint64>(_thread->controller().bodyLimit(), 1, chat::ChatHome::longestBodyLimit));
    const QString text = _field->toPlainText();
    if (text.size() > limit) {
        _cutting = true;
        // The caret is remembered because setPlainText() puts it back to the start. It is limited
        // a second time afterwards, as the cut can end short of the limit: with a limit of 10 and
        // a pair across that border 9 units remain, and a caret of 10 becomes 9.
        const int caret = std::min(_field->textCursor().position(), limit);
        _field->setPlainText(chatCutText(text, limit));
        QTextCursor cursor = _field->textCursor();
        cursor.setPosition(std::min(caret, int(_field->toPlainText().size())));
        _field->setTextCursor(cursor);
        _cutting = false;
    }
    // An emptied field, as after sending, does not count as typing.
    if (!_field->toPlainText().isEmpty()) {
        _thread->typing();
    }
    fitField();
    // Before the rebuild, so that a list whose query no longer holds is gone in the same pass.
    nameTyped();
    rebuild();
}

void ChatComposer::fitField()
{
    // One to four lines, then the field scrolls. What the field draws around
    // its text (frame, the theme's padding) is known once it is laid out.
    const QFontMetrics metrics(_field->font());
    int lines = 0;
    // Counts lines as they are shown, not paragraphs: one paragraph wrapped into two lines plus a
    // short one give 3. A block not laid out yet counts as one.
    for (QTextBlock block = _field->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    // Decided before the clamp below, which would hide that there are more than four lines.
    _field->setVerticalScrollBarPolicy(lines > mostLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    lines = std::clamp(lines, 1, mostLines);
    // While hidden the real frame cannot be measured, so an estimate stands in until showEvent()
    // has the field fitted again.
    const int around = _field->isVisible() ? _field->height() - _field->viewport()->height()
                                           : 2 * _field->frameWidth() + 16;
    // With a line spacing of 18, a document margin of 4 and 18 px around, six lines are clamped to
    // four and give 72 + 8 + 18 = 98.
    _field->setFixedHeight(lines * metrics.lineSpacing() + int(2 * _field->document()->documentMargin()) + around);
}

void ChatComposer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Measured again once the field has its real frame.
    QMetaObject::invokeMethod(this, [self = QPointer<ChatComposer>(this)] {
        if (self) {
            self->fitField();
        }
    }, Qt::QueuedConnection);
}

// Decides whether the caret stands in an unfinished mention and, if so, schedules a search for it.
// It runs after changes of the text and of the caret, so it must stand being called twice for one
// key.
void ChatComposer::nameTyped()
{
    if (!_thread) {
        return;
    }
    const QTextCursor cursor = _field->textCursor();
    const QString text = _field->toPlainText();
    const auto qualifies = [&]() -> std::optional<QString> {
        // Mentions are offered only in threads without a single peer, while writing is allowed and
        // there is room for another pick.
        if (_thread->peer() || !_thread->canWrite() || cursor.hasSelection() || _picked.size() >= mostPicked) {
            return std::nullopt;
        }
        const QString before = text.left(cursor.position());
        const int at = int(before.lastIndexOf(QLatin1Char('@')));
        // The @ must open the text or follow white space, so an address like a@b starts no search.
        if (at < 0 || (at > 0 && !before.at(at - 1).isSpace())) {
            return std::nullopt;
        }
        const QString query = before.mid(at + 1);
        // Spaces inside are allowed, for names of several words. The lower limit counts the
        // trimmed text, so blanks alone never reach it, while the upper one counts everything.
        if (query.trimmed().size() < shortestQuery || query.size() > longestQuery || query.startsWith(QLatin1Char(' '))
            || query.contains(QLatin1Char('\n'))) {
            return std::nullopt;
        }
        // After a pick the caret stands behind "@Anna ", which would otherwise count as a new
        // query and reopen the list at once.
        for (const chat::ChatMention& mention : _picked) {
            if (query.startsWith(mention.name)) {
                return std::nullopt;
            }
        }
        _at = at;
        return query;
    };
    const std::optional<QString> query = qualifies();
    if (!query) {
        closeNames();
        return;
    }
    // The second call for the same key ends here and leaves the running pause or the shown
    // candidates alone.
    if (_query == query) {
        return;
    }
    _query = query;
    _pause->stop();
    // Each change voids a search under way and starts the pause anew, so only a rest in typing
    // leads to a request. The old candidates stay on screen until the new answer replaces them.
    ++_generation;
    _pause->start(searchPauseMs);
}

// Ends the current mention without touching the ones already picked. Raising the generation makes
// a running search drop its answer. The list on screen goes only with the next rebuild(), which is
// left to the caller.
void ChatComposer::closeNames()
{
    _pause->stop();
    ++_generation;
    _query.reset();
    _at = -1;
    _candidates.clear();
}

// The query is taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> ChatComposer::searchNames(QString query, int generation)
{
    const QPointer<ChatComposer> self(this);
    if (!_thread) {
        co_return;
    }
    chat::ChatController& controller = _thread->controller();
    QList<chat::ChatProfile> found;
    try {
        QCoro::Task<QList<chat::ChatProfile>> asking = controller.search(query);
        found = co_await std::move(asking);
    } catch (...) {
        // A failed search shows no candidates and no message.
    }
    // The composer may have been destroyed while waiting, so self is checked before any member is
    // read. A changed generation means that the user typed on or closed the list.
    if (!self || generation != _generation || !_thread) {
        co_return;
    }
    // While the own profile is unknown the id is empty, and nobody is left out as oneself.
    const QString me = _thread->controller().me() ? _thread->controller().me()->profile.id : QString();
    // Cleared also when nothing was found or the search failed, which takes an old list off the
    // screen.
    _candidates.clear();
    for (const chat::ChatProfile& profile : found) {
        const bool picked = std::any_of(_picked.cbegin(), _picked.cend(),
                                        [&](const chat::ChatMention& mention) { return mention.id == profile.id; });
        if (profile.id != me && !picked && _candidates.size() < mostCandidates) {
            _candidates.append(profile);
        }
    }
    rebuild();
}

void ChatComposer::pick(const chat::ChatProfile& profile)
{
    const QString text = _field->toPlainText();
    // The list can outlast its query, so a late tap may find no mention to complete.
    if (!_query || _at < 0 || text.size() < _at) {
        return;
    }
    // Copied because closeNames() below resets _at. The range from the @ to the caret is replaced:
    // in "Hi @an" it is 3 to 6, and picking Anna gives "Hi @Anna ".
    const int at = _at;
    const int end = std::clamp(_field->textCursor().position(), at, int(text.size()));
    const auto same = std::find_if(_picked.begin(), _picked.end(),
                                   [&](const chat::ChatMention& mention) { return mention.id == profile.id; });
    // A person picked twice stays one entry under the latest name, so an id is never listed
    // double.
    if (same != _picked.end()) {
        same->name = profile.name;
    } else {
        _picked.append(chat::ChatMention{.id = profile.id, .name = profile.name});
    }
    closeNames();
    QTextCursor cursor = _field->textCursor();
    cursor.setPosition(at);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // The pick must already be in _picked here: the insertion runs nameTyped(), which recognises
    // the name there and starts no new search.
    cursor.insertText(QStringLiteral("@") + profile.name + QLatin1Char(' '));
    _field->setTextCursor(cursor);
    _field->setFocus(Qt::OtherFocusReason);
    rebuild();
}

void ChatComposer::send()
{
    if (!_thread) {
        return;
    }
    const QString text = _field->toPlainText();
    if (text.trimmed().isEmpty()) {
        return;
    }
    // The thread would drop what it may no longer send (a block or a leave
    // arrived, the account was paused) before this view rebuilt: keep the
    // text, the reply target and the mentions for when writing is allowed.
    if (!_thread->canWrite()) {
        return;
    }
    // Moved out before the field is cleared, because that clearing rebuilds the view and the reply
    // bar should vanish with it. The text goes out as typed; trimming served only to find out
    // whether there is something to send.
    std::optional<chat::ChatMessage> reply = std::exchange(_replyTo, std::nullopt);
    QList<chat::ChatMention> mentions = std::exchange(_picked, {});
    closeNames();
    _field->clear();
    (void)_thread->send(text, std::move(mentions), std::move(reply));
    rebuild();
    Q_EMIT sent();
}

// The typed text stays in the field, but the reply target and the mentions belong to the old
// thread and are dropped. Both helpers have to follow, or a recording or file would still go by
// the old one. For the same thread nothing is lost.
void ChatComposer::setThread(chat::ChatThread& thread)
{
    if (_thread == &thread) {
        return;
    }
    closeNames();
    _picked.clear();
    _replyTo.reset();
    _thread = &thread;
    _recording->setThread(&thread);
    _attachFlow->setThread(&thread);
    rebuild();
}

void ChatComposer::setReplyTarget(std::optional<chat::ChatMessage> message)
{
    _replyTo = std::move(message);
    rebuild();
}

bool ChatComposer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The main Enter sends; the keypad's Enter and Shift+Enter make a line.
        if (key->key() == Qt::Key_Return && !(key->modifiers() & (Qt::ShiftModifier | Qt::KeypadModifier))) {
            send();
            // Swallowed even when send() refused, so Enter never leaves a line break in the text.
            return true;
        }
        // Escape is taken only while candidates are shown; otherwise it goes on to whoever else
        // wants it. The @ stays in the text, so the next change there can open the list again.
        if (key->key() == Qt::Key_Escape && !_candidates.isEmpty()) {
            closeNames();
            rebuild();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the visible parts in line with the current state. It can be called at any time and as
// often as needed, since it sets each part outright and makes the mention list and the reply bar
// anew.
void ChatComposer::rebuild()
{
    if (!_thread) {
        return;
    }
    chat::ChatThread& thread = *_thread;
    chat::ChatController& controller = thread.controller();
    const VelkTheme& theme = themeOf(this);
    const bool mayWrite = thread.canWrite();
    const bool media = controller.mediaEnabled();
    const bool typed = !_field->toPlainText().trimmed().isEmpty();

    _attach->setVisible(media);
    const bool attaching = _attachFlow->attaching();
    _attach->setEnabled(!attaching);
    // The icon is taken away while attaching because the ring turns in its place.
    _attach->setIcon(attaching ? QIcon() : glyphIcon(icons::paperclip, theme.muted()));
    _attachBusy->setVisible(attaching);
    const bool recording = _recording->recording();
    _row->setVisible(!recording);
    _recordingBar->setVisible(recording);
    _recordingBar->refresh();
    const bool emojiOpen = _emojiPanel->isVisible();
    _emojiButton->setToolTip(emojiOpen ? QStringLiteral("Hide emoji") : QStringLiteral("Emoji"));
    _emojiButton->setIcon(glyphIcon(icons::smile, emojiOpen ? theme.scheme.primary : theme.muted()));
    // Send and microphone share one place, and exactly one of them is set to show. Without media
    // there is no microphone, so Send stays, greyed until something is typed.
    const bool sendShown = typed || !media;
    _send->setVisible(sendShown);
    _send->setEnabled(typed);
    _send->setIcon(glyphIcon(icons::send, typed ? theme.scheme.primary : theme.scheme.outline));
    _voice->setVisible(!sendShown);

    // The mention list, rebuilt from the candidates.
    if (_names) {
        _names->hide();
        // Deleted later, not now: a tap in this very list leads through pick() to here, and its
        // handler is still running. Hiding it takes it off the screen at once.
        _names->deleteLater();
        _names = nullptr;
    }
    if (!_candidates.isEmpty() && mayWrite) {
        auto* list = new ChatRowList(this);
        list->setObjectName(QStringLiteral("chat-mention-list"));
        const QPointer<ChatComposer> self(this);
        QList<ChatRowList::Entry> entries;
        for (const chat::ChatProfile& profile : _candidates) {
            // The profile is copied, since pick() empties _candidates while it still uses the
            // profile it was given.
            const auto tap = [self, profile] {
                if (self) {
                    self->pick(profile);
                }
            };
            entries.append({.key = QStringLiteral("chat-mention-pick-") + profile.id,
                            .height = mentionRowHeight,
                            .build = [self, profile, tap](QWidget* parent) -> QWidget* {
                                auto* frame = new ChatRowFrame(tap, {}, nullptr, parent);
                                auto* row = new QHBoxLayout(frame);
                                row->setContentsMargins(12, 4, 12, 4);
                                row->setSpacing(10);
                                workspace::VelkStore* store
                                    = self && self->_thread ? &self->_thread->controller().store() : nullptr;
                                row->addWidget(new ChatAvatar(store, ChatAvatar::Look{.profile = profile, .size = 28}),
                                               0, Qt::AlignVCenter);
                                row->addWidget(chatRowLines({.title = profile.name,
                                                             .bold = true,
                                                             .afterTitle = profile.team ? new ChatTeamMark(frame) : nullptr,
                                                             .line = profile.team ? QStringLiteral("Quenzar team")
                                                                                  : profile.alias},
                                                            frame),
                                               1);
                                return frame;
                            },
                            .open = tap});
        }
        // Two candidates give 88 px, six would need 264 and get 176. The height is set first
        // because the entries are moved away in the next line.
        list->setFixedHeight(std::min(mentionListHeight, int(entries.size()) * mentionRowHeight));
        list->setEntries(std::move(entries));
        _names = list;
        _column->insertWidget(0, list);
    }

    // The reply bar.
    if (_replying) {
        _replying->hide();
        // The cancel button sits on this bar and its click leads here, so the bar has to survive
        // until that click is done.
        _replying->deleteLater();
        _replying = nullptr;
    }
    // While writing is not allowed only the bar is left out; the target itself is kept and shows
    // again later.
    if (_replyTo && mayWrite) {
        const chat::ChatReply quote = thread.quote(*_replyTo);
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("chat-replying"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(12, 6, 6, 0);
        row->setSpacing(8);
        row->addWidget(new IconGlyph(icons::reply, 18, theme.scheme.primary, bar), 0, Qt::AlignVCenter);
        row->addWidget(chatQuote(thread, quote, 1, {}, {}, bar), 1);
        QToolButton* cancel
            = chatComposerButton(icons::x, QStringLiteral("Cancel reply"), QStringLiteral("chat-reply-cancel"), theme.muted());
        connect(cancel, &QToolButton::clicked, this, [this] { setReplyTarget(std::nullopt); });
        row->addWidget(cancel, 0, Qt::AlignVCenter);
        _replying = bar;
        // Places the bar right under the video bar, above the text row. The position is looked up
        // because a mention list at the top shifts everything below it by one.
        _column->insertWidget(_column->indexOf(_videoBar) + 1, bar);
    }
}

} // namespace velk::ui

#include "moc_chat_composer.cpp"
