#pragma once

// The broker review of one request: the account, the market, the reviewed
// plan, how long the review still holds, the member's acceptance and the
// confirm button. It shows a TerminalReview and asks the page to confirm; it
// sends nothing itself. While a confirmation is being sent, Escape and the
// window's close do nothing.

#include "app/accounts/account_api.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velk::app {

class TerminalReview;

namespace review_dialog_keys {
inline constexpr const char* title = "review-title";
inline constexpr const char* account = "review-account";
inline constexpr const char* market = "review-market";
inline constexpr const char* planLine = "review-plan-line";
inline constexpr const char* countdown = "review-countdown";
inline constexpr const char* acceptance = "review-acceptance";
inline constexpr const char* error = "review-error";
inline constexpr const char* back = "review-back";
inline constexpr const char* confirm = "review-confirm";
} // namespace review_dialog_keys

class TerminalReviewDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int dialogWidth = 480;
    static inline const QString expiredSentence =
        QStringLiteral("Review expired. Cancel and prepare a fresh broker review.");

    // `review` is owned by the dialog from here on; `currency` is the account
    // totals' currency text.
    TerminalReviewDialog(VelkAccount account, TerminalReview* review, QString currency, QWidget* parent = nullptr);

    TerminalReview* review() const;
    // The nine plan lines, in order.
    QList<QLabel*> planLines() const { return _plan; }

    void refresh();

Q_SIGNALS:
    // The confirm button was pressed.
    void confirmRequested();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    VelkAccount _account;
    QPointer<TerminalReview> _review;
    QString _currency;
    bool _close = false;
    QLabel* _countdown = nullptr;
    QList<QLabel*> _plan;
    QCheckBox* _acceptance = nullptr;
    QLabel* _error = nullptr;
    QPushButton* _back = nullptr;
    QPushButton* _confirm = nullptr;
};

} // namespace velk::app
