#pragma once

// The chat's screens under test: a controller over the loopback fake service
// with its script and in-memory dialer, a shown window to hold the views, and
// ways to read what the views show. Header only: only the chat's screen tests
// include it.

#include "tests/support/await_task.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QHBoxLayout>
#include <QList>
#include <QStringList>
#include <QMenu>
#include <QVBoxLayout>
#include <QTest>
#include <QWidget>

#include <initializer_list>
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
    // The host as a light and a dark panel side by side, for galleries: the
    // columns to put views in, light first.
    QList<QVBoxLayout*> themedColumns(QSize size)
    {
        host->resize(size);
        auto* row = new QHBoxLayout(host.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QList<QVBoxLayout*> columns;
        for (const bool dark : {false, true}) {
            auto* panel = new QWidget;
            panel->setAutoFillBackground(true);
            ui::applyVelkTheme(panel, ui::velkTheme(dark, true));
            auto* column = new QVBoxLayout(panel);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            columns.append(column);
            row->addWidget(panel);
        }
        return columns;
    }
    // Shows the gallery, leaves its picture in VELK_SCREENSHOT_DIR and holds
    // it for VELK_GALLERY_HOLD_MS to be driven by hand.
    bool showGallery(const QString& name)
    {
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get())) {
            return false;
        }
        QTest::qWait(100);
        saveScreenshot(host->grab().toImage(), name);
        if (qEnvironmentVariableIsSet("VELK_GALLERY_HOLD_MS")) {
            QTest::qWait(qEnvironmentVariableIntValue("VELK_GALLERY_HOLD_MS"));
        }
        return true;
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

// Texts written as UTF-8 literals, for expected lists.
inline QStringList chatTexts(std::initializer_list<const char*> items)
{
    QStringList texts;
    for (const char* item : items) {
        texts << QString::fromUtf8(item);
    }
    return texts;
}

// The text of a row's one-line part of that name, "<none>" without one.
inline QString elidedTextIn(const QWidget* row, const char* name)
{
    const auto* text = row->findChild<ui::ElidedText*>(QString::fromLatin1(name));
    return text ? text->text() : QStringLiteral("<none>");
}

} // namespace velk::testing
