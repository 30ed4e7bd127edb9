/*
 * Checks uploadFeedMedia from the first request to the last against a fake service that runs in
 * the test. An upload asks for a plan with "begin", sends the item's bytes as numbered PUTs, then
 * a thumbnail if the plan wants one, and ends with "complete", whose answer holds the media key.
 * The handler set by script() reads the fixture's fields when a request comes in, so a test can
 * change them after init() and before it starts the upload. Tests then read the recorded requests
 * back to see what was sent, in which order, and what was left unsent after a failure.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/upload_parts.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/service/velk_api_error.h"

#include <QtTest>

// Lets a Json sit in a QVariant, which QTest::addColumn<Json> and QFETCH need for the plan column.
Q_DECLARE_METATYPE(velk::Json)

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;

// "a b c" → {"a", "b", "c"}.
QStringList words(const char* text)
{
    // SkipEmptyParts makes an empty text an empty list instead of a list with one empty word.
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

class FeedMediaUploadTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // The answer to "begin". It is encoded when the request arrives, so assigning it after init()
    // still takes effect.
    Json plan;
    // How the PUTs of each part name are answered, in order; "ok" when none is left.
    QHash<QString, QStringList> parts;
    // The answer to "complete"; while it is empty the handler sends status 200 with the key
    // feed/k1.
    std::optional<ScriptedReply> completeReply;

    void script()
    {
        // Sorts requests by path, then method, then the action in the body. The lambda holds this
        // and reads the fields live, so it must not outlive the fixture.
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != QLatin1String("/api/quenzar-feed/media")) {
                return std::nullopt;
            }
            if (request.method == "PUT") {
                // operator[] adds an empty list for a part no test has named, and the reference
                // lets takeFirst() use the answers up. With "drop drop" for part 3, its first two
                // PUTs are dropped and the third gets "ok".
                QStringList& hows = parts[request.queryValue(QStringLiteral("part"))];
                return testing::uploadPartReply(hows.isEmpty() ? QStringLiteral("ok") : hows.takeFirst(), request);
            }
            // A POST whose action is anything but "begin" falls through to the completion reply
            // below.
            if (models::decodeJson(request.body).value("action", "") == "begin") {
                return ScriptedReply::json(200, models::encodeJson(plan));
            }
            return completeReply.value_or(ScriptedReply::json(200, R"({"media":"feed/k1"})"));
        });
    }
    QList<RecordedRequest> requests(const QByteArray& method, const char* action = nullptr) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed/media")) {
            // The method is compared first, and a null action ends the test before the body is
            // decoded. PUT bodies are raw bytes, not JSON, so they must not reach decodeJson here.
            if (request.method == method
                && (!action || models::decodeJson(request.body).value("action", "") == action)) {
                found.append(request);
            }
        }
        return found;
    }
    // The bytes depend on the size alone, so a test can call item() again to get the expected
    // content. item(17) holds the letters a to q, and with no letter repeated a swapped or doubled
    // slice would show.
    static chat::ChatOutgoing item(qsizetype size, bool thumbnail = false)
    {
        chat::ChatOutgoing out;
        out.kind = QStringLiteral("video");
        out.mime = QStringLiteral("video/mp4");
        for (qsizetype i = 0; i < size; ++i) {
            out.bytes += char('a' + i % 26);
        }
        out.width = 1280;
        out.height = 720;
        out.durationMs = 5000;
        if (thumbnail) {
            // Nine bytes, which is the size the tests expect for the thumbnail's PUT.
            out.thumbnail = QByteArray("thumbnail");
        }
        return out;
    }
    // Rethrows the stored exception to learn its type, and returns its message. The pointer must
    // not be null, so callers wait for an outcome that is expected to fail. The status is written
    // for a VelkApiError alone; a caller that starts it at -1 can tell a real 0 from an untouched
    // variable.
    QString failure(const std::exception_ptr& failure, int* status = nullptr)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const VelkApiError& error) {
            if (status) {
                *status = error.status();
            }
            return error.message();
        } catch (...) {
            // An unexpected type becomes a text that fails the caller's comparison, instead of an
            // exception leaving the test slot.
            return QStringLiteral("another failure");
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        // Runs before every test and every data row, so a plan or a list of answers from one row
        // can't reach the next.
        f.reset();
        f.signIn();
        // Five parts of 4 bytes fit 17 bytes: four full parts make 16 and the fifth carries 1. The
        // upload id is a number here, while the requests are expected to carry it as text.
        plan = Json{{"upload", 77}, {"parts", 5}, {"partBytes", 4}, {"thumb", true}};
        parts.clear();
        completeReply.reset();
        script();
    }

    void partsAreSlicesInOrder()
    {
        QList<double> progress;
        const QString key = awaitTask(uploadFeedMedia(f.store->api(), item(17, true), QStringLiteral("post"),
                                                      [&](double p) { progress << p; }));
        QCOMPARE(key, QStringLiteral("feed/k1"));

        const Json begin = models::decodeJson(requests("POST", "begin").first().body);
        // The whole object is compared, so an extra field fails too. The 17 bytes are the video's
        // own; the thumbnail's 9 are not counted.
        QCOMPARE(begin, (Json{{"action", "begin"}, {"use", "post"}, {"kind", "video"}, {"mime", "video/mp4"}, {"bytes", 17},
                              {"width", 1280}, {"height", 720}, {"durationMs", 5000}, {"thumb", true}}));
        const QList<RecordedRequest> puts = requests("PUT");
        QStringList names;
        QList<qsizetype> sizes;
        QByteArray joined;
        for (const RecordedRequest& put : puts) {
            names << put.queryValue(QStringLiteral("part"));
            QCOMPARE(put.queryValue(QStringLiteral("upload")), QStringLiteral("77"));
            QCOMPARE(put.header("Content-Type"), QByteArray("application/octet-stream"));
            sizes << put.body.size();
            // The thumbnail stays out of the joined bytes, which must equal the item exactly.
            if (names.last() != u"thumb") {
                joined += put.body;
            }
        }
        QCOMPARE(names, (words("1 2 3 4 5 thumb")));
        QCOMPARE(sizes, (QList<qsizetype>{4, 4, 4, 4, 1, 9}));
        QCOMPARE(joined, item(17).bytes);
        // Progress counts finished PUTs, not bytes: 5 parts and the thumbnail make 6 equal steps,
        // so the 1-byte fifth part moves it as far as a 4-byte one.
        QCOMPARE(progress, (QList<double>{1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1.0}));
        const Json complete = models::decodeJson(requests("POST", "complete").first().body);
        Json records = Json::array();
        for (int i = 1; i <= 5; ++i) {
            // The list holds the numbered parts with the etag of each answer. The thumbnail is
            // sent but has no record here.
            records.push_back(Json{{"part", i}, {"etag", "e" + std::to_string(i)}});
        }
        QCOMPARE(complete, (Json{{"action", "complete"}, {"upload", "77"}, {"parts", records}}));
    }

    void onePartCompletesWithoutTheList()
    {
        // Ten bytes fit into one part of 4096, and "complete" then carries the upload id without a
        // "parts" field.
        plan = Json{{"upload", "u1"}, {"parts", 1}, {"partBytes", 4096}};
        awaitTask(uploadFeedMedia(f.store->api(), item(10, true), QStringLiteral("reply")));
        // Without "thumb" in the plan no thumbnail goes.
        QCOMPARE(requests("PUT").size(), 1);
        QCOMPARE(models::decodeJson(requests("POST", "complete").first().body), (Json{{"action", "complete"}, {"upload", "u1"}}));
    }

    void plansThatDoNotCutTheItem_data()
    {
        QTest::addColumn<Json>("plan");
        QTest::addColumn<qsizetype>("size");
        // Two parts of 4 hold 8 bytes, too few for 10. In the next row four parts hold 16, one
        // part more than the three that 10 bytes need.
        QTest::newRow("2 × 4 for 10 bytes") << Json{{"upload", "u"}, {"parts", 2}, {"partBytes", 4}} << qsizetype(10);
        QTest::newRow("4 × 4 for 10 bytes") << Json{{"upload", "u"}, {"parts", 4}, {"partBytes", 4}} << qsizetype(10);
        QTest::newRow("no parts") << Json{{"upload", "u"}, {"partBytes", 4}} << qsizetype(10);
        // Three parts of 4 would suit 10 bytes, so it is the text type of the count that gets this
        // plan refused.
        QTest::newRow("parts as text") << Json{{"upload", "u"}, {"parts", "3"}, {"partBytes", 4}} << qsizetype(10);
        QTest::newRow("no part size") << Json{{"upload", "u"}, {"parts", 3}, {"partBytes", 0}} << qsizetype(10);
        // One byte a part covers 10,001 bytes exactly, so the sizes agree and the refusal comes
        // from the number of parts.
        QTest::newRow("10,001 parts") << Json{{"upload", "u"}, {"parts", 10'001}, {"partBytes", 1}} << qsizetype(10'001);
    }
    void plansThatDoNotCutTheItem()
    {
        QFETCH(Json, plan);
        QFETCH(qsizetype, size);
        // QFETCH has declared a local plan that hides the field, and the handler reads the field.
        this->plan = plan;
        // started() keeps the exception in the outcome, so the test can wait for the end and then
        // look at the failure.
        const auto outcome = testing::started(uploadFeedMedia(f.store->api(), item(size), QStringLiteral("post")));
        QTRY_VERIFY(outcome->done);
        int status = -1;
        QCOMPARE(failure(outcome->failure, &status), QStringLiteral("Attach it again."));
        QCOMPARE(status, 0);
        // No PUT at all shows that the plan is checked before the first byte leaves.
        QVERIFY(requests("PUT").isEmpty());
        QVERIFY(requests("POST", "complete").isEmpty());
    }

    void partFailures_data()
    {
        QTest::addColumn<QStringList>("third");
        QTest::addColumn<int>("puts");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        // The expected count starts from 6 PUTs, five parts and the thumbnail, plus one for each
        // repeat: 7 after one drop, 8 after two timeouts. Three failures end the upload at 2 + 3 =
        // 5. The status column matters for failing rows alone, since a row without an error
        // returns before reading it.
        QTest::newRow("interrupted once") << words("drop") << 7 << QString() << 0;
        QTest::newRow("timed out twice") << words("hold hold") << 8 << QString() << 0;
        QTest::newRow("interrupted three times") << words("drop drop drop") << 5
                                                 << "The upload was interrupted. Check your connection." << 0;
        QTest::newRow("timed out three times") << words("hold hold hold") << 5
                                               << "The upload is taking too long. Check your connection." << 0;
        // A refusal is not repeated: parts 1 and 2 and a single try of part 3 make 3 PUTs. A
        // second try would have been answered "ok".
        QTest::newRow("refused") << words("refuse") << 3 << "The file is too big." << 500;
    }
    void partFailures()
    {
        QFETCH(QStringList, third);
        QFETCH(QString, error);
        parts[QStringLiteral("3")] = third;
        const auto outcome = testing::started(uploadFeedMedia(f.store->api(), item(17, true), QStringLiteral("post")));
        // A held part waits for the client's 120 s limit on the manual clock.
        for (qsizetype i = 0; i < third.size() && !outcome->done; ++i) {
            // Parts 1 and 2 come first, so try i of part 3 is on record once there are more than 2
            // + i PUTs. The clock may move only after that, or the time would pass before the held
            // request was there to run out. The done check ends the wait if the upload stops
            // early.
            QTRY_VERIFY(outcome->done || requests("PUT").size() > 2 + i);
            if (third.at(i) == u"hold") {
                f.clock->advance(120'000);
            }
        }
        QTRY_VERIFY(outcome->done);
        // QTEST compares with the column of that name and needs the same type, hence the int.
        QTEST(int(requests("PUT").size()), "puts");
        if (error.isEmpty()) {
            QVERIFY(!outcome->failure);
            QCOMPARE(requests("POST", "complete").size(), 1);
            return;
        }
        int status = -1;
        QCOMPARE(failure(outcome->failure, &status), error);
        QTEST(status, "status");
        QVERIFY(requests("POST", "complete").isEmpty());
    }

    void theServiceSentenceOfPartTwo()
    {
        // Removes the handler from init(), so the one below answers instead.
        f.fake.clearReplies();
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "PUT" && request.queryValue(QStringLiteral("part")) == u"2") {
                return ScriptedReply::json(500, R"({"error":"Storage is full."})");
            }
            if (request.method == "PUT") {
                return testing::uploadPartReply(QStringLiteral("ok"), request);
            }
            // Each POST gets the plan. That is enough, because the upload fails before it asks for
            // "complete".
            return ScriptedReply::json(200, models::encodeJson(plan));
        });
        const auto outcome = testing::started(uploadFeedMedia(f.store->api(), item(17), QStringLiteral("post")));
        QTRY_VERIFY(outcome->done);
        int status = 0;
        QCOMPARE(failure(outcome->failure, &status), QStringLiteral("Storage is full."));
        QCOMPARE(status, 500);
        // Part 1 and one try of part 2: an error answered by the service is not repeated, and its
        // own sentence reaches the user.
        QCOMPARE(requests("PUT").size(), 2);
        QVERIFY(requests("POST", "complete").isEmpty());
    }

    void cancelledAfterTheFirstPart()
    {
        int asked = 0;
        QList<double> progress;
        // The last callback says yes the first time it is asked. One PUT and no progress together
        // show that it is asked after a part has been sent and before that part is reported.
        const auto outcome = testing::started(uploadFeedMedia(
            f.store->api(), item(17, true), QStringLiteral("story"), [&](double p) { progress << p; },
            [&] { return ++asked >= 1; }));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(failure(outcome->failure), QStringLiteral("Cancelled."));
        QCOMPARE(requests("PUT").size(), 1);
        QVERIFY(requests("POST", "complete").isEmpty());
        QVERIFY(progress.isEmpty());
    }

    void aFailingThumbnailIsIgnored()
    {
        // The refused thumbnail is tried once, giving 5 + 1 PUTs. Its step still counts as done,
        // so progress reaches 1.0 and the key is returned.
        parts[QStringLiteral("thumb")] = words("refuse");
        QList<double> progress;
        const QString key = awaitTask(uploadFeedMedia(f.store->api(), item(17, true), QStringLiteral("post"),
                                                      [&](double p) { progress << p; }));
        QCOMPARE(key, QStringLiteral("feed/k1"));
        QCOMPARE(requests("PUT").size(), 6);
        QCOMPARE(progress.last(), 1.0);
    }

    void completeFailures_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // A status of 200 with an empty key still counts as a failure, with the same sentence as
        // an unusable plan. The next row passes on the service's own sentence.
        QTest::newRow("no key") << QByteArray("200") << QByteArray(R"({"media":""})") << "Attach it again.";
        QTest::newRow("refused") << QByteArray("409") << QByteArray(R"({"error":"The upload expired."})") << "The upload expired.";
    }
    void completeFailures()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        // Set before the upload starts; the handler picks it up when "complete" arrives.
        completeReply = ScriptedReply::json(status.toInt(), body);
        const auto outcome = testing::started(uploadFeedMedia(f.store->api(), item(17), QStringLiteral("post")));
        QTRY_VERIFY(outcome->done);
        QTEST(failure(outcome->failure), "error");
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it.
VELK_TEST_MAIN(FeedMediaUploadTest)
#include "test_feed_media_upload.moc"
