/*
 * Tests how a drawing session keeps one market's drawings in step between a device's files and a
 * revisioned service. Each Device opens a real repository and session over its own temporary
 * folder, while requests go to a fake HTTP endpoint answered by DocumentServer. Saves first change
 * the session's set, then reach the device file and, after a delay on a test clock, the server.
 * Tests therefore open, settle, change something, advance the clock and settle again before they
 * check the server's document, the request counts and the lists and sentences handed back. Device
 * files have to be written before the session opens, and the server's flags may change at any
 * point in a test.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/market_drawings_velk/velk_market_drawings.h"
#include "workspace/core/models/json.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::testing::awaitTask;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

// The service's workspace documents: revisioned per key, 409 on a stale
// base, 413 above a size.
struct DocumentServer {
    // Revision 0 with an empty value stands for a document nobody has written yet, so a first
    // write has to name base 0.
    struct Document {
        qint64 revision = 0;
        Json value;
    };
    QMap<QString, Document> documents;
    qsizetype maxBodyBytes = 10000000;
    // Affects only the reply to a successful write; the stored revision still goes up and reads
    // still report it.
    bool omitRevision = false;
    // Leaves writes unanswered, so a sync stays in flight for as long as a test needs it to.
    bool holdWrites = false;

    // Returns nullopt for other paths, leaving them to the fixture. Anything on this path that is
    // not a GET is handled as a write.
    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        if (request.path != u"/api/workspace") {
            return std::nullopt;
        }
        const QString key = request.queryValue(u"key"_s);
        // The lookup inserts a blank document for an unknown key, so a first read gets revision 0
        // rather than an error.
        Document& document = documents[key];
        if (request.method == "GET") {
            Json reply = Json::object();
            reply["revision"] = document.revision;
            reply["value"] = document.value;
            return ScriptedReply::json(200, encodeJson(reply));
        }
        if (holdWrites) {
            ScriptedReply held;
            held.neverAnswer = true;
            return held;
        }
        // The size is checked before the body is decoded and before the revision, so a write that
        // is both too large and stale gets 413, not 409.
        if (request.body.size() > maxBodyBytes) {
            return ScriptedReply::json(413, R"({"error":"Those drawings are too large for the service."})");
        }
        const Json body = decodeJson(request.body);
        // The write must name the revision it was based on. A body without one counts as -1 and so
        // conflicts with any document at 0 or above. A refused write leaves the document
        // untouched.
        if (body.value("revision", qint64(-1)) != document.revision) {
            return ScriptedReply::json(409, R"({"error":"Revision conflict."})");
        }
        document.revision += 1;
        document.value = body["value"];
        return ScriptedReply::json(200, omitRevision ? QByteArray("{}")
                                                     : QByteArray(R"({"revision":)")
                                                           + QByteArray::number(document.revision) + '}');
    }
};

// One chart on one device: its repository, session and what it was told.
struct Device {
    // Declared first so that it is destroyed last: the folder outlives the repository and the
    // session that use its path.
    QTemporaryDir root;
    std::unique_ptr<NativeMarketDrawingsRepository> repository;
    std::shared_ptr<NativeMarketDrawingsSession> session;
    QList<QList<NativeDrawingRef>> handed;
    QStringList statuses;
    bool drawing = false;

    // The callbacks hold this Device's address, so it must stay in place while the session can
    // still call them.
    void open(std::shared_ptr<NativeMarketDrawingsRemote> remote, velk::platform::TimerFactory& timers)
    {
        repository = std::make_unique<NativeMarketDrawingsRepository>(std::move(remote), timers, root.path());
        session = repository->open(u"member-1"_s, u"XAU_USD"_s,
                                   {.onDrawings = [this](const QList<NativeDrawingRef>& list) { handed.append(list); },
                                    .onStatus = [this](const QString& sentence) { statuses.append(sentence); },
                                    .drawingInProgress = [this] { return drawing; }});
    }
};

// The fixture and the server are shared by the tests, so init() has to bring both back to a blank
// state. Each test makes its own Device objects, and with them fresh folders.
class TestMarketDrawingsSync : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture _f;
    DocumentServer _server;

    // Drawings differ only by id and text; the kind and the two anchors are fixed, so a test can
    // tell an old and a new copy of one id apart by text.
    static NativeDrawingRef drawing(const QString& id, const QString& text = {})
    {
        return NativeDrawing::create(id, u"trend_line"_s, {NativeAnchor(60, 1), NativeAnchor(120, 2)}, {.text = text});
    }

    static QList<NativeDrawingRef> drawings(const QStringList& ids)
    {
        QList<NativeDrawingRef> list;
        for (const QString& id : ids) {
            list.append(drawing(id));
        }
        return list;
    }

    static QStringList idsOf(const QList<NativeDrawingRef>& list)
    {
        QStringList ids;
        for (const NativeDrawingRef& item : list) {
            ids.append(item->id());
        }
        return ids;
    }

    static QStringList idsOf(const NativeDrawingMaps& maps)
    {
        QStringList ids;
        for (const NativeDrawingMapRef& map : maps) {
            ids.append(map->id());
        }
        return ids;
    }

    std::shared_ptr<NativeMarketDrawingsRemote> remote() { return std::make_shared<VelkMarketDrawings>(_f.store->api()); }

    // Counts writes as they arrive, so refused and unanswered ones are included.
    int puts() const
    {
        int count = 0;
        for (const RecordedRequest& request : _f.fake.requests()) {
            count += request.method == "PUT" ? 1 : 0;
        }
        return count;
    }

    // Counts reads as well as writes, so an equal number before and after a step proves that the
    // step caused no traffic at all.
    int serverCalls() const { return int(_f.fake.requests().size()); }

    // Lets the session's work run: loading, a sync run, device writes.
    static void settle(const Device& device)
    {
        // A flush can itself start the delayed sync, so one wait is not enough: first loading and
        // any running sync, then the device write, then whatever sync the flush began.
        QVERIFY(QTest::qWaitFor([&] { return device.session->loaded() && !device.session->syncing(); }, 5000));
        QVERIFY(awaitTask(device.session->flush()));
        QVERIFY(QTest::qWaitFor([&] { return !device.session->syncing(); }, 5000));
    }

    // Advances past the delayed sync and lets it run.
    void syncNow(const Device& device)
    {
        // The delay passes on the test clock, not in real time, which keeps the tests quick and
        // the moment of the sync exact.
        _f.clock->advance(NativeMarketDrawingsSession::syncDelayMs);
        settle(device);
    }

    // Puts the document in place directly, past the revision check, so tests can start from any
    // revision, even one out of range.
    void storeOnServer(qint64 revision, const Json& value)
    {
        _server.documents[VelkMarketDrawings::documentKey(u"XAU_USD"_s)] = {revision, value};
    }

    // Version 1 is the format the session reads; the test for a newer format passes 2.
    static Json serverValue(const QList<NativeDrawingRef>& list, int version = 1)
    {
        Json items = Json::array();
        for (const NativeDrawingRef& item : list) {
            items.push_back(item->toJson());
        }
        return Json{{"version", version}, {"drawings", items}};
    }

    // Writes the file through a repository of its own on the device's folder, with no remote, so
    // it can run before open() and causes no requests.
    void keepOnDevice(Device& device, const QList<NativeDrawingRef>& list)
    {
        NativeMarketDrawingsKept kept;
        for (const NativeDrawingRef& item : list) {
            kept.drawings.append(NativeDrawingMap::of(*item));
        }
        NativeMarketDrawingsRepository files(nullptr, *_f.clock, device.root.path());
        awaitTask(AsyncStep::wait(files.writeKept(u"member-1"_s, u"XAU_USD"_s, kept, [] { return true; })));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_f.start()); }

    void init()
    {
        _f.reset();
        _f.signIn();
        _server = DocumentServer();
        // The handler looks at _server on each request, so flags a test sets later take effect at
        // once.
        _f.fake.onRequest([this](const RecordedRequest& request) { return _server.answer(request); });
    }

    // A sync that finishes after the workspace's client went away fails
    // like any other failed read or write instead of reaching a gone client.
    void aGoneClientFailsItsReadsAndWrites()
    {
        std::unique_ptr<VelkApi> api = _f.makeApi();
        VelkMarketDrawings remote(*api);
        // The client is destroyed while the remote still exists, which is the state a late sync
        // would find.
        api.reset();
        const auto readFailure = velk::testing::failureOf<VelkApiError>(remote.read(u"XAU_USD"_s));
        QVERIFY(readFailure);
        QCOMPARE(readFailure->message(), u"The workspace session has ended."_s);
        QVERIFY(velk::testing::failureOf<VelkApiError>(remote.write(u"XAU_USD"_s, 1, {})));
        // Both calls must fail before anything reaches the network.
        QVERIFY(_f.fake.requests().isEmpty());
    }

    // Both devices load at revision 0 before either saves. A's write makes the document revision
    // 1, so B's write on base 0 is refused; B merges and writes on base 1, giving 2.
    void twoDevicesSettleByRevision()
    {
        Device a;
        Device b;
        a.open(remote(), *_f.clock);
        b.open(remote(), *_f.clock);
        settle(a);
        settle(b);

        a.session->save(drawings({u"from-a"_s}));
        syncNow(a);
        b.session->save(drawings({u"from-b"_s}));
        syncNow(b);
        // B wrote on a stale base, got 409, read, merged and wrote both in one run.
        const auto& stored = _server.documents[VelkMarketDrawings::documentKey(u"XAU_USD"_s)];
        QCOMPARE(stored.revision, 2);
        QCOMPARE(stored.value["drawings"].size(), std::size_t(2));
        QCOMPARE(b.session->revision(), 2);
        QCOMPARE(idsOf(b.session->marketSet()), (QStringList{u"from-a"_s, u"from-b"_s}));

        // A still stands at revision 1. Being told of revision 2 makes it read without the clock
        // moving, and the merged set reaches its chart.
        a.session->refresh(2);
        settle(a);
        QCOMPARE(idsOf(a.handed.last()), (QStringList{u"from-a"_s, u"from-b"_s}));
        // A conflict that can be merged is settled without telling the user.
        QVERIFY(a.statuses.isEmpty() && b.statuses.isEmpty());
    }

    // The save comes straight after open(), before the device file has been loaded, so the two
    // sets have to be joined by id.
    void saveWhileLoadingJoinsTheDeviceFile()
    {
        Device device;
        keepOnDevice(device, {drawing(u"kept-1"_s), drawing(u"shared"_s, u"old"_s), drawing(u"kept-2"_s)});
        device.open(remote(), *_f.clock);
        device.session->save({drawing(u"shared"_s, u"new"_s), drawing(u"fresh"_s)});
        settle(device);
        const QList<NativeDrawingRef> set = device.handed.last();
        // The file's order is kept: the saved copy of "shared" replaces the old one in its place,
        // and the unknown "fresh" goes to the end, so 3 kept and 2 saved make 4.
        QCOMPARE(idsOf(set), (QStringList{u"kept-1"_s, u"shared"_s, u"kept-2"_s, u"fresh"_s}));
        QCOMPARE(set[1]->text(), u"new"_s);
    }

    // The device holds 1,000 drawings and the server one other, 1,001 together. The server's comes
    // first and stays, so one of the device's own is left out and the user is told.
    void mergeBeyondTheLimitIsTold()
    {
        Device device;
        QStringList local;
        for (int i = 0; i < 1000; ++i) {
            local.append(u"d"_s + QString::number(i));
        }
        keepOnDevice(device, drawings(local));
        storeOnServer(3, serverValue({drawing(u"server-only"_s)}));
        device.open(remote(), *_f.clock);
        settle(device);
        QCOMPARE(device.session->marketSet().size(), 1000);
        QCOMPARE(device.session->marketSet().first()->id(), u"server-only"_s);
        QCOMPARE(device.statuses,
                 QStringList{u"This market has reached its 1,000 drawing limit. 1 drawing of this device could not be added."_s});
    }

    // With 995 drawings kept, 10 offered ones find room for 5; the other 5 are counted in the
    // sentence. Offering the same list again must change nothing.
    void adoptionFillsTheRoomOnce()
    {
        Device device;
        QStringList local;
        for (int i = 0; i < 995; ++i) {
            local.append(u"d"_s + QString::number(i));
        }
        keepOnDevice(device, drawings(local));
        device.open(remote(), *_f.clock);
        settle(device);
        QStringList offered;
        for (int i = 0; i < 10; ++i) {
            offered.append(u"layout-"_s + QString::number(i));
        }
        device.session->adopt(drawings(offered));
        QCOMPARE(device.session->marketSet().size(), 1000);
        QCOMPARE(device.statuses,
                 QStringList{u"This market has reached its 1,000 drawing limit. 5 drawings of this device could not be added."_s});
        // The adopted drawings have to be synced and on disk before the counts and the file are
        // taken as a baseline, or leftover work would look like an effect of the second adopt().
        syncNow(device);
        const int handed = int(device.handed.size());
        const int calls = serverCalls();
        QVERIFY(awaitTask(device.session->flush()));
        const QByteArray file = [&] {
            QFile f(QDir(device.root.filePath(u"native-chart-drawings-v1"_s))
                        .filePath(NativeMarketDrawingsRepository::fileName(u"member-1"_s, u"XAU_USD"_s)));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        device.session->adopt(drawings(offered));
        QVERIFY(awaitTask(device.session->flush()));
        QCOMPARE(device.handed.size(), handed);
        QCOMPARE(serverCalls(), calls);
        QFile again(QDir(device.root.filePath(u"native-chart-drawings-v1"_s))
                        .filePath(NativeMarketDrawingsRepository::fileName(u"member-1"_s, u"XAU_USD"_s)));
        QVERIFY(again.open(QIODevice::ReadOnly));
        // Comparing the bytes shows that the second offer did not alter the device file either.
        QCOMPARE(again.readAll(), file);
    }

    void newerServerFormatBlocksTheSession()
    {
        storeOnServer(5, serverValue({drawing(u"a"_s)}, 2));
        Device device;
        device.open(remote(), *_f.clock);
        settle(device);
        const QString newer =
            u"These drawings were saved by a newer app. Update this app to keep drawings the same on every device."_s;
        QCOMPARE(device.statuses, QStringList{newer});
        QVERIFY(device.session->blocked());
        const int calls = serverCalls();
        // Once blocked, neither a save nor news of a higher revision may cause a request, and the
        // sentence is not repeated.
        device.session->save(drawings({u"b"_s}));
        syncNow(device);
        device.session->refresh(9);
        settle(device);
        QCOMPARE(serverCalls(), calls);
        QCOMPARE(device.statuses, QStringList{newer});
    }

    // Merged, the copy would hand the chart a set it cannot hold; the
    // device's own set stays as it was.
    void aServerCopyRepeatingAnIdIsUnreadable()
    {
        storeOnServer(5, serverValue({drawing(u"a"_s), drawing(u"a"_s, u"other"_s)}));
        Device device;
        keepOnDevice(device, {drawing(u"kept"_s)});
        device.open(remote(), *_f.clock);
        settle(device);
        QVERIFY(device.session->blocked());
        QCOMPARE(device.statuses.size(), 1);
        QCOMPARE(idsOf(device.session->marketSet()), QStringList{u"kept"_s});
        // Every list handed over is checked, not just the last, so a broken set shown only for a
        // moment would fail too.
        for (const QList<NativeDrawingRef>& handed : device.handed) {
            QCOMPARE(idsOf(handed), QStringList{u"kept"_s});
        }
        QCOMPARE(puts(), 0);
    }

    // Revisions are accepted from 0 to 2^53. The "read" column tells whether the session takes
    // over the stored revision or stays at 0.
    void revisionsBeyondTheRangeAreRefused_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("read");
        QTest::newRow("2^63 - 1") << std::numeric_limits<qint64>::max() << false;
        // The first value above the range, paired with the 2^53 row to pin the exact border.
        QTest::newRow("2^53 + 1") << (qint64(1) << 53) + 1 << false;
        QTest::newRow("-1") << qint64(-1) << false;
        // Read, but no write can follow it: base + 1 would leave the range.
        QTest::newRow("2^53") << (qint64(1) << 53) << true;
    }
    void revisionsBeyondTheRangeAreRefused()
    {
        QFETCH(qint64, stored);
        QFETCH(bool, read);
        storeOnServer(stored, serverValue({}));
        _server.omitRevision = true;
        Device device;
        device.open(remote(), *_f.clock);
        settle(device);
        QCOMPARE(device.session->revision(), read ? stored : 0);
        device.session->save(drawings({u"a"_s}));
        syncNow(device);
        // In every row the save stays on the device: either the read was refused, or the next
        // revision would be 2^53 + 1. The drawing is kept and no sentence is shown.
        QCOMPARE(puts(), 0);
        QCOMPARE(idsOf(device.session->marketSet()), QStringList{u"a"_s});
        QVERIFY(device.statuses.isEmpty());
    }

    // The session reads 7 and writes on that base. The reply names no revision, so it counts 7 + 1
    // = 8 itself, which matches what the server stored.
    void replyWithoutRevisionCountsOneUp()
    {
        storeOnServer(7, serverValue({}));
        _server.omitRevision = true;
        Device device;
        device.open(remote(), *_f.clock);
        settle(device);
        QCOMPARE(device.session->revision(), 7);
        device.session->save(drawings({u"a"_s}));
        syncNow(device);
        QCOMPARE(device.session->revision(), 8);
    }

    void refusalsHoldUntilTheSetChanges()
    {
        Device device;
        device.open(remote(), *_f.clock);
        settle(device);

        // Too large for the account: nothing is sent.
        QList<NativeDrawingRef> large;
        // 420 texts of 2,000 characters make 840,000 characters before any other field, enough for
        // the session to refuse the set before sending it.
        for (int i = 0; i < 420; ++i) {
            large.append(drawing(u"big-"_s + QString::number(i), QString(2000, u'x')));
        }
        device.session->save(large);
        syncNow(device);
        QCOMPARE(puts(), 0);
        QCOMPARE(device.statuses.size(), 1);
        QVERIFY(device.statuses.last().startsWith(u"These drawings are too large to keep on your account"_s));

        // Refused by the service: its sentence; an unchanged save sends nothing, a changed one sends.
        _server.maxBodyBytes = 100;
        // A changed set lifts the earlier refusal, so this one is sent. Even a single drawing
        // exceeds 100 bytes, so the server answers 413 and its own sentence is shown.
        device.session->save(drawings({u"a"_s}));
        syncNow(device);
        QCOMPARE(puts(), 1);
        QCOMPARE(device.statuses.last(), u"Those drawings are too large for the service."_s);
        device.session->save(drawings({u"a"_s}));
        syncNow(device);
        QCOMPARE(puts(), 1);
        device.session->save(drawings({u"a"_s, u"b"_s}));
        syncNow(device);
        // The second attempt is refused as well; what counts is that the changed set was sent.
        QCOMPARE(puts(), 2);
    }

    // A flush has to finish once the device file is written, even when the server never replies.
    void flushWaitsForTheDeviceNotTheServer()
    {
        Device device;
        device.open(remote(), *_f.clock);
        settle(device);
        _server.holdWrites = true;
        device.session->save(drawings({u"a"_s}));
        QVERIFY(awaitTask(device.session->flush()));
        // The flush started the delayed sync, whose write the server holds unanswered.
        QVERIFY(device.session->syncing());
        Device reader;
        // A second repository on the same folder, without a remote, reads what is really on disk
        // rather than what the session holds in memory.
        reader.repository = std::make_unique<NativeMarketDrawingsRepository>(nullptr, *_f.clock, device.root.path());
        const auto kept = awaitTask(reader.repository->readKept(u"member-1"_s, u"XAU_USD"_s));
        QVERIFY(kept);
        QCOMPARE(idsOf(kept->drawings), QStringList{u"a"_s});
        QVERIFY(QTest::qWaitFor([&] { return puts() == 1; }, 5000));
    }

    // Disposing must send the waiting change at once, without the clock moving. The server refuses
    // it for its size, which would give a sentence in an open session, but none may reach the
    // chart now.
    void disposeSendsWaitingChangesSilently()
    {
        Device device;
        device.open(remote(), *_f.clock);
        settle(device);
        _server.maxBodyBytes = 100;
        device.session->save(drawings({u"a"_s}));
        const auto session = device.session;
        session->dispose();
        QVERIFY(QTest::qWaitFor([&] { return puts() == 1 && !session->syncing(); }, 5000));
        QVERIFY(device.statuses.isEmpty());
    }
};

} // namespace

// Q_OBJECT is used in a class defined in this source file, so the generated .moc has to be
// included here, after the class is complete.
VELK_TEST_GUILESS_MAIN(TestMarketDrawingsSync)
#include "test_market_drawings_sync.moc"
