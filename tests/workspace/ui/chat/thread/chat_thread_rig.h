#pragma once

// A conversation of the rig's inbox on screen, for the thread view's tests:
// opened, its first page read, in a thread view that fills the host.

#include "tests/support/chat_views.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"

#include <memory>

namespace velk::testing {

struct ShownChatThread {
    chat::ChatThread* thread = nullptr;
    std::unique_ptr<ui::ChatThreadView> view;
};

// The controller starts on the script's home; the thread's history is `page`.
// No thread when the inbox has no `key` or its page does not arrive.
inline ShownChatThread showChatThread(ChatViewRig& rig, const QString& key, const Json& page)
{
    rig.script->pages = {ScriptedReply::json(200, models::encodeJson(page))};
    awaitTask(rig.controller->start());
    ShownChatThread shown;
    for (const chat::ChatInboxItem& item : rig.controller->items()) {
        if (item.key() == key) {
            shown.thread = rig.controller->openItem(item);
        }
    }
    chat::ChatThread* thread = shown.thread;
    if (!thread || !QTest::qWaitFor([thread] { return thread->loaded() && !thread->loading(); })) {
        return {};
    }
    shown.view = std::make_unique<ui::ChatThreadView>(*thread, rig.host.get());
    shown.view->resize(rig.host->size());
    shown.view->show();
    if (!QTest::qWaitForWindowExposed(rig.host.get())) {
        return {};
    }
    QTest::qWait(0);
    return shown;
}

} // namespace velk::testing
