// The payment screens of the private-fund page: the first payment of the
// state "deposit" and the payment of an amount added to a running contract.

#include "workspace/ui/private_fund_page/private_fund_page.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/private_fund_page/fund_notices.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <QCoroSignal>

namespace velk::ui {

namespace {

// The save button and the full-size view both use this name, so the QR is saved under the same
// name from either place.
const QString payQrName = QStringLiteral("quenzar-fund-qr");

// The QR's side: 42 % of the card's inner width, kept between 84 and 132.
class PayQrCard final : public QWidget {
public:
    // The first fit works with whatever width the widget has before a layout has run; resizeEvent
    // puts it right once the card gets its real width.
    PayQrCard(FundThumb* thumb, QWidget* column) : _thumb(thumb)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        row->addWidget(thumb, 0, Qt::AlignTop);
        row->addWidget(column, 1);
        fit(width());
    }

protected:
    void resizeEvent(QResizeEvent*) override { fit(width()); }

private:
    // The side depends on the width alone, so a height change that follows from resizing the thumb
    // gives the same side again and the layout settles.
    void fit(int width)
    {
        // The product is cut to a whole number before it is clamped. A width of 250 gives 105, 180
        // gives 75 and is raised to 84, and 400 gives 168 and is lowered to 132.
        const int side = std::clamp(int(width * 0.42), 84, 132);
        _thumb->setFixedSize(side, side);
    }
    // Adding the thumb to the row makes this card its parent, so the card's widget tree deletes it
    // and this pointer is not to be deleted by hand.
    FundThumb* _thumb;
};

} // namespace

// Builds the cards that both payment screens share, in the order they are shown: the amount, then
// where to pay, then the steps. The cards have no parent yet; they get one when frame() adds them
// to its column. The upload button is not among them, because each caller adds it to its own
// bottom list.
QList<QWidget*> PrivateFundPage::_paymentParts(qint64 amountCents, bool approved, const std::optional<workspace::FundPay>& pay)
{
    const VelkTheme& theme = themeOf(this);
    QList<QWidget*> parts;

    auto* amountBox = new QWidget;
    auto* amountColumn = new QVBoxLayout(amountBox);
    amountColumn->setContentsMargins(0, 0, 0, 0);
    amountColumn->setSpacing(6);
    amountColumn->addWidget(new FundEyebrow(QStringLiteral("Amount to transfer"), 10));
    QFont amountFont = fundFont(theme, 30, 800);
    FittedText* amount = fundFittedText(fundMoney(amountCents), amountFont, theme.scheme.onSurface);
    amount->setObjectName(QStringLiteral("fund-pay-amount"));
    amountColumn->addWidget(amount);
    // The first payment passes true here and a payment of added money passes false, so the pill
    // appears on the first payment alone.
    if (approved) {
        auto* pill = new FundPill(QStringLiteral("Approved"), FundTone::ok, icons::check);
        pill->setObjectName(QStringLiteral("fund-pay-approved"));
        parts << new FundCard(new FundEnds(amountBox, pill, 0.4, 10));
    } else {
        parts << new FundCard(amountBox);
    }

    // Without payment details the list ends after two cards. The steps are left out as well, and
    // both callers then offer the chat button in place of the upload button.
    if (!pay) {
        QLabel* missing = plainLabel(QStringLiteral("Quenzar has not entered where to pay yet. Ask in chat."));
        missing->setObjectName(QStringLiteral("fund-pay-missing"));
        missing->setWordWrap(true);
        setTextColour(missing, fundMuted(theme));
        parts << new FundCard(missing);
        return parts;
    }

    FundThumbOptions qr;
    qr.icon = icons::qrCode;
    qr.key = QStringLiteral("fund-pay-qr");
    // The tap comes after this method has returned, so the lambda holds its own copy of the
    // details instead of the reference. The discarded task is no loss: a QCoro task starts at once
    // and runs on by itself.
    qr.tap = [this, pay = *pay, amountCents] { (void)openPayQr(pay, amountCents); };
    auto* thumb = new FundThumb(_state.picture(pay->picture), qr);
    auto* column = new QWidget;
    auto* facts = new QVBoxLayout(column);
    facts->setContentsMargins(0, 0, 0, 0);
    facts->setSpacing(6);
    facts->addWidget(new FundEyebrow(QStringLiteral("Transfer to"), 10));
    QLabel* account = plainLabel(pay->accountName);
    account->setObjectName(QStringLiteral("fund-pay-account"));
    account->setWordWrap(true);
    account->setFont(fundFont(theme, 15.5, 800));
    setTextColour(account, theme.scheme.onSurface);
    facts->addWidget(account);
    // An empty bank name leaves out the line, just as openPayQr leaves out its row.
    if (!pay->bankName.isEmpty()) {
        QLabel* bank = plainLabel(pay->bankName);
        bank->setObjectName(QStringLiteral("fund-pay-bank"));
        bank->setWordWrap(true);
        bank->setFont(fundFont(theme, 13.5, 400));
        setTextColour(bank, theme.scheme.onSurface);
        facts->addWidget(bank);
    }
    QLabel* scan = plainLabel(QStringLiteral("Scan in your bank app, or save the QR and open it there."));
    scan->setWordWrap(true);
    setTextColour(scan, fundMuted(theme));
    facts->addWidget(scan);
    FundButtonOptions small;
    small.kind = FundButtonKind::ghost;
    small.small = true;
    auto* save = new FundButton(QStringLiteral("Save QR"), [this, pay = *pay] { (void)savePayQr(pay); }, small);
    save->setObjectName(QStringLiteral("fund-save-qr"));
    facts->addWidget(save, 0, Qt::AlignLeft);
    facts->addStretch(1);
    parts << new FundCard(new PayQrCard(thumb, column));

    auto* steps = new QWidget;
    auto* stepColumn = new QVBoxLayout(steps);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(12);
    // The sentence formats the same cents as the amount card above, so the two figures cannot
    // differ.
    stepColumn->addWidget(new FundNumbered(1, QStringLiteral("Transfer exactly ") + fundMoney(amountCents),
                                           QStringLiteral("From your own bank account.")));
    stepColumn->addWidget(new FundNumbered(2, QStringLiteral("Upload the transfer screenshot"),
                                           QStringLiteral("Your balance appears when Quenzar confirms it.")));
    parts << new FundCard(steps);
    return parts;
}

// Both screens send through this one button. The amount and kind are fixed when the button is
// built, so a tap sends the amount that its own screen showed. For kind, sendScreenshot tests for
// "add" and treats any other text as the first payment.
FundButton* PrivateFundPage::uploadButton(qint64 amountCents, const QString& kind)
{
    FundButtonOptions options;
    options.icon = icons::arrowUpRight;
    options.busy = _state.busy();
    auto* upload = new FundButton(QStringLiteral("Upload transfer screenshot"),
                                  [this, amountCents, kind] { (void)sendScreenshot(amountCents, kind); }, options);
    upload->setObjectName(QStringLiteral("fund-upload"));
    return upload;
}

// Shows one of two screens, depending on whether a deposit is already reported. Without one it
// asks for the payment, with the last rejected deposit above it if there is one; with one it shows
// the sent screenshot and offers to send another.
QWidget* PrivateFundPage::_deposit(const workspace::FundView& view, const QList<QWidget*>& leading)
{
    const qint64 planned = view.contract ? view.contract->plannedCents : 0;
    QList<QWidget*> children = leading;
    QList<QWidget*> bottom;
    if (!view.deposit) {
        if (const std::optional<workspace::FundDeposit> rejected = view.rejected())
            children << fundRejected(*rejected);
        children << _paymentParts(planned, true, view.pay);
        // There is nothing to transfer to without payment details, so no upload is offered.
        // chatButton() returns null when chatting is not possible, and the screen then simply has
        // no button.
        if (!view.pay) {
            if (FundButton* open = chatButton())
                children << open;
        } else {
            bottom << uploadButton(planned, QStringLiteral("first"));
        }
    } else {
        // The copy goes into the tap's lambda, which outlives this call and must not hold on to
        // the view.
        const workspace::FundDeposit deposit = *view.deposit;
        children << fundSentScreenshot(_state, deposit, [this, deposit] { (void)openDeposit(deposit); });
        FundButtonOptions options;
        options.kind = FundButtonKind::ghost;
        options.icon = icons::refreshCw;
        options.busy = _state.busy();
        // The new screenshot is sent with the planned amount of the contract and the kind "first",
        // not with the amount of the deposit that is already there.
        auto* again = new FundButton(QStringLiteral("Send a different screenshot"),
                                     [this, planned] { (void)sendScreenshot(planned, QStringLiteral("first")); }, options);
        again->setObjectName(QStringLiteral("fund-upload-again"));
        children << again;
        if (FundButton* open = chatButton())
            children << open;
        // The prompt stays on this screen until the contract has a bank QR; a missing contract
        // counts as having none.
        if (!view.contract || !view.contract->bank)
            children << fundBankPrompt(_state, FundStep::main);
    }
    // The empty third value means no back button, and 4 is the position frame() hands to the step
    // line. The apply, waiting and terms screens pass 1, 2 and 3.
    return frame({children, QStringLiteral("Payment"), {}, bottom, 4});
}

// The amount comes from the page state, where the add-money sheet's choice is kept. This payment
// is no part of the numbered path, so no step line is passed.
QWidget* PrivateFundPage::_addPayment(const workspace::FundView& view, const QList<QWidget*>& leading)
{
    const qint64 cents = _state.addCents();
    QList<QWidget*> children = leading + _paymentParts(cents, false, view.pay);
    QList<QWidget*> bottom;
    if (!view.pay) {
        if (FundButton* open = chatButton())
            children << open;
    } else {
        bottom << uploadButton(cents, QStringLiteral("add"));
    }
    // Going back reopens the amount sheet. Its own fields were cleared when its step was left, so
    // screen() fills the amount in again from addCents(), while the tick for having understood
    // starts empty.
    return frame({children, QStringLiteral("Payment"), [this] { _state.go(FundStep::addMoney); }, bottom});
}

// Picks a picture, then reports the payment with it. The kind is taken by value because the
// coroutine is still running after the button's lambda has returned.
QCoro::Task<void> PrivateFundPage::sendScreenshot(qint64 amountCents, QString kind)
{
    const QPointer<PrivateFundPage> self(this);
    // The payment sheet that asked: a screenshot prepared after the member
    // left it (or the page) is sent for nothing.
    const quint64 sheet = _state.sheet();
    try {
        QCoro::Task<std::optional<FundPicture>> picking = _state.pickPrepared(this);
        const std::optional<FundPicture> picture = co_await std::move(picking);
        // self is tested first, since the tests after it read members of the page. Closing the
        // picker without a choice gives no picture and ends here quietly.
        if (!self || !picture || !isVisible() || _state.sheet() != sheet)
            co_return;
        const QByteArray base64 = picture->base64();
        QCoro::Task<std::optional<Json>> acting = _state.act(
            kind == u"add" ? workspace::fundAddDepositBody(amountCents, base64)
                           : workspace::fundFirstDepositBody(amountCents, base64),
            FundStep::main);
        // Nothing of the page is used after this wait, so self needs no second test.
        co_await std::move(acting);
    } catch (...) {
        // Refusals and picture failures show as the page's problem.
    }
}

// Waits for the QR picture if it is still being read, saves it, and tells the member the outcome
// in a snack bar.
QCoro::Task<void> PrivateFundPage::savePayQr(workspace::FundPay pay)
{
    const QPointer<PrivateFundPage> self(this);
    // This shared pointer keeps the read alive while the coroutine waits for its signal, even if
    // the page lets go of it.
    const std::shared_ptr<FundPictureRead> read = _state.picture(pay.picture);
    // A finished read may have sent its signal already, and waiting for it then might never end,
    // so the wait is skipped.
    if (read && !read->finished())
        co_await qCoro(read.get(), &FundPictureRead::done);
    if (!self)
        co_return;
    QString message;
    // A missing read and a read without a result get the same message, and the saver is not
    // called.
    if (!read || !read->result()) {
        message = QStringLiteral("The QR could not be read. Refresh the page and try again.");
    } else {
        try {
            QCoro::Task<QString> saving = _saver->save(this, *read->result(), payQrName, std::nullopt);
            message = co_await std::move(saving);
        } catch (...) {
            message = QStringLiteral("The QR could not be saved.");
        }
        // Saving waits too, so the page may have gone in the meantime; the snack bar below needs
        // it alive.
        if (!self)
            co_return;
    }
    // A saver that returns an empty text asks for no message, and none is shown.
    if (!message.isEmpty())
        VelkSnackBar::show(this, message, 2000, nullptr);
}

// Shows the QR large, with account, bank and amount beneath it, so the member can compare them
// with what the bank app reads.
QCoro::Task<void> PrivateFundPage::openPayQr(workspace::FundPay pay, qint64 amountCents)
{
    FundPictureViewOptions options;
    options.title = QStringLiteral("Scan to pay");
    options.saveLabel = QStringLiteral("Save QR");
    options.fileName = payQrName;
    options.code = true;
    options.rows = {{QStringLiteral("Transfer to"), pay.accountName}};
    if (!pay.bankName.isEmpty())
        options.rows.push_back({QStringLiteral("Bank"), pay.bankName});
    options.rows.push_back({QStringLiteral("Amount"), fundMoney(amountCents)});
    QCoro::Task<void> shown = showFundPicture(this, _state.picture(pay.picture), *_saver, std::move(options));
    co_await std::move(shown);
}

} // namespace velk::ui
