// Adding money, taking money out and the ended programme over the real page,
// store and client against the loopback fake service, reached from the
// dashboard's buttons as a member reaches them.

#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/private_fund_page/fund_view_fixture.h"
#include "workspace/ui/private_fund_page/fund_ended.h"
#include "workspace/ui/private_fund_page/fund_money_sheets.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QVBoxLayout>

using velk::Json;
using velk::testing::ScriptedReply;
using namespace velk::ui;

namespace {

// A missing label gives "(none)", so the comparison fails with a readable value instead of
// crashing on a null pointer.
QString fitted(QWidget* place, const char* key)
{
    auto* text = place->findChild<FittedText*>(QString::fromLatin1(key));
    return text ? text->text() : QStringLiteral("(none)");
}

// Gives null when the page has no such button. Callers use the result unchecked, so the key must
// belong to the step being shown.
FundButton* button(QWidget* place, const char* key)
{
    return place->findChild<FundButton*>(QString::fromLatin1(key));
}

// Replaces the field's text as typing would, one edit.
void type(QWidget* place, const char* key, const QString& text)
{
    // The key names the whole FundField; the edit is reached through it. The field must be on the
    // page, as nothing checks the lookup.
    QLineEdit* edit = place->findChild<FundField*>(QString::fromLatin1(key))->edit();
    edit->selectAll();
    edit->insert(text);
}

// Cuts each run from "<" to the next ">", so "<b>3 months</b>" would read "3 months".
QString warnText(QWidget* place, const char* key)
{
    // The caution's bold pieces are marked up; the words are what counts.
    return place->findChild<FundWarn*>(QString::fromLatin1(key))->text()->text().remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

} // namespace

// Each test patches the fixture's programme as JSON, has the fund fixture show a page for it, and
// drives that page through widgets found by object name. Results are read back from the labels,
// from the page's state and from the posts the fake service recorded. The service starts once, and
// its data is reset before each test. Clicks that change the step or the choice are followed by
// settle(), and widgets are then looked up afresh.
class TestFundMoneySheets : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;
    // Built from f, so it has to stay declared after it: members are constructed in that order.
    velk::testing::FundViewFixture fund{f};

    // A running programme with `contract` and `rest` merged into the fixture's.
    static Json active(const QByteArray& contract, const QByteArray& rest = "{}")
    {
        Json view = velk::testing::fundActiveView();
        // A merge patch replaces the keys it names and removes those given as null, so {"bank":
        // null} leaves a contract without a bank. Other keys keep the fixture's values.
        view["contract"].merge_patch(velk::models::decodeJson(contract));
        // This patch works on the top level, for keys beside the contract such as "today" or
        // "rules". It comes second, so it would win if it named "contract" as well.
        view.merge_patch(velk::models::decodeJson(rest));
        return view;
    }

    // Opens a sheet by the dashboard button named in opener, which the view must therefore offer.
    // The page is settled before it is returned, so callers can look up the sheet's widgets at
    // once. The caller owns the page and keeps it alive while using them.
    std::unique_ptr<PrivateFundPage> sheet(const Json& view, const char* opener)
    {
        auto page = fund.shown(view, 800);
        button(page.get(), opener)->click();
        fund.settle();
        return page;
    }

    // An ended programme from the fixture's records with `contract` over its contract.
    static Json ended(const QByteArray& contract, const QByteArray& rest = "{}")
    {
        Json view = active(contract, rest);
        // Set after both patches, so neither can leave the programme in another state.
        view["state"] = "ended";
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts have "$10,001.00" and English month names, so the locale is fixed
        // instead of taken from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init()
    {
        // Qt Test runs init() before each data row too, so rows share no service data.
        f.reset();
        // Lifts a refusal that a test may have left behind by failing halfway.
        fund.refusePosts(std::nullopt);
    }

    void addAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<QString>("after");
        // Invested $10,000.00 with a maximum of $100,000.00.
        QTest::newRow("under a dollar") << QStringLiteral("0.99") << false << QStringLiteral("—");
        // $10,000.00 invested plus $1.00 gives $10,001.00; a dollar is the least that is accepted.
        QTest::newRow("a dollar") << QStringLiteral("1.00") << true << QStringLiteral("$10,001.00");
        // The room left is $100,000.00 less $10,000.00, so exactly $90,000 still passes and the
        // next row's extra cent does not.
        QTest::newRow("the maximum") << QStringLiteral("90000") << true << QStringLiteral("$100,000.00");
        QTest::newRow("a cent over") << QStringLiteral("90000.01") << false << QStringLiteral("—");
        // Money mode drops the letters and the field stays empty. That blocks Continue but is not
        // yet a wrong amount, so no message shows.
        QTest::newRow("no amount") << QStringLiteral("abc") << false << QStringLiteral("—");
    }
    void addAmounts()
    {
        QFETCH(QString, typed);
        QFETCH(bool, acceptable);
        QFETCH(QString, after);
        // 10000000 cents is the $100,000.00 maximum. The patch goes inside "rules" and leaves the
        // other rules alone.
        auto page = sheet(active("{}", R"({"rules": {"maximumCents": 10000000}})"), "fund-add-money");
        QCOMPARE(page->state().step(), FundStep::addMoney);
        auto* field = page->findChild<FundField*>(QStringLiteral("fund-add-amount"));
        QVERIFY(field->edit()->text().isEmpty());
        type(page.get(), "fund-add-amount", typed);
        // isVisibleTo() asks whether the message would show within its field, whatever the
        // window's own state. The text on the next line is compared in each row, even where the
        // message is hidden.
        QCOMPARE(field->message()->isVisibleTo(field), !acceptable && typed != u"abc");
        QCOMPARE(field->message()->text(), FundAddMoney::wrongAmount);
        QCOMPARE(fitted(page.get(), "fund-add-after"), after);
        // Ticking is needed as well.
        QVERIFY(!button(page.get(), "fund-add-continue")->isEnabled());
        page->findChild<FundTick*>(QStringLiteral("fund-add-tick"))->click();
        // With the tick given, the amount alone decides.
        QCOMPARE(button(page.get(), "fund-add-continue")->isEnabled(), acceptable);
    }

    void addingComesBackWithTheAmount()
    {
        // Three months from 30 November would be 30 February, so the date falls back to the
        // month's last day, 28 February 2025. The null removes lockUntil, leaving the date to be
        // worked out from today and lockMonths.
        auto page = sheet(active(R"({"lockMonths": 3, "lockUntil": null})", R"({"today": "2024-11-30"})"),
                          "fund-add-money");
        QCOMPARE(warnText(page.get(), "fund-add-dates"),
                 QStringLiteral("The 3 months start again. After adding, your money can be taken out from 28 Feb "
                                "2025."));
        type(page.get(), "fund-add-amount", QStringLiteral("1500.00"));
        page->findChild<FundTick*>(QStringLiteral("fund-add-tick"))->click();
        button(page.get(), "fund-add-continue")->click();
        fund.settle();
        QCOMPARE(page->state().step(), FundStep::addPayment);
        // The state keeps whole cents: 1500.00 becomes 150000.
        QCOMPARE(page->state().addCents(), qint64(150000));
        // Continue only moves to the payment step; nothing has been sent to the service yet.
        QVERIFY(fund.posts().isEmpty());
        page->findChild<QAbstractButton*>(QStringLiteral("fund-back"))->click();
        fund.settle();
        // The text is written again from the stored cents, so "1500.00" comes back as "1500".
        QCOMPARE(page->findChild<FundField*>(QStringLiteral("fund-add-amount"))->edit()->text(), QStringLiteral("1500"));
        // The amount survives going back but the consent does not: the member has to tick again.
        QVERIFY(!page->findChild<FundTick*>(QStringLiteral("fund-add-tick"))->ticked());
        // Cents appear when they are not zero, padded to two digits: 150005 gives 1500.05.
        QCOMPARE(fundTyped(150005), QStringLiteral("1500.05"));
    }

    void takeOutAmounts_data()
    {
        QTest::addColumn<QByteArray>("contract");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stays");
        QTest::addColumn<bool>("acceptable");
        // Balance and invested amount are equal here, so taking out $15,000 of $20,000 leaves
        // exactly the $5,000 minimum.
        const QByteArray even = R"({"balanceCents": 2000000, "investedCents": 2000000, "minimumCents": 500000})";
        // After losses the balance is $6,000 against $10,000 invested. What stays invested shrinks
        // in proportion to the balance: taking $3,000 is half, so half of $10,000 stays, which is
        // the $5,000 minimum.
        const QByteArray after = R"({"balanceCents": 600000, "investedCents": 1000000, "minimumCents": 500000})";
        QTest::newRow("even, the limit") << even << QStringLiteral("15000") << QStringLiteral("$5,000.00") << true;
        QTest::newRow("even, a cent over") << even << QStringLiteral("15000.01") << QStringLiteral("—") << false;
        QTest::newRow("after losses, the limit") << after << QStringLiteral("3000") << QStringLiteral("$5,000.00") << true;
        QTest::newRow("after losses, over") << after << QStringLiteral("3000.01") << QStringLiteral("—") << false;
        // Taking the full balance as a typed amount would leave nothing invested, below the
        // minimum, so it is refused; the All choice is the way to do that.
        QTest::newRow("the whole balance") << after << QStringLiteral("6000") << QStringLiteral("—") << false;
        QTest::newRow("nothing") << after << QStringLiteral("0") << QStringLiteral("—") << false;
    }
    void takeOutAmounts()
    {
        QFETCH(QByteArray, contract);
        QFETCH(QString, typed);
        QFETCH(bool, acceptable);
        auto page = sheet(active(contract), "fund-take-out");
        QCOMPARE(page->state().step(), FundStep::takeOut);
        type(page.get(), "fund-take-amount", typed);
        // QTEST reads the expected value from the row's "stays" column itself, which is why it is
        // not fetched above.
        QTEST(fitted(page.get(), "fund-take-stays"), "stays");
        auto* field = page->findChild<FundField*>(QStringLiteral("fund-take-amount"));
        QCOMPARE(field->message()->text(), QStringLiteral("At least $5,000 must stay invested, or choose All."));
        // Unlike the message on the adding sheet, this one shows for accepted amounts as well, as
        // a standing rule.
        QCOMPARE(field->message()->isVisibleTo(field), true);
        QCOMPARE(button(page.get(), "fund-take-send")->isEnabled(), acceptable);
    }

    void takeOutChoosingAndSending()
    {
        // Five days of notice from 29 December cross the year's end: 29 + 5 is 34, less December's
        // 31 days gives 3 January.
        auto page = sheet(active(R"({"noticeDays": 5})", R"({"today": "2024-12-29"})"), "fund-take-out");
        QCOMPARE(fitted(page.get(), "fund-take-due"), QStringLiteral("Fri 3 Jan 2025"));
        type(page.get(), "fund-take-amount", QStringLiteral("1200"));
        // Each half is a button that says whether it is chosen, and answers the keyboard.
        auto* all = page->findChild<QAbstractButton*>(QStringLiteral("fund-take-all"));
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(all);
        QVERIFY(reading->state().checkable);
        QVERIFY(!reading->state().checked);
        all->setFocus();
        QTest::keyClick(all, Qt::Key_Return);
        fund.settle();
        // Choosing All takes the amount field off the sheet. The widgets below are looked up again
        // by name, because the earlier pointers may no longer be the ones on the page.
        QVERIFY(!page->findChild<FundField*>(QStringLiteral("fund-take-amount")));
        QCOMPARE(fitted(page.get(), "fund-take-stays"), QStringLiteral("$0.00"));
        QVERIFY(QAccessible::queryAccessibleInterface(page->findChild<QAbstractButton*>(QStringLiteral("fund-take-all")))
                    ->state()
                    .checked);
        page->findChild<QAbstractButton*>(QStringLiteral("fund-take-part"))->click();
        fund.settle();
        // The typed part outlives the switch to All and back, though its field was gone in
        // between.
        QCOMPARE(page->findChild<FundField*>(QStringLiteral("fund-take-amount"))->edit()->text(), QStringLiteral("1200"));

        // A refusal keeps the sheet, the choice and the amount.
        fund.refusePosts(ScriptedReply::json(400, R"({"error": "Not now."})"));
        button(page.get(), "fund-take-send")->click();
        // The reply arrives through the event loop, so this waits for the request to end before
        // the sheet is checked.
        QTRY_VERIFY(!page->state().busy());
        fund.settle();
        QCOMPARE(page->state().step(), FundStep::takeOut);
        QVERIFY(page->findChild<FundAlert*>(QStringLiteral("fund-problem")));
        QCOMPARE(page->findChild<FundField*>(QStringLiteral("fund-take-amount"))->edit()->text(), QStringLiteral("1200"));
        fund.refusePosts(std::nullopt);
        button(page.get(), "fund-take-send")->click();
        QTRY_COMPARE(page->state().step(), FundStep::main);
        // The last post is the second send, after the refusal was lifted. The body is compared
        // byte for byte, so key order and spacing count; $1,200 goes out as 120000 cents.
        QCOMPARE(fund.posts().last(), QByteArray(R"({"action":"take-out","everything":false,"amountCents":120000})"));
    }

    void takeOutNeedsABankAndTheLockOver_data()
    {
        QTest::addColumn<QByteArray>("contract");
        QTest::newRow("no bank") << QByteArray(R"({"bank": null})");
        QTest::newRow("locked") << QByteArray(R"({"canTakeOut": false})");
    }
    void takeOutNeedsABankAndTheLockOver()
    {
        QFETCH(QByteArray, contract);
        auto page = fund.shown(active(contract), 800);
        // Sets the step on the state directly, so the sheet's own guards are tested without
        // relying on a dashboard button.
        page->state().go(FundStep::takeOut);
        fund.settle();
        // All needs no amount, so a missing one cannot be what disables Send.
        page->findChild<QAbstractButton*>(QStringLiteral("fund-take-all"))->click();
        fund.settle();
        FundButton* send = button(page.get(), "fund-take-send");
        QVERIFY(!send->isEnabled());
        QCOMPARE(send->opacity(), 0.45);
        // The row is recognised by the key in its patch. Each reason must show its own notice and
        // not the other's.
        const bool locked = contract.contains("canTakeOut");
        QCOMPARE(bool(page->findChild<FundAlert*>(QStringLiteral("fund-take-locked"))), locked);
        QCOMPARE(bool(page->findChild<QWidget*>(QStringLiteral("fund-bank-missing"))), !locked);
        // The row's name becomes part of the picture's name: "no bank" gives
        // fund-take-out-no-bank.
        velk::testing::saveScreenshot(page->grab().toImage(), QStringLiteral("fund-take-out-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    void endedReasons_data()
    {
        QTest::addColumn<QByteArray>("contract");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("period");
        // 1500 basis points read as 15%, and 2000000 cents as $20,000.00.
        QTest::newRow("loss limit") << QByteArray(R"({"endReason": "loss_limit", "lossLimitBps": 1500,
                                                    "endedInvestedCents": 2000000, "startedOn": "2025-02-03", "endedOn": "2025-06-09"})")
                                    << QStringLiteral("The loss passed 15% of your invested amount ($20,000.00), so "
                                                      "the contract ended as the terms say.")
                                    << QStringLiteral("Private fund · 3 Feb 2025 to 9 Jun 2025");
        // A reason without a sentence of its own, here "sold", gets the general one. With no end
        // day the period shows the start alone.
        QTest::newRow("only started") << QByteArray(R"({"endReason": "sold", "startedOn": "2025-02-03"})")
                                      << QStringLiteral("This contract has ended.")
                                      << QStringLiteral("Private fund · 3 Feb 2025");
        // The null removes the start day, and the period shrinks to the bare title with no
        // separator.
        QTest::newRow("no days") << QByteArray(R"({"endReason": "exit", "startedOn": null})")
                                 << QStringLiteral("You took all of the money out, so the contract ended.")
                                 << QStringLiteral("Private fund");
    }
    void endedReasons()
    {
        QFETCH(QByteArray, contract);
        QFETCH(QString, why);
        QFETCH(QString, period);
        auto page = fund.shown(ended(contract));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("fund-ended-why"))->text(), why);
        auto* summary = page->findChild<QWidget*>(QStringLiteral("fund-ended"));
        // Both sides are lowered, so the eyebrow's capitals do not matter here.
        QCOMPARE(summary->findChild<FundEyebrow*>()->label()->text().toLower(), period.toLower());
    }

    void endedPayoutsAndFigures()
    {
        // "owner" with a return: that payout comes back; money taken out stays among the payouts.
        auto page = fund.shown(ended(R"({"endReason": "owner", "endedBalanceCents": 900000})"));
        auto* returned = page->findChild<QWidget*>(QStringLiteral("fund-returned"));
        QVERIFY(returned->findChild<FundRow*>(QStringLiteral("fund-payout-p4")));
        auto* payouts = page->findChild<QWidget*>(QStringLiteral("fund-payouts"));
        QVERIFY(!payouts->findChild<FundRow*>(QStringLiteral("fund-payout-p4")));
        // Expands the list before p3 is looked for; the section is then found again, as the click
        // may have replaced it.
        page->findChild<QPushButton*>(QStringLiteral("fund-payouts-all"))->click();
        fund.settle();
        payouts = page->findChild<QWidget*>(QStringLiteral("fund-payouts"));
        QVERIFY(payouts->findChild<FundRow*>(QStringLiteral("fund-payout-p3")));
        QCOMPARE(fitted(page.get(), "fund-ended-balance"), QStringLiteral("$9,000.00"));
        velk::testing::saveScreenshot(page->grab().toImage(), QStringLiteral("fund-ended"));

        // With nothing but the contract: the summary, the whole contract and "Apply again".
        Json bare{{"state", "ended"}, {"contract", {{"investedCents", 700000}, {"balanceCents", 650000}}}};
        auto other = fund.shown(bare);
        QList<QString> keys;
        QWidget* first = other->findChild<QWidget*>(QStringLiteral("fund-ended"));
        QWidget* column = first->parentWidget();
        // Only the column's direct children count as sections; names nested deeper are left out.
        for (QWidget* child : column->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->objectName().isEmpty() && child->isVisibleTo(column))
                keys << child->objectName();
        QVERIFY(keys.contains(QStringLiteral("fund-ended")));
        QVERIFY(keys.contains(QStringLiteral("fund-whole")));
        QVERIFY(keys.contains(QStringLiteral("fund-apply-again")));
        // A section without records must be absent altogether, not merely hidden or empty.
        for (const char* absent : {"fund-returned", "fund-nights", "fund-payouts", "fund-deposits", "fund-entries",
                                   "fund-ended-terms"})
            QVERIFY2(!other->findChild<QWidget*>(QString::fromLatin1(absent)), absent);
        QStringList whole;
        for (FundKv* row : other->findChild<QWidget*>(QStringLiteral("fund-whole"))->findChildren<FundKv*>())
            whole << row->findChild<FittedText*>()->text();
        // The contract gives only 700000 invested and 650000 balance; the figure between them has
        // no source and reads $0.00.
        QCOMPARE(whole, QStringList({QStringLiteral("$7,000.00"), QStringLiteral("$0.00"), QStringLiteral("$6,500.00")}));
        button(other.get(), "fund-apply-again")->click();
        QCOMPARE(other->state().step(), FundStep::apply);
    }
};

VELK_TEST_MAIN(TestFundMoneySheets)
#include "test_fund_money_sheets.moc"
