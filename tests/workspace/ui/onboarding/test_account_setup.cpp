/*
 * Checks the account set-up card: when it reads the journey, how long it waits between reads, and
 * what its full and compact forms show. The usual path is to script a reply, mount a card, wait in
 * readsDone until the expected number of reads has finished, and then look at the widgets. The
 * script comes before the mount because an active card reads as soon as it is shown. Polling runs
 * on the fixture's clock, which the tests advance by hand, so an interval of 45 seconds costs no
 * real time. Paths opened and completions reported by the card are gathered in _opened and
 * _completions.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/onboarding/onboarding_steps.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/onboarding/account_setup.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;

namespace {

const QString setupPath = QStringLiteral("/api/accounts/setup");

// A journey in progress: two steps confirmed of five, the second one current.
QByteArray workingReply(const QByteArray& extra = {})
{
    // The text closes the steps and the journey but leaves the outer object open, so extra lands
    // beside the journey. It has to begin with a comma, as in ,"pollAfter":45. The third step has
    // an empty label and a number as its detail, to exercise the display of such values.
    return R"({"journey":{"state":"working","title":"Connect MT5","detail":"Velk is checking the login.",
        "completed":2,"total":5,"login":51234,"server":"Broker-Live",
        "action":{"label":"Open MT5 connection","href":"/app/automation#mt5-password"},
        "steps":[{"id":"a","state":"complete","label":"Account approved","detail":"Slot assigned"},
                 {"id":"b","state":"current","label":"MT5 password","detail":"Enter the password"},
                 {"id":"c","state":"open","label":"","detail":7}]})"
        + extra + "}";
}

QByteArray completeReply(const QByteArray& detail = "Everything is confirmed.")
{
    // The detail is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    // Here pollAfter sits inside the journey, unlike the extra of workingReply.
    return R"({"journey":{"state":"complete","title":"Ready to trade","detail":")" + detail
        + R"(","completed":6,"total":6,"pollAfter":45,
        "steps":[{"state":"complete","label":"Account approved","detail":"Slot assigned"}]}})";
}

QString labelText(const QWidget* root, const char* name)
{
    const auto* label = root->findChild<QLabel*>(QLatin1String(name));
    // A label that is not there gives an empty text, so the comparison fails with a readable
    // message instead of a crash on a null pointer.
    return label ? label->text() : QString();
}

} // namespace

class TestAccountSetup : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Owns the navigator, the page and the card through Qt's parent chain. Resetting it destroys
    // the card, which ends its polling.
    std::unique_ptr<QWidget> _window;
    // Belongs to _window, so it may be used only while that window lives.
    Navigator* _navigator = nullptr;
    QStringList _opened;
    int _completions = 0;

    // The card as the home page of a navigator in a shown window.
    AccountSetupCard* mount(bool compact = false, bool active = true, int width = 1100)
    {
        _window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        _navigator = new Navigator(_window.get());
        // Without animations a push or pop takes effect at once, and the tests can check the
        // current route directly afterwards.
        _navigator->setAnimationsEnabled(false);
        column->addWidget(_navigator);
        AccountSetupCardOptions options;
        options.compact = compact;
        options.active = active;
        options.onComplete = [this] { ++_completions; };
        auto* card = new AccountSetupCard(
            *f.store, [this](const QString& path) { _opened.append(path); }, options);
        auto* page = new QWidget;
        auto* pageColumn = new QVBoxLayout(page);
        pageColumn->addWidget(card);
        // The stretch takes the spare height of the page. The card then gets only the height it
        // asks for, which the check for a height of 0 depends on.
        pageColumn->addStretch(1);
        _navigator->setHome(page);
        _window->resize(width, 900);
        _window->show();
        return card;
    }

    int setupReads() const { return int(f.fake.requestsTo(setupPath).size()); }

    // Waits until `count` reads reached the service and the card is idle.
    bool readsDone(AccountSetupCard* card, int count)
    {
        // The wait ends at count or more, and the second comparison then insists on the exact
        // number. A card that reads too often therefore fails here instead of passing unnoticed.
        return QTest::qWaitFor([&] { return setupReads() >= count && !card->busy(); }, 5000) && setupReads() == count;
    }

    bool armedFor(int seconds) const
    {
        // Looks through all active timers on the fixture's clock, in milliseconds: 45 seconds is
        // found as 45000. A match tells that some timer has this interval, not which one.
        const std::vector<qint64> armed = f.clock->activeIntervals();
        return std::find(armed.begin(), armed.end(), qint64(seconds) * 1000) != armed.end();
    }

    // Every later read of the set-up gets this reply.
    void scriptSetup(int status, const QByteArray& body)
    {
        // Clears the replies but not the log of requests, so the counts passed to readsDone keep
        // growing through a test: 1, then 2, then 3.
        f.fake.clearReplies();
        f.fake.on("GET", setupPath, ScriptedReply::json(status, body));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        _opened.clear();
        _completions = 0;
    }
    void cleanup()
    {
        // The card goes first so that it can start no new read. Then the reads still on their way
        // are waited for, or they could run into the next test.
        _window.reset();
        QVERIFY(QTest::qWaitFor([this] { return f.store->api().readsInFlight() == 0; }));
    }

    void armsTheServicesPace_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("seconds");
        // A fraction is cut off, so 45.9 gives 45, and the result is kept between 5 and 60
        // seconds: 4.2 and 0 both give 5, and 75 gives 60.
        QTest::newRow("4.2 s") << QByteArray(R"({"journey":{"state":"working","pollAfter":4.2}})") << 5;
        QTest::newRow("45.9 s") << QByteArray(R"({"journey":{"state":"working","pollAfter":45.9}})") << 45;
        QTest::newRow("75 s") << QByteArray(R"({"journey":{"state":"working","pollAfter":75}})") << 60;
        QTest::newRow("0 s") << QByteArray(R"({"journey":{"state":"working","pollAfter":0}})") << 5;
        // A number sent as text is not converted. It counts as missing and gives the default of 30
        // seconds, as in the next row.
        QTest::newRow("text 20") << QByteArray(R"({"journey":{"state":"working","pollAfter":"20"}})") << 30;
        QTest::newRow("missing") << QByteArray(R"({"journey":{"state":"working"}})") << 30;
        QTest::newRow("journey wins over top level")
            << QByteArray(R"({"pollAfter":40,"journey":{"state":"working","pollAfter":20}})") << 20;
        QTest::newRow("top level when the journey has none")
            << QByteArray(R"({"pollAfter":12.9,"journey":{"state":"working"}})") << 12;
        // An empty journey object is treated as if there were none: the reply itself becomes the
        // journey and its 12.9 is cut to 12.
        QTest::newRow("empty journey is the reply") << QByteArray(R"({"pollAfter":12.9,"journey":{}})") << 12;
    }

    void armsTheServicesPace()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, seconds);
        scriptSetup(200, reply);
        AccountSetupCard* card = mount();
        QVERIFY(readsDone(card, 1));
        QVERIFY2(armedFor(seconds), qPrintable(QString::number(f.clock->activeIntervals().size())));
        QVERIFY(card->timerArmed());
        // The timer reads again with force, even though the reply is fresh.
        f.clock->advance(qint64(seconds) * 1000 - 1);
        // With 45 seconds the clock now stands at 44999 ms and nothing may have been read. The
        // single millisecond that follows makes it 45000 and fires the timer, which shows that the
        // interval is exact.
        QCOMPARE(setupReads(), 1);
        f.clock->advance(1);
        QVERIFY(readsDone(card, 2));
    }

    void showsTheJourneyInBothForms()
    {
        scriptSetup(200, workingReply());
        AccountSetupCard* full = mount();
        QVERIFY(readsDone(full, 1));
        QVERIFY(full->findChild<QWidget*>(QStringLiteral("desktop-setup-summary")));
        QCOMPARE(full->findChild<Eyebrow*>()->label()->text().toUpper(), QStringLiteral("YOUR NEXT STEP"));
        QCOMPARE(labelText(full, "setup-title"), QStringLiteral("Connect MT5"));
        QCOMPARE(labelText(full, "setup-account-line"), QStringLiteral("#51234 · Broker-Live"));
        QCOMPARE(labelText(full, "setup-steps-confirmed"), QStringLiteral("2 of 5 steps confirmed"));
        QCOMPARE(labelText(full, "setup-current-label"), QStringLiteral("MT5 password"));
        // The bar runs in thousandths: 2 of 5 steps is 2 × 1000 / 5 = 400.
        QCOMPARE(full->progressBar()->value(), 400);
        QCOMPARE(full->progressBar()->accessibleName(), QStringLiteral("Trading workspace setup"));
        QCOMPARE(full->progressBar()->accessibleDescription(), QStringLiteral("2 of 5 steps confirmed"));
        // Evidence rows: a label or detail without text reads "—", a number its text.
        QStringList labels;
        for (QLabel* label : full->findChildren<QLabel*>(QStringLiteral("setup-evidence-label")))
            labels << label->text();
        QCOMPARE(labels, (QStringList{QStringLiteral("Account approved"), QStringLiteral("MT5 password"), QStringLiteral("\u2014")}));
        // The third step's detail is the JSON number 7, which is shown as text. Only values that
        // give no text become a dash.
        QCOMPARE(full->findChildren<QLabel*>(QStringLiteral("setup-evidence-detail")).last()->text(), QStringLiteral("7"));
        // The side pane stands beside the evidence from 910 px.
        DesktopSplitPane* pane = full->splitPane();
        QVERIFY(pane);
        // The window's width around the pane stays the same.
        const int around = _window->width() - pane->width();
        // The pane is narrower than the window by the amount in around, so adding that to 910
        // gives a pane of exactly 910 px, the smallest width that still forms a row. At 909 the
        // two parts no longer stand side by side.
        _window->resize(910 + around, 900);
        QCOMPARE(pane->width(), 910);
        QVERIFY(pane->isRow());
        _window->resize(909 + around, 900);
        QCOMPARE(pane->width(), 909);
        QVERIFY(!pane->isRow());
        _window->resize(1280, 900);
        velk::testing::saveScreenshot(_window->grab().toImage(), QStringLiteral("account_setup_full"));

        // Ends the full card before the compact one is mounted, so that only one card works with
        // the store at a time.
        _window.reset();
        AccountSetupCard* compact = mount(true);
        // Waits for the card's own state and not for a count, because the log still holds the read
        // made by the full card. The progress bar does not exist until the content has been built.
        QVERIFY(QTest::qWaitFor([&] { return !compact->busy() && compact->progressBar(); }));
        // The compact form puts the label of the current step in its title, where the full form
        // shows the title of the journey.
        QCOMPARE(labelText(compact, "setup-compact-title"), QStringLiteral("MT5 password"));
        QCOMPARE(labelText(compact, "setup-compact-count"), QStringLiteral("2/5"));
        QCOMPARE(compact->refreshButton()->toolTip(), QStringLiteral("Refresh progress"));
    }

    void fallsBackOnMissingCounts_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("bar");
        // These replies have no journey object, so their top level is read as the journey. Missing
        // counts become 0 of 6, and without a current step the title of the journey is used.
        QTest::newRow("no counts") << QByteArray(R"({"state":"working","title":"Start"})") << "0/6" << "Start" << 0;
        // A total of 0 is a real number and is kept, so the count reads 3/0. The bar has to stay
        // at 0 here instead of dividing by zero.
        QTest::newRow("total 0") << QByteArray(R"({"state":"working","completed":3,"total":0})") << "3/0" << "\u2014"
                                 << 0;
        // 2.9 is cut to 2, and the text "4" is not taken as a number, so the total falls back to
        // 6. The bar shows 2 × 1000 / 6, cut to 333.
        QTest::newRow("truncated") << QByteArray(R"({"state":"working","completed":2.9,"total":"4"})") << "2/6"
                                   << "\u2014" << 333;
        // A member of the wrong type counts as absent, so the card shows the same as for a reply
        // without any members.
        QTest::newRow("mistyped members")
            << QByteArray(R"({"journey":"no","steps":"x","action":[1],"title":{"a":1},"completed":null})") << "0/6"
            << "\u2014" << 0;
    }

    void fallsBackOnMissingCounts()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, count);
        QFETCH(QString, title);
        QFETCH(int, bar);
        scriptSetup(200, reply);
        AccountSetupCard* card = mount(true);
        QVERIFY(readsDone(card, 1));
        QCOMPARE(labelText(card, "setup-compact-count"), count);
        QCOMPARE(labelText(card, "setup-compact-title"), title);
        // None of the rows has a usable action: three leave it out and one sends a list. The card
        // then shows no button at all.
        QVERIFY(!card->actionButton());
        QCOMPARE(card->progressBar()->value(), bar);
    }

    void aFailedPollKeepsOrDropsTheData_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("keeps");
        // A server failure leaves the last confirmed progress on show, while 409 and 403 remove it
        // and leave only the error with its retry button.
        QTest::newRow("500 keeps") << 500 << true;
        QTest::newRow("409 drops") << 409 << false;
        QTest::newRow("403 drops") << 403 << false;
    }

    void aFailedPollKeepsOrDropsTheData()
    {
        QFETCH(int, status);
        QFETCH(bool, keeps);
        // 45 differs from the default of 30, so the interval armed after the failure tells whether
        // the pace of the old data is still in use.
        scriptSetup(200, workingReply(R"(,"pollAfter":45)"));
        AccountSetupCard* card = mount(true);
        QVERIFY(readsDone(card, 1));
        // Changed before the clock moves, because the read started by the timer is answered with
        // whatever is scripted at that moment.
        scriptSetup(status, R"({"message":"Setup status is <b>busy</b>."})");
        f.clock->advance(45'000);
        QVERIFY(readsDone(card, 2));
        // The service's message is kept word for word, tags included. The label that shows it is
        // plain text, so the tags stay visible.
        QCOMPARE(card->error().value_or(QString()), QStringLiteral("Setup status is <b>busy</b>."));
        if (keeps) {
            QVERIFY(card->data());
            QVERIFY(card->errorLine());
            QCOMPARE(card->errorLine()->text(),
                     QStringLiteral("Setup status is <b>busy</b>. Last confirmed progress remains visible."));
            QCOMPARE(card->errorLine()->textFormat(), Qt::PlainText);
            QCOMPARE(labelText(card, "setup-compact-title"), QStringLiteral("MT5 password"));
            // The pace of the data still held.
            QVERIFY(armedFor(45));
        } else {
            QVERIFY(!card->data());
            QVERIFY(card->retryButton());
            QCOMPARE(card->retryButton()->text(), QStringLiteral("Retry setup status"));
            QCOMPARE(labelText(card, "setup-error-message"), QStringLiteral("Setup status is <b>busy</b>."));
            // With the data gone its pace of 45 seconds is gone too, and the next read is armed
            // for the default of 30.
            QVERIFY(armedFor(30));
            // Retry reads at once.
            scriptSetup(200, workingReply());
            card->retryButton()->click();
            QVERIFY(readsDone(card, 3));
            QVERIFY(card->data());
            QVERIFY(!card->error());
        }
    }

    void pausesWhileCoveredOrInTheBackground()
    {
        scriptSetup(200, workingReply(R"(,"pollAfter":10)"));
        AccountSetupCard* card = mount();
        QVERIFY(readsDone(card, 1));
        QCOMPARE(routeOf(card), _navigator->first());

        // Puts another page on top. The card stays alive on the home page, but its route is no
        // longer the current one.
        _navigator->push([](QWidget* parent) { return new QWidget(parent); });
        QVERIFY(routeOf(card) && !routeOf(card)->isCurrent());
        // The timer of 10 seconds still fires while the card is covered. Instead of reading, the
        // card arms a new check 30 seconds later.
        f.clock->advance(10'000);
        QVERIFY(armedFor(30));
        // Two more checks pass in the same way, one for each advance, and each arms the next. If a
        // skipped check armed nothing, polling would not come back after the pop.
        f.clock->advance(30'000);
        f.clock->advance(30'000);
        QTest::qWait(50);
        QCOMPARE(setupReads(), 1);
        QVERIFY(armedFor(30));

        // After the pop the next re-check reads.
        _navigator->pop();
        f.clock->advance(30'000);
        QVERIFY(readsDone(card, 2));
        // A successful read brings back the pace given by the service, 10 seconds, in place of the
        // 30 used while covered.
        QVERIFY(armedFor(10));

        // The background is handled differently from being covered: the timer is stopped
        // altogether, so even 120 seconds bring no read.
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        QVERIFY(!card->timerArmed());
        f.clock->advance(120'000);
        QCOMPARE(setupReads(), 2);
        // The same state reported twice must not start the timer again.
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        QVERIFY(!card->timerArmed());
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        // The clock has not moved since the return, so this third read comes from resuming and not
        // from a timer.
        QVERIFY(readsDone(card, 3));
        QVERIFY(armedFor(10));
    }

    void theActiveFlagStopsAndRestartsReads()
    {
        scriptSetup(200, workingReply(R"(,"pollAfter":10)"));
        // Mounted inactive, so neither being shown nor the short real wait below may lead to a
        // read.
        AccountSetupCard* card = mount(true, false);
        QTest::qWait(50);
        QCOMPARE(setupReads(), 0);
        card->setActive(true);
        QVERIFY(readsDone(card, 1));
        card->setActive(false);
        QVERIFY(!card->timerArmed());
        // Six intervals of 10 seconds pass while the card is inactive. They are not made up for:
        // switching it on again gives exactly one read, two in total.
        f.clock->advance(60'000);
        card->setActive(true);
        QVERIFY(readsDone(card, 2));
    }

    void aCompleteCompactCardTakesNoSpaceAndKeepsPolling()
    {
        scriptSetup(200, completeReply());
        AccountSetupCard* card = mount(true);
        QVERIFY(readsDone(card, 1));
        // The callback runs for each read that finds the journey complete, so the second poll
        // raises the count to 2. Code that listens to it has to cope with repeated calls.
        QCOMPARE(_completions, 1);
        QCOMPARE(card->height(), 0);
        // Both the real height and the size hint are zero, and no content is built, so the
        // surrounding layout keeps no room for the card while its timer goes on.
        QCOMPARE(card->sizeHint(), QSize(0, 0));
        QVERIFY(!card->content());
        QVERIFY(armedFor(45));
        f.clock->advance(45'000);
        QVERIFY(readsDone(card, 2));
        QCOMPARE(_completions, 2);
    }

    void aReadOfTheOldAccountIsDiscarded()
    {
        f.fake.onRequest([](const testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != QLatin1String("/api/accounts/setup"))
                return std::nullopt;
            // The header tells which account a read was made for. The reply for acc-1 is held back
            // for 300 ms so that the account can change while it is still on its way.
            if (request.header("x-velk-account-id") == "acc-1") {
                ScriptedReply slow = ScriptedReply::json(200, completeReply("old account"));
                slow.headDelayMs = 300;
                return slow;
            }
            return ScriptedReply::json(200, workingReply());
        });
        AccountSetupCard* card = mount();
        // The switch has to come after the first read has started; otherwise there would be no old
        // read to discard.
        QVERIFY(QTest::qWaitFor([&] { return card->busy(); }));
        f.store->setAccount(QStringLiteral("acc-2"));
        // The count is 2 because the old account's read did reach the service. It is the reply
        // that is dropped, not the request.
        QVERIFY(QTest::qWaitFor([&] { return setupReads() == 2 && !card->busy(); }));
        QCOMPARE(f.fake.requestsTo(setupPath).last().header("x-velk-account-id"), QByteArray("acc-2"));
        QVERIFY(card->data());
        QCOMPARE(labelText(card, "setup-title"), QStringLiteral("Connect MT5"));
        // The old account's reply describes a complete journey, so a count above 0 would mean that
        // it had been taken.
        QCOMPARE(_completions, 0);
        QVERIFY(!card->error());
    }

    void theEvidenceTileKeepsItsOpenState()
    {
        scriptSetup(200, completeReply());
        AccountSetupCard* card = mount();
        QVERIFY(readsDone(card, 1));
        QCOMPARE(card->findChild<Eyebrow*>()->label()->text().toUpper(), QStringLiteral("VERIFIED ACCOUNT SETUP"));
        // A complete journey has no side pane in the full form. Its evidence sits in a tile that
        // starts closed.
        QVERIFY(!card->splitPane());
        VelkExpansionTile* tile = card->evidenceTile();
        QVERIFY(tile);
        QVERIFY(!tile->isExpanded());
        tile->setExpanded(true);
        // New data rebuilds the card; the tile comes back open.
        scriptSetup(200, completeReply("Checked again."));
        card->refreshButton()->click();
        // Together the click and the full interval may cause only one more read, which readsDone
        // checks with its exact count of 2.
        f.clock->advance(45'000);
        QVERIFY(readsDone(card, 2));
        QCOMPARE(labelText(card, "setup-detail"), QStringLiteral("Checked again."));
        // The tile is fetched from the card again, because the rebuild may have destroyed the one
        // that the earlier pointer refers to.
        QVERIFY(card->evidenceTile()->isExpanded());
    }

    void opensOnlyWorkspacePaths_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opens");
        // A fragment or a query after the path is allowed and is handed on with it.
        QTest::newRow("section of a page") << "/app/automation#mt5-password" << true;
        QTest::newRow("query") << "/app/bots?bot=tessary" << true;
        QTest::newRow("another site") << "https://example.com/x" << false;
        QTest::newRow("relative") << "app/setup" << false;
        // Starts with a slash, but two slashes make a browser read example.com as the host, so the
        // first character alone does not decide.
        QTest::newRow("network path") << "//example.com/app/setup" << false;
        QTest::newRow("outside the app") << "/tools" << false;
        // The escapes in the source stand for two backslashes, giving /app/\\example.com. The
        // prefix is right, so it is the backslashes that rule this path out.
        QTest::newRow("backslash") << "/app/\\\\example.com" << false;
        QTest::newRow("empty") << "" << false;
    }

    void opensOnlyWorkspacePaths()
    {
        QFETCH(QString, href);
        QFETCH(bool, opens);
        // The rule is checked on its own first and then through the card, so a failure shows
        // whether the rule or its use in the card has changed.
        QCOMPARE(velk::onboarding::isWorkspacePath(href), opens);
        Json reply = models::decodeJson(workingReply());
        // Edited as JSON and not as text, so that dump escapes the backslashes of that row
        // correctly.
        reply["journey"]["action"]["href"] = href.toStdString();
        reply["journey"]["action"]["label"] = "Save & continue";
        scriptSetup(200, QByteArray::fromStdString(reply.dump()));
        AccountSetupCard* card = mount(true);
        QVERIFY(readsDone(card, 1));
        QPushButton* action = card->actionButton();
        QVERIFY(action);
        // A single & in a button's text marks a shortcut key and is not drawn. Doubling it makes
        // the button show one.
        QCOMPARE(action->text(), QStringLiteral("Save && continue"));
        // For a path that is refused the button stays in view but cannot be pressed.
        QCOMPARE(action->isEnabled(), opens);
        if (opens) {
            // Keyboard: the action is reachable and acts on Enter.
            action->setFocus();
            QTest::keyClick(action, Qt::Key_Return);
            QCOMPARE(_opened, QStringList{href});
        }
    }

    void keysActOnTheButtons()
    {
        scriptSetup(200, workingReply());
        AccountSetupCard* card = mount(true);
        QVERIFY(readsDone(card, 1));
        // Reachable with the Tab key, which the key clicks below do not prove, since they are sent
        // straight to the button.
        QVERIFY(card->refreshButton()->focusPolicy() & Qt::TabFocus);
        QTest::keyClick(card->refreshButton(), Qt::Key_Space);
        QVERIFY(readsDone(card, 2));
        // Key_Enter is the key on the number pad, while Key_Return is the main one. The clock
        // stands still throughout, so each new read comes from a key press and not from the timer.
        QTest::keyClick(card->refreshButton(), Qt::Key_Enter);
        QVERIFY(readsDone(card, 3));
    }

    void theSampleWorkspaceNeverReads()
    {
        // Undoes the sign-in made by init, so that the store enters the sample workspace without
        // an account.
        f.reset();
        f.store->startPreview();
        AccountSetupCard* card = mount();
        QTest::qWait(50);
        // Twice the longest interval the card accepts, so a timer armed by mistake would have
        // fired by now.
        f.clock->advance(120'000);
        QCOMPARE(setupReads(), 0);
        QVERIFY(!card->timerArmed());
        // One sentence says what the card needs, not a placeholder that waits for ever.
        QVERIFY(!card->findChild<ReadViewSkeleton*>(QStringLiteral("setup-read-skeleton")));
        const auto* sentence = card->findChild<QLabel*>(QStringLiteral("setup-sign-in"));
        QVERIFY(sentence);
        // Compared with the card's own constant, so the wording can be changed in one place.
        QCOMPARE(sentence->text(), AccountSetupCard::signInSentence);
    }
};

VELK_TEST_MAIN(TestAccountSetup)
#include "test_account_setup.moc"
