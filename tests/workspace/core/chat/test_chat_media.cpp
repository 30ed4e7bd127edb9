/*
 * Checks how pictures and files are prepared for sending: stills become plain JPEGs within a size
 * limit, animated GIFs are rebuilt block by block, and other files pass unchanged. The fixtures
 * are made in memory, and the GIFs are put together from small pieces, so that an expected result
 * can be written as a sum of the pieces that must survive. preparedPicture() runs the whole
 * preparation and waits for it, while some tests call single steps such as _within() or
 * _animationOnly() directly. jpegLayout() reads segments itself, because a decoded image no longer
 * shows how its chroma was sampled.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_media.h"
#include "workspace/core/chat/chat_pictures.h"
#include "workspace/core/service/velk_api_error.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtTest>

using namespace velk;
using namespace velk::chat;

namespace {

// Encodes into memory with the format named explicitly, as a buffer has no file extension to
// derive it from.
QByteArray encodedPicture(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

QImage solidPicture(int width, int height, QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Needed because a QImage built from a size and a format starts with uninitialised pixels.
    image.fill(colour);
    return image;
}

// What jpegLayout() finds. `readable` turns true only when the walk reaches the scan; otherwise
// the lists hold whatever was read before it stopped.
struct JpegLayout {
    QList<quint8> markers;      // every marker before the scan, in order
    QList<quint8> sampling;     // the sampling byte of each component
    bool readable = false;
};

// The segments of a JPEG up to its scan, read by their markers and lengths.
JpegLayout jpegLayout(const QByteArray& jpeg)
{
    JpegLayout layout;
    const auto at = [&](qsizetype i) { return quint8(jpeg.at(i)); };
    // A JPEG starts with the marker FF D8, which has no length, so the walk begins behind it at 2.
    if (jpeg.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) {
        return layout;
    }
    qsizetype position = 2;
    while (position + 4 <= jpeg.size() && at(position) == 0xFF) {
        const quint8 marker = at(position + 1);
        // The length is big-endian and counts its own two bytes but not the marker. Bytes 00 10
        // mean 16, so the next marker lies 18 bytes on.
        const qsizetype length = (qsizetype(at(position + 2)) << 8) | at(position + 3);
        layout.markers << marker;
        // Frame headers: baseline, extended and progressive. After marker and length come one byte
        // of precision and two each of height and width, which puts the component count at +9.
        // Each component then takes three bytes (id, sampling, table), so the sampling bytes sit
        // at +11, +14 and +17.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            const int components = at(position + 9);
            for (int c = 0; c < components; ++c) {
                layout.sampling << at(position + 10 + 3 * c + 1);
            }
        }
        // The scan header ends the walk, because entropy-coded data without a length follows it.
        if (marker == 0xDA) {
            layout.readable = true;
            return layout;
        }
        position += 2 + length;
    }
    return layout;
}

// A failing check here returns only from this helper. The test is marked as failed, but its
// remaining lines still run.
void requirePlainJpeg(const QByteArray& jpeg)
{
    const JpegLayout layout = jpegLayout(jpeg);
    QVERIFY2(layout.readable, "no scan found");
    QVERIFY2(!layout.markers.contains(0xE1), "an APP1 (EXIF) segment");
    QVERIFY2(!layout.markers.contains(0xE2), "an APP2 (ICC) segment");
    QVERIFY2(!layout.markers.contains(0xFE), "a comment segment");
    // Without this, a JPEG with no frame header found would pass the loop below unchecked.
    QVERIFY(!layout.sampling.isEmpty());
    for (quint8 factors : layout.sampling) {
        // The high half is the horizontal factor and the low half the vertical one. 0x11 for every
        // component means that chroma is stored at full resolution; with the common halved chroma,
        // luma would read 0x22.
        QCOMPARE(factors, quint8(0x11));
    }
}

QImage decodedJpeg(const QByteArray& jpeg)
{
    return QImage::fromData(jpeg, "JPEG");
}

// A JPEG whose EXIF says: turn 90° clockwise to show (orientation 6).
QByteArray sidewaysJpeg(const QImage& image)
{
    const QByteArray plain = encodedPicture(image, "JPEG");
    // Explicit lengths are needed throughout, since the data contains zero bytes at which a plain
    // C string would end.
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("II*\0\x08\0\0\0", 8);                 // little-endian TIFF, first IFD at 8
    exif += QByteArray("\x01\0", 2);                          // one entry
    exif += QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12); // orientation, SHORT, 1, value 6
    exif += QByteArray("\0\0\0\0", 4);                        // no next IFD
    QByteArray segment("\xFF\xE1", 2);
    // The segment length includes its own two bytes: 6 + 8 + 2 + 12 + 4 = 32 bytes of EXIF give
    // 34, written high byte first as 00 22.
    const int length = int(exif.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += exif;
    // The segment goes directly behind the two-byte start marker, ahead of everything the encoder
    // wrote.
    return plain.left(2) + segment + plain.mid(2);
}

// GIF pieces, one pixel per frame.
QByteArray gifHeader()
{
    // 1 × 1 screen with a global table of two colours.
    return QByteArray("GIF89a\x01\0\x01\0\x80\0\0", 13) + QByteArray("\0\0\0\xFF\xFF\xFF", 6);
}
// The application block that makes a GIF repeat. Its three-byte sub-block holds 1 and a 16-bit
// count, where 0 means forever.
QByteArray gifLoop()
{
    return QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
}
// The graphic control block before a frame. `delay` is the low byte of a count in hundredths of a
// second, so 10 is 0.1 s; the zeros after it are the high byte, the transparent index and the
// terminator. The flags byte 0x04 leaves the frame in place when the next one comes.
QByteArray gifControl(char delay)
{
    return QByteArray("\x21\xF9\x04\x04", 4) + delay + QByteArray("\0\0\0", 3);
}
QByteArray gifFrame(bool localTable)
{
    // The separator, then left, top, width and height as little-endian 16-bit values: a 1 × 1
    // frame at 0, 0.
    QByteArray frame("\x2C\0\0\0\0\x01\0\x01\0", 9);
    // The top bit announces a local colour table; size bits of 0 mean two colours, hence the six
    // bytes below.
    frame += localTable ? '\x80' : '\0';
    if (localTable) {
        frame += QByteArray("\xFF\0\0\0\0\xFF", 6);
    }
    // The minimum code size is 2, so codes start at three bits, lowest first. Bytes 44 01 read as
    // 4 (clear), 0 (first colour) and 5 (end).
    return frame + QByteArray("\x02\x02\x44\x01\0", 5); // the one pixel, LZW
}
QByteArray gifComment()
{
    return QByteArray("\x21\xFE\x05hello\0", 9);
}
QByteArray gifPlainText()
{
    // The fixed part of a plain text block is 12 bytes long; its text follows in sub-blocks like
    // any other data.
    return QByteArray("\x21\x01\x0C", 3) + QByteArray(12, '\x01') + QByteArray("\x03txt\0", 5);
}
QByteArray gifApplication(const char* identifier)
{
    // `identifier` must have at least 11 characters, as exactly 11 are read from it. The literal
    // is split after \x04 because the hex escape would otherwise swallow the letters `abcd`. Two
    // sub-blocks, of four and two bytes, make the reader follow a chain instead of skipping just
    // one.
    return QByteArray("\x21\xFF\x0B", 3) + QByteArray(identifier, 11) + QByteArray("\x04" "abcd\x02xy\0", 9);
}
QByteArray gifTrailer()
{
    return QByteArray("\x3B", 1);
}

ChatOutgoing preparedPicture(const QByteArray& bytes, const QString& name)
{
    return testing::awaitTask(prepareChatPhoto(bytes, name));
}

} // namespace

class ChatMediaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stillPicturesFitTheLongestSide_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("prepared");
        // The short side is rounded, not cut: 40 × 2560 / 2561 is 39.98 and stays 40.
        QTest::newRow("one over, wide") << QSize(2561, 40) << QSize(2560, 40);
        QTest::newRow("exactly the limit") << QSize(2560, 90) << QSize(2560, 90);
        // 300 × 2560 / 2600 is 295.4, which gives 295.
        QTest::newRow("portrait, by height") << QSize(300, 2600) << QSize(295, 2560);
        QTest::newRow("square, by width") << QSize(2600, 2600) << QSize(2560, 2560);
        QTest::newRow("small") << QSize(12, 7) << QSize(12, 7);
    }
    void stillPicturesFitTheLongestSide()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, prepared);
        const ChatOutgoing photo = preparedPicture(encodedPicture(solidPicture(source.width(), source.height()), "PNG"),
                                                   QStringLiteral("scan.png"));
        QCOMPARE(photo.kind, QStringLiteral("image"));
        QCOMPARE(photo.mime, QStringLiteral("image/jpeg"));
        QCOMPARE(QSize(*photo.width, *photo.height), prepared);
        // The reported size is checked against the encoded picture too, so the two cannot drift
        // apart.
        QCOMPARE(decodedJpeg(photo.bytes).size(), prepared);
        QVERIFY(photo.thumbnail);
        const QSize thumb = decodedJpeg(*photo.thumbnail).size();
        QVERIFY(std::max(thumb.width(), thumb.height()) <= chatThumbnailLimit);
        // The thumbnail must stay landscape or portrait like the picture it stands for.
        QCOMPARE(thumb.width() >= thumb.height(), prepared.width() >= prepared.height());
        QVERIFY(!photo.durationMs);
    }

    void stillNamesEndInJpg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prepared");
        QTest::newRow("upper-case extension") << QStringLiteral("scan.PNG") << QStringLiteral("scan.jpg");
        QTest::newRow("no extension") << QStringLiteral("x") << QStringLiteral("x.jpg");
        // A leading dot begins the name rather than an extension, so nothing is replaced and
        // `.jpg` is added.
        QTest::newRow("only a dot name") << QStringLiteral(".png") << QStringLiteral(".png.jpg");
        // Only the part after the last dot is replaced.
        QTest::newRow("two dots") << QStringLiteral("a.b.png") << QStringLiteral("a.b.jpg");
    }
    void stillNamesEndInJpg()
    {
        QFETCH(QString, name);
        QFETCH(QString, prepared);
        QCOMPARE(preparedPicture(encodedPicture(solidPicture(4, 4), "PNG"), name).name, prepared);
    }

    void preparedJpegsCarryNoMetadataAndFullChroma()
    {
        QImage tagged = solidPicture(64, 48, QColor(200, 30, 90));
        tagged.setText(QStringLiteral("Comment"), QStringLiteral("where I live"));
        tagged.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QByteArray png = encodedPicture(tagged, "PNG");
        // Guards the fixture: if the PNG had lost its profile or text on writing, the checks below
        // would pass without proving anything.
        QVERIFY2(png.contains("iCCP") && png.contains("where I live"), "the fixture carries a profile and a text");

        const ChatOutgoing photo = preparedPicture(png, QStringLiteral("tagged.png"));
        requirePlainJpeg(photo.bytes);
        QVERIFY(!photo.bytes.contains("where I live"));
        QVERIFY(photo.thumbnail);
        requirePlainJpeg(*photo.thumbnail);
        QVERIFY(!decodedJpeg(photo.bytes).colorSpace().isValid());
    }

    void exifOrientationTurnsThePixels()
    {
        // Red on the left, blue on the right: turned clockwise, red is on top.
        QImage source(40, 20, QImage::Format_RGB32);
        // All blue first; the loops then paint columns 0 to 19 of 40 red.
        source.fill(Qt::blue);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                source.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
        const QByteArray jpeg = sidewaysJpeg(source);
        QVERIFY(jpegLayout(jpeg).markers.contains(0xE1));

        const ChatOutgoing photo = preparedPicture(jpeg, QStringLiteral("IMG_1.JPG"));
        // The quarter turn swaps the sides, so 40 × 20 becomes 20 × 40.
        QCOMPARE(QSize(*photo.width, *photo.height), QSize(20, 40));
        requirePlainJpeg(photo.bytes);
        const QImage upright = decodedJpeg(photo.bytes);
        // The samples lie 15 rows from the colour edge at y = 20, and the thresholds leave room
        // for JPEG loss, so only a wrong or missing turn fails.
        QVERIFY(qRed(upright.pixel(10, 5)) > 200 && qBlue(upright.pixel(10, 5)) < 60);
        QVERIFY(qBlue(upright.pixel(10, 35)) > 200 && qRed(upright.pixel(10, 35)) < 60);
    }

    void jpegQualityIsClampedToTheIjgScale()
    {
        const QImage picture = solidPicture(16, 16);
        QCOMPARE(chatJpeg(picture, 0), chatJpeg(picture, 1));
        QCOMPARE(chatJpeg(picture, 250), chatJpeg(picture, 100));
        // Shows that quality has an effect at all; an encoder that ignored it would also pass the
        // two comparisons above.
        QVERIFY(chatJpeg(picture, 1) != chatJpeg(picture, 100));
    }

    void shrinkingAveragesThePixels()
    {
        // One-pixel stripes: averaging gives grey, picking pixels black or white.
        QImage stripes(5120, 8, QImage::Format_RGB32);
        for (int y = 0; y < stripes.height(); ++y) {
            for (int x = 0; x < stripes.width(); ++x) {
                stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            }
        }
        // Each pixel of the half-size picture covers one black and one white column, so its grey
        // should be close to 128.
        const QImage half = _within(stripes, 2560);
        QCOMPARE(half.size(), QSize(2560, 4));
        // The odd step samples even and odd columns in turn, so a pattern that survives in only
        // one of them is still found.
        for (int x = 0; x < half.width(); x += 97) {
            QVERIFY2(std::abs(qGray(half.pixel(x, 1)) - 128) <= 8, qPrintable(QString::number(qGray(half.pixel(x, 1)))));
        }
    }

    void pixelsOnlyDropsTextAndColourSpace()
    {
        QImage tagged = solidPicture(5, 3);
        tagged.setText(QStringLiteral("Author"), QStringLiteral("me"));
        tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        const QImage plain = _pixelsOnly(tagged);
        QVERIFY(plain.textKeys().isEmpty());
        QVERIFY(!plain.colorSpace().isValid());
        // The colour space is dropped without converting: the stored pixel values stay as they
        // are.
        QCOMPARE(plain.pixel(4, 2), tagged.pixel(4, 2));
    }

    void animatedGifKeepsOnlyWhatPlaysIt()
    {
        // The pieces that must survive, in order and without the trailer, which is added where the
        // results are compared.
        const QByteArray kept = gifHeader() + gifLoop() + gifControl(10) + gifFrame(false) + gifControl(20)
                                + gifFrame(true);
        const QByteArray dropped = gifComment() + gifPlainText() + gifApplication("ICCRGBG1012")
                                   + gifApplication("XMP DataXMP");
        const QByteArray input = gifHeader() + gifComment() + gifLoop() + gifPlainText() + gifControl(10)
                                 + gifFrame(false) + gifApplication("ICCRGBG1012") + gifControl(20) + gifFrame(true)
                                 + gifApplication("XMP DataXMP") + gifTrailer();
        // Checks the fixture itself: every byte of the input belongs to a kept piece, a dropped
        // piece or the one-byte trailer.
        QCOMPARE(input.size(), kept.size() + dropped.size() + 1);

        QCOMPARE(_animationOnly(input), std::optional<QByteArray>(kept + gifTrailer()));
        const ChatOutgoing gif = preparedPicture(input, QStringLiteral("IMG.GIF"));
        // An animation keeps its name as given, and the upper-case extension still counts as GIF.
        QCOMPARE(gif.name, QStringLiteral("IMG.GIF"));
        QCOMPARE(gif.mime, QStringLiteral("image/gif"));
        QCOMPARE(gif.bytes, kept + gifTrailer());
        QCOMPARE(QSize(*gif.width, *gif.height), QSize(1, 1));
        QVERIFY(gif.thumbnail);
        requirePlainJpeg(*gif.thumbnail);

        // The same bytes under another name are a still picture.
        const ChatOutgoing still = preparedPicture(input, QStringLiteral("IMG.png"));
        QCOMPARE(still.name, QStringLiteral("IMG.jpg"));
        QCOMPARE(still.mime, QStringLiteral("image/jpeg"));
    }

    void gifRebuildEdges_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("rebuilt"); // empty: nothing
        // Two complete frames without a trailer, the base for the first four rows.
        const QByteArray two = gifHeader() + gifControl(5) + gifFrame(false) + gifControl(5) + gifFrame(false);
        QTest::newRow("trailer missing") << two << two + gifTrailer();
        // Stray zero bytes between blocks are passed over and do not appear in the output.
        QTest::newRow("padding bytes skipped") << two + QByteArray(3, '\0') + gifTrailer() << two + gifTrailer();
        QTest::newRow("unknown block") << two + QByteArray("\x99", 1) + gifTrailer() << QByteArray();
        // Cuts the terminator and one data byte, so the last sub-block announces two bytes and has
        // one.
        QTest::newRow("truncated sub-block") << two.left(two.size() - 2) << QByteArray();
        // The header is 13 bytes and its table six; 15 bytes leave only two of the table.
        QTest::newRow("colour table past the end") << gifHeader().left(15) << QByteArray();
        QTest::newRow("frame descriptor cut") << gifHeader() + QByteArray("\x2C\0\0", 3) << QByteArray();
        QTest::newRow("extension label missing") << gifHeader() + QByteArray("\x21", 1) << QByteArray();
        // The block announces an 11-byte identifier, but only five bytes follow.
        QTest::newRow("loop block cut short") << gifHeader() + QByteArray("\x21\xFF\x0BNETSC", 8) << QByteArray();
        // The 20 zero bytes make it longer than a header, so the signature alone is what fails.
        QTest::newRow("not a GIF") << QByteArray("GIF88a") + QByteArray(20, '\0') << QByteArray();
        QTest::newRow("shorter than a header") << QByteArray("GIF89a\x01\0", 8) << QByteArray();
    }
    void gifRebuildEdges()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, rebuilt);
        const std::optional<QByteArray> output = _animationOnly(input);
        // An empty `rebuilt` stands for no result at all, which is not the same as a result with
        // no bytes.
        QCOMPARE(output.has_value(), !rebuilt.isEmpty());
        if (output) {
            QCOMPARE(*output, rebuilt);
        }
    }

    void gifsThatCannotBeRebuiltBecomeStills()
    {
        // One frame does not make an animation, even though every block in it is well formed.
        const QByteArray single = gifHeader() + gifControl(5) + gifFrame(false) + gifTrailer();
        // Two good frames, but the unknown block makes the rebuild fail. The picture is still
        // sent, as a JPEG.
        const QByteArray unknown = gifHeader() + gifControl(5) + gifFrame(false) + gifControl(5) + gifFrame(true)
                                   + QByteArray("\x99", 1) + gifTrailer();
        for (const QByteArray& bytes : {single, unknown}) {
            const ChatOutgoing still = preparedPicture(bytes, QStringLiteral("loop.gif"));
            QCOMPARE(still.name, QStringLiteral("loop.jpg"));
            QCOMPARE(still.mime, QStringLiteral("image/jpeg"));
            requirePlainJpeg(still.bytes);
        }
    }

    void webpDecodes()
    {
        // WebP support is a separate Qt plug-in, so its absence skips the test instead of failing
        // it.
        if (!QImageReader::supportedImageFormats().contains("webp")) {
            QSKIP("Qt's WebP plug-in (qt6-image-formats-plugins) is not installed");
        }
        const ChatOutgoing photo =
            preparedPicture(encodedPicture(solidPicture(30, 20), "WEBP"), QStringLiteral("sticker.webp"));
        QCOMPARE(photo.name, QStringLiteral("sticker.jpg"));
        QCOMPARE(QSize(*photo.width, *photo.height), QSize(30, 20));
    }

    void undecodableBytesAreNotAPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("this is a letter, not a picture");
        QTest::newRow("empty") << QByteArray();
        // A JPEG whose header claims 16000 × 16000: decoding it would take a
        // gigabyte, which Qt's allocation limit refuses.
        QByteArray bomb = encodedPicture(solidPicture(8, 8), "JPEG");
        // Finds the baseline frame header. Behind the marker, the two length bytes and the
        // precision byte, height is at +5 and width at +7, both high byte first: 16000 is 3E 80.
        const qsizetype frame = bomb.indexOf(QByteArray("\xFF\xC0", 2));
        bomb[frame + 5] = char(16000 >> 8);
        bomb[frame + 6] = char(16000 & 0xFF);
        bomb[frame + 7] = char(16000 >> 8);
        bomb[frame + 8] = char(16000 & 0xFF);
        QTest::newRow("decompression bomb") << bomb;
    }
    void undecodableBytesAreNotAPicture()
    {
        QFETCH(QByteArray, bytes);
        const auto failure = testing::failureOf<workspace::FormatError>(prepareChatPhoto(bytes, QStringLiteral("a.png")));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("Not a picture."));
        // The two calls report the same bytes differently: preparing fails with a FormatError,
        // while the thumbnail is merely absent.
        QCOMPARE(testing::awaitTask(chatThumbnail(bytes)), std::optional<QByteArray>());
    }

    void filesPassThrough()
    {
        const ChatOutgoing file = chatFile(QByteArray("%PDF-1.7 ..."), QStringLiteral("Statement.pdf"));
        QCOMPARE(file.kind, QStringLiteral("file"));
        QCOMPARE(file.name, QStringLiteral("Statement.pdf"));
        // The type stays generic although both name and content say PDF; nothing is derived from
        // either.
        QCOMPARE(file.mime, QStringLiteral("application/octet-stream"));
        QCOMPARE(file.bytes, QByteArray("%PDF-1.7 ..."));
        QVERIFY(!file.width && !file.height && !file.durationMs && !file.thumbnail);
    }
};

VELK_TEST_MAIN(ChatMediaTest)
#include "test_chat_media.moc"
