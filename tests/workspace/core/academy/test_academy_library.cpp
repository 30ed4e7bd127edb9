/*
 * Runs AcademyLibrary against scripted HTTP replies and a manual clock. Tests start from loaded(),
 * which performs a first load and then empties the request log, so later counts cover only what
 * the test itself caused. From there they follow three paths: loading and renewing the media pass,
 * building media addresses, and reporting page turns after a delay. Time for the library moves
 * only through the manual clock, while requests need the real event loop, so many tests advance
 * one and then wait on the other.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/academy/academy_items.h"
#include "workspace/core/academy/academy_library.h"

#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::testing::academyItem;
using velk::testing::academyReply;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::workspace::academy::AcademyBook;
using velk::workspace::academy::AcademyLibrary;

class TestAcademyLibrary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        // One fixture serves the whole class and is started once, so what a test scripted or
        // recorded has to be reset before the next one signs in.
        f.reset();
        f.signIn();
    }

    void loadsItemsAndPass();
    void failedLoadKeepsItems();
    void replyWithoutExpiryClosesAndKeepsPass();
    void passFreshness();
    void renewalsShareOneRead();
    void failedRenewalIsNotFresh();
    void mediaAddresses();
    void turnsAreDebouncedIntoOneReport();
    void refusedReportDroppedOtherKeptWithoutRetry();
    void turnDuringReportStaysPending();
    void reloadKeepsPendingPlaces();
    void currentPrefersLatestTurn();
    void disposeSendsPendingAndForgetsLibrary();

private:
    // Returns a library that has finished its first load, with a pass that ends expiresIn
    // milliseconds after the manual clock's present time. The GET reply stays scripted afterwards,
    // so a test that needs another answer calls rescript().
    std::unique_ptr<AcademyLibrary> loaded(const Json& items, qint64 expiresIn = 3'600'000)
    {
        f.fake.on("GET", "/api/academy",
                  ScriptedReply::json(200, velk::models::encodeJson(academyReply(items, now() + expiresIn))));
        auto library = std::make_unique<AcademyLibrary>(f.store->api());
        velk::testing::awaitTask(library->load());
        f.fake.clearRequests();
        return library;
    }
    qint64 now() const { return f.clock->nowMillis(); }
    // Scripted replies queue; this one replaces every earlier reply.
    void rescript(const QByteArray& method, ScriptedReply reply)
    {
        f.fake.clearReplies();
        f.fake.on(method, "/api/academy", std::move(reply));
    }
    QList<Json> reports() const { return velk::testing::academyReports(f.fake); }
    static Json report(const AcademyBook& book, int page)
    {
        // Comparing whole objects also catches additional keys in a report, not just wrong values.
        return Json{{"action", "progress"}, {"book", book.id.toStdString()}, {"page", page}};
    }

    velk::testing::StoreFixture f;
};

void TestAcademyLibrary::loadsItemsAndPass()
{
    // Two of the four entries are usable. The object with a bad id and the plain text are skipped
    // without failing the load, so the video made as item 2 ends up at index 1.
    Json items = Json::array({academyItem(1), Json{{"id", "bad"}}, academyItem(2, 600, true), "text"});
    auto library = loaded(items);
    QVERIFY(library->books());
    QCOMPARE(library->books()->size(), 2);
    QCOMPARE(library->books()->at(1).video, true);
    QCOMPARE(library->pass(), QStringLiteral("pass-1"));
    QVERIFY(!library->closed());
    QVERIFY(!library->loading());

    // "books" that is not a list is an empty shelf, not a failure.
    Json reply = academyReply(Json::array(), now() + 3'600'000);
    reply["books"] = Json{{"a", 1}};
    rescript("GET", ScriptedReply::json(200, velk::models::encodeJson(reply)));
    velk::testing::awaitTask(library->load());
    QCOMPARE(library->books()->size(), 0);
    QVERIFY(!library->error());
}

void TestAcademyLibrary::failedLoadKeepsItems()
{
    auto library = loaded(Json::array({academyItem(1)}));
    QSignalSpy changes(library.get(), &AcademyLibrary::changed);
    rescript("GET", ScriptedReply::json(503, R"({"message":"Academy resting."})"));
    velk::testing::awaitTask(library->load());
    QCOMPARE(library->error(), QStringLiteral("Academy resting."));
    QCOMPARE(library->books()->size(), 1);
    QCOMPARE(library->pass(), QStringLiteral("pass-1"));
    // The spy was attached after the first load, so both signals belong to the failed one.
    QCOMPARE(changes.size(), 2);
}

void TestAcademyLibrary::replyWithoutExpiryClosesAndKeepsPass()
{
    auto library = loaded(Json::array({academyItem(1)}));
    // The expiry of 0 only fills the argument, since the key is erased on the next line. Without
    // an expiry the new pass is not taken over: pass-1 stays and the library counts as closed.
    Json reply = academyReply(Json::array({academyItem(1)}), 0, "pass-2");
    reply["media"].erase("passExpiresAt");
    rescript("GET", ScriptedReply::json(200, velk::models::encodeJson(reply)));
    velk::testing::awaitTask(library->load());
    QVERIFY(library->closed());
    QCOMPARE(library->pass(), QStringLiteral("pass-1"));
}

void TestAcademyLibrary::passFreshness()
{
    // Freshness needs a margin before the expiry. With 300500 ms left the pass is fresh; after 501
    // ms there are 299999 ms left and it is not, although it has not expired yet.
    auto library = loaded(Json::array(), 300'500);
    QVERIFY(library->passFresh());
    f.clock->setNowMillis(now() + 501);
    QVERIFY(!library->passFresh());
}

void TestAcademyLibrary::renewalsShareOneRead()
{
    auto library = loaded(Json::array(), 1'000);
    rescript("GET",
              ScriptedReply::json(200, velk::models::encodeJson(Json{
                                           {"media", {{"pass", "pass-2"}, {"passExpiresAt", now() + 3'600'000}}}})));
    // The results live on the heap and each coroutine holds its own share, so a renewal that still
    // runs when a failed check leaves the test writes to valid memory.
    auto first = std::make_shared<std::optional<bool>>();
    auto second = std::make_shared<std::optional<bool>>();
    // Everything is passed as a parameter because a coroutine copies its parameters into its
    // frame, while captures would be read through the lambda object, which may be gone when the
    // coroutine resumes.
    auto run = [](AcademyLibrary* library, bool force, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await library->renewPass(force);
    };
    RunningTask a(run(library.get(), false, first));
    // This call comes while the first read is under way. Even with force it joins that read, so
    // both get true from a single request.
    RunningTask b(run(library.get(), true, second));
    QVERIFY(a.wait());
    QVERIFY(b.wait());
    QCOMPARE(*first, std::optional<bool>(true));
    QCOMPARE(*second, std::optional<bool>(true));
    const auto reads = f.fake.requestsTo("/api/academy");
    QCOMPARE(reads.size(), 1);
    QCOMPARE(reads.first().queryValue(QStringLiteral("pass")), QStringLiteral("1"));
    QCOMPARE(library->pass(), QStringLiteral("pass-2"));
    // A fresh pass needs no read without force.
    QVERIFY(velk::testing::awaitTask(library->renewPass()));
    QCOMPARE(f.fake.requestsTo("/api/academy").size(), 1);
}

void TestAcademyLibrary::failedRenewalIsNotFresh()
{
    auto library = loaded(Json::array(), 1'000);
    rescript("GET", ScriptedReply::json(500, "{}"));
    QVERIFY(!velk::testing::awaitTask(library->renewPass(true)));
    QCOMPARE(library->pass(), QStringLiteral("pass-1"));
}

void TestAcademyLibrary::mediaAddresses()
{
    // Nothing has been loaded, so there is no pass yet. The address is still built, with an empty
    // t at its end.
    auto library = std::make_unique<AcademyLibrary>(f.store->api());
    const AcademyBook book = *AcademyBook::from(academyItem(1));
    const QUrl cover = library->coverUri(book);
    QCOMPARE(cover.path(), QStringLiteral("/api/academy/media"));
    QCOMPARE(cover.query(QUrl::FullyEncoded),
             QStringLiteral("k=a%2F7a1f0c2e-5b3d-4e6f-8a9b-000000000001%2Fcover&t="));

    library = loaded(Json::array());
    // These characters have a meaning in a query: a bare & would split the value in two and a bare
    // # would end the query. Exactly two items and an unchanged t show that they were encoded.
    Json reply = academyReply(Json::array(), now() + 3'600'000, "x&t=z#+y");
    rescript("GET", ScriptedReply::json(200, velk::models::encodeJson(reply)));
    velk::testing::awaitTask(library->load());
    const QUrlQuery page(library->pageUri(book, 12));
    QCOMPARE(page.queryItems(QUrl::FullyDecoded).size(), 2);
    QCOMPARE(page.queryItems(QUrl::FullyDecoded).at(0).second, book.media + QStringLiteral("/p12"));
    QCOMPARE(page.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded), QStringLiteral("x&t=z#+y"));
    QVERIFY(library->videoUri(book).query().startsWith(QStringLiteral("k=a%2F7a1f0c2e")));
    QVERIFY(library->videoUri(book).query(QUrl::FullyDecoded).contains(QStringLiteral("/video&")));
}

void TestAcademyLibrary::turnsAreDebouncedIntoOneReport()
{
    auto library = loaded(Json::array({academyItem(1, 40, false, 7)}));
    const AcademyBook book = library->books()->first();
    QSignalSpy changes(library.get(), &AcademyLibrary::changed);
    library->turned(book, 8);
    f.clock->advance(1'000);
    library->turned(book, 7);
    library->turned(book, 7); // already known: nothing
    // Pages run from 1 to 40 here, so 0 and 41 are ignored. Together with the repeated 7 that
    // leaves two real turns and two signals.
    library->turned(book, 0);
    library->turned(book, 41);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(library->placeOf(book), 7);
    // The second turn starts the wait again: at this point 4999 ms have passed since the first
    // turn but only 3999 since the second, and nothing may be sent before 4000.
    f.clock->advance(3'999);
    // Moving the manual clock does not run network events, so a short real wait gives an unwanted
    // report the chance to appear.
    QTest::qWait(50);
    QCOMPARE(reports().size(), 0);
    f.clock->advance(1);
    QVERIFY(QTest::qWaitFor([&] { return reports().size() == 1 && library->pending().isEmpty(); }));
    QCOMPARE(reports().first(), report(book, 7));
}

void TestAcademyLibrary::refusedReportDroppedOtherKeptWithoutRetry()
{
    auto library = loaded(Json::array({academyItem(1), academyItem(2)}));
    const AcademyBook a = library->books()->at(0);
    const AcademyBook b = library->books()->at(1);
    // The handler is kept by the fixture, which outlives the locals of this test, so it holds a
    // copy of the book and not a reference.
    f.fake.onRequest([a](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.method != "POST")
            return std::nullopt;
        const bool first = velk::models::decodeJson(request.body)["book"] == a.id.toStdString();
        return ScriptedReply::json(first ? 400 : 503, "{}");
    });
    library->turned(a, 3);
    library->turned(b, 5);
    velk::testing::awaitTask(library->flush());
    QCOMPARE(reports(), (QList<Json>{report(a, 3), report(b, 5)}));
    // Status 400 is final and drops the report of the first book. Status 503 may pass, so the
    // second book keeps its page 5.
    QCOMPARE(library->pending(), (QList<std::pair<QString, int>>{{b.id, 5}}));

    // Ten minutes on the manual clock bring no third report: a kept report waits for the next
    // flush and has no retry timer of its own.
    f.clock->advance(600'000);
    QTest::qWait(50);
    QCOMPARE(reports().size(), 2);
    velk::testing::awaitTask(library->flush());
    QCOMPARE(reports().size(), 3);
    QCOMPARE(reports().last(), report(b, 5));
}

void TestAcademyLibrary::turnDuringReportStaysPending()
{
    auto library = loaded(Json::array({academyItem(1)}));
    const AcademyBook book = library->books()->first();
    f.fake.on("POST", "/api/academy", velk::testing::slowReply(200, "{}", 200));
    library->turned(book, 6);
    RunningTask flushing(library->flush());
    // The report of page 6 must have reached the server before the next turn. Otherwise 7 could
    // simply replace 6 and the overlap would not be tested.
    QVERIFY(f.fake.waitForRequests(1));
    library->turned(book, 7);
    QVERIFY(flushing.wait());
    // The success belongs to page 6, so it must not clear the newer page 7.
    QCOMPARE(library->pending(), (QList<std::pair<QString, int>>{{book.id, 7}}));
}

void TestAcademyLibrary::reloadKeepsPendingPlaces()
{
    auto library = loaded(Json::array({academyItem(1, 40, false, 2), academyItem(2, 40, false, 2)}));
    const AcademyBook a = library->books()->at(0);
    const AcademyBook b = library->books()->at(1);
    f.fake.on("POST", "/api/academy", ScriptedReply::json(200, "{}"));
    library->turned(a, 9);
    velk::testing::awaitTask(library->flush());
    // The first book's report was accepted and the second one's now fails, so only the second is
    // still pending at the reload. The reply says 4 for both: the first follows it, the second
    // keeps 11.
    rescript("POST", ScriptedReply::json(500, "{}"));
    library->turned(b, 11);
    velk::testing::awaitTask(library->flush());

    rescript("GET",
              ScriptedReply::json(200, velk::models::encodeJson(academyReply(
                                           Json::array({academyItem(1, 40, false, 4), academyItem(2, 40, false, 4)}),
                                           now() + 3'600'000))));
    velk::testing::awaitTask(library->load());
    QCOMPARE(library->placeOf(library->books()->at(0)), 4);
    QCOMPARE(library->placeOf(library->books()->at(1)), 11);
}

void TestAcademyLibrary::currentPrefersLatestTurn()
{
    Json recent = academyItem(1, 40, false, 5);
    recent["readAt"] = now() - 1'000;
    Json older = academyItem(2, 40, false, 5);
    older["readAt"] = now() - 90'000;
    Json same = academyItem(3, 40, false, 5);
    same["readAt"] = now() - 1'000;
    Json finished = academyItem(4, 40, false, 40);
    finished["readAt"] = now();
    // The finished book has the latest readAt but is passed over, being on page 40 of 40. Two
    // others share the next latest time, and the one earlier in the list wins, which is index 2.
    auto library = loaded(Json::array({finished, older, recent, same}));
    QCOMPARE(library->current()->id, library->books()->at(2).id);
    // A turn made here outranks the loaded times, so the book read 90 seconds ago becomes the
    // current one.
    library->turned(library->books()->at(1), 6);
    QCOMPARE(library->current()->id, library->books()->at(1).id);
}

void TestAcademyLibrary::disposeSendsPendingAndForgetsLibrary()
{
    auto library = loaded(Json::array({academyItem(1)}));
    const AcademyBook book = library->books()->first();
    f.fake.on("POST", "/api/academy", velk::testing::slowReply(404, "{}", 100));
    library->turned(book, 12);
    // Disposing sends the waiting page 12 without the usual delay. The turn to 13 afterwards is
    // ignored, and the library is destroyed before the slow reply comes, so handling that reply
    // must not need the library object.
    library->dispose();
    library->turned(book, 13);
    library.reset();
    QVERIFY(f.fake.waitForRequests(1));
    QTest::qWait(250);
    QCOMPARE(reports(), QList<Json>{report(book, 12)});
    // Retried for a while, because the last timer may end only once the reply has been handled.
    QTRY_COMPARE(f.clock->activeTimers(), 0);
}

VELK_TEST_GUILESS_MAIN(TestAcademyLibrary)

#include "test_academy_library.moc"
