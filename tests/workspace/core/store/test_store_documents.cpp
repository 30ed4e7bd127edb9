/*
 * Drives a VelkStore against a scripted HTTP fake to check how workspace documents are loaded,
 * read and saved. A load fills a cached resource named "doc:" plus the document name, with a value
 * and a revision; a save sends that revision with the new value and updates the cache on success.
 * Saves of one document queue behind each other, and the size, revision and session checks can
 * refuse a save before it is sent. The fixture is shared, so it is reset before each test, which
 * then signs in or starts the preview itself.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"

#include "workspace/core/models/models.h"

#include <QSignalSpy>
#include <QtTest>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::workspace::VelkApiError;
using velk::workspace::VelkStore;

using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes, to keep the cases readable.
Json parsed(const char* text)
{
    // Every single quote is swapped, so an apostrophe inside a text would end that string early
    // and break the JSON.
    return velk::models::decodeJson(QByteArray(text).replace('\'', '"'));
}

ScriptedReply reply(const char* body, int status = 200, int delayMs = 0)
{
    ScriptedReply scripted = ScriptedReply::json(status, QByteArray(body).replace('\'', '"'));
    // A delayed reply keeps its request open, which gives a test time to queue a second save or
    // end the session meanwhile.
    scripted.headDelayMs = delayMs;
    return scripted;
}

Json bodyOf(const velk::testing::RecordedRequest& request)
{
    return velk::models::decodeJson(request.body);
}

// These texts are compared word for word with the messages in the store's errors, so new wording
// has to be changed in both places.
const QString tooLarge =
    QStringLiteral("Chart layouts are too large to sync. Remove an older layout or reduce its drawings first.");
const QString rulesChanged = QStringLiteral(
    "Saved rules changed in another session. Your draft is kept. Reopen the latest rules before saving.");
const QString sessionChanged = QStringLiteral("Your session changed. Reopen the workspace.");

} // namespace

class TestStoreDocuments : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // Loads a document from a scripted reply.
    void cache(const QString& name, const char* body)
    {
        // Replies are cleared first so that no earlier script answers this GET, which means a test
        // has to script its PUT after calling cache(). Requests are cleared last so that later
        // counts leave out the load.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/workspace", reply(body));
        awaitTask(f.store->loadDocument(name));
        f.fake.clearRequests();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void newPreferencesDocumentIsTheDefault()
    {
        f.signIn();
        cache(u"preferences"_s, "{'value': null, 'revision': 0}");
        QCOMPARE(f.fake.requestCount(), 0);

        Json document = f.store->document(u"preferences"_s);
        QCOMPARE(document["instrument"], "XAU_USD");
        QCOMPARE(document["timeframe"], "M5");
        // Each word stands for three keys: "premium" gives premiumOnChart, premiumEnabled and
        // premium itself. Instrument and timeframe, these 4 x 3 keys and the four objects below
        // make 2 + 12 + 4 = 18, the size checked at the end.
        for (const char* word : {"premium", "toolkit", "oscillator", "sideway"}) {
            QCOMPARE(document[std::string(word) + "OnChart"], false);
            QCOMPARE(document[std::string(word) + "Enabled"], false);
            QVERIFY(document[word].is_object());
        }
        for (const char* key : {"quenzar", "tolvern", "strategy", "premiumStrategy"}) {
            QVERIFY(document[key].is_object());
        }
        QCOMPARE(document.size(), 18u);

        // The reply's value differs from the one sent, so the document check below fails if the
        // store takes over the wrong one.
        f.fake.on("PUT", "/api/workspace", reply("{'revision': 1, 'value': 'ignored', 'savedAt': 7}"));
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        awaitTask(f.store->saveDocument(u"preferences"_s, parsed("{'instrument': 'EUR_USD'}")));
        QCOMPARE(changed.count(), 1);
        const auto puts = f.fake.requestsTo("/api/workspace");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts[0].method, "PUT");
        QCOMPARE(puts[0].queryValue(u"key"_s), u"preferences"_s);
        // The saved value replaces the document whole: the defaults seen above are neither sent
        // nor merged in afterwards.
        QVERIFY(velk::models::sameJson(bodyOf(puts[0]), parsed("{'revision': 0, 'value': {'instrument': 'EUR_USD'}}")));
        QVERIFY(velk::models::sameJson(f.store->document(u"preferences"_s), parsed("{'instrument': 'EUR_USD'}")));
        // The cached data is the reply with the value that was sent.
        const Json data = *f.store->resource(u"doc:preferences"_s)->data;
        QCOMPARE(data["revision"], 1);
        QCOMPARE(data["savedAt"], 7);
    }

    void documentsOtherwiseGiveTheirValue()
    {
        f.signIn();
        // A document that was not loaded and one loaded as null both read as an empty object, so a
        // caller gets an object either way.
        QVERIFY(velk::models::sameJson(f.store->document(u"workspace"_s), Json::object()));
        cache(u"workspace"_s, "{'value': null, 'revision': 0}");
        QVERIFY(velk::models::sameJson(f.store->document(u"workspace"_s), Json::object()));
        cache(u"chart-settings"_s, "{'value': {'grid': true}, 'revision': 3}");
        QVERIFY(velk::models::sameJson(f.store->document(u"chart-settings"_s), parsed("{'grid': true}")));
        QCOMPARE(f.fake.requestsTo("/api/workspace").size(), 0);
    }

    void savesOfOneDocumentRunInOrderAndSurviveFailures()
    {
        f.signIn();
        cache(u"workspace"_s, "{'value': {'layouts': []}, 'revision': 2}");
        // The two replies are used in order. The 50 ms delay keeps the first PUT open while the
        // second save joins the queue.
        f.fake.on("PUT", "/api/workspace", reply("{'error': 'Service down.'}", 503, 50));
        f.fake.on("PUT", "/api/workspace", reply("{'revision': 3}"));

        Json value = parsed("{'layouts': ['first']}");
        // RunningTask starts the save without waiting for it. With awaitTask the first save would
        // be over before the second began, and the queue would not be tested.
        RunningTask first(f.store->saveDocument(u"workspace"_s, value));
        // The save took its copy: this change does not reach it.
        value["layouts"].push_back("changed later");
        RunningTask second(f.store->saveDocument(u"workspace"_s, parsed("{'layouts': ['second']}")));
        QVERIFY(first.wait());
        QVERIFY(second.wait());

        // This check has to come before the rethrow: QVERIFY leaves the test when it fails, and
        // std::rethrow_exception must not be given a null pointer.
        QVERIFY(first.failure());
        try {
            std::rethrow_exception(first.failure());
        } catch (const VelkApiError& error) {
            QCOMPARE(error.status(), 503);
        }
        QVERIFY(!second.failure());
        const auto puts = f.fake.requestsTo("/api/workspace");
        QCOMPARE(puts.size(), 2);
        QVERIFY(velk::models::sameJson(bodyOf(puts[0]), parsed("{'revision': 2, 'value': {'layouts': ['first']}}")));
        // The failed save left the cache alone, so the second sends revision 2 too.
        QVERIFY(velk::models::sameJson(bodyOf(puts[1]), parsed("{'revision': 2, 'value': {'layouts': ['second']}}")));
        QVERIFY(velk::models::sameJson(f.store->document(u"workspace"_s), parsed("{'layouts': ['second']}")));
    }

    void failedSaveKeepsTheCache()
    {
        f.signIn();
        cache(u"chart-settings"_s, "{'value': {'grid': true}, 'revision': 4}");
        f.fake.on("PUT", "/api/workspace", reply("{'error': 'Conflict.'}", 409));
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        const auto failure =
            failureOf<VelkApiError>(f.store->saveDocument(u"chart-settings"_s, parsed("{'grid': false}")));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 409);
        QCOMPARE(changed.count(), 0);
        // Value and revision have to stay as a pair. Had the cache taken the refused value, it
        // would show a false grid at revision 4, which the service did not accept.
        QVERIFY(velk::models::sameJson(f.store->document(u"chart-settings"_s), parsed("{'grid': true}")));
        QCOMPARE(f.store->resource(u"doc:chart-settings"_s)->data->at("revision"), 4);
    }

    void workspaceSizeLimit_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("sent");
        QTest::newRow("at the limit") << 3'800'000 << true;
        QTest::newRow("one byte over") << 3'800'001 << false;
    }

    void workspaceSizeLimit()
    {
        QFETCH(int, bytes);
        QFETCH(bool, sent);
        f.signIn();
        f.fake.on("PUT", "/api/workspace", reply("{'revision': 1}"));
        // The size counts the value with "version": 1 added, as the service stores it.
        const qsizetype frame = velk::models::encodeJson(parsed("{'layouts': '', 'version': 1}")).size();
        Json value = Json::object();
        value["layouts"] = std::string(std::size_t(bytes - frame), 'x');
        Json versioned = value;
        versioned["version"] = 1;
        QCOMPARE(velk::models::encodeJson(versioned).size(), qsizetype(bytes));

        // failureOf runs the save to its end and gives an empty result when nothing was thrown, so
        // one call serves both rows.
        const auto failure = failureOf<VelkApiError>(f.store->saveDocument(u"workspace"_s, value));
        if (sent) {
            QVERIFY(!failure);
            QCOMPARE(f.fake.requestsTo("/api/workspace").size(), 1);
            // The added key is not sent.
            QVERIFY(!bodyOf(f.fake.requestsTo("/api/workspace")[0])["value"].contains("version"));
        } else {
            QVERIFY(failure);
            // The status is 413 although no request was made: the store raises it itself, in the
            // same error type as a refusal by the service.
            QCOMPARE(failure->status(), 413);
            QCOMPARE(failure->message(), tooLarge);
            QCOMPARE(f.fake.requestCount(), 0);
        }
    }

    void otherDocumentsHaveNoSizeLimit()
    {
        f.signIn();
        Json value = Json::object();
        value["rules"] = std::string(3'900'000, 'x');
        // The size check comes first for "workspace"; another document goes on
        // to the revision check (which stops it before sending).
        const auto failure = failureOf<VelkApiError>(f.store->saveDocument(u"chart-settings"_s, value, 3));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 409);
        // The same value and expected revision now give 413 instead of 409, because 3'900'000
        // letters are over the limit before the revision is looked at.
        QCOMPARE(failureOf<VelkApiError>(f.store->saveDocument(u"workspace"_s, value, 3))->status(), 413);
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void expectedRevisionMustBeTheCachedOne()
    {
        f.signIn();
        cache(u"chart-settings"_s, "{'value': {}, 'revision': 5}");
        f.fake.on("PUT", "/api/workspace", reply("{'revision': 6}"));
        // The caller expects revision 4 while the cache is at 5, as happens when a draft was begun
        // before a newer version was loaded. The save is refused without a request.
        auto failure = failureOf<VelkApiError>(f.store->saveDocument(u"chart-settings"_s, parsed("{'a': 1}"), 4));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 409);
        QCOMPARE(failure->message(), rulesChanged);
        QCOMPARE(f.fake.requestCount(), 0);

        // The refused save did not use up the scripted PUT reply, so it answers this one, and the
        // cache moves from revision 5 to 6.
        QVERIFY(!failureOf<VelkApiError>(f.store->saveDocument(u"chart-settings"_s, parsed("{'a': 1}"), 5)));
        QCOMPARE(f.fake.requestsTo("/api/workspace").size(), 1);
        QCOMPARE(f.store->resource(u"doc:chart-settings"_s)->data->at("revision"), 6);
    }

    void sessionChangeCutsOffQueuedAndRunningSaves()
    {
        f.signIn();
        cache(u"workspace"_s, "{'value': {'layouts': []}, 'revision': 1}");
        f.fake.on("PUT", "/api/workspace", reply("{'revision': 2}", 200, 100));
        RunningTask running(f.store->saveDocument(u"workspace"_s, parsed("{'layouts': [1]}")));
        RunningTask queued(f.store->saveDocument(u"workspace"_s, parsed("{'layouts': [2]}")));
        // The session may end only once the first PUT has arrived. Cleared any earlier, the first
        // save could be stopped before sending, just like the second, and the dropped reply would
        // not be tested.
        QVERIFY(f.fake.waitForRequests(1));
        awaitTask(f.store->clearSession());
        QVERIFY(running.wait());
        QVERIFY(queued.wait());

        // The running save's reply is dropped; the queued one never sends.
        QVERIFY(!running.failure());
        QVERIFY(!f.store->holdsResource(u"doc:workspace"_s));
        QVERIFY(queued.failure());
        try {
            std::rethrow_exception(queued.failure());
        } catch (const VelkApiError& error) {
            // Status 0 goes with an error that has no HTTP reply behind it, as this save was not
            // sent.
            QCOMPARE(error.status(), 0);
            QCOMPARE(error.message(), sessionChanged);
        }
        QCOMPARE(f.fake.requestsTo("/api/workspace").size(), 1);
    }

    void unauthorisedSaveEndsTheSession()
    {
        f.signIn();
        f.fake.on("PUT", "/api/workspace", reply("{'error': 'Sign in again.'}", 401));
        const auto failure = failureOf<VelkApiError>(f.store->saveDocument(u"workspace"_s, parsed("{}")));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 401);
        // The 401 does two things: the caller gets the error, and both the store and its API
        // client lose the session.
        QVERIFY(!f.store->signedIn());
        QVERIFY(!f.store->api().session());
    }

    void sampleWorkspaceSavesLocally()
    {
        f.store->startPreview();
        // Requests made while the preview starts are left out, so the count below covers the two
        // saves alone.
        f.fake.clearRequests();
        QSignalSpy changed(f.store.get(), &VelkStore::changed);
        awaitTask(f.store->saveDocument(u"workspace"_s, parsed("{'layouts': ['a']}")));
        // Local saves count the revision up by themselves: this one expects 1 and leaves 2.
        awaitTask(f.store->saveDocument(u"workspace"_s, parsed("{'layouts': ['b']}"), 1));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(f.store->resource(u"doc:workspace"_s)->data->at("revision"), 2);
        QVERIFY(velk::models::sameJson(f.store->document(u"workspace"_s), parsed("{'layouts': ['b']}")));
    }
};

VELK_TEST_GUILESS_MAIN(TestStoreDocuments)
#include "test_store_documents.moc"
