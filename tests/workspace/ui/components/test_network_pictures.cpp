/*
 * Checks how NetworkPictures takes one picture key through failed, loading and ready while the
 * address given for it changes. A local fake service picks its reply by the t value of the query,
 * and its request count shows which loads reached the network. The single test is one sequence:
 * the refusal has to come first, because the later counts include it.
 */
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/ui/components/network_pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QtTest>

using velk::testing::ScriptedReply;
using velk::ui::NetworkPictures;

namespace {

QByteArray pictureBytes(QColor colour)
{
    // PNG is lossless, so the pixel compared after loading equals the fill colour exactly.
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
            // Only the pass "old" is refused; "new" and "newer" would both get the picture, so a
            // wrong extra request shows in the count, not in the state.
            if (request.queryValue(QStringLiteral("t")) == u"old")
                return ScriptedReply::text(403, "expired");
            ScriptedReply reply = ScriptedReply::text(200, pictureBytes(Qt::red), "image/png");
            return reply;
        });
        NetworkPictures pictures(std::make_shared<velk::platform::NetworkHttpClient>(_clock));
        // The spy is connected before the first load so that no finished signal can be missed.
        QSignalSpy finished(&pictures, &NetworkPictures::finished);
        pictures.load(QStringLiteral("a"), media("old"));
        QVERIFY(finished.wait());
        QCOMPARE(pictures.state(QStringLiteral("a")), NetworkPictures::State::failed);

        // The same address is not asked again.
        pictures.load(QStringLiteral("a"), media("old"));
        QCOMPARE(pictures.state(QStringLiteral("a")), NetworkPictures::State::failed);
        QCOMPARE(_fake.requestCount(), 1);

        pictures.load(QStringLiteral("a"), media("new"));
        // The state turns to loading inside load() itself, before the event loop runs again.
        QCOMPARE(pictures.state(QStringLiteral("a")), NetworkPictures::State::loading);
        QVERIFY(finished.wait());
        QCOMPARE(pictures.state(QStringLiteral("a")), NetworkPictures::State::ready);
        QCOMPARE(pictures.picture(QStringLiteral("a"))->pixel(0, 0), qRgb(255, 0, 0));

        // Cached under its identity: a later pass asks for nothing.
        pictures.load(QStringLiteral("a"), media("newer"));
        QCOMPARE(_fake.requestCount(), 2);
        _fake.clearReplies();
    }
};

VELK_TEST_MAIN(NetworkPicturesTest)
#include "test_network_pictures.moc"
