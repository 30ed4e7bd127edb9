// A thread of 1,000 and of 10,000 messages in a 328 × 452 thread view, as a
// chat window shows it: short and long texts, mentions, post links, quotes
// and runs of one sender over 60 days, read from the loopback fake service.
// Measured: the first show at the bottom (the view made, laid out and its
// rows built) and a scroll step of one viewport towards older messages.
// Goals: a scroll step under 8 ms (half of a 60 Hz frame), and neither figure
// growing from 1,000 to 10,000 messages, since only the rows in view are
// measured and built.

#include "bench/support/offscreen_benchmarks.h"
#include "tests/support/await_task.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/feed/feed_post_link.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/chat/thread/chat_message_list.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using velk::Json;
using velk::testing::ScriptedReply;

// One history of `count` messages, newest last, in runs of one to four
// messages of a sender, about 2.4 hours apart over 60 days.
Json chatHistory(int count, const velk::platform::ServiceOrigin& origin)
{
    const std::string link
        = velk::workspace::feedPostLink(QStringLiteral("0b8f6c1e-3d2a-4c5b-9a7e-1f2e3d4c5b6a"), origin).toStdString();
    const qint64 last = 1'767'225'600'000;
    const qint64 step = 60LL * 24 * 3'600'000 / count;
    const char* senders[] = {"p1", "member-1", "p2", "p3"};
    Json messages = Json::array();
    for (int i = 0; i < count; ++i) {
        const qint64 seq = i + 1;
        Json message{{"seq", seq}, {"at", last - (count - i) * step}, {"id", "m" + std::to_string(seq)},
                     {"sender", senders[(i / 3 + i % 2) % 4]}};
        switch (i % 5) {
        case 0:
            message["body"] = "ok";
            break;
        case 1:
            message["body"] = "Gold held the shelf again at the open; the wick under it was bought within a minute, "
                              "so the stop stays where it was and the target is the range top.";
            break;
        case 2:
            message["body"] = "@Ana Ray have a look at this one: " + link;
            message["mentions"] = Json::array({Json{{"id", "p2"}, {"name", "Ana Ray"}}});
            break;
        case 3:
            message["body"] = "Same here, watching it.";
            if (i > 10) {
                message["replyTo"] = seq - 7;
            }
            break;
        default:
            message["body"] = "Long from 2,400 with the stop under the wick.";
            break;
        }
        messages.push_back(message);
    }
    return Json{{"messages", messages},
                {"more", false},
                {"profiles", Json{{"p1", Json{{"id", "p1"}, {"name", "Mara Quist"}, {"avatar", "green"}}},
                                  {"p2", Json{{"id", "p2"}, {"name", "Ana Ray"}, {"avatar", "orange"}}},
                                  {"p3", Json{{"id", "p3"}, {"name", "Kai Moreno"}, {"team", true}}}}}};
}

// A signed-in chat over the fake service holding one open room thread of
// `count` messages.
struct Held {
    velk::testing::StoreFixture f;
    std::unique_ptr<velk::testing::ChatScript> script;
    std::unique_ptr<velk::testing::ChatDialer> dialer;
    std::unique_ptr<velk::chat::ChatController> controller;
    velk::chat::ChatThread* thread = nullptr;

    explicit Held(int count)
    {
        if (!f.start()) {
            return;
        }
        f.reset();
        f.signIn();
        script = std::make_unique<velk::testing::ChatScript>(f.fake);
        script->home["items"] = Json::array({velk::testing::chatRoomItem("r1")});
        script->home["rooms"] = Json::array({velk::testing::chatRoom("r1")});
        script->pages = {ScriptedReply::json(200, velk::models::encodeJson(chatHistory(count, f.store->api().origin())))};
        dialer = std::make_unique<velk::testing::ChatDialer>(*f.clock);
        controller = velk::testing::chatController(f, dialer.get());
        velk::testing::awaitTask(controller->start());
        for (const velk::chat::ChatInboxItem& item : controller->items()) {
            thread = controller->openItem(item);
        }
        if (thread) {
            (void)QTest::qWaitFor([this] { return thread->loaded() && !thread->loading(); }, 30'000);
        }
    }
    bool ready() const { return thread && thread->messages().size() > 0; }
};

Held& held(int count)
{
    static std::map<int, std::unique_ptr<Held>> made;
    std::unique_ptr<Held>& it = made[count];
    if (!it) {
        it = std::make_unique<Held>(count);
    }
    return *it;
}

// The window the views stand in, in the workspace's light theme.
QWidget& window()
{
    static QWidget* shown = [] {
        auto* made = new QWidget;
        velk::ui::applyVelkTheme(made, velk::ui::velkTheme(false, true));
        made->resize(328, 452);
        made->show();
        return made;
    }();
    return *shown;
}

void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void firstShow(benchmark::State& state)
{
    Held& chat = held(int(state.range(0)));
    if (!chat.ready()) {
        state.SkipWithError("the history did not load");
        return;
    }
    for (auto _ : state) {
        auto view = std::make_unique<velk::ui::ChatThreadView>(*chat.thread, &window());
        view->setGeometry(0, 0, 328, 452);
        view->show();
        benchmark::DoNotOptimize(view->list()->rowsAlive());
        state.PauseTiming();
        if (!view->list()->row(velk::ui::chatMessageKey(state.range(0)))) {
            state.SkipWithError("the newest message is not shown");
        }
        state.counters["rows measured"] = view->list()->rowsMeasured();
        view.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(firstShow)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void scrollStep(benchmark::State& state)
{
    Held& chat = held(int(state.range(0)));
    if (!chat.ready()) {
        state.SkipWithError("the history did not load");
        return;
    }
    velk::ui::ChatThreadView view(*chat.thread, &window());
    view.setGeometry(0, 0, 328, 452);
    view.show();
    QScrollBar* bar = view.list()->verticalScrollBar();
    const int page = view.list()->viewport()->height();
    for (auto _ : state) {
        // A fresh pass from the bottom before the top end comes near, where
        // the view would ask for older messages.
        if (bar->value() - page < 4 * page) {
            state.PauseTiming();
            view.list()->scrollToBottom();
            settle();
            state.ResumeTiming();
        }
        bar->setValue(bar->value() - page);
        settle();
        benchmark::DoNotOptimize(view.list()->rowsAlive());
    }
    state.counters["rows measured"] = view.list()->rowsMeasured();
}
BENCHMARK(scrollStep)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

int runChatMessageListBench(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}

} // namespace

// The test support's entry runs it (it links the loopback fake service):
// chat_message_list_bench chat_message_list_bench [benchmark options].
VELK_TEST_CUSTOM_MAIN(runChatMessageListBench)
