#pragma once

// The options of a post or a reply: one small dialog that reports another
// member's item with a reason or blocks its author, or removes the member's
// own item. The dialog sends the action itself and hands its opener the
// service's answer after a removal or a block, so the opener can drop the
// item or read again.

#include "workspace/core/models/json.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

struct FeedReportReason {
    QString key;
    QString label;
};
// The reasons of the picker, in its order; "spam" first.
const std::vector<FeedReportReason>& feedReportReasons();

// The item dialog. Every button and the picker are off while an action is in
// flight; a failure keeps the form with its sentence.
class FeedItemDialog final : public QDialog {
    Q_OBJECT
public:
    FeedItemDialog(QWidget* context, workspace::VelkStore& store, QString owner, QString postId,
                   std::optional<QString> commentId, bool mine);

    QString reason() const { return _reason; }
    QString error() const { return _error; }
    bool busy() const { return _busy; }
    bool sent() const { return _sent; }
    // The service's answer after a removal or a block; none otherwise.
    const std::optional<Json>& answer() const { return _answer; }

    // Sends the item's action: a block with `block`, else the removal of an
    // own item or the report. Nothing while busy, signed out or after a
    // change of member.
    void submit(bool block = false);

private:
    QCoro::Task<void> send(bool block);
    void refresh();
    bool current() const;

    QPointer<workspace::VelkStore> _store;
    QString _owner;
    QString _postId;
    std::optional<QString> _commentId;
    bool _mine;
    QString _reason = QStringLiteral("spam");
    QString _error;
    bool _busy = false;
    bool _sent = false;
    std::optional<Json> _answer;

    QLabel* _title;
    QLabel* _text;
    QLabel* _reasonLabel;
    QComboBox* _reasons;
    QLabel* _notice;
    QPushButton* _cancel;
    QPushButton* _block;
    QPushButton* _send;
    QPushButton* _remove;
    QPushButton* _done;
};

// Shows the item dialog over the page of `context` and completes with the
// service's answer after a removal or a block; none when it was cancelled,
// closed, or a report was sent.
QCoro::Task<std::optional<Json>> _feedOptions(QWidget* context, workspace::VelkStore& store, QString owner,
                                              QString postId, bool mine,
                                              std::optional<QString> commentId = std::nullopt);

// The options of a whole post, for the member's current identity.
QCoro::Task<std::optional<Json>> showFeedPostOptions(QWidget* context, workspace::VelkStore& store, Json post);

} // namespace velk::ui
