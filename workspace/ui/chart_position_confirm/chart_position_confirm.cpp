/*
 * Confirms one change of a broker position and follows it to a result. The constructor builds the
 * widgets for both forms once, seed() fills the price fields, and rebuild() then derives what is
 * shown and enabled from the draft, the flags and the last result. Typing goes through edit() to
 * the terminal, which may bring the copy back through setInputs(). The submit button runs send(),
 * which sends or checks, follows the order and starts refreshBook(). Work that resumes after a
 * suspension compares its saved _generation with the current one, so results for a replaced or
 * disposed change are dropped.
 */
#include "workspace/ui/chart_position_confirm/chart_position_confirm.h"

#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/execution_clock.h"
#include "workspace/core/trading_quotes/order_follow.h"
#include "workspace/core/trading_quotes/trading_merge.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

const QString confirmTradingPath = QStringLiteral("/api/trading");
// Closes each failure message of send() and also stands in when an unfinished result carries no
// broker text.
const QString confirmNoRetry = QStringLiteral("Check broker status before another change. No automatic retry.");
const QString confirmPriceError = QStringLiteral("Enter a valid price or 0 to remove");
const QColor confirmCloseRed(0xC7, 0x49, 0x62);
constexpr qreal cardRadius = 12;
constexpr qreal cardShadowBlur = 24;

// Rethrows the stored exception to pick its text by type. `failure` must not be null, which holds
// when it comes from std::current_exception() inside a handler. Handlers are tried from top to
// bottom, so the specific type stays ahead of std::exception.
QString confirmFailureSentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown failure.");
    }
}

Json confirmUnknownOrder(const Json& draft)
{
    return Json{{"id", models::field(draft, "id")}, {"status", "unknown"}};
}

QLabel* confirmLabel(int pixelSize, int weight, QWidget* parent)
{
    QLabel* label = plainLabel(QString(), parent);
    label->setWordWrap(true);
    // In the theme's ink: the card is the theme's surface in either theme.
    setTextRole(label, TextRole::bodyMedium);
    // The font is read after the role is set, so only size and weight differ from it.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

} // namespace

ChartPositionConfirm::ChartPositionConfirm(workspace::VelkStore& store, trading::WorkspaceTrading trading,
                                           QString instrument, Json draft, ChartPositionConfirmHooks hooks,
                                           QWidget* parent)
    : QFrame(parent)
    , _store(&store)
    , _trading(std::move(trading))
    , _instrument(std::move(instrument))
    , _draft(models::object(std::move(draft)))
    , _hooks(std::move(hooks))
    , _ending(std::make_unique<order_entry::TradingEndSignal>())
{
    // The order matters: seed() writes into fields that build() creates, and rebuild() reads the
    // seeded text to judge the prices.
    build();
    seed();
    rebuild();
    if (_trading.streams.timers) {
        _refresh = _trading.streams.timers->createTimer(this);
        // The terminal's checks follow the book's age and the live position
        // list; the panel has no other trigger for them.
        connect(_refresh.get(), &platform::Timer::timeout, this, [this] {
            // Freshness decides nothing on the panel once the change is sent, so the periodic
            // rebuild stops mattering then.
            if (shown() && !_sent) {
                rebuild();
            }
        });
        _refresh->start(1'000);
    }
}

ChartPositionConfirm::~ChartPositionConfirm()
{
    dispose();
}

// Safe to call repeatedly: the first call does the work, and the destructor calls it again. Ending
// the signal releases a running follow, and the new generation makes replies still on their way
// count as stale.
void ChartPositionConfirm::dispose()
{
    if (_disposed) {
        return;
    }
    _disposed = true;
    if (_refresh) {
        _refresh->stop();
    }
    _ending->end();
    ++_generation;
}

void ChartPositionConfirm::setInputs(QString instrument, Json draft)
{
    draft = models::object(std::move(draft));
    // Compared before either member is overwritten, otherwise the inputs would always look the
    // same.
    const bool same = instrument == _instrument
        && models::textValue(draft, "id", QString()) == models::textValue(_draft, "id", QString());
    // Taken over even for the same change, so send() works from the latest copy. The fields are
    // not seeded again in that case, which leaves the member's text and cursor alone while edits
    // travel to the terminal and back.
    _draft = std::move(draft);
    if (same || _disposed) {
        return;
    }
    _instrument = std::move(instrument);
    // Disowns a send, check or book refresh still running for the previous change; the resets
    // below would otherwise be overwritten by its late result.
    ++_generation;
    _message.clear();
    _sent = false;
    _busy = false;
    _result.reset();
    _allowance = defaultAllowance;
    seed();
    rebuild();
}

// --- Derived values ---------------------------------------------------------------

const Json& ChartPositionConfirm::position() const
{
    // Refers into _draft, so the reference must not be held across a suspension or a call that may
    // replace the draft. send() and checkStatus() take copies for this reason.
    return models::field(_draft, "position");
}

bool ChartPositionConfirm::closing() const
{
    return models::isText(models::field(_draft, "action"), "close");
}

// Number of decimals for seeded prices: the smallest power of ten that turns the tick into a whole
// number. A tick of 0.25 gives 0.25, then 2.5, then 25, so 2 decimals; 0.00001 gives 5.
int ChartPositionConfirm::precision() const
{
    const std::optional<double> tick = models::number(position(), "tickSize");
    if (tick && *tick > 0) {
        double scale = 1;
        for (int i = 0; i <= 8; ++i) {
            const double scaled = *tick * scale;
            // A whole step is needed too: a tick below 1e-7 is near 0 at
            // every small i and would otherwise read as 0 decimals.
            if (std::round(scaled) >= 1 && std::abs(scaled - std::round(scaled)) < 1e-7) {
                return i;
            }
            scale *= 10;
        }
    }
    // Reached without a positive tick, or when no scale up to 1e8 makes it whole.
    return models::textValue(position(), "symbol").startsWith(u"XAU") ? 3 : 5;
}

std::optional<double> ChartPositionConfirm::price(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 1e12) {
        return std::nullopt;
    }
    return value;
}

// A close is a change by itself. For prices, one differing field is enough, and a missing level on
// the position counts as 0, so typing 0 where no level exists is no change.
bool ChartPositionConfirm::changed() const
{
    if (closing()) {
        return true;
    }
    const std::optional<double> stop = price(_stop->text());
    const std::optional<double> target = price(_target->text());
    // An unreadable field also counts as changed here; valid() is what refuses it, so callers need
    // both checks before sending.
    return !stop || !target || *stop != models::number(position(), "stopLoss").value_or(0)
        || *target != models::number(position(), "takeProfit").value_or(0);
}

bool ChartPositionConfirm::valid() const
{
    return closing() || (price(_stop->text()) && price(_target->text()));
}

bool ChartPositionConfirm::current() const
{
    return _hooks.contextCurrent ? _hooks.contextCurrent() : true;
}

bool ChartPositionConfirm::fresh() const
{
    // The chart context comes first: when the draft no longer belongs to it, canConfirm is not
    // asked at all.
    if (!current()) {
        return false;
    }
    return _hooks.canConfirm ? _hooks.canConfirm() : true;
}

// True while the broker's outcome is still open, which is what allows another status check. Other
// statuses, such as "applied" or "filled", end the checking.
bool ChartPositionConfirm::unresolved(const Json& order)
{
    const Json& status = models::field(order, "status");
    return models::isText(status, "checking") || models::isText(status, "submitted")
        || models::isText(status, "unknown");
}

// --- Operations ---------------------------------------------------------------------

void ChartPositionConfirm::seed()
{
    const int decimals = precision();
    // Picks the first source present: the member's own text, the draft's number, the position's
    // level, then 0. With 5 decimals a draft stop of 1.1 becomes "1.10000".
    const auto seeded = [&](const char* textKey, const char* draftKey, const char* positionKey) {
        const Json& typed = models::field(_draft, textKey);
        // Typed text returns exactly as it was, even when empty or not a price, so unfinished
        // input is not reformatted or lost.
        if (typed.is_string()) {
            return models::textValue(typed, QString());
        }
        const double value = models::number(_draft, draftKey)
                                 .value_or(models::number(position(), positionKey).value_or(0));
        return QString::number(value, 'f', decimals);
    };
    _stop->setText(seeded("stopText", "stop", "stopLoss"));
    _target->setText(seeded("targetText", "target", "takeProfit"));
}

void ChartPositionConfirm::edit()
{
    rebuild();
    // Only the copy is edited. _draft itself changes when the terminal passes new inputs to
    // setInputs().
    Json copy = _draft;
    const std::optional<double> stop = price(_stop->text());
    const std::optional<double> target = price(_target->text());
    // An unreadable price travels as null, with the raw text beside it, so that seed() can restore
    // what was typed.
    copy["stop"] = stop ? Json(*stop) : Json(nullptr);
    copy["target"] = target ? Json(*target) : Json(nullptr);
    copy["stopText"] = _stop->text().toStdString();
    copy["targetText"] = _target->text().toStdString();
    if (_hooks.onDraftChanged) {
        _hooks.onDraftChanged(copy);
    }
}

// Reads the broker's execution history and returns the known order advanced by its matching entry.
// Without a match the order comes back as it was, so an unresolved one stays unresolved. It throws
// when the client is gone or the account differs.
QCoro::Task<Json> ChartPositionConfirm::checkStatus()
{
    QPointer<workspace::VelkApi> api = _trading.api;
    if (!api) {
        throw workspace::VelkApiError(trading::followInterruptedSentence());
    }
    // The record and the account are copied before the suspension, because the panel's draft and
    // result may be replaced, or the panel destroyed, while the request runs.
    Json record = _result ? *_result : confirmUnknownOrder(_draft);
    const Json login = models::field(position(), "login");
    const Json server = models::field(position(), "server");
    QCoro::Task<Json> reading = api->get(confirmTradingPath, {{QStringLiteral("mode"), QStringLiteral("execution")}});
    const Json execution = co_await std::move(reading);
    // The history must come from the account that held the position; another account's entries say
    // nothing about this order.
    if (models::textValue(execution, "login") != models::textValue(login)
        || models::textValue(execution, "server") != models::textValue(server)) {
        throw workspace::VelkApiError(QStringLiteral("Account changed. Follow the original broker result."));
    }
    for (const Json& entry : models::objects(execution, "history")) {
        if (models::sameJson(models::field(entry, "id"), models::field(record, "id"))) {
            record = trading::advanceTradingOrder(record, entry);
            break;
        }
    }
    co_return record;
}

// Runs one send or one status check through to its result. Both take the same path after the first
// reply: keep the order, follow it, show the outcome and refresh the book.
QCoro::Task<void> ChartPositionConfirm::send(bool checkOnly)
{
    if (_busy || !current()) {
        co_return;
    }
    // A status check skips these conditions, since it changes nothing at the broker and has to
    // work after the change was sent.
    if (!checkOnly && (_sent || !fresh() || !valid() || !changed())) {
        co_return;
    }
    // Everything needed after a suspension is captured here: setInputs() may swap the draft in the
    // meantime, and the panel may be destroyed.
    QPointer<ChartPositionConfirm> self(this);
    const quint64 generation = _generation;
    const Json draft = _draft;
    const Json record = models::field(draft, "position");
    const QString instrument = _instrument;
    const bool close = closing();
    _busy = true;
    if (!checkOnly) {
        // Set before the first suspension and kept after a failure. Only setInputs() with a
        // different change clears it, so a second click becomes a status check and not a second
        // order.
        _sent = true;
    }
    _message = checkOnly ? QStringLiteral("Checking broker status…") : QStringLiteral("Sending once…");
    rebuild();
    if (_hooks.onBusy) {
        _hooks.onBusy(true);
    }
    // Tells whether results still belong on the panel. `self` is tested first because the follow
    // can call this after the panel is gone.
    const auto wanted = [self, generation] {
        return self && self->shown() && self->current() && self->_generation == generation;
    };

    std::optional<QString> failure;
    try {
        Json order;
        std::shared_ptr<trading::ExecutionClock> clock;
        if (checkOnly) {
            if (_trading.streams.clock && _trading.streams.lifecycle) {
                clock = std::make_shared<trading::ExecutionClock>(*_trading.streams.clock, *_trading.streams.lifecycle);
            }
            QCoro::Task<Json> checking = checkStatus();
            order = co_await std::move(checking);
        } else {
            // valid() has already established that both price fields can be read, so the prices
            // can be dereferenced. A close carries 0 for both.
            Json input{{"action", close ? "close" : "modify"},
                       {"symbol", models::field(record, "symbol")},
                       {"position", record},
                       {"stop", close ? Json(0) : Json(*price(_stop->text()))},
                       {"target", close ? Json(0) : Json(*price(_target->text()))}};
            // The allowance applies only to a close at the market price.
            if (close) {
                input["slippage"] = _allowance;
            }
            Json command = order_entry::positionConfirmCommand(models::textValue(draft, "id", QString()), instrument,
                                                               record, std::move(input));
            QCoro::Task<order_entry::TradingSendResult> sending = order_entry::sendTradingCommand(
                _trading, order_entry::TradingReplyGuard(this, [this] { return _generation; }, _trading.api),
                std::move(command));
            order_entry::TradingSendResult sent = co_await std::move(sending);
            order = models::object(sent.reply, "order");
            clock = sent.clock;
        }
        // Members may be touched only after this check, as the panel can be destroyed during
        // either wait above.
        if (!self) {
            co_return;
        }
        // Stored before following starts. If the follow then fails, the next status check
        // continues from this real order instead of an "unknown" one.
        if (wanted()) {
            _result = order;
        }
        QCoro::Task<Json> following = trading::followTradingOrder(
            wanted, _trading, _ending->future(), std::move(clock), instrument,
            models::textValue(models::field(record, "login")), models::textValue(models::field(record, "server")),
            models::textValue(models::field(record, "symbol")), std::move(order));
        Json followed = co_await std::move(following);
        if (!self) {
            co_return;
        }
        // A panel that is disposed, off its chart or on another change ignores the outcome.
        if (wanted()) {
            const Json& status = models::field(followed, "status");
            const bool done = models::isText(status, "applied") || models::isText(status, "filled");
            const QString brokerMessage
                = models::textValue(models::field(models::field(followed, "result"), "message"), QString());
            _result = std::move(followed);
            // Only "applied" and "filled" are reported as success; otherwise the broker's own
            // words are shown, or the no-retry advice when there are none.
            _message = done ? (close ? QStringLiteral("Position closed by the broker.")
                                     : QStringLiteral("SL and TP updated by the broker."))
                            : (brokerMessage.isEmpty() ? confirmNoRetry : brokerMessage);
            rebuild();
            // Not awaited: the panel leaves its busy state without waiting for the position list.
            refreshBook(record, generation);
        }
    } catch (...) {
        // Only the text is taken here. The panel itself is touched after the `self` check below,
        // since the exception may arrive once it is destroyed.
        failure = confirmFailureSentence(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (failure && wanted()) {
        if (!_result) {
            _result = confirmUnknownOrder(draft);
        }
        _message = *failure + QLatin1Char('\n') + confirmNoRetry;
        rebuild();
    }
    // Does not ask current(), so the busy state also ends when the chart has moved on. The
    // generation must match, or an old run would clear the busy state of a newer change.
    if (shown() && _generation == generation) {
        _busy = false;
        rebuild();
        if (_hooks.onBusy) {
            _hooks.onBusy(false);
        }
    }
}

// Reads the position list after a result and passes it on only when it is complete and from the
// same account. `position` is taken by value because the caller does not wait for this to finish.
QCoro::Task<void> ChartPositionConfirm::refreshBook(Json position, quint64 generation)
{
    QPointer<ChartPositionConfirm> self(this);
    QPointer<workspace::VelkApi> api = _trading.api;
    if (!api) {
        co_return;
    }
    const QString instrument = _instrument;
    try {
        QCoro::Task<Json> reading = api->get(
            confirmTradingPath,
            {{QStringLiteral("instrument"), instrument}, {QStringLiteral("symbol"), models::textValue(position, "symbol")}});
        const Json snapshot = co_await std::move(reading);
        // The wait may have outlived the panel, the chart or the change, so all of them are
        // checked before the snapshot is used.
        if (!self || !self->shown() || !self->current() || self->_generation != generation) {
            co_return;
        }
        // A list from another account, not ready or with an error must not replace the terminal's
        // positions.
        if (models::textValue(snapshot, "login") != models::textValue(position, "login")
            || models::textValue(snapshot, "server") != models::textValue(position, "server")
            || !models::isTrue(snapshot, "bookReady") || !models::textValue(snapshot, "bookError", QString()).isEmpty()) {
            co_return;
        }
        // Read once, so all entries of one snapshot carry the same observation time.
        const qint64 now = self->_trading.streams.clock ? self->_trading.streams.clock->nowMillis()
                                                        : QDateTime::currentMSecsSinceEpoch();
        const Json& quote = models::field(snapshot, "quote");
        // A missing quote gives null tick values instead of a lookup in something that is not an
        // object.
        const auto quoted = [&](std::string_view key) {
            return quote.is_object() ? models::field(quote, key) : Json(nullptr);
        };
        models::JsonList positions;
        for (Json entry : models::objects(snapshot, "positions")) {
            if (!models::sameJson(models::field(entry, "symbol"), models::field(position, "symbol"))) {
                continue;
            }
            // Each entry is stamped with its account, chart, observation time and money terms,
            // which the snapshot keeps outside its position entries.
            entry["login"] = models::field(position, "login");
            entry["server"] = models::field(position, "server");
            entry["chartInstrument"] = instrument.toStdString();
            entry["chartBookObservedAt"] = now;
            entry["currency"] = models::field(models::field(snapshot, "account"), "currency");
            entry["tickSize"] = models::field(models::field(snapshot, trading::symbolTermsKey), "tickSize");
            entry["lossTickValue"] = quoted("lossTickValue");
            entry["profitTickValue"] = quoted("profitTickValue");
            entry["tickValueCurrency"] = quoted("tickValueCurrency");
            positions.push_back(std::move(entry));
        }
        // Called with an empty list too, for instance when the closed position was the symbol's
        // only one, so the terminal learns that it is gone.
        if (self->_hooks.onPositions) {
            self->_hooks.onPositions(positions);
        }
    } catch (...) {
        // A failed refresh changes nothing: the terminal keeps its list.
    }
}

// --- Screen ---------------------------------------------------------------------------

void ChartPositionConfirm::build()
{
    setObjectName(QStringLiteral("chart-position-confirm"));
    setFixedWidth(panelWidth);
    setFrameShape(QFrame::NoFrame);
    // Elevation 8: a soft shadow under the card.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(cardShadowBlur);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    auto* head = new QHBoxLayout;
    _title = confirmLabel(13, 600, this);
    _dismiss = new QToolButton(this);
    _dismiss->setObjectName(QStringLiteral("chart-position-dismiss"));
    _dismiss->setText(QStringLiteral("✕"));
    _dismiss->setToolTip(QStringLiteral("Dismiss chart confirmation"));
    _dismiss->setAccessibleName(QStringLiteral("Dismiss chart confirmation"));
    setTextRole(_dismiss, TextRole::bodyMedium);
    // Dismissing is refused while busy here, on the cancel button and on Escape, so the panel
    // stays until the running request ends.
    connect(_dismiss, &QToolButton::clicked, this, [this] {
        if (!_busy && _hooks.onDismiss) {
            _hooks.onDismiss();
        }
    });
    head->addWidget(_title, 1);
    head->addWidget(_dismiss, 0, Qt::AlignTop);
    column->addLayout(head);

    _positionLine = confirmLabel(11, 400, this);
    _accountLine = confirmLabel(10, 400, this);
    column->addWidget(_positionLine);
    column->addWidget(_accountLine);

    _fields = new QWidget(this);
    auto* fields = new QVBoxLayout(_fields);
    fields->setContentsMargins(0, 4, 0, 0);
    fields->setSpacing(3);
    // Creates one captioned price field with its error line and stores both through the given
    // member pointers, so that rebuild() can reach them.
    const auto field = [&](QLineEdit** edit, QLabel** error, const QString& label, const QString& key) {
        QLabel* caption = confirmLabel(10, 500, _fields);
        caption->setText(label);
        *edit = new QLineEdit(_fields);
        (*edit)->setObjectName(key);
        (*edit)->setAccessibleName(label);
        (*edit)->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        caption->setBuddy(*edit);
        *error = confirmLabel(10, 400, _fields);
        (*error)->setObjectName(key + QStringLiteral("-error"));
        (*error)->setText(confirmPriceError);
        setTextColour(*error, velkTone(this, accent::red));
        // textEdited fires for typing but not for setText(), so seed() does not report an edit.
        // The explicit `this->` is needed because the parameter `edit` hides the method.
        connect(*edit, &QLineEdit::textEdited, this, [this] { this->edit(); });
        fields->addWidget(caption);
        fields->addWidget(*edit);
        fields->addWidget(*error);
    };
    field(&_stop, &_stopError, QStringLiteral("Stop loss"), QStringLiteral("chart-position-stop"));
    field(&_target, &_targetError, QStringLiteral("Take profit"), QStringLiteral("chart-position-target"));
    _hint = confirmLabel(10, 400, _fields);
    _hint->setText(QStringLiteral("Drag either line or edit both prices. 0 removes a level."));
    fields->addWidget(_hint);
    column->addWidget(_fields);

    _closeBox = new QWidget(this);
    auto* closeColumn = new QVBoxLayout(_closeBox);
    closeColumn->setContentsMargins(0, 4, 0, 0);
    closeColumn->setSpacing(3);
    QLabel* allowanceCaption = confirmLabel(10, 500, _closeBox);
    allowanceCaption->setText(QStringLiteral("Execution allowance"));
    _allowanceChoice = new QComboBox(_closeBox);
    _allowanceChoice->setObjectName(QStringLiteral("chart-close-allowance"));
    _allowanceChoice->setAccessibleName(QStringLiteral("Execution allowance"));
    allowanceCaption->setBuddy(_allowanceChoice);
    for (const int points : {20, 100, 500, 1000}) {
        // The points are also stored as item data, which rebuild() searches: an allowance of 100
        // selects index 1.
        _allowanceChoice->addItem(QString::number(points) + QStringLiteral(" broker points"), points);
    }
    // activated comes only from a choice by the member, so the setCurrentIndex() in rebuild() does
    // not lead back here.
    connect(_allowanceChoice, &QComboBox::activated, this, [this](int index) {
        if (_busy) {
            return;
        }
        const QVariant points = _allowanceChoice->itemData(index);
        _allowance = points.isValid() ? points.toInt() : defaultAllowance;
        rebuild();
    });
    _closeLine = confirmLabel(10, 400, _closeBox);
    _closeLine->setText(QStringLiteral("Closes this entire position at the broker market price."));
    closeColumn->addWidget(allowanceCaption);
    closeColumn->addWidget(_allowanceChoice);
    closeColumn->addWidget(_closeLine);
    column->addWidget(_closeBox);

    _waiting = confirmLabel(10, 400, this);
    _waiting->setObjectName(QStringLiteral("chart-position-waiting"));
    _waiting->setText(QStringLiteral(
        "Waiting for the same position and fresh broker data. If it changed, cancel and review again."));
    setTextColour(_waiting, velkTone(this, accent::orange));
    _messageLine = confirmLabel(11, 400, this);
    _messageLine->setObjectName(QStringLiteral("chart-position-message"));
    column->addWidget(_waiting);
    column->addWidget(_messageLine);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _cancel = new QPushButton(this);
    _cancel->setObjectName(QStringLiteral("chart-position-cancel"));
    _submit = new QPushButton(this);
    _submit->setObjectName(QStringLiteral("chart-position-submit"));
    for (QPushButton* button : {_cancel, _submit}) {
        // Enter in a price field must never confirm a broker change.
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button, 1);
    }
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (!_busy && _hooks.onDismiss) {
            _hooks.onDismiss();
        }
    });
    // The first click sends; once _sent is set, the same button checks the status.
    connect(_submit, &QPushButton::clicked, this, [this] { send(_sent); });
    column->addLayout(buttons);

    // One chain serves both forms, because hidden widgets are skipped when focus moves.
    setTabOrder(_dismiss, _stop);
    setTabOrder(_stop, _target);
    setTabOrder(_target, _allowanceChoice);
    setTabOrder(_allowanceChoice, _cancel);
    setTabOrder(_cancel, _submit);
}

// Brings the widgets in line with the state and may run at any time after build(). It must follow
// each change of the draft's action, the flags, the message or the result, as nothing else updates
// them.
void ChartPositionConfirm::rebuild()
{
    const bool close = closing();
    const Json& record = position();
    _title->setText(close ? QStringLiteral("Close position?") : QStringLiteral("Edit SL / TP"));
    _dismiss->setEnabled(!_busy);
    const QString side = models::textValue(record, "side");
    // The placeholder for a missing side is shown as it is; only a real side is put in capitals.
    _positionLine->setText(models::textValue(record, "symbol") + QStringLiteral(" · #") + models::textValue(record, "ticket")
                           + QStringLiteral(" · ") + (side == models::noText ? side : side.toUpper())
                           + QLatin1Char(' ') + models::textValue(record, "volume") + QStringLiteral(" lots"));
    _accountLine->setText(QStringLiteral("Account #") + models::textValue(record, "login") + QStringLiteral(" · ")
                          + models::textValue(record, "server"));

    _fields->setVisible(!close);
    const bool editable = !_busy && !_sent;
    _stop->setEnabled(editable);
    _target->setEnabled(editable);
    _stopError->setVisible(!close && !price(_stop->text()));
    _targetError->setVisible(!close && !price(_target->text()));
    _hint->setVisible(!_sent);

    _closeBox->setVisible(close && !_sent);
    _allowanceChoice->setEnabled(!_busy);
    // findData() gives -1 for an allowance that is not listed, which then falls back to the first
    // entry.
    _allowanceChoice->setCurrentIndex(std::max(0, _allowanceChoice->findData(_allowance)));

    const bool isFresh = fresh();
    _waiting->setVisible(!isFresh && !_sent);
    _messageLine->setText(_message);
    _messageLine->setVisible(!_message.isEmpty());

    _cancel->setText(_sent ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    _cancel->setEnabled(!_busy);
    _submit->setText(_busy ? QStringLiteral("Sending…")
                           : _sent ? QStringLiteral("Check status")
                                   : close ? QStringLiteral("Confirm close") : QStringLiteral("Confirm SL / TP"));
    // Before sending, the button needs a fresh position, readable prices and a real change.
    // Afterwards it needs an unresolved result, so "applied" leaves it disabled.
    bool enabled = !_busy && current();
    if (enabled) {
        enabled = _sent ? _result && unresolved(*_result) : isFresh && valid() && changed();
    }
    _submit->setEnabled(enabled);
    // The empty sheet matters: it removes the red when the panel moves from a close to a price
    // edit. The disabled colour is the same red at alpha 0x61, about 38 percent, written as
    // #61c74962.
    _submit->setStyleSheet(close ? QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                                                  "padding: 6px; } QPushButton:disabled { background: %2; }")
                                       .arg(confirmCloseRed.name(), QColor(0xC7, 0x49, 0x62, 0x61).name(QColor::HexArgb))
                                 : QString());
}

void ChartPositionConfirm::paintEvent(QPaintEvent* event)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = theme.divider.color;
    border.setAlphaF(0.25);
    QPainterPath card;
    // The half-pixel inset centres the 1-pixel border inside the widget: at a width of 284 the
    // outline runs from 0.5 to 283.5 and nothing is cut off.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
    painter.fillPath(card, theme.scheme.surface);
    painter.setPen(QPen(border, 1));
    painter.drawPath(card);
    QFrame::paintEvent(event);
}

void ChartPositionConfirm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (!_busy && _hooks.onDismiss) {
            _hooks.onDismiss();
        }
        // Accepted even while busy, when nothing is dismissed, so that Escape does not travel on
        // and close a surrounding dialog.
        event->accept();
        return;
    }
    // An Enter that a child leaves unhandled stops here, so it cannot trigger a default button in
    // a surrounding dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace velk::ui

#include "moc_chart_position_confirm.cpp"
