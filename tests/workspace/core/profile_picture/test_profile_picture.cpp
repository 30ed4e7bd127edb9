/*
 * Checks how picture bytes are turned into a small JPEG: crop and target size, flattening,
 * orientation, dropped metadata and the search for a quality and size within a byte limit. The
 * inputs are built in memory, either with Qt's image writer or byte by byte where a GIF animation
 * or an EXIF segment is needed. Results are judged in two ways: decoded again to compare sizes and
 * colours, or walked segment by segment for what a decoded image no longer shows. The list of
 * attempts handed to the preparation reveals the order in which sizes and qualities were tried,
 * even when it ends in an exception. The last test repeats the outcome and the refusal through the
 * awaited task.
 */
#include "tests/support/await_task.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/core/profile_picture/profile_picture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using velk::testing::awaitTask;
using velk::testing::nearColour;
using velk::workspace::prepareProfilePicture;
using velk::workspace::prepareProfilePictureNow;
using velk::workspace::ProfilePicture;
using velk::workspace::ProfilePictureAttempt;
using velk::workspace::ProfilePictureFormatError;
using velk::workspace::profilePictureFrame;

namespace {

// Encodes an image as input for the tests. A comment, if given, is stored as text, which in a JPEG
// becomes a comment segment (0xFE).
QByteArray written(const QImage& image, const char* format, const QString& comment = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // High quality keeps JPEG input close to the painted colours; PNG is lossless whatever the
    // value.
    writer.setQuality(95);
    if (!comment.isEmpty())
        writer.setText(QStringLiteral("Description"), comment);
    writer.write(image);
    return bytes;
}

// High byte first, as JPEG segments and the "MM" form of TIFF expect: 0x0112 becomes 01 12.
QByteArray be16(int value) { return QByteArray(1, char(value >> 8)) + char(value & 0xFF); }

// A JPEG whose EXIF (APP1, right after SOI) says orientation 6: shown turned
// 90° clockwise.
QByteArray withOrientationSix(const QByteArray& jpeg)
{
    // The explicit length is needed because the data contains zero bytes, at which a plain C
    // string would end. The final 8 is the offset of the first directory, directly after this
    // header.
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    tiff += be16(1);                                   // one IFD entry
    // Tag, type, count and value. A 16-bit value sits at the front of its four-byte field, so two
    // zero bytes must follow the 6.
    tiff += be16(0x0112) + be16(3) + QByteArray("\0\0\0\x01", 4) + be16(6) + be16(0);
    tiff += QByteArray(4, '\0');                       // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A segment's length counts its own two bytes but not the marker: 6 + 26 bytes of payload give
    // 34.
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + be16(int(payload.size()) + 2) + payload;
    // The first two bytes are the SOI marker, which has to stay in front.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// GIF image data for 2 × 2 pixels of one palette index: every code is a
// literal after a clear, so the code width stays at 3 bits.
QByteArray gifPixels(int index)
{
    // With two-bit pixels, 0 to 3 are literals, 4 clears the table and 5 ends the data. Without
    // the repeated clears the decoder's table would grow and the code width with it.
    const QList<int> codes = {4, index, 4, index, 4, index, 4, index, 5};
    QByteArray packed;
    quint32 bits = 0;
    int count = 0;
    for (int code : codes) {
        // GIF packs codes from the lowest bit up: 4 then 1 starts the first byte as 4 + (1 << 3) =
        // 0x0C.
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            packed += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    // Nine codes of 3 bits make 27 bits, so three are left over after three full bytes and need a
    // fourth.
    if (count > 0)
        packed += char(bits & 0xFF);
    // The data is framed by the minimum code size, the length of the one sub-block and a closing
    // empty sub-block.
    return QByteArray(1, char(2)) + char(packed.size()) + packed + QByteArray(1, '\0');
}

// Two frames of 2 × 2: red, then blue.
QByteArray twoFrameGif()
{
    QByteArray gif("GIF89a", 6);
    gif += QByteArray("\x02\0\x02\0\x80\0\0", 7);        // 2 × 2, a global table of 2 colours
    gif += QByteArray("\xFF\0\0\0\0\xFF", 6);             // red, blue
    gif += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
    for (int index : {0, 1}) {
        gif += QByteArray("\x21\xF9\x04\0\x0A\0\0\0", 8); // 100 ms, no transparency
        gif += QByteArray("\x2C\0\0\0\0\x02\0\x02\0\0", 10);
        gif += gifPixels(index);
    }
    // The trailer byte that ends a GIF.
    gif += char(0x3B);
    return gif;
}

// Bytes that cannot be decoded give a null image, which then fails the size comparisons.
QImage decoded(const ProfilePicture& picture) { return QImage::fromData(picture.bytes, "JPEG"); }

struct JpegSegments {
    QList<int> markers;
    QByteArray sampling; // the SOF's sampling byte of each component
};

// Collects the markers in the header of a JPEG, up to and including the start of scan. It needs a
// complete header, since the frame fields are read without a further size check.
JpegSegments segmentsOf(const QByteArray& jpeg)
{
    JpegSegments found;
    // Skips the SOI marker, which has no length field.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const int marker = uchar(jpeg[at + 1]);
        found.markers.append(marker);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            // After marker and length come one byte of precision and two each for height and
            // width, which puts the component count at offset 9. Each component then takes three
            // bytes, the second being its sampling.
            const int components = uchar(jpeg[at + 9]);
            for (int c = 0; c < components; ++c)
                found.sampling += jpeg[at + 10 + c * 3 + 1];
        }
        // Compressed data follows the scan header and cannot be stepped over by length.
        if (marker == 0xDA)
            break;
        // The length includes its own two bytes, so only the two marker bytes are added.
        at += 2 + length;
    }
    return found;
}

// Random pixels compress badly, which keeps the JPEGs large and makes lower qualities clearly
// smaller. The fixed seed gives the same picture in each run.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return image;
}

} // namespace

class ProfilePictureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A photo is cut to a centred square and a cover to a centred 2:1 area. Targets are capped at
    // 640 × 640 and 1600 × 800 and raised to at least 16 × 16 and 32 × 16; in between, the crop
    // keeps its size.
    void cropsAndSizesByKind_data()
    {
        QTest::addColumn<QSize>("input");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<QSize>("target");
        QTest::newRow("tall photo") << QSize(800, 1200) << false << QRect(0, 200, 800, 800) << QSize(640, 640);
        // The square side is 5 and the offset (12 - 5) / 2 = 3.5 is cut to 3.
        QTest::newRow("tiny photo grows") << QSize(12, 5) << false << QRect(3, 0, 5, 5) << QSize(16, 16);
        QTest::newRow("panorama photo") << QSize(4000, 500) << false << QRect(1750, 0, 500, 500) << QSize(500, 500);
        QTest::newRow("square cover") << QSize(3000, 3000) << true << QRect(0, 750, 3000, 1500) << QSize(1600, 800);
        QTest::newRow("wide cover") << QSize(600, 200) << true << QRect(100, 0, 400, 200) << QSize(400, 200);
        QTest::newRow("short cover") << QSize(50, 10) << true << QRect(15, 0, 20, 10) << QSize(32, 16);
        // Half of a width of 1 would leave no height, so the crop keeps at least one pixel; it
        // sits at (7 - 1) / 2 = 3.
        QTest::newRow("one pixel wide cover") << QSize(1, 7) << true << QRect(0, 3, 1, 1) << QSize(32, 16);
    }

    void cropsAndSizesByKind()
    {
        QFETCH(QSize, input);
        QFETCH(bool, cover);
        QFETCH(QRect, crop);
        QFETCH(QSize, target);
        const auto frame = profilePictureFrame(input, cover);
        QCOMPARE(frame.crop, crop);
        QCOMPARE(frame.target, target);
    }

    void keepsTheCentreOfARealPicture()
    {
        // Red above, green in the middle square, blue below: only green may
        // survive the crop at (0, 200).
        QImage tall(800, 1200, QImage::Format_RGB32);
        QPainter painter(&tall);
        painter.fillRect(0, 0, 800, 200, Qt::red);
        painter.fillRect(0, 200, 800, 800, Qt::green);
        painter.fillRect(0, 1000, 800, 200, Qt::blue);
        // Painting has to be finished before the image is encoded.
        painter.end();
        const QImage out = decoded(prepareProfilePictureNow(written(tall, "png"), QStringLiteral("photo")));
        QCOMPARE(out.size(), QSize(640, 640));
        // Two points near opposite corners catch a crop shifted up or down, where red or blue
        // would show. The tolerance allows for JPEG loss.
        for (const QPoint at : {QPoint(2, 2), QPoint(637, 637), QPoint(320, 320)})
            QVERIFY2(nearColour(out.pixel(at), qRgb(0, 255, 0), 24), qPrintable(QString::number(out.pixel(at), 16)));
    }

    void flattensTransparencyOnWhite()
    {
        QImage red(40, 40, QImage::Format_ARGB32);
        red.fill(qRgba(255, 0, 0, 128));
        const QImage out = decoded(prepareProfilePictureNow(written(red, "png"), QStringLiteral("photo")));
        // Red at alpha 128 over white keeps red at 255 and leaves green and blue near 255 - 128 =
        // 127.
        QVERIFY2(nearColour(out.pixel(20, 20), qRgb(255, 128, 128), 4), qPrintable(QString::number(out.pixel(20, 20), 16)));
    }

    void turnsASidewaysPhotoUprightAndDropsItsMetadata()
    {
        // Stored 200 × 100, dark on the left: upright it is 100 × 200 with
        // the dark half on top, and so is the square cut from its middle.
        QImage stored(200, 100, QImage::Format_RGB32);
        stored.fill(Qt::white);
        QPainter painter(&stored);
        painter.fillRect(0, 0, 100, 100, Qt::black);
        painter.end();
        // Gives the writer a colour profile to embed, which JPEG keeps in an 0xE2 segment; the
        // result must not carry one.
        stored.setColorSpace(QColorSpace::SRgb);
        const QByteArray original = withOrientationSix(written(stored, "jpeg", QStringLiteral("taken at home")));
        // Makes sure the input really has the EXIF and comment segments, as their absence later
        // would otherwise prove nothing.
        QVERIFY(segmentsOf(original).markers.contains(0xE1));
        QVERIFY(segmentsOf(original).markers.contains(0xFE));

        const ProfilePicture picture = prepareProfilePictureNow(original, QStringLiteral("photo"));
        const QImage out = decoded(picture);
        // The upright 100 × 200 is cut to rows 50 to 149, so the edge between dark and light lands
        // at row 50. Rows 20 and 80 lie well clear of it.
        QCOMPARE(out.size(), QSize(100, 100));
        QVERIFY(qGray(out.pixel(50, 20)) < 40);
        QVERIFY(qGray(out.pixel(50, 80)) > 215);

        const JpegSegments segments = segmentsOf(picture.bytes);
        for (int marker : {0xE1, 0xE2, 0xFE})
            QVERIFY2(!segments.markers.contains(marker), qPrintable(QString::number(marker, 16)));
        // 0x22 for the first component and 0x11 for the others means the colour parts are stored
        // at half width and half height.
        QCOMPARE(segments.sampling, QByteArray("\x22\x11\x11", 3));
    }

    void takesTheFirstFrameOfAnAnimation()
    {
        const QImage out = decoded(prepareProfilePictureNow(twoFrameGif(), QStringLiteral("photo")));
        // The 2 × 2 frame is raised to the smallest photo size; blue in the middle would mean the
        // second frame was taken.
        QCOMPARE(out.size(), QSize(16, 16));
        QVERIFY(nearColour(out.pixel(8, 8), qRgb(255, 0, 0), 8));
    }

    void refusesWhatIsNoPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("hello, this is not a picture");
        QTest::newRow("empty") << QByteArray();
        // Twenty bytes keep the JPEG signature but none of the picture, so recognising the format
        // is not enough to be accepted.
        QTest::newRow("cut JPEG") << written(noise(64, 64), "jpeg").left(20);
    }

    void refusesWhatIsNoPicture()
    {
        QFETCH(QByteArray, bytes);
        try {
            prepareProfilePictureNow(bytes, QStringLiteral("photo"));
            QFAIL("a picture came out");
        } catch (const ProfilePictureFormatError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Not a picture."));
        }
    }

    void shrinksByAFifthUntilTheSmallestSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("second");
        QTest::addColumn<QSize>("last");
        QTest::newRow("cover") << QStringLiteral("cover") << QSize(1600, 800) << QSize(1280, 640) << QSize(32, 16);
        // An input already at the smallest size has no second size, which the invalid QSize()
        // marks.
        QTest::newRow("photo at its floor") << QStringLiteral("photo") << QSize(16, 16) << QSize() << QSize(16, 16);
    }

    void shrinksByAFifthUntilTheSmallestSize()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, input);
        QFETCH(QSize, second);
        QFETCH(QSize, last);
        QList<ProfilePictureAttempt> attempts;
        try {
            // No JPEG fits into one byte, so each step is tried and recorded before the exception
            // comes.
            prepareProfilePictureNow(written(noise(input.width(), input.height()), "png"), kind, 1, &attempts);
            QFAIL("a picture fitted one byte");
        } catch (const ProfilePictureFormatError&) {
        }
        const QList<int> qualities = {85, 78, 70, 62, 54, 46};
        QVERIFY(attempts.size() >= 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(attempts[i].size, input);
            QCOMPARE(attempts[i].quality, qualities[i]);
        }
        if (second.isValid()) {
            // Once the lowest quality has failed, the size shrinks to four fifths, 1600 × 800 to
            // 1280 × 640, and the qualities start again at 85.
            QCOMPARE(attempts[6].size, second);
            QCOMPARE(attempts[6].quality, 85);
        } else {
            QCOMPARE(attempts.size(), 6);
        }
        // The search gives up only after the lowest quality at the smallest size.
        QCOMPARE(attempts.constLast().size, last);
        QCOMPARE(attempts.constLast().quality, 46);
    }

    void takesTheFirstQualityThatFits()
    {
        const QByteArray png = written(noise(640, 640), "png");
        // Filled although the call throws, which makes it a way to learn the byte count at each
        // quality.
        QList<ProfilePictureAttempt> probe;
        try {
            prepareProfilePictureNow(png, QStringLiteral("photo"), 1, &probe);
        } catch (const ProfilePictureFormatError&) {
        }
        // A limit just above the size at 62 lets 62 win, at full size.
        const qsizetype limit = probe[3].bytes;
        QList<ProfilePictureAttempt> attempts;
        const ProfilePicture picture = prepareProfilePictureNow(png, QStringLiteral("photo"), limit, &attempts);
        // 85, 78 and 70 are too large and the fourth attempt, 62, is taken. The limit equals its
        // byte count from the probe, so a result of exactly the limit has to be accepted.
        QCOMPARE(attempts.size(), 4);
        QCOMPARE(picture.bytes.size(), limit);
        QCOMPARE(decoded(picture).size(), QSize(640, 640));
    }

    void preparesOnAWorker()
    {
        QImage blue(30, 10, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        // The 20 × 10 crop of this image is raised to the smallest cover, 32 × 16.
        const ProfilePicture cover = awaitTask(prepareProfilePicture(written(blue, "png"), QStringLiteral("cover")));
        QCOMPARE(decoded(cover).size(), QSize(32, 16));
        bool refused = false;
        try {
            // The exception thrown inside the task has to reach the code that awaits it; if it
            // were lost, refused would stay false.
            awaitTask(prepareProfilePicture(QByteArray("text"), QStringLiteral("photo")));
        } catch (const ProfilePictureFormatError&) {
            refused = true;
        }
        QVERIFY(refused);
    }
};

VELK_TEST_GUILESS_MAIN(ProfilePictureTest)
#include "test_profile_picture.moc"
