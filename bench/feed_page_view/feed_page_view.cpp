// The members' timeline in a window of its own, over the loopback fake
// service with a signed-in store: the header, filters, cards and rail with
// posts of every kind; --error makes later reads fail, --fresh announces new
// posts live, --following opens the empty Following scope.

#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/feed_page/quenzar_feed_page.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_profile_page/trader_profile_page.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

using velk::Json;
using velk::testing::ScriptedReply;

namespace {

// Four posts in four shapes: a pinned one, an idea with price levels, one with an open trade, and
// a question marked as the member's own. The ids must stay distinct, and the last post's authorId
// must match the "t-me" that the feed answer gives as its own authorId. The pinned post leads the
// list although its createdAt is the oldest of the four.
Json viewFeedPosts()
{
    Json items = Json::array();
    items.push_back(Json{{"id", "pin"}, {"author", "Quenzar Velk"}, {"authorId", "t0"}, {"authorBadge", "owner"},
                         {"pinned", true}, {"topic", "journal"}, {"title", "Welcome to the Feed"},
                         {"body", "Share what you see in the market and link your trades."}, {"likeCount", 12},
                         {"commentCount", 3}, {"repostCount", 1}, {"createdAt", 1767200000000}});
    // The levels must agree with the direction: for this long the stop 2330 lies below the entry
    // 2345.5 and the target 2380 above it, so 15.5 is risked for 34.5.
    items.push_back(Json{{"id", "idea1"}, {"author", "Kai Moreno"}, {"authorId", "t1"}, {"authorAvatar", "teal"},
                         {"authorFollowing", false}, {"topic", "idea"}, {"symbol", "XAUUSD"},
                         {"title", "Gold retest"}, {"body", "Into the weekly level, long from the retest."},
                         {"direction", "long"}, {"entry", 2345.5}, {"stop", 2330}, {"target", 2380},
                         {"bullCount", 4}, {"bearCount", 2}, {"likeCount", 5}, {"repostCount", 0},
                         {"createdAt", 1767210000000}});
    // The move agrees with the two prices in percent: (1.0840 - 1.0812) / 1.0812 is about 0.26.
    // Change all three together.
    items.push_back(Json{{"id", "live1"}, {"author", "Dee Park"}, {"authorId", "t2"}, {"authorAvatar", "purple"},
                         {"authorFollowing", true}, {"topic", "journal"}, {"symbol", "EURUSD"},
                         {"body", "Holding this one into London."}, {"likeCount", 2}, {"repostCount", 0},
                         {"trade", {{"state", "open"}, {"side", "buy"}, {"symbol", "EURUSD"}, {"open", 1.0812},
                                    {"price", 1.0840}, {"move", 0.26}}},
                         {"createdAt", 1767215000000}});
    items.push_back(Json{{"id", "q1"}, {"author", "Ana Lee"}, {"authorId", "t-me"}, {"mine", true},
                         {"topic", "question"}, {"symbol", "XAUUSD"}, {"body", "Anyone trading the open today?"},
                         {"likeCount", 0}, {"repostCount", 0}, {"createdAt", 1767218000000}});
    return items;
}

// Returns 1 if the fake service does not start, otherwise the event loop's exit code. The handlers
// below capture locals by reference, which holds because those locals live until app.exec()
// returns.
int viewFeedPage(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool stories = arguments.contains(QStringLiteral("--stories"));
    const bool failing = arguments.contains(QStringLiteral("--error"));
    velk::testing::StoreFixture f;
    if (!f.start())
        return 1;
    f.reset();
    f.signIn(QStringLiteral("a9"));
    int reads = 0;
    // The order of the checks matters: posts, story reads and block reads are answered before the
    // failure check, so they neither count as reads nor fail under --error. A request for another
    // path gets no scripted answer from here.
    f.fake.onRequest([&](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
        const QUrlQuery query(request.rawQuery);
        if (request.path != QStringLiteral("/api/quenzar-feed"))
            return std::nullopt;
        // Each POST gets this same answer, whatever it asks for. The count of 6 fits a like on
        // "idea1", which starts at 5.
        if (request.method == "POST")
            return ScriptedReply::json(200, R"({"liked":true,"likeCount":6})");
        if (query.hasQueryItem(QStringLiteral("stories")))
            return ScriptedReply::json(200, R"({"groups":[]})");
        if (query.hasQueryItem(QStringLiteral("blocks")))
            return ScriptedReply::json(200, R"({"items":[{"id":"b1","author":"Loud Trader"}]})");
        // The counter moves only with --error, since && stops early without it. The first timeline
        // read makes it 1 and succeeds, so there are posts on show; from the second read on the
        // answer is 503.
        if (failing && ++reads > 1)
            return ScriptedReply::json(503, R"({"error":"The feed could not be loaded. Try again in a moment."})");
        const bool following = query.hasQueryItem(QStringLiteral("following"));
        Json features{{"votes", true}, {"trades", true}, {"badges", true}, {"pnl", true}, {"levels", true},
                      {"media", true}, {"stories", stories}, {"decorations", true}};
        // The Following scope gets no items and an empty cursor. The other scope gets the cursor
        // "c1", but no cursor is read here, so asking for a further page brings the same four ids
        // again.
        Json answer{{"items", following ? Json::array() : viewFeedPosts()}, {"nextCursor", following ? "" : "c1"},
                    {"author", "Ana Lee"}, {"authorId", "t-me"}, {"authorAvatar", "amber"}, {"features", features}};
        return ScriptedReply::json(200, QByteArray::fromStdString(answer.dump()));
    });
    QTimer wall;
    // Each 40 ms tick moves the fixture's clock by 40, so whatever is timed by that clock goes on
    // at about wall speed while the event loop runs.
    QObject::connect(&wall, &QTimer::timeout, &app, [&f] { f.clock->advance(40); });
    wall.start(40);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Feed"));
    window.resize(arguments.contains(QStringLiteral("--narrow")) ? 900 : 1440, 900);
    velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(arguments.contains(QStringLiteral("--dark")), true));
    new velk::ui::TraderScreens(&window, velk::ui::traderScreenOpeners());
    velk::chat::ChatController controller(*f.store);
    new velk::ui::ChatScope(&controller, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new velk::ui::QuenzarFeedPage(*f.store, {}, velk::ui::QuenzarFeedOpeners::standard(),
                                               velk::ui::QuenzarFeedPage::defaultSupportEmail, &window);
    layout->addWidget(page);
    window.show();
    // Waits 800 ms after the window is shown, to give the page time for its first read before the
    // options act on it. The window is the timer's context object, so the call is dropped if the
    // window is gone by then.
    QTimer::singleShot(800, &window, [&] {
        if (arguments.contains(QStringLiteral("--following")))
            page->state().showFollowing(true);
        if (failing) {
            // With --error this asks for a further read, which the script refuses once the first
            // has been answered. The coroutine runs on after its task handle goes out of scope, so
            // nothing has to wait for it.
            QCoro::Task<void> reading = page->state().load();
            Q_UNUSED(reading);
        }
        if (arguments.contains(QStringLiteral("--fresh")))
            for (const char* id : {"n1", "n2", "n3"})
                Q_EMIT controller.feedEvent(Json{{"kind", "post"}, {"post", id}});
    });
    return app.exec();
}

} // namespace

// The test support's entry runs it: feed_page_view feed_page_view [--dark] ...
VELK_TEST_CUSTOM_MAIN(viewFeedPage)
