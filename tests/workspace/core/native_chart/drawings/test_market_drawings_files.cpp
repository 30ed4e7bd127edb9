/*
 * Exercises the per-owner, per-market drawing files on disk, then the merge and comparison of
 * drawing sets held in memory. Each disk test makes its own temporary root, builds a store on it,
 * waits for its tasks with awaitTask, and compares either the record read back or the raw bytes.
 * The helpers give drawings of one fixed shape, so that id and text are enough to tell two of them
 * apart. Hand-written files go to the path that the store itself would use for the same owner and
 * market, so reads find them.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/drawings/market_drawings.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/platform/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::testing::awaitTask;
using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestMarketDrawingsFiles : public QObject {
    Q_OBJECT

    static NativeDrawingMapRef drawingMap(const QString& id, double price = 100, const QString& text = {})
    {
        // The result of create is dereferenced unchecked, so id and anchors must form a valid
        // trend line. Equal arguments give equal content, which the merge rows depend on when they
        // call a drawing unchanged.
        return NativeDrawingMap::of(*NativeDrawing::create(
            id, u"trend_line"_s, {NativeAnchor(60, price), NativeAnchor(120, price + 1)}, {.text = text}));
    }

    static QStringList ids(const NativeDrawingMaps& maps)
    {
        QStringList list;
        for (const NativeDrawingMapRef& map : maps) {
            // A drawing "a" with text "x" is listed as "a+x", and one without text as plain "a".
            // The default "" covers maps that have no text key. The merge rows use the same
            // notation for input and result.
            list.append(map->id() + (map->json().value("text", "").empty()
                                         ? QString()
                                         : u"+"_s + QString::fromStdString(map->json().value("text", ""))));
        }
        return list;
    }

    // The folder name must match the one the store uses below its root. Otherwise prepared files
    // would never be read and the permission and link checks would look at the wrong place.
    static QString folderOf(const QTemporaryDir& root) { return root.filePath(u"native-chart-drawings-v1"_s); }

    static QString pathOf(const QTemporaryDir& root, const QString& owner, const QString& market)
    {
        return QDir(folderOf(root)).filePath(NativeMarketDrawingsRepository::fileName(owner, market));
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // QFile does not create missing directories, so the folder has to exist before the open.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // Truncate lets a test write the same path twice, as the size test does. The bytes reach
        // the disk at the latest when the QFile is destroyed on return, before the store reads
        // them.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        // A missing file and an empty one both give an empty array, so callers compare with
        // content that is not empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList leftovers(const QTemporaryDir& root)
    {
        // A store that finishes a write, or gives one up, must leave no .tmp file behind. A folder
        // that does not exist also lists as empty.
        return QDir(folderOf(root)).entryList({u"*.tmp"_s}, QDir::Files);
    }

    // Shared by the stores of all tests in this class; no test moves it.
    velk::platform::ManualClock _clock;

    std::unique_ptr<NativeMarketDrawingsRepository> repository(const QTemporaryDir& root)
    {
        // The first argument stays null because these tests use just readKept, writeKept and the
        // static fileName.
        return std::make_unique<NativeMarketDrawingsRepository>(nullptr, _clock, root.path());
    }

    static NativeMarketDrawingsKept record(const QStringList& drawingIds)
    {
        // Fills the drawings alone; synced, revision and adopted keep their defaults unless the
        // test sets them afterwards.
        NativeMarketDrawingsKept kept;
        for (const QString& id : drawingIds) {
            kept.drawings.append(drawingMap(id));
        }
        return kept;
    }

private Q_SLOTS:
    void fileNamesHashTheJsonPair()
    {
        // One exact name is pinned, because any change to how it is computed would leave files
        // already on disk unfound.
        QCOMPARE(NativeMarketDrawingsRepository::fileName(u"m1"_s, u"XAU_USD"_s),
                 u"0857ecab56756e11fa75e0560a7fb194e4ef5c5b8ec2c7f22e1e27bd7d6e55d0.json"_s);
        // Joined with a plain colon, both pairs would read "a:b:c" and two markets would share a
        // file. The name must therefore depend on where the owner ends and the symbol begins.
        QVERIFY(NativeMarketDrawingsRepository::fileName(u"a"_s, u"b:c"_s)
                != NativeMarketDrawingsRepository::fileName(u"a:b"_s, u"c"_s));
    }

    void writesAndReadsTheRecord()
    {
        QTemporaryDir root;
        auto store = repository(root);
        NativeMarketDrawingsKept kept = record({u"a"_s, u"b"_s});
        // synced differs from drawings on purpose: one id against two, so a mix-up of the two
        // lists shows in the read below.
        kept.synced = NativeDrawingMaps{drawingMap(u"a"_s)};
        kept.revision = 4;
        kept.adopted = {u"x"_s, u"y"_s};
        // The last argument is a predicate that tells whether the write is still wanted; here it
        // stays true throughout.
        awaitTask(AsyncStep::wait(store->writeKept(u"m1"_s, u"XAU_USD"_s, kept, [] { return true; })));
        const QString path = pathOf(root, u"m1"_s, u"XAU_USD"_s);
        const QByteArray text = fileBytes(path);
        // The raw text is compared, not parsed JSON, so the order of the leading keys and the
        // compact form are part of what is checked.
        QVERIFY(text.startsWith(R"({"schema":1,"owner":"m1","symbol":"XAU_USD","revision":4,"synced":[{)"));
        QVERIFY(text.endsWith(R"(,"adopted":["x","y"]})"));
        // In Qt's permission flags 0x0077 covers the group and other bits, so nobody but the owner
        // may have any access to the file.
        QCOMPARE(QFile(path).permissions() & 0x0077, QFileDevice::Permissions());
        // Qt reports the owner bits a second time as user bits when the current user owns the
        // folder, hence both sets.
        QCOMPARE(QFile(folderOf(root)).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser | QFileDevice::ExeUser);

        const auto read = awaitTask(store->readKept(u"m1"_s, u"XAU_USD"_s));
        QVERIFY(read);
        QCOMPARE(ids(read->drawings), (QStringList{u"a"_s, u"b"_s}));
        QCOMPARE(ids(*read->synced), QStringList{u"a"_s});
        QCOMPARE(read->revision, 4);
        QCOMPARE(read->adopted, (QStringList{u"x"_s, u"y"_s}));
        QVERIFY(leftovers(root).isEmpty());
    }

    void readsStoredShapes_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("expected");
        // Appended to {"schema":1,"owner":"m1","symbol":"XAU_USD","drawings":[]
        QTest::newRow("adopted with others") << QByteArray(R"(,"adopted":["a",7,"a","b"]})") << u"adopted a,b"_s;
        // A null synced reads as absent, which is not the same as an empty set; the next row has
        // the empty set and shows "synced 0".
        QTest::newRow("synced null") << QByteArray(R"(,"synced":null,"revision":3})") << u"synced none, revision 3"_s;
        // A revision that is not a whole number falls back to 0, without rounding to 3 or 4 and
        // without failing the read.
        QTest::newRow("fractional revision") << QByteArray(R"(,"synced":[],"revision":3.5})")
                                             << u"synced 0, revision 0"_s;
        QTest::newRow("revision of text") << QByteArray(R"(,"revision":"3"})") << u"synced none, revision 0"_s;
        // A bad element in synced fails the whole read, while in adopted the stray 7 is dropped
        // and the repeated "a" is kept once.
        QTest::newRow("synced element not an object") << QByteArray(R"(,"synced":[1]})") << u"failed"_s;
    }

    void readsStoredShapes()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QString, expected);
        QTemporaryDir root;
        // The opening part leaves the object unclosed; each tail adds its own keys and the closing
        // brace.
        writeFile(pathOf(root, u"m1"_s, u"XAU_USD"_s),
                  QByteArray(R"({"schema":1,"owner":"m1","symbol":"XAU_USD","drawings":[])") + tail);
        QString seen;
        try {
            // The temporary store lives until the end of this full expression, so it is still
            // there while awaitTask waits.
            const auto read = awaitTask(repository(root)->readKept(u"m1"_s, u"XAU_USD"_s));
            QVERIFY(read);
            // The adopted row compares the adopted list alone; the other rows compare synced and
            // revision.
            if (tail.contains("adopted")) {
                seen = u"adopted "_s + read->adopted.join(u',');
            } else {
                seen = u"synced "_s + (read->synced ? QString::number(read->synced->size()) : u"none"_s)
                    + u", revision "_s + QString::number(read->revision);
            }
        } catch (const std::exception&) {
            // The failing row expects an exception of some kind, not a particular type or message.
            seen = u"failed"_s;
        }
        QCOMPARE(seen, expected);
    }

    void foreignOrBrokenFilesAreReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        // False stands for a file that parses but is not a record for this market, so the read
        // gives nothing. True stands for content that makes the read throw.
        QTest::addColumn<bool>("fails");
        QTest::newRow("schema 2") << QByteArray(R"({"schema":2,"owner":"m1","symbol":"XAU_USD","drawings":[]})") << false;
        // The file sits at the path for m1 but names m2 inside, so a matching file name alone is
        // not enough.
        QTest::newRow("other owner") << QByteArray(R"({"schema":1,"owner":"m2","symbol":"XAU_USD","drawings":[]})")
                                     << false;
        QTest::newRow("no drawings") << QByteArray(R"({"schema":1,"owner":"m1","symbol":"XAU_USD"})") << false;
        QTest::newRow("broken JSON") << QByteArray(R"({"schema":1,)") << true;
        QTest::newRow("drawing that does not read")
            << QByteArray(R"({"schema":1,"owner":"m1","symbol":"XAU_USD","drawings":[{"id":"a"}]})") << true;
    }

    void foreignOrBrokenFilesAreReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, fails);
        QTemporaryDir root;
        const QString path = pathOf(root, u"m1"_s, u"XAU_USD"_s);
        writeFile(path, content);
        auto store = repository(root);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(store->readKept(u"m1"_s, u"XAU_USD"_s)));
        } else {
            QVERIFY(!awaitTask(store->readKept(u"m1"_s, u"XAU_USD"_s)));
        }
        // Reading must not repair or delete what it refuses: in both cases the bytes stay until a
        // write replaces them.
        QCOMPARE(fileBytes(path), content);
        awaitTask(AsyncStep::wait(store->writeKept(u"m1"_s, u"XAU_USD"_s, record({u"a"_s}), [] { return true; })));
        QCOMPARE(ids(awaitTask(store->readKept(u"m1"_s, u"XAU_USD"_s))->drawings), QStringList{u"a"_s});
    }

    void sizeCapIsCheckedBeforeReading()
    {
        QTemporaryDir root;
        const QString path = pathOf(root, u"m1"_s, u"XAU_USD"_s);
        QByteArray text = R"({"schema":1,"owner":"m1","symbol":"XAU_USD","drawings":[]})";
        // Trailing spaces are legal JSON whitespace, so the padded file still parses and is
        // exactly maxFileBytes long. That size is accepted.
        text.append(QByteArray(NativeMarketDrawingsFiles::maxFileBytes - text.size(), ' '));
        writeFile(path, text);
        auto store = repository(root);
        QVERIFY(awaitTask(store->readKept(u"m1"_s, u"XAU_USD"_s)));
        writeFile(path, text + ' ');
        // One more space keeps the JSON valid, so the size alone can turn the result into nothing.
        // Being too large is not reported as an exception.
        QVERIFY(!awaitTask(store->readKept(u"m1"_s, u"XAU_USD"_s)));
    }

    void symbolicLinksMeanNoFile()
    {
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        // A linked file: reads give nothing and writes leave the link's target alone.
        auto store = repository(root);
        const QString path = pathOf(root, u"m1"_s, u"XAU_USD"_s);
        QDir().mkpath(folderOf(root));
        const QString target = elsewhere.filePath(u"target.json"_s);
        writeFile(target, R"({"schema":1,"owner":"m1","symbol":"XAU_USD","drawings":[]})");
        // QFile::link takes the target first, so the store's path becomes the link and the valid
        // record lies elsewhere. A read that followed the link would return that record.
        QVERIFY(QFile::link(target, path));
        QVERIFY(!awaitTask(store->readKept(u"m1"_s, u"XAU_USD"_s)));
        awaitTask(AsyncStep::wait(store->writeKept(u"m1"_s, u"XAU_USD"_s, record({u"a"_s}), [] { return true; })));
        QCOMPARE(fileBytes(target), QByteArray(R"({"schema":1,"owner":"m1","symbol":"XAU_USD","drawings":[]})"));

        // A linked folder.
        QTemporaryDir linkedRoot;
        // Here the file name is ordinary and the folder above it is the link, so checking the file
        // alone would not be enough.
        QVERIFY(QFile::link(elsewhere.path(), folderOf(linkedRoot)));
        auto linked = repository(linkedRoot);
        // The refused write has to finish without throwing; the next line then proves that nothing
        // went through the link.
        awaitTask(AsyncStep::wait(linked->writeKept(u"m1"_s, u"XAU_USD"_s, record({u"a"_s}), [] { return true; })));
        QVERIFY(!QFile::exists(QDir(elsewhere.path()).filePath(NativeMarketDrawingsRepository::fileName(u"m1"_s, u"XAU_USD"_s))));
        QVERIFY(!awaitTask(linked->readKept(u"m1"_s, u"XAU_USD"_s)));
    }

    void failedWriteKeepsTheQueueGoing()
    {
        QTemporaryDir root;
        auto store = repository(root);
        // A directory in the file's place makes the rename fail.
        const QString blocked = pathOf(root, u"m1"_s, u"XAU_USD"_s);
        QVERIFY(QDir().mkpath(blocked));
        // Both writes are started before either is awaited, so the second is already waiting when
        // the first fails.
        const auto first = store->writeKept(u"m1"_s, u"XAU_USD"_s, record({u"a"_s}), [] { return true; });
        const auto second = store->writeKept(u"m1"_s, u"EUR_USD"_s, record({u"b"_s}), [] { return true; });
        // The error reaches the caller of the failed write alone; the second task must still
        // complete normally.
        QVERIFY_THROWS_EXCEPTION(ChartStateError, awaitTask(AsyncStep::wait(first)));
        awaitTask(AsyncStep::wait(second));
        QVERIFY(QFileInfo(blocked).isDir());
        // The temporary file of the failed rename has to be removed as well, not just that of the
        // good write.
        QVERIFY(leftovers(root).isEmpty());
        QCOMPARE(ids(awaitTask(store->readKept(u"m1"_s, u"EUR_USD"_s))->drawings), QStringList{u"b"_s});
    }

    void overtakenWritesDoNothing()
    {
        QTemporaryDir root;
        auto store = repository(root);
        int generation = 1;
        // The predicate holds generation by reference and sees its current value whenever it is
        // asked. Both tasks are awaited below, before generation goes out of scope.
        const auto first = store->writeKept(u"m1"_s, u"XAU_USD"_s, record({u"old"_s}),
                                            [&generation] { return generation == 1; });
        generation = 2;
        const auto second = store->writeKept(u"m1"_s, u"XAU_USD"_s, record({u"new"_s}),
                                             [&generation] { return generation == 2; });
        // Being overtaken is not an error, so the first task completes without an exception
        // although its predicate is now false.
        awaitTask(AsyncStep::wait(first));
        awaitTask(AsyncStep::wait(second));
        QCOMPARE(ids(awaitTask(store->readKept(u"m1"_s, u"XAU_USD"_s))->drawings), QStringList{u"new"_s});
        QVERIFY(leftovers(root).isEmpty());
    }

    void mergeByDrawingId_data()
    {
        // base is the set both sides started from. Comparing each side with it tells a deletion
        // from an addition: an id in base that one side lacks was deleted there, an id absent from
        // base was added.
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("remote");
        QTest::addColumn<QStringList>("merged");
        // "id+text": the text marks a changed version of the drawing.
        QTest::newRow("both add") << QStringList{} << QStringList{u"a"_s} << QStringList{u"b"_s}
                                  << QStringList{u"b"_s, u"a"_s};
        // An untouched copy on the other side does not bring a deleted drawing back; the mirrored
        // row follows.
        QTest::newRow("deleted here, unchanged there")
            << QStringList{u"a"_s, u"b"_s} << QStringList{u"b"_s} << QStringList{u"a"_s, u"b"_s} << QStringList{u"b"_s};
        QTest::newRow("deleted there, unchanged here")
            << QStringList{u"a"_s, u"b"_s} << QStringList{u"a"_s, u"b"_s} << QStringList{u"b"_s} << QStringList{u"b"_s};
        // A change outweighs a deletion, whichever side made it, so edited work is not lost.
        QTest::newRow("deleted here, changed there")
            << QStringList{u"a"_s} << QStringList{} << QStringList{u"a+x"_s} << QStringList{u"a+x"_s};
        QTest::newRow("deleted there, changed here")
            << QStringList{u"a"_s} << QStringList{u"a+y"_s} << QStringList{} << QStringList{u"a+y"_s};
        // With edits on both sides the local version wins and the drawing appears once.
        QTest::newRow("changed on both sides")
            << QStringList{u"a"_s} << QStringList{u"a+local"_s} << QStringList{u"a+remote"_s} << QStringList{u"a+local"_s};
        QTest::newRow("changed there only")
            << QStringList{u"a"_s} << QStringList{u"a"_s} << QStringList{u"a+remote"_s} << QStringList{u"a+remote"_s};
    }

    void mergeByDrawingId()
    {
        QFETCH(QStringList, base);
        QFETCH(QStringList, local);
        QFETCH(QStringList, remote);
        QFETCH(QStringList, merged);
        const auto maps = [](const QStringList& list) {
            NativeDrawingMaps out;
            for (const QString& item : list) {
                const QStringList parts = item.split(u'+');
                // value(1) gives an empty string when the item has no plus sign, where parts[1]
                // would assert. The price is the same for all, so text is the one thing that can
                // differ.
                out.append(drawingMap(parts[0], 100, parts.value(1)));
            }
            return out;
        };
        const NativeDrawingSetMerge result = mergeNativeDrawingSets(maps(base), maps(local), maps(remote));
        QCOMPARE(ids(result.drawings), merged);
        QCOMPARE(result.overflow, 0);
    }

    void setsCompareCanonically()
    {
        const NativeDrawingMapRef a = drawingMap(u"a"_s);
        // The same drawing with its keys in another order and an extra key.
        Json shuffled = Json::object();
        // The copy matters because rbegin and rend must come from the same object.
        const Json original = a->json();
        for (auto it = original.rbegin(); it != original.rend(); ++it) {
            shuffled[it.key()] = it.value();
        }
        shuffled["extra"] = 1;
        // Built straight from JSON, not through NativeDrawing::create, so the extra key stays in
        // the map.
        const auto twin = std::make_shared<const NativeDrawingMap>(shuffled);
        const NativeDrawingMapRef b = drawingMap(u"b"_s);
        QVERIFY(sameNativeDrawingSet({a, b}, {twin, b}));
        // The same members in another order make a different set.
        QVERIFY(!sameNativeDrawingSet({a, b}, {b, a}));
        // A map that does not read is equal to no readable one.
        const auto broken = std::make_shared<const NativeDrawingMap>(decodeJson(R"({"id":"a"})"));
        // The broken map has the same id as the readable one, so matching ids do not suffice for
        // equality.
        QVERIFY(!sameNativeDrawingSet({a}, {broken}));
        // One and three cover the singular and plural wording.
        QCOMPARE(nativeDrawingLimitSentence(1),
                 u"This market has reached its 1,000 drawing limit. 1 drawing of this device could not be added."_s);
        QCOMPARE(nativeDrawingLimitSentence(3),
                 u"This market has reached its 1,000 drawing limit. 3 drawings of this device could not be added."_s);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestMarketDrawingsFiles)
#include "test_market_drawings_files.moc"
