/*
 * Works out which actions a chat message allows, shows them as a popup menu and carries out the
 * one that was picked, with coroutines that suspend while the menu, the dialog or the thread
 * answers. The offer is computed first, then turned into items whose string values are compared
 * again once the menu closes, so both places must use the same strings. The view, the composer and
 * the thread are held through pointers that turn null when their object dies, and a coroutine
 * tests its own object the same way before it touches members after a wait. A thread must have
 * been set and not be disposed, or the menu and the report dialog return at once. The thread's
 * calls answer with an optional sentence: none means success, and a sentence is the failure to
 * show in the snack bar.
 */
#include "workspace/ui/chat/thread/chat_message_menu.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_moderation_dialogs.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

namespace velk::ui {

namespace {

// One emoji of the quick reactions row.
class QuickReaction final : public QAbstractButton {
public:
    // The emoji is kept apart from the button's text, which would make an "&"
    // in it a keyboard shortcut.
    QuickReaction(const QString& emoji, QWidget* parent)
        : QAbstractButton(parent)
        , _emoji(emoji)
    {
        // The button has no text of its own, so assistive tools get the emoji by this name.
        setAccessibleName(emoji);
        QFont glyph = font();
        glyph.setPixelSize(ChatMessageMenu::reactionPx);
        setFont(glyph);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {36, ChatMessageMenu::reactionsRowHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A held button shows the circle more strongly (0.2) than one merely under the pointer
        // (0.12).
        if (underMouse() || isDown()) {
            QColor hover = palette().color(QPalette::Highlight);
            hover.setAlphaF(isDown() ? 0.2 : 0.12);
            // The circle follows the shorter side less 4 px: a button of 50 by 44 gives a side of
            // 40, drawn from x 5 and y 2.
            const qreal side = std::min(width(), height()) - 4;
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
        }
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, _emoji);
    }
    void enterEvent(QEnterEvent* event) override
    {
        // The circle is drawn from underMouse(), so entering asks for a repaint to show it, and
        // leaving asks for another to clear it.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    QString _emoji;
};

// The row is not an entry of its own: a tap on one of its emoji closes the
// menu with "react:" and that emoji, as a chosen entry would.
QWidgetAction* quickReactionsRow(QMenu* menu, const QStringList& emoji)
{
    // Both the action and the row get the menu as parent, so nothing of them outlives it.
    auto* action = new QWidgetAction(menu);
    auto* row = new QWidget(menu);
    row->setObjectName(QStringLiteral("chat-menu-reactions"));
    row->setFixedHeight(ChatMessageMenu::reactionsRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(0);
    for (const QString& one : emoji) {
        auto* button = new QuickReaction(one, row);
        button->setObjectName(QStringLiteral("chat-menu-react-") + one);
        // The data is set before the trigger, so whoever handles the triggered action already
        // finds the emoji on it. The lambda holds its own copy of the emoji, because the loop's
        // reference ends with the loop.
        QObject::connect(button, &QAbstractButton::clicked, action, [action, one] {
            action->setData(QString(QStringLiteral("react:") + one));
            action->trigger();
        });
        layout->addWidget(button, 1);
    }
    action->setDefaultWidget(row);
    return action;
}

} // namespace

// Each flag is decided on its own, so several may hold together: a team member looking at someone
// else's message in a thread without a peer gets both removal and report. A member who may not
// write still gets the copy entry for a message with words, and removal of their own.
ChatMenuOffer chatMenuOffer(const chat::ChatThread& thread, const chat::ChatMessage& message)
{
    if (message.deleted) {
        return {};
    }
    const std::optional<chat::ChatMe>& me = thread.controller().me();
    // The id must be non-empty, or a message with an empty sender would count as the member's own
    // while the profile has no id yet.
    const bool own = me && !me->profile.id.isEmpty() && message.sender == me->profile.id;
    const bool team = me && me->profile.team;
    const bool writing = thread.canWrite();
    return ChatMenuOffer{.reactions = writing,
        .reply = writing,
        .copy = !message.words().isEmpty(),
        .remove = own || (team && !thread.peer()),
        .report = !own};
}

// The result holds at least one reason, which the report dialog relies on when it preselects the
// first.
QStringList chatReportReasons(const chat::ChatController& controller)
{
    const QStringList& reasons = controller.reportReasons();
    return reasons.isEmpty() ? QStringList{QStringLiteral("other")} : reasons;
}

ChatMessageMenu::ChatMessageMenu(QWidget* view, ChatComposer* composer, QObject* parent)
    : QObject(parent), _view(view), _composer(composer)
{
}

ChatMessageMenu::~ChatMessageMenu() = default;

void ChatMessageMenu::setThread(chat::ChatThread* thread) { _thread = thread; }

// A thread can be disposed while its object still exists, so a non-null pointer alone is not
// enough.
bool ChatMessageMenu::mounted() const
{
    return _view && _thread && !_thread->disposed();
}

// Static, and given the guarded pointer, because the object may already be deleted: the pointer is
// tested before any member is read through it.
bool ChatMessageMenu::still(const QPointer<ChatMessageMenu>& self)
{
    return self && self->mounted();
}

void ChatMessageMenu::say(const std::optional<QString>& sentence)
{
    if (sentence && _view) {
        VelkSnackBar::show(_view, *sentence);
    }
}

// The items are appended in the order they are shown. The values "reply", "copy", "remove" and
// "report" are what menu() compares, so a new entry needs a branch there as well.
QMenu* ChatMessageMenu::build(const chat::ChatThread& thread, const ChatMenuOffer& offer)
{
    QList<PopupMenuItem> items;
    if (offer.reply) {
        items.append({.value = QStringLiteral("reply"), .text = QStringLiteral("Reply")});
    }
    if (offer.copy) {
        items.append({.value = QStringLiteral("copy"), .text = QStringLiteral("Copy text")});
    }
    if (offer.remove) {
        items.append({.value = QStringLiteral("remove"), .text = QStringLiteral("Remove message")});
    }
    if (offer.report) {
        items.append({.value = QStringLiteral("report"), .text = QStringLiteral("Report")});
    }
    QMenu* menu = buildPopupMenu(_view, items);
    // At most the first six reactions are taken; with fewer, the row is shorter, and with none it
    // is left out.
    const QStringList emoji = thread.controller().reactions().mid(0, quickReactions);
    if (offer.reactions && !emoji.isEmpty()) {
        // The row goes before the first entry. Without entries, value(0) is null, and inserting
        // before null appends, so the row then stands alone.
        menu->insertAction(menu->actions().value(0), quickReactionsRow(menu, emoji));
    }
    return menu;
}

// The message is taken by value: the coroutine keeps its own copy across the waits, whatever
// happens to the caller's message or to the thread's list.
QCoro::Task<void> ChatMessageMenu::menu(chat::ChatMessage message, QPoint globalPosition)
{
    // The menu lives as long as its view: after every wait, both may be gone.
    const QPointer<ChatMessageMenu> self(this);
    if (!mounted() || message.deleted) {
        co_return;
    }
    const ChatMenuOffer offer = chatMenuOffer(*_thread, message);
    if (!offer.any()) {
        co_return;
    }
    QCoro::Task<std::optional<QString>> choosing = awaitPopupMenu(build(*_thread, offer), globalPosition);
    const std::optional<QString> choice = co_await std::move(choosing);
    // No choice means that the menu closed without one. The object is tested as well, because the
    // view or the thread may have gone while the menu was open.
    if (!choice || !still(self)) {
        co_return;
    }
    if (choice->startsWith(QLatin1String("react:"))) {
        // Drops the six characters of "react:", leaving the emoji, which may itself take several
        // UTF-16 units.
        const QString emoji = choice->mid(6);
        if (emoji.isEmpty()) {
            co_return;
        }
        // The member's own reaction again takes it back.
        const bool on = std::none_of(message.reactions.cbegin(), message.reactions.cend(),
            [&](const chat::ChatReaction& reaction) { return reaction.emoji == emoji && reaction.mine; });
        // Whether the tap adds or takes back is judged from the message as it was when the menu
        // opened. With the member's own reaction of this emoji in it, `on` is false; another
        // member's reaction of the same emoji leaves it true.
        QCoro::Task<std::optional<QString>> reacting = _thread->react(message, emoji, on);
        const std::optional<QString> failure = co_await std::move(reacting);
        if (still(self)) {
            say(failure);
        }
    } else if (*choice == QLatin1String("reply")) {
        // The thread's copy: the message may have been removed meanwhile.
        const std::optional<chat::ChatMessage> now = _thread->messageAt(message.seq);
        // The right to write and the composer are looked at again, since both may have changed
        // since the offer was made.
        if (now && !now->deleted && _thread->canWrite() && _composer) {
            _composer->setReplyTarget(now);
            _composer->field()->setFocus(Qt::OtherFocusReason);
        }
    } else if (*choice == QLatin1String("copy")) {
        SystemClipboard().setText(message.words());
    } else if (*choice == QLatin1String("remove")) {
        QCoro::Task<std::optional<QString>> removing = _thread->remove(message);
        const std::optional<QString> failure = co_await std::move(removing);
        if (still(self)) {
            say(failure);
        }
    } else if (*choice == QLatin1String("report")) {
        // The message is moved, which is fine here because this branch is the last to use it.
        co_await report(std::move(message));
    }
}

// Waits twice: for the dialog's answer, then for the thread to take the report. The handlers write
// the choice and the note into shared strings, which this coroutine reads after the first wait.
QCoro::Task<void> ChatMessageMenu::report(chat::ChatMessage message)
{
    const QPointer<ChatMessageMenu> self(this);
    // Tested here too, because the dialog can be opened directly and not just through the menu.
    if (!mounted()) {
        co_return;
    }
    // Only `sending` leads on to a report; a result other than that, cancelled or closed in
    // another way, ends quietly.
    constexpr int cancelled = 1;
    constexpr int sending = 2;
    const QStringList reasons = chatReportReasons(_thread->controller());
    // What the member chose and wrote, kept apart from the dialog, which is
    // gone once it has answered.
    auto reason = std::make_shared<QString>(reasons.first());
    auto note = std::make_shared<QString>();

    auto* dialog = new ActionDialog(_view, reportTitle, reportWidth);
    dialog->setObjectName(QStringLiteral("chat-report-dialog"));
    const VelkTheme& theme = themeOf(_view);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* sentence = new QLabel(reportSentence);
    sentence->setObjectName(QStringLiteral("chat-report-sentence"));
    sentence->setTextFormat(Qt::PlainText);
    sentence->setWordWrap(true);
    column->addWidget(sentence);
    column->addSpacing(8);
    auto* choices = new QButtonGroup(content);
    for (const QString& code : reasons) {
        // A reason of the service's own shows as written, "&" too.
        auto* choice = new QRadioButton(chatReportReasonLabel(code).replace(QLatin1Char('&'), QStringLiteral("&&")));
        choice->setObjectName(QStringLiteral("chat-report-reason-") + code);
        // Checked before the handler is connected, so this first check writes nothing; `reason`
        // already holds the same code.
        choice->setChecked(code == *reason);
        choices->addButton(choice);
        // toggled comes from the button that loses the choice as well as from the one that gains
        // it, so only the one switched on stores its code.
        QObject::connect(choice, &QRadioButton::toggled, content, [reason, code](bool on) {
            if (on) {
                *reason = code;
            }
        });
        column->addWidget(choice);
    }
    column->addSpacing(10);
    auto* label = new QLabel(noteLabel);
    label->setObjectName(QStringLiteral("chat-report-note-label"));
    QFont small = label->font();
    small.setPixelSize(12);
    label->setFont(small);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.muted().name(QColor::HexArgb)));
    column->addWidget(label);
    column->addSpacing(4);
    auto* field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("chat-report-note"));
    // Tab moves on to the next control instead of entering a tab character into the note.
    field->setTabChangesFocus(true);
    field->setAccessibleName(noteLabel);
    const QFontMetrics metrics(field->font());
    // Two lines high; a longer note scrolls with the caret, without a bar
    // that would crowd so small a field.
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height of the text alone: with a line spacing of 17 and a document margin of 4, two
    // lines take 2 * 17 + 8 = 42 px.
    const int lines = noteLines * metrics.lineSpacing() + int(2 * field->document()->documentMargin());
    // A provisional height with 16 px allowed for padding; it is replaced below once the real
    // difference between the field and its viewport can be read.
    field->setFixedHeight(lines + 2 * field->frameWidth() + 16);
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, note] {
        // At most 500 characters: what is typed or pasted beyond is cut.
        const QString text = field->toPlainText();
        // Setting the cut text fires textChanged again, and that inner call stores it in `note`,
        // so this one returns without storing. The caret is put back because setPlainText moves it
        // to the start: at 505 of 510 characters it lands at 500, at 20 it stays at 20.
        if (text.size() > noteLimit) {
            QTextCursor cursor = field->textCursor();
            const int at = std::min<int>(cursor.position(), noteLimit);
            field->setPlainText(text.left(noteLimit));
            cursor = field->textCursor();
            cursor.setPosition(at);
            field->setTextCursor(cursor);
            return;
        }
        *note = text;
    });
    column->addWidget(field);
    dialog->body()->addWidget(content);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("chat-report-cancel"), cancelled);
    dialog->addAction(QStringLiteral("Send report"), QStringLiteral("chat-report-send"), sending, true);
    // The dialog belongs to the window: it closes, unanswered, with the view.
    QObject::connect(_view.data(), &QObject::destroyed, dialog, &QDialog::reject);

    // A QCoro task runs up to its first suspension as soon as it is called, so the height below is
    // set while the dialog is already up and waiting.
    QCoro::Task<int> answering = awaitActionDialog(dialog);
    // What the field draws around its text (frame, the theme's padding) is
    // known once the dialog is laid out.
    field->setFixedHeight(lines + field->height() - field->viewport()->height());
    const int answer = co_await std::move(answering);
    // Read from the shared string and not from the field, which may be gone with the dialog. A
    // note of blanks becomes empty.
    const QString trimmed = note->trimmed();
    if (answer != sending || !still(self)) {
        co_return;
    }
    QCoro::Task<std::optional<QString>> reporting = _thread->report(std::move(message), *reason, trimmed);
    const std::optional<QString> failure = co_await std::move(reporting);
    // A weaker test than still(): the thread may be disposed by now, but the member is told the
    // outcome as long as the view exists. No failure sentence means that the report was sent.
    if (self && self->_view) {
        VelkSnackBar::show(self->_view, failure.value_or(reportSent));
    }
}

} // namespace velk::ui

#include "moc_chat_message_menu.cpp"
