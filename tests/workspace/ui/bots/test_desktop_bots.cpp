/*
 * Drives the desktop bot studio widget against a scripted server and a real store, checking its
 * installed count, its wide and compact layouts, and its moves between library and bot page. Tests
 * that open a window follow one order: sign in, push resources into the store, choose a bot or the
 * catalogue, and only then call show(), so the studio starts from that state. The JSON payload is
 * shared, feeding both the store updates and the replies to GET /api/bots. Setup rebuilds it
 * before each test run and cleanup destroys the window, so changes made by one test don't reach
 * the next.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/bots/bot_catalog.h"
#include "workspace/ui/bots/bot_workspace.h"
#include "workspace/ui/bots/desktop_bots.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::ui::DesktopBotStudio;
namespace models = velk::models;

namespace {

// Two details matter to the expectations below: orvane-quick-scalp has no name, and rec-2 belongs
// to acc-2, so it must not count towards acc-1. The suites array starts empty for installedCount()
// to fill.
Json studioTestPayload()
{
    return Json::parse(R"({
        "accounts":[{"id":"acc-1","login":"5001","server":"Demo-1","status":"approved"}],
        "bots":[{"id":"velk-trade-engine","name":"Velk Trade Engine"},{"id":"orvane-quick-scalp"},
                {"id":"tessary","name":"Tessary For Life"},{"id":"partner-bot","name":"Partner"}],
        "licenses":[{"id":"rec-1","accountId":"acc-1","botId":"orvane-quick-scalp"},
                    {"id":"rec-2","accountId":"acc-2","botId":"velk-trade-engine"}],
        "suites":[],"accountInstallations":[]})");
}

} // namespace

class TestDesktopBots : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // Owns the whole widget tree. The studio pointer below it is only a borrowed view of a child
    // and dangles once the window is destroyed. Being declared after the fixture, the window is
    // also destroyed before it, while the store that the studio was given by reference still
    // exists.
    std::unique_ptr<QWidget> window;
    DesktopBotStudio* studio = nullptr;
    Json payload;

    // Can be called once the store holds the state under test. The width decides which layout the
    // studio picks, while the height is fixed.
    void show(int width, bool dark = false)
    {
        window = std::make_unique<QWidget>();
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(dark, true));
        // The shell under the studio paints the page colour.
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        // Zero margins give the studio the full window width, so a test asking for 1200 or 900
        // measures the layout switch at exactly that size.
        column->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; addWidget() then reparents it to the window, because the
        // layout is already installed there. That is what lets resetting the window delete it.
        studio = new DesktopBotStudio(*f.store, true, f.lifecycle.get());
        column->addWidget(studio);
        window->resize(width, 1200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(20);
    }

    // Returns a marker instead of dereferencing null when the label doesn't exist yet, so
    // QTRY_COMPARE can keep polling and a failure shows what was missing.
    QString countLine() const
    {
        auto* label = studio->findChild<QLabel*>(u"desktop-bot-count"_s);
        return label ? label->text() : u"<none>"_s;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    // Qt Test calls this before each test function and again for each data row, so a suite
    // appended by one row is gone in the next.
    void init()
    {
        f.reset();
        payload = studioTestPayload();
        // The handler captures this and encodes the payload when a request arrives, not when it is
        // registered, so a refetch returns whatever the payload holds by then.
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "GET" && request.path == "/api/bots"_L1) {
                return ScriptedReply::json(200, models::encodeJson(payload));
            }
            if (request.method == "GET" && request.path == "/api/broker-symbols"_L1) {
                return ScriptedReply::json(200, R"({"symbols":[]})");
            }
            return std::nullopt;
        });
    }

    void cleanup()
    {
        // The handler is removed before the window goes, and the borrowed pointer is cleared last
        // so that no later code can reach the deleted studio.
        f.fake.onRequest({});
        window.reset();
        studio = nullptr;
    }

    void installedCount_data()
    {
        QTest::addColumn<QString>("suite");
        QTest::addColumn<int>("count");
        QTest::newRow("no suite: the account's records") << "" << 1;
        QTest::newRow("a suite not yet installed") << R"({"accountId":"acc-1"})" << 1;
        // With an installed or ready suite the result no longer follows the records: acc-1 has one
        // record but 3 is expected, and that is also fewer than the four bots in the payload.
        QTest::newRow("an installed suite: the known ids") << R"({"accountId":"acc-1","installed":true})" << 3;
        QTest::newRow("a ready suite") << R"({"accountId":"acc-1","ready":true})" << 3;
        // A suite counts only for its own account, so acc-1 falls back to its single record.
        QTest::newRow("another account's suite") << R"({"accountId":"acc-2","installed":true})" << 1;
    }

    void installedCount()
    {
        QFETCH(QString, suite);
        QFETCH(int, count);
        // A row without suite text leaves the array empty, which is the case where records alone
        // decide the count.
        if (!suite.isEmpty()) {
            payload["suites"].push_back(Json::parse(suite.toStdString()));
        }
        QCOMPARE(DesktopBotStudio::installedCount(payload, u"acc-1"_s), count);
    }

    void theCountLineWithoutAnAccount()
    {
        // No account is passed here, so the line must read 0 even though the payload holds a
        // record for acc-1 and a bot is selected.
        f.signIn();
        f.store->updateResource(u"bots"_s, payload);
        f.store->selectBot(u"orvane-quick-scalp"_s);
        show(1200);
        QTRY_COMPARE(countLine(), u"#Select account · 0 installed"_s);
    }

    void theListBesideOrAboveTheBotPage()
    {
        f.signIn(u"acc-1"_s);
        // The login is a number here but a string in the bots payload; the count line is expected
        // to render it as #5001.
        f.store->updateResource(u"billing"_s, Json::parse(R"({"accounts":[{"id":"acc-1","login":5001,"server":"Demo-1"}]})"));
        f.store->updateResource(u"bots"_s, payload);
        f.store->selectBot(u"orvane-quick-scalp"_s);
        show(1200);
        QTRY_VERIFY(studio->findChild<QWidget*>(u"desktop-bot-studio"_s));
        QVERIFY(studio->wide());
        QCOMPARE(countLine(), u"#5001 · 1 installed"_s);
        QVERIFY(studio->botPage());
        QCOMPARE(studio->botPage()->objectName(), u"desktop-bot:acc-1:orvane-quick-scalp"_s);
        QVERIFY(studio->botPage()->embedded());
        // Rows follow the payload, "—" for a nameless bot; the shown one is checked.
        auto* row = studio->findChild<QAbstractButton*>(u"desktop-bot-select-orvane-quick-scalp"_s);
        QVERIFY(row && row->isChecked());
        QCOMPARE(row->text(), u"—"_s);
        QVERIFY(studio->findChild<QAbstractButton*>(u"desktop-bot-select-partner-bot"_s));
        QVERIFY(studio->findChild<QWidget*>(u"desktop-strategy-catalog:acc-1"_s));
        QTest::qWait(300);
        velk::testing::saveScreenshot(window->grab().toImage(), u"desktop_bot_studio_1200"_s);

        // Resizing the live window, rather than building a new one, checks that the studio swaps
        // layouts while running. The swap is polled for because it need not be finished when
        // resize() returns.
        window->resize(900, 1200);
        QTRY_VERIFY(studio->findChild<QWidget*>(u"desktop-bot-studio-compact"_s));
        QVERIFY(!studio->wide());
        auto* tile = studio->findChild<velk::ui::VelkExpansionTile*>(u"desktop-bot-compact-catalog"_s);
        QVERIFY(tile && !tile->isExpanded());
        // Both positions are mapped to the window because y() alone is relative to each widget's
        // own parent and could not be compared.
        QVERIFY(tile->mapTo(window.get(), QPoint()).y() < studio->botPage()->mapTo(window.get(), QPoint()).y());
        // The payload gives this bot no name, so the title expected here has to come from
        // somewhere else, unlike the row text checked above.
        bool titled = false;
        for (QLabel* label : tile->findChildren<QLabel*>()) {
            titled = titled || label->text() == u"Bot catalog · ORVANE Quick Scalp"_s;
        }
        QVERIFY(titled);
        QTest::qWait(300);
        velk::testing::saveScreenshot(window->grab().toImage(), u"desktop_bot_studio_900"_s);

        // Another row shows that bot's page.
        tile->setExpanded(true);
        studio->findChild<QAbstractButton*>(u"desktop-bot-select-velk-trade-engine"_s)->click();
        // The expression is evaluated again on each poll, so the null check covers moments when no
        // bot page exists during the switch.
        QTRY_COMPARE(studio->botPage() ? studio->botPage()->botId() : QString(), u"velk-trade-engine"_s);
    }

    void pressingALibraryCardShowsThatBot()
    {
        f.signIn(u"acc-1"_s);
        f.store->updateResource(u"bots"_s, payload);
        // Choosing the catalogue before showing makes the studio open on the library, with no bot
        // page at all.
        f.store->showBotCatalog();
        show(1440);
        QVERIFY(studio->library());
        QVERIFY(!studio->botPage());
        // The search starts at the library because the studio's bot list uses the same object name
        // for its rows, and a wider search could return a row instead of the card.
        auto* button = studio->library()->findChild<QPushButton*>(u"desktop-bot-select-orvane-quick-scalp"_s);
        QVERIFY(button);
        velk::testing::saveScreenshot(window->grab().toImage(), u"desktop_bot_library_1440"_s);
        button->click();
        QTRY_VERIFY(studio->botPage());
        QCOMPARE(studio->botPage()->botId(), u"orvane-quick-scalp"_s);
        // The library is hidden rather than destroyed when a bot opens, so the way back is tested
        // through visibility, not existence.
        QVERIFY(!studio->library()->isVisible());
        // "All Bots" goes back to the library.
        studio->findChild<QPushButton*>(u"desktop-bot-all"_s)->click();
        QTRY_VERIFY(studio->library()->isVisible());
    }

    void libraryLiesOnThePageColour_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::newRow("760 light") << 760 << false;
        QTest::newRow("760 dark") << 760 << true;
        QTest::newRow("1440 dark") << 1440 << true;
    }

    // The library lies on the page colour, not the toolkit's grey.
    void libraryLiesOnThePageColour()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        f.signIn(u"acc-1"_s);
        f.store->updateResource(u"bots"_s, payload);
        f.store->showBotCatalog();
        show(width, dark);
        QVERIFY(studio->library());
        const QImage shown = window->grab().toImage();
        velk::testing::saveScreenshot(shown,
                                      u"desktop_bot_library_"_s + QString::number(width) + (dark ? u"_dark"_s : u"_light"_s));
        // Samples one pixel near the top right corner, for example (720, 10) at width 760, so that
        // spot must stay free of content. Comparing name() ignores alpha and prints readable hex
        // colours on failure.
        QCOMPARE(shown.pixelColor(width - 40, 10).name(), velk::ui::velkTheme(dark, true).scaffoldBackground.name());
    }
};

// The test class is defined in this source file, so the moc output has to be included after it;
// without that include the meta-object code would be missing at link time.
VELK_TEST_MAIN(TestDesktopBots)

#include "test_desktop_bots.moc"
