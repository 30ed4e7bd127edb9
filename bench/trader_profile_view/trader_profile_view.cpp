// The trader screens in a window of their own, over the loopback fake service
// with a signed-in store, so that the profile window and the search can be
// seen and driven: scroll to collapse the head, pick tabs, follow, type a
// search.

#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_card_sharing/trader_card_settings.h"
#include "workspace/ui/trader_card_sharing/trader_card_sharing.h"
#include "workspace/ui/trader_profile_page/trader_profile_page.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QApplication>
#include <QTimer>
#include <QUrlQuery>

using velk::testing::ScriptedReply;

namespace {

// Opens one of the trader screens against a fake service that answers from fixed JSON. The fixture
// is started, reset and signed in first, then gets its request handler, and only then is the
// window built, so requests from the screens find their answers ready. A timer drives the
// fixture's clock while the event loop runs. The command line picks the screen: card settings,
// search, or the profile of t1 when neither is asked for.
const QByteArray viewProfile = R"({"trader":{"id":"t1","name":"Kai Moreno","handle":"kaitrades","bio":"Gold and index)"
                               R"( swings on the 15-minute chart. I post every trade I take, wins and losses.",)"
                               R"("isFollowing":false,"followsYou":true,"followers":12345,"following":87,"posts":214,)"
                               R"("avatar":"teal","joinedAt":1718000000000,"links":["https://kai.example.com/journal"],)"
                               R"("stats":{"verifiedTrades":45678,"wins":2,"losses":1,"open":3},)"
                               R"("symbols":["XAUUSD","US30","EURUSD"],"published":false}})";

// Gives eight posts, p0 to p7, that differ only in their id. The comma goes before each item but
// the first, so the array stays valid JSON.
QByteArray viewPosts()
{
    QByteArray items = "[";
    for (int i = 0; i < 8; ++i) {
        items += (i ? "," : "") + QByteArray(R"({"id":"p)") + QByteArray::number(i)
                 + R"(","authorId":"t1","authorName":"Kai Moreno","authorAvatar":"teal","repostCount":1,)"
                   R"("createdAt":1766100000000,"body":"Gold held the 2,400 shelf again; long from the retest )"
                   R"(with the stop under the wick.")"
                 + "}";
    }
    return R"({"items":)" + items + "]}";
}

const QByteArray viewSearch = R"({"traders":[{"id":"t1","name":"Kai Moreno","handle":"kaitrades","followsYou":true,)"
                              R"("following":true},{"id":"t2","name":"Quenzar Velk","handle":"quenzar","badge":"owner"},)"
                              R"({"id":"t3","name":"Kaia Lind","handle":"kaia","team":true}],)"
                              R"("symbols":[{"symbol":"KAUUSD","posts":1},{"symbol":"KAS","posts":42}]})";

} // namespace

namespace {

int viewTraderScreens(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Declared after the application and before the timer and the window: locals are destroyed in
    // reverse, so the window goes while the store it uses still exists.
    velk::testing::StoreFixture f;
    if (!f.start())
        return 1;
    f.reset();
    f.signIn(QStringLiteral("a9"));
    // The checks run from special to general and the first match wins. The card settings must come
    // before the plain POST, which would otherwise answer them as a follow. Whatever matches
    // nothing gets the posts, so an unexpected request shows up as a list of posts and not as an
    // error.
    f.fake.onRequest([](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
        const QUrlQuery query(request.rawQuery);
        if (request.method == "POST" && request.body.contains("card-settings")) {
            const velk::Json body = velk::models::decodeJson(request.body);
            // Echoes what was sent, with defaults for missing keys: a body with only "published":
            // true comes back with true and an empty "show" list. Nothing is stored, so a later
            // read of the card gives the fixed answer below again.
            velk::Json answer{{"published", body.value("published", false)}, {"show", body.value("show", velk::Json::array())}};
            return ScriptedReply::json(200, QByteArray::fromStdString(answer.dump()));
        }
        if (request.method == "POST")
            return ScriptedReply::json(200, R"({"following":true,"followers":12346})");
        if (query.hasQueryItem(QStringLiteral("card")))
            return ScriptedReply::json(200, R"({"parts":["curve","activity","markets","pnl","broker"],)"
                                            R"("published":true,"show":["curve","markets"],"accountId":"a7",)"
                                            R"("accounts":[{"id":"a9","kind":"real","broker":"Exness","login":55123}]})");
        if (query.hasQueryItem(QStringLiteral("trader")))
            return ScriptedReply::json(200, viewProfile);
        if (query.hasQueryItem(QStringLiteral("search")))
            return ScriptedReply::json(200, viewSearch);
        if (query.hasQueryItem(QStringLiteral("followers")) || query.hasQueryItem(QStringLiteral("follows")))
            return ScriptedReply::json(200, R"({"items":[{"id":"t2","name":"Quenzar Velk","badge":"owner"}]})");
        return ScriptedReply::json(200, viewPosts());
    });

    // The fixture's clock moves only when told: here it keeps up with the wall
    // clock, so the search's pause and the snack bars run as in the program.
    QTimer wall;
    // 25 ticks of 40 make up about a second. When the event loop is held up, missed ticks are not
    // made up for, so this clock falls behind rather than jumping ahead.
    QObject::connect(&wall, &QTimer::timeout, &app, [&f] { f.clock->advance(40); });
    wall.start(40);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Trader screens"));
    window.resize(1440, 900);
    velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(arguments.contains(QStringLiteral("--dark")), true));
    new velk::ui::TraderScreens(&window, velk::ui::traderScreenOpeners());
    window.show();
    const bool search = arguments.contains(QStringLiteral("--search"));
    const bool card = arguments.contains(QStringLiteral("--card"));
    if (card) {
        // The summary gets its data directly and not through the fake service. It is placed by
        // hand because the window has no layout.
        auto* summary = new velk::ui::TraderCardSharing(
            f.store.get(),
            std::make_shared<const velk::Json>(velk::models::decodeJson(R"({"published":true,"card":{"curve":[1],"markets":[]}})")),
            {}, {}, &window);
        summary->setGeometry(40, 40, 720, 80);
        summary->show();
    }
    // The delay lets the window appear before a screen opens over it. The captured references stay
    // valid because exec() below keeps this function's locals alive, and with the window as
    // context the call is dropped if the window is gone. With both switches given, the card wins
    // over the search.
    QTimer::singleShot(300, &window, [&] {
        if (card)
            velk::ui::openTraderCardSettings(&window, *f.store);
        else if (search)
            velk::ui::openTraderSearch(&window, *f.store);
        else
            velk::ui::openTraderProfile(&window, *f.store, QStringLiteral("t1"));
    });
    return app.exec();
}

} // namespace

// The test support's entry runs it: trader_profile_view trader_profile_view [--dark] [--search].
VELK_TEST_CUSTOM_MAIN(viewTraderScreens)
