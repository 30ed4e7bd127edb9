/*
 * Builds, as JSON and bytes, what a service would answer to one made-up signed-in member: session,
 * accounts, notifications, feed, stories, chat, fund, academy, earnings and media. The functions
 * are separate but describe one world: two accounts, one ready and one still connecting, five
 * other traders, and ids that recur from one answer to another. Account, fund and academy answers
 * start from fixtures of other tests and are then changed to fit. Many time stamps are offsets
 * from the now a caller passes; some are fixed or come from the system clock, so not everything
 * moves with now.
 */
#include "tests/host/signed_in/fictional_member.h"

#include "tests/app/accounts/account_replies.h"
#include "tests/support/order_flow_sample_stream.h"
#include "tests/workspace/core/academy/academy_items.h"
#include "tests/workspace/ui/academy_page/academy_pictures.h"
#include "tests/workspace/ui/private_fund_page/fund_view_fixture.h"
#include "tests/workspace/ui/scale_up_page/scale_up_fixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

namespace velk::testing {

namespace {

std::string text(const QString& value) { return value.toStdString(); }

// The zone is fixed to UTC, so the text does not depend on the machine's local time.
std::string isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

// The readiness replies name the account the way the account replies of the
// account tests do; the fictional member's ready account is that one.
Json renamed(Json reply, const QString& accountId)
{
    // An id other than readyAccount, even one the member does not have, gets the pending login and
    // server, while accountId is written back as it was asked for.
    const bool ready = accountId == FictionalMember::readyAccount;
    reply["accountId"] = text(accountId);
    reply["login"] = text(ready ? FictionalMember::readyLogin : FictionalMember::pendingLogin);
    reply["server"] = text(ready ? FictionalMember::readyServer : FictionalMember::pendingServer);
    return reply;
}

} // namespace

Json memberSignInSettings()
{
    return Json{{"verificationRequired", false},
                {"emailVerificationRequired", false},
                {"recoveryAvailable", true},
                {"verificationMailAvailable", true}};
}

// The session ends 86,400,000 ms after now, which is 24 hours, so a caller that passes the current
// time gets one that is still valid. The expiry is ISO text here, while memberAccountList() gives
// its time as a number.
Json memberSession(qint64 now)
{
    return Json{{"user",
                 {{"id", text(FictionalMember::id)},
                  {"email", text(FictionalMember::email)},
                  {"emailVerified", true},
                  {"name", text(FictionalMember::name)}}},
                {"session", {{"userId", text(FictionalMember::id)}, {"expiresAt", isoTime(now + 86'400'000)}}}};
}

Json memberAccountRecord()
{
    return Json{{"member",
                 {{"id", text(FictionalMember::id)},
                  {"status", "approved"},
                  {"email", text(FictionalMember::email)},
                  {"name", text(FictionalMember::name)}}},
                {"profile", {{"email", text(FictionalMember::email)}, {"name", text(FictionalMember::name)}}}};
}

// Both accounts are approved here; which of them is really connected shows in memberSetup() and
// memberMt5(). ownerId is the user id of memberSession(), so the list belongs to the signed-in
// member.
Json memberAccountList(qint64 now)
{
    const auto row = [](const QString& id, const QString& login, const QString& server) {
        return Json{{"id", text(id)},
                    {"login", text(login)},
                    {"server", text(server)},
                    {"broker", text(FictionalMember::broker)},
                    {"status", "approved"}};
    };
    return Json{{"ownerId", text(FictionalMember::id)},
                {"accounts",
                 Json::array({row(FictionalMember::readyAccount, FictionalMember::readyLogin, FictionalMember::readyServer),
                              row(FictionalMember::pendingAccount, FictionalMember::pendingLogin,
                                  FictionalMember::pendingServer)})},
                {"serverTime", now}};
}

Json memberBilling()
{
    const auto row = [](const QString& id, const QString& login, const QString& server, bool connected) {
        return Json{{"id", text(id)},
                    {"login", text(login)},
                    {"server", text(server)},
                    {"broker", text(FictionalMember::broker)},
                    {"connected", connected}};
    };
    return Json{{"accounts",
                 Json::array({row(FictionalMember::readyAccount, FictionalMember::readyLogin, FictionalMember::readyServer,
                                  true),
                              row(FictionalMember::pendingAccount, FictionalMember::pendingLogin,
                                  FictionalMember::pendingServer, false)})},
                {"slots", 3}};
}

Json memberSetup(const QString& accountId)
{
    // The ready account takes the setup part of the healthy fixture, with 0 as the time. Another
    // id gets a reply that is still working and names a poll interval.
    if (accountId == FictionalMember::readyAccount) {
        return renamed(healthy(0).setup, accountId);
    }
    return renamed(Json{{"state", "working"},
                        {"pollAfter", 30},
                        {"title", "Connecting MT5"},
                        {"detail", "Your MT5 account is being connected."}},
                   accountId);
}

Json memberMt5(const QString& accountId, qint64 now)
{
    Json reply = renamed(healthy(now).mt5, accountId);
    // The pending account has its connection part replaced whole, so no details of a working
    // connection are left from the healthy reply.
    if (accountId != FictionalMember::readyAccount) {
        reply["connection"] = Json{{"state", "connecting"}, {"checkedAt", now}};
        return reply;
    }
    // renamed() changes top-level fields only. The connection info repeats login and server deeper
    // down, and without these two lines it would still show those of the account fixture.
    reply["connection"]["info"]["login"] = text(FictionalMember::readyLogin);
    reply["connection"]["info"]["server"] = text(FictionalMember::readyServer);
    return reply;
}

Json memberBots(qint64 now)
{
    Json reply = healthy(now).bots;
    // This reply covers both accounts at once, so renamed() does not fit and the whole list is
    // replaced. The pending account stands first, the reverse of memberAccountList(), so a reader
    // going by position would pick a different account.
    reply["accounts"] = Json::array(
        {Json{{"id", text(FictionalMember::pendingAccount)},
              {"login", text(FictionalMember::pendingLogin)},
              {"server", text(FictionalMember::pendingServer)}},
         Json{{"id", text(FictionalMember::readyAccount)},
              {"login", text(FictionalMember::readyLogin)},
              {"server", text(FictionalMember::readyServer)}}});
    return reply;
}

// Both accounts get the same healthy content; the pending one differs in id, login and server
// alone.
Json memberTessary(const QString& accountId, qint64 now) { return renamed(healthyTessary(now), accountId); }

// ------------------------------------------------------------------ traders

QList<FictionalTrader> fictionalTraders()
{
    // The order matters. Feed, stories and chat pick traders by index, and memberTraderProfile()
    // derives its figures from the position, so inserting a trader early would change authors and
    // numbers in many answers. Even one added at the end changes the senders in the chat rooms,
    // which go round the whole list.
    return {
        {QStringLiteral("trader-bram"), QStringLiteral("Bram Okafor"), QStringLiteral("bramo"), QStringLiteral("teal"),
         QStringLiteral("Gold at the London open, small size, tight stops.")},
        {QStringLiteral("trader-sela"), QStringLiteral("Sela Varga"), QStringLiteral("selav"), QStringLiteral("amber"),
         QStringLiteral("Swing trades on the majors. Journal every trade.")},
        {QStringLiteral("trader-tomas"), QStringLiteral("Tomas Reyk"), QStringLiteral("reyk"), QStringLiteral("violet"),
         QStringLiteral("Index futures and the odd gold scalp.")},
        {QStringLiteral("trader-wen"), QStringLiteral("Wen Halloran"), QStringLiteral("wenh"), QStringLiteral("rose"),
         QStringLiteral("Order flow first, chart second.")},
        {QStringLiteral("trader-jude"), QStringLiteral("Jude Amsel"), QStringLiteral("judea"), QStringLiteral("green"),
         QStringLiteral("Learning in public: one setup, one market.")},
    };
}

FictionalTrader fictionalSelf()
{
    // Feed and chat take the member's id from here, while the account replies use
    // FictionalMember::id.
    return {QStringLiteral("trader-orla"), FictionalMember::name, FictionalMember::handle, QStringLiteral("blue"),
            QStringLiteral("Gold and the euro, patient entries.")};
}

Json memberCreatorProfile()
{
    const FictionalTrader me = fictionalSelf();
    // The member's own profile comes in a wrapper and with photo and cover paths;
    // memberTraderCreatorProfile() has neither.
    return Json{{"profile",
                 {{"name", text(me.name)},
                  {"handle", text(me.handle)},
                  {"bio", text(me.bio)},
                  {"avatar", text(me.avatar)},
                  {"links", Json::array({"https://example.com/" + text(me.handle)})},
                  {"photo", "/api/creators/media/orla-photo"},
                  {"cover", "/api/creators/media/orla-cover"}}}};
}

// ------------------------------------------------------------ notifications

Json memberNotifications()
{
    // A fixed instant, so the list is the same in each run. The items lie 1,000,000 ms apart, from
    // base + 6,000,000 down to base itself, and are added newest first.
    const qint64 base = 1'766'900'000'000;
    // Fills in the ready account; an item about something else overwrites those fields afterwards.
    // A read of 0 leaves read_revision out, while a read equal to the revision, such as 3 and 3,
    // marks the item as read up to date.
    const auto item = [](const char* id, const char* category, const char* state, int revision, int read,
                         const char* title, const char* body, qint64 at) {
        Json made{{"id", id},       {"category", category}, {"state", state},
                  {"revision", revision}, {"title", title},     {"body", body},
                  {"updated_at", at}, {"login", text(FictionalMember::readyLogin)},
                  {"server", text(FictionalMember::readyServer)}, {"account_id", text(FictionalMember::readyAccount)}};
        if (read > 0) {
            made["read_revision"] = read;
        }
        return made;
    };
    Json items = Json::array();
    items.push_back(item("n-like", "social", "success", 2, 0, "Bram Okafor liked your post",
                         "“Gold held the Asian low again…”", base + 6'000'000));
    // Changes the item just added, so such lines must stay directly behind their push_back().
    // post-01 is the member's own post in memberFeedPosts(), and the item quotes its opening
    // words.
    items.back()["data"] = Json{{"social", "like"}, {"post", "post-01"}};
    items.back()["login"] = "";
    items.push_back(item("n-risk", "risk", "warning", 4, 0, "Margin level below 300%",
                         "Your floating loss reached 2.1% of the balance.", base + 5'000'000));
    items.back()["href"] = "/app/positions";
    items.push_back(item("n-chat", "chat", "success", 1, 0, "Sela Varga sent you a message",
                         "“Are you still in the euro short?”", base + 4'000'000));
    items.back()["data"] = Json{{"chat", "1"}, {"peer", "trader-sela"}};
    items.push_back(item("n-bot", "bots", "working", 3, 3, "Velk trade engine is starting", "Checks are running.",
                         base + 3'000'000));
    items.push_back(item("n-fund", "fund", "success", 2, 2, "Nightly report ready", "Last night +0.42% · +$21.00",
                         base + 2'000'000));
    items.back()["href"] = "/app/fund";
    items.push_back(item("n-account", "account", "error", 1, 0, "MT5 connection needs attention",
                         "Account #5002 could not be reached.", base + 1'000'000));
    // This item is about the other account, so all three account fields are replaced together;
    // leaving one would mix the two accounts.
    items.back()["login"] = text(FictionalMember::pendingLogin);
    items.back()["server"] = text(FictionalMember::pendingServer);
    items.back()["account_id"] = text(FictionalMember::pendingAccount);
    items.push_back(item("n-saved", "account", "success", 1, 1, "Profile saved", "", base));
    // unread is written by hand and has to match the items: those made with read 0 are n-like,
    // n-risk, n-chat and n-account, which makes 4.
    return Json{{"items", items}, {"unread", 4}};
}

} // namespace velk::testing

namespace velk::testing {

namespace {

std::string plain(const QString& value) { return value.toStdString(); }

// Posts, replies and story groups start from these three fields, so an author looks the same in
// each of them.
Json authorOf(const FictionalTrader& trader)
{
    return Json{{"author", plain(trader.name)}, {"authorId", plain(trader.id)}, {"authorAvatar", plain(trader.avatar)}};
}

// Builds a post from defaults and then lays extra over them key by key, so an extra key replaces a
// default or adds a field: a commentCount of 3 takes the place of the 0. A key is replaced whole;
// nested objects are not merged.
Json feedPost(const char* id, const FictionalTrader& by, const char* topic, const char* body, qint64 at,
              Json extra = Json::object())
{
    Json post = authorOf(by);
    post["id"] = id;
    post["topic"] = topic;
    post["body"] = body;
    post["createdAt"] = at;
    post["liked"] = false;
    // The counts come from a hash of the id, so a post keeps its numbers from call to call. The
    // remainder bounds them: likes 3 to 42, bulls 2 to 10, bears 1 to 5. It is taken before the
    // cast to int, while the hash is still unsigned, so it cannot be negative.
    post["likeCount"] = 3 + int(qHash(QByteArray(id)) % 40);
    post["commentCount"] = 0;
    post["repostCount"] = 0;
    post["reposted"] = false;
    post["bullCount"] = 2 + int(qHash(QByteArray(id)) % 9);
    post["bearCount"] = 1 + int(qHash(QByteArray(id)) % 5);
    post["myVote"] = "";
    post["mentions"] = Json::array();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        post[it.key()] = it.value();
    }
    return post;
}

// Describes an image by key and size without its bytes; memberPicture() can draw them from the
// same key.
Json picture(const char* key, int width, int height)
{
    return Json{{"kind", "image"}, {"key", key}, {"width", width}, {"height", height}, {"mime", "image/png"}};
}

} // namespace

// Covers the kinds of content a feed can hold: text, ideas, questions, pictures, video, shared
// trades, profit summaries, quotes and mentions. The posts run from newest to oldest, 4 minutes to
// 48 hours before now. The result is a bare array, which memberFeedAnswer() wraps.
Json memberFeedPosts(qint64 now)
{
    const QList<FictionalTrader> t = fictionalTraders();
    const FictionalTrader me = fictionalSelf();
    const qint64 minute = 60'000;
    Json posts = Json::array();
    // commentCount is not computed. It has to equal the number of replies memberFeedReplies()
    // gives for the post: 3 here, 2 for post-06 and 1 for post-09.
    posts.push_back(feedPost("post-01", me, "journal",
                             "Gold held the Asian low again. Took the long at 2031.40, out at 2038.90 before the "
                             "London fix. Patience paid today.",
                             now - 4 * minute, Json{{"mine", true}, {"symbol", "XAUUSD"}, {"commentCount", 3}}));
    // A long idea: the stop lies 5.5 points below the entry and the target 11.5 above it. The
    // short ideas in post-09 and post-19 have them the other way round.
    posts.push_back(feedPost("post-02", t[0], "idea", "Long gold on a retest of the overnight range top.", now - 9 * minute,
                             Json{{"symbol", "XAUUSD"}, {"title", "Gold retest long"}, {"direction", "long"},
                                  {"entry", 2034.5}, {"stop", 2029.0}, {"target", 2046.0}, {"timeframe", "15m"},
                                  {"authorFollowing", false}}));
    posts.push_back(feedPost("post-03", t[1], "post", "Morning desk. Two screens, one plan.", now - 15 * minute,
                             Json{{"media", Json::array({picture("img-desk", 960, 640)})}}));
    // The figures fit together: bought at 38410.5 and closed at 38492.0 is a gain of 81.5 points,
    // so the result is a win and net is positive. The 11,340 seconds held are 3 hours 9 minutes.
    posts.push_back(feedPost("post-04", t[2], "post", "Closed the index long from yesterday.", now - 22 * minute,
                             Json{{"symbol", "US30"},
                                  {"trade",
                                   {{"state", "closed"}, {"side", "buy"}, {"symbol", "US30"}, {"open", 38410.5},
                                    {"close", 38492.0}, {"stop", 38360.0}, {"target", 38500.0}, {"result", "win"},
                                    {"heldSeconds", 11'340}, {"net", 163.0}, {"currency", "USD"}, {"account", "real"},
                                    {"broker", "Velk Markets"}, {"checkedAt", now - 20 * minute}, {"linked", true}}}}));
    // Wins and losses add up to the trades (9 + 5 = 14), and 9 of 14 is the 64.3 percent given.
    // post-13 keeps the same rule with 10 + 11 = 21 and 47.6, but has a negative net and no result
    // field.
    posts.push_back(feedPost("post-05", t[3], "post", "Week in numbers. Slow and steady.", now - 30 * minute,
                             Json{{"pnl",
                                   {{"period", "week"}, {"net", 412.35}, {"result", "profit"}, {"trades", 14},
                                    {"wins", 9}, {"losses", 5}, {"winRate", 64.3}, {"profitFactor", 1.8},
                                    {"currency", "USD"}, {"account", "real"}, {"broker", "Velk Markets"},
                                    {"checkedAt", now - 29 * minute}}}}));
    // A mention exists twice: as @ and the name inside the body, and as an entry with id and name.
    // The body is a literal, so it must be edited along with a name in fictionalTraders().
    posts.push_back(feedPost("post-06", t[4], "question",
                             "How do you size a trade when the stop is wider than usual? @Bram Okafor @Sela Varga",
                             now - 41 * minute,
                             Json{{"commentCount", 2},
                                  {"mentions", Json::array({Json{{"id", plain(t[0].id)}, {"name", plain(t[0].name)}},
                                                            Json{{"id", plain(t[1].id)}, {"name", plain(t[1].name)}}})}}));
    posts.push_back(feedPost("post-07", t[0], "post", "Opening minute on gold, no commentary.", now - 55 * minute,
                             Json{{"symbol", "XAUUSD"},
                                  {"media", Json::array({Json{{"kind", "video"},
                                                              {"key", "vid-open"},
                                                              {"width", 320},
                                                              {"height", 240},
                                                              {"durationMs", 1000},
                                                              {"mime", "video/mp4"},
                                                              {"thumb", true}}})}}));
    // The quoted post is built a second time instead of being looked up, so a change to post-02
    // has to be made here too. Because the counts depend on the id, both copies show the same
    // likes and votes. This copy leaves out title and timeframe.
    posts.push_back(feedPost("post-08", t[1], "post", "Worth reading again before the rate decision.",
                             now - 70 * minute,
                             Json{{"quote", feedPost("post-02", t[0], "idea", "Long gold on a retest of the overnight "
                                                                              "range top.",
                                                     now - 9 * minute, Json{{"symbol", "XAUUSD"}, {"direction", "long"},
                                                                            {"entry", 2034.5}, {"stop", 2029.0},
                                                                            {"target", 2046.0}})}}));
    posts.push_back(feedPost("post-09", t[2], "idea", "Short the euro under the weekly pivot.", now - 95 * minute,
                             Json{{"symbol", "EURUSD"}, {"direction", "short"}, {"entry", 1.0862}, {"stop", 1.0891},
                                  {"target", 1.0795}, {"timeframe", "4h"}, {"commentCount", 1}}));
    posts.push_back(feedPost("post-10", t[3], "post", "Three charts, three markets, one story.", now - 2 * 60 * minute,
                             Json{{"media", Json::array({picture("img-gold", 900, 600), picture("img-euro", 900, 600),
                                                         picture("img-index", 900, 600)})}}));
    posts.push_back(feedPost("post-11", t[4], "journal", "Missed the entry, did not chase. Logged it anyway.",
                             now - 3 * 60 * minute));
    // An open trade has a price where a closed one has close, and it has no net or result yet.
    posts.push_back(feedPost("post-12", me, "post", "Today's open trade, shared from the terminal.",
                             now - 4 * 60 * minute,
                             Json{{"mine", true},
                                  {"symbol", "XAUUSD"},
                                  {"trade",
                                   {{"state", "open"}, {"side", "buy"}, {"symbol", "XAUUSD"}, {"open", 2031.4},
                                    {"price", 2036.2}, {"stop", 2026.0}, {"target", 2045.0}, {"currency", "USD"},
                                    {"account", "real"}, {"broker", "Velk Markets"}, {"checkedAt", now - minute}}}}));
    posts.push_back(feedPost("post-13", t[0], "post", "Month so far, from the broker.", now - 5 * 60 * minute,
                             Json{{"pnl",
                                   {{"period", "month"}, {"net", -86.2}, {"trades", 21}, {"wins", 10}, {"losses", 11},
                                    {"winRate", 47.6}, {"profitFactor", 0.92}, {"currency", "USD"}, {"account", "demo"},
                                    {"broker", "Velk Markets"}, {"checkedAt", now - 5 * 60 * minute}}}}));
    posts.push_back(feedPost("post-14", t[1], "question", "Who else trades the Tokyo session on gold?",
                             now - 6 * 60 * minute));
    // A losing sell: the price rose from 1.0842 to 1.0871, so net is negative. close equals stop,
    // in line with the text of the post.
    posts.push_back(feedPost("post-15", t[2], "post", "Stop hit on the euro short. Plan was fine, price was not.",
                             now - 8 * 60 * minute,
                             Json{{"symbol", "EURUSD"},
                                  {"trade",
                                   {{"state", "closed"}, {"side", "sell"}, {"symbol", "EURUSD"}, {"open", 1.0842},
                                    {"close", 1.0871}, {"stop", 1.0871}, {"result", "loss"}, {"heldSeconds", 5'400},
                                    {"net", -58.0}, {"currency", "USD"}, {"account", "real"}, {"broker", "Velk Markets"},
                                    {"checkedAt", now - 8 * 60 * minute}}}}));
    posts.push_back(feedPost("post-16", t[3], "post", "Heat map at the open. The wall at 2040 held for an hour.",
                             now - 10 * 60 * minute,
                             Json{{"symbol", "XAUUSD"}, {"media", Json::array({picture("img-heat", 1200, 700)})}}));
    // The name in the body is a literal, while the mention takes it from fictionalSelf(). If
    // FictionalMember::name changes, this text has to follow, and so does the mention in
    // memberChatHistory().
    posts.push_back(feedPost("post-17", t[4], "post", "Thanks @Orla Venn for the sizing sheet.", now - 12 * 60 * minute,
                             Json{{"mentions", Json::array({Json{{"id", plain(me.id)}, {"name", plain(me.name)}}})}}));
    posts.push_back(feedPost("post-18", t[0], "journal", "Rule of the week: no trades in the first five minutes.",
                             now - 20 * 60 * minute));
    posts.push_back(feedPost("post-19", t[1], "idea", "Gold short into the prior day high, small size.",
                             now - 26 * 60 * minute,
                             Json{{"symbol", "XAUUSD"}, {"direction", "short"}, {"entry", 2049.0}, {"stop", 2054.5},
                                  {"target", 2037.0}, {"timeframe", "1h"}}));
    posts.push_back(feedPost("post-20", t[2], "post", "A quiet Friday is still a trading day.", now - 30 * 60 * minute));
    posts.push_back(feedPost("post-21", t[3], "post", "Quoting myself from last week; it aged well.",
                             now - 40 * 60 * minute,
                             Json{{"quote", feedPost("post-16", t[3], "post",
                                                     "Heat map at the open. The wall at 2040 held for an hour.",
                                                     now - 10 * 60 * minute, Json{{"symbol", "XAUUSD"}})}}));
    posts.push_back(feedPost("post-22", t[4], "post", "First week with a journal. Already see my habits.",
                             now - 48 * 60 * minute, Json{{"media", Json::array({picture("img-journal", 640, 800)})}}));
    return posts;
}

// Posts other than the three named below get an empty array, in line with their commentCount of 0.
// Replies stand oldest first, the reverse of the feed, and are later than their post: post-01 is 4
// minutes old, its replies 3, 2 and 1.
Json memberFeedReplies(const QString& postId, qint64 now)
{
    const QList<FictionalTrader> t = fictionalTraders();
    const auto reply = [](const char* id, const FictionalTrader& by, const char* body, qint64 at) {
        Json made = authorOf(by);
        made["id"] = id;
        made["body"] = body;
        made["createdAt"] = at;
        return made;
    };
    Json items = Json::array();
    if (postId == u"post-01") {
        items.push_back(reply("reply-01a", t[0], "Same read here, the low held three times.", now - 3 * 60'000));
        items.push_back(reply("reply-01b", t[3], "The book showed buyers stacked at 2030 all night.", now - 2 * 60'000));
        items.push_back(reply("reply-01c", t[1], "Nice exit before the fix.", now - 60'000));
    } else if (postId == u"post-06") {
        items.push_back(reply("reply-06a", t[0], "Same risk in money, fewer lots. Always.", now - 30 * 60'000));
        items.push_back(reply("reply-06b", t[1], "Or skip the trade if the stop makes no sense.", now - 20 * 60'000));
    } else if (postId == u"post-09") {
        items.push_back(reply("reply-09a", t[3], "Watching the same pivot.", now - 80 * 60'000));
    }
    return items;
}

Json memberFeedAnswer(const Json& items)
{
    // The author fields name the signed-in member, not the author of an item. The media pass
    // expires one hour after the system clock, as there is no now parameter, so a caller that
    // works with an invented time must allow for that. The limits are 4 MiB for an image and 16
    // MiB for a video.
    const FictionalTrader me = fictionalSelf();
    return Json{{"items", items},
                {"nextCursor", ""},
                {"author", plain(me.name)},
                {"authorId", plain(me.id)},
                {"authorAvatar", plain(me.avatar)},
                {"features",
                 {{"votes", true},
                  {"trades", true},
                  {"badges", true},
                  {"pnl", true},
                  {"decorations", false},
                  {"levels", true},
                  {"stories", true},
                  {"media", true}}},
                {"media",
                 {{"pass", plain(memberMediaPass)},
                  {"passExpiresAt", QDateTime::currentMSecsSinceEpoch() + 3'600'000},
                  {"limits", {{"imageBytes", 4'194'304}, {"videoBytes", 16'777'216}}}}}};
}

// Stories are grouped by author, oldest first within a group, and the groups follow the age of
// their latest story: 40 minutes, 90 minutes and 2 hours.
Json memberStories(qint64 now)
{
    const QList<FictionalTrader> t = fictionalTraders();
    const auto group = [](const FictionalTrader& by, Json items) {
        Json made = authorOf(by);
        made["items"] = std::move(items);
        return made;
    };
    // Works as feedPost() does, with extra laid over the defaults. A text story brings a style; an
    // image story brings media as a single object, where a post has an array.
    const auto story = [](const char* id, const char* kind, const char* words, qint64 at, Json extra = Json::object()) {
        Json made{{"id", id},         {"kind", kind}, {"text", words},     {"createdAt", at},
                  {"seen", false},    {"liked", false}, {"likeCount", 4}, {"viewCount", 31}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            made[it.key()] = it.value();
        }
        return made;
    };
    Json groups = Json::array();
    groups.push_back(group(t[0], Json::array({story("story-bram-1", "text", "London open: gold above 2030, patient.",
                                                    now - 50 * 60'000,
                                                    Json{{"style", "gold"}, {"symbol", "XAUUSD"}, {"mood", "bull"}}),
                                              story("story-bram-2", "image", "The desk before the open.",
                                                    now - 40 * 60'000,
                                                    Json{{"media", picture("img-story-desk", 720, 1280)}})})));
    groups.push_back(group(t[1], Json::array({story("story-sela-1", "text", "Euro short still open. Stop at break-even.",
                                                    now - 90 * 60'000,
                                                    Json{{"style", "ink"}, {"symbol", "EURUSD"}, {"mood", "bear"}})})));
    groups.push_back(group(t[3], Json::array({story("story-wen-1", "image", "The wall at 2040.", now - 3 * 3'600'000,
                                                    Json{{"media", picture("img-story-heat", 720, 1280)}}),
                                              story("story-wen-2", "text", "Done for the day.", now - 2 * 3'600'000,
                                                    Json{{"style", "mint"}})})));
    return Json{{"stories", groups},
                {"canModerate", false},
                {"media", {{"pass", plain(memberMediaPass)},
                           {"passExpiresAt", QDateTime::currentMSecsSinceEpoch() + 3'600'000}}}};
}

Json memberTraderCreatorProfile(const QString& handle)
{
    QList<FictionalTrader> all = fictionalTraders();
    // The member stands in front, and an empty handle matches the first entry, so asking without a
    // handle gives the member's own profile.
    all.prepend(fictionalSelf());
    for (const FictionalTrader& trader : std::as_const(all)) {
        if (!handle.isEmpty() && trader.handle != handle) {
            continue;
        }
        Json profile{{"name", plain(trader.name)},
                     {"handle", plain(trader.handle)},
                     {"bio", plain(trader.bio)},
                     {"avatar", plain(trader.avatar)},
                     {"links", Json::array({"https://example.com/" + plain(trader.handle)})}};
        return profile;
    }
    // An unknown handle gives a JSON null; memberTraderProfile() reports an unknown id with an
    // empty trader object instead.
    return nullptr;
}

Json memberTraderProfile(const QString& traderId, bool following)
{
    QList<FictionalTrader> all = fictionalTraders();
    // With the member in front, i is 0 for the member and 1 to 5 for the others. Many figures
    // below are computed from i, so the profiles differ from each other and yet repeat from call
    // to call.
    all.prepend(fictionalSelf());
    for (int i = 0; i < all.size(); ++i) {
        const FictionalTrader& trader = all.at(i);
        if (trader.id != traderId) {
            continue;
        }
        Json days = Json::array();
        for (int day = 1; day <= 28; ++day) {
            // An invented but repeatable month. For the member (i = 0), day 1 has 7 % 4 = 3 trades
            // and a result of (13 % 9 - 3) * 12.5 = 12.5, while day 4 has 28 % 4 = 0 trades. A day
            // without trades gets 0.0, as a result without a trade would contradict itself.
            const int trades = (day * 7 + i) % 4;
            days.push_back(Json::array({trades, trades ? ((day * 13 + i * 5) % 9 - 3) * 12.5 : 0.0}));
        }
        Json hours = Json::array();
        for (int hour = 0; hour < 24; ++hour) {
            // An hour has either 0 or 1 to 5. With i = 0, hour 1 gives 5 % 7 = 5, above 3, and so
            // 1 % 5 + 1 = 2, while hour 2 gives 10 % 7 = 3 and stays at 0.
            hours.push_back((hour * 5 + i) % 7 > 3 ? (hour % 5) + 1 : 0);
        }
        // The totals are kept consistent. For each position verifiedTrades grows by 9, wins by 4
        // and losses by 5, starting from 86 = 51 + 35. The card has 42 + i trades, made of 25 + i
        // wins and 17 losses; at i = 0 that is the 59.5 percent shown, and the three markets add
        // up to the same 42. Green and red days make the 19 trading days. joinedAt moves 30 days
        // per position, and month and checkedAt come from the system clock.
        Json profile{{"id", plain(trader.id)},
                     {"name", plain(trader.name)},
                     {"handle", plain(trader.handle)},
                     {"bio", plain(trader.bio)},
                     {"avatar", plain(trader.avatar)},
                     {"isFollowing", following},
                     {"followers", 120 + 37 * i},
                     {"following", 18 + 3 * i},
                     {"posts", 40 + 11 * i},
                     {"joinedAt", 1'735'689'600'000 + qint64(i) * 2'592'000'000},
                     {"followsYou", i % 2 == 1},
                     {"mine", i == 0},
                     {"stats", {{"verifiedTrades", 86 + 9 * i}, {"wins", 51 + 4 * i}, {"losses", 35 + 5 * i}, {"open", i % 3}}},
                     {"symbols", Json::array({"XAUUSD", "EURUSD", "US30"})},
                     {"links", Json::array({"https://example.com/" + plain(trader.handle)})},
                     {"published", true},
                     {"card",
                      {{"month", QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM")).toStdString()},
                       {"trades", 42 + i},
                       {"wins", 25 + i},
                       {"losses", 17},
                       {"winRate", 59.5},
                       {"profitFactor", 1.64},
                       {"payoff", 1.12},
                       {"tradingDays", 19},
                       {"greenDays", 12},
                       {"redDays", 7},
                       {"bestStreak", 5},
                       {"currentStreak", 2},
                       {"days", days},
                       {"hours", hours},
                       {"markets",
                        Json::array({Json{{"symbol", "XAUUSD"}, {"trades", 24}, {"share", 0.57}, {"winRate", 62.5}},
                                     Json{{"symbol", "EURUSD"}, {"trades", 12}, {"share", 0.29}, {"winRate", 50.0}},
                                     Json{{"symbol", "US30"}, {"trades", 6}, {"share", 0.14}, {"winRate", 66.7}}})},
                       {"curve", Json::array({-0.1, 0.05, 0.2, 0.1, 0.35, 0.5, 0.42, 0.7, 0.85, 1.0})},
                       {"automatedShare", 0.25},
                       {"buyShare", 0.6},
                       {"balance", {{"balance", 10844.0}, {"equity", 10800.5}, {"currency", "USD"}}},
                       {"pnl", {{"month", 612.4}, {"today", 48.1}, {"currency", "USD"}}},
                       {"broker", "Velk Markets"},
                       {"account", "real"},
                       {"checkedAt", QDateTime::currentMSecsSinceEpoch()}}}};
        return Json{{"trader", profile}};
    }
    return Json{{"trader", Json::object()}};
}

} // namespace velk::testing

namespace velk::testing {

namespace {

// Shared by the fund message in memberChatHistory(), memberFundView() and memberFundApplication(),
// so the application sent in the chat is one that can be fetched.
const char* const fundApplicationId = "5b1f7c2a-9e34-4d61-8a0b-2c7d9e1f4a36";

Json chatProfileOf(const FictionalTrader& trader)
{
    return Json{{"id", plain(trader.id)}, {"name", plain(trader.name)}, {"alias", "@" + plain(trader.handle)},
                {"avatar", plain(trader.avatar)}};
}

struct ChatRoomFixture {
    const char* id;
    const char* conversation;
    const char* title;
    const char* description;
    const char* policy;
    int members;
};

// The order sets the unread counts in memberChatHome(), 3 for the first room and one less for each
// that follows. Two of the ids are repeated there as literals in the topics, so renaming such a
// room means changing both places.
const ChatRoomFixture chatRooms[] = {
    {"room-gold-desk", "conv-gold-desk", "Gold desk", "Gold, all sessions.", "open", 214},
    {"room-macro", "conv-macro", "Macro talk", "Rates, data and the week ahead.", "open", 97},
    {"room-lounge", "conv-lounge", "Lounge", "Say hello.", "open", 1'208},
    {"room-signals", "conv-signals", "Desk notes", "Notes from the Quenzar desk.", "announce", 1'208},
};

// The id is made of seq and sender, for example msg-3-trader-bram, so seq must not be used twice
// in a conversation. The message starts as text; extra can replace kind and add the fields that
// other kinds need.
Json chatMessage(qint64 seq, qint64 at, const QString& sender, const char* body, Json extra = Json::object())
{
    Json message{{"seq", seq}, {"at", at}, {"id", "msg-" + std::to_string(seq) + "-" + plain(sender)},
                 {"sender", plain(sender)}, {"kind", "text"}, {"body", body}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        message[it.key()] = it.value();
    }
    return message;
}

} // namespace

Json memberChatHome(qint64 now)
{
    const QList<FictionalTrader> t = fictionalTraders();
    // Has to agree with memberChatHistory(): 11 is the number of messages there, and "c_" with the
    // peer's id is the same conversation id. readSeq is what lies before the unread ones, so 2
    // unread give 11 - 2 = 9.
    const auto direct = [now](const FictionalTrader& peer, int unread, const char* preview, qint64 ago) {
        // The service names a direct row after its peer.
        return Json{{"id", "c_" + plain(peer.id)}, {"kind", "direct"},          {"title", plain(peer.name)},
                    {"peer", chatProfileOf(peer)},
                    {"lastSeq", 11},               {"lastAt", now - ago},      {"readSeq", 11 - unread},
                    {"unread", unread},            {"lastPreview", preview},   {"lastSender", plain(peer.id)}};
    };
    Json items = Json::array({direct(t[0], 2, "Have a look at the open", 60'000),
                              direct(t[1], 1, "Are you still in the euro short?", 5 * 60'000),
                              direct(t[2], 0, "Thanks, see you tomorrow", 3'600'000)});
    Json rooms = Json::array();
    // The rooms get 3, 2, 1 and 0 unread, and readSeq follows as 37, 38, 39 and 40. The test at
    // the end of the loop keeps a further room at 0 instead of letting it go negative.
    int unread = 3;
    for (const ChatRoomFixture& room : chatRooms) {
        // A room appears twice: as a conversation among the chats and, below, as a room with
        // description and member count. lastSender is a name here, where a direct row has an id.
        items.push_back(Json{{"id", room.conversation}, {"kind", "room"}, {"title", room.title}, {"room", room.id},
                             {"lastSeq", 40}, {"lastAt", now - 120'000}, {"readSeq", 40 - unread}, {"unread", unread},
                             {"lastPreview", "Gold back above 2030"}, {"lastSender", plain(t[3].name)}});
        rooms.push_back(Json{{"id", room.id}, {"conversation", room.conversation}, {"title", room.title},
                             {"description", room.description}, {"policy", room.policy}, {"members", room.members},
                             {"lastSeq", 40}, {"lastAt", now - 120'000}, {"lastPreview", "Gold back above 2030"},
                             {"lastSender", plain(t[3].name)}, {"joined", true}});
        unread = unread > 0 ? unread - 1 : 0;
    }
    Json me = chatProfileOf(fictionalSelf());
    me["canSend"] = true;
    // The size limits are 2 MiB for an image, 25 MiB for a file and 16 MiB for a video; a voice
    // message may last 2 minutes.
    return Json{{"enabled", true},
                {"me", me},
                {"canModerate", false},
                {"reactions", Json::array({"👍", "❤️", "😂", "🔥", "🎯"})},
                {"reportReasons", Json::array({"Spam", "Harassment", "Scam", "Other"})},
                {"limits", {{"body", 4000}}},
                {"media",
                 {{"enabled", true},
                  {"imageBytes", 2'097'152},
                  {"fileBytes", 26'214'400},
                  {"videoBytes", 16'777'216},
                  {"voiceMs", 120'000}}},
                {"total", 3},
                {"items", items},
                {"rooms", rooms},
                {"chatroom",
                 {{"title", "Quenzar Chatroom"},
                  {"line", "Talk markets with every member"},
                  {"topics",
                   Json::array({Json{{"key", "lounge"}, {"room", "room-lounge"}, {"title", "Lounge"},
                                     {"line", "Say hello"}, {"icon", "coffee"}, {"color", "#2864ED"}},
                                Json{{"key", "desk"}, {"room", "room-signals"}, {"title", "Desk notes"},
                                     {"line", "From the Quenzar desk"}, {"policy", "announce"}, {"icon", "megaphone"},
                                     {"color", "#BF8A39"}}})}}}};
}

// targetKey "peer" selects a direct chat, and other values are treated as a room. An unknown id
// gives an object with just an error field, so a caller has to look for that before it reads
// messages.
Json memberChatHistory(const QString& targetKey, const QString& targetId, qint64 now)
{
    const QList<FictionalTrader> t = fictionalTraders();
    const FictionalTrader me = fictionalSelf();
    // The authors of the page, by member id.
    Json profiles{{plain(me.id), chatProfileOf(me)}};
    // Everyone is included, whether or not they write in this conversation, so a sender, a quoted
    // author or a mention can be looked up.
    for (const FictionalTrader& trader : t) {
        profiles[plain(trader.id)] = chatProfileOf(trader);
    }
    Json messages = Json::array();
    Json answer{{"profiles", profiles}, {"more", false}, {"mediaPass", plain(memberChatPass)}};
    if (targetKey == u"peer") {
        const auto peer = std::find_if(t.begin(), t.end(), [&](const FictionalTrader& one) { return one.id == targetId; });
        if (peer == t.end()) {
            return Json{{"error", "This member is not available."}};
        }
        // The first ten messages follow from here a minute apart; the eleventh is dated one minute
        // before now, matching the first direct row of memberChatHome().
        const qint64 start = now - 3 * 3'600'000;
        const QString them = peer->id;
        messages.push_back(chatMessage(1, start, them, "Morning! Did you see gold at the Asian low?"));
        messages.push_back(chatMessage(2, start + 60'000, me.id, "I did, waiting for London before anything."));
        // A reply carries the number of the earlier message and a copy of it. Number, sender and
        // preview must be those of message 2, or the quote would show something that was not said.
        messages.push_back(chatMessage(3, start + 120'000, them, "Same. 2030 is the line for me.",
                                       Json{{"replyTo", 2},
                                            {"reply", {{"seq", 2}, {"sender", plain(me.id)}, {"name", plain(me.name)},
                                                       {"kind", "text"},
                                                       {"preview", "I did, waiting for London before anything."}}}}));
        messages.push_back(chatMessage(4, start + 180'000, them, "@Orla Venn the book is stacking bids there",
                                       Json{{"mentions", Json::array({Json{{"id", plain(me.id)}, {"name", plain(me.name)}}})}}));
        // One message for each further kind starts here. It replaces the default "text" and brings
        // its own object: media for image, voice, video and file, share for a post and fund for an
        // application.
        messages.push_back(chatMessage(5, start + 240'000, them, "My chart from this morning",
                                       Json{{"kind", "image"},
                                            {"media", {{"key", "chat-photo"}, {"name", "gold-morning.png"},
                                                       {"mime", "image/png"}, {"bytes", 48'213}, {"width", 960},
                                                       {"height", 640}, {"thumb", true}}}}));
        messages.push_back(chatMessage(6, start + 300'000, me.id, "",
                                       Json{{"kind", "voice"},
                                            {"media", {{"key", "chat-voice"}, {"name", "voice.m4a"}, {"mime", "audio/mp4"},
                                                       {"bytes", 9'120}, {"durationMs", 1'000}}}}));
        messages.push_back(chatMessage(7, start + 360'000, them, "The open, one minute",
                                       Json{{"kind", "video"},
                                            {"media", {{"key", "chat-video"}, {"name", "open.mp4"}, {"mime", "video/mp4"},
                                                       {"bytes", 27'340}, {"width", 320}, {"height", 240},
                                                       {"durationMs", 1'000}, {"thumb", true}}}}));
        messages.push_back(chatMessage(8, start + 420'000, them, "The sizing sheet I use",
                                       Json{{"kind", "file"},
                                            {"media", {{"key", "chat-file"}, {"name", "sizing-sheet.csv"},
                                                       {"mime", "text/csv"}, {"bytes", 512}}}}));
        // A copy of post-02 from the feed. The prices are strings here and numbers in the feed, so
        // the two cannot share one object.
        messages.push_back(chatMessage(9, start + 480'000, them, "Worth a look",
                                       Json{{"kind", "post"},
                                            {"share", {{"postId", "post-02"}, {"authorId", plain(t[0].id)},
                                                       {"author", plain(t[0].name)}, {"authorAvatar", plain(t[0].avatar)},
                                                       {"topic", "idea"}, {"symbol", "XAUUSD"},
                                                       {"title", "Gold retest long"},
                                                       {"text", "Long gold on a retest of the overnight range top."},
                                                       {"direction", "long"}, {"entry", "2034.5"}, {"stop", "2029.0"},
                                                       {"target", "2046.0"}, {"timeframe", "15m"}, {"verified", false}}}}));
        messages.push_back(chatMessage(10, start + 540'000, me.id, "",
                                       Json{{"kind", "fund"}, {"fund", {{"application", fundApplicationId}}}}));
        messages.push_back(chatMessage(11, now - 60'000, them, "Have a look at the open",
                                       Json{{"reactions", Json::array({Json{{"emoji", "👍"}, {"count", 1}, {"mine", true}}})}}));
        answer["peer"] = chatProfileOf(*peer);
        answer["conversation"] = "c_" + plain(them);
        // 10 is the member's own latest message. readSeq stops at 9, which fits the two unread
        // messages that memberChatHome() shows for the first trader.
        answer["seenSeq"] = 10;
        answer["readSeq"] = 9;
        answer["presence"] = Json{{"online", true}};
    } else {
        const auto room = std::find_if(std::begin(chatRooms), std::end(chatRooms),
                                       [&](const ChatRoomFixture& one) { return targetId == QLatin1String(one.id); });
        if (room == std::end(chatRooms)) {
            return Json{{"error", "This room is not available."}};
        }
        const qint64 start = now - 2 * 3'600'000;
        // Twelve messages ten minutes apart, numbered 29 to 40, so the last number is the lastSeq
        // in memberChatHome(). lines needs an entry for each turn; raising the count alone would
        // read past the array. Senders go round the five traders by remainder, so message 34 (i =
        // 5) is again from the first.
        for (int i = 0; i < 12; ++i) {
            static const char* const lines[] = {"Gold back above 2030", "Anyone long here?", "Small, stop under 2026",
                                                "Rate decision at 14:00", "Flat until then", "Book is thin",
                                                "Watching the euro too", "Good trade everyone", "Heading out",
                                                "Back, what did I miss?", "A wick to 2041", "Quiet now"};
            messages.push_back(chatMessage(29 + i, start + i * 600'000, t[std::size_t(i) % t.size()].id, lines[i]));
        }
        answer["room"] = Json{{"id", room->id}, {"conversation", room->conversation}, {"title", room->title},
                              {"description", room->description}, {"policy", room->policy}, {"members", room->members},
                              {"joined", true}};
        answer["conversation"] = room->conversation;
        answer["readSeq"] = 37;
    }
    answer["messages"] = messages;
    return answer;
}

// ----------------------------------------------------------------- the fund

namespace {

// The service names fund pictures by UUID (the hosted workspace reads no
// other): the running programme's names made into UUIDs of their own.
void pictureIdsAsUuids(Json& value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // An empty name stays empty, since converting it would give an id to a picture that
            // does not exist. Other values under this key are searched like the rest.
            if (it.key() == "picture" && it.value().is_string() && !it.value().get<std::string>().empty()) {
                it.value() = memberFundPictureId(QString::fromStdString(it.value().get<std::string>())).toStdString();
            } else {
                pictureIdsAsUuids(it.value());
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) {
            pictureIdsAsUuids(element);
        }
    }
}

} // namespace

// A version 5 UUID is computed from the namespace and the name, so a name leads to the same id in
// each run, and a test can work out the id of "pay-qr" by calling this. Another namespace value
// would change all of the ids at once.
QString memberFundPictureId(const QString& name)
{
    static const QUuid space = QUuid::fromString(QStringLiteral("{7c3e9a51-2b6d-4f08-9e1a-5d4c3b2a1f00}"));
    return QUuid::createUuidV5(space, name).toString(QUuid::WithoutBraces);
}

Json memberFundView()
{
    Json view = fundActiveView();
    // Where an added amount is paid to, so that "Add money" leads to its upload.
    view["pay"] = Json{{"bankName", "Velk Trust Bank"}, {"accountName", "QUENZAR FUND DESK"}, {"picture", "pay-qr"}};
    view["application"] = memberFundApplication(QString::fromLatin1(fundApplicationId))["application"];
    // Comes after the payment details are added, so that their picture name is converted too. It
    // must run once: a second pass would take the new ids for names and convert them again.
    pictureIdsAsUuids(view);
    return view;
}

Json memberFundApplication(const QString& id)
{
    // There is one application, and another id gets the error object. The amount is in cents, so
    // 1,000,000 is 10,000.00.
    if (id != QLatin1String(fundApplicationId)) {
        return Json{{"error", "not found"}};
    }
    return Json{{"application",
                 {{"id", fundApplicationId}, {"amountCents", 1'000'000}, {"phone", "+10 555 0142"},
                  {"telegram", "@orlavenn"}, {"status", "approved"}, {"createdAt", 1'762'000'000'000},
                  {"name", plain(FictionalMember::name)}}}};
}

// ------------------------------------------------- academy, affiliates, scale-up

Json memberAcademy(qint64 now)
{
    Json items = Json::array();
    const char* const books[] = {"Reading the order book", "Risk before reward", "A trading journal that works"};
    const char* const videos[] = {"Sizing a gold trade", "The London open in five minutes"};
    for (int i = 0; i < 3; ++i) {
        // Books take the numbers 1 to 3 and videos 11 and 12, so the two groups do not collide.
        // The first book gets 2 as its last argument and the others 0. Titles are overwritten,
        // which leaves the rest of an item as academyItem() made it.
        Json book = academyItem(i + 1, 6, false, i == 0 ? 2 : 0);
        book["title"] = books[i];
        items.push_back(book);
    }
    for (int i = 0; i < 2; ++i) {
        Json video = academyItem(i + 11, 1, true);
        video["title"] = videos[i];
        items.push_back(video);
    }
    return academyReply(items, now + 3'600'000, "fictional-academy-pass");
}

// The totals are sums of the entries below: approved 18,400 is 6,200 + 12,200, pending is the
// single 3,100, and paid is the one payout of 42,000. dueAmountCents is the 6,200 whose due date
// is the next payout, 6 days from now. A changed amount has to be carried through to its total.
Json memberAffiliates(qint64 now)
{
    const qint64 day = 86'400'000;
    return Json{{"affiliate", {{"status", "active"}, {"coupon", "ORLA-7"}}},
                {"totals",
                 Json::array({Json{{"status", "approved"}, {"amountCents", 18'400}, {"dueAmountCents", 6'200}},
                              Json{{"status", "pending"}, {"amountCents", 3'100}},
                              Json{{"status", "paid"}, {"amountCents", 42'000}}})},
                {"payoutSchedule", {{"nextAt", now + 6 * day}, {"serverTime", now}}},
                {"payouts",
                 Json::array({Json{{"id", "aff-pay-1"}, {"amountCents", 42'000}, {"status", "paid"},
                                   {"paidAt", now - 24 * day}, {"createdAt", now - 26 * day}}})},
                {"earnings",
                 Json::array({Json{{"amountCents", 6'200}, {"createdAt", now - 3 * day}, {"payoutDueAt", now + 6 * day},
                                   {"status", "approved"}},
                              Json{{"amountCents", 3'100}, {"createdAt", now - day}, {"payoutDueAt", now + 36 * day},
                                   {"status", "pending"}},
                              Json{{"amountCents", 12'200}, {"createdAt", now - 20 * day}, {"status", "approved"}}})},
                {"brokerLinks", Json::array({Json{{"brokerId", "velk-markets"}, {"url", "https://example.com/r/orla-7"}}})}};
}

Json memberPayoutDetails()
{
    // The QR picture is embedded as a data URL, so it needs no request of its own. It is a drawing
    // by memberPicture(), not a code that can be scanned.
    return Json{{"profile",
                 {{"id", "payout-1"}, {"bankName", "Velk Trust Bank"}, {"accountName", "ORLA VENN"},
                  {"accountNumber", "000123456789"}, {"currency", "USD"},
                  {"qrDataUrl", QByteArray("data:image/png;base64," + memberPicture(QStringLiteral("payout-qr")).toBase64())
                                    .toStdString()}}}};
}

Json memberScaleUp()
{
    return Json{{"plan", scaleUpPlan()}, {"projection", scaleUpProjection()}, {"revision", 3}};
}

Json memberOrderFlowSnapshot(qint64 sequence, qint64 now)
{
    return order_flow::snapshot(2, sequence, order_flow::sample::payload(now, 240, 600));
}

// --------------------------------------------------------------------- media

QByteArray memberPicture(const QString& key, bool thumbnail)
{
    // The digest serves as a source of 16 repeatable bytes, so a key gives the same picture each
    // time.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5);
    // Maps a byte to a hue from 0 to 359: 0 gives 0, 128 gives 180, 255 gives 359. The cast
    // matters because char may be signed, and a negative byte would lead to a hue outside that
    // range.
    const QColor from = QColor::fromHsv(quint8(digest[0]) * 359 / 255, 150, 200);
    const QColor to = QColor::fromHsv(quint8(digest[1]) * 359 / 255, 120, 90);
    // Keys that start with img-story are drawn upright, 360 by 640; a thumbnail is 160 by 120
    // whatever the key.
    const bool tall = key.startsWith(QLatin1String("img-story"));
    QImage image(thumbnail ? QSize(160, 120) : tall ? QSize(360, 640) : QSize(640, 420), QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, image.width(), image.height());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    painter.fillRect(image.rect(), fill);
    // A made-up price line across the picture.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, thumbnail ? 2 : 4));
    QPointF last(0, image.height() * 0.7);
    for (int step = 1; step <= 16; ++step) {
        // The line climbs to the right, since y grows downwards: its base falls from 0.67 of the
        // height at step 1 to 0.22 at step 16. A byte's remainder by 5, less 2, shifts it by -0.08
        // to +0.08, so the points stay between 0.14 and 0.75, inside the picture. Step 16 wraps
        // round to byte 0, as the digest has just 16 bytes.
        const QPointF next(image.width() * step / 16.0,
                           image.height() * (0.7 - 0.03 * step + 0.08 * ((quint8(digest[step % 16]) % 5) - 2) / 2.0));
        painter.drawLine(last, next);
        last = next;
    }
    painter.end();
    return pngBytes(image);
}

QByteArray memberVideoClip()
{
    QFile file(QStringLiteral(":/signed_in/one_second.mp4"));
    // A resource that cannot be opened gives an empty array instead of an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray memberVoiceClip()
{
    // Made once and kept for the whole run, so ffmpeg is not started for each call. A failure is
    // kept too: after one empty result, later calls do not try again.
    static const QByteArray clip = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            return QByteArray();
        }
        // The folder and what is in it are deleted when the lambda returns, so the file has to be
        // read into memory before that.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("voice.m4a"));
        QProcess ffmpeg;
        // Generates one second of a 330 Hz tone as AAC, which fits the 1,000 ms that the voice
        // message in memberChatHistory() states. The .m4a ending lets ffmpeg choose the container.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=1"), QStringLiteral("-c:a"),
                      QStringLiteral("aac"), path});
        // The wait also returns false for a program that did not start, so that case, a run over
        // 30 seconds and a failed conversion all end in an empty clip.
        if (!ffmpeg.waitForFinished(30'000) || ffmpeg.exitCode() != 0) {
            return QByteArray();
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return clip;
}

} // namespace velk::testing
