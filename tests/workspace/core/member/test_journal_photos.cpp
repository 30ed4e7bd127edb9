/*
 * Checks the path of a chart screenshot from raw bytes to an image waiting in JournalPhotos.
 * journalPhoto judges the bytes and builds the JSON image, pick runs a picker and passes its bytes
 * through the same judgement, and add, pending, take and clear manage the waiting list. A
 * generation number ties an add to the list it was meant for, so work begun before a clear cannot
 * reach the list after it. A scripted picker with an optional gate lets the tests change the owner
 * while a pick is still open.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/member/journal_photos.h"

#include <QtTest>

#include <QCoroSignal>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::workspace::ImagePicker;
using velk::workspace::JournalPhotoError;
using velk::workspace::JournalPhotos;

namespace {

// Opens until released, then gives its bytes (or none), or fails.
class PhotoGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Emitted by the test to let a waiting pick go on.
    void released();
};

// Answers each pick from its public fields, which a test may change between picks. A failure wins
// over bytes, and with neither set the pick counts as cancelled.
class FixturePicker final : public ImagePicker {
public:
    std::optional<QByteArray> bytes;
    std::optional<QString> failure;
    // Not owned. The gate must live until the waiting pick has resumed; with null the pick does
    // not wait.
    PhotoGate* gate = nullptr;
    int opened = 0;

    QCoro::Task<std::optional<QByteArray>> pickImage() override
    {
        // Counted before the wait, so a test can see that the picker is open while the pick is
        // still suspended.
        ++opened;
        if (gate)
            co_await qCoro(gate, &PhotoGate::released);
        // Thrown inside the coroutine, so it reaches whoever awaits the task and not the code that
        // started it.
        if (failure)
            throw JournalPhotoError(*failure);
        // A copy: the same fixture may answer several picks.
        co_return std::optional<QByteArray>(bytes);
    }
};

// The size is the total length, signature included: "ffd8ffe0" with size 10 gives four decoded
// bytes and six of filler.
QByteArray photoBytes(const char* hexStart, qsizetype size)
{
    QByteArray bytes = QByteArray::fromHex(hexStart);
    bytes.append(size - bytes.size(), 'x');
    return bytes;
}

// The sentence journalPhoto refuses the bytes with, or none.
std::optional<QString> photoFailure(const QByteArray& bytes)
{
    // Only the photo error is turned into a sentence. Another exception would leave this helper
    // and fail the test.
    try {
        velk::workspace::journalPhoto(bytes);
    } catch (const JournalPhotoError& error) {
        return error.message();
    }
    return std::nullopt;
}

class TestJournalPhotos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theKindComesFromTheBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        // A bare signature is refused, and one byte more is accepted: three bytes against four
        // here, eight against nine for PNG.
        QTest::newRow("jpeg signature alone") << QByteArray::fromHex("ffd8ff") << QString();
        QTest::newRow("jpeg") << photoBytes("ffd8ffe0", 4) << QStringLiteral("jpeg");
        QTest::newRow("png signature alone") << QByteArray::fromHex("89504e470d0a1a0a") << QString();
        QTest::newRow("png") << photoBytes("89504e470d0a1a0a", 9) << QStringLiteral("png");
        // The whole eight-byte signature decides, not its first four bytes.
        QTest::newRow("png's first four bytes only") << photoBytes("89504e47", 40) << QString();
        QTest::newRow("png signature with its last byte wrong") << photoBytes("89504e470d0a1a0b", 40) << QString();
        QTest::newRow("gif") << photoBytes("474946383961", 40) << QString();
        QTest::newRow("webp") << (QByteArray("RIFF") + QByteArray(4, '\0') + QByteArray("WEBPVP8 ") + QByteArray(20, 'x'))
                              << QString();
        QTest::newRow("heic") << (QByteArray::fromHex("00000018") + QByteArray("ftypheic") + QByteArray(20, 'x'))
                              << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void theKindComesFromTheBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        // An empty kind in the table stands for bytes that must be refused, and these rows share
        // one sentence.
        if (kind.isEmpty()) {
            QCOMPARE(photoFailure(bytes), std::optional<QString>(QStringLiteral("Choose a JPEG or PNG chart screenshot.")));
            return;
        }
        const Json image = velk::workspace::journalPhoto(bytes);
        // The whole text is compared, so the order of the keys counts too: label comes before
        // data.
        QCOMPARE(QString::fromStdString(image.dump()),
                 QStringLiteral("{\"label\":\"Chart screenshot\",\"data\":\"data:image/") + kind
                     + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64()) + QStringLiteral("\"}"));
    }

    void theLimitIsOnTheDataUrl()
    {
        // "data:image/jpeg;base64," is 23 characters and Base64 grows by
        // four per three bytes: 224,982 bytes make a URL of 299,999
        // characters, one byte more makes 300,003.
        const Json largest = velk::workspace::journalPhoto(photoBytes("ffd8ffe0", 224'982));
        // 224,982 is 74,994 groups of three, so the Base64 text has 299,976 characters and no
        // padding. One more byte opens a new group of four, which is why the length jumps past
        // 300,000.
        QCOMPARE(largest["data"].get<std::string>().size(), size_t(299'999));
        QCOMPARE(photoFailure(photoBytes("ffd8ffe0", 224'983)),
                 std::optional<QString>(QStringLiteral("This image is too large. Choose a smaller chart screenshot.")));
    }

    void pickMakesTheImageOrPassesTheFailure()
    {
        JournalPhotos photos;
        // No bytes are set yet, so the first pick below ends like a cancelled one.
        auto picker = std::make_shared<FixturePicker>();
        // Cancelled: nothing, and nothing waiting changes.
        QVERIFY(photos.add(velk::workspace::journalPhoto(photoBytes("ffd8ffe0", 10)), photos.generation()));
        QVERIFY(!awaitTask(photos.pick(picker)));
        QCOMPARE(photos.pending().size(), size_t(1));

        picker->bytes = photoBytes("89504e470d0a1a0a", 30);
        const std::optional<Json> image = awaitTask(photos.pick(picker));
        QVERIFY(image);
        QVERIFY(QString::fromStdString((*image)["data"].get<std::string>()).startsWith(QStringLiteral("data:image/png;base64,")));

        // The picker succeeds here. The refusal comes from judging its bytes, and pick has to pass
        // it on.
        picker->bytes = photoBytes("474946383961", 30);
        auto kind = failureOf<JournalPhotoError>(photos.pick(picker));
        QVERIFY(kind);
        QCOMPARE(kind->message(), JournalPhotoError::wrongKind());

        // The bytes of the step before are still set, but the fixture looks at the failure first.
        picker->failure = JournalPhotoError::unreadable();
        auto unreadable = failureOf<JournalPhotoError>(photos.pick(picker));
        QVERIFY(unreadable);
        QCOMPARE(unreadable->message(), QStringLiteral("This file could not be read. Choose another chart screenshot."));
    }

    void aPickThatEndsAfterClearIsDropped()
    {
        // Held by pointer so that the owner can be destroyed halfway through the test.
        auto photos = std::make_unique<JournalPhotos>();
        PhotoGate gate;
        auto picker = std::make_shared<FixturePicker>();
        picker->gate = &gate;
        picker->bytes = photoBytes("ffd8ffe0", 20);

        // Read before clear, as a caller would that began its work earlier.
        const quint64 before = photos->generation();
        // The outer optional tells whether the pick has ended, the inner one whether it gave an
        // image. Without both, a dropped pick would look like one still running.
        auto dropped = std::make_shared<std::optional<std::optional<Json>>>();
        // Everything the coroutine needs comes in as a parameter, because parameters are kept in
        // its frame while captures would stay in the lambda object.
        auto run = [](JournalPhotos& owner, std::shared_ptr<ImagePicker> source,
                      std::shared_ptr<std::optional<std::optional<Json>>> out) -> QCoro::Task<void> {
            *out = co_await owner.pick(std::move(source));
        };
        QCoro::Task<void> first = run(*photos, picker, dropped);
        // The task runs at once up to its first real wait, so the picker is already open here.
        QCOMPARE(picker->opened, 1);
        // The order matters: the list is cleared while the picker is open, and only then is the
        // gate released.
        photos->clear();
        QVERIFY(!photos->add(velk::workspace::journalPhoto(photoBytes("ffd8ffe0", 10)), before));
        Q_EMIT gate.released();
        QTRY_VERIFY(dropped->has_value());
        // The pick has ended, but without an image, although the picker did deliver valid bytes.
        QVERIFY(!dropped->value());

        // The owner may go while the picker is open: the pick ends quietly.
        PhotoGate later;
        picker->gate = &later;
        auto orphan = std::make_shared<std::optional<std::optional<Json>>>();
        QCoro::Task<void> second = run(*photos, picker, orphan);
        // Destroys the owner while its pick is suspended, so the rest of that pick has to manage
        // without it.
        photos.reset();
        Q_EMIT later.released();
        QTRY_VERIFY(orphan->has_value());
        // Unlike after clear, the image is still handed to the caller when the owner has gone.
        QVERIFY(orphan->value());
    }

    void takeHandsTheWaitingImagesOver()
    {
        JournalPhotos photos;
        const Json image = velk::workspace::journalPhoto(photoBytes("ffd8ffe0", 10));
        QVERIFY(photos.add(image, photos.generation()));
        // The same image is added twice on purpose: equal images are kept as separate entries.
        QVERIFY(photos.add(image, photos.generation()));
        QCOMPARE(photos.take().size(), size_t(2));
        QVERIFY(photos.pending().empty());
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestJournalPhotos)
#include "test_journal_photos.moc"
