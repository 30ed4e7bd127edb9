/*
 * Drives the Tessary page through its real widgets, control API, transport and HTTP client against
 * a fake service, under a manual clock. Before each test, init() builds that chain bottom up; the
 * test then adjusts what the service will answer, calls open(), and works the page by object name
 * through find(), field() and press(). open() and press() end in settle(), so the checks after
 * them see a page that has finished loading. cleanup() takes the chain down from the page inward.
 * The field rules are the exception: they are checked directly on fieldError(), with no page open.
 */
#include "app/tessary_ui/control_panel.h"
#include "app/tessary_ui/signal_test_page.h"
#include "app/tessary_ui/tessary_page.h"
#include "tests/support/fake_service.h"
#include "tests/support/screenshots.h"
#include "tests/support/tessary_evidence.h"
#include "tests/support/tessary_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::FileTessaryJournal;
using velk::app::SessionCredential;
using velk::app::TessaryPage;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkTessaryControlApi;
using velk::app::VelkTransport;
using velk::platform::AppLifecycle;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::FakeService;
using velk::testing::TessaryEvidence;
using velk::testing::TessaryService;

// addColumn and QFETCH move values through Qt's metatype system, so Json is declared there to
// serve as a column of brokerSymbolFill_data().
Q_DECLARE_METATYPE(Json)

class TessaryPageTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // init() rebuilds these objects for each test and each data row. Many are constructed from
    // references to earlier ones, so creation runs from the clock up to the page and cleanup()
    // goes the other way.
    std::unique_ptr<QTemporaryDir> _dir;
    // One time source shared by the HTTP client, the service clock, the API, the fake service and
    // the page. Advancing it moves them together, so a test can reach an expiry without waiting
    // for it.
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<FileTessaryJournal> _activation;
    std::unique_ptr<FileTessaryJournal> _signalTests;
    std::unique_ptr<VelkTessaryControlApi> _api;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<TessaryService> _service;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<TessaryPage> _page;
    // Counts calls of the back callback that open() hands to the page; init() sets it to zero
    // again.
    int _backs = 0;

    qint64 now() const { return _device->nowMillis(); }

    // Searches the page's children by object name and gives null when there is none. It reads
    // _page, so open() must have run.
    template <typename T = QWidget>
    T* find(const QString& key) const
    {
        return _page->findChild<T*>(key);
    }

    // Visibility is judged relative to the page, so it does not depend on the window itself being
    // on screen. A missing widget counts as not shown, which means a negated check passes both for
    // a hidden widget and for one that was never built.
    bool shown(const QString& key) const
    {
        QWidget* widget = find(key);
        return widget && widget->isVisibleTo(_page.get());
    }

    // Adds the shared prefix, so field("risk") finds the object named "tessary.risk". Callers use
    // the result without a null check, so the editor has to exist first.
    QLineEdit* field(const char* name) const { return find<QLineEdit>(QStringLiteral("tessary.") + QLatin1String(name)); }

    // Whatever shapes the service's answers must be set before this call, since the page's first
    // load runs inside it.
    void open(int width = 1200)
    {
        // 36'000'000 ms is ten hours ahead of the manual clock, so the 30 seconds that the expiry
        // test advances leave the session itself valid.
        AuthSession session(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                            AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                            QDateTime::fromMSecsSinceEpoch(now() + 36'000'000));
        _page = std::make_unique<TessaryPage>(*_api, session, *_catalog, _catalog->accounts().at(0),
                                              [this] { ++_backs; }, *_device, *_lifecycle);
        _page->resize(width, 1400);
        _page->show();
        settle();
    }

    // The short wait lets queued work start before loading() is read. The panel is looked at after
    // that, because a load can bring it up, and it has a busy state of its own. A timeout here
    // records a failure and returns from this helper, not from the calling test.
    void settle()
    {
        QTest::qWait(5);
        QTRY_VERIFY_WITH_TIMEOUT(!_page->loading(), 10'000);
        if (_page->panel()) {
            QTRY_VERIFY_WITH_TIMEOUT(!_page->panel()->busy(), 10'000);
        }
    }

    void press(const QString& key)
    {
        // A button stays disabled while the engine's status is still being
        // asked for, which settling does not wait on: press it as a person
        // would, once it can be pressed.
        QPushButton* button = nullptr;
        // The lookup is repeated on each poll, so a button that is created or replaced meanwhile
        // is still found. On a timeout the macro returns before the click, so a null button is
        // never clicked, and the key is printed to tell which one was missing.
        QTRY_VERIFY2_WITH_TIMEOUT(
            (button = find<QPushButton>(key)) && button->isEnabled() && button->isVisibleTo(_page.get()),
            qPrintable(key), 10'000);
        button->click();
        settle();
    }

    // A first configuration: no saved configuration on the account.
    void unconfigured(Json symbols = Json())
    {
        // Runs on the evidence the service answers with. The null configuration is what makes the
        // page open on the editor instead of the panel.
        _service->shape = [](TessaryEvidence& evidence) { evidence.status["configuration"] = nullptr; };
        // With no argument this is a null Json, the same input as the "read fails" row of
        // brokerSymbolFill_data(), so such tests start with an empty symbol field and type their
        // own.
        _service->brokerSymbols = std::move(symbols);
    }

    static Json symbolsReply(Json candidates, Json selected, Json mapped = Json())
    {
        Json reply = {{"stale", false},
                      {"candidates", std::move(candidates)},
                      {"symbols", Json::array()},
                      {"selectedSymbols", std::move(selected)}};
        // The key is left out, not sent as null, when the account has no mapped symbol.
        if (!mapped.is_null()) {
            reply["mapped"] = std::move(mapped);
        }
        return reply;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server is started once and shared by all tests; init() just clears its replies and
        // recorded requests. QtTest skips the test functions when this fails, so init() can rely
        // on a real origin.
        QVERIFY(_fake.start());
    }

    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _backs = 0;
        _dir = std::make_unique<QTemporaryDir>();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _activation = std::make_unique<FileTessaryJournal>(_dir->path());
        // Both journals live in the same temporary directory; signalTests() makes the second one
        // for the signal tests.
        _signalTests = std::make_unique<FileTessaryJournal>(FileTessaryJournal::signalTests(_dir->path()));
        // The session check accepts any session, including the one with a new token that
        // aTypedSymbolSurvivesASessionReload() sets midway.
        _api = std::make_unique<VelkTessaryControlApi>(*_transport, [](const AuthSession&) { return true; },
                                                       *_activation, *_signalTests, *_device);
        // A single account, owned by the same "m1" as the identity in open(), which takes it with
        // at(0).
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true)});
        _service = std::make_unique<TessaryService>(_fake, *_device);
        _service->install();
        _lifecycle = std::make_unique<AppLifecycle>();
    }

    void cleanup()
    {
        // The page goes first because it was built on references to the API, catalog, clock and
        // lifecycle. The 20 ms of event loop let work it left behind finish while those objects
        // still exist; after that each object goes before the ones it was built from.
        _page.reset();
        QTest::qWait(20);
        _fake.clearReplies();
        _service.reset();
        _api.reset();
        _activation.reset();
        _signalTests.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
        _dir.reset();
    }

    // An empty message means the text is accepted. The rows sit on or just past the limits, so a
    // changed bound or a changed wording shows up here.
    void fieldMessages_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("daily 100.5 %") << "daily" << "percent" << "100.5" << "Enter a number from 0.01 to 100.0.";
        QTest::newRow("drift 1.5") << "drift" << QString() << "1.5" << "Enter a number from 0.01 to 1.0.";
        QTest::newRow("spread 0") << "spread" << QString() << "0" << "Enter a number from 1.0 to 100000.0.";
        // Zero is a valid commission, unlike the spread above, which starts at 1.0.
        QTest::newRow("commission 0") << "commission" << QString() << "0" << QString();
        // The limit for risk depends on the mode: 10 is still accepted as a percentage and 10.5 is
        // not, while 10.5 passes as an amount, whose ceiling is 100000000.
        QTest::newRow("risk 10 %") << "risk" << "percent" << "10" << QString();
        QTest::newRow("risk 10.5 %") << "risk" << "percent" << "10.5" << "Enter a number from 0.01 to 10.0.";
        QTest::newRow("risk 10.5 amount") << "risk" << "amount" << "10.5" << QString();
        QTest::newRow("risk above amount") << "risk" << "amount" << "100000001"
                                           << "Enter a number from 0.01 to 100000000.0.";
        QTest::newRow("deviation 20.5") << "deviation" << QString() << "20.5"
                                        << "Enter a whole number from 0.0 to 1000.0.";
        // What counts is the value, not the spelling: 20.0 is a whole number, 20.5 is not.
        QTest::newRow("deviation 20.0") << "deviation" << QString() << "20.0" << QString();
        // Surrounding spaces do not count. " X " is three characters long but still too short, and
        // the padded symbol in the next row is accepted.
        QTest::newRow("symbol too short") << "symbol" << QString() << " X " << "Enter the exact broker symbol.";
        QTest::newRow("symbol with suffix") << "symbol" << QString() << " XAUUSD.m " << QString();
    }

    void fieldMessages()
    {
        QFETCH(QString, field);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // fieldError() returns an optional; no error becomes the empty string that the accepted
        // rows expect.
        QCOMPARE(velk::app::tessary_page::fieldError(field, text, mode).value_or(QString()), message);
    }

    void brokerSymbolFill_data()
    {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("contracts");
        const Json two = Json::array({{{"name", "XAUUSD.a"}}, {{"name", "XAUUSD.b"}}});
        // The mapped symbol wins although it is not among the candidates and two of those are
        // selected.
        QTest::newRow("mapped") << symbolsReply(two, Json::array({"XAUUSD.a", "XAUUSD.b"}), "XAUUSD.m")
                                << QStringLiteral("XAUUSD.m") << true;
        QTest::newRow("one matching") << symbolsReply(two, Json::array({"XAUUSD.b"})) << QStringLiteral("XAUUSD.b")
                                      << true;
        // Two selected symbols give no single answer, so the field stays empty and the choice is
        // left to the member.
        QTest::newRow("two matching") << symbolsReply(two, Json::array({"XAUUSD.a", "XAUUSD.b"})) << QString() << true;
        // With one candidate there is nothing to choose between, so the contracts are not shown.
        QTest::newRow("one candidate") << symbolsReply(Json::array({{{"name", "XAUUSD.a"}}}), Json::array({"XAUUSD.a"}))
                                       << QStringLiteral("XAUUSD.a") << false;
        QTest::newRow("read fails") << Json() << QString() << false;
    }

    void brokerSymbolFill()
    {
        QFETCH(Json, reply);
        QFETCH(QString, symbol);
        QFETCH(bool, contracts);
        unconfigured(reply);
        open();
        QVERIFY(shown(QStringLiteral("tessary-editor")));
        QCOMPARE(field("symbol")->text(), symbol);
        QCOMPARE(shown(QStringLiteral("tessary.contracts")), contracts);
        // This holds for the failed read too: it leaves the symbol empty without raising a
        // message, and the spread and drift defaults below are still filled in.
        QVERIFY(!_page->message());
        QCOMPARE(field("spread")->text(), QStringLiteral("500"));
        QCOMPARE(field("drift")->text(), QStringLiteral("0.25"));
        // True for the "two matching" row alone, so the picture is taken once and shows the
        // contracts beside an empty symbol.
        if (contracts && symbol.isEmpty()) {
            velk::ui::applyVelkTheme(_page.get(), velk::ui::velkTheme(false, true));
            QApplication::processEvents();
            velk::testing::saveScreenshot(_page->grab().toImage(), QStringLiteral("tessary_page_editor"));
        }
    }

    void reviewExpiresAndKeepsTheDraft()
    {
        unconfigured();
        open();
        field("symbol")->setText(QStringLiteral("XAUUSD.m"));
        field("risk")->setText(QStringLiteral("1"));
        // 150 is above the 100.0 that fieldError() allows for daily in percent mode, so the draft
        // expected below depends on the editor starting in another mode.
        field("daily")->setText(QStringLiteral("150"));
        press(QStringLiteral("tessary-page-review"));
        QVERIFY(_page->draft().has_value());
        QVERIFY(shown(QStringLiteral("tessary-review-card")));
        auto* save = find<QPushButton>(QStringLiteral("tessary-page-save"));
        QVERIFY(!save->isEnabled());
        auto* confirm = find<QCheckBox>(QStringLiteral("tessary-page-confirm"));
        confirm->click();
        QVERIFY(save->isEnabled());
        confirm->click();
        QVERIFY(!save->isEnabled());
        // Confirmed again before time moves, so the disabled Save below is caused by the expiry
        // and not by an unticked box.
        confirm->click();

        // The review is stale once 30 seconds have passed. The checks follow without waiting, so
        // the page has to react during advance() itself.
        _device->advance(30'000);
        QVERIFY(_page->stale());
        QVERIFY(!save->isEnabled());
        QVERIFY(shown(QStringLiteral("tessary-page-refresh-review")));
        QVERIFY(shown(QStringLiteral("tessary-page-stale")));

        // Going back drops the draft, but the editor keeps the typed texts.
        press(QStringLiteral("tessary-page-back-to-edit"));
        QVERIFY(!_page->draft());
        QVERIFY(shown(QStringLiteral("tessary-editor")));
        QCOMPARE(field("symbol")->text(), QStringLiteral("XAUUSD.m"));
        QCOMPARE(field("daily")->text(), QStringLiteral("150"));
    }

    void aFailedSaveKeepsTheReview()
    {
        unconfigured();
        // The save will be answered with a 500, while the reads that open the page still succeed.
        _service->configureStatus = 500;
        open();
        field("symbol")->setText(QStringLiteral("XAUUSD.m"));
        field("risk")->setText(QStringLiteral("1"));
        field("daily")->setText(QStringLiteral("150"));
        press(QStringLiteral("tessary-page-review"));
        // press() waits for Save to be enabled, which needs this confirmation first.
        find<QCheckBox>(QStringLiteral("tessary-page-confirm"))->click();
        press(QStringLiteral("tessary-page-save"));
        QVERIFY(_page->message().has_value());
        // After a failed save the draft survives but counts as stale and the confirmation is
        // cleared, so the same review cannot be sent again with one more click.
        QVERIFY(_page->stale());
        QVERIFY(_page->draft().has_value());
        QVERIFY(shown(QStringLiteral("tessary-review-card")));
        QVERIFY(shown(QStringLiteral("tessary-message-card")));
        QVERIFY(!find(QStringLiteral("tessary-page-save"))->isEnabled());
        QVERIFY(!find<QCheckBox>(QStringLiteral("tessary-page-confirm"))->isChecked());
    }

    void aSavedConfigurationShowsTheControls()
    {
        unconfigured();
        open();
        field("symbol")->setText(QStringLiteral("XAUUSD.m"));
        field("risk")->setText(QStringLiteral("1"));
        field("daily")->setText(QStringLiteral("150"));
        press(QStringLiteral("tessary-page-review"));
        find<QCheckBox>(QStringLiteral("tessary-page-confirm"))->click();
        press(QStringLiteral("tessary-page-save"));
        // Prints the page's own message when the save was refused, which tells more than a bare
        // failure.
        QVERIFY2(!_page->message(), qPrintable(_page->message().value_or(QString())));
        QVERIFY(_page->saved());
        QVERIFY(shown(QStringLiteral("tessary-saved-card")));
        QVERIFY(_page->panel());
        QVERIFY(shown(QStringLiteral("tessary-page-test")));
        // Exactly one post: neither the save nor the reload after it may send the configuration
        // twice.
        QCOMPARE(_service->posts("configure"), 1);
    }

    void aTypedSymbolSurvivesASessionReload()
    {
        // The service maps XAUUSD.m, so a reload that filled the field again would visibly replace
        // the typed symbol.
        unconfigured(symbolsReply(Json::array({{{"name", "XAUUSD.a"}}}), Json::array({"XAUUSD.a"}), "XAUUSD.m"));
        open();
        field("symbol")->setText(QStringLiteral("XAUUSD.typed"));
        field("risk")->setText(QStringLiteral("2"));
        // Same member with a new token, as after a renewed sign-in.
        _page->setSession(AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"),
                                                        QStringLiteral("tok-10")),
                                      AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                                      QDateTime::fromMSecsSinceEpoch(now() + 36'000'000)));
        settle();
        QCOMPARE(field("symbol")->text(), QStringLiteral("XAUUSD.typed"));
        QCOMPARE(field("risk")->text(), QStringLiteral("2"));
    }

    void configuredShowsThePanelAndTest()
    {
        // Without unconfigured(), the default evidence has a saved configuration, so the page
        // opens on the panel.
        open();
        QVERIFY(_page->panel());
        QVERIFY(shown(QStringLiteral("tessary-page-test")));
        QVERIFY(shown(QStringLiteral("tessary-page-edit")));
        QVERIFY(!shown(QStringLiteral("tessary-editor")));

        press(QString::fromLatin1(velk::app::control_panel_keys::reviewStart));
        QVERIFY(_page->panel()->startReviewOpen());
        velk::ui::applyVelkTheme(_page.get(), velk::ui::velkTheme(false, true));
        QApplication::processEvents();
        velk::testing::saveScreenshot(_page->grab().toImage(), QStringLiteral("tessary_page_start_review"));

        // The signal test replaces the page; its back reloads it.
        press(QString::fromLatin1(velk::app::control_panel_keys::cancel));
        press(QStringLiteral("tessary-page-test"));
        QVERIFY(_page->testing());
        // Taken before going back, so the larger count checked below proves that status was read
        // again.
        const int reads = _service->statusReads();
        auto* back = _page->findChild<QWidget*>(QLatin1String(velk::app::signal_test_keys::back));
        QTRY_VERIFY_WITH_TIMEOUT(back->isEnabled(), 10'000);
        // The cast is unchecked, so this key has to stay on a button.
        static_cast<QAbstractButton*>(back)->click();
        QVERIFY(!_page->testing());
        // Checked straight after the click, with no settle() between, because running the event
        // loop could let the reload finish.
        QVERIFY(_page->loading());
        // The back gesture does nothing while loading.
        QTest::keyClick(_page.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(_backs, 0);
        settle();
        QVERIFY(_service->statusReads() > reads);
        QTest::keyClick(_page.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(_backs, 1);
    }

    void editAbsentWhileEnabled()
    {
        // With entries enabled the signal test stays on offer, but editing the configuration does
        // not.
        _service->shape = [](TessaryEvidence& evidence) { evidence.withEntriesEnabled(); };
        open();
        QVERIFY(shown(QStringLiteral("tessary-page-test")));
        QVERIFY(!shown(QStringLiteral("tessary-page-edit")));
    }
};

VELK_TEST_MAIN(TessaryPageTest)
#include "test_tessary_page.moc"
