/*
 * Turns the records of moved money into titled sections and rows for the dashboard and the ended
 * screen. A section wraps one child, most often a stack of rows, and each row gets a text, a
 * detail line and, where the record has one, a picture and a tap that opens it. The widgets are
 * built from the records once and do not update themselves; a change such as showing all payouts
 * is stored in the page and appears when the page builds them again. Taps go through a guarded
 * page pointer and carry their own copy of the record.
 */
#include "workspace/ui/private_fund_page/fund_ledger.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/private_fund_page/fund_notices.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/private_fund_widgets/fund_thumb.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPointer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// The default margins are zero, which replaces the margins the style would otherwise give a
// layout.
QVBoxLayout* ledgerColumn(QWidget* owner, int spacing, const QMargins& margins = {})
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    return column;
}

// The thumbnail of a row: the picture of `id`, or the empty dashed frame.
FundThumb* rowThumb(PrivateFundPage& page, const QString& id)
{
    FundThumbOptions options;
    options.width = 34;
    options.height = 44;
    options.radius = 5;
    options.icon = icons::image;
    options.fit = Qt::KeepAspectRatioByExpanding;
    // An empty id is not asked for at all; the thumbnail then gets no picture and falls back to
    // its frame.
    return new FundThumb(id.isEmpty() ? nullptr : page.state().picture(id), options);
}

} // namespace

QString fundPaidLabel(const workspace::FundPayout& payout)
{
    return payout.paid() ? QStringLiteral("Paid ") + workspace::fundMomentDay(payout.paidAt)
                         : QStringLiteral("To be paid");
}

std::vector<workspace::FundEntry> fundOtherEntries(const workspace::FundView& view)
{
    // Filtering keeps the view's order. fundEntries() relies on this choice of kinds, because it
    // labels whatever is neither a withdrawal nor a return as a correction.
    std::vector<workspace::FundEntry> shown;
    for (const workspace::FundEntry& entry : view.entries)
        if (entry.kind == u"correction" || entry.kind == u"withdrawal" || entry.kind == u"return")
            shown.push_back(entry);
    return shown;
}

// The card itself has no margins, so that the divider runs from edge to edge. The heading and the
// body bring their own 16 at the sides instead, which keeps their texts in line.
FundSection::FundSection(const QString& title, QWidget* child, QWidget* trailing, QWidget* parent) : QWidget(parent)
{
    auto* inside = new QWidget;
    QVBoxLayout* column = ledgerColumn(inside, 0);
    auto* heading = new QWidget;
    ledgerColumn(heading, 0, QMargins(16, 12, 16, 12))->addWidget(new FundHeading(title, trailing));
    column->addWidget(heading);
    column->addWidget(new FundLine);
    auto* body = new QWidget;
    ledgerColumn(body, 0, QMargins(16, 4, 16, 8))->addWidget(child);
    column->addWidget(body);
    ledgerColumn(this, 0)->addWidget(new FundCard(inside, QMargins(0, 0, 0, 0)));
}

QPushButton* fundShowAll(int count, const QString& noun, std::function<void()> action)
{
    auto* button = new QPushButton(QStringLiteral("Show all ") + QString::number(count) + u' ' + noun);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The Maximum policy stops the button from stretching beyond the width of its text in a wide
    // column.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QObject::connect(button, &QPushButton::clicked, button, std::move(action));
    return button;
}

// `expanded` is read now and written later by the button, so the variable behind it must live as
// long as the page does; a local one would dangle.
QWidget* fundPayouts(PrivateFundPage& page, const std::vector<workspace::FundPayout>& payouts, bool& expanded,
                     const QString& title)
{
    const qsizetype count = qsizetype(payouts.size());
    // Three payouts or fewer are shown whole. With four and `expanded` false, three rows appear
    // and the button reads "Show all 4 payouts".
    const qsizetype shown = expanded || count <= 3 ? count : 3;
    QList<QWidget*> rows;
    for (qsizetype i = 0; i < shown; ++i)
        rows << fundPayoutRow(page, payouts[size_t(i)]);
    auto* body = new QWidget;
    QVBoxLayout* column = ledgerColumn(body, 4);
    column->addWidget(new FundRows(rows));
    if (shown < count) {
        QPointer<PrivateFundPage> owner(&page);
        // A lambda cannot safely hold the reference parameter by value, so the address is taken.
        // The page is tested before the flag is written, because the flag is kept by the page and
        // goes with it.
        bool* flag = &expanded;
        QPushButton* all = fundShowAll(int(count), QStringLiteral("payouts"), [owner, flag] {
            if (!owner)
                return;
            *flag = true;
            // The number of rows was fixed when this section was built, so the new flag takes
            // effect only through a rebuild.
            owner->refresh();
        });
        all->setObjectName(QStringLiteral("fund-payouts-all"));
        column->addWidget(all, 0, Qt::AlignLeft);
    }
    auto* section = new FundSection(title.isEmpty() ? QStringLiteral("Payouts to your bank") : title, body);
    section->setObjectName(QStringLiteral("fund-payouts"));
    return section;
}

FundRow* fundPayoutRow(PrivateFundPage& page, const workspace::FundPayout& payout)
{
    // An unpaid payout counts as having no proof even if its record names a picture, so it gets
    // neither a thumbnail picture nor a tap.
    const QString proof = payout.paid() ? payout.picture.value_or(QString()) : QString();
    QString detail;
    const std::optional<QString> day =
        payout.reportDate ? std::optional<QString>(workspace::fundDay(payout.reportDate)) : std::nullopt;
    // The report day is added when it is known. A return has a fixed text without a day, and a
    // kind not named here reads as profit.
    if (payout.kind == u"withdrawal")
        detail = day ? QStringLiteral("Money you took out · report of ") + *day : QStringLiteral("Money you took out");
    else if (payout.kind == u"return")
        detail = QStringLiteral("Remaining balance, to your bank QR");
    else
        detail = day ? QStringLiteral("Report of ") + *day : QStringLiteral("Profit");
    FundRowOptions options;
    options.thumb = rowThumb(page, proof);
    options.pill = new FundPill(fundPaidLabel(payout), payout.paid() ? FundTone::ok : FundTone::due);
    if (!proof.isEmpty()) {
        QPointer<PrivateFundPage> owner(&page);
        // The payout is captured by value, because the list it came from may have been replaced by
        // the time of the tap.
        options.tap = [owner, payout] {
            if (owner)
                (void)owner->openPayout(payout);
        };
    }
    auto* row = new FundRow(fundMoney(payout.amountCents), detail, options);
    row->setObjectName(QStringLiteral("fund-payout-") + payout.id);
    return row;
}

FundRow* fundDepositRow(PrivateFundPage& page, const workspace::FundDeposit& deposit, const QString& today)
{
    // The day comes from the moment the transfer was created, not from the day it starts to count.
    const QString day = workspace::fundDay(workspace::fundDateOf(deposit.createdAt), true, true);
    // Both are "YYYY-MM-DD", so text order is day order.
    const bool later = deposit.countsFrom && *deposit.countsFrom > today;
    // Rejection is tested first, so a rejected transfer does not promise a day from which it takes
    // part. A start equal to today is not later: with today at 2025-03-10, a start of 2025-03-11
    // is announced and one of 2025-03-10 is not.
    QString detail;
    if (deposit.status == u"rejected")
        detail = day + (deposit.note.isEmpty() ? QStringLiteral(" · not confirmed") : QStringLiteral(" · ") + deposit.note);
    else if (later)
        detail = day + QStringLiteral(" · takes part from ") + workspace::fundDay(deposit.countsFrom);
    else
        detail = day;
    FundRowOptions options;
    options.thumb = rowThumb(page, deposit.picture);
    // A status other than confirmed or rejected shows as waiting, so a status this code does not
    // know is not presented as received money.
    if (deposit.status == u"confirmed")
        options.pill = new FundPill(QStringLiteral("Received"), FundTone::ok);
    else if (deposit.status == u"rejected")
        options.pill = new FundPill(QStringLiteral("Not confirmed"), FundTone::end);
    else
        options.pill = new FundPill(QStringLiteral("Waiting"), FundTone::wait);
    if (!deposit.picture.isEmpty()) {
        QPointer<PrivateFundPage> owner(&page);
        options.tap = [owner, deposit] {
            if (owner)
                (void)owner->openDeposit(deposit);
        };
    }
    auto* row = new FundRow(fundMoney(deposit.amountCents), detail, options);
    row->setObjectName(QStringLiteral("fund-deposit-") + deposit.id);
    return row;
}

QWidget* fundEntries(PrivateFundPage& page, const std::vector<workspace::FundEntry>& entries)
{
    QList<QWidget*> rows;
    for (const workspace::FundEntry& entry : entries) {
        // The last branch takes every remaining kind, so a new kind let through by
        // fundOtherEntries() needs its own label here.
        const QString label = entry.kind == u"withdrawal" ? QStringLiteral("Money taken out")
                              : entry.kind == u"return"   ? QStringLiteral("Returned to you")
                                                          : QStringLiteral("Correction");
        // The entry's own date comes first, then the day of its timestamp. A timestamp of zero or
        // less means no time, and the dash stays.
        QString day = QStringLiteral("—");
        if (entry.date)
            day = workspace::fundDay(entry.date, true, true);
        else if (entry.at > 0)
            day = workspace::fundDay(workspace::fundDateOf(entry.at), true, true);
        QStringList parts{day};
        if (!entry.note.isEmpty())
            parts << entry.note;
        parts << QStringLiteral("Balance after ") + fundMoney(entry.balanceAfterCents);
        FundRowOptions options;
        // Only a correction is good or bad news; money moved out is neither.
        if (entry.kind == u"correction")
            options.titleColour = fundResultColor(&page, entry.amountCents);
        rows << new FundRow(label + QStringLiteral(" · ") + fundMoney(entry.amountCents, true),
                            parts.join(QStringLiteral(" · ")), options);
    }
    auto* section = new FundSection(QStringLiteral("Money in and out"), new FundRows(rows));
    section->setObjectName(QStringLiteral("fund-entries"));
    return section;
}

QWidget* fundBankCard(PrivateFundPage& page, const std::optional<workspace::FundBank>& bank)
{
    // Without a saved bank the prompt takes the card's place, and is given the main step.
    if (!bank)
        return fundBankPrompt(page.state(), FundStep::main);
    const VelkTheme& theme = themeOf(&page);
    QPointer<PrivateFundPage> owner(&page);
    // A copy for the tap below, which can run after the caller's `bank` is gone.
    const workspace::FundBank saved = *bank;

    FundThumbOptions options;
    options.width = 70;
    options.height = 70;
    options.radius = 8;
    options.icon = icons::qrCode;
    options.key = QStringLiteral("fund-bank-qr");
    options.tap = [owner, saved] {
        if (owner)
            (void)owner->openBankQr(saved);
    };
    auto* thumb = new FundThumb(saved.picture.isEmpty() ? nullptr : page.state().picture(saved.picture), options);

    auto* words = new QWidget;
    QVBoxLayout* column = ledgerColumn(words, 2);
    column->addWidget(new FundEyebrow(QStringLiteral("Your bank QR"), 10));
    auto* name = new FundClampedText(saved.name, 2);
    name->setObjectName(QStringLiteral("fund-bank-name"));
    name->setFont(fundFont(theme, 14.5, 700));
    name->setColour(theme.scheme.onSurface);
    column->addWidget(name);
    QLabel* goes = plainLabel(QStringLiteral("Every payout goes here."));
    goes->setWordWrap(true);
    setTextColour(goes, fundMuted(theme));
    column->addWidget(goes);

    FundButtonOptions change;
    change.kind = FundButtonKind::ghost;
    change.small = true;
    // "Change" gets an action only while no request is running; the card is built again when that
    // changes.
    FundAction open;
    if (!page.state().busy())
        open = [owner] {
            if (owner)
                owner->state().openBank(FundStep::main);
        };
    auto* button = new FundButton(QStringLiteral("Change"), open, change);
    button->setObjectName(QStringLiteral("fund-bank-change"));

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(thumb, 0, Qt::AlignTop);
    row->addWidget(new FundEnds(words, button, 0.34, 10), 1);
    auto* card = new FundCard(content);
    card->setObjectName(QStringLiteral("fund-bank"));
    return card;
}

} // namespace velk::ui

#include "moc_fund_ledger.cpp"
