// Transfer-proof pictures made ready for real: decoded from fixtures made
// here (PNG, GIF, BMP, WebP, JPEGs with a spliced EXIF block), encoded by
// libjpeg, and read back with a marker scan of the JPEG stream.

#include "tests/support/test_main.h"
#include "workspace/core/jpeg_encoder/jpeg_encoder.h"
#include "workspace/ui/fund_picture/fund_picture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoroTask>

using namespace velk::ui;

// What a marker scan of a JPEG stream finds before its image data.
struct JpegMarkers {
    // The start-of-scan marker is included, because the scan records a marker before it decides to
    // stop.
    QList<int> markers;        // every marker up to the start of scan
    QList<int> sampling;       // h × 16 + v of each SOF component
    // Stays invalid when no frame header is found, so a comparison with a real size fails.
    QSize size;
};

// Walks the segments from offset 2, just after the start-of-image marker. Each segment is two
// marker bytes and a big-endian length that counts its own two bytes but not the marker, hence the
// step of 2 + length. A length of 16, for example, moves the scan on by 18.
static JpegMarkers scanned(const QByteArray& jpeg)
{
    JpegMarkers found;
    // Goes through uchar because char may be signed, and 0xFF would then read as -1 and never
    // match.
    const auto byte = [&](qsizetype i) { return int(uchar(jpeg.at(i))); };
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        const int marker = byte(at + 1);
        const int length = byte(at + 2) * 256 + byte(at + 3);
        found.markers.push_back(marker);
        // 0xC0 starts a baseline frame and 0xC2 a progressive one. Counted from the marker, height
        // is at offset 5, width at 7 and the component count at 9. Components take three bytes
        // each from offset 10, with the sampling factors in the second byte, hence 11 + c * 3.
        if (marker == 0xC0 || marker == 0xC2) {
            found.size = QSize(byte(at + 7) * 256 + byte(at + 8), byte(at + 5) * 256 + byte(at + 6));
            for (int c = 0; c < byte(at + 9); ++c)
                found.sampling.push_back(byte(at + 11 + c * 3));
        }
        // Compressed image data follows the scan header and has no segment lengths, so the walk
        // cannot go further.
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return found;
}

// A quality of -1 leaves the format's default. When Qt cannot write the format the result is
// empty, which a test can check before it blames the code under test.
static QByteArray written(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

// A JPEG with an EXIF block (orientation only) spliced in after its start.
static QByteArray withOrientation(const QByteArray& jpeg, int orientation)
{
    // The length is given explicitly because the literals contain zero bytes, where a plain C
    // string would end.
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("II*\0\x08\0\0\0", 8);                         // little-endian TIFF, IFD at 8
    exif += QByteArray("\x01\0", 2);                                    // one entry
    exif += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);                   // 0x0112, SHORT, count 1
    exif += char(orientation);
    exif += QByteArray("\0\0\0\0\0\0", 6);                              // value padding, no next IFD
    QByteArray segment("\xFF\xE1", 2);
    // The segment length includes its own two bytes: 31 bytes of EXIF give 33.
    const int length = int(exif.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += exif;
    // The block goes after the two bytes that start every JPEG and before all other segments.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The fixed seed gives the same pixels on every run. Noise compresses poorly, so the encoded size
// reacts clearly to quality and dimensions, which the limit tests depend on.
static QImage noise(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return image;
}

// Encodes directly, so a test can work out the exact byte count of one quality and pass it on as
// the limit. The switch from quarter to full sampling at 84 has to match what
// prepareFundPictureNow uses, or those limits no longer meet its output. Rows may be padded: 10
// RGB pixels are 30 bytes in a row of 32, so bytesPerLine is passed rather than width × 3.
static QByteArray jpegAt(const QImage& image, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return velk::workspace::encodeBaselineJpeg(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(),
                                               quality,
                                               quality >= 84 ? velk::workspace::JpegSampling::full
                                                             : velk::workspace::JpegSampling::quarter);
}

static quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= uchar(byte);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first: 50000 is 0xC350 and becomes 00 00 C3 50.
static QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, 0);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

static QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    // The checksum covers type and data, while the length in front counts the data alone.
    const QByteArray body = type + data;
    return bigEndian(quint32(data.size())) + body + bigEndian(crc32Of(body));
}

// A PNG whose header declares the size, with a token of pixel data.
static QByteArray pngDeclaring(quint32 width, quint32 height)
{
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\0\0\0", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", QByteArray("x\x9c\x03\0\0\0\0\x01", 8)) + pngChunk("IEND", {});
}

// Turns the outcome into a value that QCOMPARE can show. Kind(-1) means nothing was thrown;
// exceptions of other types pass through and fail the test.
static FundPictureError::Kind failureOf(const QByteArray& bytes)
{
    try {
        prepareFundPictureNow(bytes);
    } catch (const FundPictureError& error) {
        return error.kind();
    }
    return FundPictureError::Kind(-1);
}

// Most tests build a picture in memory, run it through prepareFundPictureNow and judge only the
// resulting bytes, by marker scan or by decoding them again. The limit is an optional second
// argument, which lets a test force a particular quality or size.
class TestFundPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wideScreenshotFitsTheLongerSide()
    {
        QImage image(3000, 1000, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        const FundPicture picture = prepareFundPictureNow(written(image, "png"));
        const JpegMarkers markers = scanned(picture.bytes);
        // The longer side goes from 3000 to 2000, and 1000 × 2000 / 3000 = 666.7 rounds to 667.
        QCOMPARE(markers.size, QSize(2000, 667));
        QVERIFY(picture.bytes.size() <= fundPictureLimit);
        QCOMPARE(QByteArray::fromBase64(picture.base64()), picture.bytes);
        // Base64 turns three bytes into four characters, so padding is missing only when the size
        // divides by three.
        QVERIFY(picture.base64().endsWith('=') || picture.bytes.size() % 3 == 0);
    }

    void orientationAppliedAndMetadataGone()
    {
        QImage photo(1200, 800, QImage::Format_RGB32);
        photo.fill(Qt::white);
        photo.setText(QStringLiteral("Comment"), QStringLiteral("camera"));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                photo.setPixel(x, y, qRgb(255, 0, 0)); // red in the top-left corner
        const QByteArray jpeg = withOrientation(written(photo, "jpeg", 95), 8);
        // Confirms that the fixture carries the EXIF marker; otherwise its absence from the result
        // would prove nothing.
        QVERIFY(scanned(jpeg).markers.contains(0xE1));

        const FundPicture picture = prepareFundPictureNow(jpeg);
        const JpegMarkers markers = scanned(picture.bytes);
        // The sides swap because of the quarter turn. 1200 is below the 2000 limit for the longer
        // side, so nothing is scaled.
        QCOMPARE(markers.size, QSize(800, 1200));
        QVERIFY(!markers.markers.contains(0xE1)); // EXIF
        QVERIFY(!markers.markers.contains(0xE2)); // ICC
        QVERIFY(!markers.markers.contains(0xFE)); // comment
        // Orientation 8 turns the picture a quarter to the left: the red
        // corner ends at the bottom left.
        const QImage upright = QImage::fromData(picture.bytes);
        // A left turn moves (x, y) to (y, 1199 - x), so (20, 1180) comes from (19, 20) inside the
        // red square and (20, 20) from (1179, 20) in the white area. White is high in red as well,
        // so the low green is what identifies the corner. The bounds are loose because JPEG is
        // lossy.
        QVERIFY(qRed(upright.pixel(20, 1180)) > 200 && qGreen(upright.pixel(20, 1180)) < 60);
        QVERIFY(qGreen(upright.pixel(20, 20)) > 200);
    }

    void transparencyBecomesWhite_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A 1 × 1 GIF whose only pixel is the transparent palette entry (black).
        QTest::newRow("palette GIF") << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                                   "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                                                   "\x00\x00\x02\x02\x44\x01\x00;",
                                                   43);
        QImage clear(40, 40, QImage::Format_ARGB32);
        // Qt::transparent is black with zero alpha, so simply dropping the alpha channel would
        // give a black picture and fail the test.
        clear.fill(Qt::transparent);
        QTest::newRow("transparent PNG") << written(clear, "png");
        QTest::newRow("transparent WebP") << written(clear, "webp");
    }
    void transparencyBecomesWhite()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!bytes.isEmpty());
        const QImage prepared = QImage::fromData(prepareFundPictureNow(bytes).bytes);
        QVERIFY(prepared.width() >= 16 && prepared.height() >= 16);
        // JPEG may shift white slightly, so the check asks for nearly white at a corner and at the
        // centre.
        for (const QPoint point : {QPoint(0, 0), QPoint(prepared.width() / 2, prepared.height() / 2)})
            QVERIFY(qGray(prepared.pixel(point)) > 245);
    }

    void smallPictureGrowsToSixteen()
    {
        QImage tiny(10, 10, QImage::Format_RGB32);
        tiny.fill(Qt::darkGreen);
        QCOMPARE(scanned(prepareFundPictureNow(written(tiny, "bmp")).bytes).size, QSize(16, 16));
    }

    void qualityAndSampling()
    {
        const QImage image = noise(QSize(300, 300), 11);
        const QByteArray bytes = written(image, "png");
        const qsizetype at84 = jpegAt(image, 84).size();
        const qsizetype at78 = jpegAt(image, 78).size();
        // The strict order matters: with at78 as the limit, quality 84 must be too large.
        QVERIFY(at78 < at84);
        // Only 78 fits: 4:2:0, luma 2×2 over chroma 1×1.
        JpegMarkers markers = scanned(prepareFundPictureNow(bytes, at78).bytes);
        QCOMPARE(markers.sampling, (QList<int>{0x22, 0x11, 0x11}));
        QCOMPARE(markers.size, QSize(300, 300));
        QVERIFY(markers.markers.contains(0xC0)); // baseline
        // 84 fits: 4:4:4.
        markers = scanned(prepareFundPictureNow(bytes, at84).bytes);
        QCOMPARE(markers.sampling, (QList<int>{0x11, 0x11, 0x11}));
    }

    void noiseShrinksBy85Percent()
    {
        // The limit is what quality 54 gives at 1700 × 1700: nothing fits at
        // 2000 × 2000, and every quality above 54 is larger.
        const QImage image = noise(QSize(2000, 2000), 5);
        // 2000 × 0.85 = 1700. The picture is resized and converted here with the same helpers the
        // limit is meant to describe, because noise resized in another way would encode to a
        // different byte count.
        const QImage shrunk = _pixelsOnly(_sized(image, QSize(1700, 1700)));
        const qsizetype limit = jpegAt(shrunk, 54).size();
        const FundPicture picture = prepareFundPictureNow(written(image, "png"), limit);
        QCOMPARE(scanned(picture.bytes).size, QSize(1700, 1700));
        // Equal sizes show that quality 54 was reached at this size, not a lower quality that
        // would also fit.
        QCOMPARE(picture.bytes.size(), limit);
    }

    void unusableInput()
    {
        QCOMPARE(failureOf(QByteArray()), FundPictureError::Kind::notPicture);
        // The content decides, not a name: text that mentions .png is still refused.
        QCOMPARE(failureOf(QByteArray("just some text, named .png")), FundPictureError::Kind::notPicture);
        // A PNG whose header declares 50,000 × 50,000 pixels.
        QCOMPARE(failureOf(pngDeclaring(50000, 50000)), FundPictureError::Kind::notReady);
        // Nothing fits even at 16 × 16.
        try {
            // Ten bytes cannot hold even the headers of a JPEG, so each quality and size fails.
            // Running out of options is reported as notPicture, the same kind as unreadable bytes.
            prepareFundPictureNow(written(noise(QSize(20, 20), 1), "png"), 10);
            QFAIL("a picture above every limit");
        } catch (const FundPictureError& error) {
            QCOMPARE(error.kind(), FundPictureError::Kind::notPicture);
            QCOMPARE(error.sentence(), QStringLiteral("This file is not a picture. Choose a PNG or JPEG picture."));
        }
    }

    void filesAreReadWithinTheLimit()
    {
        QTemporaryDir folder;
        const QString small = folder.filePath(QStringLiteral("proof.png"));
        QFile file(small);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png");
        file.close();
        // Three bytes that are no picture are still returned: reading a file does not judge its
        // content.
        QCOMPARE(readFundPictureFile(small), QByteArray("png"));

        const QString large = folder.filePath(QStringLiteral("huge.png"));
        QFile big(large);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 65 MiB is 68,157,440 bytes.
        QVERIFY(big.resize(65LL * 1024 * 1024)); // sparse: nothing is written
        big.close();
        // Too large, a folder and a missing file all end in the same kind and sentence, so the
        // user sees one message for each.
        for (const QString& path : {large, folder.path(), folder.filePath(QStringLiteral("missing.png"))}) {
            try {
                readFundPictureFile(path);
                QFAIL("a file that should not be read");
            } catch (const FundPictureError& error) {
                QCOMPARE(error.kind(), FundPictureError::Kind::notOpened);
                QCOMPARE(error.sentence(), QStringLiteral("The picture could not be opened. Choose another one."));
            }
        }
    }

    void preparedOnAWorker()
    {
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QByteArray png = written(image, "png");
        bool done = false;
        QSize size;
        // Starts as a kind the test does not expect, so notPicture can only come from the catch
        // below.
        FundPictureError::Kind failed = FundPictureError::Kind::notReady;
        bool threw = false;
        // The lambda has a name because its captures live in the closure object, which must
        // outlast the suspended coroutine.
        auto run = [&]() -> QCoro::Task<void> {
            size = scanned((co_await prepareFundPicture(png)).bytes).size;
            try {
                // The failure has to come out of co_await in the calling coroutine, where an
                // ordinary catch receives it.
                co_await prepareFundPicture(QByteArray("nope"));
            } catch (const FundPictureError& error) {
                threw = true;
                failed = error.kind();
            }
            done = true;
        };
        auto task = run();
        // Keeps the event loop running so the coroutine can resume when the work is finished.
        QTRY_VERIFY(done);
        // 64 × 32 lies between the 16 minimum and the 2000 maximum, so the size stays as it was.
        QCOMPARE(size, QSize(64, 32));
        QVERIFY(threw);
        QCOMPARE(failed, FundPictureError::Kind::notPicture);
    }
};

VELK_TEST_MAIN(TestFundPicture)
#include "test_fund_picture.moc"
