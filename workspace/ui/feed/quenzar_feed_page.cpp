/*
 * Runs the options dialog of one post or reply, from opening it to handing back an answer.
 * _feedOptions makes the dialog, opens it and waits on a relay for its result. The buttons call
 * submit(), which checks that an action may start, and send() then posts the request and records
 * the outcome. refresh() derives the whole form from _mine, _sent, _busy and _error, so it has to
 * run after a change to them that should be seen. A removal or block closes the dialog as
 * accepted, while a report keeps it open to confirm the sending.
 */
#include "workspace/ui/feed/quenzar_feed_page.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <QCoroSignal>

#include <exception>

namespace velk::ui {

// The list is built on the first call and lives as long as the program, so callers may keep the
// reference.
const std::vector<FeedReportReason>& feedReportReasons()
{
    static const std::vector<FeedReportReason> reasons{
        {QStringLiteral("spam"), QStringLiteral("Spam or scam")},
        {QStringLiteral("harassment"), QStringLiteral("Harassment")},
        {QStringLiteral("privacy"), QStringLiteral("Personal information")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return reasons;
}

FeedItemDialog::FeedItemDialog(QWidget* context, workspace::VelkStore& store, QString owner, QString postId,
                               std::optional<QString> commentId, bool mine)
    : QDialog(context ? context->window() : nullptr), _store(&store), _owner(std::move(owner)),
      _postId(std::move(postId)), _commentId(std::move(commentId)), _mine(mine)
{
    setObjectName(QStringLiteral("feed-item-dialog"));
    setWindowModality(Qt::WindowModal);
    const VelkTheme& theme = themeOf(context);
    // A dialog is a window of its own: the page's theme is put on it here.
    applyVelkTheme(this, theme);
    // setStyleSheet replaces the whole sheet, so the label rule is appended to what is there after
    // applyVelkTheme. Setting it before the theme could lose it.
    setStyleSheet(styleSheet() + QStringLiteral("\nQLabel { color: %1; }").arg(theme.ink().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    _title = plainLabel(QString(), this);
    _title->setObjectName(QStringLiteral("feed-item-title"));
    _title->setFont(velkFont(theme, 18, 700));
    column->addWidget(_title);
    _text = plainLabel(QString(), this);
    _text->setObjectName(QStringLiteral("feed-item-text"));
    _text->setWordWrap(true);
    column->addWidget(_text);
    _reasonLabel = plainLabel(QStringLiteral("Reason"), this);
    _reasons = new QComboBox(this);
    _reasons->setObjectName(QStringLiteral("feed-report-reason"));
    _reasons->setAccessibleName(QStringLiteral("Reason"));
    _reasonLabel->setBuddy(_reasons);
    for (const FeedReportReason& reason : feedReportReasons())
        _reasons->addItem(reason.label, reason.key);
    // Connected after the items are added, so the picker's own jump to index 0 is not heard and
    // _reason keeps its initial "spam". That is right only while "spam" is the first reason; with
    // another one first, the picker would show that one and the report would still send "spam".
    connect(_reasons, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            _reason = _reasons->itemData(index).toString();
    });
    column->addWidget(_reasonLabel);
    column->addWidget(_reasons);
    _notice = plainLabel(QString(), this);
    _notice->setObjectName(QStringLiteral("feed-item-error"));
    _notice->setWordWrap(true);
    // A sheet on the label itself wins over the QLabel rule of the dialog, which would otherwise
    // give the error the ordinary ink.
    _notice->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme.error.name(QColor::HexArgb)));
    column->addWidget(_notice);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    const auto button = [&](const QString& label, const QString& key, bool filled) {
        auto* made = new QPushButton(label, this);
        made->setObjectName(key);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of them and send an action.
        made->setAutoDefault(false);
        if (filled)
            setButtonKind(made, ButtonKind::filled);
        actions->addWidget(made);
        return made;
    };
    _cancel = button(QStringLiteral("Cancel"), QStringLiteral("feed-item-cancel"), false);
    _block = button(QStringLiteral("Block trader"), QStringLiteral("feed-item-block"), false);
    _send = button(QStringLiteral("Send report"), QStringLiteral("feed-item-send"), true);
    _remove = button(QStringLiteral("Remove"), QStringLiteral("feed-item-remove"), true);
    _done = button(QStringLiteral("Done"), QStringLiteral("feed-item-done"), true);
    column->addLayout(actions);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Done rejects just as Cancel does, so a sent report reaches the opener as no answer.
    connect(_done, &QPushButton::clicked, this, &QDialog::reject);
    connect(_block, &QPushButton::clicked, this, [this] { submit(true); });
    connect(_send, &QPushButton::clicked, this, [this] { submit(false); });
    connect(_remove, &QPushButton::clicked, this, [this] { submit(false); });
    setMinimumWidth(380);
    refresh();
}

// Compares the member the dialog was opened for with the one signed in now. If A opened it and B
// has signed in since, this is false and nothing is sent or recorded in B's name.
bool FeedItemDialog::current() const
{
    return _store && _store->signedIn() && _store->owner() == _owner;
}

// Shows one of three forms: Cancel and Remove for an own item, Cancel, Block trader and Send
// report for another member's, and Done alone after a report.
void FeedItemDialog::refresh()
{
    const QString item = _commentId ? QStringLiteral("comment") : QStringLiteral("post");
    const bool report = !_mine && !_sent;
    if (_sent) {
        _title->setText(QStringLiteral("Report sent"));
        _text->setText(QStringLiteral("A moderator will review this report."));
    } else if (_mine) {
        _title->setText(QStringLiteral("Remove your ") + item + u'?');
        _text->setText(QStringLiteral("This item will be removed from the member feed."));
    } else {
        _title->setText(QStringLiteral("Report ") + item);
        _text->setText(QString());
    }
    setWindowTitle(_title->text());
    _text->setVisible(!_text->text().isEmpty());
    _reasonLabel->setVisible(report);
    _reasons->setVisible(report);
    _cancel->setVisible(!_sent);
    _block->setVisible(report);
    _send->setVisible(report);
    _remove->setVisible(_mine && !_sent);
    _done->setVisible(_sent);
    // The casts give the braced list a single element type, which the loop needs to deduce it from
    // combo box and button pointers.
    for (QWidget* control : {static_cast<QWidget*>(_reasons), static_cast<QWidget*>(_cancel),
                             static_cast<QWidget*>(_block), static_cast<QWidget*>(_send),
                             static_cast<QWidget*>(_remove), static_cast<QWidget*>(_done)})
        control->setEnabled(!_busy);
    // Compared before the new text is set, so a redraw with the same error is not read out again.
    // send() clears the error and refreshes first, so a retry that fails with the same sentence is
    // announced once more.
    const bool changed = _notice->text() != _error;
    _notice->setText(_error);
    _notice->setVisible(!_error.isEmpty());
    if (changed && !_error.isEmpty()) {
        // The sentence is a live region: assistive technology reads it out.
        QAccessibleEvent alert(_notice, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void FeedItemDialog::submit(bool block)
{
    // The busy check stops a second request while one is in flight. The task of send() is not
    // kept; it runs on by itself and guards against the dialog's end.
    if (_busy || !current())
        return;
    send(block);
}

QCoro::Task<void> FeedItemDialog::send(bool block)
{
    QPointer<FeedItemDialog> self(this);
    QPointer<workspace::VelkStore> store = _store;
    // A block wins over ownership: with block set the block body is sent even if _mine is true,
    // without it an own item is deleted and any other is reported with the chosen reason.
    const bool removes = !block && _mine;
    const Json body = block     ? workspace::feedBlockBody(_postId, _commentId)
                      : removes ? workspace::feedDeleteBody(_postId, _commentId)
                                : workspace::feedReportBody(_postId, _commentId, _reason);
    _busy = true;
    _error.clear();
    refresh();
    std::exception_ptr failure;
    Json answer;
    try {
        QCoro::Task<Json> sending = store->api().post(workspace::feedPath, body);
        answer = co_await std::move(sending);
    } catch (...) {
        // The exception is only kept here, so that the check for a closed dialog comes before its
        // sentence is written into a member.
        failure = std::current_exception();
    }
    // A dialog that closed meanwhile changes nothing and answers nothing.
    if (!self || !self->isVisible())
        co_return;
    // When the member changed during the request and it did not fail, neither branch runs: the
    // form becomes usable again without an answer or an error.
    if (!failure && current()) {
        if (block || removes) {
            // The answer has to be stored before accept(), because closing the dialog is what lets
            // the opener wake and read it.
            _answer = std::move(answer);
            _busy = false;
            accept();
            co_return;
        }
        _sent = true;
    } else if (failure) {
        _error = failureSentence(failure);
    }
    _busy = false;
    refresh();
}

QCoro::Task<std::optional<Json>> _feedOptions(QWidget* context, workspace::VelkStore& store, QString owner,
                                              QString postId, bool mine, std::optional<QString> commentId)
{
    if (!context)
        co_return std::nullopt;
    // The dialog is a child of the context's window and can be destroyed with it during the wait.
    // The guarded pointer is then null and the result stays empty.
    QPointer<FeedItemDialog> dialog =
        new FeedItemDialog(context, store, std::move(owner), std::move(postId), std::move(commentId), mine);
    DialogAnswer relay(dialog);
    dialog->open();
    const int answered = co_await qCoro(&relay, &DialogAnswer::answered);
    std::optional<Json> result;
    if (dialog) {
        if (answered == QDialog::Accepted)
            result = dialog->answer();
        // Deletion is deferred because the wait may end inside the dialog's own accept(), with its
        // code still on the stack.
        dialog->deleteLater();
    }
    co_return result;
}

QCoro::Task<std::optional<Json>> showFeedPostOptions(QWidget* context, workspace::VelkStore& store, Json post)
{
    // The owner is read now, at opening, and is what the dialog later compares with the signed-in
    // member. No comment id is passed, so the action concerns the post itself.
    QCoro::Task<std::optional<Json>> shown = _feedOptions(context, store, store.owner(), workspace::feedPostId(post),
                                                          workspace::feedFlag(post, "mine"));
    co_return co_await std::move(shown);
}

} // namespace velk::ui

#include "moc_quenzar_feed_page.cpp"
