/*
 * Exercises the shell model that tracks the shown section or extra page, the back stack and the
 * timed background refresh. A test builds a Shell, which wires the model's callbacks to lists and
 * counters, drives the model, and compares its state with what was recorded. The refresh tests run
 * against a fake service and a virtual clock: mount() arms a timer, runPass() moves time to it and
 * waits for the pass to end, and the outcome of the watched read sets the next delay.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/shell/original_velk_shell_model.h"
#include "workspace/core/shell/velk_page.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;

namespace {

// A shell model over the fixture's store, recording what it reports.
struct Shell {
    // Paths passed to onPathChanged, in order; a move that the host must not hear about leaves
    // this list unchanged.
    QStringList reported;
    QStringList openedRoutes;
    QStringList selectedBots;
    int feedback = 0;
    int pops = 0;
    // Declared last so that it is destroyed first, while the lists and counters its callbacks
    // write to still exist. A test may also reset it early to remove the model in the middle of a
    // pass.
    std::unique_ptr<OriginalVelkShellModel> model;

    // The callbacks capture this, so a Shell must stay at the address where it was built. Without
    // an opener, openAccountRoute stays unset; without a lifecycle, that service pointer is null.
    Shell(testing::StoreFixture& f, const QString& initialPath, bool withOpener = true,
          platform::AppLifecycle* lifecycle = nullptr)
    {
        ShellServices services;
        // The virtual clock drives the refresh timer, so a test can let ten minutes pass without
        // waiting.
        services.timers = f.clock.get();
        services.lifecycle = lifecycle;
        services.selectBot = [this](const QString& id) { selectedBots << id; };
        services.selectionFeedback = [this] { ++feedback; };
        services.popPushedPages = [this] { ++pops; };
        model = std::make_unique<OriginalVelkShellModel>(f.store.get(), inputs(initialPath, 0, withOpener), services);
    }

    // Also plays the host sending a new route: the same callbacks with another path and revision.
    // A revision the model has already taken in is ignored, so tests count it up to be heard.
    ShellInputs inputs(const QString& path, int revision, bool withOpener = true)
    {
        ShellInputs in;
        in.initialPath = path;
        in.routeRevision = revision;
        in.onPathChanged = [this](const QString& p) { reported << p; };
        if (withOpener)
            in.openAccountRoute = [this](const QString& p) { openedRoutes << p; };
        return in;
    }

    OriginalVelkShellModel* operator->() const { return model.get(); }
};

// The expected form of a back stack entry. A null path means the bare section, so extraPath stays
// unset rather than holding an empty string.
ShellPlace place(int section, const QString& path = {}, const QString& title = {})
{
    ShellPlace p;
    p.section = section;
    if (!path.isNull())
        p.extraPath = path;
    p.extraTitle = title;
    return p;
}

// The extra text lands just before the closing brace, so it has to start with a comma to keep the
// JSON valid.
QByteArray insights(const char* extra = "") { return QByteArray(R"({"summary":{},"positions":[])") + extra + "}"; }

} // namespace

class TestShellModel : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // Scripts every background read with a good reply, the live read and the
    // history read with the given statuses.
    void scriptGoodReads(int liveStatus = 200, int historyStatus = 200)
    {
        // Tests call this again midway to switch a read between good and failing, so the earlier
        // scripts go first.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/account-insights",
                  liveStatus == 200 ? ScriptedReply::json(200, insights()) : ScriptedReply::json(liveStatus, R"({"error":"down"})"));
        f.fake.on("GET", "/api/tessary", ScriptedReply::json(200, R"({"enabled":false})"));
        f.fake.on("GET", "/api/bots", ScriptedReply::json(200, R"({"bots":[]})"));
        f.fake.on("GET", "/api/mobile/review",
                  historyStatus == 200 ? ScriptedReply::json(200, R"({"trades":[],"transactions":[]})")
                                       : ScriptedReply::json(historyStatus, R"({"error":"later"})"));
    }

    // Moves virtual time to the armed refresh and waits for that pass to end.
    bool runPass(Shell& shell)
    {
        // The spy must exist before time moves, because a pass may already finish inside
        // advance().
        QSignalSpy finished(shell.model.get(), &OriginalVelkShellModel::passFinished);
        f.clock->advance(qint64(shell->refreshDelaySeconds()) * 1000);
        // wait() sees only signals that come after it starts and would time out on a pass that has
        // already ended, hence the count first.
        return finished.count() > 0 || finished.wait(5000);
    }

private Q_SLOTS:
    // The fixture is started once, while init() resets it before each test, so a test makes its
    // own sign-in and scripts.
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void pageKindsAndTables()
    {
        QCOMPARE(velkPageText(VelkPage::dashboard), QStringLiteral("VelkPage.dashboard"));
        QCOMPARE(velkPageText(VelkPage::journal), QStringLiteral("VelkPage.journal"));
        QCOMPARE(sectionIndexOf(VelkPage::more), std::optional<int>(7));
        // A page kind without a section of its own gives no index; _navigate opens this one as an
        // extra page.
        QCOMPARE(sectionIndexOf(VelkPage::accounts), std::nullopt);
        QCOMPARE(sectionPath(4), QStringLiteral("/app/bots"));
        QCOMPARE(sectionPath(7), QStringLiteral("/app/features"));
        QCOMPARE(extraPageTitle(QStringLiteral("/app/smart-calendar?event=4")), QStringLiteral("Smart Calendar"));
        QCOMPARE(extraPageTitle(QStringLiteral("/app/calendar")), QStringLiteral("P&L Calendar"));
        // A path the table does not know gets a general title rather than an empty one.
        QCOMPARE(extraPageTitle(QStringLiteral("/app/nowhere")), QStringLiteral("Quenzar Velk"));
        // A plain id passes, while an empty text, a space and a path-like text are refused. The
        // length limit is inclusive: 100 characters pass and 101 do not.
        QVERIFY(acceptableBotId(QStringLiteral("orvane-quick-scalp")));
        QVERIFY(!acceptableBotId(QString()));
        QVERIFY(!acceptableBotId(QStringLiteral("bot id")));
        QVERIFY(!acceptableBotId(QStringLiteral("a/../b")));
        QVERIFY(acceptableBotId(QString(100, QLatin1Char('a'))));
        QVERIFY(!acceptableBotId(QString(101, QLatin1Char('a'))));
    }

    void startPlace_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("extraPath");
        QTest::addColumn<QString>("extraTitle");
        QTest::addColumn<QList<int>>("held");
        // A null extraPath means that no extra page is expected. Section 0 is held in all rows,
        // and the starting section is added when it differs: terminal gives 0 and 5.
        QTest::newRow("overview") << "/app/overview" << 0 << QString() << QString() << QList<int>{0};
        QTest::newRow("terminal") << "/app/terminal" << 5 << QString() << QString() << QList<int>{0, 5};
        // The query does not stop the match with section 4, and startPlace() checks that no bot is
        // selected from it.
        QTest::newRow("bots with a bot") << "/app/bots?bot=orvane-x" << 4 << QString() << QString() << QList<int>{0, 4};
        // An extra page opens over section 0 and keeps its query in the path, while the title is
        // looked up without it.
        QTest::newRow("extra with query") << "/app/smart-calendar?event=5" << 0 << "/app/smart-calendar?event=5"
                                          << "Smart Calendar" << QList<int>{0};
        QTest::newRow("unknown") << "/app/elsewhere" << 0 << "/app/elsewhere" << "Quenzar Velk" << QList<int>{0};
    }

    void startPlace()
    {
        QFETCH(QString, path);
        QFETCH(int, section);
        QFETCH(QString, extraPath);
        QFETCH(QString, extraTitle);
        QFETCH(QList<int>, held);
        Shell shell(f, path);
        QCOMPARE(shell->currentSection(), section);
        QCOMPARE(shell->extraPath().value_or(QString()), extraPath);
        // QString treats null and empty as equal, so the comparison above could not tell a missing
        // path from an empty one.
        QCOMPARE(shell->extraPath().has_value(), !extraPath.isNull());
        QCOMPARE(shell->extraTitle(), extraTitle);
        QCOMPARE(shell->heldSections(), QSet<int>(held.begin(), held.end()));
        // A start never remembers, reports or selects a bot.
        QVERIFY(shell->backStack().isEmpty());
        QVERIFY(shell.reported.isEmpty());
        QVERIFY(shell.selectedBots.isEmpty());
    }

    void selectOfTheShownSection()
    {
        Shell shell(f, QStringLiteral("/app/positions"));
        QSignalSpy changed(shell.model.get(), &OriginalVelkShellModel::changed);
        // The section is already shown with nothing over it, so the call must leave no trace: no
        // signal, feedback, back entry or report.
        shell->_select(1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(shell.feedback, 0);
        QVERIFY(shell->backStack().isEmpty());
        QVERIFY(shell.reported.isEmpty());

        shell->_openDesktop(QStringLiteral("Journal"), QStringLiteral("/app/journal"));
        // Section 1 is still current but lies under the journal page, so this time the call closes
        // that page and counts as a move. The stack then holds section 1 alone, followed by
        // section 1 with the journal.
        shell->_select(1);
        QVERIFY(!shell->extraPath());
        QCOMPARE(shell->backStack().size(), 2);
        QCOMPARE(shell->backStack().last(), place(1, QStringLiteral("/app/journal"), QStringLiteral("Journal")));
        QCOMPARE(shell.reported, (QStringList{QStringLiteral("/app/journal"), QStringLiteral("/app/positions")}));
        QCOMPARE(shell.feedback, 1);

        shell->_select(6);
        QCOMPARE(shell->heldSections(), (QSet<int>{0, 1, 6}));
        QVERIFY(shell->sectionActive(6));
        QVERIFY(!shell->sectionActive(1));
        shell->_select(9); // no such section
        QCOMPARE(shell->currentSection(), 6);
    }

    void openDesktopRemembersEachNewPlaceOnce()
    {
        Shell shell(f, QStringLiteral("/app/overview"));
        shell->_openDesktop(QStringLiteral("Academy"), QStringLiteral("/app/academy"));
        // Same path and title as the page in view, so nothing is remembered or reported a second
        // time.
        shell->_openDesktop(QStringLiteral("Academy"), QStringLiteral("/app/academy"));
        QCOMPARE(shell->backStack().size(), 1);
        QCOMPARE(shell.reported, QStringList{QStringLiteral("/app/academy")});
        // A different title makes this a new place even though the path is the same.
        shell->_openDesktop(QStringLiteral("Lessons"), QStringLiteral("/app/academy"));
        QCOMPARE(shell->backStack().size(), 2);
        QCOMPARE(shell->extraTitle(), QStringLiteral("Lessons"));
        QCOMPARE(shell->pageInView(), std::nullopt);
        // An extra page never changes the held sections.
        QCOMPARE(shell->heldSections(), QSet<int>{0});
    }

    void botQuerySelectsOnlyPlainIds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("plain id") << "/app/bots?bot=orvane-quick-scalp" << QStringList{QStringLiteral("orvane-quick-scalp")};
        // %2D is a hyphen, so the id has to be decoded before it is checked and passed on.
        QTest::newRow("encoded plain id") << "/app/bots?bot=orvane%2Dquick" << QStringList{QStringLiteral("orvane-quick")};
        QTest::newRow("spaces") << "/app/bots?bot=a%20b" << QStringList();
        // The check has to judge the decoded text, ../admin, which is not a plain id.
        QTest::newRow("path-like") << "/app/bots?bot=..%2Fadmin" << QStringList();
        QTest::newRow("empty") << "/app/bots?bot=" << QStringList();
        QTest::newRow("too long") << QStringLiteral("/app/bots?bot=") + QString(101, QLatin1Char('b')) << QStringList();
        QTest::newRow("no bot") << "/app/bots?tab=1" << QStringList();
    }

    void botQuerySelectsOnlyPlainIds()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, selected);
        // Already on the bots section: only the selection may change.
        Shell shell(f, QStringLiteral("/app/bots"));
        // The bots section is not left, so the stack and the reports stay empty even when the
        // query selects a bot.
        shell->_openDesktop(QStringLiteral("Bots"), path);
        QCOMPARE(shell.selectedBots, selected);
        QCOMPARE(shell->currentSection(), 4);
        QVERIFY(shell->backStack().isEmpty());
        QVERIFY(shell.reported.isEmpty());

        // From elsewhere the bots section opens either way.
        Shell other(f, QStringLiteral("/app/overview"));
        // A refused id does not block the move, and the reported path is the section's own,
        // without the query.
        other->_openDesktop(QStringLiteral("Bots"), path);
        QCOMPARE(other->currentSection(), 4);
        QCOMPARE(other.reported, QStringList{QStringLiteral("/app/bots")});
    }

    void setupPathsGoToTheAccountApp()
    {
        Shell shell(f, QStringLiteral("/app/overview"));
        QSignalSpy changed(shell.model.get(), &OriginalVelkShellModel::changed);
        // With an opener set, setup paths go to it whole, query included, and the shell itself
        // does not move.
        shell->_openDesktop(QStringLiteral("Set-up"), QStringLiteral("/app/setup"));
        shell->_openDesktop(QStringLiteral("MT5"), QStringLiteral("/app/automation?step=2"));
        QCOMPARE(shell.openedRoutes, (QStringList{QStringLiteral("/app/setup"), QStringLiteral("/app/automation?step=2")}));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!shell->extraPath());
        QVERIFY(shell->backStack().isEmpty());
        QVERIFY(shell.reported.isEmpty());

        // With no opener to hand the path to, it opens as an ordinary extra page under the
        // caller's title.
        Shell sample(f, QStringLiteral("/app/terminal"), false);
        sample->_openDesktop(QStringLiteral("Set-up"), QStringLiteral("/app/setup"));
        QCOMPARE(sample->extraPath(), std::optional<QString>(QStringLiteral("/app/setup")));
        QCOMPARE(sample->extraTitle(), QStringLiteral("Set-up"));
        QCOMPARE(sample.reported, QStringList{QStringLiteral("/app/setup")});
    }

    void navigateByPageKind()
    {
        Shell shell(f, QStringLiteral("/app/overview"));
        shell->_navigate(VelkPage::calendar);
        QCOMPARE(shell->extraPath(), std::optional<QString>(QStringLiteral("/app/calendar")));
        QCOMPARE(shell->extraTitle(), QStringLiteral("P&L Calendar"));
        shell->_navigate(VelkPage::accounts);
        QCOMPARE(shell->extraTitle(), QStringLiteral("Trading Accounts"));
        shell->_navigate(VelkPage::journal);
        QCOMPARE(shell->extraPath(), std::optional<QString>(QStringLiteral("/app/journal")));
        QCOMPARE(shell.pops, 0);
        // A section first closes the pushed pages, also when it is already current.
        shell->_navigate(VelkPage::history);
        QCOMPARE(shell.pops, 1);
        QCOMPARE(shell->currentSection(), 2);
        QVERIFY(!shell->extraPath());
        // The pushed pages are closed even when the section is already shown, so the count rises
        // although the shell does not move.
        shell->_navigate(VelkPage::history);
        QCOMPARE(shell.pops, 2);
        QCOMPARE(shell.reported.last(), QStringLiteral("/app/history"));
        // Calendar, accounts, journal and the first history call report once each; the repeated
        // history call adds nothing.
        QCOMPARE(shell.reported.size(), 4);
    }

    void backSteps()
    {
        Shell shell(f, QStringLiteral("/app/analytics"));
        // With an empty back stack, a back step from another section falls back to section 0 and
        // reports its path.
        shell->_backPage();
        QCOMPARE(shell->currentSection(), 0);
        QVERIFY(!shell->extraPath());
        QCOMPARE(shell.reported, QStringList{QStringLiteral("/app/overview")});
        // Back to section 0 does not add it to the held sections (it is held from the start).
        QCOMPARE(shell->heldSections(), (QSet<int>{0, 3}));

        Shell many(f, QStringLiteral("/app/analytics"));
        for (int i = 1; i <= 31; ++i)
            many->_openDesktop(QStringLiteral("Page %1").arg(i), QStringLiteral("/app/p%1").arg(i));
        // The 31 opens leave 31 places behind: the bare section 3, then pages 1 to 30. The stack
        // keeps 30, so the oldest, the bare section, is dropped and Page 1 comes first. Page 31 is
        // in view and therefore not on the stack.
        QCOMPARE(many->backStack().size(), 30);
        QCOMPARE(many->backStack().first(), place(3, QStringLiteral("/app/p1"), QStringLiteral("Page 1")));
        QCOMPARE(many->backStack().last(), place(3, QStringLiteral("/app/p30"), QStringLiteral("Page 30")));
        // Cleared so that the count below covers back steps alone: 30 taken from the stack and one
        // fallback to the overview.
        many.reported.clear();
        for (int i = 0; i < 30; ++i)
            many->_backPage();
        QCOMPARE(many->extraPath(), std::optional<QString>(QStringLiteral("/app/p1")));
        QCOMPARE(many->extraTitle(), QStringLiteral("Page 1"));
        QCOMPARE(many->currentSection(), 3);
        // The stack is empty now, so this step goes to section 0 and not to the bare section 3
        // that the limit dropped.
        many->_backPage();
        QCOMPARE(many->currentSection(), 0);
        QVERIFY(!many->extraPath());
        QCOMPARE(many.reported.size(), 31);
        QCOMPARE(many.reported.last(), QStringLiteral("/app/overview"));
    }

    void feedAndFundNeedASignedInMember()
    {
        Shell signedOut(f, QStringLiteral("/app/overview"));
        signedOut->_openFeed();
        QVERIFY(!signedOut->extraPath());
        QVERIFY(!signedOut->_fundOffered());

        // The preview store does not count as signed in: the feed stays shut and no fund is
        // offered.
        f.store->startPreview();
        signedOut->_openFeed();
        QVERIFY(!signedOut->extraPath());
        QVERIFY(!signedOut->_fundOffered());

        f.signIn(QStringLiteral("acc-1"));
        Shell shell(f, QStringLiteral("/app/overview"));
        QVERIFY(shell->_fundOffered());
        shell->_openFeed();
        QCOMPARE(shell->extraPath(), std::optional<QString>(QStringLiteral("/app/feed")));
        QCOMPARE(shell->extraTitle(), QStringLiteral("Quenzar Feed"));
        QCOMPARE(shell.reported, QStringList{QStringLiteral("/app/feed")});
    }

    void hostUpdates()
    {
        Shell shell(f, QStringLiteral("/app/terminal"));
        QSignalSpy changed(shell.model.get(), &OriginalVelkShellModel::changed);
        shell->updateInputs(shell.inputs(QStringLiteral("/app/terminal"), 0));
        // A new revision is taken in even if it moves nothing, which is why the later update with
        // revision 1 is ignored although the journal is open by then.
        shell->updateInputs(shell.inputs(QStringLiteral("/app/terminal"), 1)); // already shown
        QCOMPARE(changed.count(), 0);

        shell->_select(2);
        shell->_openDesktop(QStringLiteral("Journal"), QStringLiteral("/app/journal"));
        const int remembered = int(shell->backStack().size());
        shell.reported.clear();
        shell->updateInputs(shell.inputs(QStringLiteral("/app/terminal"), 1)); // same revision: nothing
        QCOMPARE(shell->extraPath(), std::optional<QString>(QStringLiteral("/app/journal")));
        // Revision 2 is new, so the host's route wins: the journal closes and section 5 shows. The
        // move came from the host, so it is neither reported back nor added to the back stack.
        shell->updateInputs(shell.inputs(QStringLiteral("/app/terminal"), 2));
        QCOMPARE(shell->currentSection(), 5);
        QVERIFY(!shell->extraPath());
        QCOMPARE(shell->backStack().size(), remembered);
        QVERIFY(shell.reported.isEmpty());

        // Compared whole: a section path with a query opens as an extra page
        // titled from the table, and reaches no bot selection.
        shell->updateInputs(shell.inputs(QStringLiteral("/app/bots?bot=orvane-x"), 3));
        QCOMPARE(shell->extraPath(), std::optional<QString>(QStringLiteral("/app/bots?bot=orvane-x")));
        QCOMPARE(shell->extraTitle(), QStringLiteral("Quenzar Velk"));
        QVERIFY(shell.selectedBots.isEmpty());
        shell->updateInputs(shell.inputs(QStringLiteral("/app/fund"), 4));
        QCOMPARE(shell->extraTitle(), QStringLiteral("Private fund"));
        shell->updateInputs(shell.inputs(QStringLiteral("/app/strategy"), 5));
        // Section 4 is missing because the bots path opened as an extra page; 5 comes from the
        // start, 2 from _select and 6 from this route.
        QCOMPARE(shell->heldSections(), (QSet<int>{0, 2, 5, 6}));
        QVERIFY(shell.reported.isEmpty());
        QCOMPARE(shell->backStack().size(), remembered);
    }

    // --- Background refresh over the fake service ---------------------------------

    void failingWatchedReadBacksOff()
    {
        f.signIn(QStringLiteral("acc-1"));
        // The live read is the watched one on positions, so its 500 status decides the delay even
        // though the other reads succeed.
        scriptGoodReads(500);
        Shell shell(f, QStringLiteral("/app/positions"));
        shell->mount();
        QVERIFY(shell->refreshArmed());
        QList<int> delays;
        for (int i = 0; i < 5; ++i) {
            // runPass() advances by the delay that the pass before it set, so the growing wait is
            // really passed through.
            QVERIFY(runPass(shell));
            delays << shell->refreshDelaySeconds();
        }
        // The delay starts at 30 s and doubles with each failure: 60, 120, 240, then 480 cut to
        // the limit of 300.
        QCOMPARE(delays, (QList<int>{60, 120, 240, 300, 300}));
        QVERIFY(f.store->resource(f.store->liveKey())->error);

        scriptGoodReads();
        // One good pass brings the delay straight back to 30 s, not down by steps.
        QVERIFY(runPass(shell));
        QCOMPARE(shell->refreshDelaySeconds(), 30);
        QVERIFY(shell->refreshArmed());
        // The live read runs in every pass while positions are in view.
        QCOMPARE(f.fake.requestsTo("/api/account-insights").size(), 6);
    }

    void passReadsWhatIsInView()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptGoodReads();
        Shell shell(f, QStringLiteral("/app/strategy"));
        shell->mount();
        QVERIFY(runPass(shell));
        // Not in view of live data: Tessary and bots only.
        QCOMPARE(f.fake.requestsTo("/api/account-insights").size(), 0);
        QCOMPARE(f.fake.requestsTo("/api/tessary").size(), 1);
        // One bots request in all, although mount() also asks for the bots after the first frame.
        QCOMPARE(f.fake.requestsTo("/api/bots").size(), 1);
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 0);
        // Tessary is due again after its 30 s.
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/tessary").size(), 2);

        // On the bots section the bots read is the page's own.
        shell->_select(4);
        // Counted after the section change, so the three passes that follow, 90 s of virtual time,
        // are measured against it and must add nothing.
        const int botReads = int(f.fake.requestsTo("/api/bots").size());
        QVERIFY(runPass(shell));
        QVERIFY(runPass(shell));
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/bots").size(), botReads);
        // Live data only on the dashboard and positions.
        QCOMPARE(f.fake.requestsTo("/api/account-insights").size(), 0);
    }

    void dashboardReadsLiveDataAndItsPeriod()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptGoodReads();
        Shell shell(f, QStringLiteral("/app/overview"));
        shell->mount();
        QVERIFY(runPass(shell));
        // A lower bound and not a fixed count; the two checks after it ask that both the live and
        // the home resource were fetched.
        QVERIFY(f.fake.requestsTo("/api/account-insights").size() >= 1);
        QVERIFY(f.store->resource(f.store->liveKey())->fetchedAt.has_value());
        QVERIFY(f.store->resource(f.store->homeKey())->fetchedAt.has_value());
        // The live read runs in every pass; an extra page stops it.
        const int live = int(f.fake.requestsTo("/api/account-insights").size());
        QVERIFY(runPass(shell));
        QVERIFY(f.fake.requestsTo("/api/account-insights").size() > live);
        shell->_openDesktop(QStringLiteral("Academy"), QStringLiteral("/app/academy"));
        // The second pass has made the earlier count out of date, so a fresh one is taken before
        // checking that the covered dashboard adds no live read.
        const int before = int(f.fake.requestsTo("/api/account-insights").size());
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/account-insights").size(), before);
    }

    void historyMaxAgeFollowsTheSection()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptGoodReads();
        // Makes analytics ask for the whole history, which has a longer maximum age than the
        // month's.
        f.store->setAnalyticsAllHistory(true);
        Shell shell(f, QStringLiteral("/app/analytics"));
        shell->mount();
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 1);
        QVERIFY(f.store->resource(f.store->analyticsHistoryKey())->fetchedAt.has_value());
        // All history on analytics keeps for 120 s.
        QVERIFY(runPass(shell));
        // This pass comes 30 s after the read, well within the 120 s, so there is still one
        // request.
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 1);
        // The month's history keeps for 20 s.
        shell->_select(2);
        // Passes come 30 s apart, longer than the 20 s limit, so both passes here read again and
        // the count goes to 2 and then 3.
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 2);
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 3);
    }

    void calendarPageReadsHistoryOnlyWhenExact()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptGoodReads();
        // The query makes this path differ from /app/calendar, and the refresh compares the path
        // whole, so no history is read.
        Shell shell(f, QStringLiteral("/app/calendar?x=1"));
        shell->mount();
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 0);

        shell->_navigate(VelkPage::calendar);
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 1);
        // The history read is the watched one there.
        scriptGoodReads(200, 503);
        // The other reads are scripted as good, so the step from 30 s to 60 s below can come from
        // the history failure alone.
        QVERIFY(runPass(shell));
        QCOMPARE(f.fake.requestsTo("/api/mobile/review").size(), 2);
        QVERIFY2(f.store->resource(f.store->historyKey())->error.has_value(), qPrintable(f.store->historyKey()));
        QCOMPARE(shell->refreshDelaySeconds(), 60);
    }

    void sampleWorkspaceFiresWithoutReading()
    {
        f.store->startPreview();
        Shell shell(f, QStringLiteral("/app/terminal"), false);
        shell->mount();
        QCoreApplication::processEvents(); // the bots read after the first frame
        for (int i = 1; i <= 3; ++i) {
            // Passes still fire and re-arm in the preview store, but they send nothing, and with
            // no failed read the delay stays at 30 s.
            QVERIFY(runPass(shell));
            QCOMPARE(shell->passesRun(), i);
            QCOMPARE(shell->refreshDelaySeconds(), 30);
            QVERIFY(shell->refreshArmed());
        }
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void signedOutStoreStopsAndSigningInResumes()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptGoodReads();
        Shell shell(f, QStringLiteral("/app/overview"));
        shell->mount();
        QVERIFY(runPass(shell));
        QCOMPARE(shell->passesRun(), 1);

        awaitTask(f.store->clearSession());
        // These 30 s would have brought the next pass; with the session gone no pass runs and the
        // timer is not armed again.
        f.clock->advance(30'000);
        QCOMPARE(shell->passesRun(), 1);
        QVERIFY(!shell->refreshArmed());
        f.clock->advance(600'000);
        QCOMPARE(shell->passesRun(), 1);

        f.signIn(QStringLiteral("acc-1"));
        QVERIFY(shell->refreshArmed());
        QCOMPARE(shell->refreshDelaySeconds(), 30);
        // Signing in starts a full 30 s wait, so 29 s must not be enough to fire it.
        f.clock->advance(29'000);
        QCOMPARE(shell->passesRun(), 1);
        QVERIFY(runPass(shell)); // the remaining second
        QCOMPARE(shell->passesRun(), 2);
    }

    void lifecycleGatesTheRefresh()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptGoodReads(500);
        // Declared before the shell, which is given a pointer to it, so that it outlives the
        // model.
        platform::AppLifecycle lifecycle;
        Shell shell(f, QStringLiteral("/app/history"), true, &lifecycle);
        shell->mount();
        lifecycle.setState(platform::AppLifecycle::State::hidden); // still allowed: nothing changes
        QVERIFY(shell->refreshArmed());
        // Nothing has gone out yet: the event loop has not run since mount() and no virtual time
        // has passed.
        QCOMPARE(f.fake.requestCount(), 0);

        // Unlike hidden, detached forbids reads and disarms the timer, so ten minutes can pass
        // without a run.
        lifecycle.setState(platform::AppLifecycle::State::detached);
        QVERIFY(!shell->readsAllowed());
        QVERIFY(!shell->refreshArmed());
        f.clock->advance(600'000);
        QCOMPARE(shell->passesRun(), 0);
        shell->_scheduleRefresh(); // arming needs reads allowed
        QVERIFY(!shell->refreshArmed());

        lifecycle.setState(platform::AppLifecycle::State::resumed);
        QVERIFY(shell->readsAllowed());
        // Resuming starts a fresh 30 s wait. Time is not advanced after this, and passes on
        // history do not read live data, so the request awaited below comes from the resume
        // itself.
        QVERIFY(shell->refreshArmed());
        QCOMPARE(shell->refreshDelaySeconds(), 30);
        // The live read goes at once, whatever the page.
        QTRY_COMPARE(f.fake.requestsTo("/api/account-insights").size(), 1);
    }

    void removedShellArmsNothing()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptGoodReads();
        ScriptedReply slow = ScriptedReply::json(200, insights());
        // The delay keeps the pass in flight long enough to unmount the shell in the middle of it.
        slow.headDelayMs = 150;
        f.fake.on("GET", "/api/account-insights", slow);
        Shell shell(f, QStringLiteral("/app/overview"));
        shell->mount();
        QSignalSpy finished(shell.model.get(), &OriginalVelkShellModel::passFinished);
        // Moved by hand and not with runPass(), which would wait for the pass to end.
        f.clock->advance(30'000);
        // The timer is unarmed while a pass runs and is armed again when it ends, so the check
        // after the pass shows whether unmount() prevented that.
        QVERIFY(!shell->refreshArmed());
        shell->unmount();
        QVERIFY(finished.wait(5000)); // the pass finishes its reads
        QVERIFY(!shell->refreshArmed());
        QCOMPARE(f.clock->activeTimers(), 0);

        // Gone while waiting: its reads end and nothing is left armed.
        Shell gone(f, QStringLiteral("/app/overview"));
        gone->mount();
        f.clock->advance(30'000);
        QVERIFY(f.store->loadsInFlight() > 0);
        // The model is destroyed while its reads are still open, so they have to end in the store
        // without it.
        gone.model.reset();
        QTRY_COMPARE(f.store->loadsInFlight(), 0);
        QCOMPARE(f.clock->activeTimers(), 0);
    }

    void firstFrameAsksForTheBots()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptGoodReads();
        Shell shell(f, QStringLiteral("/app/overview"));
        shell->mount();
        // mount() sends nothing itself; the request goes out once the event loop runs.
        QCOMPARE(f.fake.requestCount(), 0);
        QVERIFY(f.fake.waitForRequests(1));
        QCOMPARE(f.fake.requestsTo("/api/bots").size(), 1);
        // The first shell's read has to end here, or it could disturb the zero counts expected for
        // the second shell.
        QTRY_COMPARE(f.store->loadsInFlight(), 0);

        // Removed before the first frame: no read.
        f.fake.clearRequests();
        Shell quick(f, QStringLiteral("/app/overview"));
        // Mounted and unmounted before the event loop runs, so the pending request for the bots
        // has to be dropped.
        quick->mount();
        quick->unmount();
        QCoreApplication::processEvents();
        QCOMPARE(f.store->loadsInFlight(), 0);
        QCOMPARE(f.fake.requestCount(), 0);
    }
};

VELK_TEST_GUILESS_MAIN(TestShellModel)
#include "test_shell_model.moc"
