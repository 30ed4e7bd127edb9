/*
 * Builds a window-modal dialog around one TerminalReview and keeps its controls in step with it.
 * The constructor writes the account, market and plan once from the review's intent; refresh()
 * then redraws what can change, namely the countdown, tick, error and buttons, each time the
 * review emits changed. Input flows the other way: the tick goes into the review, and the confirm
 * button becomes a signal for the owner. Each way the member can dismiss the dialog checks
 * submitting() first, while the review itself can end it through closeRequested.
 */
#include "app/terminal_ui/terminal_review_dialog.h"

#include "app/terminal_ui/terminal_page_state.h"
#include "app/terminal_ui/terminal_parts.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::app {

namespace {
namespace review_parts {

// The match is exact and case-sensitive; a missing or non-text action counts as an order. The
// answer picks the title, the ticket number on the market line, the acceptance sentence and the
// confirm label.
bool closing(const Json& input)
{
    const Json& action = account_api::member(input, "action");
    return action.is_string() && action.get_ref<const std::string&>() == "close";
}

QString sideOf(const Json& input)
{
    const Json& side = account_api::member(input, "side");
    return side.is_string() ? models::qText(side.get_ref<const std::string&>()) : QString();
}

} // namespace review_parts
} // namespace

namespace review_keys = review_dialog_keys;

TerminalReviewDialog::TerminalReviewDialog(VelkAccount account, TerminalReview* review, QString currency,
                                           QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr), _account(std::move(account)), _review(review),
      _currency(std::move(currency))
{
    using namespace terminal_parts;
    using account_api::member;
    // Qt parentage is the ownership: the review is deleted with the dialog. _review is a QPointer,
    // so it turns null if the review goes earlier, which is why the handlers test it.
    review->setParent(this);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(dialogWidth);
    const ui::VelkTheme& theme = ui::themeOf(parent);
    ui::applyVelkTheme(this, theme);
    // Appended to the current stylesheet, since setStyleSheet() alone would replace whatever the
    // dialog already carries.
    setStyleSheet(styleSheet()
                  + QStringLiteral("\nQLabel, QCheckBox { color: %1; }").arg(theme.ink().name(QColor::HexArgb)));

    const Json& input = review->intent().input();
    const Json& plan = review->intent().plan();
    const bool close = review_parts::closing(input);
    _close = close;
    // A side of "buy" gives "Review buy order".
    const QString title = close ? QStringLiteral("Review position close")
                                : u"Review " + review_parts::sideOf(input) + u" order";
    setWindowTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(12);
    QLabel* heading = textLine(title, ui::velkFont(theme, 19, 700), pageInk, this);
    heading->setObjectName(QLatin1String(review_keys::title));
    column->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"
                                         " QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget(scroll);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    // The content's layout has to be set before setWidget(), or the scroll area will not show it;
    // rows added to that layout later are still picked up.
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Read from the member, because the account parameter was already moved from in the
    // initialiser list.
    QLabel* accountLine = textLine(_account.broker() + u" \u00B7 " + _account.login() + u'\n' + _account.server(),
                                   ui::velkFont(theme, 14, 700), pageInk, content);
    accountLine->setObjectName(QLatin1String(review_keys::account));
    body->addWidget(accountLine);
    // The symbol comes from the request but the volume from the reviewed plan. A close of 0.5 lots
    // with ticket 1234 reads "EURUSD · 0.5 lots · #1234".
    QString market = receivedText(member(input, "symbol")) + u" \u00B7 " + receivedText(member(plan, "volume"))
                     + u" lots";
    if (close) {
        market += u" \u00B7 #" + receivedText(member(member(input, "position"), "ticket"));
    }
    QLabel* marketLine = textLine(market, ui::velkFont(theme, 13, 600), quietInk, content);
    marketLine->setObjectName(QLatin1String(review_keys::market));
    body->addWidget(marketLine);
    body->addSpacing(4);

    // The order here is the order planLines() returns. The keys serve both as lookup names in the
    // plan and as the visible captions.
    const char* planKeys[] = {"entry", "stop", "target", "risk", "reward", "margin", "spread", "commission",
                              "slippage"};
    for (const char* key : planKeys) {
        QString line = QLatin1String(key) + u": " + receivedText(member(plan, key));
        // Compared as a string_view because == between two const char pointers would compare
        // addresses, not text.
        const std::string_view name(key);
        // Only these four get the currency: with USD, a risk of 25 reads "risk: 25 USD" while an
        // entry of 1.1 reads "entry: 1.1". A missing value still keeps its line, as a dash, so the
        // count stays at nine.
        if (name == "risk" || name == "reward" || name == "margin" || name == "commission") {
            line += u' ' + _currency;
        }
        QLabel* planLine = textLine(line, ui::velkFont(theme, 13, 500), pageInk, content);
        planLine->setObjectName(QLatin1String(review_keys::planLine));
        body->addWidget(planLine);
        _plan.append(planLine);
    }
    body->addSpacing(4);

    _countdown = textLine(QString(), ui::velkFont(theme, 13, 600), ui::accent::blue, content);
    _countdown->setObjectName(QLatin1String(review_keys::countdown));
    body->addWidget(_countdown);
    _acceptance = new QCheckBox(close ? QStringLiteral("I reviewed this live position and accept closing it.")
                                      : QStringLiteral("I reviewed the account, live prices and risk and accept this "
                                                       "real order."),
                                content);
    _acceptance->setObjectName(QLatin1String(review_keys::acceptance));
    body->addWidget(_acceptance);
    _error = textLine(QString(), ui::velkFont(theme, 13, 500), errorInk, content);
    _error->setObjectName(QLatin1String(review_keys::error));
    body->addWidget(_error);
    body->addStretch(1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _back = new QPushButton(QStringLiteral("Back to ticket"), this);
    _back->setObjectName(QLatin1String(review_keys::back));
    // Without autoDefault on either button, QDialog has no default button to press when Enter is
    // hit elsewhere in the dialog, so Enter there cannot confirm.
    _back->setAutoDefault(false);
    _confirm = new QPushButton(this);
    _confirm->setObjectName(QLatin1String(review_keys::confirm));
    _confirm->setAutoDefault(false);
    ui::setButtonKind(_confirm, ui::ButtonKind::filled);
    actions->addWidget(_back);
    actions->addWidget(_confirm);
    column->addLayout(actions);

    // The review holds the real acceptance; the explicit refresh() then sets the box back to what
    // the review reports, even if it did not take the tick.
    connect(_acceptance, &QCheckBox::toggled, this, [this](bool ticked) {
        if (_review) {
            _review->setAccepted(ticked);
        }
        refresh();
    });
    // done() does not pass through the reject() override, so the submitting check has to be
    // repeated here.
    connect(_back, &QPushButton::clicked, this, [this] {
        if (!_review || !_review->submitting()) {
            done(QDialog::Rejected);
        }
    });
    // Checked again at the click, since the button's enabled state dates from the last refresh()
    // and the review may have expired since.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (_review && _review->confirmable()) {
            Q_EMIT confirmRequested();
        }
    });
    // The dialog has no timer of its own, so the countdown moves only when the review emits
    // changed.
    connect(review, &TerminalReview::changed, this, [this] { refresh(); });
    // Closing through done() skips the submitting guard in reject(), so the review can end the
    // dialog even while it is submitting.
    connect(review, &TerminalReview::closeRequested, this, [this] { done(QDialog::Accepted); });
    // Closed by any way: the review stops ticking and following the app.
    connect(this, &QDialog::finished, review, [review] { review->finish(); });
    setMinimumHeight(420);
    // Fills the countdown and the confirm label, which were created empty. It must come last
    // because refresh() uses the widgets without null checks.
    refresh();
}

void TerminalReviewDialog::refresh()
{
    if (!_review) {
        return;
    }
    const TerminalReview& review = *_review;
    const bool expired = review.expired();
    // Milliseconds are rounded up to whole seconds: 1 ms left shows 1, 1000 ms shows 1 and 1001 ms
    // shows 2, so zero is not shown while time remains.
    _countdown->setText(expired ? expiredSentence
                                : u"Expires in " + QString::number((review.remainingMs() + 999) / 1000)
                                      + u" seconds");
    {
        // Without the blocker, setChecked() would emit toggled, which writes to the review and
        // calls refresh() again from inside itself.
        const QSignalBlocker quiet(_acceptance);
        _acceptance->setChecked(review.accepted());
    }
    _acceptance->setEnabled(review.acceptable());
    _error->setText(review.error().value_or(QString()));
    _error->setVisible(review.error().has_value());
    _back->setEnabled(!review.submitting());
    // Submitting is tested first, so the progress text replaces the confirm label for orders and
    // closes alike.
    if (review.submitting()) {
        _confirm->setText(QStringLiteral("Checking broker result\u2026"));
    } else if (_close) {
        _confirm->setText(QStringLiteral("Confirm close"));
    } else {
        const Json& side = account_api::member(review.intent().input(), "side");
        _confirm->setText(u"Confirm "
                          + (side.is_string() ? models::qText(side.get_ref<const std::string&>()) : QString()));
    }
    _confirm->setEnabled(review.confirmable());
}

// Covers the routes QDialog sends through reject(), such as Escape; returning without calling the
// base leaves the dialog open.
void TerminalReviewDialog::reject()
{
    if (_review && _review->submitting()) {
        return;
    }
    QDialog::reject();
}

void TerminalReviewDialog::closeEvent(QCloseEvent* event)
{
    if (_review && _review->submitting()) {
        // An ignored close event keeps the window open; the base handler is not reached.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TerminalReviewDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && _review && _review->submitting()) {
        // Accepting the event stops Escape here, so it neither reaches QDialog nor travels on to a
        // parent. Other keys keep their normal handling while submitting.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Out of line: the type is complete only here.
TerminalReview* TerminalReviewDialog::review() const
{
    return _review;
}

} // namespace velk::app

#include "moc_terminal_review_dialog.cpp"
