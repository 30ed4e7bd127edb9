/*
 * Checks the path from chosen files to media ready for a post: the choice, the capped read, the
 * preparation and the limits learned by the media book, with a refusal turned into a notice. init
 * installs a fake picker and a fake video preparer, and cleanup takes them out again. A test sets
 * the picker's files, the preparer's result and the limits before it calls pickFeedPhotos or
 * pickFeedVideo, then compares picks, notice and counters. Photos are real PNG files; videos are
 * small MP4 files put together from boxes.
 */
#include "tests/support/mp4_writer.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_video.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/service/velk_api_error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtTest>

#include <sys/stat.h>

// Json is used as a test data column, and those values are stored as QVariant, which needs the
// type registered.
Q_DECLARE_METATYPE(velk::Json)

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;
namespace mp4 = velk::testing::mp4;

// Answers the pick with fixed files and counts the questions.
class FakeFeedPicker final : public FeedMediaPicker {
public:
    QStringList files;
    QList<int> asked;
    // Returns every file whatever the number asked for, so keeping to the limit is left to the
    // code under test.
    QCoro::Task<QStringList> photos(int most) override
    {
        asked.append(most);
        // Copied: co_return would move a member's value out.
        QStringList chosen = files;
        co_return chosen;
    }
    QCoro::Task<std::optional<QString>> video() override
    {
        asked.append(1);
        // An empty list plays the user who closes the dialog without choosing.
        if (files.isEmpty()) {
            co_return std::nullopt;
        }
        co_return files.constFirst();
    }
};

// Gives a scripted video for each preparation and counts them.
class FakeVideoPreparer final : public chat::ChatVideoPreparer {
public:
    chat::ChatOutgoing result;
    // Zero shows that a file was refused before any preparation began.
    int prepared = 0;
    QCoro::Task<chat::ChatOutgoing> prepare(QString, QString name, std::function<void(double)> onProgress) override
    {
        ++prepared;
        // Exactly one report, which lets the tests compare the whole list of progress values.
        onProgress(0.5);
        // Works on a copy, so the scripted result stays as the test set it and can be compared
        // later.
        chat::ChatOutgoing out = result;
        out.name = name;
        co_return out;
    }
};

class FeedMediaPicksTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Shared, because the installed picker and the test use the same object: the test changes
    // files and reads asked while the code holds it.
    std::shared_ptr<FakeFeedPicker> picker;
    std::shared_ptr<FakeVideoPreparer> preparer;
    // Made anew for each test; replacing it deletes the earlier folder and its files.
    std::unique_ptr<QTemporaryDir> folder;

    FeedMediaBook& book() { return FeedMediaBook::of(*f.store); }
    void limits(Json media)
    {
        // The book ignores limits that arrive without a pass, so one is added here.
        media["pass"] = "p1";
        book().learn(Json{{"media", media}});
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }
    static QByteArray picture(int side, bool noisy = false)
    {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        if (noisy) {
            // A fixed seed gives the same picture on each run. Noise hardly compresses, which
            // makes the encoded file large.
            QRandomGenerator random(7);
            for (int y = 0; y < side; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < side; ++x) {
                    line[x] = random.generate() | 0xFF000000u;
                }
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        return bytes;
    }
    // A prepared video whose file names a 1280 × 720 track and `seconds`.
    static chat::ChatOutgoing video(qint64 seconds, qsizetype mediaBytes = 100)
    {
        // Width, height and duration are left unset here, so the code under test has to take them
        // from the boxes.
        chat::ChatOutgoing out;
        out.kind = QStringLiteral("video");
        out.mime = QStringLiteral("video/mp4");
        // The header counts 1000 units a second, so 20 seconds are written as 20,000. The "where"
        // in udta stands for user data that must not survive.
        out.bytes = mp4::box("ftyp", "isom") + mp4::box("moov", mp4::mvhd(0, 1000, quint64(seconds) * 1000)
                                                                   + mp4::trak(mp4::tkhd(0, 1280, 720)) + mp4::box("udta", "where"))
            + mp4::box("mdat", QByteArray(mediaBytes, 'v'));
        out.thumbnail = QByteArray("thumb");
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Runs before each data row too, so limits learned in one row do not carry over and the rows
    // "by default" see the defaults.
    void init()
    {
        f.reset();
        f.signIn();
        folder = std::make_unique<QTemporaryDir>();
        picker = std::make_shared<FakeFeedPicker>();
        setFeedMediaPicker(picker);
        preparer = std::make_shared<FakeVideoPreparer>();
        chat::setChatVideoPreparer(preparer);
    }
    void cleanup()
    {
        resetFeedMediaPicker();
        chat::resetChatVideoPreparer();
    }

    void photosTakeOnlyAsManyAsAsked()
    {
        for (int i = 1; i <= 4; ++i) {
            picker->files << write(QStringLiteral("p%1.png").arg(i), picture(8 * i));
        }
        // The picker offers four files although three are asked for; the fourth must be left out.
        const FeedPicks picks = awaitTask(pickFeedPhotos(*f.store, 3));
        QCOMPARE(picker->asked, QList<int>{3});
        QCOMPARE(picks.notice, QString());
        QCOMPARE(picks.picked.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const chat::ChatOutgoing& out = picks.picked.at(i).outgoing;
            // The picks keep the order of the files, and the name takes the ending of the prepared
            // format.
            QCOMPARE(out.name, QStringLiteral("p%1.jpg").arg(i + 1));
            QCOMPARE(out.width, std::optional<int>(8 * (i + 1)));
            // For a photo the preview is the very data that will be sent; no separate thumbnail is
            // made.
            QCOMPARE(picks.picked.at(i).preview(), std::optional<QByteArray>(out.bytes));
            QVERIFY(!picks.picked.at(i).uploaded);
        }
    }

    void refusedPhotosBecomeTheNotice_data()
    {
        QTest::addColumn<qint64>("imageBytes");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("notice");
        // 8 × 2,000,000 is 16,000,000, and the file below is one byte longer. The notice gives the
        // limit itself: 2,000,000 / 1,048,576 is about 1.9.
        QTest::newRow("file over 8 × the limit, unread") << qint64(2'000'000) << "huge"
                                                         << "A photo was too large. The limit is 1.9 MB.";
        // The limit in the notice is rounded up: 250,000 / 1024 is about 244.1, shown as 245 KB.
        QTest::newRow("prepared over the limit") << qint64(250'000) << "noisy"
                                                 << "A photo was too large. The limit is 245 KB.";
        QTest::newRow("not a picture") << qint64(8'388'608) << "text" << "A picture could not be read, so it was left out.";
        QTest::newRow("a FIFO") << qint64(8'388'608) << "fifo" << "A picture could not be read, so it was left out.";
        QTest::newRow("a folder") << qint64(8'388'608) << "folder" << "A picture could not be read, so it was left out.";
        QTest::newRow("a missing file") << qint64(8'388'608) << "missing" << "A picture could not be read, so it was left out.";
    }
    void refusedPhotosBecomeTheNotice()
    {
        QFETCH(qint64, imageBytes);
        QFETCH(QString, refused);
        limits(Json{{"imageBytes", imageBytes}});
        QString path = folder->filePath(refused);
        if (refused == u"huge") {
            // A picture at its start, and sparse beyond it: had it been read
            // and prepared, it would pass.
            write(refused, picture(4));
            QFile file(path);
            QVERIFY(file.resize(16'000'001));
        } else if (refused == u"noisy") {
            // 600 × 600 noisy pixels take about 1.1 MB, under 8 × 250,000, so this file is read
            // and only the prepared picture is over the limit.
            write(refused, picture(600, true));
        } else if (refused == u"text") {
            write(refused, "hello");
        } else if (refused == u"fifo") {
            // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a
            // reader that did not check the file type would hang.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (refused == u"folder") {
            QVERIFY(QDir(folder->path()).mkdir(refused));
        }
        // The refused file stands between two good ones, to show that it neither ends the run nor
        // takes its neighbours along.
        picker->files = {write(QStringLiteral("a.png"), picture(10)), path, write(QStringLiteral("b.png"), picture(12))};
        const FeedPicks picks = awaitTask(pickFeedPhotos(*f.store, 4));
        QTEST(picks.notice, "notice");
        QCOMPARE(picks.picked.size(), 2);
        QCOMPARE(picks.picked.at(1).outgoing.name, QStringLiteral("b.jpg"));
    }

    void readingStopsAtTheCap()
    {
        // A file that grew after its size was read is refused like a large one;
        // without refusal, only the bytes asked for are read.
        const QString path = write(QStringLiteral("f.gif"), QByteArray(1000, 'g'));
        // The file has 1000 bytes, one over the cap. With refusal on, no part of it is handed out.
        QCOMPARE(readFeedFile(path, 999, true).outcome, FeedFileRead::Outcome::tooLarge);
        QVERIFY(readFeedFile(path, 999, true).bytes.isEmpty());
        const FeedFileRead some = readFeedFile(path, 10, false);
        QCOMPARE(some.outcome, FeedFileRead::Outcome::read);
        QCOMPARE(some.bytes, QByteArray(10, 'g'));
        // A file of exactly the cap is accepted.
        QCOMPARE(readFeedFile(path, 1000, true).bytes.size(), 1000);
        // A device that never ends is refused for not being a regular file, even though ten bytes
        // could be read from it.
        QCOMPARE(readFeedFile(QStringLiteral("/dev/zero"), 10, false).outcome, FeedFileRead::Outcome::unreadable);
    }

    void videos_data()
    {
        QTest::addColumn<bool>("story");
        QTest::addColumn<Json>("media");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("notice");
        // An empty notice stands for success here: the test then expects one pick and checks its
        // fields.
        QTest::newRow("post within limits") << false << Json::object() << qint64(20) << QString();
        QTest::newRow("story of 31 s at 30 s")
            << true << Json{{"storyVideoMs", 30'000}} << qint64(31)
            << "A story video runs up to 30 seconds. Trim it, or share it as a post.";
        QTest::newRow("story of 61 s by default")
            << true << Json::object() << qint64(61) << "A story video runs up to 60 seconds. Trim it, or share it as a post.";
        // 360 s against the default of 300 s. A limit of whole minutes is worded in minutes, while
        // the next row's 45 s stays in seconds.
        QTest::newRow("post of 6 minutes by default") << false << Json::object() << qint64(360) << "A video runs up to 5 minutes.";
        QTest::newRow("post limit under a minute") << false << Json{{"videoMs", 45'000}} << qint64(46)
                                                   << "A video runs up to 45 seconds.";
        // The duration is judged before the size.
        QTest::newRow("long and large") << false << Json{{"videoMs", 10'000}, {"videoBytes", 10}} << qint64(11)
                                        << "A video runs up to 10 seconds.";
        // The raw file has 9 bytes and passes the first check; the prepared one is over 200. The
        // limit is rounded up, so the notice says 1 KB and not 0.
        QTest::newRow("prepared over the bytes") << false << Json{{"videoBytes", 200}} << qint64(5)
                                                 << "This video is too large. The limit is 1 KB.";
        // A story is measured by its own byte limit. If the 10 bytes for posts applied, this row
        // would fail.
        QTest::newRow("story over its bytes") << true << Json{{"storyVideoBytes", 2'000'000}, {"videoBytes", 10}} << qint64(5) << QString();
    }
    void videos()
    {
        QFETCH(bool, story);
        QFETCH(Json, media);
        QFETCH(qint64, seconds);
        QFETCH(QString, notice);
        limits(media);
        preparer->result = video(seconds);
        picker->files = {write(QStringLiteral("clip.mov"), "raw video")};
        QList<double> progress;
        const FeedPicks picks = awaitTask(pickFeedVideo(*f.store, [&](double p) { progress << p; }, story));
        QCOMPARE(picks.notice, notice);
        // The preparer's report reaches the caller unchanged, also when the video is refused
        // afterwards.
        QCOMPARE(progress, QList<double>{0.5});
        QCOMPARE(picks.picked.size(), notice.isEmpty() ? 1 : 0);
        if (notice.isEmpty()) {
            const chat::ChatOutgoing& out = picks.picked.first().outgoing;
            QCOMPARE(out.kind, QStringLiteral("video"));
            QCOMPARE(out.name, QStringLiteral("clip.mov"));
            // The preparer gave no duration, so this value was read from the movie header; the
            // size below comes from the track header.
            QCOMPARE(out.durationMs, std::optional<qint64>(seconds * 1000));
            QCOMPARE(out.width, std::optional<int>(1280));
            QCOMPARE(out.height, std::optional<int>(720));
            // Scrubbing must keep the length. The media data lies behind the scrubbed box, and
            // offsets into it would be wrong if anything moved.
            QCOMPARE(out.bytes.size(), preparer->result.bytes.size());
            QVERIFY(!out.bytes.contains("where")); // the user data was scrubbed
            QCOMPARE(picks.picked.first().preview(), std::optional<QByteArray>("thumb"));
        }
    }

    void preparersValuesWinOverTheFile()
    {
        preparer->result = video(20);
        // Contradicts the 1280 × 720 and the 20,000 ms in the file, so the checks show which
        // source is used. The file only fills in what the preparer left out.
        preparer->result.width = 720;
        preparer->result.height = 1280;
        preparer->result.durationMs = 19'990;
        const FeedPicked picked = awaitTask(prepareFeedVideo(QStringLiteral("x"), QStringLiteral("x.mp4"), [](double) {}));
        QCOMPARE(picked.outgoing.width, std::optional<int>(720));
        QCOMPARE(picked.outgoing.durationMs, std::optional<qint64>(19'990));
    }

    void videosThatCannotGoOn_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("prepared");
        // 16 × 1000 is 16,000 and the file has 16,001 bytes. It is refused by its size alone,
        // before the preparer is called.
        QTest::newRow("over 16 × the limit") << "huge" << "This video is too large." << 0;
        QTest::newRow("a FIFO") << "fifo" << "This video could not be prepared. Try another one." << 0;
        QTest::newRow("two moov boxes") << "twice" << "This video could not be prepared. Try another one." << 1;
        // The track header says 0 × 0 and the preparer names no size either, so there is nothing
        // to fall back on.
        QTest::newRow("no size anywhere") << "audio" << "This video could not be prepared. Try another one." << 1;
    }
    void videosThatCannotGoOn()
    {
        QFETCH(QString, file);
        limits(Json{{"videoBytes", 1000}});
        preparer->result = video(5);
        QString path = folder->filePath(file);
        if (file == u"huge") {
            write(file, QByteArray(16'001, 'v'));
        } else if (file == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (file == u"twice") {
            // The content does not matter, since the fake preparer ignores the path. The file only
            // has to exist and be small enough.
            write(file, "v");
            preparer->result.bytes = mp4::box("moov", mp4::mvhd(0, 1000, 5000)) + mp4::box("moov", mp4::mvhd(0, 1000, 5000));
        } else {
            write(file, "v");
            preparer->result.bytes = mp4::box("moov", mp4::mvhd(0, 1000, 5000) + mp4::trak(mp4::tkhd(0, 0, 0)));
        }
        picker->files = {path};
        const FeedPicks picks = awaitTask(pickFeedVideo(*f.store, [](double) {}));
        QTEST(picks.notice, "notice");
        QVERIFY(picks.picked.isEmpty());
        QTEST(preparer->prepared, "prepared");
    }

    void aCancelledChoiceSaysNothing()
    {
        // The picker has no files here. Closing the dialog is not an error, so neither a notice
        // nor a pick may come back.
        QVERIFY(awaitTask(pickFeedVideo(*f.store, [](double) {})).notice.isEmpty());
        const FeedPicks photos = awaitTask(pickFeedPhotos(*f.store, 4));
        QVERIFY(photos.notice.isEmpty() && photos.picked.isEmpty());
        QCOMPARE(preparer->prepared, 0);
    }
};

VELK_TEST_MAIN(FeedMediaPicksTest)
#include "test_feed_media_picks.moc"
