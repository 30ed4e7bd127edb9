/*
 * Checks the GIF and meme search: the address it asks, the picks it makes of an answer, the
 * sentence for a failure, and the HTTP fetch used by default. The search gets its answer through a
 * replaceable fetch, and init installs one that notes each URL in asked and returns whatever
 * answer holds. A test therefore sets answer first, runs search, then reads the outcome or asked.
 * The last test leaves this fake aside and runs the HTTP fetch against a scripted service with a
 * clock moved by hand.
 */
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api_error.h"

#include <QUrlQuery>
#include <QtTest>

using namespace velk;
using namespace velk::workspace;
using velk::testing::ScriptedReply;

using QueryItems = QList<std::pair<QString, QString>>;

// Keeps the order given, so comparing with a parsed query checks the order of the parameters as
// well as their values.
QueryItems queryItems(std::initializer_list<std::pair<const char*, const char*>> items)
{
    QueryItems list;
    for (const auto& [key, value] : items) {
        list.append({QString::fromUtf8(key), QString::fromUtf8(value)});
    }
    return list;
}

class FeedGifSearchTest : public QObject {
    Q_OBJECT

    const QStringList hosts{QStringLiteral("media.example.net")};
    // Differs from the media host on purpose: requests go to this host, while the files in an
    // answer must lie on one of hosts.
    const QString apiHost = QStringLiteral("api.example.net");
    // The first value becomes a part of the request path; the other two go into the query as
    // customer_id and content_filter.
    const FeedGifLibrary library{QStringLiteral("key-12345678"), QStringLiteral("customer-1"), QStringLiteral("high")};
    // The installed fetch writes to this list and reads answer through the test object, so init
    // has to clear both between tests.
    QList<QUrl> asked;
    FeedGifAnswer answer;

    static Json entry(const std::string& url, int width = 480, int height = 270)
    {
        return Json{{"url", url}, {"width", width}, {"height", height}};
    }
    static std::string at(const std::string& path) { return "https://media.example.net/" + path; }
    // A GIF result with every rendition on the configured host.
    static Json result(const std::string& name)
    {
        // "sm" has no gif, so the main file can only come from "md", while the tile and the still
        // come from "sm".
        return Json{{"type", "gif"},
                    {"title", name},
                    {"file",
                     Json{{"md", Json{{"gif", entry(at(name + "-md.gif"))}, {"jpg", entry(at(name + "-md.jpg"))}}},
                          {"sm", Json{{"webp", entry(at(name + "-sm.webp"))}, {"jpg", entry(at(name + "-sm.jpg"))}}}}}};
    }
    void answerWith(const Json& data, bool more = false)
    {
        // The list sits two "data" maps deep, with has_next beside it in the inner one.
        answer = FeedGifAnswer{200, models::encodeJson(Json{{"data", Json{{"data", data}, {"has_next", more}}}})};
    }
    // Starts the search and runs the event loop until it ends. The outcome carries a value or a
    // failure, and the caller must look at the one it expects.
    std::shared_ptr<testing::detail::TaskOutcome<FeedGifPage>> search(QString words, FeedGifKind kind, int page = 1)
    {
        auto outcome = testing::started(searchFeedGifs(library, std::move(words), kind, page, hosts, apiHost));
        if (!QTest::qWaitFor([&] { return outcome->done; })) {
            // The QTest check macros leave with a plain return, which a function with a result
            // cannot do, so a hang aborts the run here.
            qFatal("the search never ended");
        }
        return outcome;
    }
    // Rethrows to learn the type, so the pointer must hold an exception. Any type other than
    // FormatError gives a text that no test expects, and the comparison then fails.
    static QString failure(const std::exception_ptr& failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const FormatError& error) {
            return error.message();
        } catch (...) {
            return QStringLiteral("another failure");
        }
    }

private Q_SLOTS:
    void init()
    {
        asked.clear();
        // An empty page is the default, so a test that only looks at the address need not set an
        // answer.
        answerWith(Json::array());
        // A coroutine lambda reads its captures from the closure, so the closure has to outlive a
        // running fetch. The answer is read when the fetch runs, so a test can replace it after
        // init.
        setFeedGifFetch([this](QUrl url) -> QCoro::Task<FeedGifAnswer> {
            asked.append(url);
            co_return answer;
        });
    }
    // The fetch is set through a free function and would otherwise stay in place, with its pointer
    // to this object, after the test.
    void cleanup() { resetFeedGifFetch(); }

    void searchAddresses()
    {
        // The words are trimmed, and the kind picks the path segment: memes search under
        // static-memes and send no format_filter.
        search(QStringLiteral("  to the moon "), FeedGifKind::memes, 3);
        QCOMPARE(asked.size(), 1);
        const QUrl url = asked.first();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), apiHost);
        QCOMPARE(url.path(), QStringLiteral("/api/v1/key-12345678/static-memes/search"));
        const QueryItems expected = queryItems({{"page", "3"}, {"per_page", "24"}, {"q", "to the moon"},
                                                {"customer_id", "customer-1"}, {"content_filter", "high"}});
        QCOMPARE(QUrlQuery(url).queryItems(QUrl::FullyDecoded), expected);

        // Blank words turn the search into the trending list, which sends no q. For GIFs the
        // wanted formats are named as well.
        search(QStringLiteral("   "), FeedGifKind::gifs);
        QCOMPARE(asked.last().path(), QStringLiteral("/api/v1/key-12345678/gifs/trending"));
        const QueryItems trending = queryItems({{"page", "1"}, {"per_page", "24"}, {"customer_id", "customer-1"},
                                                {"content_filter", "high"}, {"format_filter", "gif,webp,jpg"}});
        QCOMPARE(QUrlQuery(asked.last()).queryItems(QUrl::FullyDecoded), trending);
        // Words are encoded as values: "&" and "+" stay words.
        search(QStringLiteral("a&b+c"), FeedGifKind::gifs);
        // Left unescaped, the "&" would end the value and q would come back as just "a".
        QCOMPARE(QUrlQuery(asked.last()).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a&b+c"));
    }

    void everyFailureIsTheKindsSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::newRow("inner data is a map") << 200 << QByteArray(R"({"data":{"data":{}}})") << int(FeedGifKind::memes);
        QTest::newRow("no outer data") << 200 << QByteArray(R"({"result":[]})") << int(FeedGifKind::gifs);
        QTest::newRow("a list") << 200 << QByteArray("[]") << int(FeedGifKind::gifs);
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << int(FeedGifKind::gifs);
        // The byte 0xFF cannot occur in UTF-8. The structure around it is right, so only the
        // encoding can make this row fail.
        QTest::newRow("not UTF-8") << 200 << QByteArray("{\"data\":{\"data\":[\"\xff\"]}}") << int(FeedGifKind::memes);
        // The body alone would read as a valid empty page; the status is what refuses it.
        QTest::newRow("status 500") << 500 << QByteArray(R"({"data":{"data":[]}})") << int(FeedGifKind::gifs);
        QTest::newRow("status 204") << 204 << QByteArray() << int(FeedGifKind::gifs);
    }
    void everyFailureIsTheKindsSentence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        // Replaces the empty page from init before the search starts.
        answer = FeedGifAnswer{status, body};
        const auto outcome = search(QStringLiteral("cat"), FeedGifKind(kind));
        // The sentence depends on the kind alone, not on what went wrong, so no detail of the
        // status or the body reaches the user.
        QCOMPARE(failure(outcome->failure), kind == int(FeedGifKind::gifs) ? QStringLiteral("GIFs could not be loaded. Try again.")
                                                                          : QStringLiteral("Memes could not be loaded. Try again."));
    }

    void aFailedFetchOrNoHostFails()
    {
        setFeedGifFetch([](QUrl) -> QCoro::Task<FeedGifAnswer> {
            throw platform::HttpError(platform::HttpError::Kind::timeout, QStringLiteral("slow"));
            // Never reached, but it makes the lambda a coroutine: the exception then travels in
            // the task instead of leaving the call itself.
            co_return FeedGifAnswer{};
        });
        QCOMPARE(failure(search(QStringLiteral("cat"), FeedGifKind::gifs)->failure),
                 QStringLiteral("GIFs could not be loaded. Try again."));
        // Puts the recording fetch back and empties asked, so that the last check can show that
        // nothing was fetched.
        init();
        // Started directly, because the search helper passes the fixed apiHost.
        const auto outcome = testing::started(searchFeedGifs(library, QStringLiteral("cat"), FeedGifKind::gifs, 1, hosts, QString()));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(failure(outcome->failure), QStringLiteral("GIFs could not be loaded. Try again."));
        QVERIFY(asked.isEmpty());
    }

    void more()
    {
        answerWith(Json::array({result("a")}), true);
        QVERIFY(search(QStringLiteral("cat"), FeedGifKind::gifs)->value->more);
        // Edits the encoded text, so it relies on an encoding without blanks around the colon. The
        // string "true" must not count as the boolean.
        answer.body.replace("\"has_next\":true", "\"has_next\":\"true\"");
        QVERIFY(!search(QStringLiteral("cat"), FeedGifKind::gifs)->value->more);
    }

    void picking()
    {
        Json foreign = result("foreign");
        // This file is on a host outside hosts. The gif added to "sm" on the next line gives the
        // search a second choice.
        foreign["file"]["md"]["gif"]["url"] = "https://other.example.net/foreign-md.gif";
        foreign["file"]["sm"]["gif"] = entry(at("foreign-sm.gif"), 240, 135);
        Json ad = result("ad");
        ad["type"] = "ad";
        Json wide = result("wide");
        // The only gif of this result is now too wide, and the webp in "sm" does not stand in for
        // it, so the whole result is dropped.
        wide["file"]["md"]["gif"]["width"] = 4001;
        Json noStill = result("nostill");
        noStill["file"]["md"].erase("jpg");
        noStill["file"]["sm"].erase("jpg");
        Json untitled = result("untitled");
        // A title of the wrong type costs only the title; the pick stays.
        untitled["title"] = 12;
        // A main rendition only in "hd" leaves no tile.
        Json noTile{{"type", "gif"}, {"file", Json{{"hd", Json{{"gif", entry(at("notile-hd.gif"))}}}}}};
        // Eight entries go in and four come out, in their order: "a", "foreign", "nostill" and
        // "untitled".
        answerWith(Json::array({result("a"), foreign, ad, wide, noStill, untitled, noTile, Json("text")}));
        const FeedGifPage page = *search(QStringLiteral("cat"), FeedGifKind::gifs)->value;
        // A wrong count leaves the test here, before the fixed indexes below could reach past the
        // end.
        QCOMPARE(page.picks.size(), 4);

        const FeedGifPick& a = page.picks.at(0);
        QCOMPARE(a.url, QString::fromStdString(at("a-md.gif")));
        QCOMPARE(a.tile, QString::fromStdString(at("a-sm.webp")));
        QCOMPARE(a.preview, QString::fromStdString(at("a-sm.jpg")));
        QCOMPARE(a.title, QStringLiteral("a"));
        QCOMPARE(a.width, 480);
        QCOMPARE(a.height, 270);
        // The foreign main rendition gives way to "sm", with its own size.
        QCOMPARE(page.picks.at(1).url, QString::fromStdString(at("foreign-sm.gif")));
        QCOMPARE(page.picks.at(1).width, 240);
        // Without any jpg the tile is the preview.
        QCOMPARE(page.picks.at(2).preview, page.picks.at(2).tile);
        QCOMPARE(page.picks.at(3).title, QString());
    }

    void memesShowTheirTileAsPreview()
    {
        // There is no "sm", so the tile falls to "xs". The jpg in "md" checks that a still does
        // not displace the tile as a meme's preview.
        Json meme{{"type", "static"},
                  {"file", Json{{"md", Json{{"png", entry(at("m-md.png"))}, {"jpg", entry(at("m-md.jpg"))}}},
                                {"xs", Json{{"png", entry(at("m-xs.png"))}}}}}};
        answerWith(Json::array({meme}));
        const FeedGifPage page = *search(QStringLiteral("stonks"), FeedGifKind::memes)->value;
        QCOMPARE(page.picks.size(), 1);
        QCOMPARE(page.picks.first().url, QString::fromStdString(at("m-md.png")));
        QCOMPARE(page.picks.first().tile, QString::fromStdString(at("m-xs.png")));
        QCOMPARE(page.picks.first().preview, page.picks.first().tile);
    }

    void theDefaultFetchIsAPlainBoundedGet()
    {
        testing::FakeService fake;
        QVERIFY(fake.start());
        // Time on this clock passes only when the test advances it, so the 12 s limit cannot run
        // out by itself during the earlier requests.
        platform::ManualClock clock;
        const FeedGifFetch fetch = feedGifHttpFetch(clock, clock, 12'000);

        fake.on("GET", "/ok", ScriptedReply::json(200, R"({"data":{}})"));
        const FeedGifAnswer ok = testing::awaitTask(fetch(QUrl(fake.origin() + QStringLiteral("/ok"))));
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.body, QByteArray(R"({"data":{}})"));
        const testing::RecordedRequest request = fake.requests().last();
        QCOMPARE(request.method, QByteArray("GET"));
        // The request must not carry a session or an origin to the media service.
        QVERIFY(!request.hasHeader("Cookie") && !request.hasHeader("Origin"));
        QVERIFY(request.body.isEmpty());

        ScriptedReply moved = ScriptedReply::text(302, "");
        moved.addHeader("Location", "/ok");
        fake.on("GET", "/moved", moved);
        QCOMPARE(testing::awaitTask(fetch(QUrl(fake.origin() + QStringLiteral("/moved")))).status, 302);
        // The redirect comes back as a plain 302. The one request to /ok is the earlier one, which
        // shows that Location was not followed.
        QCOMPARE(fake.requestsTo("/ok").size(), 1);

        // One byte over 4 MiB. The fetch must fail rather than hand over a shortened body.
        fake.on("GET", "/huge", ScriptedReply::text(200, QByteArray(4 * 1024 * 1024 + 1, 'x')));
        QVERIFY_THROWS_EXCEPTION(platform::HttpError, testing::awaitTask(fetch(QUrl(fake.origin() + QStringLiteral("/huge")))));

        // The 12 s hold for the head and the body together.
        ScriptedReply dripping = ScriptedReply::json(200, "{}");
        dripping.chunks = {"{", "}"};
        // The pause between the two chunks keeps the body unfinished while the clock is advanced
        // below.
        dripping.chunkDelayMs = 200;
        fake.on("GET", "/slow", dripping);
        const auto slow = testing::started(fetch(QUrl(fake.origin() + QStringLiteral("/slow"))));
        QVERIFY(fake.waitForRequests(fake.requestCount() + 1));
        QTest::qWait(50);
        // Jumps over the whole limit at once. The transfer is still open, so the fetch has to end
        // with a failure.
        clock.advance(12'000);
        QTRY_VERIFY(slow->done);
        QVERIFY(slow->failure);
    }
};

VELK_TEST_GUILESS_MAIN(FeedGifSearchTest)
#include "test_feed_gif_search.moc"
