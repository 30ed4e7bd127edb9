/*
 * Lets a member choose a trade or a profit-and-loss result of the open account, and draws its card
 * once attached to a post. Both pickers share a base that remembers the account at opening, shows
 * progress, errors and Retry, and sends the reads. run waits on the dialog and starts _load; _load
 * fills the fields, _rebuild draws from them, and result turns the dialog's answer into the choice
 * or nothing. An answer is used only while the dialog is visible and the same owner and account
 * are open. Derived constructors call addStatus, then addActions, before the first _rebuild.
 */
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"

#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/layouts/centred_column.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/support/clamped_text.h"
#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/feed/cards/quenzar_feed_pnl.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimeZone>

#include <exception>

namespace velk::ui {

using workspace::feedText;

namespace {

// The store's accounts summary, which names the open account.
const QString accountSlotsKey = QStringLiteral("account-slots");


constexpr int pickerWidth = 460;
constexpr int pickerHeight = 560;
// Answers the dialog's buttons and rows give; Cancel uses 0. They must stay distinct, because
// result accepts chosenAnswer alone and the accept check catches retryAnswer.
constexpr int retryAnswer = 2;
constexpr int chosenAnswer = 1;

QProgressBar* pickerProgress(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("feed-picker-progress"));
    // An equal minimum and maximum make Qt show a busy bar without a percentage, as a read reports
    // no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    return bar;
}


// A Retry that reads again instead of closing the dialog.
QPushButton* addRetry(ActionDialog* dialog, std::function<void()> retry)
{
    QPushButton* button = dialog->addAction(QStringLiteral("Retry"), QStringLiteral("feed-picker-retry"), retryAnswer);
    // The check sees the other answers too and must let them through, or neither Cancel nor a
    // choice could close the dialog.
    dialog->setAcceptCheck([retry = std::move(retry)](int answer) {
        if (answer != retryAnswer)
            return true;
        retry();
        return false;
    });
    return button;
}

// An unknown or missing result gives an empty string, which callers test to leave the word out or
// put another in its place.
QString resultWord(const QString& result)
{
    if (result == u"win")
        return QStringLiteral("Win");
    if (result == u"loss")
        return QStringLiteral("Loss");
    if (result == u"even")
        return QStringLiteral("Even");
    return {};
}

// "2000 → 2010" when both prices are known.
QString priceSpan(const Json& trade)
{
    const std::optional<double> open = models::number(trade, "open");
    const std::optional<double> close = models::number(trade, "close");
    if (!open || !close)
        return {};
    return workspace::feedPrice(*open) + QStringLiteral(" → ") + workspace::feedPrice(*close);
}

QWidget* mutedSmall(const QString& text, const QString& key, QWidget* parent)
{
    QLabel* label = feedLabel(text, key, parent, true);
    label->setFont(velkFont(themeOf(parent), 11, 400));
    return label;
}

// The rounded, bordered box of an attached card.
QWidget* pickedBox(const QString& key, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(key);
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border on the box itself; a bare border rule would also be
    // inherited by the labels and buttons inside.
    box->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 12px; }")
                           .arg(key, FeedColours::of(parent).line.name(QColor::HexArgb)));
    return box;
}

QPushButton* removeButton(const QString& key, const QString& tip, bool enabled, std::function<void()> onRemove,
                          QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(glyphIcon(icons::x, FeedColours::of(parent).muted));
    button->setFlat(true);
    button->setFixedSize(28, 28);
    // A button without a handler is shown disabled. The handler is tested here because the connect
    // below moves it away.
    button->setEnabled(enabled && bool(onRemove));
    if (onRemove)
        QObject::connect(button, &QPushButton::clicked, button, std::move(onRemove));
    return button;
}

} // namespace

// ---- The account -----------------------------------------------------------------

FeedOpenAccount _openAccount(workspace::VelkStore& store)
{
    // Names the selected account by broker and shortened login. When the summary is not loaded,
    // the account is not in it, or it has neither broker nor login, a general phrase stands in, so
    // the label is never empty.
    FeedOpenAccount result;
    const std::shared_ptr<workspace::Resource> slots = store.resource(accountSlotsKey);
    const models::JsonList accounts =
        slots && slots->data ? models::objects(*slots->data, "accounts") : models::JsonList();
    result.several = accounts.size() >= 2;
    const QString selected = store.accountId();
    for (const Json& account : accounts) {
        // With no account selected nothing may match, not even an entry whose id is missing and
        // reads as empty.
        if (selected.isEmpty() || models::textValue(account, "id", QString()) != selected)
            continue;
        const QString broker = models::textValue(account, "broker", QString());
        QString login = models::textValue(account, "login", QString());
        // Enough of the login to tell accounts apart, not enough to copy it.
        if (login.size() > 4)
            login = QStringLiteral("··") + login.right(4);
        QStringList parts;
        for (const QString& part : {broker, login}) {
            if (!part.isEmpty())
                parts << part;
        }
        result.label = parts.join(QLatin1Char(' '));
        break;
    }
    if (result.label.isEmpty())
        result.label = QStringLiteral("the trading account you have open");
    return result;
}

// A time that carries a zone or an offset is shown in UTC, so 16:07 at +02:00 reads 14:07; one
// without a zone is shown as written. The month name is English whatever the system language.
// Unreadable input gives an empty string, which the trade rows leave out.
QString _when(const QString& iso)
{
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    if (time.timeSpec() != Qt::LocalTime)
        time = time.toUTC();
    return QLocale(QLocale::English).toString(time, QStringLiteral("d MMM HH:mm"));
}

namespace {

QString feedAccountText(workspace::VelkStore& store)
{
    const FeedOpenAccount account = _openAccount(store);
    QString text = QStringLiteral("From ") + account.label + QLatin1Char('.');
    if (account.several)
        text += QStringLiteral(" To use another account, switch to it in the app first.");
    return text;
}

} // namespace

QWidget* feedAccountLine(workspace::VelkStore& store, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QColor muted = FeedColours::of(parent).muted;
    row->addWidget(new IconGlyph(icons::wallet, 15, muted, line), 0, Qt::AlignTop);
    // readAccounts finds this label by its object name to put the account's name in later, so the
    // two names must stay the same.
    QLabel* label = feedLabel(feedAccountText(store), QStringLiteral("feed-picker-account"), line, true);
    label->setFont(velkFont(themeOf(parent), 12, 400));
    row->addWidget(label, 1);
    return line;
}

QLabel* feedLabel(const QString& text, const QString& key, QWidget* parent, bool muted)
{
    QLabel* label = plainLabel(text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    // The tone is stored on the label as well as applied, so that recolourFeedLabels can later
    // tell which colour of a new theme it needs.
    label->setProperty(feedToneProperty, muted ? QStringLiteral("muted") : QStringLiteral("ink"));
    const FeedColours colours = FeedColours::of(parent);
    setTextColour(label, muted ? colours.muted : colours.ink);
    return label;
}

void recolourFeedLabels(QWidget* root)
{
    const FeedColours colours = FeedColours::of(root);
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Labels not made by feedLabel carry no tone and keep their own colour.
        const QVariant tone = label->property(feedToneProperty);
        if (tone.isValid())
            setTextColour(label, tone.toString() == u"muted" ? colours.muted : colours.ink);
    }
}

// ---- FeedLiveLine ------------------------------------------------------------------

FeedLiveLine::FeedLiveLine(const QString& key, QWidget* parent) : QWidget(parent)
{
    setObjectName(key);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _label = feedLabel(QString(), key + QStringLiteral("-text"), this);
    layout->addWidget(_label);
    // Hidden while empty, so the line takes no room in a layout until setText gives it something
    // to say.
    hide();
}

QString FeedLiveLine::text() const
{
    return _label->text();
}

void FeedLiveLine::setText(const QString& text)
{
    // The same sentence twice in a row is not announced again. The pickers clear their error
    // before each read, which empties the line in between, so a second identical failure is still
    // heard.
    if (text == _label->text())
        return;
    _label->setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
    // The alert makes a screen reader speak the text although the focus is elsewhere. It comes
    // after the line is made visible, and emptying the line raises none.
    if (!text.isEmpty()) {
        QAccessibleEvent alert(_label, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void FeedLiveLine::setColour(const QColor& colour)
{
    setTextColour(_label, colour);
}

// ---- _FeedTradePicker --------------------------------------------------------------

// ---- FeedAccountPicker -------------------------------------------------------------

FeedAccountPicker::FeedAccountPicker(ActionDialog* dialog, workspace::VelkStore& store, QString owner,
                                     const QString& key)
    : ThemedWidget(nullptr), _dialog(dialog), _store(&store), _owner(std::move(owner)), _account(store.accountId())
{
    // The owner and account id are fixed at this moment, and later answers are checked against
    // them in _current. The widget has no parent until addActions puts it into the dialog's body.
    setObjectName(key);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    _column->addWidget(feedAccountLine(store, this));
    // The accounts summary may not have been read in this workspace yet (My
    // Account reads it when it opens): read it now and name the account once
    // it is there.
    if (!store.resource(accountSlotsKey) || !store.resource(accountSlotsKey)->data)
        (void)readAccounts();
}

QCoro::Task<void> FeedAccountPicker::readAccounts()
{
    // The constructor starts this without waiting, so the dialog can close and the picker be
    // deleted while the summary loads. Both guards are local copies because members may not be
    // touched until self has been checked.
    const QPointer<FeedAccountPicker> self(this);
    const QPointer<workspace::VelkStore> store(_store);
    try {
        QCoro::Task<void> reading = _store->load(accountSlotsKey, QStringLiteral("/api/accounts/summary"),
                                                 workspace::LoadOptions{.background = true});
        co_await std::move(reading);
    } catch (...) {
        // Without the summary the line keeps naming the open account plainly.
    }
    if (!self || !store)
        co_return;
    // Run after a failed load as well: the text is then built from whatever the store holds, at
    // worst the general phrase.
    if (auto* label = findChild<QLabel*>(QStringLiteral("feed-picker-account")))
        label->setText(feedAccountText(*store));
}

// The progress bar and error line land below what the derived constructor has added so far.
// showStatus uses both without a null test, so this must come before the first _rebuild.
void FeedAccountPicker::addStatus()
{
    _progress = pickerProgress(this);
    _column->addWidget(_progress);
    _errorLine = new FeedLiveLine(QStringLiteral("feed-picker-error"), this);
    _column->addWidget(_errorLine);
}

// Called once the picker's own content is in the column, as the stretch added here pushes that
// content to the top. Adding the picker to the dialog's body also gives it a parent, so it is
// deleted with the dialog.
void FeedAccountPicker::addActions()
{
    _column->addStretch(1);
    _dialog->body()->addWidget(this);
    _retry = addRetry(_dialog, [this] { _load(); });
    _dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("feed-picker-cancel"), 0);
}

void FeedAccountPicker::applyTheme()
{
    // The error line exists only after addStatus, and a theme change could come before it.
    if (_errorLine)
        _errorLine->setColour(FeedColours::of(this).loss);
}

void FeedAccountPicker::showStatus()
{
    _progress->setVisible(_loading);
    _errorLine->setText(_error);
    if (_retry) {
        // Without an account a new read could not succeed, so Retry stays hidden although there is
        // an error to show.
        _retry->setVisible(!_error.isEmpty() && !_account.isEmpty());
        _retry->setEnabled(!_loading);
    }
}

// Weaker than _current: it tells whether there is still a dialog to update, even if the answer
// itself must be thrown away.
bool FeedAccountPicker::_shown() const
{
    return _dialog && _dialog->isVisible();
}

// The account is part of the test because a switch during a read would otherwise put one account's
// trades or result under another's name.
bool FeedAccountPicker::_current() const
{
    return _shown() && _store && _store->signedIn() && !_store->preview() && _store->owner() == _owner
        && _store->accountId() == _account;
}

// Besides testing, this sets the state for the message. The caller must still call _rebuild to
// show it, and then leave without reading.
bool FeedAccountPicker::lacksAccount()
{
    if (!_account.isEmpty())
        return false;
    _loading = false;
    _error = feedNoAccountText;
    return true;
}

// The failure is handed back as a value instead of thrown, so that callers can check whether they
// still exist before they deal with it. After the wait only the local result is touched, because
// the picker may be gone by then.
QCoro::Task<FeedAccountPicker::Read> FeedAccountPicker::read(workspace::Query query)
{
    query.insert(QStringLiteral("accountId"), _account);
    Read result;
    try {
        result.answer = co_await _store->api().get(workspace::feedPath, std::move(query));
    } catch (...) {
        result.failure = std::current_exception();
    }
    co_return result;
}

QCoro::Task<int> FeedAccountPicker::run()
{
    // QCoro tasks start running when called, so the wait for the dialog is set up before the first
    // read begins; _load then runs beside it. Loading starts here and not in the base constructor,
    // where the derived picker does not exist yet.
    QCoro::Task<int> answering = awaitActionDialog(_dialog);
    _load();
    co_return co_await std::move(answering);
}

// ---- _FeedTradePicker --------------------------------------------------------------

_FeedTradePicker::_FeedTradePicker(ActionDialog* dialog, workspace::VelkStore& store, QString owner, bool open)
    : FeedAccountPicker(dialog, store, std::move(owner), QStringLiteral("feed-trade-picker")), _open(open)
{
    // The order of these calls is the order on screen: account, progress, error, the two notes,
    // then the list.
    addStatus();
    _staleLine = feedLabel(QStringLiteral("Velk has no fresh reading of this account, so the list may be behind."),
                            QStringLiteral("feed-picker-stale"), this);
    column()->addWidget(_staleLine);
    _emptyLine = feedLabel(_open ? QStringLiteral("No position is open on this account right now.")
                                  : QStringLiteral("No trade closed on this account in the last 30 days."),
                            QStringLiteral("feed-picker-empty"), this, true);
    column()->addWidget(_emptyLine);
    _list = new QWidget(this);
    _rows = new QVBoxLayout(_list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    column()->addWidget(_list);
    addActions();
    applyTheme();
    // Comes last because it uses each of the widgets made above.
    _rebuild();
}

void _FeedTradePicker::applyTheme()
{
    FeedAccountPicker::applyTheme();
    setTextColour(_staleLine, velkTone(FeedColours::of(this).dark, accent::orange));
}

QCoro::Task<std::optional<Json>> _FeedTradePicker::result()
{
    QPointer<_FeedTradePicker> self(this);
    QCoro::Task<int> running = run();
    const int answer = co_await std::move(running);
    // self is tested before _chosen is read, since closing the dialog may have deleted the picker.
    // Cancel and a plain close end here with nothing.
    if (!self || answer != chosenAnswer)
        co_return std::nullopt;
    co_return _chosen;
}

QCoro::Task<void> _FeedTradePicker::_load()
{
    QPointer<_FeedTradePicker> self(this);
    if (lacksAccount()) {
        _rebuild();
        co_return;
    }
    // The loading state is drawn before the wait, so the progress bar appears and the old error is
    // gone while the request runs.
    _loading = true;
    _error.clear();
    _rebuild();
    workspace::Query query;
    query.insert(QStringLiteral("trades"), _open ? QStringLiteral("open") : QStringLiteral("closed"));
    QCoro::Task<Read> reading = read(std::move(query));
    const auto [answer, failure] = co_await std::move(reading);
    if (!self)
        co_return;
    // The two tests differ on purpose: an answer for an account no longer open is not taken over,
    // yet the progress bar must still stop in a dialog that is on screen.
    if (_current()) {
        if (failure) {
            _error = failureSentence(failure);
        } else {
            _trades = models::objects(answer, "trades");
            _stale = models::isTrue(answer, "stale");
        }
    }
    if (_shown()) {
        _loading = false;
        _rebuild();
    }
}

// The staleness note needs trades to refer to, and the empty note waits until loading has ended
// without an error, so a list not yet read is not reported as empty.
void _FeedTradePicker::_rebuild()
{
    showStatus();
    _staleLine->setVisible(_stale && !_trades.empty());
    _emptyLine->setVisible(!_loading && _trades.empty() && _error.isEmpty());
    clearLayout(_rows);
    bool first = true;
    for (const Json& trade : _trades) {
        // A divider goes before each row but the first, so three trades get two dividers.
        if (!first)
            _rows->addWidget(makeDivider(_list));
        first = false;
        _rows->addWidget(_choice(trade));
    }
    _list->setVisible(!_trades.empty());
}

// An open position shows entry, present price and movement; a closed trade shows its price span,
// closing time and result. Each missing value is left out rather than shown as zero.
QWidget* _FeedTradePicker::_choice(const Json& trade)
{
    const QString ticket = feedText(trade, "ticket");
    const bool shared = models::isTrue(trade, "shared");
    const std::optional<double> open = models::number(trade, "open");
    FeedTradeLine::Inputs line;
    line.buy = feedText(trade, "side") == u"buy";
    line.title = feedText(trade, "symbol");
    QStringList parts;
    if (shared)
        parts << QStringLiteral("Already in the Feed");
    const FeedColours colours = FeedColours::of(this);
    if (_open) {
        const std::optional<double> price = models::number(trade, "price");
        if (open)
            parts << QStringLiteral("Entry ") + workspace::feedPrice(*open);
        if (price)
            parts << QStringLiteral("now ") + workspace::feedPrice(*price);
        // An entry of 0 would divide by zero, so such a row shows no movement.
        if (open && price && *open > 0) {
            // The sign follows the side: from 2000 to 2010 is +0.5 percent for a buy and -0.5
            // percent for a sell. A movement of exactly 0 takes the profit colour.
            const double move = line.buy ? (*price - *open) / *open * 100 : (*open - *price) / *open * 100;
            line.trailing = workspace::feedMove(move);
            line.trailingColour = move >= 0 ? colours.profit : colours.loss;
        }
    } else {
        const QString span = priceSpan(trade);
        if (!span.isEmpty())
            parts << span;
        const QString when = _when(feedText(trade, "closedAt"));
        if (!when.isEmpty())
            parts << when;
        const QString result = feedText(trade, "result");
        // The amount is preferred and the word is the fallback when no net is given. The colour
        // below follows the result word in both cases, not the sign of the amount, and an even
        // trade keeps the default.
        if (const std::optional<double> net = models::number(trade, "net"))
            line.trailing = workspace::feedAmount(*net, feedText(trade, "currency"));
        else if (!resultWord(result).isEmpty())
            line.trailing = resultWord(result);
        if (result == u"win")
            line.trailingColour = colours.profit;
        else if (result == u"loss")
            line.trailingColour = colours.loss;
    }
    line.subtitle = parts.join(workspace::feedDot);

    auto* row = new QWidget(_list);
    row->setObjectName(QStringLiteral("feed-choice-") + ticket);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(new FeedTradeLine(std::move(line), row));
    // A trade already shared stays listed, so the member sees why it can't be picked, but it is
    // dimmed, disabled and gets no press handler or keyboard focus.
    if (shared) {
        auto* dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(0.45);
        row->setGraphicsEffect(dim);
        row->setEnabled(false);
    } else {
        row->setCursor(Qt::PointingHandCursor);
        row->setFocusPolicy(Qt::StrongFocus);
        // The trade is copied into the handler, so the choice does not depend on _trades. It must
        // be stored before done, because result reads _chosen once the dialog has answered.
        activateOnPress(row, [this, trade] {
            _chosen = trade;
            if (_dialog)
                _dialog->done(chosenAnswer);
        });
    }
    return row;
}

QCoro::Task<std::optional<Json>> pickFeedTrade(QWidget* context, workspace::VelkStore& store, QString owner, bool open)
{
    auto* dialog = new ActionDialog(
        context, open ? QStringLiteral("Link an open position") : QStringLiteral("Attach a closed trade"),
        pickerWidth + 44);
    dialog->setObjectName(QStringLiteral("feed-trade-dialog"));
    dialog->setMinimumHeight(pickerHeight);
    // The picker adds itself to the dialog in its constructor, so the dialog owns it from here on.
    // A null answer means nothing was chosen.
    auto* picker = new _FeedTradePicker(dialog, store, std::move(owner), open);
    co_return co_await picker->result();
}

// ---- _FeedPnlPicker ----------------------------------------------------------------

_FeedPnlPicker::_FeedPnlPicker(ActionDialog* dialog, workspace::VelkStore& store, QString owner)
    : FeedAccountPicker(dialog, store, std::move(owner), QStringLiteral("feed-pnl-picker"))
{
    _chips = new QWidget(this);
    auto* chips = new WrapLayout(_chips, 6);
    for (const auto& [period, label] : workspace::feedPnlPeriods()) {
        auto* chip = new QPushButton(label, _chips);
        chip->setObjectName(QStringLiteral("feed-pnl-period-") + period);
        chip->setCheckable(true);
        // In a QDialog a push button is auto-default and Enter may press it, which here would
        // change the period by accident.
        chip->setAutoDefault(false);
        setButtonKind(chip, ButtonKind::chip);
        // The period is copied from the loop variable, so each chip keeps its own value after the
        // loop ends.
        connect(chip, &QPushButton::clicked, this, [this, period = period] { choose(period); });
        chips->addWidget(chip);
    }
    column()->addWidget(_chips);
    addStatus();
    _previewBox = new QWidget(this);
    _previewColumn = new QVBoxLayout(_previewBox);
    _previewColumn->setContentsMargins(0, 0, 0, 0);
    _previewColumn->setSpacing(10);
    column()->addWidget(_previewBox);
    addActions();
    // Added after the common actions, and enabled by _rebuild only while there is a preview to
    // attach.
    _attach = dialog->addAction(QStringLiteral("Share on the post"), QStringLiteral("feed-pnl-attach"), chosenAnswer,
                                true);
    applyTheme();
    _rebuild();
}

void _FeedPnlPicker::choose(const QString& period)
{
    // A click on the checked chip unchecks it in Qt. The rebuild checks it again, and no new read
    // is made for a period already chosen.
    if (period == _period) {
        _rebuild();
        return;
    }
    _period = period;
    _load();
}

// Needs no new read: the preview already holds the amount, and the switch only decides whether the
// card is drawn with it.
void _FeedPnlPicker::setShowAmount(bool on)
{
    if (on == _showAmount)
        return;
    _showAmount = on;
    _rebuild();
}

QCoro::Task<std::optional<FeedPnlPick>> _FeedPnlPicker::result()
{
    QPointer<_FeedPnlPicker> self(this);
    QCoro::Task<int> running = run();
    const int answer = co_await std::move(running);
    if (!self || answer != chosenAnswer || !_preview)
        co_return std::nullopt;
    // The period is taken from the preview and not from the chip, so the pick names the period the
    // service answered for.
    co_return FeedPnlPick{_preview->period, *_preview, _showAmount};
}

QCoro::Task<void> _FeedPnlPicker::_load()
{
    QPointer<_FeedPnlPicker> self(this);
    if (lacksAccount()) {
        _rebuild();
        co_return;
    }
    // Two reads can overlap when another chip is pressed early. If "day" runs as 1 and "month" as
    // 2, the answer to 1 no longer matches and is dropped, even if it arrives last.
    const quint64 generation = ++_generation;
    const QString period = _period;
    _loading = true;
    _error.clear();
    // Dropping the old preview also disables the share button, so a result of the previous period
    // can't be attached under the new chip.
    _preview.reset();
    _rebuild();
    workspace::Query query;
    query.insert(QStringLiteral("pnl"), period);
    QCoro::Task<Read> reading = read(std::move(query));
    const auto [answer, failure] = co_await std::move(reading);
    // An outdated answer leaves before _loading is touched, because the newer read is still
    // running and will end the loading state itself.
    if (!self || generation != _generation)
        co_return;
    if (_current()) {
        if (failure) {
            _error = failureSentence(failure);
        } else {
            // The broker comes from the accounts summary, matched by the account fixed at opening.
            // It stays empty if the summary isn't loaded or lacks the account.
            QString broker;
            const std::shared_ptr<workspace::Resource> slots = _store->resource(accountSlotsKey);
            if (slots && slots->data) {
                for (const Json& account : models::objects(*slots->data, "accounts")) {
                    if (models::textValue(account, "id", QString()) == _account) {
                        broker = models::textValue(account, "broker", QString());
                        break;
                    }
                }
            }
            // The answer's own period wins over the one asked for.
            Json record = Json::object();
            record["period"] = period.toStdString();
            if (answer.is_object()) {
                for (const auto& [key, value] : answer.items())
                    record[key] = value;
            }
            _preview = workspace::FeedPnl::of(record, broker);
            // An answer that arrived but could not be understood is treated as a failure, which
            // also brings up Retry through showStatus.
            if (!_preview)
                _error = QStringLiteral("Velk could not read this result. Try again.");
        }
    }
    if (_shown()) {
        _loading = false;
        _rebuild();
    }
}

void _FeedPnlPicker::_rebuild()
{
    for (auto* chip : _chips->findChildren<QPushButton*>()) {
        // Sets every chip, not just the new one, so exactly the chip of _period ends up checked
        // whatever the clicks did.
        chip->setChecked(chip->objectName() == QStringLiteral("feed-pnl-period-") + _period);
    }
    showStatus();
    if (_attach)
        _attach->setEnabled(_preview.has_value());
    clearLayout(_previewColumn);
    _previewBox->setVisible(_preview.has_value());
    if (!_preview)
        return;
    // The card is drawn with the amount removed or kept as the switch says, so the member sees the
    // effect at once.
    _previewColumn->addWidget(new FeedPnlCard(_preview->withAmount(_showAmount), _store->api().clock(), _previewBox));
    auto* row = new QWidget(_previewBox);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QString label = QStringLiteral("Show the amount");
    // The label takes the amount from the full preview, so the member sees what the switch would
    // reveal even while it is off.
    if (_preview->net)
        label += QStringLiteral(" (") + workspace::feedPnlAmount(*_preview->net, _preview->currency)
            + QLatin1Char(')');
    line->addWidget(feedLabel(label, QStringLiteral("feed-pnl-show-amount-label"), row), 1);
    auto* toggle = new ToggleSwitch(QSize(40, 22), row);
    toggle->setObjectName(QStringLiteral("feed-pnl-show-amount"));
    toggle->setAccessibleName(label);
    toggle->setCheckable(true);
    // Set before the connection is made, so building the switch does not call setShowAmount and
    // start another rebuild.
    toggle->setChecked(_showAmount);
    connect(toggle, &ToggleSwitch::toggled, this, &_FeedPnlPicker::setShowAmount);
    line->addWidget(toggle);
    _previewColumn->addWidget(row);
    _previewColumn->addWidget(mutedSmall(
        QStringLiteral("This is the card readers will see. Velk reads it again when you publish, and it does not "
                       "change afterwards. Your account number is never shown."),
        QStringLiteral("feed-pnl-explanation"), _previewBox));
}

QCoro::Task<std::optional<FeedPnlPick>> pickFeedPnl(QWidget* context, workspace::VelkStore& store, QString owner)
{
    auto* dialog = new ActionDialog(context, QStringLiteral("Share my P&L"), pickerWidth + 44);
    dialog->setObjectName(QStringLiteral("feed-pnl-dialog"));
    dialog->setMinimumHeight(pickerHeight);
    // Ownership and the null answer work as in pickFeedTrade; an answer without a preview also
    // counts as nothing chosen.
    auto* picker = new _FeedPnlPicker(dialog, store, std::move(owner));
    co_return co_await picker->result();
}

// ---- The attached cards ----------------------------------------------------------

QWidget* _pickedTrade(const FeedPickedTradeInputs& inputs, QWidget* parent)
{
    QWidget* box = pickedBox(QStringLiteral("feed-picked-trade"), parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 8, 10);
    column->setSpacing(6);
    const Json& trade = inputs.trade;
    // The topic decides how the trade is read: for an idea it is a position still open, for the
    // others a trade that has ended.
    const bool idea = inputs.topic == u"idea";
    const std::optional<double> open = models::number(trade, "open");
    QString subtitle;
    if (idea) {
        subtitle = QStringLiteral("Open now");
        if (open)
            subtitle += QStringLiteral(" · entry ") + workspace::feedPrice(*open);
    } else {
        QStringList parts;
        const QString span = priceSpan(trade);
        if (!span.isEmpty())
            parts << span;
        const QString word = resultWord(feedText(trade, "result"));
        // The list is never empty, so even a trade without prices or a known result has a
        // subtitle, "Closed".
        parts << (word.isEmpty() ? QStringLiteral("Closed") : word);
        subtitle = parts.join(workspace::feedDot);
    }
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    FeedTradeLine::Inputs line;
    line.buy = feedText(trade, "side") == u"buy";
    line.title = feedText(trade, "symbol");
    line.subtitle = subtitle;
    head->addWidget(new FeedTradeLine(std::move(line), box), 1);
    head->addWidget(removeButton(QStringLiteral("feed-picked-remove"), QStringLiteral("Take the trade off the post"),
                                 !inputs.publishing, inputs.onRemove, box),
                    0, Qt::AlignTop);
    column->addLayout(head);
    column->addWidget(mutedSmall(
        idea ? QStringLiteral("The post will show this position live, verified by Quenzar Velk, and say how it ended.")
             : QStringLiteral("The post will show this trade as verified by Quenzar Velk."),
        QStringLiteral("feed-picked-trade-note"), box));
    // An open position has no final profit, so the switch belongs to closed trades. It is disabled
    // while publishing, when the choice may no longer change.
    if (!idea) {
        auto* row = new QHBoxLayout;
        QString label = QStringLiteral("Show the profit amount");
        if (const std::optional<double> net = models::number(trade, "net"))
            label += QStringLiteral(" (") + workspace::feedAmount(*net, feedText(trade, "currency")) + QLatin1Char(')');
        row->addWidget(feedLabel(label, QStringLiteral("feed-show-amount-label"), box), 1);
        auto* toggle = new ToggleSwitch(QSize(40, 22), box);
        toggle->setObjectName(QStringLiteral("feed-show-amount"));
        toggle->setAccessibleName(label);
        toggle->setCheckable(true);
        // The state is set before connecting, so onShowAmount hears the member's changes and not
        // this first value.
        toggle->setChecked(inputs.showAmount);
        toggle->setEnabled(!inputs.publishing && bool(inputs.onShowAmount));
        if (inputs.onShowAmount)
            QObject::connect(toggle, &ToggleSwitch::toggled, toggle, inputs.onShowAmount);
        row->addWidget(toggle);
        column->addLayout(row);
    }
    return box;
}

QWidget* _pickedPnl(const FeedPnlPick& pnl, bool publishing, std::function<void()> onRemove, QWidget* parent)
{
    QWidget* box = pickedBox(QStringLiteral("feed-picked-pnl"), parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 8, 10);
    column->setSpacing(6);
    // Summary, colour and icon come from this reduced copy, so the card keeps the amount hidden
    // when the member chose so while picking. There is no switch here; changing it means picking
    // again.
    const workspace::FeedPnl shown = pnl.preview.withAmount(pnl.showAmount);
    const FeedColours colours = FeedColours::of(parent);
    const VelkTheme& theme = themeOf(parent);
    const QColor tone = shown.result == u"profit" ? colours.profit
        : shown.result == u"loss"                 ? colours.loss
                                                  : colours.neutral;
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    // Only a loss gets the falling icon; a neutral result shares the rising one and is told apart
    // by its colour.
    head->addWidget(new IconGlyph(shown.result == u"loss" ? icons::trendingDown : icons::trendingUp, 18, tone, box), 0,
                    Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Any period other than day and month is titled as all-time.
    const QString title = pnl.period == u"day" ? QStringLiteral("Today's P&L")
        : pnl.period == u"month"               ? QStringLiteral("This month's P&L")
                                               : QStringLiteral("All-time P&L");
    auto* heading = new ElidedText(title, box);
    heading->setObjectName(QStringLiteral("feed-picked-pnl-title"));
    heading->setFont(velkFont(theme, 13, 700));
    heading->setColour(colours.ink);
    texts->addWidget(heading);
    auto* summary = new ClampedText(shown.summary(), 2, box);
    summary->setObjectName(QStringLiteral("feed-picked-pnl-summary"));
    summary->setFont(velkFont(theme, 11, 400));
    summary->setColour(colours.muted);
    texts->addWidget(summary);
    head->addLayout(texts, 1);
    head->addWidget(removeButton(QStringLiteral("feed-pnl-remove"), QStringLiteral("Take the P&L off the post"),
                                 !publishing, std::move(onRemove), box),
                    0, Qt::AlignTop);
    column->addLayout(head);
    column->addWidget(mutedSmall(
        pnl.showAmount ? QStringLiteral("The post will show this as verified by Quenzar Velk, with the amount, as it "
                                        "stands when you publish.")
                       : QStringLiteral("The post will show this as verified by Quenzar Velk, without the amount, as "
                                        "it stands when you publish."),
        QStringLiteral("feed-picked-pnl-note"), box));
    return box;
}

} // namespace velk::ui

#include "moc_quenzar_feed_trade_picker.cpp"
