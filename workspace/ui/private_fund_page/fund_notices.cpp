/*
 * Assembles ready-made notice widgets out of a deposit record and the page state. The texts are
 * formatted once while building, so a changed record or state shows only when the caller builds
 * the notice again. Each function returns a widget without a parent, which the caller has to place
 * in a layout or delete. The page state is used in two ways: it supplies the shared picture read
 * for the thumbnail, and it receives the press that leads to the bank QR step.
 */
#include "workspace/ui/private_fund_page/fund_notices.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_thumb.h"
#include "workspace/ui/theme/icons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

QWidget* fundSentScreenshot(FundPageState& state, const workspace::FundDeposit& deposit, std::function<void()> open)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    FundThumbOptions options;
    options.width = 150;
    options.height = 200;
    options.radius = 10;
    options.icon = icons::image;
    options.tap = std::move(open);
    options.key = QStringLiteral("fund-sent-screenshot");
    // The state keeps one read per picture id, so building this card again reuses the bytes
    // already fetched or the request still running.
    column->addWidget(new FundThumb(state.picture(deposit.picture), options), 0, Qt::AlignHCenter);
    column->addWidget(new FundFit(new FundPill(QStringLiteral("Waiting for Quenzar to confirm"), FundTone::wait,
                                               icons::hourglass),
                                  Qt::AlignCenter));
    QLabel* sent = plainLabel(QStringLiteral("Screenshot sent"));
    sent->setAlignment(Qt::AlignHCenter);
    QFont heading = sent->font();
    heading.setPixelSize(17);
    heading.setWeight(QFont::ExtraBold);
    sent->setFont(heading);
    column->addWidget(sent);
    QLabel* when = plainLabel(QStringLiteral("Sent ") + workspace::fundMoment(deposit.createdAt)
                              + QStringLiteral(". Your balance appears as soon as Quenzar confirms the ")
                              + fundMoney(deposit.amountCents) + u'.');
    when->setObjectName(QStringLiteral("fund-sent-when"));
    when->setAlignment(Qt::AlignHCenter);
    when->setWordWrap(true);
    column->addWidget(when);
    return new FundCard(content, QMargins(22, 20, 22, 20));
}

FundAlert* fundRejected(const workspace::FundDeposit& deposit)
{
    // A note on the deposit replaces the whole standard sentence. Without one, the amount and the
    // day tell the member which transfer is meant.
    const QString text = !deposit.note.isEmpty()
        ? deposit.note
        : QStringLiteral("Quenzar could not confirm the ") + fundMoney(deposit.amountCents)
            + QStringLiteral(" you reported on ") + workspace::fundMomentDay(deposit.createdAt, true)
            + QStringLiteral(". Upload the transfer screenshot again.");
    auto* alert = new FundAlert(QStringLiteral("Your last screenshot was not confirmed"), text);
    alert->setObjectName(QStringLiteral("fund-rejected"));
    return alert;
}

QWidget* fundBankPrompt(FundPageState& state, FundStep after)
{
    auto* prompt = new QWidget;
    prompt->setObjectName(QStringLiteral("fund-bank-missing"));
    auto* column = new QVBoxLayout(prompt);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new FundWarn(icons::qrCode, {{QStringLiteral("Add your bank QR. "), true},
                                                   {QStringLiteral("Every payout goes there. Quenzar cannot pay you "
                                                                   "until it is saved."),
                                                    false}}));
    FundButtonOptions options;
    options.kind = FundButtonKind::ghost;
    options.icon = icons::qrCode;
    // The button keeps this action for later presses, when the page state may already be
    // destroyed. The guarded pointer is null by then and the press does nothing.
    QPointer<FundPageState> page(&state);
    FundAction add;
    // The busy flag is sampled here, once. A prompt built during an action keeps its empty action
    // after that action ends, so it has to be built again on changed() to become usable.
    if (!state.busy())
        add = [page, after] {
            if (page)
                page->openBank(after);
        };
    auto* button = new FundButton(QStringLiteral("Add bank QR"), add, options);
    button->setObjectName(QStringLiteral("fund-bank-change"));
    column->addWidget(button, 0, Qt::AlignLeft);
    return prompt;
}

} // namespace velk::ui
