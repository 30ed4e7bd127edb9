/*
 * Tests the small identity widgets of the feed: avatars with initials, founder avatars, the seal
 * and badge, pills, and the face that chooses between a photo and a fallback. Colours and shapes
 * are checked by rendering a widget into an image and reading pixels. Faces with a picture path
 * take a store, whose shared NetworkPictures does the loading, while a scripted server replies and
 * records the requests. The fixture starts once and is reset before each test, so the request
 * counts in a test are its own.
 */
#include "tests/support/image_checks.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/ui/chat/chat_avatar_color.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <memory>
#include <numbers>

using velk::ui::FeedAvatar;
using velk::ui::FeedFace;
using velk::ui::NetworkPictures;

namespace {

// One flat colour means the photo looks the same at whatever point a test samples, however it is
// scaled.
QByteArray pngBytes(QColor colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

velk::testing::ScriptedReply pngReply(QColor colour)
{
    velk::testing::ScriptedReply reply;
    reply.status = 200;
    reply.chunks = {pngBytes(colour)};
    reply.addHeader("Content-Type", "image/png");
    return reply;
}

// Renders the widget over transparent pixels. Passing only DrawChildren leaves out the window
// background, so places the widget does not paint stay transparent instead of taking the palette's
// colour. The widget is shown and events are run first so that its layout is settled.
QImage grab(QWidget& widget)
{
    widget.show();
    QCoreApplication::processEvents();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class TestFeedFaces : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    // If this check fails, Qt Test skips the remaining tests, since they depend on the server
    // running.
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test calls this before each test function and each data row. Tests that expect exactly
    // one request, or none, rely on it.
    void init() { f.reset(); }

    // The rows with a hex ending fit its value taken modulo 8: A1B2C3 gives 3 and 3A9C01 gives 1,
    // while -1F is -31, which wraps round to 1 (-31 + 32) rather than to a negative index. "Bo"
    // and the empty name hold no hex number and still need a fixed entry.
    void avatarsTakeTheirPaletteEntry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("Bo") << "Bo" << 4;
        QTest::newRow("negative hex") << "Trader -1F" << 1;
        QTest::newRow("hex last word") << "Some Name A1B2C3" << 3;
        QTest::newRow("last six") << "Trader7F3A9C01" << 1;
        QTest::newRow("empty") << "" << 7;
    }

    void avatarsTakeTheirPaletteEntry()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(FeedAvatar::paletteIndex(name), index);
        FeedAvatar avatar(name, 40, std::nullopt);
        // Ties the static index to what an avatar really shows, so the two cannot drift apart.
        QCOMPARE(avatar.colour(), QColor::fromRgba(FeedAvatar::palette[index]));
    }

    void initialsAreDrawnInWhite()
    {
        FeedAvatar avatar(QStringLiteral("Bo"), 40, std::nullopt);
        // The palette entry at index 4, where the row for "Bo" above puts this name.
        QCOMPARE(avatar.colour(), QColor::fromRgba(0xFFC3465B));
        QCOMPARE(avatar.initials(), QStringLiteral("BO"));
        const QImage image = grab(avatar);
        // Near the left rim at half height, inside the circle but clear of the letters.
        QVERIFY(velk::testing::nearColour(image.pixel(4, 20), 0xFFC3465B, 2));
        QVERIFY(velk::testing::pixelsNear(image, 0xFFFFFFFF, 10) > 10);
        FeedAvatar empty(QString(), 40, std::nullopt);
        // With no name there are no letters, so not one white pixel may appear.
        QCOMPARE(velk::testing::pixelsNear(grab(empty), 0xFFFFFFFF, 10), 0);
    }

    void colourWordsOverrideThePalette()
    {
        QCOMPARE(velk::ui::chatAvatarColor(QStringLiteral("teal")), QColor::fromRgba(0xFF0E9AA7));
        // The words are matched by exact case, and a word that is not known gives the default
        // blue.
        QCOMPARE(velk::ui::chatAvatarColor(QStringLiteral("Teal")), QColor::fromRgba(0xFF2864ED));
        QCOMPARE(velk::ui::chatAvatarColor(QStringLiteral("orange")), QColor::fromRgba(0xFF2864ED));
        FeedFace face(nullptr, QStringLiteral("Bo"), false, 40, QString(), QStringLiteral("teal"), std::nullopt);
        QCOMPARE(qobject_cast<FeedAvatar*>(face.shown())->colour(), QColor::fromRgba(0xFF0E9AA7));
        // An unknown word still overrides the name: "Bo" alone would get its red palette entry,
        // yet here the face turns the default blue.
        FeedFace unknown(nullptr, QStringLiteral("Bo"), false, 40, QString(), QStringLiteral("mauve"), std::nullopt);
        QCOMPARE(qobject_cast<FeedAvatar*>(unknown.shown())->colour(), QColor::fromRgba(0xFF2864ED));
    }

    void foundersShowTheirGradient()
    {
        // The initials come from the first two words, not the first and last, and extra spaces do
        // not count as words.
        QCOMPARE(velk::ui::FeedOwnerAvatar::initialsOf(QStringLiteral("  ana  de  souza ")), QStringLiteral("AD"));
        // A single word gives a single letter, and upper-casing works beyond ASCII.
        QCOMPARE(velk::ui::FeedOwnerAvatar::initialsOf(QStringLiteral("\u00E9mile")), QStringLiteral("\u00C9"));
        FeedFace blank(nullptr, QStringLiteral("   "), true, 48, QString(), QString(), std::nullopt);
        // The founder flag is what makes the face fall back to this avatar instead of the plain
        // one.
        auto* owner = qobject_cast<velk::ui::FeedOwnerAvatar*>(blank.shown());
        QVERIFY(owner);
        QCOMPARE(owner->initials(), QString());
        // The person glyph: white pixels in the middle of the gradient.
        const QImage image = grab(*owner);
        QVERIFY(velk::testing::pixelsNear(image, 0xFFFFFFFF, 30) > 10);
        // (8, 8) is about 22.6 pixels from the centre of a circle of radius 24, so it lies just
        // inside the rim at the gradient's top left.
        QVERIFY(velk::testing::nearColour(image.pixel(8, 8), 0xFF2F6FED, 40));
    }

    void sealPaintsItsDiscScallopsAndCheck()
    {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        velk::ui::paintFeedOwnerSeal(painter, QRectF(0, 0, 100, 100));
        painter.end();
        // A point of the check mark is white; the disc around it is the gradient.
        QVERIFY(velk::testing::nearColour(image.pixel(45, 65), 0xFFFFFFFF, 20));
        // About 25 pixels from the centre, well inside the disc. Only opacity is checked here, not
        // the gradient's colour.
        QCOMPARE(qAlpha(image.pixel(30, 35)), 255);
        // A scallop reaches the rim at 0°, the gap between two does not.
        QCOMPARE(qAlpha(image.pixel(97, 50)), 255);
        // The gap is sampled at 15 degrees, halfway between scallops 30 degrees apart. At radius
        // 47 that is about (95, 62), as far from the centre as the opaque point (97, 50) above, so
        // only the scalloped edge can explain the difference.
        const QPointF gap = QPointF(50, 50) + QPointF(std::cos(std::numbers::pi / 12), std::sin(std::numbers::pi / 12)) * 47;
        QCOMPARE(qAlpha(image.pixel(gap.toPoint())), 0);
        QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
    }

    void badgeCarriesItsTooltipAndChip()
    {
        velk::ui::FeedOwnerBadge badge(17);
        QCOMPARE(badge.toolTip(), QStringLiteral("Verified \u00B7 Founder of Quenzar Velk"));
        QVERIFY(badge.findChild<QWidget*>(QStringLiteral("feed-founder-badge")));
        QCOMPARE(badge.findChild<velk::ui::FeedOwnerSeal*>()->accessibleName(), QStringLiteral("Verified"));
        // The number given to the badge is the side of its seal in pixels.
        QCOMPARE(badge.findChild<velk::ui::FeedOwnerSeal*>()->size(), QSize(17, 17));
    }

    void pillsReactOnlyWithAnAction()
    {
        QWidget holder;
        int holderClicks = 0;
        // Counts the mouse releases that reach the holder. It returns false so that the events
        // carry on as if nobody were watching.
        struct Catcher : QObject {
            int* clicks;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::MouseButtonRelease)
                    ++*clicks;
                return false;
            }
        } catcher;
        catcher.clicks = &holderClicks;
        holder.installEventFilter(&catcher);
        auto* plain = new velk::ui::FeedPill(0xE1E4, QStringLiteral("Idea"), std::nullopt, {}, QStringLiteral("pill"), &holder);
        // No layout sizes this pill, and mouseClick aims at the middle of the widget, so it needs
        // its real size first.
        plain->resize(plain->sizeHint());
        holder.show();
        QVERIFY(!plain->tappable());
        QCOMPARE(plain->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(plain, Qt::LeftButton);
        // A pill without an action lets the click pass through to its parent, so whatever holds it
        // can still react.
        QCOMPARE(holderClicks, 1);
        QCOMPARE(plain->ink(), velk::ui::FeedColours::of(false).muted);

        int taps = 0;
        velk::ui::FeedPill toned(0xE1E4, QStringLiteral("XAUUSD"), QColor::fromRgba(0xFF087D74), [&] { ++taps; });
        toned.resize(toned.sizeHint());
        toned.show();
        QTest::mouseClick(&toned, Qt::LeftButton);
        QTest::keyClick(&toned, Qt::Key_Space);
        // One tap from the mouse and one from the space bar.
        QCOMPARE(taps, 2);
    }

    void photosLoadOnceWithoutTheCookie()
    {
        // Signing in first gives the cookie check below its meaning: there is a session that could
        // have been sent.
        f.signIn();
        const QString path = QStringLiteral("/api/creators/media/ab-1.png");
        f.fake.on("GET", path, pngReply(Qt::green));
        auto first = std::make_unique<FeedFace>(f.store.get(), QStringLiteral("Bo"), true, 40, path, QString(), std::nullopt);
        // The photo widget is in place from the start, before the picture has arrived.
        QCOMPARE(first->shown()->objectName(), QStringLiteral("feed-face-photo"));
        NetworkPictures& pictures = NetworkPictures::of(*f.store);
        QTRY_COMPARE(pictures.state(path), NetworkPictures::State::ready);
        // Created once the picture is ready, so it has to be served from the store's shared
        // pictures; the single recorded request proves it.
        FeedFace second(f.store.get(), QStringLiteral("Bo"), false, 40, path, QString(), std::nullopt);
        QCOMPARE(second.shown()->objectName(), QStringLiteral("feed-face-photo"));
        const QList<velk::testing::RecordedRequest> sent = f.fake.requestsTo(path);
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent.front().hasHeader("Cookie"));
        // The photo covers the circle; the founder's ring lies inside it.
        const QImage founder = grab(*first);
        QVERIFY(velk::testing::nearColour(founder.pixel(20, 20), qRgba(0, 255, 0, 255), 4));
        // One pixel below the top rim, where the founder's ring runs. The plain face is read at
        // the same point and must show the photo's green there.
        QVERIFY(velk::testing::nearColour(founder.pixel(20, 1), 0xFF5A5CF0, 60));
        const QImage plain = grab(second);
        QVERIFY(velk::testing::nearColour(plain.pixel(20, 1), qRgba(0, 255, 0, 255), 60));
    }

    void aFailedPhotoShowsTheInitials()
    {
        const QString path = QStringLiteral("/api/creators/media/gone.png");
        f.fake.on("GET", path, velk::testing::ScriptedReply::text(404, "no"));
        FeedFace face(f.store.get(), QStringLiteral("Bo"), false, 40, path, QString(), std::nullopt);
        // The swap to initials comes only after the reply, hence the retrying check.
        QTRY_VERIFY(qobject_cast<FeedAvatar*>(face.shown()));
        QVERIFY(!face.findChild<QWidget*>(QStringLiteral("feed-face-photo")));
        // Known to be gone: a later face asks no more.
        FeedFace again(f.store.get(), QStringLiteral("Bo"), false, 40, path, QString(), std::nullopt);
        // Checked at once, without retrying: the failure is already recorded, so this face starts
        // with its initials.
        QVERIFY(qobject_cast<FeedAvatar*>(again.shown()));
        QCOMPARE(f.fake.requestsTo(path).size(), 1);
        // Not a picture at all.
        const QString junk = QStringLiteral("/api/creators/media/junk.png");
        // The status and content type are fine, but the bytes do not decode as an image. That
        // counts as a failure too, and a founder falls back to the founder's avatar.
        f.fake.on("GET", junk, velk::testing::ScriptedReply::text(200, "not a picture", "image/png"));
        FeedFace founder(f.store.get(), QStringLiteral("Ana"), true, 40, junk, QString(), std::nullopt);
        QTRY_VERIFY(qobject_cast<velk::ui::FeedOwnerAvatar*>(founder.shown()));
    }

    // Paths that must be refused before a request is made: some step out of the media folder or
    // name something outside it, others carry a query, an empty segment or percent-encoding. The
    // empty path stands for a member with no photo.
    void unsafePathsSendNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("dot dot") << "/api/creators/media/../mobile/research";
        QTest::newRow("query") << "/api/creators/media/a.png?x=1";
        QTest::newRow("double slash") << "/api/creators/media//evil.example/a.png";
        QTest::newRow("other prefix") << "/api/mobile/research";
        QTest::newRow("encoded") << "/api/creators/media/%2e%2e/a";
        QTest::newRow("host") << "@other.example/x.png";
        QTest::newRow("empty") << "";
    }

    void unsafePathsSendNothing()
    {
        QFETCH(QString, path);
        QVERIFY(!velk::workspace::feedMemberPicture(f.store->api().origin(), path));
        FeedFace face(f.store.get(), QStringLiteral("Bo"), false, 40, path, QString(), std::nullopt);
        QVERIFY(qobject_cast<FeedAvatar*>(face.shown()));
        // Gives a request sent late the time to show up, as an immediate count of zero would prove
        // little.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void memberPicturesStayOnTheOrigin()
    {
        const std::optional<QUrl> url
            = velk::workspace::feedMemberPicture(f.store->api().origin(), QStringLiteral("/api/creators/media/a/b_c~d.e-f.png"));
        QVERIFY(url);
        // Nested folders and the characters _ ~ . - are accepted, and the path is joined to the
        // origin unchanged.
        QCOMPARE(url->toString(), f.fake.origin() + QStringLiteral("/api/creators/media/a/b_c~d.e-f.png"));
    }

    void aFaceRemovedWhileLoadingChangesNothing()
    {
        const QString path = QStringLiteral("/api/creators/media/slow.png");
        velk::testing::ScriptedReply slow = pngReply(Qt::blue);
        slow.headDelayMs = 200;
        f.fake.on("GET", path, slow);
        auto face = std::make_unique<FeedFace>(f.store.get(), QStringLiteral("Bo"), false, 40, path, QString(), std::nullopt);
        // The face must go while its request is under way, so wait until the server has received
        // it; the reply is held back for 200 ms.
        QVERIFY(f.fake.waitForRequests(1));
        face.reset();
        NetworkPictures& pictures = NetworkPictures::of(*f.store);
        // Loading belongs to the store's pictures and not to the face, so it still completes after
        // the face is gone.
        QTRY_COMPARE(pictures.state(path), NetworkPictures::State::ready);
        // Dropping the store while a picture loads is quiet too.
        const QString other = QStringLiteral("/api/creators/media/slow-2.png");
        f.fake.on("GET", other, slow);
        FeedFace late(f.store.get(), QStringLiteral("Bo"), false, 40, other, QString(), std::nullopt);
        // The count includes the first picture's request, so the second one makes it 2.
        QVERIFY(f.fake.waitForRequests(2));
        f.store.reset();
        // Outlasts the 200 ms delay, so the time of the reply passes with the store gone and the
        // face still alive. Getting through the wait without a crash is the test.
        QTest::qWait(300);
    }

    void framesKeepTheAvatarsFootprint()
    {
        velk::workspace::FeedLook look;
        look.id = QStringLiteral("gold");
        look.name = QStringLiteral("Gold ring");
        FeedFace face(nullptr, QStringLiteral("Bo"), true, 40, QString(), QString(), look);
        // The frame must not enlarge the face, or rows holding framed and plain faces would line
        // up differently.
        QCOMPARE(face.size(), QSize(40, 40));
        const auto* frame = face.findChild<velk::ui::FeedDecorFrame*>();
        QVERIFY(frame);
        QCOMPARE(frame->toolTip(), QStringLiteral("Gold ring"));
    }
};

VELK_TEST_MAIN(TestFeedFaces)

#include "test_feed_faces.moc"
