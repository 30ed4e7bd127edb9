/*
 * Answers the program's requests over the loopback fake with the fictional member's records, held
 * in memory. The constructor hooks one dispatcher into the fake and runs the install methods,
 * which register a handler per method and path. A request goes to the exact table first, then to
 * the longest matching prefix, and otherwise ends as a recorded 404. Many writes change the held
 * state (posts, replies, follows, stories, threads, fund, journal), so a later read shows what an
 * earlier write did. Uploads finished on the feed or chat route land in one store that both media
 * reads consult. Live frames go to the fake's open sockets, picked by path and name.
 */
#include "tests/host/signed_in/member_service.h"

#include "tests/host/signed_in/fictional_member.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/preview_data.h"
#include "workspace/core/platform/clock.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace velk::testing {

namespace {

// Joins the two with a space, as in "GET /api/mt5", so one byte string keys both tables and a
// prefix match also demands the same method. The query is not part of the key; handlers read it
// themselves.
QByteArray routeKey(const QByteArray& method, const QString& path) { return method + ' ' + path.toUtf8(); }

// A request that names no account gets the ready one, so leaving out accountId reads the same as
// asking for that account.
QString accountOf(const RecordedRequest& request)
{
    const QString id = request.queryValue(QStringLiteral("accountId"));
    return id.isEmpty() ? FictionalMember::readyAccount : id;
}

// Declared ahead of its definition because the journal save uses it first. The unnamed namespace
// further down is the same one within this source file, so both refer to one function.
Json bodyOf(const RecordedRequest& request);

} // namespace

// Turns a Json value into an encoded reply body. Handlers whose body is already encoded, such as
// the fund picture, call ScriptedReply directly instead.
ScriptedReply jsonReply(const Json& value, int status) { return ScriptedReply::json(status, models::encodeJson(value)); }

// The handler captures this object and the fake is held by reference, so both have to stay alive
// while requests can arrive. Some install methods also build the state their handlers use, which
// is why they run here and not at the first request.
MemberService::MemberService(FakeService& fake) : _fake(fake)
{
    _fake.onRequest([this](const RecordedRequest& request) { return reply(request); });
    installAccess();
    installActivity();
    installFeed();
    installChat();
    installFund();
    installLearning();
    installStreams();
    installUploads();
}

qint64 MemberService::now() { return QDateTime::currentMSecsSinceEpoch(); }

// Registering the same method and path again replaces the earlier handler, so an installer that
// runs later can take over a route.
void MemberService::answer(const QByteArray& method, const QString& path, Answer answer)
{
    _exact.insert(routeKey(method, path), std::move(answer));
}

void MemberService::answerUnder(const QByteArray& method, const QString& prefix, Answer answer)
{
    const QByteArray key = routeKey(method, prefix);
    // A known prefix gets its handler swapped in place. Appending a second entry would have no
    // effect, because reply() keeps the first of two equally long prefixes.
    for (auto& [known, existing] : _prefixes) {
        if (known == key) {
            existing = std::move(answer);
            return;
        }
    }
    _prefixes.append({key, std::move(answer)});
}

// An exact route wins over a matching prefix, whatever the order in which they were registered.
std::optional<ScriptedReply> MemberService::reply(const RecordedRequest& request)
{
    const QByteArray key = routeKey(request.method, request.path);
    if (const auto exact = _exact.constFind(key); exact != _exact.constEnd()) {
        return (*exact)(request);
    }
    // Scans the whole list for the longest match. With "GET /api/" (9 bytes) and "GET
    // /api/creators/media/" (24 bytes) both registered, a creator picture goes to the second one.
    // Starting at -1 lets a prefix of any length beat having none.
    const Answer* best = nullptr;
    qsizetype bestLength = -1;
    for (const auto& [prefix, answer] : _prefixes) {
        if (key.startsWith(prefix) && prefix.size() > bestLength) {
            best = &answer;
            bestLength = prefix.size();
        }
    }
    if (best) {
        return (*best)(request);
    }
    // The query is put back behind the path so that different reads of one route can be told apart
    // in the record.
    const QString shown = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path
        + (request.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + request.rawQuery);
    // The request is recorded whether or not logging is on; the switch governs just the printed
    // line.
    _unanswered.append(shown);
    if (_logUnanswered) {
        qInfo().noquote() << "fictional service: nothing answers" << shown;
    }
    return jsonReply(Json{{"error", "not found"}}, 404);
}

// Sign-in, the member record, the account list and the ready account's
// readiness: what the program reads before the workspace shows.
void MemberService::installAccess()
{
    answer("GET", QStringLiteral("/api/mobile/auth-settings"),
           [](const RecordedRequest&) { return jsonReply(memberSignInSettings()); });
    answer("POST", QStringLiteral("/api/auth/sign-in/email"), [](const RecordedRequest& request) {
        // An absent field reads as an empty string and so fails the comparison like a wrong value.
        // Both fields have to match exactly, including case.
        const Json body = models::decodeJson(request.body);
        if (QString::fromStdString(body.value("email", std::string())) != FictionalMember::email
            || QString::fromStdString(body.value("password", std::string())) != FictionalMember::password) {
            return jsonReply(Json{{"code", "INVALID_EMAIL_OR_PASSWORD"}, {"message", "Invalid email or password"}}, 401);
        }
        // The session travels in the cookie alone, with an empty object as the body. A cookie
        // whose name starts with __Secure- must carry the Secure attribute, or a client that
        // honours the prefix drops it.
        return jsonReply(Json::object())
            .addHeader("Set-Cookie", "__Secure-better-auth.session_token=fictional-session; Path=/; Secure; "
                                     "HttpOnly; SameSite=Lax");
    });
    // Stamped at the time of the read, so each check answers a session with a full day left.
    answer("GET", QStringLiteral("/api/auth/get-session"),
           [](const RecordedRequest&) { return jsonReply(memberSession(now())); });
    answer("POST", QStringLiteral("/api/auth/sign-out"),
           [](const RecordedRequest&) { return jsonReply(Json{{"success", true}}); });
    // Registered as a 404 on purpose of the table: without this entry the client would get the
    // same status, but the read would be listed among the unanswered requests.
    answer("GET", QStringLiteral("/api/mobile/updates"),
           [](const RecordedRequest&) { return jsonReply(Json{{"error", "not found"}}, 404); });
    answer("GET", QStringLiteral("/api/account"), [](const RecordedRequest&) { return jsonReply(memberAccountRecord()); });
    answer("GET", QStringLiteral("/api/accounts/summary"),
           [](const RecordedRequest&) { return jsonReply(memberAccountList(now())); });
    answer("GET", QStringLiteral("/api/billing"), [](const RecordedRequest&) { return jsonReply(memberBilling()); });
    // The setup, MT5 and Tessary reads depend on the account in the query; billing and bots answer
    // the same whichever account is asked for.
    answer("GET", QStringLiteral("/api/accounts/setup"),
           [](const RecordedRequest& request) { return jsonReply(memberSetup(accountOf(request))); });
    answer("GET", QStringLiteral("/api/mt5"),
           [](const RecordedRequest& request) { return jsonReply(memberMt5(accountOf(request), now())); });
    answer("GET", QStringLiteral("/api/bots"), [](const RecordedRequest&) { return jsonReply(memberBots(now())); });
    answer("GET", QStringLiteral("/api/tessary"),
           [](const RecordedRequest& request) { return jsonReply(memberTessary(accountOf(request), now())); });
    // The balance, review, calendar and journal routes are added from here, so the constructor
    // makes no separate call for them.
    installTrading();
}

// The ready account's balance, month of trades, journal and calendar: the
// sample workspace's canned fictional figures, stamped now.
void MemberService::installTrading()
{
    // Takes a path and returns the handler for it. The path is captured by value because the loop
    // variable it comes from is gone by the time a request arrives.
    const auto canned = [](const QString& path) {
        return [path](const RecordedRequest& request) {
            // A month without a day parses as its first day. A missing or malformed month falls
            // back to today, so the read still gets figures.
            QDate month = QDate::fromString(request.queryValue(QStringLiteral("month")), QStringLiteral("yyyy-MM"));
            if (!month.isValid()) {
                month = QDate::currentDate();
            }
            const platform::SystemClock clock;
            // The live figures are asked for with mode=live on the ordinary insights path, while
            // the sample data keeps them under a path of their own. The mode is ignored for the
            // other paths.
            const QString read = path == u"/api/account-insights" && request.queryValue(QStringLiteral("mode")) == u"live"
                                     ? QStringLiteral("/api/account-insights/live")
                                     : path;
            Json reply = models::previewData(read, month, clock);
            // The login and server are overwritten so that the sample figures name the ready
            // account. Answers without an info object pass through unchanged.
            if (reply.contains("info") && reply["info"].is_object()) {
                reply["info"]["login"] = FictionalMember::readyLogin.toStdString();
                reply["info"]["server"] = FictionalMember::readyServer.toStdString();
            }
            return jsonReply(reply);
        };
    };
    for (const QString& path : {QStringLiteral("/api/account-insights"), QStringLiteral("/api/mobile/review"),
                                QStringLiteral("/api/smart-calendar")}) {
        answer("GET", path, canned(path));
    }

    // The journal keeps what the member saves: the list, one reflection by
    // its id, and a save that raises the entry's revision as the service does.
    _journal = models::previewData(u"/api/journal", QDate::currentDate(), platform::SystemClock())["entries"];
    // Puts the sample entries under the ready account, replacing whatever account they carried,
    // before a handler can answer them.
    for (Json& entry : _journal)
        entry["accountId"] = FictionalMember::readyAccount.toStdString();
    answer("GET", QStringLiteral("/api/journal"), [this](const RecordedRequest& request) {
        const QString id = request.queryValue(QStringLiteral("id"));
        // Without an id the whole list is answered under "entries"; with one, a single reflection
        // under "entry", or the 404 below when the id is not held.
        if (id.isEmpty())
            return jsonReply(Json{{"entries", _journal}});
        for (const Json& entry : _journal) {
            if (models::textValue(entry, "id", QString()) == id)
                return jsonReply(Json{{"entry", entry}});
        }
        return jsonReply(Json{{"error", "This reflection is gone."}}, 404);
    });
    // The posted body becomes the entry as a whole and is not merged with the held one, so a save
    // has to send the fields it wants to keep. A body without an id is a new entry and gets a
    // fresh one.
    answer("POST", QStringLiteral("/api/journal"), [this](const RecordedRequest& request) {
        Json entry = bodyOf(request);
        QString id = models::textValue(entry, "id", QString());
        if (id.isEmpty())
            id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry["id"] = id.toStdString();
        const Json& revision = models::field(entry, "revision");
        // Counts up from the revision in the body, not from the held entry: a posted 4 is answered
        // as 5, and a missing or non-integer revision as 1.
        entry["revision"] = (revision.is_number_integer() ? revision.get<qint64>() : 0) + 1;
        entry["updatedAt"] = now();
        // The list is rebuilt with the saved entry first and the older copy of the same id left
        // out. Ids stay unique that way, and the latest save leads the list.
        Json kept = Json::array({entry});
        for (const Json& held : _journal) {
            if (models::textValue(held, "id", QString()) != id)
                kept.push_back(held);
        }
        _journal = std::move(kept);
        return jsonReply(Json{{"entry", entry}});
    });
}

} // namespace velk::testing

namespace velk::testing {

namespace {

// The most a part take-out may be before the fund desk refuses it.
constexpr qint64 fundTakeOutLimitCents = 200'000;

// An absent key and an empty value both come back empty; has() tells them apart.
QString queryOf(const RecordedRequest& request, const char* key) { return request.queryValue(QString::fromLatin1(key)); }

// Tests for presence alone, so a bare key or an empty value such as "search=" counts as given.
bool has(const RecordedRequest& request, const char* key) { return request.query.hasQueryItem(QString::fromLatin1(key)); }

Json bodyOf(const RecordedRequest& request)
{
    // Malformed JSON and bodies that are not objects come back as an empty object. The handlers
    // depend on this, since they call value() and contains() on the result straight away and
    // value() throws on anything but an object.
    try {
        const Json body = models::decodeJson(request.body);
        return body.is_object() ? body : Json::object();
    } catch (...) {
        return Json::object();
    }
}

// Gives the text of a field, and an empty string for a missing field or a boolean, null, array or
// object. Numbers are accepted too: 5001 becomes "5001", in QString::number's default format of
// six significant digits.
QString textOf(const Json& body, const char* key)
{
    const auto found = body.find(key);
    if (found == body.end()) {
        return {};
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    if (found->is_number()) {
        return QString::number(found->get<double>());
    }
    return {};
}

// Empty bytes stand for media that could not be made and become a 404. This is what a voice clip
// read gets when ffmpeg is not installed.
ScriptedReply bytesReply(const QByteArray& bytes, const QByteArray& type)
{
    return bytes.isEmpty() ? jsonReply(Json{{"error", "not found"}}, 404) : ScriptedReply::text(200, bytes, type);
}

// The follow state is passed in because the trader record does not hold it; callers look it up in
// _following.
Json briefOf(const FictionalTrader& trader, bool following)
{
    return Json{{"id", trader.id.toStdString()},         {"name", trader.name.toStdString()},
                {"handle", trader.handle.toStdString()}, {"avatar", trader.avatar.toStdString()},
                {"following", following},                {"bio", trader.bio.toStdString()}};
}

// How the timeline answers lists: the posts of `topic` (all for none), of
// one author, of one market or the member's own.
Json postsWhere(const Json& posts, const std::function<bool(const Json&)>& keep)
{
    // Matching posts are copied in their original order, so newest first is kept and a caller can
    // stamp fields on the result without touching the source. No match gives an empty array, not
    // null.
    Json kept = Json::array();
    for (const Json& post : posts) {
        if (keep(post)) {
            kept.push_back(post);
        }
    }
    return kept;
}

} // namespace

// ---------------------------------------------------------------- activity

void MemberService::installActivity()
{
    const Json notifications = memberNotifications();
    // Shared by the read and the write handler, which keep it alive through their captures, so
    // marking updates read shows in the next read. The creator profile, affiliates, payout details
    // and scale-up plan further down are held the same way.
    auto inbox = std::make_shared<Json>(notifications);
    answer("GET", QStringLiteral("/api/activity"), [inbox](const RecordedRequest&) { return jsonReply(*inbox); });
    // Marking read names each update with the revision the member saw.
    answer("PATCH", QStringLiteral("/api/activity"), [inbox](const RecordedRequest& request) {
        const Json body = bodyOf(request);
        // Maps each update's id to the revision the member saw. An item sent without a revision is
        // stored as null.
        QHash<QString, Json> seen;
        for (const Json& item : body.value("items", Json::array())) {
            if (item.is_object()) {
                seen.insert(textOf(item, "id"), item.value("revision", Json()));
            }
        }
        // Counted again over the whole inbox instead of being lowered per item, so marking the
        // same update twice cannot count twice.
        int unread = 0;
        for (Json& item : (*inbox)["items"]) {
            const QString id = QString::fromStdString(item.value("id", std::string()));
            if (seen.contains(id)) {
                item["read_revision"] = seen.value(id);
            }
            // An update is read when its read_revision equals its current revision. If the member
            // saw revision 2 and the update now stands at 3, it is still unread.
            unread += item.value("read_revision", Json()) == item.value("revision", Json()) ? 0 : 1;
        }
        (*inbox)["unread"] = unread;
        return jsonReply(Json{{"ok", true}, {"unread", unread}});
    });
    // The preferences are echoed back and not kept, so the read below goes on answering an empty
    // object after a save.
    answer("PATCH", QStringLiteral("/api/activity/preferences"), [](const RecordedRequest& request) {
        return jsonReply(Json{{"preferences", bodyOf(request)}});
    });
    answer("GET", QStringLiteral("/api/activity/preferences"),
           [](const RecordedRequest&) { return jsonReply(Json{{"preferences", Json::object()}}); });
    answer("POST", QStringLiteral("/api/activity/push"), [](const RecordedRequest&) { return jsonReply(Json{{"ok", true}}); });
}

// -------------------------------------------------------------------- feed

void MemberService::installFeed()
{
    // The posts are built once, so their dates stay fixed relative to the moment of installation
    // while the clock moves on.
    _posts = memberFeedPosts(now());
    for (const Json& post : _posts) {
        const QString id = QString::fromStdString(post.value("id", std::string()));
        const Json replies = memberFeedReplies(id, now());
        // Only posts with replies get an entry. feedRead() answers an empty array for the others,
        // and a first comment creates the entry.
        if (!replies.empty()) {
            _replies.insert(id, replies);
        }
    }
    _stories = memberStories(now());
    // The member follows two of the five traders to begin with.
    _following = {fictionalTraders().at(1).id, fictionalTraders().at(3).id};
    answer("GET", QStringLiteral("/api/quenzar-feed"), [this](const RecordedRequest& request) { return feedRead(request); });
    answer("POST", QStringLiteral("/api/quenzar-feed"), [this](const RecordedRequest& request) { return feedWrite(request); });
    answer("GET", QStringLiteral("/api/quenzar-feed/media"), [this](const RecordedRequest& request) {
        const QString key = queryOf(request, "k");
        // The pass is checked before the key is looked up, so a wrong pass gives a 403 even for a
        // key that does not exist.
        if (queryOf(request, "t") != memberMediaPass) {
            return jsonReply(Json{{"error", "This media pass has expired."}}, 403);
        }
        // Uploads have to be looked up first, because the fallback below would hand their keys to
        // the picture maker. The store keeps bare bytes without a type, hence the generic content
        // type.
        if (const auto stored = _stored.constFind(key); stored != _stored.constEnd()) {
            return bytesReply(*stored, "application/octet-stream");
        }
        // The thumbnail of a video key is a still picture, so it falls through to the picture
        // branch.
        if (key.startsWith(QLatin1String("vid-")) && queryOf(request, "thumb") != u"1") {
            return bytesReply(memberVideoClip(), "video/mp4");
        }
        return bytesReply(memberPicture(key, queryOf(request, "thumb") == u"1"), "image/png");
    });
    // The member's creator profile: the public handle, saved by the editor.
    auto creator = std::make_shared<Json>(memberCreatorProfile());
    answer("GET", QStringLiteral("/api/custom-velk"), [creator](const RecordedRequest& request) {
        const QString handle = queryOf(request, "handle");
        // Only a public-profile read for a handle other than the member's own looks at the other
        // traders. An own handle, or a read without that view, gets the member's profile as last
        // saved.
        if (queryOf(request, "view") == u"public-profile"
            && handle != QString::fromStdString((*creator)["profile"].value("handle", std::string()))) {
            // Another trader's public page, or none under that handle.
            const Json other = handle.isEmpty() ? Json() : memberTraderCreatorProfile(handle);
            return other.is_null() ? jsonReply(Json{{"error", "No creator with that handle."}}, 404) : jsonReply(other);
        }
        return jsonReply(*creator);
    });
    answer("POST", QStringLiteral("/api/custom-velk"), [creator](const RecordedRequest& request) {
        Json body = bodyOf(request);
        // The action steers the request and is no profile field; left in, the merge below would
        // store it in the profile.
        body.erase("action");
        static const QRegularExpression handlePattern(QStringLiteral("^[a-z0-9-]{3,30}$"));
        // The handle is checked only when the body carries one, so other edits pass without it.
        // Refusing here, before the merge, leaves the profile as it was. The pattern takes
        // lower-case letters, digits and hyphens.
        if (body.contains("handle") && !handlePattern.match(textOf(body, "handle")).hasMatch()) {
            return jsonReply(Json{{"error", "A handle is 3 to 30 letters, numbers and hyphens."}}, 400);
        }
        // Merged field by field, so fields the editor leaves out keep their earlier values.
        for (auto it = body.begin(); it != body.end(); ++it) {
            (*creator)["profile"][it.key()] = it.value();
        }
        return jsonReply(Json{{"ok", true}, {"profile", (*creator)["profile"]}});
    });
    // Profile photos and covers of the creators' pages.
    answerUnder("GET", QStringLiteral("/api/creators/media/"), [](const RecordedRequest& request) {
        return bytesReply(memberPicture(request.path), "image/png");
    });
}

// The key present in the query selects the read, and the first test that matches wins. The order
// therefore matters: keys that narrow a timeline, such as author, topic or symbol, are looked at
// only after the reads that have an answer of their own.
ScriptedReply MemberService::feedRead(const RecordedRequest& request)
{
    const auto posted = [](const Json& post, const char* key) {
        return QString::fromStdString(post.value(key, std::string()));
    };
    if (has(request, "stories")) {
        return jsonReply(_stories);
    }
    if (has(request, "mediaPass")) {
        // Takes the media part out of an otherwise empty timeline answer, so a renewed pass has
        // the same form as the one that comes with the posts.
        return jsonReply(Json{{"media", memberFeedAnswer(Json::array())["media"]}});
    }
    if (has(request, "trader")) {
        const QString id = queryOf(request, "trader");
        // The follow state is read from _following, so the profile agrees with follows and
        // unfollows made earlier in the run.
        return jsonReply(memberTraderProfile(id, _following.contains(id)));
    }
    if (has(request, "post")) {
        return jsonReply(Json{{"items", _replies.value(queryOf(request, "post"), Json::array())}, {"nextCursor", ""}});
    }
    if (has(request, "one")) {
        const QString id = queryOf(request, "one");
        // Finds the post by id through the same filter as the timelines. An id deleted by
        // feedWrite() matches nothing and gets the 404.
        const Json found = postsWhere(_posts, [&](const Json& post) { return posted(post, "id") == id; });
        if (found.empty()) {
            return jsonReply(Json{{"error", "This post was removed."}}, 404);
        }
        return jsonReply(Json{{"post", found.front()}});
    }
    if (has(request, "search")) {
        // Trimmed and lower-cased to match part of a name or handle regardless of case. An empty
        // search lists all the traders.
        const QString typed = queryOf(request, "search").trimmed().toLower();
        Json traders = Json::array();
        for (const FictionalTrader& trader : fictionalTraders()) {
            if (typed.isEmpty() || trader.name.toLower().contains(typed) || trader.handle.toLower().contains(typed)) {
                traders.push_back(briefOf(trader, _following.contains(trader.id)));
            }
        }
        // The same list goes out under both names, "traders" and "items".
        return jsonReply(Json{{"traders", traders}, {"items", traders}, {"nextCursor", ""}});
    }
    if (has(request, "followers") || has(request, "follows")) {
        Json items = Json::array();
        for (const FictionalTrader& trader : fictionalTraders()) {
            // Every fictional trader counts as a follower of whoever is asked about, while
            // "follows" is narrowed to the current _following set.
            if (has(request, "followers") || _following.contains(trader.id)) {
                items.push_back(briefOf(trader, _following.contains(trader.id)));
            }
        }
        return jsonReply(Json{{"items", items}, {"nextCursor", ""}});
    }
    if (has(request, "storyViewers")) {
        Json items = Json::array();
        for (const FictionalTrader& trader : fictionalTraders()) {
            // The like depends on the last letter of the trader's id, so a viewer shows the same
            // state on each read.
            items.push_back(Json{{"name", trader.name.toStdString()}, {"avatar", trader.avatar.toStdString()},
                                 {"liked", trader.id.endsWith(u'm')}});
        }
        return jsonReply(Json{{"items", items}, {"nextCursor", ""}});
    }
    if (has(request, "blocks")) {
        return jsonReply(Json{{"items", Json::array()}, {"nextCursor", ""}});
    }
    if (has(request, "trades") || has(request, "pnl")) {
        return jsonReply(Json{{"items", Json::array()}, {"trades", Json::array()}});
    }
    // Tested ahead of the author, symbol and topic filters, so a request for older posts gets an
    // empty page whichever timeline it pages through.
    if (has(request, "before")) {
        // One page holds every post.
        return jsonReply(memberFeedAnswer(Json::array()));
    }
    // From here on the read is a timeline. One filter picks the posts, in the order author,
    // symbol, mine, following, and last the topic, where no topic means all posts.
    Json items;
    if (has(request, "author")) {
        const QString author = queryOf(request, "author");
        // With topic=idea an author's list is narrowed to ideas; another topic value leaves it
        // whole.
        const bool ideas = queryOf(request, "topic") == u"idea";
        items = postsWhere(_posts, [&](const Json& post) {
            return posted(post, "authorId") == author && (!ideas || posted(post, "topic") == u"idea");
        });
    } else if (has(request, "symbol")) {
        const QString symbol = queryOf(request, "symbol");
        items = postsWhere(_posts, [&](const Json& post) { return posted(post, "symbol") == symbol; });
    } else if (has(request, "mine")) {
        items = postsWhere(_posts, [](const Json& post) { return post.value("mine", false); });
    } else if (has(request, "following")) {
        // The first read of this tab fails with a 503 and the flag then stays set, so a retry
        // succeeds for as long as this object lives.
        if (!_followingFailed) {
            _followingFailed = true;
            return jsonReply(Json{{"error", "The feed is busy. Try again in a moment."}}, 503);
        }
        items = postsWhere(_posts, [&](const Json& post) { return _following.contains(posted(post, "authorId")); });
    } else {
        const QString topic = queryOf(request, "topic");
        items = postsWhere(_posts, [&](const Json& post) { return topic.isEmpty() || posted(post, "topic") == topic; });
    }
    // Stamped on the copies at read time, because a follow can change between two reads while the
    // stored posts stay as they are.
    for (Json& post : items) {
        post["authorFollowing"] = _following.contains(posted(post, "authorId"));
    }
    return jsonReply(memberFeedAnswer(items));
}

// The action in the body selects the change. An unknown post id gets a 404 for a like, vote,
// repost or comment, and actions without a branch of their own are acknowledged at the end.
ScriptedReply MemberService::feedWrite(const RecordedRequest& request)
{
    const Json body = bodyOf(request);
    const QString action = textOf(body, "action");
    const QString postId = textOf(body, "postId");
    // Looks the post up at each call and returns a pointer into _posts, or null when it is gone.
    // The pointer must not be used after _posts has been inserted into or replaced.
    const auto post = [&]() -> Json* {
        for (Json& one : _posts) {
            if (QString::fromStdString(one.value("id", std::string())) == postId) {
                return &one;
            }
        }
        return nullptr;
    };
    if (action == u"like") {
        Json* liked = post();
        if (!liked) {
            return jsonReply(Json{{"error", "This post was removed."}}, 404);
        }
        const bool on = body.value("liked", false);
        // The count moves only when the state does, so a repeated like has no effect: 12 becomes
        // 13 on the first and stays 13 on the second.
        if ((*liked)["liked"].get<bool>() != on) {
            (*liked)["liked"] = on;
            (*liked)["likeCount"] = std::max(0, (*liked)["likeCount"].get<int>() + (on ? 1 : -1));
        }
        return jsonReply(Json{{"liked", on}, {"likeCount", (*liked)["likeCount"]}});
    }
    if (action == u"vote") {
        Json* voted = post();
        if (!voted) {
            return jsonReply(Json{{"error", "This post was removed."}}, 404);
        }
        const std::string before = voted->value("myVote", std::string());
        // A missing or non-string side withdraws the vote. Otherwise the old side loses one and
        // the new side gains one: moving from "bull" to "bear" takes bullCount from 5 to 4 and
        // bearCount from 2 to 3. Repeating the same side subtracts and adds one, which leaves the
        // count alone.
        const std::string side = body.contains("side") && body["side"].is_string() ? body["side"].get<std::string>() : "";
        if (!before.empty()) {
            (*voted)[before + "Count"] = std::max(0, (*voted)[before + "Count"].get<int>() - 1);
        }
        if (!side.empty()) {
            (*voted)[side + "Count"] = (*voted)[side + "Count"].get<int>() + 1;
        }
        (*voted)["myVote"] = side;
        return jsonReply(Json{{"myVote", side}, {"bullCount", (*voted)["bullCount"]}, {"bearCount", (*voted)["bearCount"]}});
    }
    if (action == u"repost") {
        Json* reposted = post();
        if (!reposted) {
            return jsonReply(Json{{"error", "This post was removed."}}, 404);
        }
        const bool on = body.value("reposted", false);
        (*reposted)["reposted"] = on;
        (*reposted)["repostCount"] = std::max(0, (*reposted)["repostCount"].get<int>() + (on ? 1 : -1));
        return jsonReply(Json{{"reposted", on}, {"repostCount", (*reposted)["repostCount"]}});
    }
    if (action == u"post") {
        const FictionalTrader me = fictionalSelf();
        // The body is the base, so the text, topic, symbol and id the client sent are kept. The
        // author and the counters are then written over it, whatever the body said about them.
        Json made = body;
        made.erase("action");
        made["author"] = me.name.toStdString();
        made["authorId"] = me.id.toStdString();
        made["authorAvatar"] = me.avatar.toStdString();
        made["mine"] = true;
        made["createdAt"] = now();
        // Likes and votes read these fields with get(), which throws on a missing value, so a new
        // post needs them from the start.
        made["liked"] = false;
        made["likeCount"] = 0;
        made["commentCount"] = 0;
        made["repostCount"] = 0;
        made["bullCount"] = 0;
        made["bearCount"] = 0;
        made["myVote"] = "";
        if (made.contains("media") && made["media"].is_array()) {
            Json media = Json::array();
            // The body names its media by key; each key becomes an object holding it. An entry
            // that is not a string ends up with an empty key.
            for (const Json& key : made["media"]) {
                const QString stored = key.is_string() ? QString::fromStdString(key.get<std::string>()) : QString();
                media.push_back(Json{{"kind", stored.startsWith(u"video") ? "video" : "image"}, {"key", stored.toStdString()}});
            }
            made["media"] = media;
        }
        // Ids of mentioned traders are turned into pairs of id and name. An id that belongs to
        // none of the traders is dropped.
        if (made.contains("mentions") && made["mentions"].is_array()) {
            Json mentions = Json::array();
            for (const Json& id : made["mentions"]) {
                for (const FictionalTrader& trader : fictionalTraders()) {
                    if (id.is_string() && trader.id.toStdString() == id.get<std::string>()) {
                        mentions.push_back(Json{{"id", trader.id.toStdString()}, {"name", trader.name.toStdString()}});
                    }
                }
            }
            made["mentions"] = mentions;
        }
        made.erase("trade");
        made.erase("pnl");
        // Goes to the front because the timelines keep the order of _posts, which runs from newest
        // to oldest.
        _posts.insert(_posts.begin(), made);
        return jsonReply(Json{{"post", made}});
    }
    if (action == u"comment") {
        Json* answered = post();
        if (!answered) {
            return jsonReply(Json{{"error", "This post was removed."}}, 404);
        }
        const FictionalTrader me = fictionalSelf();
        // The id comes from the client, which can name the comment by it in a later delete.
        Json comment{{"id", textOf(body, "id").toStdString()},  {"author", me.name.toStdString()},
                     {"authorId", me.id.toStdString()},         {"authorAvatar", me.avatar.toStdString()},
                     {"body", textOf(body, "body").toStdString()}, {"createdAt", now()},
                     {"mine", true}};
        // Creates the entry for a post that had no replies; the new value is null and has to
        // become an array before the insert. The post's commentCount is then taken from the size
        // of the list, so the two agree.
        Json& replies = _replies[postId];
        if (!replies.is_array()) {
            replies = Json::array();
        }
        replies.insert(replies.begin(), comment);
        (*answered)["commentCount"] = int(replies.size());
        return jsonReply(Json{{"comment", comment}, {"commentCount", int(replies.size())}});
    }
    if (action == u"follow" || action == u"unfollow") {
        const QString trader = textOf(body, "traderId");
        const bool on = action == u"follow";
        if (on) {
            _following.insert(trader);
        } else {
            _following.remove(trader);
        }
        // The follower figure is worked out afresh from the built profile, plus one while
        // following. Repeated follows therefore do not add up: a profile figure of 100 is answered
        // as 101 each time.
        const Json profile = memberTraderProfile(trader, on)["trader"];
        return jsonReply(Json{{"following", on}, {"followers", profile.value("followers", 0) + (on ? 1 : 0)}});
    }
    if (action == u"delete") {
        // A commentId makes this the removal of a reply; without one the whole post goes. Deleting
        // something that is no longer there is still answered as a success.
        if (body.contains("commentId")) {
            Json& replies = _replies[postId];
            const QString comment = textOf(body, "commentId");
            Json kept = Json::array();
            for (const Json& one : replies) {
                if (QString::fromStdString(one.value("id", std::string())) != comment) {
                    kept.push_back(one);
                }
            }
            replies = kept;
            // The post may already be gone, in which case just the reply list is trimmed.
            if (Json* answered = post()) {
                (*answered)["commentCount"] = int(kept.size());
            }
            return jsonReply(Json{{"ok", true}, {"commentCount", int(kept.size())}});
        }
        _posts = postsWhere(_posts, [&](const Json& one) { return QString::fromStdString(one.value("id", std::string())) != postId; });
        return jsonReply(Json{{"ok", true}});
    }
    if (action == u"story-like") {
        const QString story = textOf(body, "story");
        const bool on = body.value("on", false);
        // The request names only the story, so the groups of all authors are searched until one
        // holds it.
        for (Json& group : _stories["stories"]) {
            for (Json& item : group["items"]) {
                if (QString::fromStdString(item.value("id", std::string())) == story) {
                    item["liked"] = on;
                    item["likeCount"] = std::max(0, item.value("likeCount", 0) + (on ? 1 : -1));
                    return jsonReply(Json{{"liked", on}, {"likeCount", item["likeCount"]}});
                }
            }
        }
        return jsonReply(Json{{"error", "This story has ended."}}, 404);
    }
    if (action == u"story-seen") {
        // The body lists story ids, compared as Json values with the id of each item. Ids that
        // match nothing are ignored.
        const Json seen = body.value("stories", Json::array());
        for (Json& group : _stories["stories"]) {
            for (Json& item : group["items"]) {
                if (std::find(seen.begin(), seen.end(), item["id"]) != seen.end()) {
                    item["seen"] = true;
                }
            }
        }
        return jsonReply(Json::object());
    }
    if (action == u"story") {
        const FictionalTrader me = fictionalSelf();
        // The member's own story starts out as seen, with no likes or views.
        Json story{{"id", textOf(body, "id").toStdString()}, {"kind", textOf(body, "kind").toStdString()},
                   {"text", textOf(body, "text").toStdString()}, {"symbol", textOf(body, "symbol").toStdString()},
                   {"mood", textOf(body, "mood").toStdString()}, {"style", textOf(body, "style").toStdString()},
                   {"createdAt", now()}, {"seen", true}, {"liked", false}, {"likeCount", 0}, {"viewCount", 0}};
        if (body.contains("media")) {
            story["media"] = Json{{"kind", textOf(body, "kind").toStdString()}, {"key", textOf(body, "media").toStdString()}};
        }
        Json& groups = _stories["stories"];
        // The member's group sits at the front and is made with the first story. The emptiness
        // test comes first because front() on an empty array is not allowed.
        if (groups.empty() || !groups.front().value("mine", false)) {
            groups.insert(groups.begin(), Json{{"author", me.name.toStdString()}, {"authorId", me.id.toStdString()},
                                               {"authorAvatar", me.avatar.toStdString()}, {"mine", true},
                                               {"items", Json::array()}});
        }
        // Appended at the end, so the stories within the member's group run from oldest to newest.
        groups.front()["items"].push_back(story);
        return jsonReply(Json::object());
    }
    // Reports, blocks, unblocks and story removals are taken as they come.
    return jsonReply(Json{{"ok", true}, {"blocked", action == u"block"}});
}

// -------------------------------------------------------------------- chat

Json& MemberService::thread(const QString& key)
{
    // A conversation is built on its first use and kept, so messages sent during the run stay in
    // it. An answer with an error is kept as well; callers test for "error" before they use the
    // messages.
    auto found = _threads.find(key);
    if (found == _threads.end()) {
        // Splits at the first colon only: "peer:abc" gives "peer" and "abc", and an id that itself
        // contains a colon stays whole.
        const qsizetype colon = key.indexOf(u':');
        found = _threads.insert(key, memberChatHistory(key.left(colon), key.mid(colon + 1), now()));
    }
    // Refers into the _threads container, so it should be used before another conversation is
    // opened, as an insertion may move the entries.
    return *found;
}

Json MemberService::chatMessages(const QString& key) const
{
    // Does not open the conversation: one that nobody has read or written yet gives an empty
    // array.
    return _threads.value(key, Json::object()).value("messages", Json::array());
}

void MemberService::installChat()
{
    // Built once at installation. Sending a message changes the thread and leaves this document as
    // it is.
    auto home = std::make_shared<Json>(memberChatHome(now()));
    answer("GET", QStringLiteral("/api/chat"), [this, home](const RecordedRequest& request) {
        const QString view = queryOf(request, "view");
        if (view == u"messages") {
            // The key must have the same form as in chatWrite(), or reads and sends would work on
            // different threads. A request with both a peer and a room is taken as a peer.
            const QString key = has(request, "peer") ? QStringLiteral("peer:") + queryOf(request, "peer")
                                                     : QStringLiteral("room:") + queryOf(request, "room");
            // The newest page already holds the whole conversation, so asking for older messages
            // ends the paging.
            if (has(request, "before")) {
                return jsonReply(Json{{"messages", Json::array()}, {"profiles", Json::object()}, {"more", false}});
            }
            const Json& held = thread(key);
            return jsonReply(held, held.contains("error") ? 404 : 200);
        }
        if (view == u"members" || view == u"blocks" || view == u"reports") {
            // Blocks and reports keep this list empty; the members view fills it with all the
            // traders.
            Json items = Json::array();
            if (view == u"members") {
                for (const FictionalTrader& trader : fictionalTraders()) {
                    items.push_back(Json{{"id", trader.id.toStdString()}, {"name", trader.name.toStdString()},
                                         {"avatar", trader.avatar.toStdString()}});
                }
            }
            return jsonReply(Json{{"items", items}, {"members", items}});
        }
        return jsonReply(*home);
    });
    answer("POST", QStringLiteral("/api/chat"), [this](const RecordedRequest& request) { return chatWrite(request); });
    answer("GET", QStringLiteral("/api/chat/media"), [this](const RecordedRequest& request) {
        const QString key = queryOf(request, "k");
        if (queryOf(request, "t") != memberChatPass) {
            return jsonReply(Json{{"error", "This media pass has expired."}}, 403);
        }
        // As in the feed, uploads are looked up before the fixed keys and before the picture
        // fallback.
        if (const auto stored = _stored.constFind(key); stored != _stored.constEnd()) {
            return bytesReply(*stored, "application/octet-stream");
        }
        const bool thumb = queryOf(request, "thumb") == u"1";
        // A thumbnail request for the video skips this branch and gets a still picture at the end.
        if (key == u"chat-video" && !thumb) {
            return bytesReply(memberVideoClip(), "video/mp4");
        }
        if (key == u"chat-voice") {
            return bytesReply(memberVoiceClip(), "audio/mp4");
        }
        if (key == u"chat-file") {
            return bytesReply("lots,risk,stop\n0.10,25,25\n0.20,50,25\n", "text/csv");
        }
        return bytesReply(memberPicture(key, thumb), "image/png");
    });
}

// Sends are the one action that changes anything here. The reply carries the finished message with
// its sequence number and time, so the client can replace its own draft of it.
ScriptedReply MemberService::chatWrite(const RecordedRequest& request)
{
    const Json body = bodyOf(request);
    const QString action = textOf(body, "action");
    const bool direct = body.contains("peer");
    const QString target = direct ? textOf(body, "peer") : textOf(body, "room");
    const QString key = (direct ? QStringLiteral("peer:") : QStringLiteral("room:")) + target;
    if (action != u"send") {
        // Read marks, reactions, reports, removals and blocks are taken as they come.
        return jsonReply(Json{{"ok", true}});
    }
    // The first direct message to the third trader fails once. This comes before the thread is
    // touched, so the failed message is not kept and a second attempt goes through. Read marks and
    // other actions returned above and do not use up the failure.
    if (direct && target == fictionalTraders().at(2).id && !_tomasFailed) {
        _tomasFailed = true;
        return jsonReply(Json{{"error", "Messages to this member could not be delivered. Try again."}}, 503);
    }
    Json& held = thread(key);
    if (held.contains("error")) {
        return jsonReply(Json{{"error", "This conversation is not available."}}, 404);
    }
    const FictionalTrader me = fictionalSelf();
    // One counter serves all conversations, so the numbers rise within a thread but may skip when
    // another thread is written to in between.
    Json message{{"seq", _nextSeq++},
                 {"at", now()},
                 {"id", textOf(body, "id").toStdString()},
                 {"sender", me.id.toStdString()},
                 {"kind", body.contains("kind") ? textOf(body, "kind").toStdString() : std::string("text")},
                 {"body", textOf(body, "body").toStdString()}};
    if (body.contains("media")) {
        const QString media = textOf(body, "media");
        // The store holds bytes without a name or type, so both are fixed here and only the size
        // is real. A key that is not in the store gives a size of 0.
        message["media"] = Json{{"key", media.toStdString()},
                                {"name", "attachment"},
                                {"bytes", qint64(_stored.value(media).size())},
                                {"mime", "application/octet-stream"}};
    }
    if (body.contains("replyTo")) {
        message["replyTo"] = body["replyTo"];
        // Copies the sender, kind and text of the quoted message into the new one. If no message
        // has that number, replyTo is kept and no quote is added.
        for (const Json& earlier : held["messages"]) {
            if (earlier.value("seq", 0) == body["replyTo"]) {
                message["reply"] = Json{{"seq", body["replyTo"]}, {"sender", earlier.value("sender", std::string())},
                                        {"kind", earlier.value("kind", std::string("text"))},
                                        {"preview", earlier.value("body", std::string())}};
            }
        }
    }
    held["messages"].push_back(message);
    // Only room messages are pushed to sockets; a direct message comes back in the reply alone.
    // The channel name uses the thread's own "conversation" value, not the room id from the
    // request.
    if (!direct) {
        broadcast(QStringLiteral("/api/chat/channel"),
                  QStringLiteral("room:") + QString::fromStdString(held.value("conversation", std::string())),
                  Json{{"t", "message"}, {"message", message}});
    }
    return jsonReply(Json{{"message", message}});
}

// An empty name matches every socket on the path, which is how the order flow uses it. Sockets
// that have closed are passed over.
QList<FakeSocket*> MemberService::openSockets(const QString& path, const QString& name) const
{
    QList<FakeSocket*> open;
    for (FakeSocket* socket : _fake.sockets()) {
        const RecordedRequest handshake = socket->handshake();
        if (socket->isOpen() && handshake.path == path
            && (name.isEmpty() || handshake.queryValue(QStringLiteral("name")) == name)) {
            open.append(socket);
        }
    }
    return open;
}

// The frame is encoded once and sent to the sockets open at this moment. With none open it is
// dropped, not kept for later.
void MemberService::broadcast(const QString& path, const QString& name, const Json& event)
{
    const QString frame = QString::fromUtf8(models::encodeJson(event));
    for (FakeSocket* socket : openSockets(path, name)) {
        socket->sendText(frame);
    }
}

// -------------------------------------------------------------------- fund

void MemberService::installFund()
{
    _fund = memberFundView();
    answer("GET", QStringLiteral("/api/fund"), [this](const RecordedRequest& request) {
        const QString view = queryOf(request, "view");
        if (view == u"picture") {
            // Goes to ScriptedReply without jsonReply(), which would encode it. The picture id in
            // the query is not looked at.
            return ScriptedReply::json(200, fundPictureReply());
        }
        if (view == u"application") {
            const Json found = memberFundApplication(queryOf(request, "id"));
            return jsonReply(found, found.contains("error") ? 404 : 200);
        }
        return jsonReply(_fund);
    });
    answer("POST", QStringLiteral("/api/fund"), [this](const RecordedRequest& request) { return fundWrite(request); });
}

// The changes are made in the held fund view, so the next plain read of the fund shows them.
ScriptedReply MemberService::fundWrite(const RecordedRequest& request)
{
    const Json body = bodyOf(request);
    const QString action = textOf(body, "action");
    if (action == u"deposit") {
        const qint64 cents = body.value("amountCents", qint64(0));
        // Overwrites the earlier deposit, so the view holds one at a time. Its picture is a fixed
        // one, whatever the request brought along.
        _fund["deposit"] = Json{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                {"amountCents", cents},
                                {"status", "waiting"},
                                {"picture", memberFundPictureId(QStringLiteral("shot-new")).toStdString()},
                                {"createdAt", now()}};
        return jsonReply(Json{{"ok", true}});
    }
    if (action == u"take-out") {
        const bool everything = body.value("everything", false);
        const qint64 cents = body.value("amountCents", qint64(0));
        // Exactly 200'000 cents, $2,000.00, still passes and 200'001 is refused. Taking out
        // everything is not held to the limit. A refusal returns before the fund view is changed.
        if (!everything && cents > fundTakeOutLimitCents) {
            return jsonReply(Json{{"error", "Take-outs above $2,000.00 are arranged with the fund desk. "
                                            "Take out less, or message the desk."}},
                             422);
        }
        // Due three days from today, counted in UTC.
        _fund["withdrawal"] = Json{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                   {"dueOn", QDateTime::currentDateTimeUtc().addDays(3).toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
                                   {"everything", everything},
                                   {"createdAt", now()}};
        // The amount is left off when everything is taken out, so the two cases can be told apart
        // by the missing field.
        if (!everything) {
            _fund["withdrawal"]["amountCents"] = cents;
        }
        return jsonReply(Json{{"ok", true}});
    }
    if (action == u"take-out-cancel") {
        // Erasing a key that is not there does nothing, so cancelling without a pending take-out
        // is also answered as a success.
        _fund.erase("withdrawal");
        return jsonReply(Json{{"ok", true}});
    }
    if (action == u"bank") {
        // Replaces the whole bank entry. Of the request only the name is kept.
        _fund["contract"]["bank"] = Json{{"name", textOf(body, "name").toStdString()},
                                         {"picture", memberFundPictureId(QStringLiteral("bank-new")).toStdString()}};
        return jsonReply(Json{{"ok", true}});
    }
    return jsonReply(Json{{"ok", true}});
}

// ------------------------------------------------- academy, affiliates, scale-up

void MemberService::installLearning()
{
    // Built anew for each read, and the write below keeps nothing, so progress sent to it does not
    // show up later.
    answer("GET", QStringLiteral("/api/academy"), [](const RecordedRequest&) { return jsonReply(memberAcademy(now())); });
    answer("POST", QStringLiteral("/api/academy"), [](const RecordedRequest&) { return jsonReply(Json{{"ok", true}}); });
    answer("GET", QStringLiteral("/api/academy/media"), [](const RecordedRequest& request) {
        const QString key = queryOf(request, "k");
        if (queryOf(request, "t") != u"fictional-academy-pass") {
            return jsonReply(Json{{"error", "This media pass has expired."}}, 403);
        }
        // The ending of the key decides the type: ".mp4" or "/video" gives the clip, everything
        // else a picture made from the key.
        if (key.endsWith(QLatin1String(".mp4")) || key.endsWith(QLatin1String("/video"))) {
            return bytesReply(memberVideoClip(), "video/mp4");
        }
        return bytesReply(memberPicture(key), "image/png");
    });
    auto affiliates = std::make_shared<Json>(memberAffiliates(now()));
    answer("GET", QStringLiteral("/api/affiliates"), [affiliates](const RecordedRequest&) { return jsonReply(*affiliates); });
    // A write answers the unchanged document, in the same form as the read.
    answer("POST", QStringLiteral("/api/affiliates"), [affiliates](const RecordedRequest&) { return jsonReply(*affiliates); });
    auto payout = std::make_shared<Json>(memberPayoutDetails());
    answer("GET", QStringLiteral("/api/affiliates/payout-details"),
           [payout](const RecordedRequest&) { return jsonReply(*payout); });
    answer("POST", QStringLiteral("/api/affiliates/payout-details"), [payout](const RecordedRequest& request) {
        Json body = bodyOf(request);
        // Removed before the merge so that it is not stored as a payout field. Fields the request
        // leaves out keep their values.
        body.erase("action");
        for (auto it = body.begin(); it != body.end(); ++it) {
            (*payout)["profile"][it.key()] = it.value();
        }
        return jsonReply(*payout);
    });
    auto plan = std::make_shared<Json>(memberScaleUp());
    answer("GET", QStringLiteral("/api/scale-up"), [plan](const RecordedRequest&) { return jsonReply(*plan); });
    answer("POST", QStringLiteral("/api/scale-up"), [plan](const RecordedRequest& request) {
        const Json body = bodyOf(request);
        // A saved plan replaces the held one whole. Its projection is worked out again and the
        // revision goes up by one, so the three stay in step. A body without a plan object changes
        // nothing and gets the current state.
        if (body.contains("plan") && body["plan"].is_object()) {
            (*plan)["plan"] = body["plan"];
            (*plan)["projection"] = scaleUpProjection(body["plan"]);
            (*plan)["revision"] = (*plan).value("revision", 0) + 1;
        }
        return jsonReply(*plan);
    });
}

// ----------------------------------------------------------------- streams

void MemberService::installStreams()
{
    _flowTimer.setInterval(1'000);
    // With _context as the receiver, Qt ends both connections when it is destroyed, and the
    // lambdas are not called after that.
    QObject::connect(&_flowTimer, &QTimer::timeout, &_context, [this] { streamOrderFlow(); });
    QObject::connect(&_fake, &FakeService::socketOpened, &_context, [this](FakeSocket* socket) {
        if (socket->handshake().path == u"/api/order-flow/stream") {
            // A new socket gets its first frame at once instead of waiting up to a second for the
            // timer. The sequence is shared by all sockets: if the last frame was 5, the newcomer
            // gets 6 and everyone gets 7 at the next tick, so earlier sockets see a gap.
            socket->sendText(QString::fromUtf8(models::encodeJson(memberOrderFlowSnapshot(++_flowSequence, now()))));
            _flowTimer.start();
        }
    });
}

void MemberService::streamOrderFlow()
{
    const QList<FakeSocket*> open = openSockets(QStringLiteral("/api/order-flow/stream"));
    // The timer stops itself when nobody listens, and the next socket to open starts it again.
    if (open.isEmpty()) {
        _flowTimer.stop();
        return;
    }
    // The sequence is raised once per tick and the frame built once, so all open sockets receive
    // the same one.
    const QString frame = QString::fromUtf8(models::encodeJson(memberOrderFlowSnapshot(++_flowSequence, now())));
    for (FakeSocket* socket : open) {
        socket->sendText(frame);
    }
}

// ----------------------------------------------------------------- uploads

void MemberService::installUploads()
{
    // Both routes share the same handler, upload table and store, so a key finished on one can
    // also be read through the other.
    for (const QString& path : {QStringLiteral("/api/quenzar-feed/media"), QStringLiteral("/api/chat/media")}) {
        answer("POST", path, [this](const RecordedRequest& request) { return upload(request); });
        answer("PUT", path, [this](const RecordedRequest& request) { return upload(request); });
    }
}

// An upload runs in three steps: a POST with the action "begin" gives an id, PUTs bring the parts,
// and a last POST with the id turns them into a stored key. A PUT or closing POST with an unknown
// id gets a 404.
ScriptedReply MemberService::upload(const RecordedRequest& request)
{
    constexpr qint64 partBytes = 262'144;
    if (request.method == "PUT") {
        const QString id = queryOf(request, "upload");
        if (!_uploads.contains(id)) {
            return jsonReply(Json{{"error", "Attach the file again."}}, 404);
        }
        // Parts are joined in the order they arrive, so the client has to send them in sequence. A
        // thumbnail is acknowledged but not appended, because its bytes would end up in the middle
        // of the file.
        if (queryOf(request, "part") != u"thumb") {
            _uploads[id].append(request.body);
        }
        return jsonReply(Json{{"etag", "etag-" + queryOf(request, "part").toStdString()}});
    }
    const Json body = bodyOf(request);
    // Every POST with another action, or none, is taken as the closing step.
    if (textOf(body, "action") == u"begin") {
        const qint64 bytes = body.value("bytes", qint64(0));
        const QString kind = textOf(body, "kind");
        // Pictures to 4 MB and files to 5 MB, below what the chat lets a
        // member pick (25 MB for a file), so that a large file meets the
        // service's refusal; videos and voice clips to 16 MB.
        const qint64 allowed = kind == u"image" ? 4'194'304 : kind == u"file" ? 5'242'880 : 16'777'216;
        if (bytes > allowed) {
            // The limit in the message comes from the same value as the check: 4'194'304 divided
            // by 1'048'576 reads as 4 MB.
            return jsonReply(Json{{"error", QStringLiteral("This file is too large. The limit is %1 MB.")
                                                .arg(allowed / 1'048'576)
                                                .toStdString()}},
                             413);
        }
        const QString id = QStringLiteral("upload-%1").arg(++_uploadCount);
        _uploads.insert(id, QByteArray());
        // The number of parts is rounded up: 262'144 bytes make one part and 262'145 make two. An
        // empty file still gets one, so there is a part to send.
        return jsonReply(Json{{"upload", id.toStdString()},
                              {"parts", std::max<qint64>(1, (bytes + partBytes - 1) / partBytes)},
                              {"partBytes", partBytes},
                              {"thumb", body.value("thumb", false)}});
    }
    const QString id = textOf(body, "upload");
    if (!_uploads.contains(id)) {
        return jsonReply(Json{{"error", "Attach the file again."}}, 404);
    }
    const QString key = QStringLiteral("uploaded-%1").arg(id);
    // Taking the bytes out of the table closes the upload, so a later part or a second closing
    // step with this id gets the 404. Upload "upload-1" is stored as "uploaded-upload-1".
    _stored.insert(key, _uploads.take(id));
    return jsonReply(Json{{"media", key.toStdString()}});
}

} // namespace velk::testing
