/*
 * Drives the book reader in a real window, with scripted HTTP replies and a test clock, and checks
 * page turns, jumps, zoom, picture loading and position reports. makeReader builds what a test
 * runs on: a scripted book, a loaded library, a navigator and the reader pushed onto it. The
 * mouse, drag and gesture helpers then send events straight to the stage, so makeReader has to
 * come first in a test. Turns are animations, which finishTurn moves to their end instead of
 * waiting. The reader is handed the library by reference, so the navigator must go before the
 * library is replaced or destroyed.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/academy/academy_items.h"
#include "tests/workspace/ui/academy_page/academy_pictures.h"
#include "workspace/core/academy/academy_library.h"
#include "workspace/ui/academy_reader/academy_reader.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtTest>

using velk::Json;
using velk::testing::academyItem;
using velk::testing::academyReply;
using velk::testing::ScriptedReply;
using velk::ui::academy::AcademyReader;
using velk::ui::academy::AcademyReaderOptions;
using velk::workspace::academy::AcademyLibrary;
using State = velk::platform::AppLifecycle::State;

// A motion setting the test can flip while a reader is open. makeReader hands the reader this same
// shared object, so setting reduce halfway through jumpsAndReducedMotion takes effect at the next
// turn.
class SwitchedMotion final : public velk::ui::academy::MotionPreference {
public:
    bool reduce = false;
    bool reduceMotion() const override { return reduce; }
};

// One fixture serves the whole run; init resets it before each test. Q_OBJECT in a .cpp file is
// why the generated .moc file is included at the end.
class TestAcademyReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Labels are compared as text, so the locale is fixed before a widget exists, whatever the
        // machine uses.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init()
    {
        f.reset();
        f.signIn();
        motion = std::make_shared<SwitchedMotion>();
        // A key that was not requested would otherwise stay and give the next test a 404.
        failOnce.clear();
    }
    void cleanup()
    {
        // The navigator owns the reader, which was given the library, so it goes first.
        navigator.reset();
        library.reset();
    }

    void opensAtSavedPlaceAndReportsIt();
    void nothingTurnsBeforeTheFirstPage();
    void dragStartRule();
    void releases_data();
    void releases();
    void rightwardFlingCancelsForwardTurn();
    void jumpsAndReducedMotion();
    void zoomAndPan();
    void loadsOnlyAroundThePage();
    void failedPageRetriesWithFreshPass();
    void onePageBook();
    void hidingSendsPosition();
    void backgroundFollowsTheTheme();

private:
    // A page picture with its number in large type, tinted by the number.
    static QByteArray png(const QString& name)
    {
        QImage image(300, 200, QImage::Format_ARGB32);
        // The number is what follows the last "p": a key ending in "/p12" gives 12. Text that is
        // no number gives 0, as toInt does on failure.
        const int n = name.mid(name.lastIndexOf(QLatin1Char('p')) + 1).toInt();
        // Hue steps of 47 set neighbouring pages apart: page 1 gets 47, page 2 gets 94, and page 8
        // wraps from 376 to 16.
        image.fill(QColor::fromHsv((n * 47) % 360, 40, 250));
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPixelSize(60);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Page ") + QString::number(n));
        // The painter has to let go of the image before it is encoded.
        painter.end();
        return velk::testing::pngBytes(image);
    }
    // A 900 × 600 book of `pages` pages saved at `place`, in a reader of
    // 1004 × 800: its page is 860 wide.
    AcademyReader* makeReader(int pages, int place = 0)
    {
        Json item = academyItem(1, pages, false, place);
        // With this 3:2 shape an 860 px wide page is 860 × 600 / 900 = 573.33 px high.
        item["width"] = 900;
        item["height"] = 600;
        // Some tests build two readers, so the replies of the earlier one are dropped.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/academy", ScriptedReply::json(200, velk::models::encodeJson(academyReply(
                                                                      Json::array({item}), f.clock->nowMillis() + 3'600'000))));
        f.fake.on("POST", "/api/academy", ScriptedReply::json(200, "{}"));
        // Media requests are answered here by key; nullopt leaves other paths to the replies set
        // above.
        f.fake.onRequest([this](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != QLatin1String("/api/academy/media"))
                return std::nullopt;
            const QString key = request.queryValue(QStringLiteral("k"));
            if (failOnce.contains(key)) {
                // Taking the key out makes the failure happen once, so that a retry gets the
                // picture.
                failOnce.remove(key);
                return ScriptedReply::text(404, "gone");
            }
            return ScriptedReply::text(200, png(key), "image/png");
        });
        library = std::make_unique<AcademyLibrary>(f.store->api());
        // The list must have arrived before books()->first() is read below.
        velk::testing::awaitTask(library->load());
        // Tests look at the recorded requests, so the library's own load is taken off the record.
        f.fake.clearRequests();
        AcademyReaderOptions options;
        options.pictures = &velk::ui::NetworkPictures::of(*f.store);
        options.motion = motion;
        navigator = std::make_unique<velk::ui::Navigator>();
        navigator->setAnimationsEnabled(false);
        navigator->resize(1004, 800);
        navigator->setHome(new QWidget());
        navigator->show();
        // A widget has keyboard focus only in an active window, and the first test checks
        // hasFocus.
        navigator->activateWindow();
        QTest::qWaitForWindowActive(navigator.get());
        navigator->push(AcademyReader::route(navigator.get(), library->books()->first(), *library, options));
        // Both pointers are borrowed from the navigator's widget tree and dangle once it is reset;
        // a second makeReader sets them again.
        reader = navigator->findChild<AcademyReader*>();
        stage = reader->findChild<QWidget*>(QStringLiteral("academy-stage"));
        // Lets events queued by the push run, so that sizes are settled when a test places its
        // pointer.
        QTest::qWait(0);
        return reader;
    }
    // Needs a loaded library, so it cannot be called before makeReader.
    QString pageKey(int page) const { return library->books()->first().media + QStringLiteral("/p") + QString::number(page); }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        // Qt gives a move event no causing button; the one held down shows in the buttons argument
        // alone.
        QMouseEvent event(type, at, stage->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        // sendEvent runs the handlers before it returns, so a test can check the reader on its
        // next line.
        QApplication::sendEvent(stage, &event);
    }
    // Presses at `from`, moves through `path` (each step 20 ms later on the
    // clock), and releases at the last point unless told not to.
    void drag(QPointF from, const QList<QPointF>& path, bool release = true)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (const QPointF& at : path) {
            // The clock moves before the event, so that time has passed between two moves and a
            // speed can be worked out: 40 px in one step is 2000 px/s.
            f.clock->setNowMillis(f.clock->nowMillis() + 20);
            mouse(QEvent::MouseMove, at, Qt::LeftButton);
        }
        // The release comes at the same clock time as the last move, so the pointer has not come
        // to rest. An empty path makes a tap.
        if (release)
            mouse(QEvent::MouseButtonRelease, path.isEmpty() ? from : path.last(), Qt::NoButton);
    }
    // Three quarters down the stage, so a drag from here takes the bottom corner; dragStartRule
    // uses 0.25 for the top one.
    QPointF centre() const { return QPointF(stage->width() / 2.0, stage->height() * 0.75); }
    void finishTurn()
    {
        // Reaching the end stops the animation and emits finished at once, so the turn is complete
        // when this call returns.
        reader->motion()->setCurrentTime(reader->motion()->duration());
        QVERIFY(!reader->turn());
    }
    // For a zoom gesture, value is the change in scale and not the scale itself: 0.01 takes 1.0 to
    // 1.01.
    void gesture(Qt::NativeGestureType type, qreal value)
    {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, centre(),
                                  stage->mapTo(stage->window(), centre()), stage->mapToGlobal(centre()), value,
                                  QPointF(), 0);
        QApplication::sendEvent(stage, &event);
    }
    QList<Json> reports() const { return velk::testing::academyReports(f.fake); }

    velk::testing::StoreFixture f;
    std::unique_ptr<AcademyLibrary> library;
    std::unique_ptr<velk::ui::Navigator> navigator;
    std::shared_ptr<SwitchedMotion> motion;
    // Media keys that get a single 404 before their picture. Fill it before makeReader, which
    // starts the loading.
    QSet<QString> failOnce;
    AcademyReader* reader = nullptr;
    QWidget* stage = nullptr;
};

void TestAcademyReader::opensAtSavedPlaceAndReportsIt()
{
    // A saved place of 0 opens page 1, and that page is then handed to the library as the
    // position.
    makeReader(9, 0);
    QCOMPARE(reader->page(), 1);
    QTRY_COMPARE(library->pending(), (QList<std::pair<QString, int>>{{library->books()->first().id, 1}}));
    QTRY_VERIFY(reader->hasFocus());
    QCOMPARE(reader->pageSize(), QSizeF(860, 860.0 * 600 / 900));
    QCOMPARE(reader->findChild<QWidget*>(QStringLiteral("academy-page"))->accessibleName(),
             QStringLiteral("Page 1 of 9, Book 1"));

    // The old reader has to go before makeReader replaces the library it was given.
    navigator.reset();
    makeReader(9, 7);
    QCOMPARE(reader->page(), 7);
    QCOMPARE(reader->findChild<QLabel*>(QStringLiteral("academy-page-label"))->text(), QStringLiteral("Page 7 of 9"));
}

void TestAcademyReader::nothingTurnsBeforeTheFirstPage()
{
    makeReader(5, 1);
    QTest::keyClick(reader, Qt::Key_Left);
    QTest::keyClick(reader, Qt::Key_PageUp);
    QPointF left(stage->width() * 0.2, stage->height() / 2.0);
    // A tap near the left edge, then a drag to the right; on page 1 neither may start a turn.
    drag(left, {});
    drag(centre(), {centre() + QPointF(40, 0), centre() + QPointF(120, 0)});
    QVERIFY(!reader->turn());
    QCOMPARE(reader->page(), 1);
    QVERIFY(!reader->findChild<QToolButton*>(QStringLiteral("academy-previous"))->isEnabled());
    // Keys it does not know pass on.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(reader, &other);
    // Key events start out accepted, so false here shows that the key was ignored.
    QVERIFY(!other.isAccepted());
}

void TestAcademyReader::dragStartRule()
{
    makeReader(9, 3);
    // 10 px left but 12 px down: a mostly vertical drag starts no turn.
    drag(centre(), {centre() + QPointF(-10, 12)}, false);
    QVERIFY(!reader->turn());
    mouse(QEvent::MouseButtonRelease, centre(), Qt::NoButton);
    // The threshold lies between 5 and 6 px: at 5 nothing happens, and one more pixel starts the
    // turn.
    drag(centre(), {centre() + QPointF(-5, 0)}, false);
    QVERIFY(!reader->turn());
    mouse(QEvent::MouseMove, centre() + QPointF(-6, 0), Qt::LeftButton);
    QVERIFY(reader->turn());
    QCOMPARE(reader->turn()->leaf, 3);
    QVERIFY(!reader->turn()->top);
    // Held still before letting go: no fling.
    f.clock->setNowMillis(f.clock->nowMillis() + 500);
    mouse(QEvent::MouseButtonRelease, centre() + QPointF(-6, 0), Qt::NoButton);
    finishTurn();
    QCOMPARE(reader->page(), 3);

    const QPointF upper(stage->width() / 2.0, stage->height() * 0.25);
    drag(upper, {upper + QPointF(-30, 0)}, false);
    QVERIFY(reader->turn() && reader->turn()->top);
    QCOMPARE(reader->turn()->spot.y(), 0.0);
    // The corner starts at 1 and moves twice as far as the pointer, in page widths: 30 px left
    // gives 1 − 60/860, about 0.93.
    QVERIFY(std::abs(reader->turn()->spot.x() - (1 - 60.0 / 860)) < 1e-9);
}

void TestAcademyReader::releases_data()
{
    QTest::addColumn<qreal>("x");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("duration");
    // Going back from page 5, a corner that got to 0 goes on to page 4, while one at −0.6 falls
    // back to 5. It has 0.4 left to travel instead of 1, so it takes less time.
    QTest::newRow("back at 0 goes back") << 0.0 << 4 << 335;
    QTest::newRow("back at -0.6 stays") << -0.6 << 5 << 236;
}

void TestAcademyReader::releases()
{
    QFETCH(qreal, x);
    QFETCH(int, page);
    QFETCH(int, duration);
    makeReader(9, 5);
    // A backward drag starts with the corner at −1; it moves twice as far as the pointer.
    const qreal dx = (x + 1) / 2 * 860;
    const QPointF start = centre();
    f.clock->setNowMillis(f.clock->nowMillis() + 1'000);
    // dx is 430 px for x = 0 and 172 px for x = −0.6.
    drag(start, {start + QPointF(dx / 2, 0), start + QPointF(dx, 0)}, false);
    f.clock->setNowMillis(f.clock->nowMillis() + 500);
    // Half a second later the pointer is still in the same place, so there is no fling and the
    // corner's place alone decides.
    mouse(QEvent::MouseMove, start + QPointF(dx, 0), Qt::LeftButton);
    QVERIFY(std::abs(reader->turn()->spot.x() - x) < 1e-9);
    mouse(QEvent::MouseButtonRelease, start + QPointF(dx, 0), Qt::NoButton);
    QCOMPARE(reader->motion()->duration(), duration);
    QCOMPARE(reader->target(), page);
    finishTurn();
    QCOMPARE(reader->page(), page);
}

void TestAcademyReader::rightwardFlingCancelsForwardTurn()
{
    makeReader(9, 2);
    const QPointF start = centre();
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    f.clock->setNowMillis(f.clock->nowMillis() + 300);
    mouse(QEvent::MouseMove, start + QPointF(-500, 0), Qt::LeftButton);
    // The last 50 ms go 20 px back to the right, and this is the speed that counts at release.
    f.clock->setNowMillis(f.clock->nowMillis() + 50);
    mouse(QEvent::MouseMove, start + QPointF(-480, 0), Qt::LeftButton);
    // Far enough to turn over by its place, but the fling goes right at 400 px/s.
    QVERIFY((1 - reader->turn()->spot.x()) / 2 > 0.32);
    // 480 px of travel puts the corner at 1 − 960/860, about −0.12, which is 0.56 of the way over,
    // yet the target stays 2.
    mouse(QEvent::MouseButtonRelease, start + QPointF(-480, 0), Qt::NoButton);
    QCOMPARE(reader->target(), 2);
    finishTurn();
    QCOMPARE(reader->page(), 2);
}

void TestAcademyReader::jumpsAndReducedMotion()
{
    makeReader(120, 2);
    // Home from page 2 is a step of one page and gets a 500 ms turn; End and open(50) go further
    // and land without one.
    QTest::keyClick(reader, Qt::Key_Home);
    QVERIFY(reader->turn());
    QCOMPARE(reader->target(), 1);
    QCOMPARE(reader->motion()->duration(), 500);
    // A second key ends the first turn at once and acts from there.
    QTest::keyClick(reader, Qt::Key_End);
    QVERIFY(!reader->turn());
    QCOMPARE(reader->page(), 120);

    reader->open(50);
    QCOMPARE(reader->page(), 50);
    QTest::keyClick(reader, Qt::Key_Home);
    QVERIFY(!reader->turn());
    QCOMPARE(reader->page(), 1);

    // Half-way through a button turn the bottom corner has risen.
    reader->next();
    reader->motion()->setCurrentTime(250);
    // y is 1 at the bottom edge and 0 at the top, so a value under 0.9 means that the corner has
    // lifted.
    QVERIFY(reader->turn()->spot.y() < 1 - 0.1);
    QTRY_VERIFY(reader->hasPicture(1) && reader->hasPicture(2));
    velk::testing::saveScreenshot(navigator->grab().toImage(), QStringLiteral("academy-reader-mid-turn"));
    finishTurn();
    QCOMPARE(reader->page(), 2);

    motion->reduce = true;
    reader->next();
    QVERIFY(!reader->turn());
    QCOMPARE(reader->page(), 3);
    reader->open(2);
    QVERIFY(!reader->turn());
    QCOMPARE(reader->page(), 2);
}

void TestAcademyReader::zoomAndPan()
{
    makeReader(9, 3);
    // An angle delta of 2400 is twenty wheel notches of 120, enough to run into the upper limit of
    // 4.
    QWheelEvent wheel(centre(), stage->mapToGlobal(centre()), QPoint(), QPoint(0, 2400), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(stage, &wheel);
    QCOMPARE(reader->zoom(), 4.0);
    QCOMPARE(reader->findChild<QToolButton*>(QStringLiteral("academy-zoom"))->toolTip(), QStringLiteral("Whole page"));
    // One pointer pans while zoomed, never uncovering the page's place.
    drag(centre(), {centre() + QPointF(3000, -3000)});
    // At zoom 4 the page overhangs its place by (4 − 1) / 2 = 1.5 page sizes on each side, so the
    // 3000 px drag stops at 1290 px across and 860 px up.
    QCOMPARE(reader->pan(), QPointF(860 * 1.5, -reader->pageSize().height() * 1.5));
    QVERIFY(!reader->turn());

    QTest::keyClick(reader, Qt::Key_Escape);
    QCOMPARE(reader->zoom(), 1.0);
    QCOMPARE(reader->pan(), QPointF());

    gesture(Qt::BeginNativeGesture, 0);
    // 1.01 holds while the fingers are down, but a pinch that ends so close to 1 snaps back to the
    // whole page.
    gesture(Qt::ZoomNativeGesture, 0.01);
    QCOMPARE(reader->zoom(), 1.01);
    gesture(Qt::EndNativeGesture, 0);
    QCOMPARE(reader->zoom(), 1.0);
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 5);
    QCOMPARE(reader->zoom(), 4.0);
    gesture(Qt::EndNativeGesture, 0);
    QCOMPARE(reader->zoom(), 4.0);

    // Arriving on another page resets the zoom; Escape at 1 closes.
    reader->next();
    finishTurn();
    QCOMPARE(reader->zoom(), 1.0);
    QTest::keyClick(reader, Qt::Key_Escape);
    QTRY_COMPARE(navigator->depth(), 1);
}

void TestAcademyReader::loadsOnlyAroundThePage()
{
    makeReader(20, 5);
    // One page behind the current one and two ahead.
    QCOMPARE(reader->sheetPages(), (QList<int>{4, 5, 6, 7}));
    QTRY_VERIFY(reader->hasPicture(4) && reader->hasPicture(5) && reader->hasPicture(6) && reader->hasPicture(7));
    velk::ui::NetworkPictures& pictures = velk::ui::NetworkPictures::of(*f.store);
    // The reader holds the pictures itself, and the shared picture store keeps no copy of them.
    QVERIFY(!pictures.picture(pageKey(5)));
    reader->open(10);
    QCOMPARE(reader->sheetPages(), (QList<int>{9, 10, 11, 12}));
    // A forward turn from 10 holds the turning leaf and the page after it too.
    reader->next();
    QCOMPARE(reader->sheetPages(), (QList<int>{9, 10, 11, 12}));
    QTRY_VERIFY(reader->hasPicture(12));
    for (int page : {4, 5, 6, 7, 12})
        QVERIFY(!pictures.picture(pageKey(page)));
    for (const auto& request : f.fake.requestsTo("/api/academy/media"))
        QVERIFY(!request.hasHeader("Cookie"));
}

void TestAcademyReader::failedPageRetriesWithFreshPass()
{
    // Written out because pageKey needs a library, and makeReader has not made one yet.
    failOnce.insert(QStringLiteral("a/7a1f0c2e-5b3d-4e6f-8a9b-000000000001/p2"));
    makeReader(9, 1);
    // Page 2 is loaded ahead while page 1 is open, so it has failed before the reader gets there.
    QTRY_VERIFY(reader->failed(2));
    reader->next();
    finishTurn();
    auto* words = reader->findChild<QLabel*>(QStringLiteral("academy-page-words"));
    QVERIFY(words->isVisible());
    QCOMPARE(words->text(), QStringLiteral("This page did not load."));
    f.fake.clearRequests();
    reader->findChild<QPushButton*>(QStringLiteral("academy-page-retry"))->click();
    // The click clears the failure at once, while the picture arrives later.
    QVERIFY(!reader->failed(2));
    QVERIFY(!reader->hasPicture(2));
    QVERIFY(!words->isVisible());
    QTRY_VERIFY(reader->hasPicture(2));
    const auto reads = f.fake.requestsTo("/api/academy");
    QVERIFY(!reads.isEmpty());
    // The retry reads the book list again with pass=1 and does not just repeat the media request.
    QCOMPARE(reads.first().queryValue(QStringLiteral("pass")), QStringLiteral("1"));
}

void TestAcademyReader::onePageBook()
{
    makeReader(1);
    QVERIFY(!reader->findChild<QSlider*>(QStringLiteral("academy-slider"))->isVisible());
    QVERIFY(!reader->findChild<QToolButton*>(QStringLiteral("academy-previous"))->isEnabled());
    QVERIFY(!reader->findChild<QToolButton*>(QStringLiteral("academy-next"))->isEnabled());

    navigator.reset();
    makeReader(30, 4);
    auto* slider = reader->findChild<QSlider*>(QStringLiteral("academy-slider"));
    QVERIFY(slider->isVisible());
    QCOMPARE(slider->accessibleDescription(), QStringLiteral("Page 4 of 30"));
    // Emitting sliderMoved by hand plays a drag to 20: the label follows, but the page stays at 4.
    // setSliderDown(false) then makes Qt emit sliderReleased, and the reader goes to 20.
    slider->setSliderDown(true);
    Q_EMIT slider->sliderMoved(20);
    QCOMPARE(reader->page(), 4);
    QCOMPARE(reader->findChild<QLabel*>(QStringLiteral("academy-page-label"))->text(), QStringLiteral("Page 20 of 30"));
    slider->setSliderDown(false);
    QCOMPARE(reader->page(), 20);
}

void TestAcademyReader::hidingSendsPosition()
{
    makeReader(9, 2);
    QTRY_VERIFY(library->pending().isEmpty());
    reader->open(6);
    // Going to page 6 sends nothing yet; the change to hidden is what sends the position.
    QCOMPARE(reports().size(), 0);
    f.lifecycle->setState(State::hidden);
    QTRY_COMPARE(reports().size(), 1);
    QCOMPARE(reports().first()["page"].get<int>(), 6);
}

void TestAcademyReader::backgroundFollowsTheTheme()
{
    makeReader(9, 3);
    QCOMPARE(reader->palette().color(QPalette::Window), QColor::fromRgba(0xFFE9EBF0));
    // The theme is applied to the navigator and has to reach the reader inside it.
    velk::ui::applyVelkTheme(navigator.get(), velk::ui::velkTheme(true, true));
    QTRY_COMPARE(reader->palette().color(QPalette::Window), QColor::fromRgba(0xFF0B0C10));
    reader->next();
    reader->motion()->setCurrentTime(250);
    QTRY_VERIFY(reader->hasPicture(3) && reader->hasPicture(4));
    velk::testing::saveScreenshot(navigator->grab().toImage(), QStringLiteral("academy-reader-mid-turn-dark"));
}

VELK_TEST_MAIN(TestAcademyReader)

#include "test_academy_reader.moc"
