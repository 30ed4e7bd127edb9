/*
 * Drives NetworkPictures against a fake HTTP service and checks what it holds for a key after a
 * failed, a renewed and a repeated load, and for animated and still images. Loading is
 * asynchronous: a test installs a reply handler, calls load and waits for the finished signal
 * before it reads the result. The service is shared by the tests and must be started first, while
 * each test makes its own NetworkPictures and so begins with nothing loaded.
 */
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/ui/components/media/network_pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMovie>
#include <QSignalSpy>
#include <QtTest>

using velk::testing::ScriptedReply;
using velk::ui::NetworkPictures;

namespace {

// The picture is encoded in memory through a QBuffer. PNG is lossless, so a test can compare a
// loaded pixel with the exact fill colour.
QByteArray pictureBytes(QColor colour)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(image);
    return bytes;
}

} // namespace

class NetworkPicturesTest : public QObject {
    Q_OBJECT

    velk::testing::FakeService _fake;
    velk::platform::ManualClock _clock;

    QUrl media(const char* pass) const { return QUrl(_fake.origin() + QStringLiteral("/media?k=a&t=") + QLatin1String(pass)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    // A media address carries a pass: the one refused while the pass had
    // expired loads once the address carries a renewed pass.
    void aRefusedPictureLoadsUnderANewAddress()
    {
        _fake.onRequest([](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.queryValue(QStringLiteral("t")) == u"old")
                return ScriptedReply::text(403, "expired");
            ScriptedReply reply = ScriptedReply::text(200, pictureBytes(Qt::red), "image/png");
            return reply;
        });
        NetworkPictures pictures(std::make_shared<velk::platform::NetworkHttpClient>(_clock));
        QSignalSpy finished(&pictures, &NetworkPictures::finished);
        pictures.load(QStringLiteral("a"), media("old"));
        QVERIFY(finished.wait());
        QCOMPARE(pictures.state(QStringLiteral("a")), NetworkPictures::State::failed);

        // The same address is not asked again.
        pictures.load(QStringLiteral("a"), media("old"));
        QCOMPARE(pictures.state(QStringLiteral("a")), NetworkPictures::State::failed);
        // Still one request, counted on the shared service; this holds because no earlier test has
        // asked it for anything.
        QCOMPARE(_fake.requestCount(), 1);

        pictures.load(QStringLiteral("a"), media("new"));
        // The failure belongs to the address and not to the key, so a new address has put the key
        // back to loading by the time load returns.
        QCOMPARE(pictures.state(QStringLiteral("a")), NetworkPictures::State::loading);
        QVERIFY(finished.wait());
        QCOMPARE(pictures.state(QStringLiteral("a")), NetworkPictures::State::ready);
        QCOMPARE(pictures.picture(QStringLiteral("a"))->pixel(0, 0), qRgb(255, 0, 0));

        // Cached under its identity: a later pass asks for nothing.
        pictures.load(QStringLiteral("a"), media("newer"));
        QCOMPARE(_fake.requestCount(), 2);
        _fake.clearReplies();
    }

    void animatedGifsComeAsMovies()
    {
        // Two one-pixel frames, assembled by hand.
        const QByteArray frame = QByteArray("\x21\xF9\x04\x04\x05\0\0\0", 8)
                                 + QByteArray("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
        // The lengths are given because the data holds zero bytes, and QByteArray would otherwise
        // stop at the first one.
        const QByteArray gif = QByteArray("GIF89a\x01\0\x01\0\x80\0\0", 13) + QByteArray("\0\0\0\xFF\xFF\xFF", 6)
                               + QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19) + frame + frame
                               + QByteArray("\x3B", 1);
        _fake.onRequest([gif](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            // Both replies carry the same content type, so that cannot be what tells the movie
            // from the still.
            return ScriptedReply::text(200, request.path == u"/gif" ? gif : pictureBytes(Qt::blue), "image/*");
        });
        NetworkPictures pictures(std::make_shared<velk::platform::NetworkHttpClient>(_clock));
        QSignalSpy finished(&pictures, &NetworkPictures::finished);
        pictures.load(QStringLiteral("g"), QUrl(_fake.origin() + QStringLiteral("/gif")));
        pictures.load(QStringLiteral("s"), QUrl(_fake.origin() + QStringLiteral("/still")));
        // The two loads may end in either order, and a single wait could return after the first,
        // so this waits for both signals.
        QVERIFY(QTest::qWaitFor([&] { return finished.count() == 2; }));
        QObject owner;
        QMovie* movie = pictures.movie(QStringLiteral("g"), &owner);
        QVERIFY(movie);
        QCOMPARE(movie->frameCount(), 2);
        // An animated image also has a still picture under its key, but a still image gives no
        // movie.
        QVERIFY(pictures.picture(QStringLiteral("g")));
        QVERIFY(!pictures.movie(QStringLiteral("s"), &owner));
        _fake.clearReplies();
    }
};

VELK_TEST_MAIN(NetworkPicturesTest)
#include "test_network_pictures.moc"
