#pragma once

// The order-flow screen over a signed-in store talking to the loopback fake
// service: its stream sockets, its layout file in a temporary folder and a
// sound state that records what it plays.

#include "tests/support/order_flow_payloads.h"
#include "tests/support/store_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/order_flow/page/order_flow_studio_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace velk::testing::order_flow {

class RecordingFlowPlayer final : public workspace::VelkSoundPlayer {
public:
    explicit RecordingFlowPlayer(QList<workspace::VelkSound>& played) : _played(played) {}
    QFuture<void> play(workspace::VelkSound sound) override
    {
        _played.append(sound);
        return QtFuture::makeReadyFuture();
    }

private:
    QList<workspace::VelkSound>& _played;
};

// The first service time of the streams: 2026-01-01 00:01:00 UTC.
constexpr qint64 studioAt = 1'767'225'660'000;

// A live protocol-2 data object of `bars` five-second bars ending at `at`.
inline Json studioData(qint64 at, Json extra = Json::object(), int bars = 10, qint64 timeframe = 5000)
{
    Json list = Json::array();
    for (int i = bars - 1; i >= 0; --i)
        list.push_back(v2Bar(at - i * timeframe));
    Json data = v2Data(at, timeframe, at - (bars - 1) * timeframe, list,
                       Json{{"tradeState", "live"}, {"bookReady", true}, {"lastBookReceivedAt", at}});
    data.update(extra);
    return data;
}

struct StudioFixture {
    StoreFixture f;
    std::unique_ptr<QTemporaryDir> folder;
    QList<workspace::VelkSound> played;
    std::unique_ptr<workspace::VelkSounds> sounds;
    std::unique_ptr<QWidget> window;
    velk::order_flow::OrderFlowStudioPage* page = nullptr;
    qint64 sequence = 0;
    // The service's sockets of earlier tests come first.
    int socketBase = 0;

    bool start() { return f.start(); }

    void reset()
    {
        close();
        velk::order_flow::FileFlowPreferences::resetTails();
        f.reset();
        f.signIn();
        f.fake.onSocket("/api/order-flow/stream", SocketScript{});
        folder = std::make_unique<QTemporaryDir>();
        played.clear();
        sounds = std::make_unique<workspace::VelkSounds>(*f.clock, *f.clock,
                                                         std::make_unique<RecordingFlowPlayer>(played));
        sequence = 0;
        socketBase = int(f.fake.sockets().size());
    }

    velk::order_flow::OrderFlowStudioOptions options() const
    {
        velk::order_flow::OrderFlowStudioOptions made;
        made.applicationSupport = [path = folder->path()] { return path; };
        made.sounds = sounds.get();
        return made;
    }

    // The screen in a window of `width` × `height`, inside `host` when given.
    velk::order_flow::OrderFlowStudioPage* open(int width = 1280, int height = 800, bool embedded = true,
                                                std::function<void()> onClose = {})
    {
        window = std::make_unique<QWidget>();
        ui::applyVelkTheme(window.get(), ui::velkTheme(false, true));
        window->resize(width, height);
        page = new velk::order_flow::OrderFlowStudioPage(*f.store, embedded, std::move(onClose), options(),
                                                         window.get());
        page->setGeometry(0, 0, width, height);
        window->show();
        return page;
    }

    void close()
    {
        window.reset();
        page = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
    }

    FakeSocket* socket(int index = 0) { return f.fake.waitForSocket(socketBase + index); }

    // A snapshot on the main stream; waits until the screen shows data.
    bool feed(Json data, int index = 0)
    {
        FakeSocket* open = socket(index);
        if (!open)
            return false;
        open->sendText(text(snapshot(2, ++sequence, std::move(data))));
        velk::order_flow::OrderFlowController* target
            = index == 0 ? page->controller() : page->small().value(index - 1);
        const qint64 expected = sequence;
        if (!QTest::qWaitFor([&] { return target && target->sequence() == expected; }, 5000))
            return false;
        // The screen lays itself out for the data before the test looks.
        QTest::qWait(1);
        return index != 0 || page->showsData();
    }

    // Runs the clock on, firing the timers due, and lets the screen catch up.
    void advance(qint64 ms)
    {
        f.clock->advance(ms);
        QTest::qWait(20);
    }

    // Lets the chart pane size its view request and the controller send it.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(20);
            advance(200);
        }
    }

    // The view requests socket `index` received.
    static int views(const FakeSocket& socket)
    {
        int count = 0;
        for (const QString& frame : socket.textFrames()) {
            if (models::decodeJson(frame.toUtf8()).value("type", "") == "view")
                ++count;
        }
        return count;
    }

    template <typename T>
    T* find(const QString& key) const
    {
        return page->findChild<T*>(key);
    }

    // The menu open now, or none.
    QMenu* openMenu() const
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()
                && menu->objectName() == QLatin1String(ui::popupMenuObjectName))
                return menu;
        }
        for (QMenu* menu : window->findChildren<QMenu*>(QString::fromLatin1(ui::popupMenuObjectName))) {
            if (menu->isVisible())
                return menu;
        }
        return nullptr;
    }

    // Opens the menu of the face keyed `key` and returns its entries' texts.
    QStringList menuTexts(const QString& key)
    {
        QMenu* menu = openMenuOf(key);
        QStringList texts;
        if (!menu)
            return texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        menu->hide();
        QTest::qWait(5);
        return texts;
    }

    QMenu* openMenuOf(const QString& key)
    {
        auto* face = find<QAbstractButton>(key);
        if (!face)
            return nullptr;
        face->click();
        QMenu* menu = nullptr;
        return QTest::qWaitFor([&] { return (menu = openMenu()) != nullptr; }, 2000) ? menu : nullptr;
    }

    // Chooses the entry reading `text` in the menu of `key`.
    bool choose(const QString& key, const QString& text)
    {
        QMenu* menu = openMenuOf(key);
        if (!menu)
            return false;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                action->trigger();
                QTest::qWait(5);
                return true;
            }
        }
        menu->hide();
        return false;
    }
};

} // namespace velk::testing::order_flow
