/*
 * Runs a BotCatalog widget against a store fixture and a scripted fake server, and checks the
 * cards, notes, account line, empty state and retry path it shows. A test puts data into the store
 * or scripts a reply, calls show() to build a fresh window, then finds child widgets by object
 * name and reads their text. The fixture is started once and shared, so init() resets it before
 * each test and cleanup() drops the window and the request handler afterwards.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/bots/bot_catalog.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::Json;
using velk::testing::ScriptedReply;
using velk::ui::BotCatalog;
namespace models = velk::models;

namespace {

// The bots are listed out of display order on purpose: "tessary" has no name, "partner-bot" should
// get no card, and one license belongs to another account.
Json catalogPayload(bool suite)
{
    Json payload = Json::parse(R"({
        "accounts":[{"id":"acc-1","login":5001,"server":"Demo-1"}],
        "bots":[{"id":"orvane-quick-scalp","name":"ORVANE Quick Scalp"},{"id":"tessary"},
                {"id":"velk-trade-engine","name":"Velk Trade Engine"},{"id":"partner-bot","name":"Partner"}],
        "licenses":[{"id":"rec-1","accountId":"acc-1","botId":"orvane-quick-scalp"},
                    {"id":"rec-2","accountId":"acc-2","botId":"velk-trade-engine"}],
        "suites":[]})");
    if (suite) {
        // Replaces the empty list, giving acc-1 an installed suite whose selected bot is
        // orvane-quick-scalp.
        payload["suites"] = Json::parse(R"([{"accountId":"acc-1","installed":true,"selected":"orvane-quick-scalp"}])");
    }
    return payload;
}

} // namespace

class TestBotCatalog : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout, so this pointer dangles once the window is
    // destroyed.
    BotCatalog* catalog = nullptr;
    QStringList selected;

    void show(int width = 1000)
    {
        window = std::make_unique<QWidget>();
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(false, true));
        auto* column = new QVBoxLayout(window.get());
        catalog = new BotCatalog(*f.store, [this](const QString& id) { selected.append(id); });
        column->addWidget(catalog);
        window->resize(width, 1400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Null when the catalog has no card for the id, so tests verify the result before using it.
    QPushButton* button(const QString& id) const
    {
        return catalog->findChild<QPushButton*>(u"desktop-bot-select-"_s + id);
    }
    // A missing label gives an empty string, the same as a label without text.
    QString noteOf(const QString& id) const
    {
        auto* note = catalog->findChild<QLabel*>(u"desktop-bot-note-"_s + id);
        return note ? note->text() : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        // The reset must come first, or it would undo the sign-in and the billing data.
        f.reset();
        f.signIn(u"acc-1"_s);
        f.store->updateResource(u"billing"_s, Json::parse(R"({"accounts":[{"id":"acc-1","login":5001,"server":"Demo-1"}]})"));
        selected.clear();
    }
    void cleanup()
    {
        // The handler set by the retry test captures a local variable by reference, so it must not
        // outlive that test.
        f.fake.onRequest({});
        window.reset();
        catalog = nullptr;
    }

    void columns()
    {
        // Each pair sits on a breakpoint: 1440 is the first width with three columns and 760 the
        // first with two.
        QCOMPARE(BotCatalog::columnsFor(1440), 3);
        QCOMPARE(BotCatalog::columnsFor(1439), 2);
        QCOMPARE(BotCatalog::columnsFor(760), 2);
        QCOMPARE(BotCatalog::columnsFor(759), 1);
        // Three cards of 466 take 1398 of the 1440, leaving 42 for the gaps and rounding; a single
        // column takes the full width.
        QCOMPARE(BotCatalog::cardWidth(1440, 3), 466);
        QCOMPARE(BotCatalog::cardWidth(759, 1), 759);
    }

    void cardsFollowThePayload()
    {
        // Filling the store before show() lets the first checks compare at once, while later
        // updates are polled with QTRY macros.
        f.store->updateResource(u"bots"_s, catalogPayload(false));
        show();
        QCOMPARE(catalog->accountLine()->text(), u"#5001 · Demo-1"_s);
        QVERIFY(catalog->accountNote()->isVisible());
        // Only the fixed entries the payload lists, in the fixed order.
        QVERIFY(button(u"velk-trade-engine"_s));
        QVERIFY(button(u"orvane-quick-scalp"_s));
        QVERIFY(button(u"tessary"_s));
        QVERIFY(!button(u"orvane-semi-auto"_s));
        QVERIFY(!button(u"partner-bot"_s));
        // Equal heights are accepted because both cards may share a row.
        QVERIFY(button(u"velk-trade-engine"_s)->mapTo(window.get(), QPoint()).y()
                <= button(u"tessary"_s)->mapTo(window.get(), QPoint()).y());
        QCOMPARE(button(u"velk-trade-engine"_s)->text(), u"Set up trading engine"_s);
        QCOMPARE(button(u"orvane-quick-scalp"_s)->text(), u"Open Bot workspace"_s);
        QCOMPARE(button(u"tessary"_s)->text(), u"Review account setup"_s);
        QCOMPARE(noteOf(u"orvane-quick-scalp"_s), u"Optional grid entries can add exposure after your first trade."_s);
        // A bot without a name reads "—".
        bool dash = false;
        for (QLabel* label : catalog->findChildren<QLabel*>()) {
            dash = dash || label->text() == u"—"_s;
        }
        QVERIFY(dash);
        auto* status = catalog->findChild<QWidget*>(u"desktop-bot-status-tessary"_s);
        QVERIFY(status && status->findChild<QLabel*>()->text() == u"Account-specific setup"_s);
        status = catalog->findChild<QWidget*>(u"desktop-bot-status-velk-trade-engine"_s);
        QCOMPARE(status->findChild<QLabel*>()->text(), u"Ready to review"_s);

        button(u"orvane-quick-scalp"_s)->click();
        QCOMPARE(selected, QStringList{u"orvane-quick-scalp"_s});

        // With a suite every note says the module is installed.
        f.store->updateResource(u"bots"_s, catalogPayload(true));
        // The suite selects another bot, yet this note must change too.
        QTRY_COMPARE(noteOf(u"tessary"_s), u"Module installed. Your settings stay with this account. Switching "
                                           "requires no reinstall and starts paused."_s);
        QCOMPARE(noteOf(u"velk-trade-engine"_s), noteOf(u"tessary"_s));
        velk::testing::saveScreenshot(window->grab().toImage(), u"bot_catalog_1000"_s);

        // An empty list shows no cards, and says so.
        f.store->updateResource(u"bots"_s, Json::parse(R"({"bots":[]})"));
        QTRY_VERIFY(!button(u"tessary"_s));
        QLabel* none = nullptr;
        // The lookup is repeated on each poll, since the label may appear only after the update is
        // handled.
        QTRY_VERIFY((none = catalog->findChild<QLabel*>(u"bot-catalog-empty"_s)) && none->isVisible());
        QCOMPARE(none->text(), velk::ui::BotCatalog::emptySentence());
    }

    void loadsAfterTheFirstFrameAndRetries()
    {
        bool failing = true;
        // Capturing by reference lets the test switch the reply from 500 to 200 without installing
        // a new handler.
        f.fake.onRequest([&failing](const velk::testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method != "GET" || request.path != QLatin1String("/api/bots")) {
                return std::nullopt;
            }
            return failing ? ScriptedReply::json(500, R"({"message":"Bots are unavailable."})")
                           : ScriptedReply::json(200, models::encodeJson(catalogPayload(false)));
        });
        // init() stores no bots, so the catalog has to request them itself.
        show();
        QTRY_COMPARE(f.fake.requestsTo("/api/bots").size(), 1);
        QTRY_COMPARE(catalog->resourceView()->state(), velk::ui::ResourceView::State::errorCard);
        failing = false;
        catalog->resourceView()->retryButton()->click();
        QTRY_COMPARE(f.fake.requestsTo("/api/bots").size(), 2);
        QTRY_VERIFY(button(u"tessary"_s));
    }

    void withoutAnAccount()
    {
        // Drops the account chosen in init(); signing in without one must give the prompt even
        // though the payload lists acc-1.
        f.reset();
        f.signIn();
        f.store->updateResource(u"bots"_s, catalogPayload(false));
        show(1440);
        QCOMPARE(catalog->accountLine()->text(), u"Choose a trading account to see each Bot’s state here."_s);
        QVERIFY(!catalog->accountNote()->isVisible());
        velk::testing::saveScreenshot(window->grab().toImage(), u"bot_catalog_1440"_s);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file.
VELK_TEST_MAIN(TestBotCatalog)
#include "test_bot_catalog.moc"
