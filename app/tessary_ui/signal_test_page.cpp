/*
 * Walks one trading account through a single real 0.01-lot test order: read the status, pause
 * entries if they are on, prepare a broker check, open the review, tick the acceptance, send, then
 * follow the result. Buttons, the follow timer and the lifecycle feed action(), which starts
 * run(). That lets one request through at a time and hands it to perform() for the gateway call.
 * Answers land in _test and _review, and render() works out the whole display from those two plus
 * _busy, _message, _confirmed and _side. An epoch number and a guarded pointer keep late answers
 * away from a page that has moved on or been destroyed.
 */
#include "app/tessary_ui/signal_test_page.h"

#include "app/accounts/account_api.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"
#include "app/tessary_ui/tessary_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::app {

using account_api::member;

// Shows a value the way it arrived, without rounding to a fixed number of decimals. Text passes
// through unquoted, and anything that is neither number nor text appears as its JSON form, so a
// null reads "null" and not as an empty field.
QString receivedNumber(const Json& value)
{
    if (value.is_number()) {
        // The JSON writer keeps integers whole and writes reals in their
        // shortest round-trip form with ".0" for a whole one.
        return models::qText(value.dump());
    }
    if (value.is_string()) {
        return models::qText(value.get<std::string>());
    }
    return models::qText(value.dump());
}

namespace {

// Gives an empty string for a value that is not a number, so a missing amount is not shown as
// zero. With two decimals, 12.5 becomes "12.50".
QString signalFixed(const Json& value, int decimals)
{
    return value.is_number() ? QString::number(value.get<double>(), 'f', decimals) : QString();
}

// Non-text values become an empty string. render() relies on that to replace a missing rejection
// code with a general phrase.
QString signalText(const Json& value)
{
    return value.is_string() ? models::qText(value.get<std::string>()) : QString();
}

} // namespace

// Sends no request. With _test still empty, the first render() shows the reading line and hides
// the state blocks; the first status read waits for showEvent(). The timer factory is kept as a
// plain pointer and used again later, so it must outlive the page.
SignalTestPage::SignalTestPage(std::shared_ptr<const SignalTestGateway> api, std::function<void()> onBack,
                               platform::TimerFactory& timers, platform::AppLifecycle& lifecycle, QWidget* parent)
    : QWidget(parent), _api(std::move(api)), _onBack(std::move(onBack)), _timers(&timers), _lifecycle(&lifecycle)
{
    setObjectName(QStringLiteral("signal-test-page"));
    setFocusPolicy(Qt::StrongFocus);
    build();
    render();
}

SignalTestPage::~SignalTestPage()
{
    // Every running action's result is dropped from here on.
    ++_epoch;
    // Both timers are created on demand, so either can still be null, for example when the page
    // was never shown.
    if (_followTimer) {
        _followTimer->stop();
    }
    if (_clockTimer) {
        _clockTimer->stop();
    }
}

// Creates the blocks once and hides none of them. render() later switches their visibility and
// texts, so a new block also needs its line there. Only the fact cells of the review are made
// afterwards, in renderReview().
void SignalTestPage::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* titleBar = new QWidget(this);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(12, 8, 16, 8);
    _back = new QToolButton(titleBar);
    _back->setObjectName(QString::fromLatin1(signal_test_keys::back));
    _back->setArrowType(Qt::LeftArrow);
    _back->setToolTip(QStringLiteral("Back to Tessary"));
    _back->setAccessibleName(QStringLiteral("Back to Tessary"));
    _back->setFocusPolicy(Qt::StrongFocus);
    connect(_back, &QToolButton::clicked, this, [this] {
        if (!_busy && _onBack) {
            _onBack();
        }
    });
    titleRow->addWidget(_back);
    titleRow->addWidget(tessaryLabel(QStringLiteral("One-time signal test"), ui::TextRole::appBarTitle, titleBar), 1);
    outer->addWidget(titleBar);

    _progress = new QProgressBar(this);
    _progress->setObjectName(QString::fromLatin1(signal_test_keys::progress));
    // A range of 0 to 0 turns the bar into Qt's moving busy indicator, as the length of a request
    // is not known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(3);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(_progress);
    outer->addWidget(scroll, 1);

    const VelkAccount& account = _api->account();
    column->addWidget(tessaryLabel(account.broker() + QStringLiteral(" · ") + account.login(),
                                  ui::TextRole::headlineSmall, content));
    column->addWidget(tessaryLabel(account.server(), ui::TextRole::bodyMedium, content));
    column->addWidget(tessaryLabel(QStringLiteral("One signal. One reviewed order."), ui::TextRole::titleMedium, content));
    column->addWidget(tessaryLabel(
        QStringLiteral("This checks the native Tessary entry path on your real account. It uses fixed 0.01 lots with "
                       "a 5.00-price-distance stop and your saved target. It does not mean the strategy found a "
                       "market setup, and it does not change your saved strategy sizing."),
        ui::TextRole::bodyMedium, content));

    _messageLabel = tessaryLabel(QString(), ui::TextRole::bodyMedium, content, signal_test_keys::message);
    _messageLabel->setAccessibleName(QStringLiteral("Signal test message"));
    column->addWidget(_messageLabel);

    _reading = tessaryLabel(QStringLiteral("Reading the account and existing test status…"), ui::TextRole::bodyMedium,
                           content, signal_test_keys::reading);
    column->addWidget(_reading);

    // Entries enabled: only a pause is offered.
    _enabledBlock = new QWidget(content);
    {
        auto* layout = new QVBoxLayout(_enabledBlock);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tessaryLabel(QStringLiteral("Automatic entries must be paused before preparing this test. "
                                                     "Pausing does not close positions or change saved risk limits."),
                                      ui::TextRole::bodyMedium, _enabledBlock));
        _pauseButton = tessaryButton(QStringLiteral("Pause new entries for this test"), signal_test_keys::pause,
                                    ui::ButtonKind::filled, _enabledBlock);
        connect(_pauseButton, &QPushButton::clicked, this, [this] { action(Work::pause); });
        layout->addWidget(_pauseButton, 0, Qt::AlignLeft);
    }
    column->addWidget(_enabledBlock);

    // The open review.
    _reviewBlock = new QWidget(content);
    _reviewBlock->setObjectName(QString::fromLatin1(signal_test_keys::reviewBlock));
    {
        auto* layout = new QVBoxLayout(_reviewBlock);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(tessaryLabel(QStringLiteral("Review one real test trade"), ui::TextRole::titleMedium,
                                      _reviewBlock));
        _facts = new QWidget(_reviewBlock);
        // Installed empty. renderReview() casts this layout to QGridLayout without checking, so
        // the type must stay the same in both places.
        new QGridLayout(_facts);
        layout->addWidget(_facts);
        _countdown = tessaryLabel(QString(), ui::TextRole::bodyMedium, _reviewBlock, signal_test_keys::countdown);
        layout->addWidget(_countdown);
        layout->addWidget(tessaryLabel(
            QStringLiteral("This sends one real market order. Market execution can differ within the reviewed range; "
                           "the reviewed SL/TP stay attached. Gaps and costs can exceed planned loss. Automatic "
                           "entries remain paused."),
            ui::TextRole::bodyMedium, _reviewBlock));
        _accept = new QCheckBox(_reviewBlock);
        _accept->setObjectName(QString::fromLatin1(signal_test_keys::accept));
        _accept->setFocusPolicy(Qt::StrongFocus);
        // By the time this runs the box has already changed its mark. When the click is refused,
        // render() puts the mark back to _confirmed; otherwise the new mark becomes the member's
        // consent.
        connect(_accept, &QCheckBox::toggled, this, [this](bool checked) {
            if (_busy || !_review || !_review->inTime(_api->clock())) {
                render();
                return;
            }
            _confirmed = checked;
            render();
        });
        layout->addWidget(_accept);
        auto* row = new QHBoxLayout;
        _confirm = tessaryButton(QStringLiteral("Confirm real 0.01-lot test"), signal_test_keys::confirm,
                                ui::ButtonKind::filled, _reviewBlock);
        connect(_confirm, &QPushButton::clicked, this, [this] { action(Work::send); });
        _cancel = tessaryButton(QStringLiteral("Cancel review · no order"), signal_test_keys::cancel,
                               ui::ButtonKind::outlined, _reviewBlock);
        // Cancelling is local: it drops the review and its consent and calls nothing on the
        // gateway. The page then falls back to the block that fits the state still held in _test.
        connect(_cancel, &QPushButton::clicked, this, [this] {
            if (!_busy) {
                closeReview();
                render();
            }
        });
        row->addWidget(_confirm);
        row->addWidget(_cancel);
        row->addStretch(1);
        layout->addLayout(row);
    }
    column->addWidget(_reviewBlock);

    // A result that may still move.
    _followingBlock = new QWidget(content);
    _followingBlock->setObjectName(QString::fromLatin1(signal_test_keys::following));
    {
        auto* layout = new QVBoxLayout(_followingBlock);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tessaryLabel(QStringLiteral("Following the existing test"), ui::TextRole::titleMedium,
                                      _followingBlock));
        layout->addWidget(tessaryLabel(QStringLiteral("A real test may have been sent. Check this result and broker "
                                                     "positions before another action. No automatic resend will run."),
                                      ui::TextRole::bodyMedium, _followingBlock));
        _reference = tessaryLabel(QString(), ui::TextRole::bodySmall, _followingBlock);
        layout->addWidget(_reference);
    }
    column->addWidget(_followingBlock);

    _checking = tessaryLabel(
        QStringLiteral("Checking 0.01 lots with the native engine and broker. No order has been sent."),
        ui::TextRole::bodyMedium, content, signal_test_keys::checking);
    column->addWidget(_checking);

    _previewBlock = new QWidget(content);
    {
        auto* layout = new QVBoxLayout(_previewBlock);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tessaryLabel(QStringLiteral("Native broker check received. Open the review to see exact "
                                                     "entry, SL/TP, planned loss, margin and expiry before sending."),
                                      ui::TextRole::bodyMedium, _previewBlock));
        _openReview = tessaryButton(QStringLiteral("Review real 0.01-lot test"), signal_test_keys::openReview,
                                   ui::ButtonKind::filled, _previewBlock);
        connect(_openReview, &QPushButton::clicked, this, [this] { action(Work::openReview); });
        layout->addWidget(_openReview, 0, Qt::AlignLeft);
    }
    column->addWidget(_previewBlock);

    // The outcome and the new-test form.
    _outcomeBlock = new QWidget(content);
    _outcomeBlock->setObjectName(QString::fromLatin1(signal_test_keys::outcome));
    {
        auto* layout = new QVBoxLayout(_outcomeBlock);
        layout->setContentsMargins(0, 0, 0, 0);
        _outcomeLine = tessaryLabel(QString(), ui::TextRole::titleSmall, _outcomeBlock);
        _outcomeNote = tessaryLabel(QString(), ui::TextRole::bodyMedium, _outcomeBlock);
        layout->addWidget(_outcomeLine);
        layout->addWidget(_outcomeNote);
        _form = new QWidget(_outcomeBlock);
        auto* form = new QVBoxLayout(_form);
        form->setContentsMargins(0, 0, 0, 0);
        QLabel* directionLabel = tessaryLabel(QStringLiteral("Test direction"), ui::TextRole::labelLarge, _form);
        form->addWidget(directionLabel);
        _direction = new QComboBox(_form);
        _direction->setObjectName(QString::fromLatin1(signal_test_keys::direction));
        // The second argument is the value stored in _side and passed to prepare(). The order
        // matters as well, since render() selects index 1 for "sell" and index 0 for everything
        // else.
        _direction->addItem(QStringLiteral("Buy"), QStringLiteral("buy"));
        _direction->addItem(QStringLiteral("Sell"), QStringLiteral("sell"));
        _direction->setAccessibleName(QStringLiteral("Test direction"));
        _direction->setFocusPolicy(Qt::StrongFocus);
        directionLabel->setBuddy(_direction);
        // Qt reports index -1 when nothing is selected; _side then keeps its last value.
        connect(_direction, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index >= 0) {
                _side = _direction->itemData(index).toString();
            }
        });
        form->addWidget(_direction, 0, Qt::AlignLeft);
        _prepare = tessaryButton(QStringLiteral("Prepare broker review · no order"), signal_test_keys::prepare,
                                ui::ButtonKind::filled, _form);
        connect(_prepare, &QPushButton::clicked, this, [this] { action(Work::prepare); });
        form->addWidget(_prepare, 0, Qt::AlignLeft);
        _waiting = tessaryLabel(QStringLiteral("Waiting for exact paused engine confirmation."),
                               ui::TextRole::bodySmall, _form, signal_test_keys::waiting);
        form->addWidget(_waiting);
        layout->addWidget(_form);
    }
    column->addWidget(_outcomeBlock);

    _refresh = tessaryButton(QStringLiteral("Refresh existing result"), signal_test_keys::refresh,
                            ui::ButtonKind::outlined, content);
    connect(_refresh, &QPushButton::clicked, this, [this] { action(Work::refresh); });
    column->addWidget(_refresh, 0, Qt::AlignLeft);

    _brokerVerified = tessaryLabel(QStringLiteral("Broker position verified · 0.01 lots · SL/TP match"),
                                  ui::TextRole::titleSmall, content, signal_test_keys::brokerVerified);
    _brokerActual = tessaryLabel(QString(), ui::TextRole::bodyMedium, content, signal_test_keys::brokerActual);
    _brokerIssue = tessaryLabel(QString(), ui::TextRole::bodyMedium, content, signal_test_keys::brokerIssue);
    _stateLine = tessaryLabel(QString(), ui::TextRole::bodySmall, content, signal_test_keys::stateLine);
    column->addWidget(_brokerVerified);
    column->addWidget(_brokerActual);
    column->addWidget(_brokerIssue);
    column->addWidget(_stateLine);
    column->addStretch(1);

    // Alt+Left is this desktop's system back; the children pass it up.
    installEventFilter(this);
    // findChildren() sees only the widgets that exist at this moment, so this loop has to stay at
    // the end of build(). A control added below it would not get the filter.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

// The three flags are not tested alike. A missing confirmation counts against the member for two
// of them: "pending" must be exactly false and "ready" exactly true. "enabled" only has to differ
// from true. Before the first status read the answer is false.
bool SignalTestPage::readyToPrepare() const
{
    if (!_test) {
        return false;
    }
    const Json& status = _test->settings()->status();
    return member(status, "enabled") != Json(true) && member(status, "pending") == Json(false)
           && member(status, "ready") == Json(true);
}

// Can be called at any time and as often as needed, because it computes everything from the
// current fields and keeps no display state of its own. Whoever changes one of those fields has to
// call it afterwards.
void SignalTestPage::render()
{
    const QColor success = ui::velkTone(this, ui::accent::green);
    _back->setEnabled(!_busy);
    _progress->setVisible(_busy);
    _messageLabel->setVisible(_message.has_value());
    _messageLabel->setText(_message.value_or(QString()));

    const bool read = _test.has_value();
    const bool enabled = read && member(_test->settings()->status(), "enabled") == Json(true);
    const QString phase = read ? _test->phase() : QString();
    // The flags from here on form a ladder: enabled, reviewing, following, checking, preview,
    // outcome. Each one excludes those before it, so at most one block is visible. Enabled entries
    // win even over a review that is still held, which hides the confirm button with it.
    const bool reviewing = read && !enabled && _review;
    // A recovery record leads here whatever the phase says. A test in phase "rejected" that still
    // has such a record shows the following block, and so does not offer the form for a new test.
    const bool following = read && !enabled && !reviewing
                           && (_test->hasRecoveryRecord() || phase == u"submitted" || phase == u"unknown");
    const bool checking = read && !enabled && !reviewing && !following && phase == u"checking";
    const bool preview = read && !enabled && !reviewing && !following && phase == u"preview";
    // Takes whatever is left, including "none" and phases not named in this method. Those get the
    // form without an outcome line, because only "filled", "rejected" and "expired" have a
    // sentence.
    const bool outcome = read && !enabled && !reviewing && !following && !checking && !preview;

    _reading->setVisible(!read);
    _enabledBlock->setVisible(enabled);
    _pauseButton->setEnabled(!_busy);
    _reviewBlock->setVisible(reviewing);
    if (reviewing) {
        renderReview();
    }
    _followingBlock->setVisible(following);
    if (following) {
        _reference->setText(QStringLiteral("Test reference: ")
                            + _test->id().value_or(QStringLiteral("awaiting verification")));
    }
    _checking->setVisible(checking);
    _previewBlock->setVisible(preview);
    _openReview->setEnabled(!_busy);

    _outcomeBlock->setVisible(outcome);
    if (outcome) {
        const Json& receipt = _test->receipt();
        QString line;
        QString note;
        if (phase == u"filled") {
            line = QStringLiteral("Native fill confirmed · ticket ") + signalText(member(receipt, "ticket"));
            note = QStringLiteral("Check the broker position and attached SL/TP. Automatic entries stay paused.");
        } else if (phase == u"rejected") {
            const QString code = signalText(member(receipt, "code"));
            line = QStringLiteral("Test rejected · ") + (code.isEmpty() ? QStringLiteral("broker review failed") : code)
                   + QStringLiteral(". No automatic retry.");
        } else if (phase == u"expired") {
            line = QStringLiteral("The previous test review expired. No automatic retry was sent.");
        }
        _outcomeLine->setText(line);
        _outcomeLine->setVisible(!line.isEmpty());
        ui::setTextColour(_outcomeLine, phase == u"filled" ? success : ui::themeOf(this).ink());
        _outcomeNote->setText(note);
        _outcomeNote->setVisible(!note.isEmpty());
        // After a confirmed fill the form stays hidden, so this state offers no second test.
        _form->setVisible(phase != u"filled");
        _direction->setEnabled(!_busy);
        {
            // Selecting the index would otherwise run the handler that writes _side. Blocked, the
            // box simply follows the field and cannot change it while drawing.
            const QSignalBlocker blocker(_direction);
            _direction->setCurrentIndex(_side == u"sell" ? 1 : 0);
        }
        // The waiting line explains a button that is off because of the engine state. While a
        // request runs the button is off as well, but the line stays hidden if the engine is
        // ready.
        const bool ready = readyToPrepare();
        _prepare->setEnabled(!_busy && ready);
        _waiting->setVisible(!ready);
    }
    _refresh->setEnabled(!_busy);

    // Broker evidence is separate from the ladder of blocks above. It can appear beside any of
    // them, as it depends only on whether the state carries a position.
    const bool verified = read && _test->brokerPosition().has_value();
    _brokerVerified->setVisible(verified);
    ui::setTextColour(_brokerVerified, success);
    _brokerActual->setVisible(verified);
    if (verified) {
        const Json& position = *_test->brokerPosition();
        _brokerActual->setText(QStringLiteral("Actual open ") + receivedNumber(member(position, "openPrice"))
                               + QStringLiteral(" · SL ") + receivedNumber(member(position, "stopLoss"))
                               + QStringLiteral(" · TP ") + receivedNumber(member(position, "takeProfit")));
    }
    _brokerIssue->setVisible(read && _test->brokerIssue().has_value());
    _brokerIssue->setText(read ? _test->brokerIssue().value_or(QString()) : QString());
    _stateLine->setVisible(read && phase != u"none");
    _stateLine->setText(QStringLiteral("Test state: ") + phase);
}

// Needs an open review, which render() makes sure of before the call. The figures come from the
// test inside the review and not from _test, so the member reads exactly what send() will be
// given.
void SignalTestPage::renderReview()
{
    const SignalTestState& test = _review->test();
    const Json& receipt = test.receipt();
    const Json& configuration = test.settings()->configuration();
    // Only a text of up to four bytes is accepted as a currency. Anything else leaves the amounts
    // without a unit instead of putting an arbitrary string next to the money.
    const Json& currencyValue = member(test.settings()->status(), "currency");
    const QString currency = currencyValue.is_string() && currencyValue.get<std::string>().size() <= 4
                                 ? signalText(currencyValue)
                                 : QString();
    const VelkClock& clock = _api->clock();

    // The facts change only with the review; rebuilt when its test is another.
    const QString factsKey = test.id().value_or(QString()) + QLatin1Char('|')
                             + QString::fromUtf8(models::encodeJson(receipt));
    // The clock redraws the review every second, and without this test all the fact labels would
    // be destroyed and created again each time. The key contains at least the separator, so it
    // never equals the empty property of the first pass.
    if (_facts->property("review").toString() != factsKey) {
        _facts->setProperty("review", factsKey);
        auto* grid = static_cast<QGridLayout*>(_facts->layout());
        // takeAt() hands over the layout item, and that item does not own its widget. Both have to
        // be deleted, the widget first, since it is reached through the item.
        while (QLayoutItem* item = grid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // Entry and stop must be present as numbers, because at() and get() throw otherwise. The
        // fields read through signalFixed() and member() are more lenient and turn into an empty
        // text when they are not numbers.
        const double entry = receipt.at("entry").get<double>();
        const double stop = receipt.at("stop").get<double>();
        const Json& driftR = member(configuration, "maxDriftR");
        // The allowed drift is a share of the distance between entry and stop. With entry 100,
        // stop 95 and maxDriftR 0.1 it is 5 × 0.1 = 0.5, shown as 99.500 – 100.500. Without a
        // numeric maxDriftR the drift is 0 and both ends equal the entry.
        const double drift = std::fabs(entry - stop) * (driftR.is_number() ? driftR.get<double>() : 0.0);
        const auto money = [&](const char* key) -> QString { return signalFixed(member(receipt, key), 2) + u' ' + currency; };
        const QList<QPair<QString, QString>> facts = {
            {QStringLiteral("Order"), test.side().toUpper() + u' ' + signalText(member(configuration, "symbol"))
                                          + QStringLiteral(" · 0.01 lots")},
            {QStringLiteral("Indicative entry"), signalFixed(receipt.at("entry"), 3)},
            {QStringLiteral("Reviewed entry range"),
             QString::number(entry - drift, 'f', 3) + QStringLiteral(" – ") + QString::number(entry + drift, 'f', 3)},
            {QStringLiteral("Stop loss"), signalFixed(receipt.at("stop"), 3)},
            {QStringLiteral("Take profit"), signalFixed(receipt.at("target"), 3)},
            {QStringLiteral("Maximum planned loss · including allowed drift"), money("risk")},
            {QStringLiteral("Planned profit"), money("reward")},
            {QStringLiteral("Broker margin estimate"), money("margin")},
            {QStringLiteral("Execution limits"),
             QStringLiteral("Spread ≤ ") + receivedNumber(member(configuration, "maxSpreadPoints"))
                 + QStringLiteral(" broker points · deviation ") + receivedNumber(member(configuration, "deviationPoints"))
                 + QStringLiteral(" points · drift ") + receivedNumber(driftR) + QStringLiteral("R")},
        };
        int index = 0;
        for (const auto& [label, value] : facts) {
            auto* cell = new QWidget(_facts);
            auto* cellLayout = new QVBoxLayout(cell);
            cellLayout->setContentsMargins(0, 0, 0, 0);
            cellLayout->setSpacing(2);
            QLabel* caption = tessaryLabel(label, ui::TextRole::labelSmall, cell);
            ui::setTextColour(caption, ui::themeOf(this).muted());
            QLabel* shown = tessaryLabel(value, ui::TextRole::titleSmall, cell);
            shown->setObjectName(QStringLiteral("signal-test-fact-%1").arg(index));
            cellLayout->addWidget(caption);
            cellLayout->addWidget(shown);
            // Fills two columns row by row: index 5 goes to row 2, column 1.
            grid->addWidget(cell, index / 2, index % 2);
            ++index;
        }
    }

    // The countdown ends five seconds before the stated expiry. With 20,000 ms to go it shows 15
    // seconds; with 5,900 ms only 900 remain, which already reads as expired. Whole seconds are
    // rounded down, and the limit of 1,000 keeps "0 seconds" from appearing.
    const qint64 leftMs = test.expiresAt() - clock.nowMillis() - 5'000;
    if (leftMs < 1'000) {
        _countdown->setText(
            QStringLiteral("This review expired. Refresh the existing result before preparing a new test."));
    } else {
        _countdown->setText(QStringLiteral("Review expires in ") + QString::number(leftMs / 1'000)
                            + QStringLiteral(" seconds."));
    }
    // The countdown is only text. Whether the box and the confirm button can be used is decided
    // here by the review itself, the same check that perform() repeats before sending.
    const bool inTime = _review->inTime(clock);
    _accept->setText(QStringLiteral("I accept this exact account, ") + test.side()
                     + QStringLiteral(" 0.01-lot order, prices and risk."));
    {
        // Without the blocker, setting the mark would run the toggled handler, which calls
        // render() again in the middle of this one.
        const QSignalBlocker blocker(_accept);
        _accept->setChecked(_confirmed);
    }
    _accept->setEnabled(!_busy && inTime);
    _confirm->setEnabled(!_busy && _confirmed && inTime);
    _cancel->setEnabled(!_busy);
}

// Review and consent go together, so a tick given for one set of prices cannot carry over to the
// next review.
void SignalTestPage::closeReview()
{
    _review.reset();
    _confirmed = false;
}

// The returned task is dropped on purpose: a QCoro task starts at once and continues without its
// handle. Errors from the gateway are not lost with it, because run() catches them and turns them
// into a message.
void SignalTestPage::action(Work work)
{
    (void)run(work);
}

// Frames every request: lock, draw, await perform(), then report, unlock, draw and perhaps follow.
// A call made while another is running is dropped, not queued, so a double click on confirm cannot
// start a second send.
QCoro::Task<void> SignalTestPage::run(Work work)
{
    if (_busy) {
        co_return;
    }
    // A follow refresh may be waiting to fire. It is cancelled here, and follow() at the end
    // decides afresh whether another is needed.
    if (_followTimer) {
        _followTimer->stop();
    }
    const quint64 epoch = ++_epoch;
    _busy = true;
    _message.reset();
    render();

    // The page can be destroyed while the request is awaited. This pointer lives in the coroutine
    // and turns null then, whereas "this" would dangle.
    const QPointer<SignalTestPage> self(this);
    std::optional<AuthFailure> refused;
    bool failed = false;
    try {
        auto task = perform(work, epoch);
        co_await std::move(task);
    } catch (const AuthFailure& failure) {
        refused = failure;
    } catch (...) {
        failed = true;
    }
    // Must come before the first use of a member after the await, and for all three endings alike,
    // which is why the handlers above only fill local variables. The order inside counts too: self
    // is tested before current() touches the page.
    if (!self || !current(epoch)) {
        co_return;
    }
    const bool send = work == Work::send;
    if (refused) {
        // The tick is taken away on failure. A send refused because the review ran out of time
        // keeps its review open, now without consent.
        _message = refused->error();
        _confirmed = false;
        // Only a failed send also opens a dialog; other failures stay in the message line. The
        // unknown-result code gets its own title, because the order may exist and "not sent" would
        // then be a false statement.
        if (send) {
            (void)showDialog(refused->code() == signalTestUnknownCode ? QStringLiteral("Check the existing test result")
                                                                       : QStringLiteral("Test was not sent"),
                             refused->error());
        }
    } else if (failed) {
        _message = signalTestPageFailure;
        _confirmed = false;
        if (send) {
            (void)showDialog(QStringLiteral("Test result not confirmed"), signalTestPageFailure);
        }
    }
    // Unlocking comes before render(), or the buttons would be drawn disabled and stay that way.
    // follow() also runs after a failure, so a pending test is still watched when one status read
    // goes wrong.
    _busy = false;
    render();
    follow();
}

// Makes at most one gateway call per step and lets exceptions pass to run(). After each co_await
// the page may be gone, so members are touched only where stored() has agreed. Parameters and
// locals remain valid, as they live in the coroutine.
QCoro::Task<void> SignalTestPage::perform(Work work, quint64 epoch)
{
    // The API is held here so that a page closed meanwhile cannot take it away.
    const std::shared_ptr<const SignalTestGateway> api = _api;
    const QPointer<SignalTestPage> self(this);
    const auto stored = [&]() { return self && current(epoch); };
    switch (work) {
    case Work::refresh: {
        auto task = api->status();
        SignalTestState state = co_await std::move(task);
        if (stored()) {
            _test = std::move(state);
            // A fresh state replaces the one the review was opened on, so the review is closed
            // with it. Refreshing therefore costs the member an open review.
            closeReview();
        }
        break;
    }
    case Work::prepare: {
        // Gives the new test its own full allowance of follow-up refreshes. A refresh by hand does
        // not reset the count.
        _followCount = 0;
        auto task = api->prepare(_side);
        SignalTestState state = co_await std::move(task);
        if (stored()) {
            _test = std::move(state);
            closeReview();
        }
        break;
    }
    case Work::openReview: {
        if (!_test) {
            break;
        }
        auto task = api->review(*_test);
        SignalTestReviewHandle review = co_await std::move(task);
        if (stored()) {
            // Takes over the test the review was built on, so both describe the same state. It has
            // to be copied before the next line moves the handle away.
            _test = review->test();
            _review = std::move(review);
            _confirmed = false;
        }
        break;
    }
    case Work::pause: {
        auto task = api->pause();
        SignalTestState state = co_await std::move(task);
        if (stored()) {
            _test = std::move(state);
            closeReview();
            // Survives to the final render(), because run() clears the message only at its start.
            _message = QStringLiteral("Pause requested. Existing positions were not closed. Refresh until the engine "
                                      "confirms paused entries.");
        }
        break;
    }
    case Work::send: {
        // Without a review or a tick the step ends quietly, with no request and no message.
        if (!_review || !_confirmed) {
            break;
        }
        // Checked again at the click, since the last clock tick can be up to a second old.
        // Throwing here happens before the review is taken and before anything is sent.
        if (!_review->inTime(api->clock())) {
            throw AuthFailure(QStringLiteral(
                "The broker review expired. No order was sent. Refresh the existing result before preparing a new "
                "test."));
        }
        // The review leaves the page before the request starts, so one review can be sent once
        // only. It is not put back on failure; another attempt needs a newly opened review.
        SignalTestReviewHandle taken = std::move(_review);
        closeReview();
        _followCount = 0;
        render();
        auto task = api->send(std::move(taken));
        SignalTestState state = co_await std::move(task);
        if (stored()) {
            _test = std::move(state);
        }
        break;
    }
    }
}

// Plans one further status read while the test is pending. Each read ends in run(), which calls
// this again, so the reads form a chain and never overlap. The chain ends when the test settles,
// the app is suspended or 20 timed reads are used up, which is about 40 seconds of waiting plus
// the requests themselves.
void SignalTestPage::follow()
{
    if (_followTimer) {
        _followTimer->stop();
    }
    if (!_visible || _followCount >= 20) {
        return;
    }
    if (_test && _test->pending()) {
        // Created and connected once, then restarted. Connecting on every call would make a single
        // timeout count several times.
        if (!_followTimer) {
            _followTimer = _timers->createTimer(this);
            _followTimer->setSingleShot(true);
            connect(_followTimer.get(), &platform::Timer::timeout, this, [this] {
                ++_followCount;
                action(Work::refresh);
            });
        }
        _followTimer->start(2'000);
    }
}

// Takes its texts by value because run() does not wait for the dialog and may have finished, with
// its locals gone, while it is still open.
QCoro::Task<void> SignalTestPage::showDialog(QString title, QString text)
{
    auto* dialog = new ui::ActionDialog(this, title);
    dialog->setObjectName(QString::fromLatin1(signal_test_keys::dialog));
    dialog->addText(text);
    dialog->addAction(QStringLiteral("Close"), QStringLiteral("signal-test-dialog-close"), 0, true);
    auto shown = ui::awaitActionDialog(dialog);
    co_await std::move(shown);
}

// Qt sends this event each time the page becomes visible again. _started limits the connection,
// the clock and the first status read to the first time.
void SignalTestPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started) {
        return;
    }
    _started = true;
    if (_lifecycle) {
        connect(_lifecycle.data(), &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycle::State state) {
                    // Every state other than resumed suspends the page. A resumed report without a
                    // suspension before it does nothing, so it cannot trigger an extra read.
                    if (state == platform::AppLifecycle::State::resumed) {
                        if (!_visible) {
                            resume();
                        }
                    } else {
                        suspend();
                    }
                });
    }
    _clockTimer = _timers->createTimer(this);
    _clockTimer->setSingleShot(false);
    connect(_clockTimer.get(), &platform::Timer::timeout, this, [this] { tick(); });
    _clockTimer->start(1'000);
    action(Work::refresh);
}

// Keeps the countdown moving and withdraws the consent as soon as the review is out of time. It
// does nothing without a review, so the timer can run for the whole life of the page.
void SignalTestPage::tick()
{
    if (!_review || !_visible) {
        return;
    }
    if (!_review->inTime(_api->clock())) {
        _confirmed = false;
    }
    render();
}

// Consent does not survive leaving the app; the member has to tick again on return. A request
// already under way is not cancelled and its answer is still stored, but follow() plans no further
// read while _visible is false.
void SignalTestPage::suspend()
{
    _visible = false;
    if (_followTimer) {
        _followTimer->stop();
    }
    _confirmed = false;
    render();
}

void SignalTestPage::resume()
{
    _visible = true;
    // A review still in time is kept as it is, because a refresh would close it. In the other
    // cases the state may be outdated and is read again.
    if (_review && _review->inTime(_api->clock())) {
        _confirmed = false;
        render();
        return;
    }
    action(Work::refresh);
}

// Follows the same rule as the arrow button: the page cannot be left through here while a request
// runs.
void SignalTestPage::systemBack()
{
    if (!_busy && _onBack) {
        _onBack();
    }
}

void SignalTestPage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton) {
        systemBack();
        // Accepted even when busy, so that a parent widget does not act on the same press.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Watches the page and its controls, so going back works wherever the focus is. The modifiers must
// be exactly Alt: Ctrl+Alt+Left passes through untouched.
bool SignalTestPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier) {
            systemBack();
            // Consuming the event matters. An ignored key press travels up from child to parent,
            // and as those parents carry this filter too, one press could otherwise call _onBack
            // several times.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress
               && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        systemBack();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velk::app

#include "moc_signal_test_page.cpp"
