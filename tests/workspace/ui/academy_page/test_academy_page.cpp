/*
 * Checks the academy shelf at two levels: the free functions that word its lines and choose its
 * columns run on plain values, and the page itself runs inside a Navigator against a scripted
 * server. A page test signs in and scripts its replies first, then calls makePage, which builds
 * the page on the fixture's store and shows it. Loading finishes later through the event loop, so
 * results are awaited with the QTRY macros and widgets are found by object name. The fixture is
 * shared by the tests and reset before each one, while the navigator is torn down after each.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/academy/academy_items.h"
#include "tests/workspace/ui/academy_page/academy_pictures.h"
#include "workspace/core/academy/academy_library.h"
#include "workspace/ui/academy_page/academy_page.h"
#include "workspace/ui/academy_page/academy_shelf_parts.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/view/navigator.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using velk::Json;
using velk::testing::academyItem;
using velk::testing::academyReply;
using velk::testing::ScriptedReply;
using velk::ui::academy::AcademyCover;
using velk::ui::academy::AcademyPage;
using velk::ui::academy::AcademyWideBook;
using velk::workspace::academy::AcademyBook;

class TestAcademyPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs no test function when this one fails, so a fixture that cannot start stops the
    // run here. The fixed locale keeps locale-dependent wording the same on any machine.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init() { f.reset(); }
    // Runs after a failed test too. The page is built on the fixture's store, so its widgets must
    // be gone before the next init() resets that store. Clearing the video override keeps one
    // test's choice from reaching the next.
    void cleanup()
    {
        navigator.reset();
        velk::ui::academy::setAcademyVideoPlaysHere(std::nullopt);
    }

    void shelfLine_data();
    void shelfLine();
    void placeLabel_data();
    void placeLabel();
    void columns_data();
    void columns();
    void notOfferedStartsNoLoad();
    void firstLoadFailsThenRetries();
    void calmStates_data();
    void calmStates();
    void failedReloadKeepsShelf();
    void shelfCellsCoversAndWords();
    void lastRowKeepsColumns();
    void opensVideoOnRootNavigator();

private:
    static QByteArray png(const QColor& colour)
    {
        QImage image(20, 30, QImage::Format_ARGB32);
        image.fill(colour);
        return velk::testing::pngBytes(image);
    }
    // Call it before makePage, so the reply is in place when the page asks. The time passed along
    // is one hour (3'600'000 ms) ahead of the fixture's clock, not of the system's, so it does not
    // depend on when the test runs.
    void serve(const Json& items)
    {
        f.fake.on("GET", "/api/academy", ScriptedReply::json(200, velk::models::encodeJson(academyReply(
                                                                      items, f.clock->nowMillis() + 3'600'000))));
    }
    // Replies and sign-in must be set up beforehand, because the page may start loading as soon as
    // it is shown. The default width of 1400 suits tests that do not care about the number of
    // columns.
    AcademyPage* makePage(int width = 1400)
    {
        navigator = std::make_unique<velk::ui::Navigator>();
        navigator->setAnimationsEnabled(false);
        navigator->resize(width, 900);
        page = new AcademyPage(*f.store);
        navigator->setHome(page);
        // isVisible() is true just for widgets whose ancestors are shown too, so the visibility
        // checks rely on this call.
        navigator->show();
        return page;
    }
    QString calmText() const { return page->findChild<QLabel*>(QStringLiteral("academy-calm"))->text(); }
    QPushButton* retry() const { return page->findChild<QPushButton*>(QStringLiteral("academy-retry")); }
    // Gives null while the shelf has no cell for the item's id, so waiting for a non-null cell
    // doubles as waiting for the shelf to be filled.
    AcademyWideBook* cell(const Json& item) const
    {
        return page->findChild<AcademyWideBook*>(QStringLiteral("academy-book-")
                                                 + QString::fromStdString(item["id"].get<std::string>()));
    }

    // Declared before the navigator, so it is destroyed after it: members go in reverse order, and
    // the page refers to the fixture's store.
    velk::testing::StoreFixture f;
    std::unique_ptr<velk::ui::Navigator> navigator;
    // Handed to the navigator as its home and not deleted here; valid from makePage until
    // cleanup() resets the navigator.
    AcademyPage* page = nullptr;
};

// The reading hint appears when the shelf holds books alone, and says "it" for one book and "one"
// for several. A single video among them drops the hint.
void TestAcademyPage::shelfLine_data()
{
    QTest::addColumn<int>("books");
    QTest::addColumn<int>("videos");
    QTest::addColumn<QString>("line");
    QTest::newRow("2 and 1") << 2 << 1 << QStringLiteral("2 books and 1 video.");
    QTest::newRow("1 book") << 1 << 0 << QStringLiteral("1 book. Open it to read it page by page.");
    QTest::newRow("3 books") << 3 << 0 << QStringLiteral("3 books. Open one to read it page by page.");
    QTest::newRow("4 videos") << 0 << 4 << QStringLiteral("4 videos.");
    QTest::newRow("1 video") << 0 << 1 << QStringLiteral("1 video.");
    QTest::newRow("1 and 2") << 1 << 2 << QStringLiteral("1 book and 2 videos.");
}

void TestAcademyPage::shelfLine()
{
    QFETCH(int, books);
    QFETCH(int, videos);
    QFETCH(QString, line);
    QList<AcademyBook> items;
    // The first items are books and the rest videos: with 2 books and 1 video, i = 0 and 1 are
    // books and i = 2 is the video.
    for (int i = 0; i < books + videos; ++i)
        items.append(*AcademyBook::from(academyItem(i, 40, i >= books)));
    QCOMPARE(velk::ui::academy::academyShelfLine(items), line);
}

// Position 0 gives the length alone, a position inside gives the place, and one equal to the
// length gives Read or Watched. Videos count in seconds: 61 is 1:01, and 3725 = 3600 + 2 * 60 + 5
// is 1:02:05.
void TestAcademyPage::placeLabel_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");
    QTest::newRow("1-page book at 0") << false << 1 << 0 << QStringLiteral("1 page");
    QTest::newRow("40 pages at 0") << false << 40 << 0 << QStringLiteral("40 pages");
    QTest::newRow("page 12 of 40") << false << 40 << 12 << QStringLiteral("Page 12 of 40");
    QTest::newRow("read") << false << 40 << 40 << QStringLiteral("40 pages · Read");
    QTest::newRow("video at 61") << true << 600 << 61 << QStringLiteral("1:01 of 10:00");
    QTest::newRow("video watched") << true << 600 << 600 << QStringLiteral("Video · 10:00 · Watched");
    QTest::newRow("long video at 0") << true << 3725 << 0 << QStringLiteral("Video · 1:02:05");
}

void TestAcademyPage::placeLabel()
{
    QFETCH(bool, video);
    QFETCH(int, pages);
    QFETCH(int, position);
    QFETCH(QString, label);
    QCOMPARE(velk::ui::academy::academyPlaceLabel(*AcademyBook::from(academyItem(1, pages, video)), position), label);
}

// The rows 693 and 694 pin the step from one column to two. Further columns come 334 apart: 694 +
// 2 * 334 = 1362 has four and 694 + 3 * 334 = 1696 has five. The count stays at five for 3000 and
// never drops to zero, even for a width of 0.
void TestAcademyPage::columns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("393") << 393 << 1;
    QTest::newRow("693") << 693 << 1;
    QTest::newRow("694") << 694 << 2;
    QTest::newRow("900") << 900 << 2;
    QTest::newRow("1362") << 1362 << 4;
    QTest::newRow("1696") << 1696 << 5;
    QTest::newRow("3000") << 3000 << 5;
    QTest::newRow("0") << 0 << 1;
}

void TestAcademyPage::columns()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(velk::ui::academy::academyShelfColumns(width), columns);
}

void TestAcademyPage::notOfferedStartsNoLoad()
{
    makePage();
    QCOMPARE(calmText(), AcademyPage::signInFirst);
    QVERIFY(!retry()->isVisible());
    // A request that must not happen cannot be awaited, so the event loop runs for 50 ms to let a
    // stray one reach the server before the count.
    QTest::qWait(50);
    QCOMPARE(f.fake.requestsTo("/api/academy").size(), 0);
}

void TestAcademyPage::firstLoadFailsThenRetries()
{
    f.signIn();
    f.fake.on("GET", "/api/academy", ScriptedReply::json(503, R"({"message":"Academy resting."})"));
    makePage();
    QTRY_COMPARE(calmText(), QStringLiteral("Academy resting."));
    QVERIFY(retry()->isVisible());
    QVERIFY(retry()->isEnabled());

    // The 503 reply has to go before the good one is scripted, so that the retry meets the new
    // answer.
    f.fake.clearReplies();
    f.fake.on("GET", "/api/academy",
              velk::testing::slowReply(200,
                                       velk::models::encodeJson(academyReply(Json::array({academyItem(1)}),
                                                                             f.clock->nowMillis() + 3'600'000)),
                                       150));
    retry()->click();
    // Checked straight after the click, without running the event loop: the retry must mark the
    // library as loading at once. The slow reply then holds that state open for a while.
    QVERIFY(page->library().loading());
    QTRY_VERIFY(!page->library().loading());
    QVERIFY(page->findChild<velk::ui::RefreshList*>(QStringLiteral("academy-shelf"))->isVisible());
    QVERIFY(cell(academyItem(1)));
}

// The media part tells the two states apart: without passExpiresAt the academy counts as not open,
// while with it an unusable book list, here a string instead of an array, reads as an empty shelf.
void TestAcademyPage::calmStates_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("closed") << QByteArray(R"({"books":[],"media":{"pass":"p"}})") << AcademyPage::notOpen;
    QTest::newRow("empty") << QByteArray(R"({"books":"none","media":{"pass":"p","passExpiresAt":9e12}})")
                           << QStringLiteral("No books yet.");
}

void TestAcademyPage::calmStates()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    f.signIn();
    f.fake.on("GET", "/api/academy", ScriptedReply::json(200, reply));
    makePage();
    QTRY_COMPARE(calmText(), message);
    // Unlike the signed-out state, both of these offer another try.
    QVERIFY(retry()->isVisible());
}

void TestAcademyPage::failedReloadKeepsShelf()
{
    f.signIn();
    serve(Json::array({academyItem(1)}));
    makePage();
    QTRY_VERIFY(cell(academyItem(1)));
    f.fake.clearReplies();
    f.fake.on("GET", "/api/academy", ScriptedReply::json(500, R"({"message":"Try later."})"));
    auto* shelf = page->findChild<velk::ui::RefreshList*>(QStringLiteral("academy-shelf"));
    // trigger() must report that a refresh began; otherwise the wait below would pass at once
    // without any reload.
    QVERIFY(shelf->trigger());
    QTRY_VERIFY(!shelf->refreshing());
    auto* unread = page->findChild<QLabel*>(QStringLiteral("academy-unread"));
    QVERIFY(unread->isVisible());
    QCOMPARE(unread->text(), QStringLiteral("Try later."));
    QVERIFY(cell(academyItem(1)));
    QVERIFY(shelf->isVisible());
}

void TestAcademyPage::shelfCellsCoversAndWords()
{
    f.signIn();
    Json draft = academyItem(1, 12, false, 5);
    draft["draft"] = true;
    Json thick = academyItem(2, 13);
    Json thin = academyItem(3, 1);
    Json video = academyItem(4, 600, true);
    // The covers share one path and differ in their query, so a handler picks the reply. Returning
    // nullopt for other paths leaves them to the scripted replies, such as the one from serve().
    f.fake.onRequest([](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path != QLatin1String("/api/academy/media"))
            return std::nullopt;
        if (request.queryValue(QStringLiteral("k")).endsWith(QStringLiteral("000000000002/cover")))
            return ScriptedReply::text(404, "missing");
        return ScriptedReply::text(200, png(Qt::red), "image/png");
    });
    serve(Json::array({draft, thick, thin, video}));
    makePage();
    QTRY_VERIFY(cell(video));
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("academy-shelf-line"))->text(),
             QStringLiteral("3 books and 1 video."));

    // Thickness follows the page count: 12 pages show one edge, 13 show two, and a single page
    // shows none.
    QCOMPARE(cell(draft)->cover()->pageEdges(), 1);
    QCOMPARE(cell(thick)->cover()->pageEdges(), 2);
    QCOMPARE(cell(thin)->cover()->pageEdges(), 0);
    QTRY_VERIFY(cell(draft)->cover()->hasPicture());
    QCOMPARE(cell(draft)->cover()->accessibleName(), QStringLiteral("Cover of Book 1"));
    QCOMPARE(cell(video)->cover()->accessibleName(), QStringLiteral("Video: Video 4"));
    QVERIFY(cell(video)->findChild<QWidget*>(QStringLiteral("academy-play-mark")));
    // A failed cover leaves the page blank for the title; covers are kept by
    // the item's media key, never by the address with its pass.
    velk::ui::NetworkPictures& pictures = velk::ui::NetworkPictures::of(*f.store);
    const AcademyBook thickBook = *AcademyBook::from(thick);
    // Wait for the failure itself first: a cover still loading has no picture either, so the next
    // check alone would prove nothing.
    QTRY_COMPARE(pictures.state(velk::ui::academy::academyCoverIdentity(thickBook)),
                 velk::ui::NetworkPictures::State::failed);
    QVERIFY(!cell(thick)->cover()->hasPicture());
    // Media requests must go out without the session cookie. The loop has requests to look at,
    // since a cover has already arrived.
    for (const auto& request : f.fake.requestsTo("/api/academy/media"))
        QVERIFY(!request.hasHeader("Cookie"));

    QVERIFY(cell(draft)->findChild<velk::ui::Pill*>(QStringLiteral("academy-draft")));
    QVERIFY(!cell(thick)->findChild<velk::ui::Pill*>(QStringLiteral("academy-draft")));
    auto* place = cell(draft)->findChild<QLabel*>(QStringLiteral("academy-place-label"));
    QCOMPARE(place->text(), QStringLiteral("Page 5 of 12"));
    // An item that has been started shows its place in the theme's primary colour, and gets the
    // place widget that an unstarted one lacks.
    QCOMPARE(place->palette().color(QPalette::WindowText), velk::ui::themeOf(place).scheme.primary);
    QVERIFY(cell(draft)->findChild<QWidget*>(QStringLiteral("academy-place")));
    QVERIFY(!cell(thick)->findChild<QWidget*>(QStringLiteral("academy-place")));
    velk::testing::saveScreenshot(navigator->grab().toImage(), QStringLiteral("academy-shelf-1400"));
}

void TestAcademyPage::lastRowKeepsColumns()
{
    f.signIn();
    Json items = Json::array();
    for (int i = 1; i <= 7; ++i)
        items.push_back(academyItem(i));
    serve(items);
    makePage(1100);
    QTRY_VERIFY(cell(items[6]));
    QCOMPARE(page->columns(), 3);
    auto* grid = qobject_cast<QGridLayout*>(cell(items[0])->parentWidget()->layout());
    int row = 0, column = 0, rows = 0, columns = 0;
    // Seven cells in three columns fill rows 0 and 1, so index 6 lands at row 6 / 3 = 2, column 6
    // % 3 = 0. Alone in its row, it must still be as wide as a cell of a full row.
    grid->getItemPosition(grid->indexOf(cell(items[6])), &row, &column, &rows, &columns);
    QCOMPARE(row, 2);
    QCOMPARE(column, 0);
    QTRY_COMPARE(cell(items[6])->width(), cell(items[0])->width());

    navigator->resize(650, 900);
    QTRY_COMPARE(page->columns(), 1);
}

void TestAcademyPage::opensVideoOnRootNavigator()
{
    f.signIn();
    Json video = academyItem(4, 600, true);
    Json book = academyItem(5, 10);
    serve(Json::array({video, book}));
    makePage();
    QTRY_VERIFY(cell(video));
    cell(video)->click();
    // Depth 1 is the home page alone. The video is looked up from the navigator because it opens
    // as a screen above the shelf, not inside it.
    QTRY_COMPARE(navigator->depth(), 2);
    QVERIFY(navigator->findChild<velk::ui::academy::AcademyVideo*>());
    navigator->pop();
    QTRY_COMPARE(navigator->depth(), 1);
    // The book is opened by keyboard where the video was clicked, so both ways of activating a
    // cell are covered.
    QTest::keyClick(cell(book), Qt::Key_Return);
    QTRY_COMPARE(navigator->depth(), 2);
}

VELK_TEST_MAIN(TestAcademyPage)

#include "test_academy_page.moc"
