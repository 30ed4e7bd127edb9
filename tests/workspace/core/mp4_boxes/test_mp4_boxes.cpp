/*
 * Tests cleanMp4, which blanks metadata boxes inside an MP4 held in memory and reports its
 * duration and display size. Files are put together from small box builders, changed in place, and
 * compared with a copy taken before. A file is either refused and left exactly as it was, or
 * cleaned at unchanged length with facts returned; a fact that can't be read is empty and does not
 * cause a refusal.
 */
#include "tests/support/mp4_writer.h"
#include "tests/support/test_main.h"
#include "workspace/core/mp4_boxes/mp4_boxes.h"

#include <QtTest>

using namespace velk::testing::mp4;
using velk::workspace::cleanMp4;
using velk::workspace::Mp4Facts;

Q_DECLARE_METATYPE(std::optional<qint64>)

class Mp4BoxesTest : public QObject {
    Q_OBJECT

private:
    // The bytes of a scrubbed box: its size field, "free" and zeros.
    static QByteArray scrubbed(const QByteArray& box)
    {
        // A size field of 1 means that the real size follows the type as 64 bits. The header is
        // then 16 bytes long and the extra 8 are kept, so the box still measures the same.
        const qsizetype header = box.mid(0, 4) == be32(1) ? 16 : 8;
        return box.left(4) + QByteArray("free") + box.mid(8, header - 8) + QByteArray(box.size() - header, '\0');
    }

private Q_SLOTS:
    void scrubsMetadataInPlaceAndReadsTheFacts()
    {
        const QByteArray ftyp = box("ftyp", "isom\0\0\0\0");
        const QByteArray meta = box("meta", QByteArray(12, 'm'));
        // This udta sits in mdia, one level below the track's own children, while the audio track
        // has a meta directly inside it. The pair marks how deep the scrubbing goes.
        const QByteArray video = trak(tkhd(0, 1280, 720) + box("mdia", box("udta", "deep")));
        const QByteArray audio = trak(tkhd(0, 0, 0) + box("meta", "trackmeta"));
        const QByteArray moov = box("moov", mvhd(1, 90'000, 450'000) + meta + audio + video);
        const QByteArray mdat = box("mdat", QByteArray(64, 'x'));
        const QByteArray uuid = box("uuid", QByteArray(24, 'u'));
        QByteArray file = ftyp + moov + mdat + uuid;
        const QByteArray before = file;

        const std::optional<Mp4Facts> facts = cleanMp4(file);
        QVERIFY(facts);
        // 450,000 units at 90,000 per second are 5 seconds.
        QCOMPARE(facts->durationMs, std::optional<qint64>(5000));
        QCOMPARE(facts->width, std::optional<int>(1280));
        QCOMPARE(facts->height, std::optional<int>(720));
        // Sample tables in an MP4 point to media by absolute file offset, so a box that shrank or
        // vanished would leave them pointing at the wrong bytes.
        QCOMPARE(file.size(), before.size());

        // The audio track's meta, moov's meta and the top-level uuid read "free"
        // with zeroed bodies; the udta one level deeper in the track stays.
        QByteArray expected = before;
        // Searches the untouched copy, so an earlier replacement can't affect a later search. The
        // position also holds in expected because scrubbed() keeps the length.
        const auto replace = [&](const QByteArray& part, qsizetype from) {
            const qsizetype at = before.indexOf(part, from);
            QVERIFY(at >= 0);
            expected.replace(at, part.size(), scrubbed(part));
        };
        replace(meta, ftyp.size());
        replace(box("meta", "trackmeta"), ftyp.size());
        replace(uuid, ftyp.size() + moov.size() + mdat.size());
        QCOMPARE(file, expected);
        QVERIFY(file.contains(box("udta", "deep")));
    }

    void cleaningTwiceChangesNothingMore()
    {
        QByteArray file = box("moov", mvhd(0, 600, 6300) + box("udta", "x")) + box("mdat", "media");
        QVERIFY(cleanMp4(file));
        const QByteArray once = file;
        // The second run must accept what the first one wrote and find nothing more to do.
        QVERIFY(cleanMp4(file));
        QCOMPARE(file, once);
    }

    // Many rows put a meta box ahead of the fault, so code that scrubbed while still walking would
    // have altered the file before refusing it. The structure has to be checked in full first.
    void refusedFilesStayUntouched_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray moov = box("moov", mvhd(0, 600, 6300) + box("udta", "x"));
        const QByteArray meta = box("meta", "m");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no moov") << meta + box("mdat", "x");
        QTest::newRow("two moov") << moov + moov;
        // Less than the 8 bytes that size and type take up by themselves.
        QTest::newRow("box of size 4") << meta + moov + be32(4) + QByteArray("abcd");
        // Seven bytes are one too few for another box header.
        QTest::newRow("trailing bytes") << meta + moov + QByteArray(7, '\0');
        QTest::newRow("box past the end") << meta + moov + be32(100) + QByteArray("mdat");
        // A child whose size runs past moov's end, into the next box.
        QTest::newRow("moov child past moov")
            << meta + box("moov", be32(40) + QByteArray("udta") + QByteArray(8, 'u')) + box("mdat", QByteArray(40, 'x'));
        // Three stray bytes follow tkhd. Children must fill a track exactly, just as boxes must
        // fill the file.
        QTest::newRow("track that does not tile")
            << meta + box("moov", mvhd(0, 600, 6300) + trak(tkhd(0, 10, 10) + QByteArray(3, 'z')));
        // The high word 2,097,152 is 2^21, so with a low word of 0 the size is 2^21 × 2^32 = 2^53.
        QTest::newRow("large size above 2^53") << meta + moov + be32(1) + QByteArray("mdat") + be32(2'097'152) + be32(0);
        // The size field promises 64 bits, but only four bytes follow.
        QTest::newRow("large size header cut") << meta + moov + be32(1) + QByteArray("mdat") + be32(0);
        // The long header alone takes 16 bytes, so a size of 15 can't be right.
        QTest::newRow("large size below its header") << meta + moov + be32(1) + QByteArray("mdat") + be64(15);
        // The body of free is what remains after moov's header, the 108-byte mvhd box and its own
        // header, which puts moov one byte over 8 MiB.
        QTest::newRow("moov of 8388609 bytes") << meta + box("moov", mvhd(0, 600, 6300) + box("free", QByteArray(8'388'609 - 8 - 108 - 8, '\0')));
    }
    void refusedFilesStayUntouched()
    {
        QFETCH(QByteArray, file);
        const QByteArray before = file;
        QVERIFY(!cleanMp4(file));
        QCOMPARE(file, before);
    }

    void acceptedLayouts()
    {
        // A last box of size 0 runs to the end; the 64-bit size form is read.
        QByteArray open = box("moov", mvhd(0, 600, 6300)) + be32(0) + QByteArray("mdat") + QByteArray(30, 'x');
        QVERIFY(cleanMp4(open));
        QByteArray large = largeBox("moov", mvhd(0, 600, 6300)) + largeBox("meta", "m");
        QVERIFY(cleanMp4(large));
        // The box has 16 bytes of header and 1 of body, and its 64-bit size must survive the
        // scrub.
        QCOMPARE(large.right(1 + 16), scrubbed(largeBox("meta", "m")));
        // A moov of exactly 8 MiB passes.
        QByteArray biggest = box("moov", mvhd(0, 600, 6300) + box("free", QByteArray(8'388'608 - 8 - 108 - 8, '\0')));
        QCOMPARE(biggest.size(), 8'388'608);
        QVERIFY(cleanMp4(biggest));
    }

    // Milliseconds are duration × 1000 / timescale, rounded to the nearest with halves going up:
    // 6300 × 1000 / 600 = 10,500, and 1000 / 400 = 2.5 becomes 3.
    void durations_data()
    {
        QTest::addColumn<QByteArray>("movie");
        QTest::addColumn<std::optional<qint64>>("durationMs");
        QTest::newRow("600 / 6300") << mvhd(0, 600, 6300) << std::optional<qint64>(10'500);
        QTest::newRow("timescale 400, duration 1") << mvhd(0, 400, 1) << std::optional<qint64>(3);
        QTest::newRow("half rounds up") << mvhd(0, 2000, 1) << std::optional<qint64>(1);
        // 1000 / 2001 is just below 0.5. The 0 it rounds to is a real result, unlike a stored
        // duration of 0, which gives no value.
        QTest::newRow("just under a half") << mvhd(0, 2001, 1) << std::optional<qint64>(0);
        // All ones in the duration field mean that the duration is unknown.
        QTest::newRow("all bits set") << mvhd(0, 600, 4'294'967'295ULL) << std::optional<qint64>();
        QTest::newRow("zero duration") << mvhd(0, 600, 0) << std::optional<qint64>();
        QTest::newRow("zero timescale") << mvhd(0, 0, 6300) << std::optional<qint64>();
        // 2^62 × 1000 does not fit 64 bits: an exact product shows the result
        // is beyond the range, where a wrapped one would give a small number.
        QTest::newRow("2^62 at timescale 1") << mvhd(1, 1, 1ULL << 62) << std::optional<qint64>();
        // The product overflows 64 bits but the quotient fits, so a large intermediate alone must
        // not empty the result.
        QTest::newRow("2^62 at timescale 1000") << mvhd(1, 1000, 1ULL << 62) << std::optional<qint64>(qint64(1) << 62);
        // 2^60 / 90 leaves a remainder of 46, more than half of 90, so the last digit goes up from
        // 7 to 8.
        QTest::newRow("2^60 at 90 kHz") << mvhd(1, 90'000, 1ULL << 60) << std::optional<qint64>(12'810'238'940'076'078LL);
        QTest::newRow("above the signed range") << mvhd(1, 1, 1ULL << 63) << std::optional<qint64>();
        // A version 1 body needs 32 bytes to reach the end of its duration and a version 0 body
        // needs 20, so this row and the next are each one byte short.
        QTest::newRow("version 1 body of 31 bytes") << box("mvhd", QByteArray(1, '\1') + QByteArray(30, '\0')) << std::optional<qint64>();
        QTest::newRow("version 0 body of 19 bytes") << box("mvhd", QByteArray(19, '\0')) << std::optional<qint64>();
        // The last usable header decides. The row after this shows that an unusable one does not
        // erase an earlier result.
        QTest::newRow("a later valid header wins") << mvhd(0, 600, 6300) + mvhd(0, 1000, 2000) << std::optional<qint64>(2000);
        QTest::newRow("a later empty header keeps") << mvhd(0, 600, 6300) + mvhd(0, 0, 0) << std::optional<qint64>(10'500);
    }
    void durations()
    {
        QFETCH(QByteArray, movie);
        QByteArray file = box("moov", movie);
        const std::optional<Mp4Facts> facts = cleanMp4(file);
        QVERIFY(facts);
        QTEST(facts->durationMs, "durationMs");
    }

    // An expected size of 0 stands for no value, since the test reads width and height with
    // value_or(0).
    void displaySizes_data()
    {
        QTest::addColumn<QByteArray>("tracks");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // With the last argument set, the stored 1920 × 1080 is reported with its sides swapped.
        QTest::newRow("portrait phone video") << trak(tkhd(0, 1920, 1080, true)) << 1080 << 1920;
        QTest::newRow("version 1") << trak(tkhd(1, 640, 480)) << 640 << 480;
        QTest::newRow("audio first, then video") << trak(tkhd(0, 0, 0)) + trak(tkhd(0, 320, 240)) << 320 << 240;
        // The first track that has a size decides, the reverse of durations, where a later header
        // wins.
        QTest::newRow("first video track wins") << trak(tkhd(0, 320, 240)) + trak(tkhd(0, 1280, 720)) << 320 << 240;
        // One byte short of the 84 in a version 0 tkhd body.
        QTest::newRow("short track header") << trak(box("tkhd", QByteArray(83, '\0'))) << 0 << 0;
        QTest::newRow("no track") << QByteArray() << 0 << 0;
    }
    void displaySizes()
    {
        QFETCH(QByteArray, tracks);
        QFETCH(int, width);
        QFETCH(int, height);
        QByteArray file = box("moov", tracks);
        const std::optional<Mp4Facts> facts = cleanMp4(file);
        QVERIFY(facts);
        QCOMPARE(facts->width.value_or(0), width);
        QCOMPARE(facts->height.value_or(0), height);
        // No row has an mvhd, so the duration is missing while a size can still be read: the facts
        // do not depend on each other.
        QVERIFY(!facts->durationMs);
    }
};

VELK_TEST_GUILESS_MAIN(Mp4BoxesTest)
#include "test_mp4_boxes.moc"
