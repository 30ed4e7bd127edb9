/*
 * Collects a phone number, a Telegram name and an amount, and offers a send button that matches
 * what is typed. Each edit writes its text into _texts and calls follow(), which marks wrong
 * fields and builds a new button. sendable() decides whether that button gets an action, by
 * testing the three texts, the limits in _rules and the page's busy state. Sending itself is left
 * to the page through sendApplication().
 */
#include "workspace/ui/private_fund_page/fund_apply.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velk::ui {

// Fills the fields from the texts passed in, so a form created with earlier entries starts with
// them. _bottom is created without a parent and is not placed in this form's column; it is the
// separate holder for the send button.
FundApply::FundApply(PrivateFundPage& page, const workspace::FundRules& rules, FundApplyTexts& texts,
                     QWidget* parent)
    : QWidget(parent), _page(page), _rules(rules), _texts(texts), _bottom(new QWidget)
{
    setObjectName(QStringLiteral("fund-apply-form"));
    FundFieldOptions phone;
    phone.hint = QStringLiteral("+855 12 345 678");
    phone.accepted = QStringLiteral("[0-9+ ()-]");
    phone.maxLength = 24;
    phone.message = phoneMessage;
    _phone = new FundField(QStringLiteral("fund-apply-phone"), QStringLiteral("Phone number"), _texts.phone,
                           [this](const QString& now) {
                               // The text is stored before follow() runs, because the checks read
                               // _texts and not the fields. The other two fields keep the same
                               // order.
                               _texts.phone = now;
                               follow();
                           },
                           phone);
    _phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    FundFieldOptions telegram;
    telegram.hint = QStringLiteral("@name");
    telegram.maxLength = 33;
    telegram.message = telegramMessage;
    _telegram = new FundField(QStringLiteral("fund-apply-telegram"), QStringLiteral("Telegram"), _texts.telegram,
                              [this](const QString& now) {
                                  _texts.telegram = now;
                                  follow();
                              },
                              telegram);
    _telegram->edit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    FundFieldOptions amount;
    amount.money = true;
    // The minimum in the help line comes from the same rule that sendable() tests, so the two
    // cannot disagree. follow() later reuses this text.
    amount.message = QStringLiteral("From ") + fundRoundMoney(_rules.minimumCents)
                     + QStringLiteral(". You can add more later.");
    _amount = new FundField(QStringLiteral("fund-apply-amount"), QStringLiteral("Amount you want to invest"),
                            _texts.amount,
                            [this](const QString& now) {
                                _texts.amount = now;
                                follow();
                            },
                            amount);

    auto* fields = new QWidget;
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(14);
    for (FundField* field : {_phone, _telegram, _amount})
        fieldColumn->addWidget(field);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new FundCard(fields));
    // The sentence is chosen once, when the form is created; a later change of canChat() does not
    // alter it.
    auto* privacy = new FundNote(icons::lock, page.canChat()
                                                  ? QStringLiteral("Sending opens a chat with the Founder. Only Quenzar "
                                                                   "sees your phone number and Telegram.")
                                                  : QStringLiteral("Only Quenzar sees your phone number and Telegram."));
    privacy->setObjectName(QStringLiteral("fund-apply-privacy"));
    column->addWidget(privacy);
    column->addWidget(new FundNote(icons::info, QStringLiteral("Applying is not a payment. You pay only after you are "
                                                               "approved and have agreed to the terms.")));
    auto* bottomColumn = new QVBoxLayout(_bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    // Comes last because follow() uses all three fields and _bottom. It also creates the first
    // send button.
    follow();
}

// Returns the amount in cents only when everything is acceptable, so a value means the form can be
// sent right now. Both limits are inclusive: with a minimum of 50,000 cents, 49,999 gives none and
// 50,000 passes. Text that does not parse as money gives none as well, and so does a busy page.
std::optional<qint64> FundApply::sendable() const
{
    const std::optional<qint64> cents = workspace::fundCentsOf(_texts.amount);
    const bool amountOk = cents && *cents >= _rules.minimumCents && *cents <= _rules.maximumCents;
    if (!amountOk || !workspace::fundPhoneValid(_texts.phone) || !workspace::fundTelegramValid(_texts.telegram)
        || _page.state().busy())
        return std::nullopt;
    return cents;
}

void FundApply::follow()
{
    // Empty fields never show a red message; the amount's help line always shows.
    const auto wrong = [](const QString& text, bool acceptable) { return !text.trimmed().isEmpty() && !acceptable; };
    const std::optional<qint64> cents = workspace::fundCentsOf(_texts.amount);
    _phone->setMessage(phoneMessage, wrong(_texts.phone, workspace::fundPhoneValid(_texts.phone)), true);
    _telegram->setMessage(telegramMessage, wrong(_texts.telegram, workspace::fundTelegramValid(_texts.telegram)),
                          true);
    // Passes the field's own text back, so only the error mark changes. The range test repeats the
    // one in sendable(), and the two have to stay the same, or an amount could look right while
    // the button has no action.
    _amount->setMessage(_amount->message()->text(),
                        wrong(_texts.amount, cents && *cents >= _rules.minimumCents && *cents <= _rules.maximumCents),
                        false);

    const std::optional<qint64> send = sendable();
    FundAction action;
    // The checked amount is copied into the action, so the button sends exactly the value it was
    // built for. A later edit replaces the button and does not change this one. When sendable()
    // gives none, the action stays empty.
    if (send)
        action = [page = &_page, amount = *send] { (void)page->sendApplication(amount); };
    FundButtonOptions options;
    options.busy = _page.state().busy();
    auto* button = new FundButton(QStringLiteral("Send application"), action, options);
    button->setObjectName(QStringLiteral("fund-apply-send"));
    // A new button is built on each call because its action and busy look are given to the
    // constructor. The swap puts it into _bottom in place of the one held in _send.
    fundSwapButton(_bottom, _send, button);
}

} // namespace velk::ui

#include "moc_fund_apply.cpp"
