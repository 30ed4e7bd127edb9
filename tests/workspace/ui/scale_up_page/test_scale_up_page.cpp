// The planner's screen over the real client and the loopback service: what
// it enables, shows and sends as the member edits.

#include "tests/support/test_main.h"
#include "tests/workspace/ui/scale_up_page/scale_up_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/scale_up_page/scale_up_page.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace velk;
using namespace velk::testing;
using velk::ui::scale_up::ScaleUpPage;

// Each test scripts the replies first, opens the page, then acts through its widgets and checks
// widgets, page state and posted bodies. Widgets are found by object name, fields by their
// accessible name.
class TestScaleUpPage : public QObject {
    Q_OBJECT

    StoreFixture f;

    // Gives a page that has loaded its plan and is idle, or null if that takes too long, so
    // callers check the result before using it. The recorded requests are cleared at the end,
    // which leaves the load itself out of what a test counts.
    std::unique_ptr<ScaleUpPage> opened(const Json& plan = scaleUpPlan(), const Json& projection = scaleUpProjection())
    {
        // The page loads by itself once opened, so the reply has to be in place before it is
        // built.
        f.fake.on("GET", "/api/scale-up", scaleUpReply(plan, projection));
        auto page = std::make_unique<ScaleUpPage>(f.store->api());
        page->resize(900, 700);
        page->show();
        if (!QTest::qWaitFor([&] { return page->state().draft() && !page->state().busy(); }))
            return nullptr;
        // The layouts that the reply asked for are done before the member acts.
        QCoreApplication::processEvents();
        // A second pass handles events that the first one posted.
        QCoreApplication::processEvents();
        f.fake.clearRequests();
        return page;
    }

    // Null if no such button exists; most callers use the result unchecked.
    static QPushButton* button(QWidget* page, const char* key)
    {
        return page->findChild<QPushButton*>(QString::fromLatin1(key));
    }

    // Takes the first match that is not hidden inside the page. Trades repeat the same labels, so
    // for those this is the first visible one.
    static QLineEdit* field(QWidget* page, const QString& label)
    {
        for (QLineEdit* edit : page->findChildren<QLineEdit*>())
            if (edit->accessibleName() == label && edit->isVisibleTo(page))
                return edit;
        return nullptr;
    }

    // Compares the whole text, so a label that merely contains the sentence doesn't count.
    static bool shows(QWidget* page, const QString& text)
    {
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(page))
                return true;
        return false;
    }

    // A missing label gives an empty text, which makes the comparison fail instead of crashing the
    // test.
    static QString completed(QWidget* page)
    {
        QLabel* label = page->findChild<QLabel*>(QStringLiteral("scale-up-completed"));
        return label ? label->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    // Runs before each test and also before each row of a data-driven one, so rows don't share
    // edits or replies.
    void init()
    {
        f.reset();
        f.signIn();
    }

    void typingLettersStoresNullAndEnablesCalculate()
    {
        auto page = opened();
        QVERIFY(page);
        QLineEdit* opening = field(page.get(), QStringLiteral("Opening balance (USD)"));
        QVERIFY(opening);
        QCOMPARE(opening->text(), QStringLiteral("1000"));
        // Nothing has been edited yet, so there is nothing to recalculate.
        QVERIFY(!button(page.get(), "scale-up-calculate")->isEnabled());
        // Selecting first makes the letters replace 1000 instead of following it.
        opening->selectAll();
        QTest::keyClicks(opening, QStringLiteral("abc"));
        // Text that isn't a number is kept in the draft as null, not as zero and not as the old
        // value.
        QVERIFY((*page->state().draft())["phases"][0]["openingBalance"].is_null());
        // The field keeps what was typed while the draft changes under it.
        QCOMPARE(opening->text(), QStringLiteral("abc"));
        // It must be the very same widget: a field rebuilt on each change would lose the cursor in
        // the middle of typing.
        QCOMPARE(field(page.get(), QStringLiteral("Opening balance (USD)")), opening);
        QVERIFY(button(page.get(), "scale-up-calculate")->isEnabled());
        QVERIFY(shows(page.get(), QStringLiteral("Calculate to refresh your projection.")));
        // While stale: no removal, no adding and no completed count.
        QCOMPARE(completed(page.get()), QStringLiteral("\u2014 / 4"));
        QVERIFY(!button(page.get(), "scale-up-add-trade")->isEnabled());
        QVERIFY(!page->findChild<QAbstractButton*>(QStringLiteral("scale-up-remove-6")));
        QVERIFY(!page->findChild<QAbstractButton*>(QStringLiteral("scale-up-remove-7")));
        // Editing alone posts nothing.
        QVERIFY(scaleUpPosts(f.fake).isEmpty());
    }

    // These two texts don't enter the projection, so changing them leaves it current: there is
    // something to save but nothing to calculate.
    void symbolOrNoteOnlyEnablesSave_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("symbol") << "Symbol";
        QTest::newRow("note") << "Note";
    }
    void symbolOrNoteOnlyEnablesSave()
    {
        QFETCH(QString, label);
        auto page = opened();
        QVERIFY(page);
        // The fields may sit in closed tiles, where a search for visible fields would miss them.
        for (auto* tile : page->findChildren<ui::VelkExpansionTile*>())
            tile->setExpanded(true);
        // There is no early exit, so the last match is used; with a note per trade that may be any
        // one of several.
        QLineEdit* edit = nullptr;
        for (QLineEdit* candidate : page->findChildren<QLineEdit*>())
            if (candidate->accessibleName() == label)
                edit = candidate;
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("eu"));
        QVERIFY(button(page.get(), "scale-up-save")->isEnabled());
        QVERIFY(!button(page.get(), "scale-up-calculate")->isEnabled());
        QVERIFY(shows(page.get(), QStringLiteral("Unsaved changes")));
        // The count stays, unlike after a change of a number, where it turns into a dash.
        QCOMPARE(completed(page.get()), QStringLiteral("1 / 4"));
        if (label == QLatin1String("Symbol"))
            QCOMPARE(edit->text(), QStringLiteral("XAUUSDEU"));
    }

    // Two clicks on reset must lead to a single POST that carries the action alone, without plan
    // or revision.
    void resetDraftSendsOnlyItsActionAndLeavesDirty()
    {
        auto page = opened();
        QVERIFY(page);
        // A reset is a preview, so a reply without a revision is accepted here, whereas a save
        // needs one.
        f.fake.on("POST", "/api/scale-up", scaleUpReply(scaleUpPlan(), scaleUpProjection(), std::nullopt));
        QTest::mouseClick(button(page.get(), "scale-up-reset"), Qt::LeftButton);
        QTest::mouseClick(button(page.get(), "scale-up-reset"), Qt::LeftButton);
        QTRY_VERIFY(!page->state().busy());
        const QList<Json> posts = scaleUpPosts(f.fake);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(models::encodeJson(posts[0]), QByteArray(R"({"action":"reset-preview"})"));
        // The plan that came back equals the saved one, yet it still counts as unsaved.
        QVERIFY(button(page.get(), "scale-up-save")->isEnabled());
        QVERIFY(shows(page.get(), QStringLiteral("Unsaved changes")));
    }

    // A save whose reply lacks the new revision is treated as failed: the page keeps the old
    // revision and the member's edit, shows the error and offers a reload.
    void savedReplyWithoutRevisionShowsSentence()
    {
        auto page = opened();
        QVERIFY(page);
        f.fake.on("POST", "/api/scale-up", scaleUpReply(scaleUpPlan(), scaleUpProjection(), std::nullopt));
        QLineEdit* edit = field(page.get(), QStringLiteral("Target balance (USD)"));
        // The key lands after the existing 1500, which gives the 15005 checked below.
        QTest::keyClicks(edit, QStringLiteral("5"));
        QTest::mouseClick(button(page.get(), "scale-up-save"), Qt::LeftButton);
        QTRY_VERIFY(!page->state().busy());
        QLabel* error = page->findChild<QLabel*>(QStringLiteral("scale-up-error"));
        QCOMPARE(error->text(), QStringLiteral("Velk could not load this view. Please try again."));
        QVERIFY(error->isVisibleTo(page.get()));
        // Still the revision from the first load.
        QCOMPARE(page->state().revision(), qint64(3));
        QVERIFY(button(page.get(), "scale-up-reload")->isEnabled());
        // The edit stays on screen.
        QCOMPARE(field(page.get(), QStringLiteral("Target balance (USD)"))->text(), QStringLiteral("15005"));
    }

    // Pending trades 6 and 7 can be removed, settled trade 5 can't. Once 7 is gone, 6 is the last
    // pending trade of a phase that may still grow, and it has to stay.
    void removalOfferedUntilLastPendingOfGrowingPhase()
    {
        auto page = opened();
        QVERIFY(page);
        auto* six = page->findChild<QAbstractButton*>(QStringLiteral("scale-up-remove-6"));
        QVERIFY(six);
        QCOMPARE(six->toolTip(), QStringLiteral("Remove pending trade 6"));
        QVERIFY(page->findChild<QAbstractButton*>(QStringLiteral("scale-up-remove-7")));
        QVERIFY(!page->findChild<QAbstractButton*>(QStringLiteral("scale-up-remove-5")));
        Json after = scaleUpPlan();
        // Index 6 is trade 7, since the button names count from one. The projection then has six
        // rows, matching the draft after removal.
        after["phases"][0]["trades"].erase(6);
        // This reply has a projection but neither plan nor revision, so the page has to go on with
        // its own draft.
        f.fake.on("POST", "/api/scale-up",
                  ScriptedReply::json(200, models::encodeJson(Json{{"projection", scaleUpProjection(after)}})));
        auto* seven = page->findChild<QAbstractButton*>(QStringLiteral("scale-up-remove-7"));
        QTest::mouseClick(seven, Qt::LeftButton);
        QTRY_VERIFY(!page->state().busy());
        QCOMPARE(scaleUpPosts(f.fake).size(), 1);
        // The posted plan already lacks the trade: removal happens in the draft before sending.
        QCOMPARE(scaleUpPosts(f.fake)[0]["plan"]["phases"][0]["trades"].size(), std::size_t(6));
        QVERIFY(!page->findChild<QAbstractButton*>(QStringLiteral("scale-up-remove-6")));
        QVERIFY(!page->findChild<QAbstractButton*>(QStringLiteral("scale-up-remove-7")));
        QVERIFY(button(page.get(), "scale-up-add-trade")->isEnabled());
    }

    // The sign doesn't matter, the size does: 0.004 is below half a cent and stays hidden, -0.005
    // reaches it and is shown.
    void adjustmentShownFromHalfACent_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("shown");
        QTest::newRow("0.004") << 0.004 << false;
        QTest::newRow("-0.005") << -0.005 << true;
    }
    void adjustmentShownFromHalfACent()
    {
        QFETCH(double, gap);
        QFETCH(bool, shown);
        Json projection = scaleUpProjection();
        projection["phases"][0]["fundingGap"] = gap;
        auto page = opened(scaleUpPlan(), projection);
        QVERIFY(page);
        QCOMPARE(shows(page.get(), QStringLiteral("Opening balance adjustment")), shown);
    }

    // The bar counts tenths of a percent from 0 to 1000, so 40 becomes 400, while 130 stops at
    // 1000 and -5 at 0.
    void progressBarClamped_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("value");
        QTest::newRow("130") << 130.0 << 1000;
        QTest::newRow("-5") << -5.0 << 0;
        QTest::newRow("40") << 40.0 << 400;
    }
    void progressBarClamped()
    {
        QFETCH(double, percent);
        QFETCH(int, value);
        Json projection = scaleUpProjection();
        projection["phases"][0]["progressPct"] = percent;
        auto page = opened(scaleUpPlan(), projection);
        QVERIFY(page);
        auto* bar = page->findChild<QProgressBar*>(QStringLiteral("scale-up-progress-bar"));
        QVERIFY(bar);
        QCOMPARE(bar->value() - bar->minimum(), value);
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(bar->accessibleName(), QStringLiteral("Progress toward phase target"));
    }

    // The plan has four phases but the projection three. The fourth can still be selected; its bar
    // and chart are absent and adding a trade is off, as no projection says it is allowed.
    void shortProjectionShowsNothingForMissingPhase()
    {
        Json projection = scaleUpProjection();
        projection["phases"].erase(3);
        auto page = opened(scaleUpPlan(), projection);
        QVERIFY(page);
        QTest::mouseClick(button(page.get(), "scale-up-phase-4"), Qt::LeftButton);
        // The button names count from one, the selected phase from zero.
        QCOMPARE(page->state().selectedPhase(), 3);
        QVERIFY(!page->findChild<QProgressBar*>(QStringLiteral("scale-up-progress-bar")));
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("scale-up-chart")));
        QVERIFY(!button(page.get(), "scale-up-add-trade")->isEnabled());
    }

    void failedFirstLoadOffersRetry()
    {
        // Valid JSON with status 200, but an array where an object is expected. The opening helper
        // can't be used here, as it waits for a draft that never arrives.
        f.fake.on("GET", "/api/scale-up", ScriptedReply::json(200, "[1]"));
        ScaleUpPage page(f.store->api());
        page.show();
        QTRY_VERIFY(!page.state().busy());
        QPushButton* retry = button(&page, "scale-up-retry");
        QVERIFY(retry->isVisibleTo(&page));
        QVERIFY(shows(&page, QStringLiteral("Velk could not load this view. Please try again.")));
        // The bad reply has to go first, so that the retry gets the good one.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/scale-up", scaleUpReply(scaleUpPlan(), scaleUpProjection()));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(page.state().draft().has_value());
        QVERIFY(!retry->isVisibleTo(&page));
        QCOMPARE(completed(&page), QStringLiteral("1 / 4"));
    }

    // Checks relative order, not the full chain, so further widgets may stand between the listed
    // ones.
    void tabFollowsReadingOrder()
    {
        auto page = opened();
        QVERIFY(page);
        QList<QWidget*> chain;
        QWidget* first = button(page.get(), "scale-up-phase-1");
        // The focus chain is a ring, so the walk ends on coming back to the first button. It also
        // passes widgets that Tab skips, hidden ones and ones outside the page, which are filtered
        // out.
        for (QWidget* w = first; w && (chain.isEmpty() || w != first); w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(page.get()) && page->isAncestorOf(w))
                chain.append(w);
        // Position of the first widget with that object name or accessible name, or -1.
        auto at = [&chain](const QString& key) -> qsizetype {
            for (qsizetype i = 0; i < chain.size(); ++i)
                if (chain[i]->objectName() == key || chain[i]->accessibleName() == key)
                    return i;
            return -1;
        };
        const QStringList order{QStringLiteral("scale-up-phase-1"), QStringLiteral("scale-up-phase-4"),
                                QStringLiteral("Opening balance (USD)"), QStringLiteral("Target balance (USD)"),
                                QStringLiteral("Phase risk (%)"), QStringLiteral("scale-up-compare"),
                                QStringLiteral("scale-up-add-trade"), QStringLiteral("Stop (pips)"),
                                QStringLiteral("scale-up-remove-6"), QStringLiteral("scale-up-calculate"),
                                QStringLiteral("scale-up-reset")};
        for (qsizetype i = 1; i < order.size(); ++i) {
            // A missing key fails too: its -1 can't be greater than the position before it. The
            // message names the later key of the pair.
            QVERIFY2(at(order[i - 1]) >= 0 && at(order[i - 1]) < at(order[i]), qPrintable(order[i]));
        }
    }

    // For looking at the planner in a real window (under Xvfb, with
    // QT_QPA_PLATFORM=xcb): VELK_SCALE_UP_WINDOW_MS keeps it open that long,
    // VELK_SCALE_UP_DARK=1 in the dark theme. Skipped otherwise.
    void planInRealWindow()
    {
        const int holdMs = qEnvironmentVariableIntValue("VELK_SCALE_UP_WINDOW_MS");
        // An unset variable or one that isn't a number reads as 0 and skips as well.
        if (holdMs <= 0)
            QSKIP("VELK_SCALE_UP_WINDOW_MS is not set");
        Json plan = scaleUpPlan();
        Json projection = scaleUpProjection();
        // Large enough to bring up the opening balance adjustment.
        projection["phases"][0]["fundingGap"] = -12.5;
        f.fake.on("GET", "/api/scale-up", scaleUpReply(plan, projection));
        // Carries a newer revision, so that saving in the window can succeed.
        f.fake.on("POST", "/api/scale-up", scaleUpReply(plan, projection, 4));
        QWidget window;
        ui::applyVelkTheme(&window, ui::velkTheme(qEnvironmentVariableIntValue("VELK_SCALE_UP_DARK") == 1, true));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout hands the page to the window, which deletes it.
        layout->addWidget(new ScaleUpPage(f.store->api()));
        window.resize(1440, 900);
        window.show();
        // Events are still handled during this wait, so the window can be used.
        QTest::qWait(holdMs);
    }
};

VELK_TEST_MAIN(TestScaleUpPage)
#include "test_scale_up_page.moc"
