#pragma once

// A post's reply thread: the post's own card, its replies page by page, the
// options of each reply, and the reply box with mentions. Every answer is
// applied only while the thread is current: still there, the store signed in
// and its member the one the thread was opened for.

#include "workspace/core/models/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class FeedFullPage;
class FeedMentioner;

struct FeedThreadInputs {
    workspace::VelkStore* store = nullptr;
    // The member the thread is opened for, and their own profile id.
    QString owner;
    QString selfId;
    // Only its `id`, `author` and `mine` are read here.
    Json post = Json::object();
    // The post's current card, given the action that focuses the reply box;
    // none once the post is gone from the caller's list.
    std::function<QWidget*(std::function<void()> focusReply)> headCard;
    // The caller's list of posts; the head is built again whenever it
    // announces changed().
    QObject* headSource = nullptr;
    bool mentionsOn = false;
    bool mediaOn = false;
    bool badges = false;
    bool decorations = false;
    std::function<void(const Json& reply)> onAuthor;
    std::function<void(qint64 count)> onCount;
    std::function<void()> onBlocked;
};

// The thread as a full-screen feed page ("feed-thread").
class FeedThread final : public QWidget {
    Q_OBJECT
public:
    explicit FeedThread(FeedThreadInputs inputs, QWidget* parent = nullptr);
    ~FeedThread() override;

    const QList<Json>& replies() const { return _replies; }
    QString cursor() const { return _cursor; }
    QString error() const { return _error; }
    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    bool appended() const { return _appended; }
    QString requestId() const { return _requestId; }
    FeedFullPage* page() const { return _page; }

    // Reads the first page, or the next older one with `append`.
    void load(bool append = false);
    // Sends the typed reply; nothing while sending or with nothing to say.
    void reply();
    // One live feed event: "comments" reloads the first page when the count
    // differs and nothing else runs; "trade" rebuilds the head.
    void handleEvent(const Json& event);
    // The item dialog of one reply.
    QCoro::Task<void> options(Json reply);

private Q_SLOTS:
    void rebuildHead();

private:
    bool current() const;
    QString postId() const;
    QCoro::Task<void> read(bool append);
    QCoro::Task<void> send();
    void rebuildReplies();
    void refreshBox();
    void fitField();
    QWidget* replyRow(const Json& reply);

    FeedThreadInputs _inputs;
    QList<Json> _replies;
    QString _cursor;
    QString _error;
    bool _loading = true;
    bool _sending = false;
    bool _appended = false;
    QString _sentBody;
    QString _requestId;
    // Newer reads win; an older one that ends later is dropped.
    quint64 _generation = 0;

    FeedFullPage* _page = nullptr;
    QVBoxLayout* _headSlot = nullptr;
    QPointer<QWidget> _head;
    QVBoxLayout* _list = nullptr;
    QPointer<QWidget> _listBody;
    QPlainTextEdit* _field = nullptr;
    QPushButton* _send = nullptr;
    FeedMentioner* _mentioner = nullptr;
};

// Opens the thread over the whole workspace; completes when it closes.
QCoro::Task<void> showFeedThread(QWidget* context, FeedThreadInputs inputs);

// The same thread as the whole body of a page of its own.
FeedThread* feedThreadPage(FeedThreadInputs inputs, QWidget* parent = nullptr);

} // namespace velk::ui
