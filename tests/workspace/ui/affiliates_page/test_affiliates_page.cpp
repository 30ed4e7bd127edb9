// The affiliate page over the real client and the loopback service: what it
// shows for each standing, what its actions send, and how failures and late
// replies leave it.

#include "tests/support/screenshots.h"
#include "tests/support/recording_url_opener.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/affiliates_page/affiliates_fixture.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/affiliates_page/affiliates_page.h"
#include "workspace/ui/affiliates_page/bank_details_page.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

#include <memory>

using namespace velk;
using namespace velk::testing;
using velk::ui::affiliates::AffiliatesPage;

// The reply most tests start from, some of them after replacing its affiliate object. It mixes
// good entries with odd ones on purpose: an earning whose amount is text and that has no dates,
// and a broker link without a host.
Json affiliateReply()
{
    return Json::parse("{"
        "\"affiliate\": {\"status\": \"active\", \"coupon\": \"QV-42\"},"
        "\"totals\": [{\"status\":\"approved\",\"amountCents\":12500,\"dueAmountCents\":2500},"
                   "{\"status\":\"approved\",\"amountCents\":1000,\"dueAmountCents\":0},"
                   "{\"status\":\"paid\",\"amountCents\":7000}],"
        "\"payoutSchedule\": {\"nextAt\": 1740416400000, \"serverTime\": 1740000000000},"
        "\"payouts\": [],"
        "\"earnings\": [{\"amountCents\": 2500, \"createdAt\": 1738368000000, \"payoutDueAt\": 1739999999999,"
                      "\"status\": \"approved\"},"
                     "{\"amountCents\": \"x\", \"status\": \"void\"}],"
        "\"brokerLinks\": [{\"brokerId\": \"exness\", \"url\": \"https://one.example/a/qv42\"},"
                        "{\"brokerId\": \"other\", \"url\": \"https:///x\"}]"
    "}");
}

// One store and one loopback service serve the whole class, and init() puts them back before each
// test. The opener and the clock are handed to pages by pointer; as members they outlive the
// pages, which are locals of the tests.
class TestAffiliatesPage : public QObject {
    Q_OBJECT

    StoreFixture f;
    // Keeps each URL it is asked to open in `opened`; `answer` is the result it reports, so a test
    // can play a failed launch.
    RecordingUrlOpener opener;
    platform::ManualClock timers;

    // Returns a shown page whose first read has finished, or null if that does not happen before
    // the wait runs out. Callers therefore check the pointer first.
    std::unique_ptr<AffiliatesPage> opened(const Json& reply = affiliateReply(), bool dark = false)
    {
        // Registered before the page is built, because the page starts its first read by itself on
        // construction.
        f.fake.on("GET", "/api/affiliates", affiliatesJson(reply));
        ui::affiliates::AffiliatesPageServices services;
        services.opener = &opener;
        services.timers = &timers;
        auto page = std::make_unique<AffiliatesPage>(f.store->api(), services);
        ui::applyVelkTheme(page.get(), ui::velkTheme(dark, true));
        page->resize(900, 1300);
        page->show();
        if (!QTest::qWaitFor([&] { return page->data() && !page->busy(); }))
            return nullptr;
        // Drops the first read from the record, so request counts in the tests cover only what
        // their own clicks caused. The registered reply stays and answers later refreshes.
        f.fake.clearRequests();
        return page;
    }

    // Gives the text of the visible snack bar, or an empty string when there is none or it is
    // hidden, so tests can wait for it to become empty.
    static QString snack(const QWidget* page)
    {
        ui::VelkSnackBar* bar = ui::VelkSnackBar::showing(page);
        return bar && bar->isVisible() ? bar->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init()
    {
        // Replies, requests and sign-in must not leak from one test into the next, and a changed
        // opener answer must go back to true.
        f.reset();
        f.signIn();
        opener.opened.clear();
        opener.answer = true;
    }

    // The coupon's copy glyph is drawn in the button's own ink in both
    // themes (in dark mode the page's palette would make it dark on dark).
    void copyGlyphTakesTheButtonInk_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void copyGlyphTakesTheButtonInk()
    {
        QFETCH(bool, dark);
        auto page = opened(affiliateReply(), dark);
        QVERIFY(page);
        QPushButton* copy = affiliatesButton(page.get(), "affiliates-copy-coupon");
        QVERIFY(copy);
        const QColor ink = ui::velkTheme(dark, true).outlinedButton.foreground;
        // Converted to a known format with alpha, so transparent background pixels can be told
        // from drawn ones.
        const QImage glyph = copy->icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                const QColor pixel = glyph.pixelColor(x, y);
                // Counts a pixel only if it is nearly opaque and each channel lies within 24 of
                // the ink. The blended edge pixels of the glyph are left out by the alpha limit.
                inked += pixel.alpha() > 200 && qAbs(pixel.red() - ink.red()) < 24 && qAbs(pixel.green() - ink.green()) < 24
                        && qAbs(pixel.blue() - ink.blue()) < 24
                    ? 1
                    : 0;
            }
        }
        // More than ten matches are asked for, so a few stray pixels cannot pass for a glyph. On
        // failure the expected ink is printed.
        QVERIFY2(inked > 10, qPrintable(ink.name()));
    }

    void activeAffiliateShowsTotalsEarningsAndLinks()
    {
        auto page = opened();
        QVERIFY(page);
        // Scheduled is the approved amounts less what is already due: (12500 - 2500) + (1000 - 0)
        // = 11000 cents. Due is 2500 + 0 cents, and paid is the 7000 of the paid entry.
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-total-scheduled"), QStringLiteral("$110.00"));
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-total-due"), QStringLiteral("$25.00"));
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-total-paid"), QStringLiteral("$70.00"));
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-payout-line"), QStringLiteral("A bank payout is due."));
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("Your affiliate account is active. Share your coupon with new members.")));
        QVERIFY(affiliatesButton(page.get(), "affiliates-copy-coupon"));
        QCOMPARE(affiliatesButton(page.get(), "affiliates-copy-coupon")->text(), QStringLiteral("Copy QV-42"));
        QVERIFY(affiliatesButton(page.get(), "affiliates-bank-details"));
        // One link section: the hostless one is skipped.
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("Exness sub-IB link")));
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-link-0"), QStringLiteral("https://one.example/a/qv42"));
        // A skipped link leaves no section behind, so index 1 must not exist at all, not merely be
        // hidden.
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("affiliates-broker-1")));
        // Earnings in the order sent, each with its dates and label.
        const QList<QLabel*> labels = page->findChildren<QLabel*>(QStringLiteral("affiliates-earning-status"));
        QCOMPARE(labels.size(), 2);
        // The first earning's payoutDueAt, 1739999999999, is one millisecond before the reply's
        // serverTime, which puts it just on the due side.
        QCOMPARE(labels[0]->text(), QStringLiteral("Due"));
        QCOMPARE(labels[1]->text(), QStringLiteral("Voided"));
        // 1739999999999 is 21:19:59 UTC on 19 February 2025, so the expected 20 February holds for
        // dates shown in a zone more than 2 hours 40 minutes ahead of UTC.
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("Feb 1, 2025 \u00b7 Payout Feb 20, 2025")));
        // The second earning's amount is the text "x", which counts as zero instead of failing the
        // whole reply. Its missing dates become dashes.
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("$0.00")));
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("\u2014 \u00b7 Payout \u2014")));
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("Coming soon")));
        saveScreenshot(page->grab().toImage(), QStringLiteral("affiliates_page"));
        // Changing the theme on a live page must restyle it without losing the figures already
        // read.
        ui::applyVelkTheme(page.get(), ui::velkTheme(true, true));
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-total-due"), QStringLiteral("$25.00"));
        saveScreenshot(page->grab().toImage(), QStringLiteral("affiliates_page_dark"));
    }

    // `control` names the one coupon button that should be visible, and an empty name means none
    // of the three. `commissions` tells whether the commission sections show.
    void standingDecidesCouponControlAndSections_data()
    {
        QTest::addColumn<QString>("affiliate");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("commissions");
        QTest::newRow("not an affiliate")
            << "{}" << "Approved Quenzar Velk members can apply to join the affiliate program." << "affiliates-apply"
            << false;
        // An empty coupon counts as no coupon, so the page offers to generate one instead of
        // copying nothing.
        QTest::newRow("active without code") << "{\"status\":\"active\",\"coupon\":\"\"}"
                                             << "Your affiliate account is active. Share your coupon with new members."
                                             << "affiliates-generate" << true;
        QTest::newRow("requested") << "{\"status\":\"requested\"}"
                                   << "Your application is waiting for the program owner\u2019s approval." << "" << true;
        QTest::newRow("paused") << "{\"status\":\"paused\"}" << "Your affiliate account is paused." << "" << true;
        // An unknown status gets the same sentence as a member who is not an affiliate, but no
        // apply button, and the commission sections remain. Only the empty object hides those.
        QTest::newRow("other status")
            << "{\"status\":\"closed\"}" << "Approved Quenzar Velk members can apply to join the affiliate program."
            << "" << true;
    }
    void standingDecidesCouponControlAndSections()
    {
        QFETCH(QString, affiliate);
        QFETCH(QString, sentence);
        QFETCH(QString, control);
        QFETCH(bool, commissions);
        Json reply = affiliateReply();
        // Only the affiliate object is replaced. Totals, earnings and links stay the same, so
        // whatever changes on the page comes from the standing.
        reply["affiliate"] = Json::parse(affiliate.toStdString());
        auto page = opened(reply);
        QVERIFY(page);
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-status"), sentence);
        // Checks all three buttons against the expected name, which also proves that the other two
        // are absent or hidden.
        for (const char* key : {"affiliates-apply", "affiliates-generate", "affiliates-copy-coupon"})
            QCOMPARE(affiliatesButton(page.get(), key) != nullptr, control == QLatin1String(key));
        QCOMPARE(affiliatesShows(page.get(), QStringLiteral("Commissions")), commissions);
        QCOMPARE(affiliatesShows(page.get(), QStringLiteral("Earnings activity")), commissions);
        // Broker links and rebates show whatever the standing.
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("Exness sub-IB link")));
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("Broker rebates")));
    }

    void applyPostsItsActionAndShowsTheReply()
    {
        Json before = affiliateReply();
        // An empty affiliate object is what makes the apply button appear.
        before["affiliate"] = Json::object();
        auto page = opened(before);
        QVERIFY(page);
        Json after = affiliateReply();
        // The GET reply still describes a member who has not applied. The waiting sentence checked
        // at the end can therefore come only from the answer to the POST.
        after["affiliate"] = Json{{"status", "requested"}};
        f.fake.on("POST", "/api/affiliates", affiliatesJson(after));
        QTest::mouseClick(affiliatesButton(page.get(), "affiliates-apply"), Qt::LeftButton);
        // Checked straight after the click, before events are processed again: the page must turn
        // busy and disable the button at once, or a second click could send a second application.
        QVERIFY(page->busy());
        QVERIFY(!affiliatesButton(page.get(), "affiliates-apply")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }));
        const QList<Json> posts = affiliatesPosts(f.fake, QStringLiteral("/api/affiliates"));
        QCOMPARE(posts.size(), 1);
        // Compares the whole body, so an extra field would fail as well.
        QCOMPARE(posts[0], (Json{{"action", "apply"}}));
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-status"),
                 QStringLiteral("Your application is waiting for the program owner\u2019s approval."));
    }

    void failedActionKeepsThePageAndOffersRefresh()
    {
        Json before = affiliateReply();
        // Active without a coupon, so that the generate button is there to click.
        before["affiliate"] = Json{{"status", "active"}};
        auto page = opened(before);
        QVERIFY(page);
        // A 503 whose body carries a message: the service's own words are expected on the page,
        // not a general text.
        f.fake.on("POST", "/api/affiliates", affiliatesJson(Json{{"message", "Coupons are paused today."}}, 503));
        QTest::mouseClick(affiliatesButton(page.get(), "affiliates-generate"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }));
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-error"), QStringLiteral("Coupons are paused today."));
        QVERIFY(affiliatesShows(page.get(), QStringLiteral("Affiliate update")));
        // The last good data stays below the error.
        QVERIFY(affiliatesButton(page.get(), "affiliates-generate"));
        QCOMPARE(affiliatesLabel(page.get(), "affiliates-total-due"), QStringLiteral("$25.00"));
        // "Refresh" reads again and clears the error.
        QTest::mouseClick(affiliatesButton(page.get(), "affiliates-refresh"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }));
        QVERIFY(!page->error());
        // The failed POST and the GET from the refresh. The page's first read was cleared in
        // opened().
        QCOMPARE(f.fake.requestsTo("/api/affiliates").size(), 2);
    }

    void readsWhileBusyAreDroppedAndLateRepliesChangeNothing()
    {
        ScriptedReply slow = affiliatesJson(affiliateReply());
        // Holds the reply back for 300 ms, so the steps below run while the first read is still
        // open.
        slow.headDelayMs = 300;
        f.fake.on("GET", "/api/affiliates", slow);
        auto page = std::make_unique<AffiliatesPage>(f.store->api());
        QVERIFY(page->busy());
        // A pull while the first read runs ends at once, and so does a second read.
        QVERIFY(page->list()->trigger());
        // The wait is limited to 100 ms, well under the reply's delay, so the pull must have ended
        // by itself and not because data came in.
        QVERIFY(QTest::qWaitFor([&] { return !page->list()->refreshing(); }, 100));
        page->load(QStringLiteral("apply"));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.requestCount() >= 1; }));
        // Gives a wrongly sent second request time to arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestsTo("/api/affiliates").size(), 1);
        QVERIFY(page->busy());
        // Closed before the reply: nothing resumes into the gone page.
        page.reset();
        // Waits past the 300 ms delay with the event loop running, so the late reply falls due
        // after the page is gone. Code still holding the page would touch freed memory here.
        QTest::qWait(400);
    }

    void bankDetailsOpenOverThePageWithTheSameClient()
    {
        f.fake.on("GET", "/api/affiliates", affiliatesJson(affiliateReply()));
        f.fake.on("GET", "/api/affiliates/payout-details", affiliatesJson(Json{{"profile", Json::object()}}));
        QWidget window;
        auto* navigator = new ui::Navigator(&window);
        // Without animations the pushed page is in place right after the click, so depth and
        // content can be checked with no wait.
        navigator->setAnimationsEnabled(false);
        auto* page = new AffiliatesPage(f.store->api());
        navigator->setHome(page);
        window.resize(900, 700);
        navigator->resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitFor([&] { return page->data() && !page->busy(); }));
        QTest::mouseClick(affiliatesButton(page, "affiliates-bank-details"), Qt::LeftButton);
        QCOMPARE(navigator->depth(), 2);
        auto* bank = window.findChild<ui::affiliates::BankDetailsPage*>();
        QVERIFY(bank);
        // The frame with the title sits two parents above the bank page. The inner check avoids
        // going through a null parent if the nesting changes.
        auto* frame = qobject_cast<ui::TitledPage*>(bank->parentWidget() ? bank->parentWidget()->parentWidget() : nullptr);
        QVERIFY(frame);
        QCOMPARE(frame->title(), QStringLiteral("Payout bank details"));
        QVERIFY(QTest::qWaitFor([&] { return bank->loaded(); }));
        // Exactly one read of the details, seen by the same fake service, shows that the opened
        // page uses the client the first page was given.
        QCOMPARE(f.fake.requestsTo("/api/affiliates/payout-details").size(), 1);
    }

    void copyAndOpenReportBriefly()
    {
        auto page = opened();
        QVERIFY(page);
        QTest::mouseClick(affiliatesButton(page.get(), "affiliates-copy-coupon"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("QV-42"));
        QCOMPARE(snack(page.get()), QStringLiteral("Coupon copied."));
        QTest::mouseClick(affiliatesButton(page.get(), "affiliates-copy-link-0"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://one.example/a/qv42"));
        // The second message must take the place of the first while that is still showing; the
        // manual clock has not moved, so the first cannot have timed out.
        QCOMPARE(snack(page.get()), QStringLiteral("Broker link copied."));

        QTest::mouseClick(affiliatesButton(page.get(), "affiliates-open-broker-0"), Qt::LeftButton);
        QCOMPARE(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://one.example/a/qv42"))}));
        // From here the opener still records the URL but reports failure, which the page has to
        // tell the user.
        opener.answer = false;
        QTest::mouseClick(affiliatesButton(page.get(), "affiliates-open-broker-0"), Qt::LeftButton);
        QCOMPARE(snack(page.get()), QStringLiteral("Could not open the broker link."));
        // The message lasts 4000 ms on the manual clock: still there at 3999, gone after one more.
        // No real time has to pass.
        timers.advance(3999);
        QCOMPARE(snack(page.get()), QStringLiteral("Could not open the broker link."));
        timers.advance(1);
        // Polls because the bar may need a turn of the event loop to hide once its time is up.
        QVERIFY(QTest::qWaitFor([&] { return snack(page.get()).isEmpty(); }));
    }
};

VELK_TEST_MAIN(TestAffiliatesPage)
#include "test_affiliates_page.moc"
