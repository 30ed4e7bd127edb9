#pragma once

// The chat's screens under test: a controller over the loopback fake service
// with its script and in-memory dialer, a shown window to hold the views, and
// ways to read what the views show. Header only: only the chat's screen tests
// include it.

#include "tests/support/await_task.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/components/component_support.h"
#include "workspace/ui/view/popup_menu.h"

#include <QMenu>
#include <QTest>
#include <QWidget>

#include <memory>

namespace velk::testing {

struct ChatViewRig {
    std::unique_ptr<chat::ChatController> controller;
    std::unique_ptr<ChatScript> script;
    std::unique_ptr<ChatDialer> dialer;
    std::unique_ptr<QWidget> host;

    // A fresh store, script, controller and host window of `size`.
    void reset(StoreFixture& f, QSize size)
    {
        host.reset();
        resetChat(f, controller);
        script = std::make_unique<ChatScript>(f.fake);
        dialer = std::make_unique<ChatDialer>(*f.clock);
        controller = chatController(f, dialer.get());
        host = std::make_unique<QWidget>();
        host->resize(size);
        host->show();
    }
    // The views before the controller, the controller before the store.
    void clear()
    {
        host.reset();
        controller.reset();
    }
    // One home read, and the turn in which the views rebuild.
    void load()
    {
        awaitTask(controller->refresh());
        QTest::qWait(0);
    }
};

// The pop-up menu open over the window, or none.
inline QMenu* openPopupMenu(QWidget* window)
{
    for (QMenu* menu : window->findChildren<QMenu*>(QString::fromLatin1(ui::popupMenuObjectName))) {
        if (menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

// The text of a row's one-line part of that name, "<none>" without one.
inline QString elidedTextIn(const QWidget* row, const char* name)
{
    const auto* text = row->findChild<ui::ElidedText*>(QString::fromLatin1(name));
    return text ? text->text() : QStringLiteral("<none>");
}

} // namespace velk::testing
