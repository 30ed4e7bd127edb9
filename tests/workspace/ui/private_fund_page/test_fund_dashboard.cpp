// The running programme's dashboard over the real page, store and client
// against the loopback fake service, from the view in ":/fund/active.json":
// its layouts by width, the last night, the money buttons and notices, the
// nightly reports by month, and the lists of money that moved.

#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/workspace/ui/private_fund_page/fund_view_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/private_fund_page/fund_dashboard.h"
#include "workspace/ui/private_fund_page/fund_ledger.h"
#include "workspace/ui/private_fund_page/fund_nights.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_charts.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/private_fund_widgets/fund_thumb.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

using velk::Json;
using namespace velk::ui;

namespace {

// Each call decodes the view afresh, so a test can edit its copy without changing what the next
// one starts from. If the resource cannot be opened the result is an empty object.
Json fixture()
{
    return velk::testing::fundActiveView();
}

// A missing text gives "(none)" instead of a null dereference, so the comparison fails with a
// readable message and the remaining tests still run.
QString fitted(QWidget* place, const char* key)
{
    auto* text = place->findChild<FittedText*>(QString::fromLatin1(key));
    return text ? text->text() : QStringLiteral("(none)");
}

// Keeps a list of expected keys or words in one literal: "January|December 2025" gives two
// entries. The literal is read as UTF-8, and an empty one gives an empty list because empty parts
// are skipped.
QStringList splitBar(const char* text)
{
    return QString::fromUtf8(text).split(u'|', Qt::SkipEmptyParts);
}

// The row keys below `place` that start with `prefix`, in order.
QStringList keysOf(QWidget* place, const QString& prefix)
{
    QStringList keys;
    // The search goes through all depths and yields widgets in tree order, so a comparison with
    // the result also checks the order in which the rows were built.
    for (QWidget* child : place->findChildren<QWidget*>())
        if (child->objectName().startsWith(prefix))
            keys << child->objectName();
    return keys;
}

} // namespace

// One store and fake service last for the whole run and are reset before each test, while each
// test builds its own page from a view it has edited. The usual path is fixture(), a change to the
// JSON, shown(), then lookups by object name. Widget pointers taken before a reload must be looked
// up again after it, because the screens are built anew.
class TestFundDashboard : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // Keeps a reference to f, so it has to be declared after it: members are built in order of
    // declaration and destroyed in reverse.
    velk::testing::FundViewFixture fund{f};

    QList<QByteArray> posts() const { return fund.posts(); }
    void serve(const Json& view) { fund.serve(view); }
    static void settle() { velk::testing::FundViewFixture::settle(); }

    // The page over `view`, shown at `width`, once the dashboard is built.
    std::unique_ptr<PrivateFundPage> shown(const Json& view, int width = 1400)
    {
        auto page = fund.shown(view, width);
        // On failure QTRY_VERIFY executes a bare return, which does not compile in a function that
        // returns a value, hence the lambda. A failure leaves only the lambda, so the page is
        // still returned and the test goes on with the failure recorded.
        [&] { QTRY_VERIFY(page->findChild<FundDashboard*>()); }();
        return page;
    }

    // Resizes the page until the dashboard is `width` wide.
    static FundDashboard* dashboardAt(PrivateFundPage& page, int width)
    {
        // Each round moves the page by the difference that is left: for 560 wanted, a dashboard
        // 600 wide in a page of 700 gives a page of 660. It is then measured again, because the
        // space around the dashboard need not stay the same. After four rounds the dashboard is
        // returned at whatever width it has, so callers compare the width themselves.
        for (int round = 0; round < 4; ++round) {
            auto* dashboard = page.findChild<FundDashboard*>();
            if (dashboard->width() == width)
                return dashboard;
            page.resize(page.width() + width - dashboard->width(), page.height());
            QCoreApplication::processEvents();
        }
        return page.findChild<FundDashboard*>();
    }

    // The wait for the load and the clearing of old widgets happen in the fixture's reload. A
    // failed check here returns from this helper only, not from the test that called it.
    void reload(PrivateFundPage& page, const Json& view)
    {
        fund.reload(page, view);
        QVERIFY(page.findChild<FundDashboard*>());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts hold English day and month names, so the default locale must not
        // follow the machine. It is set before any page is built.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    // Runs before every data row as well as every plain test, so requests recorded for one row
    // cannot be counted in the next.
    void init() { f.reset(); }

    void layoutsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("endsUnder");
        QTest::addColumn<bool>("twoColumns");
        QTest::addColumn<bool>("wideHero");
        QTest::addColumn<QList<int>>("figureRows");
        // The widths come in pairs on either side of a limit: 980 and 979 for the second column,
        // 560 and 559 for the wide hero. Each entry in figureRows is the number of filled cells in
        // one row, so {2, 1} means three figures on two rows with one cell left empty.
        QTest::newRow("980, four in a row") << 980 << true << true << true << QList<int>{4};
        QTest::newRow("979, one column") << 979 << true << false << true << QList<int>{4};
        QTest::newRow("560, wide hero") << 560 << false << false << true << QList<int>{3};
        QTest::newRow("559, two by two") << 559 << true << false << false << QList<int>{2, 2};
        QTest::newRow("559, two and one") << 559 << false << false << false << QList<int>{2, 1};
    }
    void layoutsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, endsUnder);
        QFETCH(bool, twoColumns);
        QFETCH(bool, wideHero);
        QFETCH(QList<int>, figureRows);
        Json view = fixture();
        // Without this amount the hero has one figure fewer, three instead of four, which is how
        // the uneven rows come about.
        if (!endsUnder)
            view["contract"].erase("endsUnderCents");
        auto page = shown(view);
        FundDashboard* dashboard = dashboardAt(*page, width);
        // Checked first, since dashboardAt may stop short of the width and the layout checks below
        // would then speak about another one.
        QCOMPARE(dashboard->width(), width);
        QCOMPARE(dashboard->twoColumned(), twoColumns);
        auto* hero = dashboard->findChild<FundWideHero*>(QStringLiteral("fund-hero"));
        QCOMPARE(hero->wide(), wideHero);
        QList<int> filled;
        for (const QList<QWidget*>& row : hero->figureRows()) {
            // A single row must have exactly as many cells as figures, while stacked rows have two
            // cells each, with null in an unused one. For {2, 1} the second row therefore has size
            // 2 but counts as 1 in filled.
            QCOMPARE(row.size(), figureRows.size() == 1 ? figureRows.first() : 2);
            filled << int(std::count_if(row.begin(), row.end(), [](QWidget* cell) { return cell != nullptr; }));
        }
        QCOMPARE(filled, figureRows);
        // The last-night card sits beside the hero only with two columns.
        auto* last = dashboard->findChild<QWidget*>(QStringLiteral("fund-last-night"));
        // Comparing two booleans checks both directions: with one column the card must be neither
        // sideWidth wide nor level with the hero.
        QCOMPARE(last->width() == FundDashboard::sideWidth, twoColumns);
        QCOMPARE(last->y() == hero->y(), twoColumns);
    }

    void theLastNight_data()
    {
        QTest::addColumn<int>("bps");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("fee");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<bool>("loss");
        QTest::addColumn<QString>("feeShown");
        // Rates are in hundredths of a percent and money is in cents, so −120 reads −1.20% and
        // −6000 reads −$60.00. The expected texts use the true minus sign, not a hyphen. A fee is
        // shown as money going out, so 1200 becomes −$12.00, while zero carries no sign.
        QTest::newRow("a loss") << -120 << -6000 << 0 << QStringLiteral("Last night −1.20% · −$60.00") << true
                                << QStringLiteral("$0.00");
        QTest::newRow("nothing is no loss") << 0 << 0 << 0 << QStringLiteral("Last night 0.00% · $0.00") << false
                                            << QStringLiteral("$0.00");
        QTest::newRow("a fee") << 42 << 2100 << 1200 << QStringLiteral("Last night +0.42% · +$21.00") << false
                               << QStringLiteral("−$12.00");
    }
    void theLastNight()
    {
        QFETCH(int, bps);
        QFETCH(int, result);
        QFETCH(int, fee);
        QFETCH(QString, chip);
        QFETCH(bool, loss);
        QFETCH(QString, feeShown);
        Json view = fixture();
        // Entry 0 is the newest night, the one that the chip and the last-night card describe, so
        // changing it alone is enough.
        view["nights"][0]["bps"] = bps;
        view["nights"][0]["resultCents"] = result;
        view["nights"][0]["feeCents"] = fee;
        auto page = shown(view);
        QCOMPARE(fitted(page.get(), "fund-last-night-text"), chip);
        auto* icon = page->findChild<IconGlyph*>(QStringLiteral("fund-last-night-icon"));
        // Only a loss gets the falling icon; a night with a result of zero shares the rising one
        // with a gain.
        QCOMPARE(icon->codePoint(), loss ? icons::trendingDown : icons::trendingUp);
        const VelkTheme& theme = themeOf(page.get());
        const QColor colour = page->findChild<FittedText*>(QStringLiteral("fund-last-night-text"))->colour();
        // Zero is told apart by colour instead: it keeps the plain text colour, and a gain or a
        // loss must not.
        QCOMPARE(colour == theme.scheme.onSurface, result == 0);
        QCOMPARE(fitted(page.get(), "fund-last-fee"), feeShown);
        // The view lists the newest night first but the chart runs from oldest to newest, so entry
        // 0 ends up as the last bar.
        QCOMPARE(page->findChild<FundBars*>(QStringLiteral("fund-bars"))->painter().model().values->back(), qint64(bps));
    }

    void withoutNightsThereIsNoChart()
    {
        Json view = fixture();
        // The list is present but empty. The card and the section must stay and say so, while the
        // chip, the chart and the month choice disappear.
        view["nights"] = Json::array();
        auto page = shown(view);
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("fund-last-night-chip")));
        // Looked up by type without a name, so a bar chart anywhere on the page would fail this.
        QVERIFY(!page->findChild<FundBars*>());
        auto* last = page->findChild<QWidget*>(QStringLiteral("fund-last-night"));
        QVERIFY(last->findChild<FundHeading*>()->title()->text() == QStringLiteral("No report yet"));
        QVERIFY(last->findChild<QLabel*>(QStringLiteral("fund-not-live")));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("fund-nights-empty"))->text(), FundNights::emptyText);
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("fund-nights-month")));
    }

    void theChartShowsTheLastThirtyNightsOldestFirst()
    {
        Json view = fixture();
        Json nights = Json::array();
        // Builds 31 nights, newest first, each with its day as its rate. Keeping the newest thirty
        // drops day 1, and turning them round puts 2 at the front and 31 at the back, so the
        // checks below catch both a wrong cut and a wrong order. The day is padded to two digits
        // to keep the date in ISO form.
        for (int day = 31; day >= 1; --day)
            nights.push_back({{"date", QStringLiteral("2025-12-%1").arg(day, 2, 10, QChar(u'0')).toStdString()},
                              {"bps", day}});
        view["nights"] = nights;
        auto page = shown(view);
        const auto& values = *page->findChild<FundBars*>()->painter().model().values;
        QCOMPARE(values.size(), size_t(30));
        QCOMPARE(values.front(), qint64(2));
        QCOMPARE(values.back(), qint64(31));
    }

    void moneyButtonsAndNotices_data()
    {
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<bool>("addEnabled");
        QTest::addColumn<QString>("addHint");
        QTest::addColumn<bool>("takeTappable");
        QTest::addColumn<bool>("takeLocked");
        QTest::addColumn<QString>("takeHint");
        QTest::addColumn<QStringList>("notices");
        // The unchanged view already has a refused transfer and waiting money, so two notices are
        // the starting point. The other rows name only what differs from it.
        QTest::newRow("nothing pending") << QByteArray("{}") << true << QString() << true << false << QString()
                                         << splitBar("fund-rejected|fund-waiting");
        // A pending transfer blocks a second one, and its notice takes the place of the one about
        // the refused transfer.
        QTest::newRow("a pending transfer")
            << QByteArray(R"({"deposit": {"id": "d9", "amountCents": 100000, "picture": "shot-9", "createdAt": 1767000000000}})")
            << false << QStringLiteral("one waits for Quenzar") << true << false << QString()
            << splitBar("fund-adding|fund-waiting");
        QTest::newRow("locked") << QByteArray(R"({"contract": {"canTakeOut": false}})") << true << QString() << false
                                << true << QStringLiteral("from 1 Mar 2026") << splitBar("fund-rejected|fund-waiting");
        // This request has no amount, which stands for everything and is shown as "All of it". The
        // button is then neither tappable nor locked, the one case here in which it is drawn
        // faint.
        QTest::newRow("asked already")
            << QByteArray(R"({"withdrawal": {"id": "w1", "dueOn": "2026-01-13", "createdAt": 1767000000000},
                            "lastRefusal": {"note": "The bank refused it."}})")
            << true << QString() << false << false << QStringLiteral("already asked")
            << splitBar("fund-rejected|fund-request|fund-refusal|fund-waiting");
    }
    void moneyButtonsAndNotices()
    {
        QFETCH(QByteArray, change);
        QFETCH(bool, addEnabled);
        QFETCH(QString, addHint);
        QFETCH(bool, takeTappable);
        QFETCH(bool, takeLocked);
        QFETCH(QString, takeHint);
        QFETCH(QStringList, notices);
        Json view = fixture();
        // A merge patch goes into nested objects member by member, so {"contract": {"canTakeOut":
        // false}} changes that one value and keeps the rest of the contract. An empty patch leaves
        // the view as it is.
        view.merge_patch(velk::models::decodeJson(change));
        auto page = shown(view);
        auto* add = page->findChild<FundButton*>(QStringLiteral("fund-add-money"));
        auto* take = page->findChild<FundButton*>(QStringLiteral("fund-take-out"));
        QCOMPARE(add->isEnabled(), addEnabled);
        QCOMPARE(add->options().hint, addHint);
        QCOMPARE(take->isEnabled(), takeTappable);
        QCOMPARE(take->options().locked, takeLocked);
        // Locked is drawn at full strength; only a button without an action is faint.
        QCOMPARE(take->opacity() == 1.0, takeTappable || takeLocked);
        QCOMPARE(take->options().hint, takeHint);
        // The notices present, top to bottom.
        QMap<int, QString> placed;
        // The map is keyed by the vertical position within the page, so its values come out from
        // top to bottom whatever the order of this list. Two notices at the same height would
        // overwrite one another and make the comparison come up short.
        for (const QString& key : {QStringLiteral("fund-adding"), QStringLiteral("fund-rejected"),
                                   QStringLiteral("fund-request"), QStringLiteral("fund-refusal"),
                                   QStringLiteral("fund-waiting")})
            if (QWidget* notice = page->findChild<QWidget*>(key))
                placed.insert(notice->mapTo(page.get(), QPoint()).y(), key);
        QCOMPARE(placed.values(), notices);
        if (QWidget* request = page->findChild<QWidget*>(QStringLiteral("fund-request")))
            QCOMPARE(fitted(request, "fund-request-amount"), QStringLiteral("All of it"));
        // Pressing the button must move the page's state to the add-money step at once, without
        // waiting for the service.
        if (addEnabled) {
            add->click();
            QCOMPARE(page->state().step(), FundStep::addMoney);
        }
    }

    void cancellingARequestAsksFirst()
    {
        Json view = fixture();
        view["withdrawal"] = {{"id", "w1"}, {"amountCents", 20000}, {"dueOn", "2026-01-13"}, {"createdAt", 1767000000000}};
        auto page = shown(view);
        QCOMPARE(fitted(page.get(), "fund-request-amount"), QStringLiteral("$200.00"));
        // From here on a view read returns no request, as the service would answer after a
        // cancellation. The page on screen still shows the request until it reads again, so its
        // disappearance at the end shows that confirming led to a new read.
        fund.serve(fixture());
        // Declining comes first, so the same request can be cancelled for real in the second
        // round, which also shows that declining left the button usable.
        for (const bool yes : {false, true}) {
            page->findChild<FundButton*>(QStringLiteral("fund-cancel-request"))->click();
            QDialog* dialog = nullptr;
            // The lookup is inside the retried condition because the dialog may not exist on the
            // first try; the pointer is set anew on each one.
            QTRY_VERIFY((dialog = page->findChild<QDialog*>()) && dialog->isVisible());
            dialog->findChild<QPushButton*>(yes ? QStringLiteral("fund-confirm") : QStringLiteral("confirm-action-cancel"))
                ->click();
            // The old dialog has to be gone before the next round, or the search there could find
            // it instead of the new one.
            QTRY_VERIFY(!page->findChild<QDialog*>());
            if (!yes)
                QVERIFY(posts().isEmpty());
        }
        QTRY_VERIFY(!page->findChild<QWidget*>(QStringLiteral("fund-request")));
        // One post after both rounds: the refusal sent nothing and the confirmation sent its
        // request once, with the id taken from the view.
        QCOMPARE(posts(), QList<QByteArray>({R"({"action":"take-out-cancel","id":"w1"})"}));
    }

    void nightWords_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("fee");
        QTest::addColumn<int>("payout");
        QTest::addColumn<QString>("shortForm");
        QTest::addColumn<QString>("longForm");
        // What the fee and the payout leave of the result has gone into the earlier loss: 12000 −
        // 2000 − 5000 leaves 5000, the $50.00 in the long form. In the next row 5000 − 2000 − 3000
        // leaves nothing, so the long form is empty.
        QTest::newRow("refilled first") << 12000 << 2000 << 5000 << QStringLiteral("Paid out $50.00")
                                        << QStringLiteral("$50.00 refilled the loss first");
        QTest::newRow("nothing refilled") << 5000 << 2000 << 3000 << QStringLiteral("Paid out $30.00") << QString();
        // With no fee and no payout the sign of the result decides the words: above zero it
        // refills, below zero it is a loss, and at zero only the short form has text.
        QTest::newRow("refill only") << 3000 << 0 << 0 << QStringLiteral("Refills the loss, no payout")
                                     << QStringLiteral("Refills the loss: no fee, no payout");
        QTest::newRow("a loss") << -2000 << 0 << 0 << QStringLiteral("No payout") << QStringLiteral("Loss: no payout");
        QTest::newRow("nothing") << 0 << 0 << 0 << QStringLiteral("No payout") << QString();
    }
    void nightWords()
    {
        QFETCH(int, result);
        QFETCH(int, fee);
        QFETCH(int, payout);
        velk::workspace::FundNight night;
        night.resultCents = result;
        night.feeCents = fee;
        night.payoutCents = payout;
        const FundNightWords words = fundNightWords(night);
        // QTEST takes the expected value from the data column of that name, which is why these two
        // columns are not fetched above.
        QTEST(words.shortForm, "shortForm");
        QTEST(words.longForm, "longForm");
    }

    void nightlyReportsByMonth()
    {
        auto page = shown(fixture());
        auto* month = page->findChild<QAbstractButton*>(QStringLiteral("fund-nights-month"));
        QVERIFY(month);
        QCOMPARE(month->toolTip(), QStringLiteral("Choose a month"));
        // The digit after the dash restricts the match to rows keyed by a date. Without a choice
        // the newest month is shown, here the three January nights.
        QCOMPARE(keysOf(page.get(), QStringLiteral("fund-night-2")),
                 splitBar("fund-night-2026-01-09|fund-night-2026-01-08|fund-night-2026-01-07"));
        // Newest first; only the older year's months carry the year.
        month->setFocus();
        // Opened from the keyboard, so the test also covers that the month control takes focus and
        // answers Return.
        QTest::keyClick(month, Qt::Key_Return);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = page->findChild<QMenu*>()) && menu->isVisible());
        QStringList names;
        for (QAction* action : menu->actions())
            names << action->text();
        QCOMPARE(names, splitBar("January|December 2025|November 2025"));
        // Entry 1 is December 2025, as the comparison of the names has just established.
        menu->actions().at(1)->trigger();
        QTRY_COMPARE(keysOf(page.get(), QStringLiteral("fund-night-2")),
                     splitBar("fund-night-2025-12-30|fund-night-2025-12-29"));

        // A reload that still has December keeps it; one without falls back to the newest.
        Json view = fixture();
        // The nights are 0 to 2 in January, 3 and 4 in December, and 5 in November. Removing 5
        // takes November away and leaves the chosen month untouched.
        view["nights"].erase(5);
        reload(*page, view);
        QCOMPARE(keysOf(page.get(), QStringLiteral("fund-night-2")).size(), 2);
        // The choice is held by the page as year and month, not by the dashboard, which is how it
        // outlives the rebuilding that a reload brings.
        QCOMPARE(page->nightsMonth(), std::optional<QString>(QStringLiteral("2025-12")));
        // The higher index goes first, because erasing 3 would move the other December night down
        // into its place.
        view["nights"].erase(4);
        view["nights"].erase(3);
        reload(*page, view);
        // Three rows again means January: the chosen month no longer has any nights.
        QCOMPARE(keysOf(page.get(), QStringLiteral("fund-night-2")).size(), 3);

        // A single month is a plain pill.
        view["nights"].erase(2);
        reload(*page, view);
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("fund-nights-month")));
        auto* nights = page->findChild<QWidget*>(QStringLiteral("fund-nights"));
        QCOMPARE(nights->findChild<FundPill*>()->text(), QStringLiteral("January"));
    }

    void theTableFromItsWidth()
    {
        auto page = shown(fixture(), 900);
        auto* body = page->findChild<FundNightsBody*>();
        for (const int width : {689, 690}) {
            // The limit applies to the body, but only the dashboard's width can be asked for. The
            // space between the two is taken as constant, so the dashboard is widened or narrowed
            // by what the body lacks, and the next line confirms that it worked out. The body
            // pointer is kept for both widths, so the switch has to happen inside the same widget.
            dashboardAt(*page, page->findChild<FundDashboard*>()->width() + width - body->width());
            QCOMPARE(body->width(), width);
            QCOMPARE(body->table(), width >= 690);
            QCOMPARE(bool(body->findChild<QWidget*>(QStringLiteral("fund-nights-table"))), width >= 690);
        }
        // The header names the fee share; the unpaid profit night notes "To be paid".
        auto* table = body->findChild<QWidget*>(QStringLiteral("fund-nights-table"));
        // The loop ended at 690, so the table exists here.
        QStringList headers;
        for (FundEyebrow* header : table->findChildren<FundEyebrow*>())
            headers << header->label()->text();
        // Either spelling passes, so the test does not depend on whether the label stores its
        // capitals or only draws them.
        QVERIFY(headers.contains(QStringLiteral("FEE 20%")) || headers.contains(QStringLiteral("Fee 20%")));
        auto* unpaid = table->findChild<QWidget*>(QStringLiteral("fund-night-2026-01-07"));
        QCOMPARE(unpaid->findChild<FundPill*>()->text(), QStringLiteral("To be paid"));
    }

    void listsOfMoney()
    {
        auto page = shown(fixture());
        // Four of the five confirmed transfers in the contract card.
        auto* contract = page->findChild<QWidget*>(QStringLiteral("fund-contract"));
        QCOMPARE(keysOf(contract, QStringLiteral("fund-contract-deposit-")),
                 splitBar("fund-contract-deposit-d5|fund-contract-deposit-d4|fund-contract-deposit-d3|fund-contract-deposit-d2"));
        // One is refused, so the deposits card lists them all.
        auto* deposits = page->findChild<QWidget*>(QStringLiteral("fund-deposits"));
        // The five confirmed transfers and the refused d6. The trailing dash in the prefix keeps
        // the card's own name, "fund-deposits", from matching.
        QCOMPARE(keysOf(deposits, QStringLiteral("fund-deposit-")).size(), 6);
        QCOMPARE(deposits->findChild<FundRow*>(QStringLiteral("fund-deposit-d6"))->detail()->text(),
                 QStringLiteral("Thu 5 Jun 2025 · The amount did not match."));
        QVERIFY(deposits->findChild<FundRow*>(QStringLiteral("fund-deposit-d5"))->detail()->text().endsWith(
            QStringLiteral(" · takes part from Sun 11 Jan")));

        // Five payouts: three and "Show all 5 payouts", all five after pressing it and a reload.
        auto* payouts = page->findChild<QWidget*>(QStringLiteral("fund-payouts"));
        QCOMPARE(keysOf(payouts, QStringLiteral("fund-payout-")).size(), 3);
        auto* all = payouts->findChild<QPushButton*>(QStringLiteral("fund-payouts-all"));
        QCOMPARE(all->text(), QStringLiteral("Show all 5 payouts"));
        all->click();
        settle();
        // The new view again has five payouts, so if the choice were lost with the old widgets the
        // list would fall back to three.
        reload(*page, fixture());
        // The earlier pointer belongs to the dashboard that the reload replaced.
        payouts = page->findChild<QWidget*>(QStringLiteral("fund-payouts"));
        QCOMPARE(keysOf(payouts, QStringLiteral("fund-payout-")).size(), 5);
        QVERIFY(!payouts->findChild<QPushButton*>(QStringLiteral("fund-payouts-all")));
        QCOMPARE(payouts->findChild<FundRow*>(QStringLiteral("fund-payout-p4"))->detail()->text(),
                 QStringLiteral("Remaining balance, to your bank QR"));
        QCOMPARE(payouts->findChild<FundRow*>(QStringLiteral("fund-payout-p5"))->detail()->text(), QStringLiteral("Profit"));
        // A payout marked as paid but without a date to show gets a dash after "Paid".
        QCOMPARE(payouts->findChild<FundRow*>(QStringLiteral("fund-payout-p5"))->findChild<FundPill*>()->text(),
                 QStringLiteral("Paid —"));

        // The entries: a correction in red, money taken out never coloured, other kinds left out.
        auto* entries = page->findChild<QWidget*>(QStringLiteral("fund-entries"));
        const QList<FundRow*> rows = entries->findChildren<FundRow*>();
        // The count proves that entries of other kinds are filtered out, and makes the fixed
        // positions used below valid.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0)->title()->text(), QStringLiteral("Correction · −$7.50"));
        QCOMPARE(rows.at(0)->title()->colour(), fundResultColor(page.get(), -750));
        // The plain text colour, in contrast to the correction above it: taking out one's own
        // money is not treated as a loss.
        QCOMPARE(rows.at(1)->title()->colour(), themeOf(page.get()).scheme.onSurface);
        // The dash stands where the other rows have their date.
        QVERIFY(rows.at(2)->detail()->text().startsWith(QStringLiteral("— · ")));

        // Three payouts exactly: no "Show all".
        Json three = fixture();
        // Erased from the back so that index 3 still means the fourth payout. Three is the most
        // that the short list shows, so nothing is left for a button to reveal.
        three["payouts"].erase(4);
        three["payouts"].erase(3);
        auto other = shown(three);
        QVERIFY(!other->findChild<QPushButton*>(QStringLiteral("fund-payouts-all")));
    }

    void theAgreedTerms()
    {
        for (const bool agreed : {true, false}) {
            Json view = fixture();
            if (!agreed)
                view["contract"].erase("termsAgreedAt");
            auto page = shown(view);
            // The task does not end until the dialog is closed, so it runs alongside the test
            // instead of being waited for here. Waiting for it after the click on close shows that
            // closing lets it finish.
            velk::testing::RunningTask reading(page->readTerms());
            QDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = page->findChild<QDialog*>(QStringLiteral("fund-agreed-terms"))) && dialog->isVisible());
            const QString version = dialog->findChild<QLabel*>(QStringLiteral("fund-agreed-version"))->text();
            QCOMPARE(version.startsWith(QStringLiteral("Version 3 of the terms.")), true);
            // Without a recorded time of agreement the version is still named, but the sentence
            // about agreeing has to be left out.
            QCOMPARE(version.contains(QStringLiteral("You agreed on ")), agreed);
            dialog->findChild<QPushButton*>(QStringLiteral("fund-agreed-close"))->click();
            QVERIFY(reading.wait());
        }
    }

    // Pictures to look at, when VELK_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        f.signIn();
        serve(fixture());
        for (const bool dark : {false, true}) {
            for (const int width : {1400, 900}) {
                QWidget window;
                // The theme is set on the window before the page is created inside it, so the page
                // finds its colours from the start. The window owns the page and both go at the
                // end of each round.
                applyVelkTheme(&window, velkTheme(dark, true));
                auto* page = new PrivateFundPage(*f.store, nullptr, {}, nullptr, nullptr, &window);
                auto* column = new QVBoxLayout(&window);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(page);
                window.resize(width, 1500);
                window.show();
                QTRY_VERIFY(page->findChild<FundDashboard*>());
                settle();
                // The wait above ends as soon as the dashboard exists; this one gives work that
                // arrives later, such as picture replies, time to reach the screen before the
                // grab.
                QTest::qWait(100);
                // Two themes and two widths give four pictures, with names such as
                // fund-dashboard-900-dark.
                velk::testing::saveScreenshot(window.grab().toImage(),
                                              QStringLiteral("fund-dashboard-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
            }
        }
    }

    void picturesAreReadOncePerId()
    {
        Json view = fixture();
        Json nights = Json::array();
        // 400 nights reach back from 9 January 2026 to 6 December 2024, which makes each rebuild a
        // large one. The rates cycle from −3 to 3, so losses, zeros and gains all occur.
        for (int i = 0; i < 400; ++i)
            nights.push_back({{"date", QDate(2026, 1, 9).addDays(-i).toString(Qt::ISODate).toStdString()},
                              {"bps", i % 7 - 3}, {"resultCents", (i % 7 - 3) * 100}});
        view["nights"] = nights;
        auto page = shown(view);
        // The first reads must have been answered before the rebuilds, so that these meet a
        // picture already fetched and not one still on its way.
        QTRY_VERIFY(page->findChild<FundThumb*>(QStringLiteral("fund-bank-qr"))->showing() != FundThumb::Showing::waiting);
        // Built again for a busy change or a section's choice: no picture is read again.
        page->refresh();
        page->refresh();
        settle();
        // Counted by id, since different pictures may each be read once. View reads go to the same
        // path and are told apart by the query value.
        QHash<QString, int> reads;
        for (const auto& request : f.fake.requestsTo("/api/fund"))
            if (request.queryValue(QStringLiteral("view")) == u"picture")
                ++reads[request.queryValue(QStringLiteral("id"))];
        // Without this the loop below would pass even if no picture had been asked for at all.
        QVERIFY(!reads.isEmpty());
        // The id is given as the message, so a failure names the picture that was read more than
        // once.
        for (auto it = reads.cbegin(); it != reads.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
    }

};

VELK_TEST_MAIN(TestFundDashboard)
#include "test_fund_dashboard.moc"
