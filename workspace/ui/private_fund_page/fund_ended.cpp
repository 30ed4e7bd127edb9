/*
 * Builds the screen shown once a contract has ended, as a flat list of widgets from top to bottom
 * that the caller lays out. The summary card comes first, and blocks without data, such as nights
 * or deposits, are left out. The payout that gave the money back is looked up once and then steers
 * three places: its own section, the closing figure and the list of other payouts. Button and row
 * actions hold a guarded pointer to the page, because a tap can come after the page is gone.
 */
#include "workspace/ui/private_fund_page/fund_ended.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/private_fund_page/fund_dashboard.h"
#include "workspace/ui/private_fund_page/fund_ledger.h"
#include "workspace/ui/private_fund_page/fund_nights.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// Prefers the amount recorded when the contract ended and falls back to the running amount when
// none was recorded. The loss sentence and the whole-contract figures share this, so they agree
// with each other.
qint64 investedAtTheEnd(const workspace::FundContract& contract)
{
    return contract.endedInvestedCents.value_or(contract.investedCents);
}

// Same fallback as for the invested amount. A recorded zero counts as recorded, so it is shown as
// zero and does not give way to the running balance.
qint64 balanceAtTheEnd(const workspace::FundContract& contract)
{
    return contract.endedBalanceCents.value_or(contract.balanceCents);
}

QVBoxLayout* endedColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The contract's end in one card: the period beside a pill, the closing balance in large type and
// the reason. The caller owns the card, which has no parent yet.
QWidget* summary(PrivateFundPage& page, const workspace::FundContract& contract)
{
    const VelkTheme& theme = themeOf(&page);
    auto* content = new QWidget;
    QVBoxLayout* column = endedColumn(content, 6);
    column->addWidget(new FundWrapEnds(new FundEyebrow(fundEndedPeriod(contract), 11),
                                       new FundPill(QStringLiteral("Contract ended"), FundTone::end), 12, 10));
    column->addSpacing(6);
    QLabel* label = plainLabel(QStringLiteral("Balance at the end"));
    setTextColour(label, fundMuted(theme));
    column->addWidget(label);
    FittedText* balance = fundFittedText(fundMoney(balanceAtTheEnd(contract)), fundFont(theme, 30, 800),
                                         theme.scheme.onSurface);
    balance->setObjectName(QStringLiteral("fund-ended-balance"));
    column->addWidget(balance);
    QLabel* why = plainLabel(fundEndReason(contract));
    why->setObjectName(QStringLiteral("fund-ended-why"));
    why->setWordWrap(true);
    setTextColour(why, fundMuted(theme));
    column->addWidget(why);
    auto* card = new FundCard(content, QMargins(20, 18, 20, 18));
    card->setObjectName(QStringLiteral("fund-ended"));
    return card;
}

} // namespace

QString fundEndedPeriod(const workspace::FundContract& contract)
{
    // Collects the days that are known, so one day alone is shown without " to " and with neither
    // day the bare title remains.
    QStringList days;
    if (contract.startedOn)
        days << workspace::fundLongDay(*contract.startedOn);
    if (contract.endedOn)
        days << workspace::fundLongDay(*contract.endedOn);
    return days.isEmpty() ? QStringLiteral("Private fund")
                          : QStringLiteral("Private fund · ") + days.join(QStringLiteral(" to "));
}

QString fundEndReason(const workspace::FundContract& contract)
{
    // A missing reason becomes an empty string, which matches none of the cases and ends, like an
    // unknown reason, in the general sentence.
    const QString reason = contract.endReason.value_or(QString());
    if (reason == u"loss_limit")
        return QStringLiteral("The loss passed ") + workspace::fundShare(contract.lossLimitBps)
             + QStringLiteral(" of your invested amount (") + fundMoney(investedAtTheEnd(contract))
             + QStringLiteral("), so the contract ended as the terms say.");
    if (reason == u"exit")
        return QStringLiteral("You took all of the money out, so the contract ended.");
    if (reason == u"owner")
        return QStringLiteral("The contract was ended by Quenzar.");
    return QStringLiteral("This contract has ended.");
}

std::optional<workspace::FundPayout> fundReturnedPayout(const workspace::FundView& view)
{
    // A payout of kind "return" wins wherever it stands in the list. Only when there is none, and
    // the member left by taking everything out, does the first withdrawal in the view's order
    // count as the returned money.
    for (const workspace::FundPayout& payout : view.payouts)
        if (payout.kind == u"return")
            return payout;
    if (view.contract && view.contract->endReason == u"exit")
        for (const workspace::FundPayout& payout : view.payouts)
            if (payout.kind == u"withdrawal")
                return payout;
    return std::nullopt;
}

QList<QWidget*> fundEndedViews(PrivateFundPage& page, const workspace::FundView& view)
{
    const VelkTheme& theme = themeOf(&page);
    // The view must hold a contract here, since it is read without a test.
    const workspace::FundContract& contract = *view.contract;
    QPointer<PrivateFundPage> owner(&page);
    QList<QWidget*> views{summary(page, contract)};

    const std::optional<workspace::FundPayout> returned = fundReturnedPayout(view);
    if (returned) {
        auto* section = new FundSection(QStringLiteral("Returned to you"), fundPayoutRow(page, *returned));
        section->setObjectName(QStringLiteral("fund-returned"));
        views << section;
    }

    // Counts confirmed transfers alone. With 100000 and 50000 cents confirmed and 20000 rejected,
    // the sum is 150000.
    qint64 putIn = 0;
    for (const workspace::FundDeposit& deposit : view.deposits)
        if (deposit.status == u"confirmed")
            putIn += deposit.amountCents;
    auto* whole = new QWidget;
    QVBoxLayout* wholeColumn = endedColumn(whole, 4);
    wholeColumn->addWidget(new FundEyebrow(QStringLiteral("Over the whole contract"), 10));
    // Without a confirmed transfer the invested amount at the end stands in for the sum, and
    // without a returned payout the closing balance stands in for the amount returned.
    wholeColumn->addWidget(new FundRows(
        {new FundKv(QStringLiteral("Money you put in"), fundMoney(putIn >= 1 ? putIn : investedAtTheEnd(contract))),
         new FundKv(QStringLiteral("Profit paid to you"), fundMoney(contract.paidCents)),
         new FundKv(QStringLiteral("Returned at the end"),
                    fundMoney(returned ? returned->amountCents : balanceAtTheEnd(contract)))}));
    auto* wholeCard = new FundCard(whole);
    wholeCard->setObjectName(QStringLiteral("fund-whole"));
    views << wholeCard;

    if (!view.nights.empty())
        views << new FundNights(page, view, page.nightsMonth());
    // The returned payout already has its own section above, so it is taken out by id to avoid
    // listing it twice. When it was found under neither rule, all payouts stay in this list.
    std::vector<workspace::FundPayout> others;
    for (const workspace::FundPayout& payout : view.payouts)
        if (!returned || payout.id != returned->id)
            others.push_back(payout);
    if (!others.empty())
        views << fundPayouts(page, others, page.payoutsExpanded(), QStringLiteral("Payouts to your bank"));
    if (!view.deposits.empty()) {
        QList<QWidget*> rows;
        for (const workspace::FundDeposit& deposit : view.deposits)
            rows << fundDepositRow(page, deposit, view.today);
        auto* section = new FundSection(QStringLiteral("Money you put in"), new FundRows(rows));
        section->setObjectName(QStringLiteral("fund-deposits"));
        views << section;
    }
    const std::vector<workspace::FundEntry> entries = fundOtherEntries(view);
    if (!entries.empty())
        views << fundEntries(page, entries);
    if (view.terms) {
        FundKvOptions read;
        read.valueColour = theme.scheme.primary;
        read.valueKey = QStringLiteral("fund-read-terms");
        read.tap = [owner] {
            if (owner)
                (void)owner->readTerms();
        };
        auto* terms = new FundCard(new FundKv(QStringLiteral("Terms you agreed to"), QStringLiteral("Read"), read));
        terms->setObjectName(QStringLiteral("fund-ended-terms"));
        views << terms;
    }
    if (FundButton* chat = page.chatButton())
        views << chat;
    FundButtonOptions again;
    again.kind = FundButtonKind::ghost;
    again.icon = icons::refreshCw;
    // While the page is busy the action stays empty, so the button is built without anything to
    // run.
    FundAction apply;
    if (!page.state().busy())
        apply = [owner] {
            if (owner)
                owner->openApply();
        };
    auto* button = new FundButton(QStringLiteral("Apply again"), apply, again);
    button->setObjectName(QStringLiteral("fund-apply-again"));
    views << button;
    return views;
}

} // namespace velk::ui
