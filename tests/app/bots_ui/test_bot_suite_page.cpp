/*
 * Drives BotSuitePage through its own widgets and checks both what it shows and which requests
 * reach a fake HTTP service. For each test, init() builds a fresh chain from clock and HTTP client
 * through the transport to the APIs, and open() then puts the page on top. Tests act through
 * choose(), press(), review() and confirm(), and use settle() to wait for the asynchronous
 * replies. Time comes from a ManualClock, so polling and staleness move only when a test advances
 * it. cleanup() takes the chain down from the page backwards, because later objects are built on
 * earlier ones.
 */
#include "app/bots_ui/bot_suite_page.h"
#include "app/setup_ui/setup_page.h"
#include "app/tessary/action_journal.h"
#include "app/tessary/tessary_control_api.h"
#include "app/tessary_ui/tessary_page.h"
#include "tests/support/bot_suite_service.h"
#include "tests/support/fake_service.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/overlays/action_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::BotSuitePage;
using velk::app::FileTessaryJournal;
using velk::app::SessionCredential;
using velk::app::VelkAccount;
using velk::app::VelkBotSuiteApi;
using velk::app::VelkClock;
using velk::app::VelkTessaryControlApi;
using velk::app::VelkTransport;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::BotSuiteService;
using velk::testing::FakeService;

namespace botKeys = velk::app::bot_suite_page_keys;

namespace {

// Unlike the default velk-trade-engine, this product starts out unselected, so its select button
// is enabled and a change can be sent.
const QString botPageTestScalp = QStringLiteral("orvane-quick-scalp");

// The review dialog once it is open, or null.
velk::ui::ActionDialog* botPageTestDialog()
{
    // Searching all top-level windows finds the dialog without relying on which widget is its
    // parent.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<velk::ui::ActionDialog*>(widget);
        // The visibility test matters: a dialog that has closed but is not yet deleted can still
        // be in this list.
        if (dialog && dialog->isVisible() && dialog->objectName() == u"bot-suite-review-dialog") {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

class BotSuitePageTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Declared in the order init() builds them, so plain member destruction would also remove the
    // page first and the directory last.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkBotSuiteApi> _api;
    std::unique_ptr<FileTessaryJournal> _activation;
    std::unique_ptr<FileTessaryJournal> _signalTests;
    std::unique_ptr<VelkTessaryControlApi> _controlApi;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<BotSuiteService> _service;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<BotSuitePage> _page;
    // Lock states the page passed when it asked for its selected-bot control, oldest first. last()
    // is the state of the newest control.
    QList<bool> _locks;
    int _backs = 0;

    qint64 now() const { return _device->nowMillis(); }

    // The session expires 10 hours (36,000,000 ms) after the manual clock's time. The largest
    // advance in these tests is 15 polls of 2 s, so it cannot expire midway.
    AuthSession session() const
    {
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(now() + 36'000'000));
    }

    // Searches the whole widget tree under the page by object name, and gives null when no widget
    // of type T has that name.
    template <typename T = QWidget>
    T* find(const QString& key) const
    {
        return _page->findChild<T*>(key);
    }

    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return find<T>(QString::fromLatin1(key));
    }

    // A missing widget counts as not shown, so this also serves for parts the page never built.
    // isVisibleTo() asks about the widget relative to the page, whatever the state of the window
    // itself.
    bool shown(const char* key) const
    {
        QWidget* widget = find(key);
        return widget && widget->isVisibleTo(_page.get());
    }

    // The key must name an existing widget here and in text(); only shown() accepts a missing one.
    bool enabled(const char* key) const { return find(key)->isEnabled(); }
    QString text(const char* key) const { return find<QLabel>(key)->text(); }

    QAbstractButton* card(const QString& product) const
    {
        return find<QAbstractButton>(botKeys::card(product));
    }

    // The object name ends in the page's current seed count, as in "orvane-quick-scalp:LotSize:"
    // plus that number. Look the field up again after a discard or reload rather than keep an
    // older pointer.
    QLineEdit* field(const QString& name) const
    {
        return find<QLineEdit>(_page->product() + u':' + name + u':' + QString::number(_page->seedCount()));
    }

    // Replaces any earlier page, shows the new one for the catalog's first account and waits for
    // its first load. The default arguments mean no preferred bot and an empty schema loader.
    void open(std::optional<QString> initialBot = std::nullopt, velk::app::BotSettingsSchema::Loader loader = {})
    {
        _page = std::make_unique<BotSuitePage>(
            *_api, *_controlApi, session(), *_catalog, _catalog->accounts().at(0), [this] { ++_backs; },
            std::move(initialBot),
            [this](bool locked) {
                // Recorded before the control is built, so tests can follow locking without
                // inspecting the label.
                _locks << locked;
                auto* control = new QLabel(locked ? QStringLiteral("held") : QStringLiteral("free"));
                control->setObjectName(QStringLiteral("selected-bot-control"));
                return control;
            },
            *_device, *_lifecycle, std::move(loader));
        _page->resize(1100, 1600);
        _page->show();
        settle();
    }

    // Waits up to 10 s of real time for the page to go idle. A failed QVERIFY in a helper marks
    // the test as failed but returns only from the helper, so the caller runs on.
    void settle()
    {
        QVERIFY(QTest::qWaitFor([&] { return !_page->busy(); }, 10'000));
    }

    // Picks a product by keyboard: Space clicks a focused button. The page must have switched by
    // the time the key event returns, as nothing is awaited before the comparison.
    void choose(const QString& product)
    {
        QAbstractButton* button = card(product);
        QVERIFY(button && button->isEnabled());
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(_page->product(), product);
    }

    void press(const char* key)
    {
        auto* button = find<QPushButton>(key);
        // click() silently does nothing on a disabled button and still works on a hidden one, so
        // both states are checked first. The key is the failure message, which tells you which
        // button was wrong.
        QVERIFY2(button && button->isEnabled() && button->isVisibleTo(_page.get()), key);
        button->click();
    }

    // Opens the review with `key` and waits for its dialog.
    velk::ui::ActionDialog* review(const char* key)
    {
        press(key);
        velk::ui::ActionDialog* dialog = nullptr;
        // The condition stores each lookup in dialog, so the pointer returned is the one that
        // ended the wait. After 5 s without a dialog the result is null, which confirm() rejects.
        if (!QTest::qWaitFor([&] { return (dialog = botPageTestDialog()) != nullptr; }, 5'000)) {
            return nullptr;
        }
        return dialog;
    }

    void confirm(velk::ui::ActionDialog* dialog)
    {
        QVERIFY(dialog);
        auto* confirmButton = dialog->findChild<QPushButton*>(QString::fromLatin1(botKeys::reviewConfirm));
        // Confirming is locked until the box is ticked. Checking the button before and after makes
        // every test that confirms cover that rule too.
        QVERIFY(!confirmButton->isEnabled());
        dialog->findChild<QCheckBox*>(QString::fromLatin1(botKeys::flatBox))->setChecked(true);
        QVERIFY(confirmButton->isEnabled());
        confirmButton->click();
        // settle() returns at once if the page is not busy yet, so the event loop gets a moment to
        // start the request first.
        QTest::qWait(10);
        settle();
    }

    // Counts page loads as the service saw them; the polling test measures its follow-ups with
    // this.
    int botsReads() const { return _service->count("GET", "/api/bots"); }

private Q_SLOTS:
    // One server is shared by all tests, which is why init() has to clear its replies and recorded
    // requests each time.
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _locks.clear();
        _backs = 0;
        _dir = std::make_unique<QTemporaryDir>();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        // This callback answers true for whatever session it is given, so that answer never varies
        // between tests. The control API below gets the same.
        _api = std::make_unique<VelkBotSuiteApi>(*_transport, [](const AuthSession&) { return true; }, *_device);
        // Both journals use this test's temporary directory, so no entry carries over into the
        // next test.
        _activation = std::make_unique<FileTessaryJournal>(_dir->path());
        _signalTests = std::make_unique<FileTessaryJournal>(FileTessaryJournal::signalTests(_dir->path()));
        _controlApi = std::make_unique<VelkTessaryControlApi>(*_transport, [](const AuthSession&) { return true; },
                                                              *_activation, *_signalTests, *_device);
        // The catalog's first argument is the same "m1" as the identity in session(). Its single
        // account is the one open() passes to the page.
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true)});
        _service = std::make_unique<BotSuiteService>(_fake, *_device);
        _service->install();
        _lifecycle = std::make_unique<AppLifecycle>();
    }

    void cleanup()
    {
        // A test that stopped early may leave the review open, so it is dismissed before the page
        // goes away.
        if (velk::ui::ActionDialog* dialog = botPageTestDialog()) {
            dialog->reject();
        }
        _page.reset();
        // Lets events still queued from the page run while the transport and clock exist.
        QTest::qWait(20);
        // The fake outlives the test, so its replies are dropped before the service and clock made
        // for this test are destroyed. The catalog and lifecycle stay until init() replaces them.
        _fake.clearReplies();
        _service.reset();
        _controlApi.reset();
        _signalTests.reset();
        _activation.reset();
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
        _dir.reset();
    }

    // A known id is shown as asked. An unknown id and no id both fall back to velk-trade-engine,
    // so those two rows expect the same title.
    void theFirstProductShown_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("title");
        QTest::newRow("semi auto") << "orvane-semi-auto"
                                   << "orvane-semi-auto"
                                   << "ORVANE Semi Auto · settings not saved";
        QTest::newRow("an unknown id") << "grid-master"
                                       << "velk-trade-engine"
                                       << "Manual Trading · settings 3";
        QTest::newRow("none") << QString() << "velk-trade-engine"
                              << "Manual Trading · settings 3";
    }

    void theFirstProductShown()
    {
        QFETCH(QString, initial);
        QFETCH(QString, product);
        QFETCH(QString, title);
        // An empty cell becomes nullopt, so the "none" row tests an absent choice and not an empty
        // id.
        open(initial.isEmpty() ? std::nullopt : std::optional<QString>(initial));
        QCOMPARE(_page->product(), product);
        QCOMPARE(text(botKeys::productTitle), title);
        QVERIFY(card(product)->isChecked());
        QVERIFY(card(product)->accessibleName().endsWith(u", selected"));
        // These three texts expect the same values in every row, because they describe the bot the
        // service reports as selected, not the product being viewed.
        QCOMPARE(text(botKeys::selectedLine), QStringLiteral("Selected: Manual Trading · paused"));
        QCOMPARE(text(botKeys::confirmation), QStringLiteral("Native confirmation · Manual Trading · settings 3"));
        QCOMPARE(text(botKeys::detailsText),
                 QStringLiteral("Connector ") + QString::fromLatin1(BotSuiteService::engineId)
                     + QStringLiteral("\nGeneration gen-7"));
        // The picker is rebuilt closed for the product shown.
        auto* picker = find<velk::ui::VelkExpansionTile>(QStringLiteral("bot-picker-") + product);
        QVERIFY(picker && !picker->isExpanded());
        // With no saved settings, Semi Auto says its profile is missing and offers a review to
        // create one. The engine shows neither.
        QCOMPARE(shown(botKeys::profileMissing), product == u"orvane-semi-auto");
        QCOMPARE(shown(botKeys::review), product == u"orvane-semi-auto");
        // The engine matches, so its select button says so and is disabled.
        if (product == u"velk-trade-engine") {
            QCOMPARE(find<QPushButton>(botKeys::select)->text(), QStringLiteral("Selected · settings confirmed"));
            QVERIFY(!enabled(botKeys::select));
        } else {
            // Nothing saved yet: nothing to select.
            QVERIFY(!enabled(botKeys::select));
            QVERIFY(enabled(botKeys::review));
        }
    }

    void cardsSitTwoPerRowFrom600Wide()
    {
        open();
        auto* picker = find<velk::ui::VelkExpansionTile>("bot-picker-velk-trade-engine");
        // The picker starts closed, so it is opened to have the cards laid out before their
        // positions are compared.
        picker->setExpanded(true);
        QWidget* grid = find("bot-suite-cards");
        for (int width : {1100, 560}) {
            _page->resize(width, 1600);
            // Waits for the layout to follow the resize. After shrinking to 560 the grid still has
            // its old width of at least 600, so the condition holds only once it has been laid out
            // again.
            QTRY_VERIFY(grid->width() > 0 && grid->width() < width);
            QApplication::processEvents();
            const bool twoPerRow = grid->width() >= 600;
            QCOMPARE(twoPerRow, width == 1100);
            // Two cards share a row exactly when their tops are equal. At 1100 the grid is at
            // least 600 wide and they match; at 560 it is narrower and the second card drops
            // below.
            QCOMPARE(card(QStringLiteral("orvane-quick-scalp"))->geometry().top()
                         == card(QStringLiteral("velk-trade-engine"))->geometry().top(),
                     twoPerRow);
        }
    }

    void editingHoldsCardsSelectAndBackUntilDiscarded()
    {
        open();
        choose(botPageTestScalp);
        QVERIFY(enabled(botKeys::select));
        QCOMPARE(find<QPushButton>(botKeys::select)->text(), QStringLiteral("Select ORVANE Quick Scalp · keep paused"));
        QVERIFY(!shown(botKeys::discard));
        QCOMPARE(_locks.last(), false);

        QLineEdit* lots = field(QStringLiteral("LotSize"));
        QVERIFY(lots);
        QCOMPARE(lots->text(), QStringLiteral("0.01"));
        // Selecting the old text first makes the typing replace "0.01" instead of adding to it.
        lots->selectAll();
        QTest::keyClicks(lots, QStringLiteral("0.02"));
        QVERIFY(_page->dirty());
        QVERIFY(!enabled(botKeys::select));
        QVERIFY(!card(QStringLiteral("tessary"))->isEnabled());
        QVERIFY(!_page->scaffold()->backButton()->isEnabled());
        QCOMPARE(_locks.last(), true);
        QVERIFY(enabled(botKeys::review));
        // The page keeps the edit as the typed text, here the string "0.02". The saving test shows
        // a number in the request, so conversion comes later.
        QCOMPARE(_page->values().at("LotSize"), Json("0.02"));

        press(botKeys::discard);
        QVERIFY(!_page->dirty());
        QCOMPARE(field(QStringLiteral("LotSize"))->text(), QStringLiteral("0.01"));
        QVERIFY(enabled(botKeys::select));
        QVERIFY(card(QStringLiteral("tessary"))->isEnabled());
        QVERIFY(_page->scaffold()->backButton()->isEnabled());
        QCOMPARE(_locks.last(), false);
    }

    // Every way of leaving the review but a ticked confirmation in the
    // foreground sends nothing.
    void theReviewSendsOnlyWhenConfirmed_data()
    {
        // posts is the number of select requests expected at /api/bots/suite.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("posts");
        QTest::newRow("cancel") << "cancel" << 0;
        QTest::newRow("escape") << "escape" << 0;
        QTest::newRow("confirmed while in the background") << "background" << 0;
        QTest::newRow("confirmed") << "confirm" << 1;
    }

    void theReviewSendsOnlyWhenConfirmed()
    {
        QFETCH(QString, answer);
        QFETCH(int, posts);
        open();
        choose(botPageTestScalp);
        velk::ui::ActionDialog* dialog = review(botKeys::select);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Use ORVANE Quick Scalp?"));
        auto* flat = dialog->findChild<QCheckBox*>(QString::fromLatin1(botKeys::flatBox));
        QVERIFY(!flat->isChecked());
        if (answer == u"cancel") {
            dialog->findChild<QPushButton*>(QString::fromLatin1(botKeys::reviewCancel))->click();
        } else if (answer == u"escape") {
            // With the box ticked, the confirm click is all that is missing, so this row shows
            // that Escape alone sends nothing.
            flat->setChecked(true);
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (answer == u"background") {
            // The app is hidden before the confirm click. The dialog still accepts it and closes,
            // but the page must not post.
            _lifecycle->setState(AppLifecycle::State::hidden);
            confirm(dialog);
        } else {
            confirm(dialog);
        }
        QTRY_VERIFY(!botPageTestDialog());
        settle();
        // Gives an unwanted request time to arrive; without the wait, a count of zero could simply
        // be too early.
        QTest::qWait(20);
        QCOMPARE(_service->bodies("/api/bots/suite").size(), posts);
        if (posts) {
            QCOMPARE(_page->notice().value_or(QString()), QStringLiteral("MT5 confirmed ORVANE Quick Scalp · settings 2 · paused."));
            QCOMPARE(text(botKeys::notice), *_page->notice());
        }
    }

    void anUnconfirmedSelectIsFollowedEvery2sAtMost15Times()
    {
        // Far more pending reads than the 15 follow-ups, so the select stays unconfirmed until the
        // page gives up.
        _service->pendingReads = 1'000;
        open();
        choose(botPageTestScalp);
        confirm(review(botKeys::select));
        QCOMPARE(_page->notice().value_or(QString()), velk::app::botSuiteFollowing);
        QCOMPARE(_device->activeIntervals(), std::vector<qint64>{2'000});
        const int before = botsReads();
        int loads = 0;
        // Each pass stops 1 ms short of the interval, expects no new read, then steps over it and
        // expects one. On the third pass the clock reaches 6,000 ms and the count before + 3. The
        // loop ends when the page drops its 2 s timer, and the check on loads stops it if that
        // never happens.
        while (_device->activeIntervals() == std::vector<qint64>{2'000}) {
            _device->advance(1'999);
            QTest::qWait(5);
            QCOMPARE(botsReads(), before + loads);
            _device->advance(1);
            QVERIFY(QTest::qWaitFor([&] { return botsReads() == before + loads + 1; }, 5'000));
            settle();
            ++loads;
            QVERIFY(loads <= 15);
        }
        QCOMPARE(loads, 15);
        // Following up only reads; the select itself is never posted again.
        QCOMPARE(_service->bodies("/api/bots/suite").size(), 1);
    }

    void savingAnUnselectedBotAsksToSelectIt()
    {
        open();
        choose(botPageTestScalp);
        QLineEdit* steps = field(QStringLiteral("GridStepPoints"));
        steps->selectAll();
        QTest::keyClicks(steps, QStringLiteral("350"));
        confirm(review(botKeys::review));
        QCOMPARE(_page->notice().value_or(QString()),
                 QStringLiteral("Settings 3 saved. Select this Bot to send them to MT5."));
        const QList<Json> saves = _service->bodies("/api/bots");
        QCOMPARE(saves.size(), 1);
        // The typed "350" must arrive as a JSON number, not as a string.
        QCOMPARE(saves.at(0).at("settings").at("GridStepPoints"), Json(350));
        QVERIFY(!_page->dirty());
        QVERIFY(enabled(botKeys::select));
        // Saving moved the draft from settings 2 to 3 but left the selection alone, so select
        // stays available for sending the new settings to MT5.
        QCOMPARE(text(botKeys::productTitle), QStringLiteral("ORVANE Quick Scalp · settings 3"));
    }

    void anInvalidFieldStopsBeforeTheReview()
    {
        open();
        choose(botPageTestScalp);
        QLineEdit* orders = field(QStringLiteral("MaxGridOrders"));
        orders->selectAll();
        // The field accepts the text as typed; the whole-number rule is applied when review is
        // pressed.
        QTest::keyClicks(orders, QStringLiteral("2.5"));
        press(botKeys::review);
        QTest::qWait(20);
        QVERIFY(!botPageTestDialog());
        // A field's message label carries the field's own object name plus ":message".
        auto* message = find<QLabel>(orders->objectName() + QStringLiteral(":message"));
        QVERIFY(message->isVisibleTo(_page.get()));
        QCOMPARE(message->text(), QStringLiteral("Enter a whole number."));
        // Nothing was sent, so there is no unknown outcome to hold changes for.
        QVERIFY(!_page->uncertain());
        QVERIFY(_service->bodies("/api/bots").isEmpty());
    }

    void aFailedChangeHoldsEveryChangeUntilASettledLoad()
    {
        // The save is answered with a 500. The page does not take that as proof that nothing
        // changed, so it holds further changes until a load shows a settled suite.
        _service->configureStatus = 500;
        open();
        choose(botPageTestScalp);
        confirm(review(botKeys::review));
        QVERIFY(_page->uncertain());
        QVERIFY(_page->error()->startsWith(velk::app::botSuiteSaveNotConfirmed));
        QVERIFY(!_page->scaffold()->backButton()->isEnabled());
        QCOMPARE(_locks.last(), true);

        // A card tap clears the sentence, not the doubt.
        choose(QStringLiteral("orvane-semi-auto"));
        choose(botPageTestScalp);
        QVERIFY(!_page->error());
        QVERIFY(!enabled(botKeys::review));
        QVERIFY(!enabled(botKeys::select));

        // A load that finds the suite still pending keeps it.
        _service->pending = true;
        // The load itself succeeds here, but a command that is only "sent" settles nothing, so the
        // hold stays.
        _service->command["status"] = "sent";
        press(botKeys::refresh);
        settle();
        QVERIFY(_page->uncertain());
        QVERIFY(!enabled(botKeys::review));

        _service->pending = false;
        _service->command["status"] = "applied";
        press(botKeys::refresh);
        settle();
        QVERIFY(!_page->uncertain());
        QVERIFY(enabled(botKeys::review));
        QVERIFY(_page->scaffold()->backButton()->isEnabled());
        // Neither the card taps nor the two refreshes repeated the failed save.
        QCOMPARE(_service->bodies("/api/bots").size(), 1);
    }

    void aDraftChangedElsewhereKeepsTheEditsAndHoldsChanges()
    {
        open();
        choose(botPageTestScalp);
        QLineEdit* tp = field(QStringLiteral("TakeProfitPoints"));
        tp->selectAll();
        QTest::keyClicks(tp, QStringLiteral("400"));
        // Acts as another client saving revision 3 with 300 while 400 is typed here. The refresh
        // then finds a draft newer than the one being edited.
        _service->drafts["orvane-quick-scalp"]["revision"] = 3;
        _service->drafts["orvane-quick-scalp"]["settings"]["TakeProfitPoints"] = 300;
        press(botKeys::refresh);
        settle();
        QVERIFY(_page->conflict());
        QCOMPARE(text(botKeys::error), velk::app::botSuiteConflict);
        QVERIFY(!enabled(botKeys::review));
        QCOMPARE(field(QStringLiteral("TakeProfitPoints"))->text(), QStringLiteral("400"));

        press(botKeys::discard);
        QVERIFY(!_page->conflict());
        QVERIFY(!shown(botKeys::error));
        // Discard takes the value now on the service, 300, and not the one shown before the edit
        // began.
        QCOMPARE(field(QStringLiteral("TakeProfitPoints"))->text(), QStringLiteral("300"));
        QVERIFY(enabled(botKeys::review));
    }

    void aStaleSnapshotStillAllowsAChange()
    {
        open();
        // After 26 s without a new load the snapshot counts as stale. The page says so in the
        // blocker line but keeps both review and select enabled.
        _device->advance(26'000);
        choose(botPageTestScalp);
        QVERIFY(shown(botKeys::blocker));
        QCOMPARE(text(botKeys::blocker), velk::app::botSuiteStaleNote);
        QVERIFY(enabled(botKeys::review));
        QVERIFY(enabled(botKeys::select));
    }

    void aFailedLoadKeepsTheLastSnapshot()
    {
        open();
        const velk::app::BotSuiteSnapshot first = _page->status();
        // Changes the generation in one part of the reply from gen-7 to gen-8, so the page cannot
        // accept the load. It must keep the whole earlier snapshot, report the reason and start no
        // polling timer.
        _service->shape = [](Json&, Json& trading, Json&) { trading["generation"] = "gen-8"; };
        press(botKeys::refresh);
        settle();
        QCOMPARE(_page->status(), first);
        QCOMPARE(text(botKeys::error),
                 QStringLiteral("Waiting for this account’s verified connector. Wait for the native connector proof."));
        QVERIFY(_device->activeIntervals().empty());
    }

    void aBadSchemaAssetEndsTheLoadWithoutASentence()
    {
        // The text is valid JSON but an array, so it is the schema's shape that fails and not its
        // syntax.
        open(std::nullopt, [] { return QByteArray("[1, 2]"); });
        QVERIFY(!_page->busy());
        QVERIFY(!_page->error());
        QVERIFY(!shown(botKeys::error));
        QVERIFY(!shown("bot-suite-product"));
        // Refresh stays available although no product is shown, so the load can be tried again.
        QVERIFY(enabled(botKeys::refresh));
    }

    void theTessaryCardOpensItsSettingsInPlace()
    {
        open();
        choose(QStringLiteral("tessary"));
        QVERIFY(text(botKeys::productText).startsWith(u"Tessary keeps its own signal timeframe"));
        // Tessary has no review button on this page; its settings open in its own page, which
        // takes the place of the scaffold.
        QVERIFY(!shown(botKeys::review));
        press(botKeys::openTessary);
        QVERIFY(_page->showingTessary());
        QVERIFY(_page->tessaryPage() && _page->tessaryPage()->isVisible());
        QVERIFY(!_page->scaffold()->isVisible());
    }

    void screenshotOfTheQuickScalpForm()
    {
        open(botPageTestScalp);
        // Extra height gives the long form and the opened picker room in one image.
        _page->resize(1000, 2200);
        find<velk::ui::VelkExpansionTile>("bot-picker-orvane-quick-scalp")->setExpanded(true);
        QApplication::processEvents();
        // Makes sure the form was built before the picture is taken; the image itself is not
        // compared here.
        QVERIFY(field(QStringLiteral("MagicNumber")));
        velk::testing::saveScreenshot(_page->grab().toImage(), QStringLiteral("bot_suite_page_quick_scalp"));
    }
};

// The test class uses Q_OBJECT inside a .cpp file, so its moc output has to be included at the
// end, after the class is defined.
VELK_TEST_MAIN(BotSuitePageTest)

#include "test_bot_suite_page.moc"
