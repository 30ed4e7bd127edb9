/*
 * Lets the member send a post to one person or room through a dialog, and reports whether it was
 * sent. showShareToChat() opens the dialog and waits for its result code, while ChatShareView
 * inside it lists the places and member search results. A tap on a row stores the chosen target,
 * and send() passes it with the post and the typed words to the controller. Success closes the
 * dialog with code 1; a refusal keeps it open and shows the returned sentence. The view's fields
 * hold the state, and rebuild() derives the visible widgets from them, so a change to a field
 * needs a rebuild() after it.
 */
#include "workspace/ui/chat/desktop/chat_share.h"

#include "workspace/ui/chat/chat_member_search.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

// Bounds of the dialog. The post title's line breaks are computed from widest as well, not from
// the actual width.
constexpr int widest = 420;
constexpr int tallest = 580;
constexpr int rowAvatar = 36;
constexpr int wordsLineHeight = 20;
constexpr int mostWordsLines = 3;

QString newRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Whether the member may post in `room`: joined, and an announce room only
// for the team.
bool postable(const chat::ChatRoom& room, const chat::ChatController& controller)
{
    if (!room.joined)
        return false;
    // While me() is still null, an announce room counts as closed to the member.
    return !room.announce() || (controller.me() && controller.me()->profile.team);
}

// A row of the lists: the whole row is one tap.
class ShareRow final : public QWidget {
public:
    // The selected state is fixed for the row's life; a new choice shows because the list is built
    // again with new rows.
    ShareRow(std::function<void()> onTap, bool selected, QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap)), _selected(selected)
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt send the hover events on which event() repaints; without them the tint would
        // not follow the pointer.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_selected && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = themeOf(this).scheme.primary;
        // Selection wins over hover, so pointing at the chosen row does not make its tint fainter.
        tint.setAlphaF(_selected ? 0.12 : 0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the row before the release does not count as a tap. The tap
        // may rebuild the list and retire this very row, so nothing is done after it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }

private:
    std::function<void()> _onTap;
    bool _selected;
};

QLabel* heading(const QString& text, const QString& key, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    setTextRole(label, TextRole::labelLarge);
    // Read after the role is set, so that bold is added to the role's font.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(12, 10, 12, 4);
    return label;
}

QLabel* note(const QString& text, const QString& key, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    // Plain text, because by default Qt would guess at markup in a sentence that comes from
    // elsewhere, such as the member search's note.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(16, 24, 16, 24);
    setTextRole(label, TextRole::bodyMedium);
    return label;
}

// Makes a lowercase letter just typed at the start of a sentence (the text's
// start, or after ".", "!", "?" or a new line and white space) a capital.
void capitalizeSentenceStart(QPlainTextEdit* field)
{
    // Runs on each text change that reaches the handler and looks just at the letter before the
    // cursor. In "ok. h" it skips the space, finds the full stop and makes the "h" a capital; in
    // "a b" it finds the "a" and leaves the "b" alone.
    const QString text = field->toPlainText();
    const int at = field->textCursor().position();
    if (at < 1 || at > text.size() || !text.at(at - 1).isLower())
        return;
    int before = at - 2;
    // A letter straight after another character is inside a word or an abbreviation, so the "g" in
    // "e.g" stays small.
    if (before >= 0 && !text.at(before).isSpace())
        return;
    // A new line is white space too, but the skipping stops at it because it begins a sentence by
    // itself.
    while (before >= 0 && text.at(before).isSpace() && text.at(before) != QLatin1Char('\n'))
        --before;
    if (before >= 0 && !QStringLiteral(".!?\n").contains(text.at(before)))
        return;
    // textCursor() returns a copy, so selecting the letter here leaves the field's own selection
    // as it is.
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(at - 1);
    cursor.setPosition(at, QTextCursor::KeepAnchor);
    // Replacing the letter would otherwise emit textChanged and run the field's handler inside
    // itself.
    const QSignalBlocker quiet(field);
    cursor.insertText(text.at(at - 1).toUpper());
}

} // namespace

// --- Targets -----------------------------------------------------------------------

QString ChatShareTarget::key() const
{
    // The prefix keeps a member and a room apart even if their ids were equal. The topic is not
    // part of the key, so two targets with the same room count as the same choice. The key also
    // serves for the kept order and the row's object name.
    return profile ? QStringLiteral("peer:") + profile->id : QStringLiteral("room:") + (room ? room->id : QString());
}

// A topic target carries its room as well, so the topic has to be asked before the room.
QString ChatShareTarget::name() const
{
    if (profile)
        return profile->name;
    if (topic)
        return topic->title;
    return room ? room->title : QString();
}

// An empty result makes row() leave the second line out.
QString ChatShareTarget::subtitle() const
{
    if (profile)
        return profile->team ? QStringLiteral("Quenzar team") : profile->alias;
    if (topic)
        return topic->line;
    return room ? QString::number(room->members) + QStringLiteral(" members") : QString();
}

// Turns the inbox conversations into targets, in the controller's order at first. A direct
// conversation without a peer is skipped, and so is a room that is not in rooms() or that the
// member may not post in.
QList<ChatShareTarget> ChatShareView::recentTargets(const chat::ChatController& controller, const QStringList& kept)
{
    QList<ChatShareTarget> targets;
    for (const chat::ChatInboxItem& item : controller.conversations()) {
        if (item.direct()) {
            if (item.peer)
                targets.append(ChatShareTarget{item.peer, std::nullopt, std::nullopt});
            continue;
        }
        const chat::ChatRoom* found = nullptr;
        for (const chat::ChatRoom& room : controller.rooms()) {
            if (item.room && room.id == *item.room) {
                found = &room;
                break;
            }
        }
        if (found && postable(*found, controller))
            targets.append(ChatShareTarget{std::nullopt, *found, std::nullopt});
    }
    if (!kept.isEmpty()) {
        // At most `mostRecent` keys are ever kept, so every one of them stays.
        std::stable_sort(targets.begin(), targets.end(), [&kept](const ChatShareTarget& a, const ChatShareTarget& b) {
            // Targets without a kept place all rank last, and the stable sort leaves them in the
            // controller's order. With kept B, A and targets C, A, B the ranks are 2, 1, 0, which
            // gives B, A, C.
            const qsizetype at = kept.indexOf(a.key());
            const qsizetype bt = kept.indexOf(b.key());
            return (at < 0 ? kept.size() : at) < (bt < 0 ? kept.size() : bt);
        });
    }
    // Cut after the sort, so that a kept target is not lost to a conversation that has just moved
    // to the top of the inbox.
    if (targets.size() > mostRecent)
        targets.resize(mostRecent);
    return targets;
}

// One target for each open topic whose room takes posts from this member. It holds both: the topic
// gives the name and the look, the room is where send() delivers.
QList<ChatShareTarget> ChatShareView::chatroomTargets(const chat::ChatController& controller)
{
    QList<ChatShareTarget> targets;
    for (const chat::ChatOpenTopic& open : controller.topics()) {
        if (postable(open.room, controller))
            targets.append(ChatShareTarget{std::nullopt, open.room, open.topic});
    }
    return targets;
}

// --- View --------------------------------------------------------------------------

ChatShareView::ChatShareView(chat::ChatController& controller, QString postId, QString title, QDialog* dialog)
    : QWidget(dialog), _controller(&controller), _dialog(dialog), _postId(std::move(postId)),
      _requestId(newRequestId())
{
    setObjectName(QStringLiteral("share-to-chat-view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 8, 0);
    auto* heading = new QLabel(QStringLiteral("Send in chat"), this);
    setTextRole(heading, TextRole::titleMedium);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    header->addWidget(heading, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("share-close"));
    close->setAutoRaise(true);
    close->setIcon(glyphIcon(icons::x, themeOf(this).ink()));
    close->setIconSize(QSize(18, 18));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    // The result code is the dialog's answer: 0 here for not sent, 1 from send().
    connect(close, &QToolButton::clicked, this, [this] {
        if (_dialog)
            _dialog->done(0);
    });
    header->addWidget(close);
    column->addLayout(header);

    if (const QString shown = title.trimmed(); !shown.isEmpty()) {
        auto* postTitle = new QLabel(this);
        postTitle->setObjectName(QStringLiteral("share-post-title"));
        postTitle->setTextFormat(Qt::PlainText);
        postTitle->setWordWrap(true);
        setTextRole(postTitle, TextRole::bodySmall);
        postTitle->setContentsMargins(16, 0, 16, 0);
        // Two lines at most, the second ending in an ellipsis.
        const QFontMetrics metrics(postTitle->font());
        // The 32 is the label's left and right margin of 16 each, so a line has 420 - 32 = 388 to
        // fill.
        const int lineWidth = widest - 32;
        QString first;
        QString rest = shown;
        int fit = 0;
        // Finds the longest beginning that fits by measuring one character more each time, and
        // stops at the first that is too wide.
        for (int i = 1; i <= rest.size() && metrics.horizontalAdvance(rest.left(i)) <= lineWidth; ++i)
            fit = i;
        if (fit < rest.size()) {
            // Goes back to the last blank in the part that fits. If 12 characters of "Notes on
            // glass roofs" fit, the blank at 8 gives "Notes on" and "glass roofs". A first word
            // wider than the line has no blank and is cut where it stops fitting.
            const int blank = int(rest.left(fit).lastIndexOf(QLatin1Char(' ')));
            if (blank > 0)
                fit = blank;
            first = rest.left(fit);
            rest = rest.mid(fit).trimmed();
            postTitle->setText(first + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, lineWidth));
        } else {
            postTitle->setText(shown);
        }
        // The full title stays readable here when the label shows a shortened one.
        postTitle->setToolTip(shown);
        column->addWidget(postTitle);
    }

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 4, 12, 4);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("share-search"));
    _search->setPlaceholderText(QStringLiteral("Search members"));
    _search->addAction(glyphIcon(icons::search, themeOf(this).muted()), QLineEdit::LeadingPosition);
    searchRow->addWidget(_search, 1);
    _clear = new QToolButton(this);
    _clear->setObjectName(QStringLiteral("share-search-clear"));
    _clear->setAutoRaise(true);
    _clear->setIcon(glyphIcon(icons::x, themeOf(this).muted()));
    _clear->setToolTip(QStringLiteral("Clear search"));
    _clear->setAccessibleName(QStringLiteral("Clear search"));
    _clear->hide();
    // Clearing the field reaches the member search through textChanged.
    connect(_clear, &QToolButton::clicked, _search, &QLineEdit::clear);
    searchRow->addWidget(_clear);
    column->addLayout(searchRow);
    // The member's own profile is never a place to send to.
    _members = new ChatMemberSearch(controller, ChatMemberSearch::Own::leftOut, this);
    connect(_members, &ChatMemberSearch::changed, this, &ChatShareView::rebuild);
    connect(_search, &QLineEdit::textChanged, _members, &ChatMemberSearch::typed);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The host stays in the scroll area for the view's whole life; rebuildBody() replaces just the
    // _body inside it.
    _bodyHost = new QWidget;
    _bodyColumn = new QVBoxLayout(_bodyHost);
    _bodyColumn->setContentsMargins(0, 0, 0, 0);
    _bodyColumn->setSpacing(0);
    scroll->setWidget(_bodyHost);
    column->addWidget(scroll, 1);
    column->addWidget(makeDivider(this));

    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("share-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    _errorLabel->setContentsMargins(16, 0, 16, 0);
    QPalette errorPalette = _errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, themeOf(this).scheme.error);
    _errorLabel->setPalette(errorPalette);
    _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(themeOf(this).scheme.error.name()));
    _errorLabel->hide();
    column->addWidget(_errorLabel);

    auto* wordsRow = new QHBoxLayout;
    wordsRow->setContentsMargins(12, 0, 12, 0);
    _words = new QPlainTextEdit(this);
    _words->setObjectName(QStringLiteral("share-words"));
    _words->setTabChangesFocus(true);
    // Takes the font's own line height when that is above 20. A spacing of 17 gives a field from
    // 32 to 72 high, a spacing of 24 one from 36 to 84.
    const int lineHeight = std::max(wordsLineHeight, QFontMetrics(_words->font()).lineSpacing());
    _words->setMinimumHeight(lineHeight + 12);
    _words->setMaximumHeight(lineHeight * mostWordsLines + 12);
    connect(_words, &QPlainTextEdit::textChanged, this, [this] {
        // At most 500 characters: what is typed or pasted beyond is cut.
        const QString text = _words->toPlainText();
        // The size counts UTF-16 units, so many emoji count as two or more.
        if (text.size() > mostWords) {
            QTextCursor cursor = _words->textCursor();
            // Taken before setPlainText(), which puts the cursor back at the start. A cursor
            // beyond the cut lands at the end of the text that is kept.
            const int at = std::min<int>(cursor.position(), mostWords);
            // Emits textChanged again; the nested call finds the text within the limit, so it goes
            // no deeper.
            _words->setPlainText(text.left(mostWords));
            cursor = _words->textCursor();
            cursor.setPosition(at);
            _words->setTextCursor(cursor);
        }
        capitalizeSentenceStart(_words);
    });
    wordsRow->addWidget(_words, 1);
    _send = new QPushButton(QStringLiteral("Send"), this);
    _send->setObjectName(QStringLiteral("share-send"));
    setButtonKind(_send, ButtonKind::filled);
    // The task is dropped on purpose: send() reports through the view's fields and the dialog's
    // result, not through a return value.
    connect(_send, &QPushButton::clicked, this, [this] { (void)send(); });
    wordsRow->addWidget(_send, 0, Qt::AlignBottom);
    _spinner = new QProgressBar(this);
    _spinner->setObjectName(QStringLiteral("share-sending"));
    // An empty range turns the bar into a busy indicator without a percentage.
    static_cast<QProgressBar*>(_spinner)->setRange(0, 0);
    static_cast<QProgressBar*>(_spinner)->setTextVisible(false);
    _spinner->setFixedSize(48, 4);
    _spinner->hide();
    wordsRow->addWidget(_spinner, 0, Qt::AlignVCenter);
    column->addLayout(wordsRow);

    // Bound last, since rebuild() uses the widgets made above and they must exist whenever it
    // first runs.
    auto* binding = bindRebuild(this, &controller, [this] { rebuild(); });
    binding->setCoalesced(true);
}

ChatShareView::~ChatShareView() = default;

void ChatShareView::rebuild()
{
    _clear->setVisible(!_search->text().isEmpty());
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _words->setPlaceholderText(_chosen ? QStringLiteral("Add a message for ") + _chosen->name()
                                       : QStringLiteral("Add a message"));
    // Without a chosen target there is nothing to send to. During a send the button gives its
    // place to the busy bar, which also keeps a second click away.
    _send->setEnabled(_chosen.has_value() && !_sending);
    _send->setVisible(!_sending);
    _spinner->setVisible(_sending);
    rebuildBody();
}

void ChatShareView::rebuildBody()
{
    if (_body) {
        // May be running inside one of its rows' own taps.
        _body->hide();
        // Takes the old body out of the host and its layout at once, so it does not share the
        // space with the new one while its deletion is pending.
        _body->setParent(nullptr);
        _body->deleteLater();
    }
    _body = new QWidget(_bodyHost);
    auto* list = new QVBoxLayout(_body);
    list->setContentsMargins(0, 0, 0, 8);
    list->setSpacing(0);
    const std::optional<QList<chat::ChatProfile>>& results = _members->results();
    const bool searching = _members->searching();
    if (!_controller) {
        // Nothing to list once the chat has gone.
    } else if (!_members->inForce()) {
        _body->setObjectName(QStringLiteral("share-places"));
        // The order shown last time goes in and the new order is stored after it, so the clearing
        // must follow the call. This keeps rows from jumping under the pointer when a new message
        // reorders the inbox. Searching does not touch the stored order, so it still holds when
        // the places come back.
        const QList<ChatShareTarget> recent = recentTargets(*_controller, _recentOrder);
        _recentOrder.clear();
        for (const ChatShareTarget& target : recent)
            _recentOrder.append(target.key());
        const QList<ChatShareTarget> chatroom = chatroomTargets(*_controller);
        if (recent.isEmpty() && chatroom.isEmpty())
            list->addWidget(note(QStringLiteral("No conversation yet. Search for a member to send it to."),
                                 QStringLiteral("share-places-empty"), _body));
        if (!recent.isEmpty()) {
            list->addWidget(heading(QStringLiteral("Recent"), QStringLiteral("share-recent-heading"), _body));
            for (const ChatShareTarget& target : recent)
                list->addWidget(row(target, _body));
        }
        if (!chatroom.isEmpty()) {
            const QString title = _controller->chatroom() ? _controller->chatroom()->title
                                                          : QStringLiteral("Quenzar Chatroom");
            list->addWidget(heading(title, QStringLiteral("share-chatroom-heading"), _body));
            for (const ChatShareTarget& target : chatroom)
                list->addWidget(row(target, _body));
        }
    } else if (searching && (!results || results->isEmpty())) {
        // The busy bar appears just when there is nothing to list; results that are there while a
        // search runs stay visible and can be tapped.
        auto* waiting = new QProgressBar(_body);
        waiting->setObjectName(QStringLiteral("share-searching"));
        waiting->setRange(0, 0);
        waiting->setTextVisible(false);
        waiting->setFixedSize(48, 4);
        list->addSpacing(24);
        list->addWidget(waiting, 0, Qt::AlignHCenter);
    } else if (!results || results->isEmpty()) {
        // The search's own sentence goes first; the general one stands in when it has none.
        list->addWidget(note(_members->note().isEmpty() ? QStringLiteral("No member found by that name.") : _members->note(),
                             QStringLiteral("share-search-note"), _body));
    } else {
        _body->setObjectName(QStringLiteral("share-results"));
        for (const chat::ChatProfile& profile : *results)
            list->addWidget(row(ChatShareTarget{profile, std::nullopt, std::nullopt}, _body));
    }
    // Takes up the spare height, so that a short list stays at the top.
    list->addStretch(1);
    _bodyColumn->addWidget(_body);
    // A child added to a parent that is already visible stays hidden until it is shown.
    _body->show();
}

QWidget* ChatShareView::row(const ChatShareTarget& target, QWidget* parent)
{
    // Compared by key, because the targets are made anew on each rebuild and _chosen is a copy
    // from an earlier one.
    const bool selected = _chosen && _chosen->key() == target.key();
    const QPointer<ChatShareView> self(this);
    // The target is captured by value: the lists in rebuildBody() are gone by the time the row is
    // tapped.
    auto* widget = new ShareRow([self, target] {
        if (self)
            self->choose(target);
    }, selected, parent);
    widget->setObjectName(QStringLiteral("share-to-") + target.key());
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(10);
    ChatAvatar::Look look;
    look.profile = target.profile;
    look.room = target.room.has_value();
    look.announce = target.room && target.room->announce();
    look.topic = target.topic;
    look.size = rowAvatar;
    auto* avatar = new ChatAvatar(_controller ? &_controller->store() : nullptr, look, widget);
    // Lets the press fall through to the row, which is what handles the tap.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(avatar);
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(0);
    auto* name = new QLabel(widget);
    name->setObjectName(QStringLiteral("share-row-name"));
    name->setTextFormat(Qt::PlainText);
    setTextRole(name, TextRole::bodyMedium);
    // Margins, avatar and spacing take 70 of the 420, which leaves 350. Stopping the name at 260
    // keeps room for the team mark and the check.
    name->setText(name->fontMetrics().elidedText(target.name(), Qt::ElideRight, 260));
    name->setToolTip(target.name());
    nameLine->addWidget(name);
    if (target.profile && target.profile->team)
        nameLine->addWidget(new ChatTeamMark(widget));
    nameLine->addStretch(1);
    words->addLayout(nameLine);
    if (const QString subtitle = target.subtitle(); !subtitle.isEmpty()) {
        auto* sub = new QLabel(widget);
        sub->setObjectName(QStringLiteral("share-row-subtitle"));
        sub->setTextFormat(Qt::PlainText);
        setTextRole(sub, TextRole::bodySmall);
        sub->setText(sub->fontMetrics().elidedText(subtitle, Qt::ElideRight, 260));
        words->addWidget(sub);
    }
    line->addLayout(words, 1);
    if (selected) {
        auto* mark = new QLabel(widget);
        mark->setObjectName(QStringLiteral("share-row-check"));
        mark->setPixmap(glyphIcon(icons::check, themeOf(this).scheme.primary).pixmap(18, 18));
        line->addWidget(mark);
    }
    return widget;
}

void ChatShareView::choose(const ChatShareTarget& target)
{
    // The running send has already taken its target, so a new choice now would put a later refusal
    // beside the wrong name.
    if (_sending)
        return;
    // The request id belongs to the target. Sending again to the same one after a refusal repeats
    // the id, even if the words have changed; choosing another target starts a new id.
    if (!_chosen || _chosen->key() != target.key())
        _requestId = newRequestId();
    _chosen = target;
    // The refusal was about the earlier attempt, so a tap clears it, even on the same row.
    _error.clear();
    rebuild();
}

QCoro::Task<void> ChatShareView::send()
{
    if (!_chosen || _sending || !_controller)
        co_return;
    // The dialog can be closed and the view destroyed during the wait, and the coroutine must then
    // not touch a member.
    const QPointer<ChatShareView> self(this);
    // Set before the wait, so that a second call returns at the guard above.
    _sending = true;
    _error.clear();
    rebuild();
    // Every argument is a named value before the wait: temporaries inside an
    // awaited expression are not safe with this compiler.
    const std::optional<chat::ChatProfile> peer = _chosen->profile;
    // Filled just when there is no peer, so the controller never gets both.
    std::optional<chat::ChatRoom> room;
    if (!peer)
        room = _chosen->room;
    QCoro::Task<std::optional<QString>> sharing
        = _controller->sharePost(_requestId, peer, room, _postId, _words->toPlainText());
    const std::optional<QString> refused = co_await std::move(sharing);
    if (!self)
        co_return;
    // No sentence back means the post was sent. _sending stays true here, so nothing more can go
    // out while the dialog closes.
    if (!refused) {
        if (_dialog)
            _dialog->done(1);
        co_return;
    }
    // The choice, the words and the request id are all kept, so pressing Send again repeats the
    // attempt.
    _sending = false;
    _error = *refused;
    rebuild();
}

// --- Opening -----------------------------------------------------------------------

QCoro::Task<bool> showShareToChat(QWidget* context, chat::ChatController* controller, QString postId, QString title)
{
    // Held weakly because the chat may go while the dialog is open. Without a chat in use the
    // answer is false at once, and no message is shown.
    const QPointer<chat::ChatController> chat(controller);
    if (!chat || chat->disposed() || !chat->enabled())
        co_return false;
    // The window is kept rather than the widget asked from, which may be gone by the time the
    // dialog closes.
    const QPointer<QWidget> snackHost(context ? context->window() : nullptr);
    // A member who may not send gets the sentence in the snack bar and no dialog. A member record
    // that is not there yet is treated the same way.
    if (!chat->me() || !chat->me()->canSend) {
        if (snackHost)
            VelkSnackBar::show(snackHost, ChatShareView::pausedSentence, VelkSnackBar::showMs, &chat->store().timers());
        co_return false;
    }
    auto* dialog = new QDialog(snackHost ? snackHost.data() : context);
    dialog->setObjectName(QStringLiteral("share-to-chat"));
    // A window of its own: it takes the theme of the page it was asked from.
    applyVelkTheme(dialog, themeOf(context));
    dialog->setWindowTitle(QStringLiteral("Send in chat"));
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ChatShareView(*chat, std::move(postId), std::move(title), dialog));
    // The dialog opens at its largest size: it can be made smaller but not larger.
    dialog->setMaximumSize(widest, tallest);
    dialog->resize(widest, tallest);
    const QPointer<QDialog> guard(dialog);
    // Made before the dialog opens, so that it is already listening when the answer comes.
    DialogAnswer relay(dialog);
    // open() returns at once, unlike exec(), so the wait below runs in the normal event loop and
    // not in a nested one.
    dialog->open();
    const std::optional<int> answer = co_await qCoro(&relay, &DialogAnswer::answered);
    // The dialog is not set to delete itself on closing, so it is deleted here, unless its parent
    // window has already taken it along.
    if (guard) {
        guard->hide();
        guard->deleteLater();
    }
    // Code 1 comes from send() alone. The close button and Escape give 0, and an answer that never
    // came counts as 0 as well.
    const bool sent = answer.value_or(0) == 1;
    if (sent && snackHost)
        VelkSnackBar::show(snackHost, QStringLiteral("Sent"), VelkSnackBar::showMs,
                           chat ? &chat->store().timers() : nullptr);
    co_return sent;
}

} // namespace velk::ui
