#pragma once

// The one page of the private-fund programme: it reads the member's fund
// view, sends the fund's actions, and draws the screen of the fund state or
// of the step the member opened, inside the page's frame (header with back,
// title and the read-again button, the applicant's step line, the problem
// alert, then the screen). Built from the state on every change.

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/private_fund_page/fund_apply.h"
#include "workspace/ui/private_fund_page/fund_bank_qr.h"
#include "workspace/ui/private_fund_page/fund_money_sheets.h"
#include "workspace/ui/private_fund_page/fund_page_state.h"
#include "workspace/ui/private_fund_widgets/fund_picture_view.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace velk::chat {
class ChatController;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// What a screen puts in the frame.
struct FundFrame {
    QList<QWidget*> children;
    QString title;
    std::function<void()> back;
    QList<QWidget*> bottom;
    std::optional<int> path; // the applicant's step, 1 to 4
    // The header offers the chat with the founder.
    bool chat = false;
    // A screen across the whole width that brings its own header; the
    // children, header row and step line are not drawn then.
    QWidget* wide = nullptr;
};

// The phone shell's navigation bar under the screens that ask for it.
using FundNavigation = std::function<QWidget*(QWidget* context)>;

class PrivateFundPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 580;

    inline static const QString chatLabel = QStringLiteral("Open chat with the Founder");

    // Without `chat` the page takes the controller of the chat scope it sits
    // in. `navigation` belongs to the phone layout, which this build does
    // not draw. `files` chooses pictures (the system's dialogs when none);
    // `saver` saves them (the device's save dialog when none).
    explicit PrivateFundPage(workspace::VelkStore& store, chat::ChatController* chat = nullptr,
                             FundNavigation navigation = {}, PresetFileDialogs* files = nullptr,
                             FundPictureSaver* saver = nullptr, QWidget* parent = nullptr);
    ~PrivateFundPage() override;

    FundPageState& state() { return _state; }
    workspace::VelkStore* store() const { return _state.store(); }
    FundPictureSaver& saver() const { return *_saver; }

    // The page's own controller, else the one of its chat scope.
    chat::ChatController* chat() const;
    // A view with a founder, and a controller whose chat is enabled.
    bool canChat() const;
    // "Open chat with the Founder" (key "fund-open-chat"), or none when the
    // chat cannot be offered.
    FundButton* chatButton(bool primary = false);
    // The direct chat with the programme's founder.
    void openChat();
    // The viewer of the member's transfer screenshot.
    QCoro::Task<void> openDeposit(workspace::FundDeposit deposit);
    // The viewer of a payout's proof; nothing without a picture.
    QCoro::Task<void> openPayout(workspace::FundPayout payout);
    // The saved bank QR large, with the name on it.
    QCoro::Task<void> openBankQr(workspace::FundBank bank);
    // The terms the member agreed to, in a dialog; nothing without terms.
    QCoro::Task<void> readTerms();
    // Asks first; only on yes the take-out request is cancelled.
    QCoro::Task<void> cancelTakeOut(workspace::FundWithdrawal withdrawal);
    // "Add money" and "Take money out" for a running programme.
    QList<FundButton*> moneyButtons(const workspace::FundView& view);
    // The chat and read-again icons of a screen that brings its own header.
    QWidget* flatActions(bool chat = true);
    // Asks to take money out: all of it, or `amountCents`; a refusal keeps
    // the sheet with its choice and amount.
    QCoro::Task<void> takeOut(bool everything, qint64 amountCents);
    // The application form, empty.
    void openApply();
    // Builds the screen again from the state (a section's own choice changed).
    void refresh() { rebuild(); }
    // What the member chose in the running programme's lists, kept while
    // its screens show: the month of the nightly reports and whether every
    // payout is listed.
    std::optional<QString>& nightsMonth() { return _nightsMonth; }
    bool& payoutsExpanded() { return _payoutsExpanded; }
    // Sends the application typed in the form; its texts stay when it fails.
    QCoro::Task<void> sendApplication(qint64 amountCents);
    // Picks and prepares a transfer screenshot, then reports the transfer of
    // `kind` "first" or "add".
    QCoro::Task<void> sendScreenshot(qint64 amountCents, QString kind);
    // Saves the programme's payment QR; the outcome shows in a snack bar.
    QCoro::Task<void> savePayQr(workspace::FundPay pay);
    // The payment QR large, with where and how much to pay.
    QCoro::Task<void> openPayQr(workspace::FundPay pay, qint64 amountCents);
    // Chooses the bank QR picture; a cancelled or failed pick keeps the earlier one.
    QCoro::Task<void> pickBankPicture();
    // Saves the bank QR and returns to the step the sheet was opened from.
    QCoro::Task<void> saveBank(QString name, QByteArray picture);
    // Agrees to the terms of `version`, the one shown at the tap.
    QCoro::Task<void> agreeToTerms(qint64 version);
    // Asks first; only on yes the application is withdrawn.
    QCoro::Task<void> withdrawApplication(workspace::FundApplication application);

    // The frame around a screen.
    QWidget* frame(const FundFrame& frame);
    // The centred muted line of an empty state (key "fund-line").
    QWidget* _calm(const QString& text);
    // Leaves the page: the shell's back action when the page is one of its
    // extra pages, else the route holding it is popped.
    void leave();
    // A yes/no question over the page: "Keep it" answers no, and so does
    // closing it.
    QCoro::Task<bool> _confirm(QString title, QString body, QString action);

protected:
    void applyTheme() override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    QWidget* build();
    // The screen of a step, or of the fund state on the main step.
    QWidget* screen(const QList<QWidget*>& leading);
    // The invitation to apply (also after a declined application).
    QWidget* _locked(const workspace::FundView& view, const QList<QWidget*>& leading);
    // The waiting screen of an application being read.
    QWidget* _applied(const workspace::FundView& view, const QList<QWidget*>& leading);
    // The application form.
    QWidget* _apply(const workspace::FundView& view, const QList<QWidget*>& leading);
    // The first payment, and the payment of an added amount.
    QWidget* _deposit(const workspace::FundView& view, const QList<QWidget*>& leading);
    QWidget* _addPayment(const workspace::FundView& view, const QList<QWidget*>& leading);
    // The amount, where to pay and the two steps of paying.
    QList<QWidget*> _paymentParts(qint64 amountCents, bool approved, const std::optional<workspace::FundPay>& pay);
    FundButton* uploadButton(qint64 amountCents, const QString& kind);
    // The terms to agree to, or the note that they are not published.
    QWidget* _terms(const workspace::FundView& view, const QList<QWidget*>& leading);
    // Follows the controller of the chat scope while the page has none.
    void takeScopeChat();

    FundPageState _state;
    // The form's texts outlive the rebuilt screens, so typing and a failed
    // send keep them.
    FundApplyTexts _applyTexts;
    // The terms' tick, kept over rebuilds and a refused agree while the state
    // stays "terms".
    bool _termsTicked = false;
    // The money sheets' amounts and choices while their steps show.
    FundAddChoice _add;
    FundTakeChoice _take;
    std::optional<QString> _nightsMonth;
    bool _payoutsExpanded = false;
    // The bank QR sheet's name and picture while its step shows.
    FundBankChoice _bank;
    QPointer<chat::ChatController> _chat;
    QPointer<chat::ChatController> _scopeChat;
    QMetaObject::Connection _scopeChatChanged;
    std::unique_ptr<FundPictureSaver> _ownSaver;
    FundPictureSaver* _saver;
    QScrollArea* _scroll;
};

} // namespace velk::ui
