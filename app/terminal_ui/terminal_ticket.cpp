/*
 * Builds the quick-trade form once and then mirrors a TerminalPageState into it. Edits and button
 * presses call the state's setters and steps directly, or emit reviewRequested; refresh() carries
 * everything back the other way, from the state to the controls. Nothing here subscribes to the
 * state, so its owner must call refresh() after each change, including those that come with time
 * alone. The state is held by plain pointer and must outlive the ticket. Order buttons open only
 * when terminal data exists, nothing blocks it and no request is running or pending.
 */
#include "app/terminal_ui/terminal_ticket.h"

#include "app/terminal_ui/terminal_page.h"
#include "app/terminal_ui/terminal_page_state.h"
#include "app/terminal_ui/terminal_parts.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::app {

namespace {
namespace ticket_parts {

const QColor noticeFill = QColor(0xE8, 0xF1, 0xFE);

// The disabled look is the same colour faded to 0.35 alpha. name() without a format drops the
// alpha channel, so the faded colour is written with HexArgb while the solid one needs no format.
QPushButton* sideButton(const QString& label, const char* key, const QColor& colour, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QLatin1String(key));
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                         " font-weight: 700; padding: 8px 12px; }"
                                         "QPushButton:disabled { background: %2; color: #F4F6FA; }")
                              .arg(colour.name(), ui::withAlpha(colour, 0.35).name(QColor::HexArgb)));
    return button;
}

QPushButton* plainButton(const QString& label, const char* key, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QLatin1String(key));
    button->setMinimumHeight(34);
    return button;
}

} // namespace ticket_parts
} // namespace

namespace ticket_keys = terminal_page_keys;

TerminalTicket::TerminalTicket(TerminalPageState& state, QWidget* parent) : QWidget(parent), _state(&state)
{
    using namespace terminal_parts;
    using namespace ticket_parts;
    setObjectName(QLatin1String(ticket_keys::ticket));
    const ui::VelkTheme& theme = ui::themeOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // 1, 2: title and connection line.
    column->addWidget(textLine(QStringLiteral("Quick Trade"), ui::velkFont(theme, 17, 700), pageInk, this));
    _connection = textLine(QString(), ui::velkFont(theme, 12, 500), quietInk, this);
    _connection->setObjectName(QLatin1String(ticket_keys::ticketConnection));
    column->addWidget(_connection);

    // 3: the quote in use.
    auto* prices = new QWidget(this);
    auto* priceRow = new QHBoxLayout(prices);
    priceRow->setContentsMargins(0, 4, 0, 4);
    priceRow->setSpacing(12);
    // Both prices start without a value, and the 3 is only a starting precision: the refresh() at
    // the end of the constructor rewrites them with the state's own precision.
    QWidget* bid = TerminalPage::price(QStringLiteral("SELL \u00B7 BID"), std::nullopt, 3, TerminalPage::sellColour, prices);
    QWidget* ask = TerminalPage::price(QStringLiteral("BUY \u00B7 ASK"), std::nullopt, 3, TerminalPage::buyColour, prices);
    // price() returns a whole block, and later updates need just the number inside it. The block
    // must contain a FittedText, because the result of findChild() is used straight away without a
    // null check.
    _bid = bid->findChild<ui::FittedText*>();
    _ask = ask->findChild<ui::FittedText*>();
    _bid->setObjectName(QLatin1String(ticket_keys::ticketBid));
    _ask->setObjectName(QLatin1String(ticket_keys::ticketAsk));
    priceRow->addWidget(bid, 1);
    priceRow->addWidget(ask, 1);
    column->addWidget(prices);

    // 4: the fields; the allowance in the closed "Execution settings".
    _lots = field(ticket_keys::lots, ticket_label::lots, column, this);
    _stop = field(ticket_keys::stopDistance, ticket_label::stopDistance, column, this);
    _takeProfit = field(ticket_keys::takeProfit, ticket_label::takeProfit, column, this);
    _execution = new QToolButton(this);
    _execution->setObjectName(QLatin1String(ticket_keys::executionSettings));
    _execution->setText(QStringLiteral("Execution settings"));
    _execution->setCheckable(true);
    _execution->setChecked(false);
    _execution->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _execution->setArrowType(Qt::RightArrow);
    _execution->setAutoRaise(true);
    _execution->setFont(ui::velkFont(theme, 12, 600));
    column->addWidget(_execution, 0, Qt::AlignLeft);
    // The allowance's caption and field share this one parent, so a single setVisible() folds
    // both. Folding only hides them: refresh() still writes and locks the field, and its value
    // stays in force.
    _executionBody = new QWidget(this);
    auto* executionColumn = new QVBoxLayout(_executionBody);
    executionColumn->setContentsMargins(0, 0, 0, 0);
    executionColumn->setSpacing(6);
    _allowance = field(ticket_keys::allowance, ticket_label::allowance, executionColumn, _executionBody);
    _executionBody->setVisible(false);
    column->addWidget(_executionBody);
    // The arrow and the body change together here, and the starting values set above match the
    // unchecked button, as toggled is not emitted for the initial state.
    connect(_execution, &QToolButton::toggled, this, [this](bool open) {
        _execution->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        _executionBody->setVisible(open);
    });
    // textEdited fires for the member's typing but not for setText(), so when refresh() writes a
    // field the text is not sent back to the state. With textChanged the two would call each
    // other.
    connect(_lots, &QLineEdit::textEdited, this, [this](const QString& text) { _state->setLots(text); });
    connect(_stop, &QLineEdit::textEdited, this, [this](const QString& text) { _state->setStopDistance(text); });
    connect(_takeProfit, &QLineEdit::textEdited, this,
            [this](const QString& text) { _state->setTakeProfitMultiple(text); });
    connect(_allowance, &QLineEdit::textEdited, this,
            [this](const QString& text) { _state->setExecutionAllowance(text); });

    // 5, 6, 7: market terms, what blocks an order, the last failure.
    _marketLine = textLine(QString(), ui::velkFont(theme, 12, 500), quietInk, this);
    _marketLine->setObjectName(QLatin1String(ticket_keys::marketLine));
    column->addWidget(_marketLine);
    _notice = textLine(QString(), ui::velkFont(theme, 13, 500), ui::accent::blue, this);
    _notice->setObjectName(QLatin1String(ticket_keys::ticketNotice));
    _notice->setContentsMargins(10, 8, 10, 8);
    _notice->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(noticeFill.name()));
    column->addWidget(_notice);
    _error = textLine(QString(), ui::velkFont(theme, 13, 500), errorInk, this);
    _error->setObjectName(QLatin1String(ticket_keys::ticketError));
    column->addWidget(_error);

    // 8, 9: the two reviews and the busy bar.
    auto* sides = new QWidget(this);
    auto* sideRow = new QHBoxLayout(sides);
    sideRow->setContentsMargins(0, 4, 0, 0);
    sideRow->setSpacing(10);
    _sell = sideButton(QStringLiteral("Review Sell"), ticket_keys::reviewSell, TerminalPage::sellColour, sides);
    _buy = sideButton(QStringLiteral("Review Buy"), ticket_keys::reviewBuy, TerminalPage::buyColour, sides);
    sideRow->addWidget(_sell, 1);
    sideRow->addWidget(_buy, 1);
    column->addWidget(sides);
    connect(_sell, &QPushButton::clicked, this, [this] { (void)_state->prepare(QStringLiteral("sell")); });
    connect(_buy, &QPushButton::clicked, this, [this] { (void)_state->prepare(QStringLiteral("buy")); });
    _progress = new QProgressBar(this);
    _progress->setObjectName(QLatin1String(ticket_keys::ticketProgress));
    // An empty range from 0 to 0 makes the bar an endless busy indicator, so no value is ever set;
    // refresh() just shows or hides it.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    column->addWidget(_progress);

    // 10, 11: the request the page follows.
    _pending = textLine(pendingSentence, ui::velkFont(theme, 13, 500), pageInk, this);
    _pending->setObjectName(QLatin1String(ticket_keys::pendingNotice));
    column->addWidget(_pending);
    // One container for the divider, status, message, id and buttons, so the whole request can be
    // hidden with one call when there is no intent.
    _request = new QWidget(this);
    _request->setObjectName(QLatin1String(ticket_keys::requestBlock));
    auto* requestColumn = new QVBoxLayout(_request);
    requestColumn->setContentsMargins(0, 4, 0, 0);
    requestColumn->setSpacing(4);
    requestColumn->addWidget(ui::makeDivider(_request));
    auto* statusRow = new QHBoxLayout;
    // No layout spacing is needed, as the caption text already ends in a space before the bold
    // status.
    statusRow->setSpacing(0);
    statusRow->addWidget(textLine(QStringLiteral("Request \u00B7 "), ui::velkFont(theme, 13, 500), pageInk, _request));
    _status = textLine(QString(), ui::velkFont(theme, 13, 700), pageInk, _request);
    _status->setObjectName(QLatin1String(ticket_keys::requestStatus));
    statusRow->addWidget(_status, 1);
    requestColumn->addLayout(statusRow);
    _message = textLine(QString(), ui::velkFont(theme, 13, 400), pageInk, _request);
    _message->setObjectName(QLatin1String(ticket_keys::requestMessage));
    requestColumn->addWidget(_message);
    _id = textLine(QString(), ui::velkFont(theme, 11, 400), quietInk, _request);
    _id->setObjectName(QLatin1String(ticket_keys::requestId));
    // Lets the member select and copy the id by mouse or keyboard.
    _id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    requestColumn->addWidget(_id);
    auto* requestActions = new QHBoxLayout;
    requestActions->setSpacing(8);
    // All three buttons are made up front; refresh() decides which of them show, and the first two
    // never appear together with the third.
    _openReview = plainButton(QStringLiteral("Open broker review"), ticket_keys::openReview, _request);
    ui::setButtonKind(_openReview, ui::ButtonKind::filled);
    _cancelReview = plainButton(QStringLiteral("Cancel review"), ticket_keys::cancelReview, _request);
    _refreshResult = plainButton(QStringLiteral("Refresh existing result"), ticket_keys::refreshResult, _request);
    requestActions->addWidget(_openReview);
    requestActions->addWidget(_cancelReview);
    requestActions->addWidget(_refreshResult);
    requestActions->addStretch(1);
    requestColumn->addLayout(requestActions);
    column->addWidget(_request);
    connect(_openReview, &QPushButton::clicked, this, [this] { Q_EMIT reviewRequested(); });
    connect(_cancelReview, &QPushButton::clicked, this, [this] { (void)_state->dismiss(); });
    connect(_refreshResult, &QPushButton::clicked, this, [this] { (void)_state->loadBook(); });

    // 12: footer.
    QLabel* footerLine = textLine(footer, ui::velkFont(theme, 11, 500), quietInk, this);
    footerLine->setObjectName(QLatin1String(ticket_keys::ticketFooter));
    column->addSpacing(4);
    column->addWidget(footerLine);
    column->addStretch(1);
    // Several labels above were created empty and the optional parts are still visible; this first
    // pass fills or hides them before the ticket is used.
    refresh();
}

// Adds a caption and an edit to the given layout and returns the edit, which belongs to the given
// parent. The layout and the parent are separate arguments because the allowance goes into the
// folding body rather than the main column. Connecting the edit to the state is left to the
// caller.
QLineEdit* TerminalTicket::field(const char* key, const QString& label, QVBoxLayout* into, QWidget* parent)
{
    using namespace terminal_parts;
    const ui::VelkTheme& theme = ui::themeOf(this);
    into->addWidget(textLine(label, ui::velkFont(theme, 12, 600), quietInk, parent));
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(key));
    // The caption is a separate label with no buddy link to the edit, so the name is set here for
    // screen readers.
    edit->setAccessibleName(label);
    // Decimals without a sign; the text is read, and refused, on review.
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    into->addWidget(edit);
    into->addSpacing(4);
    return edit;
}

// Safe to call repeatedly, as it derives every control from the current state. The order matters
// in one place: the notice has to be settled before the order buttons, because any notice disables
// them.
void TerminalTicket::refresh()
{
    using namespace terminal_parts;
    const TerminalPageState& state = *_state;
    const bool busy = state.busy();
    const bool pending = state.pending();
    const std::optional<TerminalState>& terminal = state.terminalState();

    _connection->setText(state.connected() ? QStringLiteral("Live broker prices")
                                           : QStringLiteral("Broker quote \u00B7 refreshes while open"));
    const Json& quote = state.quoteInUse();
    // A missing, non-numeric or infinite quote reaches priceText() as an empty optional, not as
    // zero.
    _bid->setText(TerminalPage::priceText(numberOf(quote, "bid"), state.precision()));
    _ask->setText(TerminalPage::priceText(numberOf(quote, "ask"), state.precision()));

    const std::pair<QLineEdit*, QString> fields[] = {{_lots, state.lots()},
                                                     {_stop, state.stopDistance()},
                                                     {_takeProfit, state.takeProfitMultiple()},
                                                     {_allowance, state.executionAllowance()}};
    for (const auto& [edit, text] : fields) {
        // Only a different text is written, so the cursor and focus stay.
        if (edit->text() != text) {
            edit->setText(text);
        }
        // The fields lock while a step runs and while a request is pending, so the figures cannot
        // be edited under a request that was made from them.
        edit->setEnabled(!busy && !pending);
    }

    // Market terms, as received.
    QString terms;
    std::optional<QString> notice;
    // Without terminal data there are no terms to show, and the notice says the account is still
    // being checked.
    if (!terminal) {
        notice = TerminalPage::checkingAccount;
    } else {
        // A failure here costs only the terms line: the text is assigned after the whole sentence
        // is built, so a throw leaves it empty and the line hidden. It does not block orders; that
        // is decided by blocker() below.
        try {
            const Json& given = terminal->symbolTerms();
            if (!given.empty()) {
                // With point, minVolume and volumeStep all 0.01 this reads "1 broker point = 0.01
                // price units · minimum 0.01 lots · step 0.01 lots". A missing term shows as a
                // dash.
                terms = u"1 broker point = " + receivedText(account_api::member(given, "point"))
                        + u" price units \u00B7 minimum " + receivedText(account_api::member(given, "minVolume"))
                        + u" lots \u00B7 step " + receivedText(account_api::member(given, "volumeStep"));
            }
        } catch (...) {
        }
        // An empty result means nothing blocks an order. The clock is passed in, so the answer can
        // change between two refreshes with the same data.
        try {
            notice = terminal->blocker(state.clock());
        } catch (...) {
            // A check that throws counts as a block: the notice set here keeps both order buttons
            // disabled. Leaving it empty would enable them on an account that could not be
            // checked.
            notice = unverifiedAccount;
        }
    }
    _marketLine->setText(terms);
    _marketLine->setVisible(!terms.isEmpty());
    _notice->setText(notice.value_or(QString()));
    _notice->setVisible(notice.has_value());
    // The error is the one text sent through announce(), so a new failure is read out while
    // repeated refreshes with the same failure are not.
    announce(_error, state.bookError().value_or(QString()));
    _error->setVisible(state.bookError().has_value());

    // Loading the book is left out of this test: it runs the progress bar below but does not
    // disable the order buttons by itself.
    const bool orderable = terminal && !notice && !busy && !pending;
    _sell->setEnabled(orderable);
    _buy->setEnabled(orderable);
    _progress->setVisible(busy || state.bookLoading());

    const std::optional<TradeIntent>& intent = state.intent();
    // Shown only when a request is pending but there is no intent to describe it. Once an intent
    // exists, the request block takes over, so the two are not visible together.
    _pending->setVisible(pending && !intent);
    _request->setVisible(intent.has_value());
    // Without an intent the old texts stay in the hidden block and are overwritten before it is
    // next shown.
    if (intent) {
        _status->setText(intent->status());
        QString message;
        // message() can throw, so it is read into a local with its own fallback; the status above
        // and the id below are shown either way.
        try {
            message = intent->message();
        } catch (...) {
            // A result sentence the service should not have sent (too long,
            // a NUL) is not shown; the member follows the request.
            message = followRequest;
        }
        _message->setText(message);
        // Writing the same id again could drop a selection the member is about to copy, so it is
        // written only when it differs.
        if (_id->text() != intent->id()) {
            _id->setText(intent->id());
        }
        // Judged against the state's clock, so a review can stop awaiting an answer without any
        // new data. While it awaits, open and cancel show; afterwards refresh shows if the request
        // is still pending, and if it is not, no button does.
        const bool awaiting = intent->reviewed(state.clock());
        _openReview->setVisible(awaiting);
        _cancelReview->setVisible(awaiting);
        _openReview->setEnabled(!busy);
        _cancelReview->setEnabled(!busy);
        _refreshResult->setVisible(!awaiting && pending);
        // Also disabled while the book is loading, so a second press cannot start another load on
        // top of the first.
        _refreshResult->setEnabled(!state.bookLoading() && !busy);
    }
}

} // namespace velk::app

#include "moc_terminal_ticket.cpp"
