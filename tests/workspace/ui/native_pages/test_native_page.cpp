/*
 * Checks how a NativePage reads, lays out and refreshes itself, using a store whose requests go to
 * a scripted fake server. A test signs in, puts replies or resources in place, builds a page for
 * one view with its embedded and active flags, and then looks at the request log or the child
 * widgets. The order matters, because an active page may start reading as soon as it exists.
 * Replies arrive through the event loop, so expected reads are polled for, while reads that must
 * not happen get a short fixed wait before the count is taken.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/feature_directory/desktop_feature_directory.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/view/navigator.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::RunningTask;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

// Two accounts are approved and one is pending, so a picker built from this holds its leading
// entry plus two accounts; acc-3 must stay out.
const QByteArray memberPageAccounts = R"({"accounts":[
  {"id":"acc-1","broker":"Exness","login":"1001","status":"approved"},
  {"id":"acc-2","broker":"Vantage","login":"2002","status":"approved"},
  {"id":"acc-3","broker":"Exness","login":"3003","status":"pending"}]})";

// A Q_OBJECT class declared in a .cpp needs the .moc include at the end of the file, or its
// meta-object code is never built.
class TestNativePage : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // The caller owns the page, which works on the fixture's store and so must go before the
    // fixture does. It is shown here because a child's isVisible() stays false while its window is
    // hidden, and the progress bar checks depend on that.
    std::unique_ptr<NativePage> memberPage(workspace::VelkPage view, bool embedded, bool active,
                                           NativePage::Navigate navigate = {})
    {
        auto page = std::make_unique<NativePage>(f.store.get(), view, embedded, active, std::move(navigate));
        page->resize(1000, 700);
        page->show();
        return page;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test runs this before each test function and each data row, so the rows of one test don't
    // see each other's requests or resources.
    void init() { f.reset(); }

    void anInactivePageReadsNothing()
    {
        f.signIn();
        // The reply is scripted although no read is expected yet; the same route serves the read
        // that setActive starts later.
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, memberPageAccounts));
        auto page = memberPage(workspace::VelkPage::positions, false, false);
        // Gives the event loop time to send a request. Without the wait an empty log would prove
        // nothing.
        QTest::qWait(50);
        QVERIFY(f.fake.requestsTo("/api/billing").isEmpty());
        // Asking directly is refused as well: ensure returns false while the page is inactive,
        // even though the resource was never read.
        QVERIFY(!page->ensure(QStringLiteral("billing"), QStringLiteral("/api/billing")));

        page->setActive(true);
        QTRY_COMPARE(f.fake.requestsTo("/api/billing").size(), 1);
        // Once the record is there the picker offers the approved accounts.
        QTRY_VERIFY(page->accountPicker());
        QComboBox* picker = page->accountPicker();
        // One leading entry plus two approved accounts makes 3, which puts acc-1 at index 1 and
        // the Vantage account at index 2.
        QCOMPARE(picker->count(), 3);
        QCOMPARE(picker->itemText(0), QStringLiteral("Selected Velk account"));
        QCOMPARE(picker->itemText(2), QStringLiteral("Vantage · 2002"));
        QCOMPARE(picker->itemData(1).toString(), QStringLiteral("acc-1"));
    }

    void aResourceThatIsBusyFullOrFailedIsNotRead_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("data") << "data";
        QTest::newRow("error") << "error";
        QTest::newRow("loading") << "loading";
    }

    // Brings one resource into the named state, then checks that ensure returns false and adds no
    // request. The count is compared with a baseline because the error and loading rows have
    // already made a read of their own, while the data row has made none.
    void aResourceThatIsBusyFullOrFailedIsNotRead()
    {
        QFETCH(QString, state);
        f.signIn();
        auto page = memberPage(workspace::VelkPage::dashboard, true, true);
        const QString key = QStringLiteral("account-slots");
        const QString path = QStringLiteral("/api/accounts/summary");
        std::unique_ptr<RunningTask> loading;
        if (state == QLatin1String("data")) {
            // Writing to the store directly gives the resource data without a request.
            f.store->updateResource(key, Json::object());
        } else if (state == QLatin1String("error")) {
            f.fake.on("GET", path, ScriptedReply::json(500, R"({"error":"Down."})"));
            // The load has to run to its end first, so that the failure is recorded before ensure
            // looks at the resource.
            awaitTask(f.store->load(key, path));
        } else {
            ScriptedReply slow = ScriptedReply::json(200, "{}");
            // The delay must outlast the 20 ms wait further down; a reply that landed earlier
            // would turn this row into the data case.
            slow.headDelayMs = 200;
            f.fake.on("GET", path, slow);
            loading = std::make_unique<RunningTask>(f.store->load(key, path));
            // Waits until the request is logged. Otherwise the baseline could be 0, and the load's
            // own request would look like one made by ensure.
            QTRY_COMPARE(f.fake.requestsTo(path).size(), 1);
            QVERIFY(f.store->resource(key)->loading);
        }
        const int reads = f.fake.requestsTo(path).size();
        QVERIFY(!page->ensure(key, path));
        QTest::qWait(20);
        QCOMPARE(f.fake.requestsTo(path).size(), reads);
        // Lets the slow reply finish before its task is destroyed and the fixture is reset.
        if (loading)
            QVERIFY(loading->wait());
    }

    // Builds the same view twice with only the embedded flag changed. Equal section counts show
    // that the heading's slot is filled by something else, not removed.
    void embeddedTheHeadingIsDropped()
    {
        f.signIn();
        auto pushed = memberPage(workspace::VelkPage::journal, false, true);
        auto embedded = memberPage(workspace::VelkPage::journal, true, true);
        QVERIFY(qobject_cast<PageHeading*>(pushed->sections()->children().first()));
        // The journal keeps the heading's new-reflection action in its place.
        QCOMPARE(embedded->sections()->children().size(), pushed->sections()->children().size());
        QVERIFY(!qobject_cast<PageHeading*>(embedded->sections()->children().first()));
        QVERIFY(embedded->sections()->children().first()->findChild<QPushButton*>(QStringLiteral("journal-new")));
        // A view that starts with something else keeps everything.
        auto more = memberPage(workspace::VelkPage::more, true, true);
        QCOMPARE(more->sections()->children().size(), 1);
    }

    void thePickerShowsOnlyOutsideTheShell()
    {
        f.signIn(QStringLiteral("acc-1"));
        // With billing already in the store the picker exists as soon as the page is built, so
        // nothing here needs polling.
        f.store->updateResource(QStringLiteral("billing"), Json::parse(memberPageAccounts.toStdString()));
        auto inside = memberPage(workspace::VelkPage::history, true, true);
        QVERIFY(!inside->accountPicker());
        auto pushed = memberPage(workspace::VelkPage::history, false, true);
        QComboBox* picker = pushed->accountPicker();
        QVERIFY(picker);
        QCOMPARE(picker->currentData().toString(), QStringLiteral("acc-1"));
        picker->setCurrentIndex(0);
        // QComboBox sends activated only for a choice made by the user; setCurrentIndex alone
        // doesn't, so the signal is emitted by hand.
        Q_EMIT picker->activated(0);
        // The first entry carries no account, so choosing it changes the store's id from acc-1 to
        // an empty string.
        QCOMPARE(f.store->accountId(), QString());
    }

    void moreOpensSectionsThroughNavigateAndTheRestThroughTheRoutes()
    {
        f.signIn();
        QWidget shell;
        QStringList handed;
        // The page is given no pointer to this object; both only share the shell as parent, which
        // also deletes them. Title and path are joined so that one string checks both.
        new WorkspaceNavigation(&shell, [&handed](const QString& title, const QString& path) {
            handed << title + QLatin1Char(' ') + path;
        });
        QList<workspace::VelkPage> navigated;
        auto* page = new NativePage(f.store.get(), workspace::VelkPage::more, true, true,
                                    [&navigated](workspace::VelkPage to) { navigated << to; }, &shell);
        page->openFromDirectory(QStringLiteral("Terminal"), QStringLiteral("/app/terminal"));
        page->openFromDirectory(QStringLiteral("Trading Bots"), QStringLiteral("/app/bots"));
        page->openFromDirectory(QStringLiteral("Scale Up"), QStringLiteral("/app/scale-up"));
        // Terminal and bots reach the navigate callback in the order they were opened, and neither
        // shows up in the list of routed paths.
        QCOMPARE(navigated, (QList<workspace::VelkPage>{workspace::VelkPage::terminal, workspace::VelkPage::bots}));
        QCOMPARE(handed, QStringList{QStringLiteral("Scale Up /app/scale-up")});
    }

    // "All features" lies at its full height in the page's one scrolling
    // list, on the page colour, and stays as the member left it (query and
    // scroll position) while the store notifies.
    void moreShowsOneDirectoryAtFullHeight()
    {
        f.signIn();
        QWidget window;
        const VelkTheme& theme = velkTheme(true, true);
        applyVelkTheme(&window, theme);
        // The shell under the page paints the page colour.
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* page = new NativePage(f.store.get(), workspace::VelkPage::more, true, true, {}, &window);
        column->addWidget(page);
        // The window is kept lower than the directory, so the list has something to scroll.
        window.resize(1280, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* directory = page->findChild<DesktopFeatureDirectory*>();
        QVERIFY(directory);
        // A scroll area inside the directory would compete with the page's own list.
        QVERIFY(directory->findChildren<QScrollArea*>().isEmpty());
        // Worked out anew on each poll, since wrapped content needs a different height whenever
        // the layout changes the width.
        const auto needed = [directory] {
            return directory->hasHeightForWidth() ? directory->heightForWidth(directory->width())
                                                  : directory->minimumSizeHint().height();
        };
        QTRY_VERIFY2(directory->height() >= needed(), qPrintable(QString::number(directory->height())));
        QScrollBar* scroll = page->list()->verticalScrollBar();
        // A scroll bar clamps its value to the maximum, so the range must exceed 200 for the
        // position set below to hold.
        QTRY_VERIFY(scroll->maximum() > 200);
        const QPoint margin = directory->mapTo(&window, QPoint(4, 150));
        QCOMPARE(window.grab().toImage().pixelColor(margin).name(), theme.scaffoldBackground.name());

        auto* search = directory->findChild<QLineEdit*>(QStringLiteral("desktop-feature-search"));
        search->setText(QStringLiteral("a"));
        scroll->setValue(200);
        f.store->updateResource(QStringLiteral("billing"), Json::object());
        QTest::qWait(50);
        // Comparing pointers proves that the widget itself survived the update; a rebuilt one with
        // the same content would fail.
        QCOMPARE(page->findChild<DesktopFeatureDirectory*>(), directory);
        QCOMPARE(search->text(), QStringLiteral("a"));
        QCOMPARE(scroll->value(), 200);
    }

    void aPullRefreshesTheWorkspaceOnce()
    {
        f.signIn();
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        // Keeps the refresh running long enough for the checks on the progress bar and the second
        // trigger.
        slow.headDelayMs = 100;
        f.fake.on("GET", "/api/billing", slow);
        auto page = memberPage(workspace::VelkPage::journal, true, true);
        RefreshList* list = page->list();
        QVERIFY(list->trigger());
        QVERIFY(list->progressBar()->isVisible());
        QVERIFY(!list->trigger());
        // Creating the spy after the trigger misses nothing, because the reply is only handled
        // once wait() runs the event loop.
        QSignalSpy ended(list, &RefreshList::refreshEnded);
        QVERIFY(ended.wait(5000));
        QVERIFY(!list->progressBar()->isVisible());
        // A single request shows that the second trigger, refused while the first was running,
        // added none.
        QCOMPARE(f.fake.requestsTo("/api/billing").size(), 1);
        // F5 inside the list starts another.
        QTest::keyClick(list, Qt::Key_F5);
        QVERIFY(list->refreshing());
        QVERIFY(ended.wait(5000));
    }

    void completedSetUpRefreshesOnlyTheActiveDashboard_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("reads");
        QTest::newRow("active dashboard") << int(workspace::VelkPage::dashboard) << true << true;
        QTest::newRow("inactive dashboard") << int(workspace::VelkPage::dashboard) << false << false;
        // An active page of another view must stay quiet too, so being active is not enough.
        QTest::newRow("more") << int(workspace::VelkPage::more) << true << false;
    }

    void completedSetUpRefreshesOnlyTheActiveDashboard()
    {
        QFETCH(int, view);
        QFETCH(bool, active);
        QFETCH(bool, reads);
        f.signIn();
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, "{}"));
        auto page = memberPage(workspace::VelkPage(view), true, active);
        page->refreshCompletedDashboard();
        if (reads)
            QTRY_COMPARE(f.fake.requestsTo("/api/billing").size(), 1);
        // The extra wait catches a second read in the first row and an unwanted one in the others.
        QTest::qWait(20);
        QCOMPARE(f.fake.requestsTo("/api/billing").size(), reads ? 1 : 0);
    }

    void resumingOnTheHistoryPageDecidesAgain()
    {
        f.signIn();
        auto page = memberPage(workspace::VelkPage::history, true, true);
        // Plants a key for a month other than the store's current one, so it is plain whether the
        // page drops it.
        page->setEnsuredHistoryKey(QStringLiteral("history:2026-12"));
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        // Hiding alone keeps the key; only the resume below clears it and adds exactly one
        // decision.
        QVERIFY(page->ensuredHistoryKey());
        const int decisions = page->historyDecisions();
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        // The old key is forgotten and the page decides for its current one.
        QCOMPARE(page->historyDecisions(), decisions + 1);
        QCOMPARE(page->ensuredHistoryKey(), std::optional<QString>(f.store->historyKey()));
    }
};

} // namespace

VELK_TEST_MAIN(TestNativePage)

#include "test_native_page.moc"
