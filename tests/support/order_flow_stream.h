#pragma once

// A main order-flow controller streaming from the loopback fake service, on
// the fixture's manual clock, with its settings in memory: what the
// order-flow panels read in their tests. Frames go out through the fake
// socket and the view requests come back from it. Also the panels' window
// and a drop-down's entries.

#include "tests/support/order_flow_payloads.h"
#include "tests/workspace/core/service/service_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QWidget>

#include <QList>
#include <QThreadPool>

#include <memory>

namespace velk::testing::order_flow {

class FlowStream {
public:
    ServiceFixture f;
    std::shared_ptr<velk::order_flow::MemoryFlowPreferences> preferences;
    std::unique_ptr<velk::order_flow::OrderFlowController> controller;
    FakeSocket* socket = nullptr;

    // Once per test case.
    bool startService() { return f.start(); }

    // A signed-in controller with `stored` settings, connected to a fresh
    // socket that has sent nothing yet.
    bool open(Json stored = Json::object())
    {
        close();
        f.reset();
        f.signIn();
        f.fake.onSocket("/api/order-flow/stream", SocketScript{});
        preferences = std::make_shared<velk::order_flow::MemoryFlowPreferences>(std::move(stored));
        workspace::VelkApi* api = f.api.get();
        controller = std::make_unique<velk::order_flow::OrderFlowController>(
            [api] { return api->openOrderFlowStream(); }, preferences, [] { return true; }, *f.clock, *f.clock);
        _started = std::make_unique<Started<void>>(controller->start());
        socket = f.fake.waitForSocket(-1);
        return socket && _started->waitDone();
    }

    // Sends a frame and waits until the controller has taken it in.
    bool send(const Json& frame)
    {
        const qint64 before = controller->messageRevision();
        socket->sendText(text(frame));
        return spinUntil([&] { return controller->messageRevision() != before; });
    }

    // Runs the controller's timers `ms` further (the 150 ms view delay, the save).
    void advance(qint64 ms)
    {
        f.clock->advance(ms);
        spinUntil([] { return false; }, 30);
    }

    // The view requests the service received so far.
    QList<Json> views() const
    {
        QList<Json> found;
        for (const QString& frame : socket->textFrames()) {
            const Json message = models::decodeJson(frame.toUtf8());
            if (message.value("type", "") == "view") {
                found.append(message["options"]);
            }
        }
        return found;
    }

    void close()
    {
        if (controller) {
            controller->dispose();
        }
        QThreadPool::globalInstance()->waitForDone();
        controller.reset();
        _started.reset();
        socket = nullptr;
        spinUntil([] { return false; }, 20);
    }

private:
    std::unique_ptr<Started<void>> _started;
};

// A shown window of `size` in the light or dark theme.
inline std::unique_ptr<QWidget> themedWindow(bool dark, QSize size)
{
    auto window = std::make_unique<QWidget>();
    ui::applyVelkTheme(window.get(), ui::velkTheme(dark, true));
    window->resize(size);
    window->show();
    return window;
}

// The texts of the drop-down `key` under `root`, in order.
inline QStringList comboEntries(QWidget* root, const QString& key)
{
    QStringList entries;
    auto* box = root->findChild<QComboBox*>(key);
    for (int i = 0; box && i < box->count(); ++i) {
        entries.append(box->itemText(i));
    }
    return entries;
}

} // namespace velk::testing::order_flow
