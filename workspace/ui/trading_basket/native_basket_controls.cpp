/*
 * Shows the account's velkOwned positions as one basket and sends the commands that close them,
 * set stop and target prices on them, or save profit and loss limits. The widgets are created
 * once, and a change of snapshot, mode, symbol or busy state is written into them by rebuild().
 * _basket() requests a preview, shows it for review and submits it by id; _targets() checks the
 * typed limits, asks and sends them itself. Both go through _post(). A coroutine that touches the
 * card after an await holds a QPointer and tests it first, as the card may be deleted meanwhile.
 */
#include "workspace/ui/trading_basket/native_basket_controls.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <initializer_list>

namespace velk::ui {

namespace {

// Rethrows the stored exception to sort it by type. The API error comes first so that its own
// message is used instead of what(). The pointer must not be null, which both callers ensure by
// testing it beforehand.
QString basketFailureSentence(const std::exception_ptr& failure)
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

// A typed amount: none when the field is empty or holds no number.
std::optional<double> basketNumber(const QLineEdit* field)
{
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<double> value = models::readDecimal(text);
    // Infinity and NaN have no form in JSON, so they count as no number, just like unreadable
    // text.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// A missing amount becomes JSON null, which keeps it apart from a typed 0. In price mode the two
// differ: blank keeps the existing protection and 0 removes it.
Json basketJsonNumber(std::optional<double> value)
{
    return value ? Json(*value) : Json();
}

// Other states, such as "partial" or "rejected", do not count as done, so a basket that stopped
// early keeps its progress below full.
bool basketItemDone(const Json& item)
{
    const Json& status = models::field(item, "status");
    return models::isText(status, "filled") || models::isText(status, "applied");
}

} // namespace

// Lays out the whole card once and leaves the changing texts empty; the rebuild() at the end fills
// them. The store is kept as a pointer and must outlive the card.
NativeBasketControls::NativeBasketControls(workspace::VelkStore& store, trading::WorkspaceTrading trading,
                                           Json snapshot, bool locked, ChangeCallback onChange, QWidget* parent)
    : QWidget(parent), _store(&store), _trading(std::move(trading)), _snapshot(models::object(std::move(snapshot))),
      _locked(locked), _onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("basket-controls"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Header.
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    QLabel* title = cardText(QStringLiteral("basket-title"), int(TextRole::titleMedium));
    title->setText(QStringLiteral("Velk basket"));
    _count = cardText(QStringLiteral("basket-count"), int(TextRole::labelLarge));
    _count->setWordWrap(false);
    headerRow->addWidget(title, 1);
    headerRow->addWidget(_count);
    column->addWidget(header);

    _closeAll = new QPushButton(QStringLiteral("Close all Velk trades"));
    _closeAll->setObjectName(QStringLiteral("basket-close-all"));
    // Inside a dialog an auto-default button can be pressed by Enter from another field. Turning
    // this off on the card's buttons works together with keyPressEvent(), which absorbs the key.
    _closeAll->setAutoDefault(false);
    setButtonKind(_closeAll, ButtonKind::outlined);
    connect(_closeAll, &QPushButton::clicked, this, [this] { _basket(QStringLiteral("close")); });
    column->addWidget(_closeAll, 0, Qt::AlignLeft);

    // The targets tile.
    auto* modes = new QWidget;
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    // Makes one checkable mode button. The mode is captured by value, because the click handler
    // runs long after this lambda's arguments are gone. No button group ties the three together;
    // rebuild() keeps exactly the right one checked.
    const auto modeButton = [this, modeRow](const QString& label, const QString& mode) {
        auto* button = new QPushButton(label);
        button->setObjectName(QStringLiteral("basket-mode:") + mode);
        button->setCheckable(true);
        button->setAutoDefault(false);
        setButtonKind(button, ButtonKind::segmented);
        connect(button, &QPushButton::clicked, this, [this, mode] { setTargetMode(mode); });
        modeRow->addWidget(button);
        return button;
    };
    _modeUsd = modeButton(QStringLiteral("USD $"), QStringLiteral("usd"));
    _modePercent = modeButton(QStringLiteral("Balance %"), QStringLiteral("percent"));
    _modePrice = modeButton(QStringLiteral("Price"), QStringLiteral("price"));
    modeRow->addStretch(1);
    // This fourth mode has no segment of its own. The button gets its text in rebuild() and shows
    // only when the account currency is neither USD, USC nor empty.
    _accountCurrency = new QPushButton;
    _accountCurrency->setObjectName(QStringLiteral("basket-account-currency"));
    _accountCurrency->setAutoDefault(false);
    setButtonKind(_accountCurrency, ButtonKind::text);
    connect(_accountCurrency, &QPushButton::clicked, this, [this] { setTargetMode(QStringLiteral("account")); });

    _symbolBox = new QWidget;
    auto* symbolColumn = new QVBoxLayout(_symbolBox);
    symbolColumn->setContentsMargins(0, 0, 0, 0);
    symbolColumn->setSpacing(4);
    QLabel* symbolLabel = cardText(QStringLiteral("basket-symbol-label"), int(TextRole::labelLarge));
    symbolLabel->setText(QStringLiteral("Broker symbol"));
    _symbolChoice = new QComboBox;
    _symbolChoice->setObjectName(QStringLiteral("basket-symbol"));
    symbolLabel->setBuddy(_symbolChoice);
    connect(_symbolChoice, &QComboBox::activated, this,
            [this](int index) { setBasketSymbol(_symbolChoice->itemText(index)); });
    symbolColumn->addWidget(symbolLabel);
    symbolColumn->addWidget(_symbolChoice);

    auto* fields = new QWidget;
    auto* fieldRow = new QHBoxLayout(fields);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(10);
    // Builds a label over an edit and hands the label back through the pointer, because its text
    // changes with the mode and is set in rebuild(). The key "basket-target" names the edit, and
    // "basket-target-label" its label.
    const auto field = [this, fieldRow](const QString& key, QLabel** label) {
        auto* box = new QWidget;
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(4);
        *label = cardText(key + QStringLiteral("-label"), int(TextRole::labelLarge));
        auto* edit = new QLineEdit;
        edit->setObjectName(key);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        (*label)->setBuddy(edit);
        boxColumn->addWidget(*label);
        boxColumn->addWidget(edit);
        fieldRow->addWidget(box, 1);
        return edit;
    };
    _targetField = field(QStringLiteral("basket-target"), &_targetLabel);
    _lossField = field(QStringLiteral("basket-loss"), &_lossLabel);
    _explanation = cardText(QStringLiteral("basket-explanation"), int(TextRole::bodySmall));
    _review = new QPushButton(QStringLiteral("Review basket targets"));
    _review->setObjectName(QStringLiteral("basket-review-targets"));
    _review->setAutoDefault(false);
    setButtonKind(_review, ButtonKind::filled);
    connect(_review, &QPushButton::clicked, this, [this] { _targets(); });

    QLabel* tileTitle = plainLabel(QStringLiteral("Basket SL / TP"));
    setTextRole(tileTitle, TextRole::titleSmall);
    // The key joins the store's account id, the broker login and the server, so tiles of different
    // broker accounts have different keys. It is built once, from the snapshot given to the
    // constructor.
    const QString tileKey = QStringLiteral("basket-targets:") + store.accountId() + QLatin1Char(':')
        + order_entry::tradingLogin(trading::TradingSnapshot(_snapshot)) + QLatin1Char(':')
        + order_entry::tradingServer(trading::TradingSnapshot(_snapshot));
    auto* tile = new VelkExpansionTile(tileTitle, {modes, _accountCurrency, _symbolBox, fields, _explanation, _review},
                                       VelkExpansionTileOptions{.key = tileKey});
    tile->setObjectName(tileKey);
    column->addWidget(tile);

    _engineNote = cardText(QStringLiteral("basket-engine"), int(TextRole::bodySmall));
    _engineNote->setText(QStringLiteral("Basket controls require the updated trading engine."));
    column->addWidget(_engineNote);
    _busyBar = new QProgressBar;
    _busyBar->setObjectName(QStringLiteral("basket-busy"));
    // An equal minimum and maximum makes Qt show a moving busy indicator instead of a percentage.
    _busyBar->setRange(0, 0);
    _busyBar->setTextVisible(false);
    column->addWidget(_busyBar);
    _statusLabel = cardText(QStringLiteral("basket-status"), int(TextRole::bodyMedium));
    column->addWidget(_statusLabel);
    _latestBox = new QWidget;
    _latestBox->setObjectName(QStringLiteral("basket-latest"));
    _latestColumn = new QVBoxLayout(_latestBox);
    _latestColumn->setContentsMargins(0, 4, 0, 0);
    _latestColumn->setSpacing(4);
    column->addWidget(_latestBox);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(content, GlassCardOptions{.key = QStringLiteral("basket-card")}));
    outer->addStretch(1);

    QWidget* previous = _closeAll;
    // Qt links the tab order only between widgets of one window, so the chain is set after the
    // whole tree has been joined under this card. Each step links a widget to the one before it,
    // starting from the close button.
    for (QWidget* next : std::initializer_list<QWidget*>{_modeUsd, _modePercent, _modePrice, _accountCurrency,
                                                         _symbolChoice, _targetField, _lossField, _review}) {
        setTabOrder(previous, next);
        previous = next;
    }
    rebuild();
}

NativeBasketControls::~NativeBasketControls() = default;

QLabel* NativeBasketControls::cardText(const QString& key, int role)
{
    QLabel* label = plainLabel(QString());
    label->setObjectName(key);
    label->setWordWrap(true);
    setTextRole(label, TextRole(role));
    return label;
}

// Takes a new snapshot without touching the typed amounts or the chosen mode, so an update does
// not wipe what the member is entering. The chosen symbol survives only while a velkOwned position
// still has it.
void NativeBasketControls::setInputs(Json snapshot, bool locked)
{
    _snapshot = models::object(std::move(snapshot));
    _locked = locked;
    rebuild();
}

// The typed figures stay as they are on a switch: 50 entered as dollars reads as 50 percent
// afterwards. While a command is running the mode is held, and the mode buttons are disabled as
// well.
void NativeBasketControls::setTargetMode(const QString& mode)
{
    if (_busy) {
        return;
    }
    _targetMode = mode;
    rebuild();
}

// A symbol that no velkOwned position has is cleared again by the rebuild() that follows, so the
// choice cannot point outside the offered list.
void NativeBasketControls::setBasketSymbol(const QString& symbol)
{
    _basketSymbol = symbol;
    rebuild();
}

// --- Derived values ---------------------------------------------------------------------

QStringList NativeBasketControls::velkSymbols() const
{
    // Collects each symbol once, in the order of first appearance. Owned positions in EURUSD,
    // XAUUSD and EURUSD give two symbols, while velkCount() still counts three trades.
    QStringList symbols;
    for (const Json& position : models::objects(_snapshot, "positions")) {
        if (!models::isTrue(position, "velkOwned")) {
            continue;
        }
        const QString symbol = models::textValue(position, "symbol", QString());
        if (!symbols.contains(symbol)) {
            symbols.append(symbol);
        }
    }
    return symbols;
}

int NativeBasketControls::velkCount() const
{
    int count = 0;
    for (const Json& position : models::objects(_snapshot, "positions")) {
        count += models::isTrue(position, "velkOwned");
    }
    return count;
}

// Looks at all baskets of the snapshot, not just the one shown as latest, so an older one still
// running also blocks new actions through allowed().
bool NativeBasketControls::running() const
{
    for (const Json& basket : models::objects(_snapshot, "baskets")) {
        if (models::isText(models::field(basket, "status"), "running")) {
            return true;
        }
    }
    return false;
}

// The one gate for both sending buttons. A snapshot without positionControls fails the comparison
// with 1, because an empty optional never equals a number, so an engine that does not report the
// feature leaves the buttons disabled.
bool NativeBasketControls::allowed() const
{
    const Json& manual = models::field(_snapshot, "manual");
    return models::number(_snapshot, "positionControls") == 1.0 && models::isTrue(manual, "enabled")
        && models::isTrue(manual, "ready") && !_locked && !_busy && !running();
}

Json NativeBasketControls::latestBasket() const
{
    const models::JsonList baskets = models::objects(_snapshot, "baskets");
    // The first entry is taken as the latest, so this relies on the order the snapshot delivers.
    // With no baskets the result is an empty object, which rebuildLatest() reads as nothing to
    // show.
    return baskets.empty() ? Json::object() : baskets.front();
}

double NativeBasketControls::latestProgress() const
{
    const models::JsonList items = models::objects(latestBasket(), "items");
    // A basket without items reports 0, which also avoids dividing by zero.
    if (items.empty()) {
        return 0;
    }
    int done = 0;
    for (const Json& item : items) {
        done += basketItemDone(item);
    }
    // The share of finished items between 0 and 1: three filled out of four give 0.75. The casts
    // matter, as integer division would give 0 until all are done.
    return double(done) / double(items.size());
}

// --- Operations -------------------------------------------------------------------------------

QCoro::Task<Json> NativeBasketControls::_post(Json body)
{
    // Login and server come from the snapshot held at this moment and are placed first; a body key
    // of the same name would replace them.
    Json command = Json::object();
    command["login"] = models::field(_snapshot, "login");
    command["server"] = models::field(_snapshot, "server");
    // items() walks the object by reference, so the body needs a named local that lives through
    // the loop.
    const Json keys = models::object(std::move(body));
    for (const auto& item : keys.items()) {
        command[item.key()] = item.value();
    }
    QCoro::Task<order_entry::TradingSendResult> sending = order_entry::sendTradingCommand(
        _trading, order_entry::TradingReplyGuard(this, {}, _trading.api), std::move(command));
    order_entry::TradingSendResult sent = co_await std::move(sending);
    // Only locals are used after the await, so this coroutine needs no check that the card still
    // exists.
    co_return std::move(sent.reply);
}

// Runs one close or protect action from preview to submission. The preview changes the form's
// values into a basket with an id, the member reviews its items, and only then is that id
// submitted. Errors from any step are caught in one place and end as the status line.
QCoro::Task<void> NativeBasketControls::_basket(QString kind)
{
    if (_busy) {
        co_return;
    }
    QPointer<NativeBasketControls> self(this);
    const bool protect = kind == QLatin1String("protect");
    _busy = true;
    _statusLine = QStringLiteral("Preparing the exact Velk position list…");
    rebuild();
    std::exception_ptr failure;
    try {
        Json request = Json::object();
        request["kind"] = models::jsonText(kind);
        // Closing ignores the form: the symbol goes out empty and both prices as null, whatever is
        // typed. Only "protect" reads the symbol and the two fields.
        request["symbol"] = models::jsonText(protect ? _basketSymbol : QString());
        request["stop"] = protect ? basketJsonNumber(basketNumber(_lossField)) : Json();
        request["target"] = protect ? basketJsonNumber(basketNumber(_targetField)) : Json();
        Json preview = Json::object();
        preview["action"] = "basket-preview";
        preview["id"] = models::jsonText(workspace::commandId());
        preview["request"] = std::move(request);
        QCoro::Task<Json> previewing = _post(std::move(preview));
        const Json reply = co_await std::move(previewing);
        // The card may have been deleted during the await. The guard is a local of the coroutine,
        // so it can still be tested then, while a member access would touch freed memory.
        if (!self) {
            co_return;
        }
        const Json basket = models::object(reply, "basket");
        _busy = false;
        _statusLine.clear();
        rebuild();

        // The card's own review of exactly the previewed positions.
        QStringList lines;
        lines << QLatin1Char('#') + models::textValue(models::field(_snapshot, "login")) + QStringLiteral(" · ")
                + models::textValue(models::field(_snapshot, "server"));
        // The lines come from the preview's reply, not from the snapshot, so the member reads the
        // positions, volumes and prices that the reply lists for this basket.
        for (const Json& item : models::objects(basket, "items")) {
            const Json& input = models::field(item, "input");
            const Json& position = models::field(input, "position");
            QString line = models::textValue(position, "symbol") + QStringLiteral(" · #")
                + models::textValue(position, "ticket") + QStringLiteral(" · ") + models::textValue(position, "volume")
                + QStringLiteral(" lots");
            if (protect) {
                line += QStringLiteral("\nSL ") + models::textValue(input, "stop") + QStringLiteral(" · TP ")
                    + models::textValue(input, "target");
            }
            lines << line;
        }
        lines << QStringLiteral("Each position is checked and sent once. A rejected or uncertain result stops the "
                                "remaining actions. Newly opened positions are excluded.");
        auto* dialog = new ActionDialog(this, protect ? QStringLiteral("Apply basket SL / TP?")
                                                      : QStringLiteral("Close all Velk trades?"));
        dialog->setObjectName(QStringLiteral("basket-review-dialog"));
        dialog->addText(lines.join(QLatin1Char('\n')), QStringLiteral("basket-review-message"));
        dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("basket-review-cancel"), 0);
        QPushButton* confirm = dialog->addAction(
            protect ? QStringLiteral("Confirm SL / TP") : QStringLiteral("Confirm close all"),
            QStringLiteral("basket-review-confirm"), 1, true);
        // Enter must never confirm a broker action.
        confirm->setDefault(false);
        QCoro::Task<int> asking = awaitActionDialog(dialog);
        const int answer = co_await std::move(asking);
        if (!self) {
            co_return;
        }
        // The confirm button answers 1. Any other answer, such as the 0 of "Cancel", ends here
        // with nothing submitted.
        if (answer != 1) {
            _busy = false;
            rebuild();
            co_return;
        }

        _busy = true;
        _statusLine = QStringLiteral("Sending the reviewed basket once…");
        rebuild();
        Json submit = Json::object();
        submit["action"] = "basket-submit";
        // Submitting names the previewed basket by its id and does not list the positions again,
        // which ties the confirmation to what was reviewed.
        submit["id"] = models::field(basket, "id");
        submit["confirm"] = true;
        QCoro::Task<Json> submitting = _post(std::move(submit));
        co_await std::move(submitting);
        if (!self) {
            co_return;
        }
        _statusLine = QStringLiteral("Following each broker result…");
        rebuild();
        // The busy flag stays set while the owner reloads, so the buttons remain disabled until
        // that has finished. Without a callback the step is skipped.
        if (_onChange) {
            QCoro::Task<void> reloading = _onChange();
            co_await std::move(reloading);
        }
    } catch (...) {
        // The exception is only stored here. The text is written below, after the check that the
        // card still exists, because a failure can also arrive once it has gone.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // An error may come after the submission was sent, so the sentence does not claim that
        // nothing happened and points to the results first.
        self->_statusLine = basketFailureSentence(failure) + QStringLiteral(" Check basket results before retrying.");
    }
    self->_busy = false;
    self->rebuild();
}

QCoro::Task<void> NativeBasketControls::_targets()
{
    if (_busy) {
        co_return;
    }
    // Price mode sets stops on positions instead of saving limits, so _basket() does the whole job
    // with its own busy state and messages. The checks below would be wrong for it: they refuse 0,
    // which is meaningful as a price entry.
    if (_targetMode == QLatin1String("price")) {
        QCoro::Task<void> protecting = _basket(QStringLiteral("protect"));
        co_await std::move(protecting);
        co_return;
    }
    QPointer<NativeBasketControls> self(this);
    // The raw text is checked besides the parsed value, since both a blank and an unreadable field
    // parse to nothing. Blank means that side is off; unreadable must be refused.
    const bool targetTyped = !_targetField->text().trimmed().isEmpty();
    const bool lossTyped = !_lossField->text().trimmed().isEmpty();
    const std::optional<double> target = basketNumber(_targetField);
    const std::optional<double> loss = basketNumber(_lossField);
    const Json& account = models::field(_snapshot, "account");
    // Balance and currency are copied before the question opens. The account reference points into
    // the snapshot, which setInputs() may replace meanwhile, so it must not be used after the
    // await.
    const double balance = models::number(account, "balance").value_or(0.0);
    const QString currency = models::textValue(account, "currency", QString());
    const bool percent = _targetMode == QLatin1String("percent");
    const bool usd = _targetMode == QLatin1String("usd");
    // At least one limit is needed, and a typed one must be a number above 0. A target of 5 with a
    // loss of "abc" is refused instead of being saved without a loss limit. Percentages may reach
    // 100 but not pass it, and dollar mode needs an account in USD or USC.
    const bool valid = (target || loss) && (!targetTyped || (target && *target > 0))
        && (!lossTyped || (loss && *loss > 0)) && !(percent && ((target && *target > 100) || (loss && *loss > 100)))
        && !(usd && currency != QLatin1String("USD") && currency != QLatin1String("USC"));
    if (!valid) {
        _statusLine = targetsRefusal();
        rebuild();
        co_return;
    }
    // Converts a typed figure to account currency for the message only; the command carries the
    // figure as typed, with its mode. 2 percent of a balance of 1500 shows 30.00, and 5 dollars on
    // a USC account show 500.00 USC. A blank side shows "Off".
    const auto cash = [&](std::optional<double> value) -> QString {
        if (!value) {
            return QStringLiteral("Off");
        }
        double amount = *value;
        if (percent) {
            amount = balance * *value / 100.0;
        } else if (usd && currency == QLatin1String("USC")) {
            amount = *value * 100.0;
        }
        return QString::number(amount, 'f', 2) + QLatin1Char(' ') + currency;
    };
    const QString message = QStringLiteral("Account #") + models::textValue(models::field(_snapshot, "login"))
        + QStringLiteral(" · ") + models::textValue(models::field(_snapshot, "server")) + QStringLiteral("\nBalance ")
        + QString::number(balance, 'f', 2) + QLatin1Char(' ') + currency + QStringLiteral("\nProfit: ") + cash(target)
        + QStringLiteral("\nLoss: ") + cash(loss)
        + QStringLiteral("\n\nThe native engine may close current and future Velk trades when combined floating P&L "
                         "reaches a target, including while the app is closed. These are engine triggers, not "
                         "individual broker SL / TP orders. Existing Risk Manager rules stay active. Connection "
                         "authority must renew.");
    bool confirmed = false;
    try {
        QCoro::Task<bool> asking = confirmAction(this, QStringLiteral("Activate basket targets?"), message,
                                                 QStringLiteral("Activate reviewed targets"));
        confirmed = co_await std::move(asking);
    } catch (...) {
        // A question that fails counts as a no, so nothing is sent without a clear confirmation.
        confirmed = false;
    }
    // The card is not marked busy while the question is open, so another action may have started
    // by now; this one then gives way. The guard is tested before the flag is read through it.
    if (!confirmed || !self || self->_busy) {
        co_return;
    }
    _busy = true;
    _statusLine = QStringLiteral("Saving the reviewed targets…");
    rebuild();
    std::exception_ptr failure;
    try {
        const Json& riskRevision = models::field(models::field(_snapshot, "riskManager"), "revision");
        Json body = Json::object();
        body["action"] = "basket-targets";
        body["mode"] = models::jsonText(_targetMode);
        body["target"] = basketJsonNumber(target);
        body["loss"] = basketJsonNumber(loss);
        // Sends the balance the member saw in the question, even when a newer snapshot has arrived
        // since, so the confirmed percentages keep their basis.
        body["basisBalance"] = balance;
        body["basisCurrency"] = models::jsonText(currency);
        // A missing or unreadable revision goes out as 0. The reference into the snapshot is used
        // up before the next await.
        body["revision"] = riskRevision.is_number() && models::number(riskRevision) ? riskRevision : Json(0);
        body["confirm"] = true;
        QCoro::Task<Json> sending = _post(std::move(body));
        co_await std::move(sending);
        if (!self) {
            co_return;
        }
        if (_onChange) {
            QCoro::Task<void> reloading = _onChange();
            co_await std::move(reloading);
        }
        // Reloading may have deleted the card, so the guard is tested again before the success
        // text is set.
        if (self) {
            self->_statusLine = QStringLiteral("Targets saved. Waiting for the native acknowledgement.");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->_statusLine = basketFailureSentence(failure);
    }
    self->_busy = false;
    self->rebuild();
}

void NativeBasketControls::keyPressEvent(QKeyEvent* event)
{
    // Enter in a field never sends anything.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event ends its way here, so a dialog around the card does not see the key
        // and cannot press its default button.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Drawing -------------------------------------------------------------------------------------

void NativeBasketControls::rebuild()
{
    const QStringList symbols = velkSymbols();
    // The chosen symbol is checked before anything is drawn, so the choice box below and a later
    // protect request start from the same value.
    if (!_basketSymbol.isEmpty() && !symbols.contains(_basketSymbol)) {
        _basketSymbol.clear();
    }
    const bool canAct = allowed();
    const bool price = _targetMode == QLatin1String("price");
    const QString currency = models::textValue(models::field(_snapshot, "account"), "currency", QString());

    _count->setText(QString::number(velkCount()) + QStringLiteral(" trades"));
    // Closing needs at least one owned position. The review button further down does not, since
    // saved targets also cover trades opened later.
    _closeAll->setEnabled(canAct && velkCount() > 0);
    setTextColour(_closeAll, velkTone(this, accent::red));

    // Account mode lights the USD segment, as both take plain money amounts.
    const QString shownMode = _targetMode == QLatin1String("account") ? QStringLiteral("usd") : _targetMode;
    for (const auto& [button, mode] : {std::pair{_modeUsd, QStringLiteral("usd")},
                                       std::pair{_modePercent, QStringLiteral("percent")},
                                       std::pair{_modePrice, QStringLiteral("price")}}) {
        // A click on a checkable button toggles it, so pressing the active mode would switch it
        // off; this puts it back. setChecked() does not emit clicked, so it cannot call
        // setTargetMode() again.
        button->setChecked(shownMode == mode);
        button->setEnabled(!_busy);
    }
    // An EUR account, for example, is refused in dollar mode by _targets(), and this button offers
    // the way to enter limits in its own currency.
    const bool foreign = !currency.isEmpty() && currency != QLatin1String("USD") && currency != QLatin1String("USC");
    _accountCurrency->setVisible(foreign);
    _accountCurrency->setText(QStringLiteral("Use ") + currency + QStringLiteral(" account currency"));
    _accountCurrency->setEnabled(!_busy);

    _symbolBox->setVisible(price);
    {
        // Refilling the box changes its current index several times; the blocker keeps those steps
        // from being signalled. An index of -1 leaves the box without a selection.
        const QSignalBlocker quiet(_symbolChoice);
        _symbolChoice->clear();
        _symbolChoice->addItems(symbols);
        _symbolChoice->setCurrentIndex(int(symbols.indexOf(_basketSymbol)));
    }
    _targetLabel->setText(price ? QStringLiteral("TP price") : QStringLiteral("Profit target"));
    _lossLabel->setText(price ? QStringLiteral("SL price") : QStringLiteral("Loss limit"));
    _explanation->setText(price ? QStringLiteral("One price for all reviewed Velk trades of one symbol. Blank keeps "
                                                 "existing protection; 0 removes it.")
                                : QStringLiteral("Combined floating P&L across Velk trades. Percentages use the "
                                                 "balance you confirm."));
    _review->setEnabled(canAct);

    _engineNote->setVisible(models::number(_snapshot, "positionControls") != 1.0);
    _busyBar->setVisible(_busy);
    _statusLabel->setText(_statusLine);
    _statusLabel->setVisible(!_statusLine.isEmpty());
    rebuildLatest();
}

void NativeBasketControls::rebuildLatest()
{
    const Json latest = latestBasket();
    const QString shown = QString::fromUtf8(models::encodeJson(latest));
    // The encoded text is compared, so an unchanged basket keeps its widgets and a rebuild for
    // some other reason does not recreate the list.
    if (shown == _shownBasket) {
        return;
    }
    _shownBasket = shown;
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. It returns null once the column is empty, which ends the loop.
    while (QLayoutItem* item = _latestColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _latestBox->setVisible(!latest.empty());
    if (latest.empty()) {
        return;
    }
    QLabel* heading = cardText(QStringLiteral("basket-latest-status"), int(TextRole::titleSmall));
    heading->setText(QStringLiteral("Basket · ") + models::textValue(latest, "status"));
    _latestColumn->addWidget(heading);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("basket-latest-progress"));
    progress->setRange(0, 1000);
    // The bar counts in thousandths, so one of three items done gives 333 and two give 667.
    progress->setValue(int(std::lround(latestProgress() * 1000)));
    progress->setTextVisible(false);
    _latestColumn->addWidget(progress);
    QLabel* message = cardText(QStringLiteral("basket-latest-message"), int(TextRole::bodySmall));
    message->setText(models::textValue(latest, "message", QString()));
    _latestColumn->addWidget(message);
    for (const Json& item : models::objects(latest, "items")) {
        const QString status = models::textValue(item, "status");
        QString line = QLatin1Char('#') + models::textValue(models::field(models::field(item, "input"), "position"), "ticket")
            + QStringLiteral(" · ") + status;
        // Only these outcomes carry their message into the line, as they are the ones that need an
        // explanation; other states show just the ticket and status.
        if (status == QLatin1String("rejected") || status == QLatin1String("partial")
            || status == QLatin1String("unknown")) {
            line += QStringLiteral(" · ") + models::textValue(item, "message");
        }
        QLabel* itemLine = cardText(QStringLiteral("basket-latest-item"), int(TextRole::bodySmall));
        itemLine->setText(line);
        _latestColumn->addWidget(itemLine);
    }
}

} // namespace velk::ui

#include "moc_native_basket_controls.cpp"
