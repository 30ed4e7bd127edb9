#pragma once

// The reply thread of one post, opened in the full-screen feed route from a
// timeline. This build shows the thread's head card, which follows every
// change of the page that opened it; the replies themselves are not
// available yet.

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/components/component_support.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// A counter that a page bumps after each change of its state.
class FeedRevision final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return _value; }
    void bump()
    {
        ++_value;
        Q_EMIT changed(_value);
    }

Q_SIGNALS:
    void changed(int value);

private:
    int _value = 0;
};

struct FeedThreadInputs {
    workspace::VelkStore* store = nullptr;
    QString owner;
    Json post = Json::object();
    // A new reply count of the post.
    std::function<void(qint64 count)> onCount;
    // The member blocked the post's author from the thread.
    std::function<void()> onBlocked;
    // The live feed events of the chat in scope, or none.
    QPointer<chat::ChatController> events;
    bool badges = false;
    bool decorations = false;
    bool mediaOn = false;
    std::function<void(const Json& post)> onAuthor;
    QString selfId;
    bool mentionsOn = false;
    // The page's card of the post as now loaded, in full mode with the
    // reply-box focus action; none when the page is gone or the post is no
    // longer loaded.
    std::function<QWidget*(QWidget* parent, std::function<void()> focusReply)> headCard;
    QPointer<FeedRevision> headSource;
};

class _FeedThread final : public ThemedWidget {
    Q_OBJECT
public:
    inline static const QString notAvailable = QStringLiteral("Replies are not available in this build yet.");

    explicit _FeedThread(FeedThreadInputs inputs, QWidget* parent = nullptr);

    const FeedThreadInputs& inputs() const { return _inputs; }
    // The head card shown now, or none.
    QWidget* head() const { return _head; }

private:
    void buildHead();

    FeedThreadInputs _inputs;
    QPointer<QWidget> _head;
    QWidget* _headBox;
};

} // namespace velk::ui
