/*
 * Shows one post's conversation: the post's card on top, or a note that it is gone, the paged
 * replies beneath it and a reply box at the foot. The view is drawn from a little shared state:
 * the replies held, the paging cursor, the last error and the loading and sending flags. The
 * coroutines that read, send and act on a reply change that state first and then have the list and
 * the box redrawn from it. After a wait each of them checks that the thread still exists and that
 * the same member is signed in before it touches anything.
 */
#include "workspace/ui/feed/quenzar_feed_thread.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_reply_attach.h"
#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/compose/quenzar_feed_mentions.h"
#include "workspace/ui/feed/quenzar_feed_open.h"
#include "workspace/ui/feed/quenzar_feed_page.h"
#include "workspace/ui/feed/quenzar_feed_share.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_attach_views.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_media_view.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

// Compared with QString::size(), which counts UTF-16 units, so an emoji outside the basic plane
// uses up two of the 800.
constexpr int threadReplyLimit = 800;
constexpr char32_t threadGoneIcon = 0xE051;   // ban
constexpr char32_t threadRemoveIcon = 0xE18E; // trash-2
constexpr char32_t threadReportIcon = 0xE0D1; // flag

QLabel* threadText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

} // namespace

// Builds the body and the footer first, then connects the outside sources, then draws once and
// asks for the first page. Without a store there is no mentioner and no attachment, which is why
// the other methods test those pointers before use.
FeedThread::FeedThread(FeedThreadInputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("feed-thread-view"));
    const VelkTheme& theme = themeOf(parent);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The head and the replies each get a layout slot of their own, so either can be swapped for a
    // new widget without moving or rebuilding the other.
    _headSlot = new QVBoxLayout;
    column->addLayout(_headSlot);
    auto* listBox = new QWidget(body);
    _list = new QVBoxLayout(listBox);
    _list->setContentsMargins(0, 0, 0, 0);
    column->addWidget(listBox);
    column->addStretch(1);

    auto* footer = new QWidget;
    auto* box = new QVBoxLayout(footer);
    box->setContentsMargins(16, 8, 16, 8);
    box->setSpacing(6);
    _field = new QPlainTextEdit(footer);
    _field->setObjectName(QStringLiteral("feed-reply-field"));
    _field->setPlaceholderText(QStringLiteral("Add a reply"));
    _field->setAccessibleName(QStringLiteral("Add a reply"));
    _field->setTabChangesFocus(true);
    _field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: "
                                         "20px; padding: 4px 10px; } QPlainTextEdit:focus { border-color: %3; }")
                              .arg(withAlpha(theme.ink(), 0.04).name(QColor::HexArgb),
                                   QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB).name(QColor::HexArgb),
                                   theme.scheme.primary.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (_inputs.store) {
        _mentioner = new FeedMentioner(*_inputs.store, _field, _inputs.mentionsOn, this);
        box->addWidget(new FeedMentionList(_mentioner, _inputs.store, footer));
        // One attachment for the thread's life; its controls show only while
        // the service offers reply media (refreshBox).
        _attach = new workspace::FeedReplyAttach(*_inputs.store, this);
        connect(_attach, &workspace::FeedReplyAttach::changed, this, &FeedThread::refreshBox);
        // The row shows itself only while it has something to show; the
        // holder around it follows the offer.
        _attachHolder = new QWidget(footer);
        _attachHolder->setObjectName(QStringLiteral("feed-reply-attach"));
        auto* holding = new QVBoxLayout(_attachHolder);
        holding->setContentsMargins(0, 0, 0, 0);
        _attachRow = new FeedReplyAttachRow(*_attach, true, _attachHolder);
        _attachRow->setObjectName(QStringLiteral("feed-reply-attach-row"));
        holding->addWidget(_attachRow);
        box->addWidget(_attachHolder);
        // The callback is kept by a child widget, so it holds a guarded pointer and does nothing
        // once the thread is gone.
        QPointer<FeedThread> self(this);
        _attachButtons = new FeedReplyAttachButtons(*_attach, true, [self] {
            if (self && self->_attach)
                attachFeedGif(self, *self->_attach);
        }, footer);
        _attachButtons->setObjectName(QStringLiteral("feed-reply-attach-buttons"));
        row->addWidget(_attachButtons, 0, Qt::AlignBottom);
    }
    row->addWidget(_field, 1, Qt::AlignBottom);
    _send = new QPushButton(QStringLiteral("Reply"), footer);
    _send->setObjectName(QStringLiteral("feed-reply-send"));
    setButtonKind(_send, ButtonKind::filled);
    row->addWidget(_send, 0, Qt::AlignBottom);
    box->addLayout(row);
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        // At most 800 characters, cut where the typing or the paste went over.
        const QString text = _field->toPlainText();
        // What goes is the end of the text, even when the typing was in the middle. setPlainText()
        // moves the cursor to the start, so its place is saved and put back, at most at the new
        // end: with 805 units and the cursor at 805 it lands at 800. The call also fires
        // textChanged again; that nested run sees exactly 800 units, skips this branch and so ends
        // there.
        if (text.size() > threadReplyLimit) {
            QTextCursor cursor = _field->textCursor();
            const int at = std::min(cursor.position(), threadReplyLimit);
            _field->setPlainText(text.left(threadReplyLimit));
            cursor = _field->textCursor();
            cursor.setPosition(at);
            _field->setTextCursor(cursor);
        }
        fitField();
        refreshBox();
    });
    connect(_send, &QPushButton::clicked, this, &FeedThread::reply);
    fitField();

    const bool mine = workspace::feedFlag(_inputs.post, "mine");
    const QString author = workspace::feedString(_inputs.post, "author");
    FeedFullPage::Parts parts;
    parts.title = mine ? QStringLiteral("Your post")
                       : (author.isEmpty() ? QStringLiteral("Post") : author + QStringLiteral("'s post"));
    parts.body = body;
    parts.footer = footer;
    _page = new FeedFullPage(parts);
    _page->setObjectName(QStringLiteral("feed-thread"));
    auto* motion = new FeedDecorMotion(_page, _inputs.store ? &_inputs.store->timers() : nullptr, nullptr, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(motion);

    // Connected by name, so the source can be any QObject with a changed() signal. The names are
    // matched at run time: rebuildHead has to stay a slot, and renaming it would not fail to
    // compile.
    if (_inputs.headSource)
        connect(_inputs.headSource, SIGNAL(changed()), this, SLOT(rebuildHead()));
    if (_inputs.store) {
        // Both the replies and the box depend on the media book: refreshBox() asks it whether
        // replies may carry media. The connection is made before ensure(), so a change announced
        // from within that call is not missed.
        connect(&workspace::FeedMediaBook::of(*_inputs.store), &workspace::FeedMediaBook::changed, this, [this] {
            rebuildReplies();
            refreshBox();
        });
        if (_inputs.mediaOn)
            workspace::FeedMediaBook::of(*_inputs.store).ensure();
    }
    if (_inputs.events)
        connect(_inputs.events.data(), &chat::ChatController::feedEvent, this, &FeedThread::handleEvent);
    // Drawn before the first read, because load() returns at once when there is no signed-in store
    // and the thread would otherwise have neither a head nor a list.
    rebuildHead();
    rebuildReplies();
    refreshBox();
    load();
}

// The destructor's body runs before QObject deletes the children, so both helpers can still be
// reached here.
FeedThread::~FeedThread()
{
    if (_mentioner)
        _mentioner->dispose();
    // A running recording stops and the local voice file goes.
    if (_attach)
        _attach->dispose();
}

// True only while the member the thread was opened for is still signed in, outside preview.
// Signing out or changing account during a request makes this false, and the late answer is then
// dropped instead of being shown to someone else.
bool FeedThread::current() const
{
    return _inputs.store && _inputs.store->signedIn() && !_inputs.store->preview()
           && _inputs.store->owner() == _inputs.owner;
}

QString FeedThread::postId() const { return workspace::feedPostId(_inputs.post); }

// Starts a read and lets go of its task; a QCoro coroutine runs at once up to its first real wait
// and carries on without its Task object. With `append` the next older page is added, without it
// the list starts again from the first page.
void FeedThread::load(bool append)
{
    if (!current())
        return;
    read(append);
}

QCoro::Task<void> FeedThread::read(bool append)
{
    QPointer<FeedThread> self(this);
    // Numbers the reads so that only the newest may finish. If read 1 is still waiting when read 2
    // starts, the answer to 1 finds the counter at 2 and leaves without touching the list or the
    // loading flag, which by then belong to read 2.
    const quint64 generation = ++_generation;
    _loading = true;
    _error.clear();
    rebuildReplies();
    refreshBox();
    const workspace::Query query = workspace::feedPageQuery(workspace::feedThreadQuery(postId()), append, _cursor);
    std::exception_ptr failure;
    Json answer;
    try {
        QCoro::Task<Json> reading = _inputs.store->api().get(workspace::feedPath, query);
        answer = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The guard comes first: the two tests after it use members, which are gone if the thread was
    // deleted during the wait.
    if (!self || !current() || generation != _generation)
        co_return;
    if (!failure) {
        _appended = append;
        // The old replies go only once a new first page has arrived, so a failed refresh leaves
        // what was shown in place, under the error.
        if (!append)
            _replies.clear();
        // Pages can overlap when replies were added or removed between two reads. Ids already held
        // are skipped: with a and b held, a page of b and c adds only c. After a refresh the set
        // starts empty and only guards against repeats within the answer.
        QSet<QString> held;
        for (const Json& reply : _replies)
            held.insert(workspace::feedPostId(reply));
        for (Json& item : models::objects(answer, "items")) {
            const QString id = workspace::feedPostId(item);
            if (held.contains(id))
                continue;
            held.insert(id);
            _replies.append(std::move(item));
        }
        // Moved on only after a success, so when an older page fails the button for it still asks
        // from the same place.
        _cursor = workspace::feedNextCursor(answer);
    } else {
        _error = failureSentence(failure);
    }
    _loading = false;
    rebuildReplies();
    refreshBox();
}

bool FeedThread::attachBusy() const { return _attach && (_attach->recording() || _attach->preparing()); }

bool FeedThread::hasDraft() const { return _attach && _attach->draft(); }

// Checks again what the button's state already shows, and settles the identity of the request
// before send() uses it. Trimming only decides whether there is anything to send; the text itself
// goes out as typed.
void FeedThread::reply()
{
    const QString text = _field->toPlainText();
    if (!current() || _sending || attachBusy() || (text.trimmed().isEmpty() && !hasDraft()))
        return;
    // An unchanged retry keeps its identity, so the service takes it once.
    const std::optional<quint64> draft = hasDraft() ? std::optional(_attach->draftSerial()) : std::nullopt;
    // For example, "ok" fails and is sent again: text and draft match, so the id stays. Changed to
    // "ok!", or given another attachment, it gets a new id. A success empties the id, so the same
    // words sent later count as a new reply.
    if (text != _sentBody || draft != _sentDraft || _requestId.isEmpty()) {
        _sentBody = text;
        _sentDraft = draft;
        _requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    send();
}

// Sends what reply() stored in _sentBody and _requestId, not what the field holds now. It must
// therefore be started through reply(), which also keeps a second send from starting while one
// runs.
QCoro::Task<void> FeedThread::send()
{
    QPointer<FeedThread> self(this);
    _sending = true;
    _error.clear();
    _page->setBusy(true);
    rebuildReplies();
    refreshBox();
    Json body = Json::object();
    body["action"] = "comment";
    body["id"] = models::jsonText(_requestId);
    body["postId"] = models::jsonText(postId());
    body["body"] = models::jsonText(_sentBody);
    if (_mentioner) {
        const QStringList ids = _mentioner->ids();
        if (!ids.isEmpty()) {
            Json mentions = Json::array();
            for (const QString& id : ids)
                mentions.push_back(models::jsonText(id));
            body["mentions"] = std::move(mentions);
        }
    }
    std::exception_ptr failure;
    Json answer;
    try {
        // An upload happens inside this same try, so its failure ends up in the same error line as
        // a failed post, and the reply is not posted without its attachment.
        if (_attach) {
            // Nothing, the chosen GIF, or the key of the file uploaded once.
            QCoro::Task<Json> attaching = _attach->fields(_inputs.store->api());
            const Json fields = co_await std::move(attaching);
            if (!self || !current())
                co_return;
            // Merged into the body last, so an attachment field with the same name as one set
            // above would replace it.
            for (auto field = fields.begin(); field != fields.end(); ++field)
                body[field.key()] = field.value();
        }
        QCoro::Task<Json> sending = _inputs.store->api().post(workspace::feedPath, body);
        answer = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !current())
        co_return;
    if (!failure) {
        // The id is read before the comment is moved into the list. Any reply with that id is
        // taken out first: when an earlier attempt reached the service but its answer was lost, a
        // reload may already have listed the reply, and the retry would show it twice.
        Json comment = models::object(answer, "comment");
        const QString id = workspace::feedPostId(comment);
        _replies.removeIf([&id](const Json& reply) { return workspace::feedPostId(reply) == id; });
        _replies.prepend(std::move(comment));
        // The text, the draft and the request id are cleared only on success. After a failure they
        // all stay, so pressing Reply again repeats the same request.
        _field->clear();
        _sentBody.clear();
        _sentDraft.reset();
        _requestId.clear();
        if (_attach)
            _attach->clear();
        if (_mentioner)
            _mentioner->forget();
        if (_inputs.onCount)
            _inputs.onCount(workspace::feedCount(answer, "commentCount"));
    } else {
        _error = failureSentence(failure);
    }
    // Lowered before the redraw, since rebuildReplies() and refreshBox() read the flag to decide
    // which buttons are enabled.
    _sending = false;
    _page->setBusy(false);
    rebuildReplies();
    refreshBox();
}

// Opens the options of one reply and applies the outcome. The reply is taken by value because the
// row it came from, and its entry in _replies, may be gone by the time the member has chosen.
QCoro::Task<void> FeedThread::options(Json reply)
{
    QPointer<FeedThread> self(this);
    const QString id = workspace::feedPostId(reply);
    const bool mine = workspace::feedFlag(reply, "mine");
    QCoro::Task<std::optional<Json>> asking =
        _feedOptions(this, *_inputs.store, _inputs.owner, postId(), mine, id);
    const std::optional<Json> answer = co_await std::move(asking);
    if (!self || !current() || !answer)
        co_return;
    // Blocking can affect more replies than the one tapped, so the list is read again instead of
    // being edited here. Removing the member's own reply is simpler: that one entry goes, and the
    // answer brings the new count.
    if (workspace::feedFlag(*answer, "blocked")) {
        if (_inputs.onBlocked)
            _inputs.onBlocked();
        load();
        co_return;
    }
    if (mine) {
        _replies.removeIf([&id](const Json& held) { return workspace::feedPostId(held) == id; });
        if (_inputs.onCount)
            _inputs.onCount(workspace::feedCount(*answer, "commentCount"));
        rebuildReplies();
    }
}

void FeedThread::handleEvent(const Json& event)
{
    // Events arrive for any post, so those that name another post are dropped here, as are events
    // that are not objects.
    if (!event.is_object() || workspace::feedString(event, "post") != postId() || !current())
        return;
    const QString kind = workspace::feedString(event, "kind");
    if (kind == u"trade" && models::field(event, "trade").is_object()) {
        rebuildHead();
        return;
    }
    // A running send adds its own reply and a running read brings a fresh list, so neither needs
    // another read. After older pages were added a reload would throw them away and shorten the
    // list under the reader. An event whose count equals the replies held, say 5 and 5, brings
    // nothing new and is ignored.
    if (kind == u"comments" && !_sending && !_loading && !_appended
        && workspace::feedCount(event, "commentCount") != _replies.size())
        load();
}

void FeedThread::rebuildHead()
{
    // Detached now, so the old head is neither laid out nor found by name beside the new one, but
    // deleted later: the rebuild may have been started by a signal from a widget inside it, which
    // has to outlive its own handler.
    if (_head) {
        _headSlot->removeWidget(_head);
        _head->hide();
        _head->setParent(nullptr);
        _head->deleteLater();
    }
    QWidget* head = nullptr;
    // The caller makes the card and is given a callback that puts the cursor in the reply field. A
    // null result and an exception are treated alike: the note below takes the card's place.
    try {
        if (_inputs.headCard)
            head = _inputs.headCard([this] { _field->setFocus(Qt::OtherFocusReason); });
    } catch (const std::exception&) {
        head = nullptr;
    }
    if (!head) {
        // The post left the caller's list: the replies stay under the note.
        const FeedColours colours = FeedColours::of(this);
        const VelkTheme& theme = themeOf(this);
        head = new QWidget;
        head->setObjectName(QStringLiteral("feed-thread-gone"));
        auto* note = new QVBoxLayout(head);
        note->setContentsMargins(0, 24, 0, 24);
        note->addWidget(new IconGlyph(threadGoneIcon, 28, colours.muted), 0, Qt::AlignHCenter);
        note->addWidget(threadText(QStringLiteral("This post is no longer available"), velkFont(theme, 15, 700),
                                   colours.ink, head),
                        0, Qt::AlignHCenter);
        note->addWidget(threadText(QStringLiteral("It was removed, or its author is not shown to you."),
                                   velkFont(theme, 13), colours.muted, head),
                        0, Qt::AlignHCenter);
    }
    _head = head;
    _headSlot->addWidget(head);
}

// Makes the whole list anew from the current state, so callers set the flags, the error and the
// replies before calling it. Widgets of the old list must not be kept across a call.
void FeedThread::rebuildReplies()
{
    // Retry and the button for older comments sit in the body being replaced, and their click
    // reaches this point before the handler returns, because read() redraws ahead of its first
    // wait. Deleting the body directly would destroy the button in the middle of its own signal.
    if (_listBody) {
        _list->removeWidget(_listBody);
        _listBody->hide();
        _listBody->setParent(nullptr);
        _listBody->deleteLater();
    }
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(threadText(QStringLiteral("Replies"), velkFont(theme, 14, 700), colours.ink, box));
    if (!_replies.isEmpty()) {
        // While a cursor remains there are more replies than are held, so 20 of them read "20+";
        // on the last page the plus goes.
        QLabel* count = threadText(QString::number(_replies.size()) + (_cursor.isEmpty() ? QString() : QStringLiteral("+")),
                                   velkFont(theme, 13), colours.muted, box);
        count->setObjectName(QStringLiteral("feed-thread-count"));
        heading->addWidget(count);
    }
    heading->addStretch(1);
    column->addLayout(heading);
    if (!_error.isEmpty()) {
        auto* row = new QHBoxLayout;
        QLabel* said = threadText(_error, velkFont(theme, 13), theme.scheme.error, box);
        said->setObjectName(QStringLiteral("feed-thread-error"));
        said->setWordWrap(true);
        row->addWidget(said, 1);
        auto* retry = new QPushButton(QStringLiteral("Retry"), box);
        retry->setObjectName(QStringLiteral("feed-thread-retry"));
        retry->setEnabled(!_loading && !_sending);
        // Reads the first page again, whichever request failed. A failed reply is sent again with
        // the Reply button, as its text is still in the field.
        connect(retry, &QPushButton::clicked, this, [this] { load(false); });
        row->addWidget(retry);
        column->addLayout(row);
        // The label is new on each rebuild, so a screen reader would not notice the error by
        // itself; the alert has it read out.
        QAccessibleEvent alert(said, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    if (_loading) {
        auto* bar = new QProgressBar(box);
        bar->setObjectName(QStringLiteral("feed-thread-loading"));
        // An empty range makes the bar show endless movement, as there is no progress to measure.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(2);
        column->addWidget(bar);
    } else if (_replies.isEmpty() && _error.isEmpty()) {
        QLabel* empty = threadText(QStringLiteral("No replies yet. Start the conversation."), velkFont(theme, 13),
                                   colours.muted, box);
        empty->setObjectName(QStringLiteral("feed-thread-empty"));
        column->addWidget(empty);
    }
    for (int i = 0; i < _replies.size(); ++i) {
        if (i > 0)
            column->addWidget(makeDivider(box));
        column->addWidget(replyRow(_replies[i]));
    }
    if (!_cursor.isEmpty()) {
        auto* older = new QPushButton(QStringLiteral("Older comments"), box);
        older->setObjectName(QStringLiteral("feed-thread-older"));
        setButtonKind(older, ButtonKind::outlined);
        older->setEnabled(!_loading && !_sending);
        connect(older, &QPushButton::clicked, this, [this] { load(true); });
        column->addWidget(older, 0, Qt::AlignHCenter);
    }
    _listBody = box;
    _list->addWidget(box);
}

QWidget* FeedThread::replyRow(const Json& reply)
{
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    const QString id = workspace::feedPostId(reply);
    const bool mine = workspace::feedFlag(reply, "mine");
    // With decorations off this stays empty, and the frame, the tags and the wider spacing that
    // goes with a frame all fall away together.
    const std::optional<workspace::FeedWear> wear =
        _inputs.decorations ? workspace::FeedWear::of(models::field(reply, "wear")) : std::nullopt;
    const std::optional<workspace::FeedLook> frame = wear ? wear->frame : std::nullopt;
    // Opening a profile needs an id: the member's own comes from the inputs, anyone else's from
    // the reply. Without one, or without a handler, the face and the name stay plain.
    const bool tappable = _inputs.onAuthor
                          && (mine ? !_inputs.selfId.isEmpty() : !workspace::feedAuthorId(reply).isEmpty());
    const QString author = workspace::feedString(reply, "author");
    const bool owner = _inputs.badges && workspace::feedOwner(reply);

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("feed-reply-") + id);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(frame ? 12 : 8);
    // Holds its own copy of the reply, since _replies can change while the row is still on screen.
    const auto tapAuthor = [this, reply] {
        if (_inputs.onAuthor)
            _inputs.onAuthor(reply);
    };
    QWidget* face = new FeedFace(_inputs.store, author, owner, 28,
                                 _inputs.badges ? workspace::feedPhoto(reply) : QString(),
                                 workspace::feedAvatarWord(reply), frame, row);
    if (tappable)
        face = new FeedTap(face, true, 0, QStringLiteral("feed-reply-face-") + id, QStringLiteral("Open profile"),
                           tapAuthor, row);
    top->addWidget(face, 0, Qt::AlignTop);
    auto* line = new QWidget(row);
    auto* wrap = new WrapLayout(line, 6);
    wrap->setContentsMargins(0, 0, 0, 0);
    QWidget* name = threadText(author, velkFont(theme, 13, 700), colours.ink, line);
    if (tappable)
        name = new FeedTap(name, false, 4, QString(), QStringLiteral("Open profile"), tapAuthor, line);
    // Set after the optional wrapping, so the object name belongs to the outermost widget whether
    // or not the name can be tapped.
    name->setObjectName(QStringLiteral("feed-reply-author-") + id);
    wrap->addWidget(name);
    if (owner)
        wrap->addWidget(new FeedOwnerBadge(17, line));
    if (wear) {
        for (const workspace::FeedLook& tag : wear->tags)
            wrap->addWidget(new FeedDecorTag(tag, false, line));
    }
    if (mine)
        wrap->addWidget(threadText(QStringLiteral("\u00B7 You"), velkFont(theme, 13, 700), colours.ink, line));
    if (_inputs.store) {
        // Worked out when the row is made; the label does not advance until the list is next
        // rebuilt.
        const QString ago = workspace::feedAgo(workspace::feedCount(reply, "createdAt"), _inputs.store->clock());
        if (!ago.isEmpty())
            wrap->addWidget(threadText(QStringLiteral("\u00B7 ") + ago, velkFont(theme, 12), colours.muted, line));
    }
    top->addWidget(line, 1);
    auto* more = new QToolButton(row);
    more->setObjectName(QStringLiteral("feed-reply-options-") + id);
    more->setAutoRaise(true);
    more->setIcon(glyphIcon(mine ? threadRemoveIcon : threadReportIcon, colours.muted));
    more->setIconSize(QSize(15, 15));
    more->setToolTip(mine ? QStringLiteral("Remove your comment") : QStringLiteral("Report comment"));
    more->setAccessibleName(more->toolTip());
    connect(more, &QToolButton::clicked, this, [this, reply] { options(reply); });
    top->addWidget(more, 0, Qt::AlignTop);
    column->addLayout(top);
    const QString said = workspace::feedString(reply, "body");
    if (!said.isEmpty()) {
        auto* indented = new QHBoxLayout;
        // Lines the text up with the name above it: the 28 of the face plus the gap of 8 gives 36,
        // or 28 plus 12 gives 40 when there is a frame. The media below uses the same indent.
        indented->setContentsMargins(frame ? 40 : 36, 2, 0, 0);
        const FeedTextStyle style{velkFont(theme, 14), colours.ink, 0, std::nullopt};
        const QList<FeedMention> mentions = feedMentions(reply);
        // Mentions open the trader's profile, post links the post.
        QPointer<FeedThread> self(this);
        const auto trader = [self](const QString& traderId) {
            if (self && self->_inputs.store)
                openTraderProfile(self, *self->_inputs.store, traderId);
        };
        const auto post = [self](const QString& linked) {
            if (self && self->_inputs.store)
                openFeedPost(self, *self->_inputs.store, linked);
        };
        // A reply without mentions or post links gets the plain block, with no runs and no
        // callbacks, so nothing in it can be tapped.
        FeedTextBlock* words = feedHasLinks(said, mentions)
                                   ? new FeedWords(said, mentions, style, trader, post, platform::ServiceOrigin::build(), row)
                                   : new FeedTextBlock(said, style, {}, {}, {}, row);
        words->setObjectName(QStringLiteral("feed-reply-text-") + id);
        indented->addWidget(words);
        column->addLayout(indented);
    }
    if (const std::optional<workspace::FeedReplyMedia> media = workspace::FeedReplyMedia::of(models::field(reply, "media"));
        media && _inputs.store) {
        auto* indented = new QHBoxLayout;
        // Media under text stands 8 away from it; with no text it follows the name line directly
        // and keeps the 2 the text would have had.
        indented->setContentsMargins(frame ? 40 : 36, said.isEmpty() ? 2 : 8, 0, 0);
        auto* view = new FeedReplyMediaView(*_inputs.store, *media, row);
        view->setObjectName(QStringLiteral("feed-reply-media-") + id);
        indented->addWidget(view, 0, Qt::AlignLeft);
        indented->addStretch(1);
        column->addLayout(indented);
    }
    return row;
}

void FeedThread::fitField()
{
    // One to four lines: the box grows with what is typed, then scrolls.
    const int line = QFontMetrics(_field->font()).lineSpacing();
    // A QPlainTextEdit's document gives its height in lines, not pixels, so the value can be
    // clamped as a line count. Text that wraps counts for each line it takes up.
    const int lines = std::clamp(int(std::ceil(_field->document()->size().height())), 1, 4);
    // The 8 matches the 4 px of padding above and below in the field's style sheet. With a line of
    // 17, a document margin of 4 and a frame of 1, this is 8 + 2 + 8 = 18; three lines then give 3
    // * 17 + 18 + 2 = 71, and six lines stop at four with 88.
    const int frame = int(std::ceil(2 * _field->document()->documentMargin())) + 2 * _field->frameWidth() + 8;
    _field->setFixedHeight(lines * line + frame + 2);
}

// Brings the reply box in line with the current state; it has to be called after any change to the
// flags, the text or the attachment.
void FeedThread::refreshBox()
{
    _field->setEnabled(!_sending);
    _send->setText(_sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Reply"));
    // Text of blanks alone does not count, but an attachment without text does. The button also
    // waits for a running read, which reply() itself does not test.
    _send->setEnabled(!_sending && !_loading && !attachBusy()
                      && (!_field->toPlainText().trimmed().isEmpty() || hasDraft()));
    if (_attach) {
        // _attach exists only when there is a store, so the store can be used here without a test.
        // The offer is asked for each time because the media book may learn of it after the thread
        // has opened.
        const bool offered = workspace::FeedReplyLimits::replies(workspace::FeedMediaBook::of(*_inputs.store));
        _attachHolder->setVisible(offered);
        _attachRow->setFlag(!_sending);
        _attachButtons->setVisible(offered);
        _attachButtons->setFlag(!_sending && !_loading);
    }
}

// Opens the thread as a full page and completes when that page's task does. The events source is
// looked up from the context unless the caller gave one, and this is done before the inputs are
// moved into the factory.
QCoro::Task<void> showFeedThread(QWidget* context, FeedThreadInputs inputs)
{
    if (!inputs.events)
        inputs.events = ChatScope::read(context);
    QCoro::Task<QVariant> shown = openFeedFull(
        context, [inputs = std::move(inputs)](QWidget* parent) { return new FeedThread(inputs, parent); });
    // The task is awaited from a named variable, which keeps it alive in this coroutine's frame
    // for as long as the page is open.
    co_await std::move(shown);
}

// Gives the thread as a plain widget for a caller that places it itself; with a parent, Qt's
// ownership deletes it along with that parent.
FeedThread* feedThreadPage(FeedThreadInputs inputs, QWidget* parent)
{
    if (!inputs.events)
        inputs.events = ChatScope::read(parent);
    return new FeedThread(std::move(inputs), parent);
}

} // namespace velk::ui

#include "moc_quenzar_feed_thread.cpp"
