/*
 * Builds the quick form of the ticket. buildCompact measures the room, takes the main card from
 * compactCard and sets executionCard beside it when the width allows. compactCard turns the
 * snapshot and the fields of _state into a header, quote line, sizing form, trade buttons, open
 * review, positions and history, in that order. Handlers write to _state or call its methods, so
 * what the user sees changes through a later build. Two conditions steer the controls: editable
 * for the form, and tradingLocked for Buy, Sell and the position menus.
 */
#include "workspace/ui/trade_ticket/native_trade_ticket.h"

#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trade_ticket/ticket_view_support.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace velk::ui {

using namespace ticket_view;

// One reason is enough to lock. This is stricter than bookActionsEnabled in that it also asks for
// a symbol, no open review, no preview and the released and ready flags, but it does not look at
// the age of the position list. A null store adds no lock of its own.
bool NativeTradeTicket::tradingLocked() const
{
    const NativeTradeTicketState& s = *_state;
    const Json manual = s.manual();
    const workspace::VelkStore* store = s.inputs().store;
    return s._busy || s._unresolved || !s.fresh() || s._symbol.isEmpty() || !s._openReview.empty() ||
           (store && store->preview()) || !models::isTrue(manual, "released") ||
           !models::isTrue(manual, "enabled") || !models::isTrue(manual, "ready");
}

// Formats one field of the broker quote. Despite its name, side is the quote's field name:
// compactCard passes "bid" for Sell and "ask" for Buy. A quote without that number gives the
// no-value text instead of a zero that could pass for a price.
QString NativeTradeTicket::price(const QString& side) const
{
    const Json& quote = _state->_trading->value("quote");
    const std::optional<double> value = models::number(quote, side.toStdString());
    if (!value) {
        return models::noText;
    }
    // Two decimals are used when the symbol terms give no digits.
    int digits = 2;
    if (const std::optional<double> given = models::number(at(_state->_trading->value(velk::trading::symbolTermsKey), {"digits"}))) {
        // Truncating and clamping before the cast keeps the precision within 0 to 8 and the
        // conversion within the range of int. With digits 5 a value of 1.08432 prints in full,
        // with 2 it prints as 1.08, and a stated 12 is treated as 8.
        digits = int(std::clamp(std::trunc(*given), 0.0, 8.0));
    }
    return QString::number(*value, 'f', digits);
}

// Appends a single holder to out, with one or two cards in it. The layout is decided anew on each
// build, so a change of width takes effect only when the ticket is built again.
void NativeTradeTicket::buildCompact(QList<QWidget*>& out)
{
    const int space = compactSpace();
    // A width of exactly compactSplitWidth already splits. The tests below use _split so that
    // parts.last() is styled as the second card only when there is one.
    _split = space >= compactSplitWidth;
    QWidget* panel = compactCard();
    QList<QWidget*> parts{panel};
    if (_split) {
        parts.append(executionCard());
    }
    QWidget* holder = row(QStringLiteral("quick-layout"), parts, 22);
    auto* layout = static_cast<QHBoxLayout*>(holder->layout());
    // With both cards present the width is shared 3 to 2, so 1000 px would become 600 and 400
    // where the cards' size limits allow it.
    layout->setStretchFactor(panel, 3);
    if (_split) {
        layout->setStretchFactor(parts.last(), 2);
        // Top alignment lets each card keep its own height; otherwise the shorter one would be
        // stretched to match the taller.
        layout->setAlignment(parts.last(), Qt::AlignTop);
    }
    layout->setAlignment(panel, Qt::AlignTop);
    holder->setMaximumWidth(compactMaxWidth);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    holder->setProperty("velkCentred", true);
    out.append(holder);
}

// Fixed wording only: nothing in this card depends on the snapshot or the form, so it needs no
// refresh. buildCompact asks for it just when the layout is split.
QWidget* NativeTradeTicket::executionCard()
{
    return card(QStringLiteral("quick-execution-card"),
                {keep<Eyebrow>(QStringLiteral("quick-execution-eyebrow"),
                               [] { return new Eyebrow(QStringLiteral("YOUR EXECUTION")); }),
                 text(QStringLiteral("quick-execution-title"), QStringLiteral("Simple sizing. Clear protection."), 17,
                      600),
                 text(QStringLiteral("quick-execution-note-1"),
                      QStringLiteral("Manual lots support optional protection. Risk sizing requires a positive stop "
                                     "distance. Broker contract values determine the final size.")),
                 text(QStringLiteral("quick-execution-note-2"),
                      QStringLiteral("Orders use this account\u2019s broker quote. The analysis chart may use a "
                                     "different reference feed.")),
                 text(QStringLiteral("quick-execution-note-3"),
                      QStringLiteral("Automatic strategies must be paused for manual execution. Unknown broker "
                                     "outcomes are reconciled before another send."))});
}

// Reads the state once at the top, so all parts of one build work from the same flags. The
// snapshot must be present, as it is dereferenced without a test. Widgets made in a keep factory
// get their changing properties set after the call, because the factory's own settings belong to
// the moment of creation.
QWidget* NativeTradeTicket::compactCard()
{
    NativeTradeTicketState& s = *_state;
    const trading::TradingSnapshot& shot = *s._trading;
    const Json manual = s.manual();
    const bool busy = s._busy;
    const bool fresh = s.fresh();
    const bool reviewOpen = !s._openReview.empty();
    // Looser than the trade lock: the form can still be filled in while the quote is not fresh or
    // manual trading is paused. An open review freezes it, so the inputs cannot drift from the
    // plan being confirmed.
    const bool editable = !busy && !s._unresolved && !reviewOpen;
    const bool locked = tradingLocked();
    const bool oneTap = models::isTrue(manual, "instantEnabled");
    const bool released = models::isTrue(manual, "released");
    const bool ready = models::isTrue(manual, "ready");
    const bool enabled = models::isTrue(manual, "enabled");
    const QString currency = s.currency();
    const QString login = models::textValue(shot.value("login"));
    const QColor muted = themeOf(this).muted();
    QList<QWidget*> parts;

    // Header.
    auto* icon = keep<IconGlyph>(QStringLiteral("quick-icon"), [this] {
        return new IconGlyph(icons::candlestickChart, 20, velkTone(this, blue));
    });
    auto* menuButton = keep<QToolButton>(QStringLiteral("quick-settings"), [this] {
        auto* made = new QToolButton;
        made->setToolTip(QStringLiteral("Trading settings"));
        made->setAccessibleName(QStringLiteral("Trading settings"));
        made->setIcon(glyphIcon(icons::slidersHorizontal, palette().color(QPalette::ButtonText)));
        made->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(made);
        // Entries start without text; the loop after the factory gives them wording and enabled
        // state on each build. Only the data string and the handler are fixed here.
        const auto entry = [this, menu](const char* value, std::function<void()> act) {
            QAction* action = menu->addAction(QString());
            action->setData(QString::fromLatin1(value));
            connect(action, &QAction::triggered, this, std::move(act));
        };
        entry("pending", [this] { openPendingOrders(); });
        entry("risk", [this] { openRiskManager(); });
        entry("advanced", [this] {
            // Leaves the quick form. The flag and the cleared field errors have to be in place
            // before rebuild, which lays the ticket out from them.
            _state->_quick = false;
            _fieldErrors.clear();
            rebuild();
        });
        entry("instant", [this] { _state->_oneTap(); });
        entry("access", [this] { _state->_access(); });
        entry("refresh", [this] { _state->_load(); });
        made->setMenu(menu);
        return made;
    });
    // Texts are matched to actions by position, so this list has to follow the order of the entry
    // calls above: pending, risk, advanced, instant, access, refresh. A new entry must go in at
    // the same place in both and needs the limit of 6 in the loop raised.
    const QList<QAction*> entries = menuButton->menu()->actions();
    const std::pair<QString, bool> shownEntries[] = {
        {QStringLiteral("Pending orders · Limit & Stop"), !busy},
        {QStringLiteral("Risk Manager"), !busy},
        {QStringLiteral("Advanced sizing"), editable},
        {oneTap ? QStringLiteral("Turn one-tap off") : QStringLiteral("Review one-tap trading"),
         editable && ready && enabled},
        {enabled ? QStringLiteral("Pause manual trading") : QStringLiteral("Resume manual trading"),
         !busy && released && ready},
        {QStringLiteral("Refresh broker checks"), !busy}};
    for (int i = 0; i < entries.size() && i < 6; ++i) {
        entries[i]->setText(shownEntries[i].first);
        entries[i]->setEnabled(shownEntries[i].second);
    }

    auto* account = text(QStringLiteral("quick-account"),
                         QStringLiteral("#") + login + QStringLiteral(" · ") +
                             models::textValue(shot.value("broker"), QStringLiteral("Trading account")),
                         14, 600);
    auto* server = text(QStringLiteral("quick-server"),
                        models::textValue(shot.value("server"), QStringLiteral("Connecting to your broker…")), 12);
    // Caps a long server name at two lines of its font plus 2 px, so it cannot push the header
    // taller.
    server->setMaximumHeight(server->fontMetrics().lineSpacing() * 2 + 2);
    auto* names = column(QStringLiteral("quick-names"), {account, server}, 2);
    auto* header = row(QStringLiteral("quick-header"), {icon, names, menuButton}, 10);
    static_cast<QHBoxLayout*>(header->layout())->setStretchFactor(names, 1);
    parts.append(header);

    // Quote state.
    const QColor quoteColour = fresh ? velkTone(this, buyGreen) : muted;
    auto* quoteIcon = keep<IconGlyph>(QStringLiteral("quick-quote-icon"),
                                      [] { return new IconGlyph(icons::activity, 12); });
    // Symbol and colour are set on each build, because the icon is kept while the quote goes from
    // fresh to stale and back.
    quoteIcon->setCodePoint(fresh ? icons::activity : icons::hourglass);
    quoteIcon->setColour(quoteColour);
    QList<QWidget*> quoteRow{quoteIcon, text(QStringLiteral("quick-quote-state"),
                                             fresh ? QStringLiteral("Live broker quote")
                                                   : QStringLiteral("Waiting for a usable broker quote"),
                                             10, 500, quoteColour)};
    if (oneTap) {
        auto* on = keep<QLabel>(QStringLiteral("quick-one-tap-on"), [this] {
            auto* made = new QLabel(QStringLiteral("ONE-TAP ON"));
            QFont font = made->font();
            font.setPixelSize(10);
            font.setWeight(QFont::DemiBold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
            made->setFont(font);
            setTextColour(made, velkTone(this, blue));
            return made;
        });
        quoteRow.append(on);
    }
    auto* quoteLine = row(QStringLiteral("quick-quote-row"), quoteRow, 6);
    // The state text, second in the row, takes the spare width. That moves the one-tap label, when
    // it is there, to the right edge.
    static_cast<QHBoxLayout*>(quoteLine->layout())->setStretchFactor(quoteRow[1], 1);
    parts.append(quoteLine);

    if (busy) {
        auto* bar = keep<QProgressBar>(QStringLiteral("quick-progress"), [] {
            auto* made = new QProgressBar;
            // Minimum and maximum of 0 give Qt's busy animation without a percentage.
            made->setRange(0, 0);
            made->setFixedHeight(3);
            made->setTextVisible(false);
            return made;
        });
        parts.append(bar);
        parts.append(text(QStringLiteral("quick-busy"), QStringLiteral("Checking this account with the broker…"), 12));
    }
    workspace::VelkStore* store = s.inputs().store;
    if (store && store->preview()) {
        parts.append(text(QStringLiteral("quick-preview"),
                          QStringLiteral("Preview does not place orders. Sign in to connect an approved account.")));
        parts.append(button(QStringLiteral("quick-sign-in"), QStringLiteral("Sign in"), QStringLiteral("text"),
                            [this] { signIn(); }));
    }
    // Within this block, released and ready together imply that enabled is false, which is why
    // that case reads as paused. Released without ready points to the engine, and the last text
    // covers an account that is not released.
    if (!(released && enabled && ready)) {
        const QString notice = released && ready
                                   ? QStringLiteral("Manual trading is paused for this account. Resume it to continue.")
                               : released ? QStringLiteral("Connect a compatible Trade Engine to enable manual trading.")
                                          : QStringLiteral("Manual trading is not available for this account yet.");
        parts.append(text(QStringLiteral("quick-manual-notice"), notice));
        auto* resume = button(QStringLiteral("quick-resume"), QStringLiteral("Resume manual trading"), QString(),
                              [this] { _state->_access(); });
        // Resuming can only help when enabled is the flag that is off, so the button stays visible
        // but disabled in the other two cases.
        resume->setEnabled(released && ready && !busy);
        parts.append(resume);
    }

    // Balance and equity.
    const Json& accountMap = shot.value("account");
    // The key serves both as the field of the account object and as part of the widget names:
    // "balance" gives "quick-balance-box", "quick-balance-label" and "quick-balance".
    const auto figure = [&](const char* key, const QString& label) {
        return column(QStringLiteral("quick-%1-box").arg(QLatin1String(key)),
                      {text(QStringLiteral("quick-%1-label").arg(QLatin1String(key)), label, 11, 400, muted),
                       text(QStringLiteral("quick-%1").arg(QLatin1String(key)),
                            money(models::number(accountMap, key), currency), 13, 600)},
                      2);
    };
    parts.append(row(QStringLiteral("quick-money"), {figure("balance", QStringLiteral("Balance")),
                                                     figure("equity", QStringLiteral("Equity"))},
                     12));

    // Chips.
    auto* market = button(QStringLiteral("quick-chip-market"), QStringLiteral("Market"), QStringLiteral("segmented"),
                          [] {});
    // Market stands for the form already on screen, so its handler does nothing. The checked state
    // is set on each build, and without a focus policy the chip is passed over by the keyboard.
    market->setCheckable(true);
    market->setChecked(true);
    market->setFocusPolicy(Qt::NoFocus);
    auto* pending = button(QStringLiteral("quick-chip-pending"), QStringLiteral("Limit / Stop"),
                           QStringLiteral("segmented"), [this] { openPendingOrders(); });
    auto* risk = button(QStringLiteral("quick-chip-risk"), QStringLiteral("Risk Manager"), QStringLiteral("segmented"),
                        [this] { openRiskManager(); });
    pending->setEnabled(!busy);
    risk->setEnabled(!busy);
    parts.append(row(QStringLiteral("quick-chips"), {market, pending, risk}, 8));

    // Symbol and sizing.
    const QStringList choices = symbolChoices();
    // Login and symbol are both part of the key, so switching either one asks for a different
    // combo box, filled from the choices of that moment and set to the current symbol.
    const QString symbolKey = QStringLiteral("quick-symbol:") + models::textValue(shot.value("login"), QString()) +
                              QLatin1Char(':') + s._symbol;
    auto* symbols = keep<QComboBox>(symbolKey, [&] {
        auto* made = new QComboBox;
        made->addItems(choices);
        // A symbol missing from the choices gives index -1, which leaves the box with no selection
        // instead of showing a wrong one.
        made->setCurrentIndex(choices.indexOf(s._symbol));
        made->setAccessibleName(QStringLiteral("Broker symbol"));
        // activated fires for a choice made by the user and not for setCurrentIndex, so filling
        // the box does not start a load. The symbol is stored first, so that _changed and _load
        // both run with the new one.
        connect(made, &QComboBox::activated, this, [this, made](int) {
            _state->_symbol = made->currentText();
            _state->_changed();
            _state->_load();
        });
        return made;
    });
    symbols->setEnabled(editable);
    parts.append(column(QStringLiteral("quick-symbol-box"),
                        {text(QStringLiteral("quick-symbol-label"), QStringLiteral("Broker symbol")), symbols}, 4));
    auto* lotSize = button(QStringLiteral("quick-sizing-lots"), QStringLiteral("Lot size"), QStringLiteral("segmented"),
                           [this] { _state->_selectSizing(QStringLiteral("lots")); });
    auto* riskPercent = button(QStringLiteral("quick-sizing-percent"), QStringLiteral("Risk %"),
                               QStringLiteral("segmented"), [this] { _state->_selectSizing(QStringLiteral("percent")); });
    // Any mode other than "lots" is handled as risk sizing, here and in the branch that picks the
    // fields.
    const bool lots = s._riskMode == QLatin1String("lots");
    for (QPushButton* segment : {lotSize, riskPercent}) {
        segment->setCheckable(true);
        segment->setEnabled(editable);
    }
    // Checkable buttons flip on a click by themselves, so both are set from the mode on each build
    // to leave one selected.
    lotSize->setChecked(lots);
    riskPercent->setChecked(!lots);
    parts.append(row(QStringLiteral("quick-sizing"), {lotSize, riskPercent}, 0));

    // The mode is part of each field's key: the size box is "quick:lots:size" in one mode and
    // "quick:percent:size" in the other. Both edit the same s._size, but as separate widgets with
    // their own labels.
    const QString prefix = QStringLiteral("quick:") + s._riskMode + QLatin1Char(':');
    const auto numberField = [&](const QString& label, TicketText& value, const QString& name,
                                 const QString& help = {}) {
        return field(prefix + name, value, label, help, name, editable);
    };
    if (lots) {
        parts.append(numberField(QStringLiteral("Volume · lots"), s._size, QStringLiteral("size")));
        // Lets the closed section tell that values are still set inside it. Any one of the stop or
        // the two targets is enough; hiding the section does not clear them.
        const bool configured = !blank(s._stop.text()) || !blank(s._buyTarget.text()) || !blank(s._sellTarget.text());
        auto* protection = button(QStringLiteral("quick-protection"),
                                  s._protectionOpen ? QStringLiteral("Hide optional protection")
                                  : configured      ? QStringLiteral("Protection is configured")
                                                    : QStringLiteral("Add stop loss / take profit"),
                                  QStringLiteral("text"), [this] {
                                      // The handler flips the value in _state at the click, and
                                      // the rebuild then adds or drops the fields below.
                                      _state->_protectionOpen = !_state->_protectionOpen;
                                      rebuild();
                                  });
        protection->setIcon(glyphIcon(icons::shield, palette().color(QPalette::ButtonText)));
        parts.append(protection);
        if (s._protectionOpen) {
            parts.append(numberField(QStringLiteral("Stop distance · points"), s._stop, QStringLiteral("stop")));
            // The two fields are created inside the pair's factory, which places them side by
            // side. By-reference capture is enough here only if the factory runs during this call,
            // as numberField is a local.
            parts.append(keep<TicketPair>(QStringLiteral("quick-target-pair:") + s._riskMode, [&] {
                return new TicketPair(numberField(QStringLiteral("Buy TP price"), s._buyTarget,
                                                  QStringLiteral("buy-target")),
                                      numberField(QStringLiteral("Sell TP price"), s._sellTarget,
                                                  QStringLiteral("sell-target")));
            }));
            // The factory above does not run again for a kept pair, so these calls bring its two
            // fields up to date, for instance when editable changes. Name and label have to match
            // those in the factory, or they would address other fields; their results are not
            // needed, as the pair already holds the widgets.
            numberField(QStringLiteral("Buy TP price"), s._buyTarget, QStringLiteral("buy-target"));
            numberField(QStringLiteral("Sell TP price"), s._sellTarget, QStringLiteral("sell-target"));
            parts.append(text(QStringLiteral("quick-target-note"),
                              QStringLiteral("Buy TP above Bid · Sell TP below Ask. Clearing a field chooses no TP "
                                             "for that direction."),
                              12, 400, muted));
        }
    } else {
        // Same arrangement as the target pair: the factory makes the fields once and the calls
        // after it refresh them. The stop carries a help text here because risk sizing cannot work
        // without a distance, while in lot mode it is optional.
        parts.append(keep<TicketPair>(QStringLiteral("quick-risk-pair:") + s._riskMode, [&] {
            return new TicketPair(numberField(QStringLiteral("Risk · % of balance"), s._size, QStringLiteral("size")),
                                  numberField(QStringLiteral("SL distance · points"), s._stop, QStringLiteral("stop"),
                                              QStringLiteral("Required for risk sizing")));
        }));
        numberField(QStringLiteral("Risk · % of balance"), s._size, QStringLiteral("size"));
        numberField(QStringLiteral("SL distance · points"), s._stop, QStringLiteral("stop"),
                    QStringLiteral("Required for risk sizing"));
        parts.append(numberField(QStringLiteral("Take profit · R"), s._rr, QStringLiteral("rr")));
    }

    // Shown while an earlier request has no known result. In that state editable is false and the
    // trade lock is on, so checking again is the way forward; the button starts a load and sends
    // nothing new.
    if (s._unresolved) {
        auto* check = button(QStringLiteral("quick-check-saved"), QStringLiteral("Check saved result"),
                             QStringLiteral("text"), [this] { _state->_load(); });
        check->setIcon(glyphIcon(icons::refreshCw, palette().color(QPalette::ButtonText)));
        check->setEnabled(!busy);
        parts.append(card(QStringLiteral("quick-saved-card"),
                          {text(QStringLiteral("quick-saved-title"), QStringLiteral("Checking the saved broker result"),
                                13, 600),
                           text(QStringLiteral("quick-saved-text"),
                                QStringLiteral("An earlier request is awaiting its result. Do not resubmit it. Velk "
                                               "keeps its identity while reconnecting.")),
                           check}));
    }
    if (s._message) {
        // The font is set after the call, on each build, since live takes no size here.
        auto* message = live(QStringLiteral("ticket-message"), *s._message, themeOf(this).scheme.error);
        QFont font = message->font();
        font.setPixelSize(12);
        message->setFont(font);
        parts.append(message);
    }

    // Makes one trade button. colour is the fixed background, value the price text, and side the
    // word handed to _review when the button is pressed.
    const auto sideButton = [&](const QString& side, const QString& label, const char* colour, const QString& value) {
        auto* made = button(QStringLiteral("quick-") + side, QString(), QString(),
                            [this, side] { _state->_review(side); });
        const QString sheet = QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                             "border-radius: 10px; font-size: 13px; }")
                                  .arg(QLatin1String(colour))
                              + disabledButtonRule(themeOf(this));
        // The sheet contains the theme's rule for disabled buttons, so a theme change makes it
        // differ and it is applied again. Otherwise the comparison spares the button a restyle on
        // each build.
        if (made->styleSheet() != sheet) {
            made->setMinimumHeight(62);
            made->setStyleSheet(sheet);
        }
        const QString caption = label + QLatin1Char('\n') + value;
        // Text and accessible name change together, so the spoken price matches the painted one;
        // only the line break is replaced by a space.
        if (made->text() != caption) {
            made->setText(caption);
            made->setAccessibleName(label + QLatin1Char(' ') + value);
        }
        made->setEnabled(!locked);
        return made;
    };
    // A sell is filled at the bid and a buy at the ask, so each button shows its own side of the
    // quote.
    parts.append(row(QStringLiteral("quick-trade-row"),
                     {sideButton(QStringLiteral("sell"), QStringLiteral("Sell"), "#C3465B", price(QStringLiteral("bid"))),
                      sideButton(QStringLiteral("buy"), QStringLiteral("Buy"), "#087D74", price(QStringLiteral("ask")))},
                     12));
    parts.append(text(QStringLiteral("quick-note"),
                      oneTap ? QStringLiteral("One-tap is enabled. Buy / Sell sends after broker checks. Risk sizing "
                                              "requires a stop.")
                             : QStringLiteral("Buy / Sell opens a broker review here before confirmation."),
                      12, 400, muted));

    // The review stays on this card below the trade buttons, which are locked while it is open.
    // References to input and plan are used within this build only, and the handlers go back to
    // _state.
    if (reviewOpen) {
        const Json& review = s._openReview;
        const Json& input = models::field(review, "input");
        const Json& plan = models::field(review, "plan");
        QList<std::pair<QString, QString>> rows{{QStringLiteral("Account"), QStringLiteral("#") + login}};
        // Only a review about an existing position has this field; a new order goes without the
        // line.
        if (input.contains("position")) {
            rows.append({QStringLiteral("Position"), models::textValue(at(input, {"position", "ticket"}))});
        }
        rows.append({QStringLiteral("Lots"), shown(plan, "volume")});
        rows.append({QStringLiteral("Entry"), shown(plan, "entry")});
        // Levels, risk and margin are left out for a close, which ends a position instead of
        // planning one.
        if (!models::isText(models::field(input, "action"), "close")) {
            const Json& riskKnown = models::field(plan, "riskKnown");
            rows.append({QStringLiteral("Stop"), shown(plan, "stop")});
            rows.append({QStringLiteral("Target"), shown(plan, "target")});
            // Only an explicit boolean false reads as "No stop loss". When the flag is absent or
            // of another type, the risk amount is shown.
            rows.append({QStringLiteral("Planned risk"), riskKnown.is_boolean() && !riskKnown.get<bool>()
                                                             ? QStringLiteral("No stop loss")
                                                             : s.amount(models::field(plan, "risk"))});
            rows.append({QStringLiteral("Margin"), s.amount(models::field(plan, "margin"))});
        }
        QList<QWidget*> reviewParts;
        auto* divider = keep<QFrame>(QStringLiteral("quick-review-divider"), [] {
            auto* made = new QFrame;
            made->setFrameShape(QFrame::HLine);
            return made;
        });
        reviewParts.append(divider);
        // Action and symbol fall back to the ticket's own side and symbol when the review input
        // lacks them.
        reviewParts.append(text(QStringLiteral("quick-review-title"),
                                models::textValue(input, "action", s._side).toUpper() + QStringLiteral(" · ") +
                                    models::textValue(input, "symbol", s._symbol),
                                14, 600));
        for (const auto& [label, value] : rows) {
            // The label is part of the widget key, so two lines with the same label would collide;
            // a new line needs its own wording.
            const QString key = QStringLiteral("quick-review-row-") + label;
            QLabel* valueLabel = text(key + QStringLiteral("-value"), value, 0, 600);
            valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            reviewParts.append(row(key, {text(key + QStringLiteral("-label"), label, 12, 400, muted), valueLabel}, 8));
        }
        // Taken once for both label and state: with 1 second left the button still works, with 0
        // it reads as expired and is disabled.
        const qint64 left = secondsLeft();
        auto* cancel = button(QStringLiteral("quick-review-cancel"), QStringLiteral("Cancel"), QString(), [this] {
            // An empty object is the mark of no open review. Clearing it also lifts that part of
            // the trade lock, and the rebuild shows both effects.
            _state->_openReview = Json::object();
            rebuild();
        });
        cancel->setEnabled(!busy);
        auto* confirm = button(QStringLiteral("quick-review-confirm"),
                               left <= 0 ? QStringLiteral("Review expired")
                                         : QStringLiteral("Confirm · %1 s").arg(left),
                               QStringLiteral("filled"), [this] {
                                   // Reads the plan at the moment of the click, so it submits the
                                   // review then held in _state and not a copy from an earlier
                                   // build.
                                   _state->_submit(models::object(models::field(_state->_openReview, "plan")));
                               });
        confirm->setEnabled(!busy && !s._unresolved && left >= 1);
        reviewParts.append(row(QStringLiteral("quick-review-actions"), {cancel, confirm}, 10));
        parts.append(column(QStringLiteral("quick-review"), reviewParts, 6));
    }

    const models::JsonList positions = models::objects(shot.value("positions"));
    if (!positions.empty()) {
        QList<QWidget*> rows;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const Json& position = positions[i];
            // Index plus ticket, as in "quick-position-0-881". The prefix differs from the one in
            // the book table, so the two views do not overwrite each other's entries in _bound.
            const QString key = QStringLiteral("quick-position-%1-").arg(i) + shown(position, "ticket");
            // The size may arrive as "volume" or as "lots"; volume wins when both are there.
            const Json& volume = position.contains("volume") ? models::field(position, "volume")
                                                              : models::field(position, "lots");
            auto* controls = keep<QToolButton>(key + QStringLiteral("-menu"), [this, key] {
                auto* made = new QToolButton;
                made->setToolTip(QStringLiteral("Position controls"));
                made->setAccessibleName(QStringLiteral("Position controls"));
                made->setIcon(glyphIcon(icons::slidersHorizontal, palette().color(QPalette::ButtonText)));
                made->setPopupMode(QToolButton::InstantPopup);
                auto* positionMenu = new QMenu(made);
                const std::pair<const char*, const char*> entries[] = {{"Edit SL / TP", "modify"},
                                                                       {"Close position", "close"},
                                                                       {"Partial close", "partial"},
                                                                       {"Move to break even", "breakeven"}};
                for (const auto& [label, action] : entries) {
                    QAction* item = positionMenu->addAction(QString::fromUtf8(label));
                    item->setData(QString::fromLatin1(action));
                    // The action name is copied into the handler as a QString, because the loop's
                    // own variables end with the loop while the menu lives on.
                    connect(item, &QAction::triggered, this,
                            [this, key, value = QString::fromLatin1(action)] { manage(key, value); });
                }
                made->setMenu(positionMenu);
                return made;
            });
            // Refreshed on each build, while the menu handlers keep only the key. A kept menu
            // therefore leads to the latest position data.
            _bound.insert(key, position);
            // Set outside the factory so a kept menu follows the lock. As the lock includes an
            // open review, a second position action cannot be started from here until the first is
            // confirmed or cancelled.
            for (QAction* item : controls->menu()->actions()) {
                item->setEnabled(!locked);
            }
            auto* lines = column(key + QStringLiteral("-lines"),
                                 {text(key + QStringLiteral("-title"), shown(position, "symbol") +
                                                                           QStringLiteral(" · ") +
                                                                           models::textValue(volume) +
                                                                           QStringLiteral(" lots"),
                                       0, 600),
                                  text(key + QStringLiteral("-levels"),
                                       QStringLiteral("SL ") + shown(position, "stopLoss") +
                                           QStringLiteral(" · TP ") + shown(position, "takeProfit"),
                                       12, 400, muted)},
                                 2);
            QWidget* line = row(key, {lines, controls}, 8);
            static_cast<QHBoxLayout*>(line->layout())->setStretchFactor(lines, 1);
            rows.append(line);
        }
        // The title with its count goes into the tile's key because the label is fixed when the
        // tile is made: going from 2 to 3 positions asks for a new tile with the right heading.
        // options.key leaves the count out and stays the same.
        const QString title = QStringLiteral("Open positions · %1").arg(positions.size());
        auto* tile = keep<VelkExpansionTile>(QStringLiteral("quick-positions:") + title, [&] {
            VelkExpansionTileOptions options;
            options.key = QStringLiteral("quick-positions");
            return new VelkExpansionTile(plainLabel(title), {}, options);
        });
        place(tile->childrenArea(), rows);
        parts.append(tile);
    }
    const models::JsonList history = models::objects(shot.value("history"));
    if (!history.empty()) {
        QList<QWidget*> rows;
        // Lists the whole history in snapshot order, where the book view stops after five entries.
        // Keys go by index, so an entry's text moves to another row's widgets when the list
        // shifts.
        for (std::size_t i = 0; i < history.size(); ++i) {
            const Json& entry = history[i];
            const QString key = QStringLiteral("quick-history-%1").arg(i);
            // An entry without a symbol in its input is shown under the ticket's current symbol.
            rows.append(column(key, {text(key + QStringLiteral("-title"),
                                          models::textValue(at(entry, {"input", "symbol"}), s._symbol) +
                                              QStringLiteral(" · ") + shown(entry, "status"),
                                          0, 600),
                                     text(key + QStringLiteral("-message"),
                                          models::textValue(at(entry, {"result", "message"})), 12, 400, muted)},
                               2));
        }
        auto* tile = keep<VelkExpansionTile>(QStringLiteral("quick-history"), [] {
            VelkExpansionTileOptions options;
            options.key = QStringLiteral("quick-history");
            return new VelkExpansionTile(plainLabel(QStringLiteral("Recent broker results")), {}, options);
        });
        place(tile->childrenArea(), rows);
        parts.append(tile);
    }
    return card(QStringLiteral("quick-card"), parts);
}

} // namespace velk::ui
