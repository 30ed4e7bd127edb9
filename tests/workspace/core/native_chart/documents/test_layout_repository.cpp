/*
 * Tests the repository that keeps native chart documents as files, one per chart identity, and the
 * analysis view built on it. Writes go through a bounded queue and return a step, which the tests
 * await to learn the outcome; a caller's predicate can call off a write at several points. Reads
 * return a document, nothing, or a failure with a fixed sentence. An analysis chart is looked up
 * under its own file, then under a live broker binding, and, unless it belongs to the owner alone,
 * by a scan of the folder for one earlier match. Each test works in its own temporary root.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/layout_repository.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using velk::Json;
using velk::testing::awaitTask;
using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestLayoutRepository : public QObject {
    Q_OBJECT

    static NativeChartIdentity analysisChart(const QString& account = u"acc-7"_s, const QString& timeframe = u"M5"_s)
    {
        // An empty `account` gives the owner's own analysis chart, for which ownerOnlyAnalysis()
        // is true and accountId() is a reserved name.
        return NativeChartIdentity::analysis(u"member-1"_s, u"XAU_USD"_s, timeframe, account, u"3"_s);
    }

    // A live broker binding of the analysis chart's account.
    static NativeChartIdentity brokerChart(
        const QString& login = u"5001"_s, const QString& session = u"3"_s, const QString& account = u"acc-7"_s)
    {
        return NativeChartIdentity(u"member-1"_s, account, u"XAU_USD"_s, u"M5"_s, session, login, u"Velk-Live"_s);
    }

    static NativeChartDocumentRef documentFor(
        const NativeChartIdentity& identity, const QString& drawingId = u"d1"_s, const QString& text = {})
    {
        // A document carries owner, account, symbol and timeframe but no login, server or session.
        // The analysis chart and a broker chart of one account therefore get documents with the
        // same identity fields, which is what lets an analysis chart take over a broker chart's
        // file.
        NativeChartDocumentFields fields;
        fields.owner = identity.owner();
        fields.account = identity.accountId();
        fields.symbol = identity.instrument();
        fields.timeframe = identity.timeframe();
        fields.drawings = { NativeDrawing::create(
            drawingId, u"trend_line"_s, { NativeAnchor(60, 100), NativeAnchor(120, 101) }, { .text = text }) };
        return NativeChartDocument::create(std::move(fields));
    }

    static QString pathOf(const NativeLayoutRepository& repository, const NativeChartIdentity& identity)
    {
        return QDir(NativeLayoutRepository::folderPath(repository.root()))
            .filePath(NativeLayoutRepository::fileName(identity));
    }

    static QByteArray bytesOf(const QString& path)
    {
        // A file that cannot be opened reads as empty, so comparisons against this need expected
        // bytes that are not empty.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void put(const QString& path, const QByteArray& bytes)
    {
        // Writes straight to the path, past the repository's queue and checks, so that tests can
        // plant files the repository itself would refuse to write.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // The sentence of the failure a step or task ended with, or "no failure".
    static QString failureOf(std::shared_ptr<AsyncStep> step)
    {
        // Waits until the queue has dealt with the write. Only a ChartError becomes text; another
        // exception passes on to the caller.
        try {
            awaitTask(AsyncStep::wait(std::move(step)));
        } catch (const ChartError& failure) {
            return failure.message();
        }
        return u"no failure"_s;
    }

    template <typename T> static QString failureOf(QCoro::Task<T> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const ChartError& failure) {
            return failure.message();
        }
        return u"no failure"_s;
    }

    static void written(
        NativeLayoutRepository& repository, const NativeChartIdentity& identity, const NativeChartDocumentRef& document)
    {
        QCOMPARE(failureOf(repository.write(identity, document, [] { return true; })), u"no failure"_s);
    }

    static QString drawingIdOf(const NativeChartDocumentRef& document)
    {
        return document && !document->drawings().isEmpty() ? document->drawings().first()->id() : u"none"_s;
    }

    static int modeOf(const QString& path)
    {
        // The mask keeps the permission bits along with set-id and sticky bits, so a comparison
        // with 0600 fails if any extra bit is set. -1 means the path could not be examined.
        struct stat info { };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

    static QStringList temporaryFiles(const NativeLayoutRepository& repository)
    {
        // QDir leaves out names that start with a dot unless Hidden is given, so a temporary file
        // with such a name would otherwise go unnoticed.
        return QDir(NativeLayoutRepository::folderPath(repository.root()))
            .entryList({ u"*.tmp"_s }, QDir::Files | QDir::Hidden | QDir::System);
    }

private Q_SLOTS:
    void namesFilesByTheSixTexts()
    {
        // The key is a JSON array in the order owner, account, login, server, symbol, timeframe,
        // which differs from the order of the constructor's arguments. The session "s1" is left
        // out, and É stays as plain UTF-8 without an escape.
        const NativeChartIdentity identity(
            u"o\"w\\n"_s, u"acc-7"_s, u"XAU_USD"_s, u"M5"_s, u"s1"_s, u"5001"_s, u"Velk-Été"_s);
        const QByteArray byHand = u"[\"o\\\"w\\\\n\",\"acc-7\",\"5001\",\"Velk-Été\",\"XAU_USD\",\"M5\"]"_s.toUtf8();
        QCOMPARE(NativeLayoutRepository::fileKey(identity), byHand);
        QCOMPARE(NativeLayoutRepository::fileName(identity),
            QString::fromLatin1(QCryptographicHash::hash(byHand, QCryptographicHash::Sha256).toHex()) + u".json"_s);

        // A new session of the same login has to find the same file, while another login or
        // another server has to get its own.
        const QString base = NativeLayoutRepository::fileName(brokerChart());
        QCOMPARE(NativeLayoutRepository::fileName(brokerChart(u"5001"_s, u"another session"_s)), base);
        QVERIFY(NativeLayoutRepository::fileName(brokerChart(u"5002"_s)) != base);
        QVERIFY(NativeLayoutRepository::fileName(
                    NativeChartIdentity(u"member-1"_s, u"acc-7"_s, u"XAU_USD"_s, u"M5"_s, u"3"_s, u"5001"_s, u"Demo"_s))
            != base);
    }

    void writesAndReadsBack()
    {
        QTemporaryDir root;
        NativeLayoutRepository repository(root.path());
        const NativeChartIdentity identity = brokerChart();
        // A chart that was never saved reads as nothing and not as a failure.
        QVERIFY(!awaitTask(repository.read(identity)));

        const NativeChartDocumentRef document = documentFor(identity, u"first"_s);
        written(repository, identity, document);
        const QString path = pathOf(repository, identity);
        QCOMPARE(bytesOf(path), document->encode());
        // The file is readable and writable by its owner alone, and the folder is open to its
        // owner alone.
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(NativeLayoutRepository::folderPath(root.path())), 0700);
        QCOMPARE(drawingIdOf(awaitTask(repository.read(identity))), u"first"_s);

        // A second write replaces the file in place.
        written(repository, identity, documentFor(identity, u"second"_s));
        QCOMPARE(drawingIdOf(awaitTask(repository.read(identity))), u"second"_s);
        QVERIFY(temporaryFiles(repository).isEmpty());
        QCOMPARE(awaitTask(repository.layoutFile(brokerChart(u"5001"_s, u"other"_s))), path);
    }

    void refusesWritesAsFailedSteps()
    {
        QTemporaryDir root;
        NativeLayoutRepository repository(root.path());
        const NativeChartIdentity identity = brokerChart();
        written(repository, identity, documentFor(identity, u"kept"_s));
        const QByteArray kept = bytesOf(pathOf(repository, identity));

        // Nothing is thrown at the call; the step carries the refusal.
        std::shared_ptr<AsyncStep> foreign
            = repository.write(identity, documentFor(analysisChart(u"acc-8"_s)), [] { return true; });
        QCOMPARE(failureOf(foreign), u"Native chart identity changed before save"_s);

        NativeChartDocumentFields huge;
        huge.owner = identity.owner();
        huge.account = identity.accountId();
        huge.symbol = identity.instrument();
        huge.timeframe = identity.timeframe();
        for (int i = 0; i < 1000; ++i) {
            // The texts alone come to 1000 * 2000 = 2,000,000 bytes, before ids, anchors and field
            // names are added. create() accepts such a document, so the refusal comes from
            // write().
            huge.drawings.append(NativeDrawing::create(
                u"d"_s + QString::number(i), u"text"_s, { NativeAnchor(60, 1) }, { .text = QString(2000, u'x') }));
        }
        QCOMPARE(failureOf(repository.write(identity, NativeChartDocument::create(huge), [] { return true; })),
            u"Native chart is too large to save"_s);
        // The refusals leave the earlier file byte for byte as it was and hold no place in the
        // queue.
        QCOMPARE(bytesOf(pathOf(repository, identity)), kept);
        QCOMPARE(repository.queuedWrites(), 0);
    }

    void queuesWritesInOrder()
    {
        QTemporaryDir root;
        NativeLayoutRepository repository(root.path());
        // The fourth write's target is a folder, so its rename fails.
        const NativeChartIdentity blocked = brokerChart(u"4444"_s);
        // Making a folder inside the target path turns the target itself into a folder that is not
        // empty, which a file cannot be renamed over.
        QVERIFY(QDir().mkpath(pathOf(repository, blocked) + u"/inside"_s));

        QStringList started;
        QList<std::shared_ptr<AsyncStep>> steps;
        for (int i = 0; i < 8; ++i) {
            const NativeChartIdentity identity = i == 3 ? blocked : brokerChart(u"500"_s + QString::number(i));
            const QString name = QString::number(i);
            bool noted = false;
            steps.append(
                repository.write(identity, documentFor(identity, u"w"_s + name), [&started, name, noted]() mutable {
                    // The repository asks the predicate more than once per write, so each closure
                    // keeps its own flag and notes its name the first time only. `started` is held
                    // by reference and has to outlive the steps, which are all awaited below.
                    if (!noted) {
                        started.append(name);
                        noted = true;
                    }
                    return true;
                }));
        }
        // All eight count as queued before any is awaited. They fill the queue, so the ninth is
        // refused rather than made to wait.
        QCOMPARE(repository.queuedWrites(), 8);
        const NativeChartIdentity ninth = brokerChart(u"5009"_s);
        QCOMPARE(failureOf(repository.write(ninth, documentFor(ninth), [] { return true; })),
            u"Native chart save queue is full"_s);

        QStringList outcomes;
        for (const std::shared_ptr<AsyncStep>& step : steps) {
            outcomes.append(failureOf(step) == u"no failure"_s ? u"ok"_s : u"failed"_s);
        }
        // The writes start in the order they were asked for, and the failure of write 3 neither
        // stops nor fails the four behind it.
        QCOMPARE(started, QStringList({ u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s }));
        QCOMPARE(outcomes, QStringList({ u"ok"_s, u"ok"_s, u"ok"_s, u"failed"_s, u"ok"_s, u"ok"_s, u"ok"_s, u"ok"_s }));
        QCOMPARE(repository.queuedWrites(), 0);
        // The failed rename left its folder and no temporary file.
        QVERIFY(QFileInfo(pathOf(repository, blocked) + u"/inside"_s).isDir());
        QVERIFY(temporaryFiles(repository).isEmpty());

        // The chart refused for a full queue can be saved once the queue has drained.
        written(repository, ninth, documentFor(ninth, u"late"_s));
        QCOMPARE(drawingIdOf(awaitTask(repository.read(ninth))), u"late"_s);
    }

    void predicateGuardsEveryStep_data()
    {
        QTest::addColumn<int>("trueAnswers");
        QTest::newRow("false at once") << 0;
        QTest::newRow("false before writing") << 1;
        QTest::newRow("false before the rename") << 2;
        QTest::newRow("true throughout") << 3;
    }

    void predicateGuardsEveryStep()
    {
        QFETCH(int, trueAnswers);
        QTemporaryDir root;
        NativeLayoutRepository repository(root.path());
        const NativeChartIdentity identity = brokerChart();
        written(repository, identity, documentFor(identity, u"before"_s));

        int asked = 0;
        const NativeChartDocumentRef next = documentFor(identity, u"after"_s);
        // The predicate says yes `trueAnswers` times and then no. With 1, the first question gets
        // yes (0 < 1) and the second no (1 < 1), so it was asked twice. A write called off this
        // way ends without a failure, so the caller cannot tell it from a finished one by the step
        // alone.
        QCOMPARE(failureOf(repository.write(identity, next, [&] { return asked++ < trueAnswers; })), u"no failure"_s);
        // Asking stops at the first no, and three questions are the most: 0 gives 1, 1 gives 2, 2
        // gives 3, and 3 gives min(4, 3) = 3.
        QCOMPARE(asked, std::min(trueAnswers + 1, 3));
        QCOMPARE(drawingIdOf(awaitTask(repository.read(identity))), trueAnswers == 3 ? u"after"_s : u"before"_s);
        // This matters most for the row that says no before the rename, where the new content has
        // to be cleared away again.
        QVERIFY(temporaryFiles(repository).isEmpty());
    }

    void refusesLinks()
    {
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        NativeLayoutRepository repository(root.path());
        const NativeChartIdentity identity = brokerChart();
        const NativeChartIdentity analysis = analysisChart();

        // A link at the file's place.
        const QString target = elsewhere.filePath(u"target.json"_s);
        // The target holds a document that fits this identity, so the link is the only ground for
        // refusing the read.
        put(target, documentFor(identity)->encode());
        QVERIFY(QDir().mkpath(NativeLayoutRepository::folderPath(root.path())));
        QVERIFY(QFile::link(target, pathOf(repository, identity)));
        QCOMPARE(failureOf(repository.read(identity)), u"Native chart file must not be a link"_s);
        QCOMPARE(failureOf(repository.write(identity, documentFor(identity, u"new"_s), [] { return true; })),
            u"Native chart file must not be a link"_s);
        // The write neither followed the link into the target nor replaced the link with a file.
        QCOMPARE(bytesOf(target), documentFor(identity)->encode());
        QVERIFY(QFileInfo(pathOf(repository, identity)).isSymLink());

        // A link at the folder's place.
        QTemporaryDir linked;
        QVERIFY(QFile::link(elsewhere.path(), NativeLayoutRepository::folderPath(linked.path())));
        NativeLayoutRepository behindLink(linked.path());
        const QString directoryIsLink = u"Native chart directory must not be a link"_s;
        QCOMPARE(failureOf(behindLink.read(identity)), directoryIsLink);
        QCOMPARE(failureOf(behindLink.readAnalysis(analysis, identity)), directoryIsLink);
        QCOMPARE(failureOf(behindLink.write(identity, documentFor(identity), [] { return true; })), directoryIsLink);
        // The refused write has put nothing into the folder behind the link; only the file planted
        // above is there.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList({ u"target.json"_s }));
    }

    void readRefusesWhatItCannotTrust()
    {
        QTemporaryDir root;
        NativeLayoutRepository repository(root.path());
        const NativeChartIdentity identity = brokerChart();
        const QString path = pathOf(repository, identity);

        // The sentence names the storage bound and not the content, although 2,000,001 spaces are
        // no document either: the size decides first.
        put(path, QByteArray(2'000'001, ' '));
        QCOMPARE(failureOf(repository.read(identity)), u"Saved native chart exceeds its storage bound"_s);
        // A well-formed document of account acc-8 under the file name of acc-7. The name alone
        // does not prove whose chart it is, so read() compares the content with the identity, and
        // it leaves the refused file in place.
        put(path, documentFor(brokerChart(u"5001"_s, u"3"_s, u"acc-8"_s))->encode());
        QCOMPARE(failureOf(repository.read(identity)), u"Native chart owner or schema differs"_s);
        QVERIFY(QFile::exists(path));
    }

    void readAnalysisPrefersOwnThenLiveBinding()
    {
        QTemporaryDir root;
        NativeLayoutRepository repository(root.path());
        // readAnalysis() takes an analysis identity as its first argument; a broker chart there is
        // refused before any lookup.
        QCOMPARE(
            failureOf(repository.readAnalysis(brokerChart(), std::nullopt)), u"Analysis layout namespace required"_s);

        // The owner's own analysis chart: no scan, so a broken matching file
        // elsewhere in the folder plays no part.
        const NativeChartIdentity own = analysisChart(QString());
        QVERIFY(own.ownerOnlyAnalysis());
        const NativeChartIdentity ownBroker(
            u"member-1"_s, own.accountId(), u"XAU_USD"_s, u"M5"_s, u"3"_s, u"5001"_s, u"Velk-Live"_s);
        // A name of 64 hexadecimal digits makes this a candidate for the scan.
        // scanRefusesWhatItCannotRestore() shows the same kind of content failing the lookup of an
        // account's chart, while here the answer is simply nothing.
        put(QDir(NativeLayoutRepository::folderPath(root.path())).filePath(QString(64, u'a') + u".json"_s),
            R"({"schema":1,"owner":"member-1","account":"@quenzar-owner-analysis","symbol":"XAU_USD",)"
            R"("timeframe":"M5","drawings":[{"id":1}],"studies":[]})");
        QVERIFY(!awaitTask(repository.readAnalysis(own, std::nullopt)));

        written(repository, ownBroker, documentFor(own, u"bound"_s));
        // An empty session marks a binding that is not live. It is passed over even though its
        // file exists, because the session is no part of the file name.
        const NativeChartIdentity noLiveScope(
            u"member-1"_s, own.accountId(), u"XAU_USD"_s, u"M5"_s, QString(), u"5001"_s, u"Velk-Live"_s);
        QVERIFY(!awaitTask(repository.readAnalysis(own, noLiveScope)));
        QCOMPARE(drawingIdOf(awaitTask(repository.readAnalysis(own, ownBroker))), u"bound"_s);
        // A binding of another timeframe is not this chart's.
        QVERIFY(!awaitTask(repository.readAnalysis(analysisChart(QString(), u"H1"_s), ownBroker)));

        // Both files exist from here on, and the chart's own file comes before that of the
        // binding.
        written(repository, own, documentFor(own, u"own"_s));
        QCOMPARE(drawingIdOf(awaitTask(repository.readAnalysis(own, ownBroker))), u"own"_s);
    }

    void scanFindsOneEarlierBinding()
    {
        QTemporaryDir root;
        NativeLayoutRepository repository(root.path());
        const NativeChartIdentity analysis = analysisChart();
        const QString folder = NativeLayoutRepository::folderPath(root.path());

        // Passed over: another chart's file, a non-JSON file, a big file and
        // a matching file under a name that is no candidate.
        written(repository, brokerChart(u"7001"_s, u"3"_s, u"acc-9"_s),
            documentFor(brokerChart(u"7001"_s, u"3"_s, u"acc-9"_s)));
        put(QDir(folder).filePath(QString(64, u'b') + u".json"_s), "not json");
        // The spaces keep the document valid and matching, so it is passed over for its size
        // alone. Here an oversized file is skipped, whereas read() fails on one.
        put(QDir(folder).filePath(QString(64, u'c') + u".json"_s),
            documentFor(analysis, u"big"_s, QString(1000, u'x')).get()->encode() + QByteArray(2'000'001, ' '));
        // The scan considers names of 64 hexadecimal digits with .json; "notes" is not one, so its
        // matching content is not looked at.
        put(QDir(folder).filePath(u"notes.json"_s), documentFor(analysis, u"notes"_s)->encode());
        QVERIFY(!awaitTask(repository.readAnalysis(analysis, std::nullopt)));

        const NativeChartIdentity earlier = brokerChart(u"5001"_s);
        written(repository, earlier, documentFor(earlier, u"earlier"_s));
        const QString earlierPath = pathOf(repository, earlier);
        // Bytes and time are taken before the lookup to show that it only reads: the earlier file
        // is not rewritten, and no copy appears under the analysis chart's own name.
        const QByteArray before = bytesOf(earlierPath);
        const QDateTime modified = QFileInfo(earlierPath).lastModified();
        QCOMPARE(drawingIdOf(awaitTask(repository.readAnalysis(analysis, std::nullopt))), u"earlier"_s);
        QCOMPARE(bytesOf(earlierPath), before);
        QCOMPARE(QFileInfo(earlierPath).lastModified(), modified);
        QVERIFY(!QFile::exists(pathOf(repository, analysis)));

        // A second match cannot be chosen safely.
        const NativeChartIdentity other = brokerChart(u"5002"_s);
        // Logins 5001 and 5002 have separate files whose documents both match the analysis chart
        // in owner, account, symbol and timeframe. The lookup refuses to pick one and keeps both.
        written(repository, other, documentFor(other, u"other"_s));
        QCOMPARE(failureOf(repository.readAnalysis(analysis, std::nullopt)),
            u"Several previous native charts match this account. Reconnect the original broker account to "
            "choose the correct saved chart. Original files are retained."_s);
        QVERIFY(QFile::exists(earlierPath) && QFile::exists(pathOf(repository, other)));
    }

    void scanRefusesWhatItCannotRestore()
    {
        QTemporaryDir root;
        NativeLayoutRepository repository(root.path());
        const NativeChartIdentity analysis = analysisChart();
        const QString folder = NativeLayoutRepository::folderPath(root.path());

        // Matching owner, account, symbol and timeframe, but a drawing the
        // document refuses.
        const QByteArray broken = R"({"schema":1,"owner":"member-1","account":"acc-7","symbol":"XAU_USD",)"
                                  R"("timeframe":"M5","drawings":[{"id":1}],"studies":[]})";
        const QString brokenPath = QDir(folder).filePath(QString(64, u'd') + u".json"_s);
        put(brokenPath, broken);
        QCOMPARE(failureOf(repository.readAnalysis(analysis, std::nullopt)),
            u"A previous native chart could not be restored safely. The original file is retained; reconnect its "
            "original account or review its saved layout."_s);
        QCOMPARE(bytesOf(brokenPath), broken);
        // The broken file has to go first, so that the cases below turn on the number of
        // candidates alone.
        QVERIFY(QFile::remove(brokenPath));

        // 501 candidate names, none of them matching.
        for (int i = 0; i < 501; ++i) {
            // The index in hexadecimal, padded with zeros to 64 digits, gives each file a distinct
            // candidate name: 10 becomes 63 zeros and an "a".
            put(QDir(folder).filePath(QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')) + u".json"_s), "{}");
        }
        QCOMPARE(failureOf(repository.readAnalysis(analysis, std::nullopt)),
            u"Too many previous native charts to resolve automatically. Reconnect the original account to "
            "restore its chart."_s);
        // Without file 0 there are 500 candidates, which the scan accepts. It finds no match and
        // returns nothing, so the limit lies between 500 and 501 and counts names, whether or not
        // their content matches.
        QVERIFY(
            QFile::remove(QDir(folder).filePath(QStringLiteral("%1").arg(0, 64, 16, QLatin1Char('0')) + u".json"_s)));
        QVERIFY(!awaitTask(repository.readAnalysis(analysis, std::nullopt)));
    }

    void analysisViewReadsWithTheBindingOfTheMoment()
    {
        QTemporaryDir root;
        auto repository = std::make_shared<NativeLayoutRepository>(root.path());
        std::optional<NativeChartIdentity> binding;
        int asked = 0;
        // The callback reads `binding` and `asked` by reference. They are declared before the view
        // and so outlive it.
        NativeAnalysisLayoutRepository view(repository, [&] {
            ++asked;
            return binding;
        });
        const NativeChartIdentity own = analysisChart(QString());
        const NativeChartIdentity live(
            u"member-1"_s, own.accountId(), u"XAU_USD"_s, u"M5"_s, u"3"_s, u"5001"_s, u"Velk-Live"_s);
        // A write through the view lands at the path the shared repository uses for the same
        // identity.
        QCOMPARE(failureOf(view.write(live, documentFor(own, u"live"_s), [] { return true; })), u"no failure"_s);
        QVERIFY(QFile::exists(pathOf(*repository, live)));

        QVERIFY(!awaitTask(view.read(own)));
        // The first read found nothing because no binding was set, though the file was already
        // there. Setting the binding now changes the answer of the same view, so it keeps no
        // binding from its construction.
        binding = live;
        QCOMPARE(drawingIdOf(awaitTask(view.read(own))), u"live"_s);
        // One question for each read and none for the write.
        QCOMPARE(asked, 2);
    }
};

} // namespace

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included here, after the
// full class definition it depends on.
VELK_TEST_GUILESS_MAIN(TestLayoutRepository)
#include "test_layout_repository.moc"
