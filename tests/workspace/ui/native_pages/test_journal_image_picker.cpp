/*
 * Sends picture files through FileImagePicker and JournalPhotos::pick() and checks the image JSON
 * or the error sentence that comes out. The helpers build the input: encoded pictures, a JPEG with
 * a hand-made EXIF block, and files in a temporary folder. pickFile() replaces the file dialog
 * with a coroutine that returns a fixed path, and attachedBytes() turns the result back into JPEG
 * bytes that can be searched and decoded. The tests on metadata first check that the original
 * holds the text, as its absence afterwards would otherwise prove nothing.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/member/journal_photos.h"
#include "workspace/ui/native_pages/journal_image_picker.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::workspace::JournalPhotoError;

namespace {

QByteArray pickerEncoded(const QImage& image, const char* format, const QString& textKey = {},
                         const QString& textValue = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The text has to be set before write(), which encodes the image together with it. An empty
    // key adds none.
    QImageWriter writer(&buffer, format);
    if (!textKey.isEmpty())
        writer.setText(textKey, textValue);
    writer.write(image);
    return bytes;
}

QImage pickerImage(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    // Half transparent on purpose. Flattened on white the colour gets a grey value of about 177,
    // on black about 50, so the limit of 120 in the PNG test tells the two apart.
    image.fill(QColor(40, 100, 237, 128));
    return image;
}

// A JPEG with an EXIF block right after its start: orientation 6 (turn a
// quarter clockwise) and a camera make naming the device.
QByteArray pickerJpegWithExif(const QSize& size)
{
    const QByteArray jpeg = pickerEncoded(pickerImage(size), "jpeg");
    // The make text starts right behind the directory: 8 header bytes, 2 for the count, 2 x 12 for
    // the entries and 4 for the next offset give 38. Adding an entry moves that offset.
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" // big endian, first IFD at 8
                                          "0002"             // two entries
                                          "011200030000000100060000"  // orientation 6
                                          "010f00020000000a00000026"  // make, 10 characters at 38
                                          "00000000");       // no next IFD
    // Nine letters and the closing zero byte make the 10 characters declared in the entry.
    tiff += QByteArray("SpyCamGPS", 10);
    // The explicit length keeps both zero bytes; without it the text would end at the first one.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // A JPEG segment length counts its own two bytes but not the marker. Here the payload is 6 +
    // 38 + 10 = 54 bytes, so the length is 56, written high byte first.
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment += payload;
    // The first two bytes are the JPEG start marker, which must stay in front of the new segment.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

class TestJournalImagePicker : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    workspace::JournalPhotos photos;

    // Returns an empty path when the file cannot be opened or is written only in part.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // The full pick: the chosen file through the journal's photo check.
    QCoro::Task<std::optional<Json>> pickFile(std::optional<QString> path)
    {
        // No dialog opens, so the parent can be null. A std::nullopt path plays the cancelled
        // dialog.
        auto picker = std::make_shared<FileImagePicker>(
            nullptr, [path](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return path; });
        return photos.pick(picker);
    }

    // The prefix has 23 characters, which is where the base64 text begins. Any other kind of data
    // gives an empty array, so the caller's next check fails.
    static QByteArray attachedBytes(const Json& image)
    {
        const QString data = QString::fromStdString(image["data"].get<std::string>());
        if (!data.startsWith(QStringLiteral("data:image/jpeg;base64,")))
            return {};
        return QByteArray::fromBase64(data.mid(23).toLatin1());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(folder.isValid()); }

    void aPngWithTextComesBackAsAPlainSmallJpeg()
    {
        // At 1600 x 900 the picture has to be halved to 800 x 450, which keeps its proportions.
        const QByteArray original = pickerEncoded(pickerImage(QSize(1600, 900)), "png", QStringLiteral("Location"),
                                                  QStringLiteral("Secret Harbour 12"));
        QVERIFY(original.contains("Secret Harbour 12"));
        const std::optional<Json> image = awaitTask(pickFile(write(QStringLiteral("chart.png"), original)));
        QVERIFY(image);
        QCOMPARE(QString::fromStdString((*image)["label"].get<std::string>()), QStringLiteral("Chart screenshot"));
        const QByteArray bytes = attachedBytes(*image);
        QVERIFY(bytes.startsWith(QByteArray::fromHex("ffd8ff")));
        QVERIFY(!bytes.contains("Secret Harbour"));
        QVERIFY(!bytes.contains("Exif"));
        QImage decoded = QImage::fromData(bytes);
        QCOMPARE(decoded.size(), QSize(800, 450));
        // Transparent parts are flattened on white, not black.
        QVERIFY(qGray(decoded.pixel(400, 200)) > 120);
    }

    // Orientation must be applied to the pixels before the EXIF block is dropped, or the picture
    // would lie on its side. A quarter turn makes 200 x 100 into 100 x 200.
    void aJpegKeepsItsOrientationAndLosesItsExif()
    {
        // Named .png: the bytes decide the kind.
        const QByteArray original = pickerJpegWithExif(QSize(200, 100));
        QVERIFY(original.contains("SpyCamGPS"));
        const std::optional<Json> image = awaitTask(pickFile(write(QStringLiteral("turned.png"), original)));
        QVERIFY(image);
        const QByteArray bytes = attachedBytes(*image);
        QVERIFY(!bytes.contains("Exif"));
        QVERIFY(!bytes.contains("SpyCamGPS"));
        // Turned upright, and not scaled up.
        QCOMPARE(QImage::fromData(bytes).size(), QSize(100, 200));
    }

    // The first two files exist but hold no usable picture, in spite of their .png names, and
    // share one sentence. An empty name marks the row whose file is never created.
    void refusedFilesGiveTheirSentence_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("gif named png") << "chart-gif.png" << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13)
                                       << JournalPhotoError::wrongKind();
        QTest::newRow("broken png") << "broken.png" << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452ffff")
                                    << JournalPhotoError::wrongKind();
        QTest::newRow("missing") << "" << QByteArray() << JournalPhotoError::unreadable();
    }

    void refusedFilesGiveTheirSentence()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sentence);
        const QString path = name.isEmpty() ? folder.filePath(QStringLiteral("gone.png")) : write(name, bytes);
        const auto error = failureOf<JournalPhotoError>(pickFile(path));
        QVERIFY(error);
        QCOMPARE(error->message(), sentence);
    }

    // The file begins like a JPEG, so that its size, not its kind, is the reason for the refusal.
    void aFileAboveFiftyMegabytesIsNotRead()
    {
        const QString path = folder.filePath(QStringLiteral("huge.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("ffd8ffe0"));
        // Sets the length without writing the data. One byte over the limit is the smallest size
        // that must be refused.
        QVERIFY(file.resize(journalPictureMaxFileBytes + 1));
        // Closed before the pick, so the picker finds the file at its full length.
        file.close();
        const auto error = failureOf<JournalPhotoError>(pickFile(path));
        QVERIFY(error);
        QCOMPARE(error->message(), JournalPhotoError::tooLarge());
    }

    // Cancelling is not an error: the task ends normally with no image.
    void aCancelledPickGivesNothing() { QVERIFY(!awaitTask(pickFile(std::nullopt))); }
};

} // namespace

VELK_TEST_MAIN(TestJournalImagePicker)
#include "test_journal_image_picker.moc"
