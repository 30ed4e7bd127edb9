/*
 * Builds the open-trades view of the ticket. buildBook appends the heading, notices, open review,
 * position table, basket controls and recent results to a widget list supplied by its caller,
 * reading the snapshot in _state on each build. bookCurrent decides whether the positions are
 * recent enough to count as current, bookActionsEnabled adds the other conditions for acting on
 * them, and that answer is passed down to the rows. A row stores its position in _bound under a
 * string key, and its controls later hand manage that key with an action name.
 */
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"
#include "workspace/ui/trade_ticket/ticket_view_support.h"
#include "workspace/ui/trading_basket/native_basket_controls.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

using namespace ticket_view;

namespace {

// A position's stop or target in the table: the price when it is above 0.
QString bookLevel(const Json& position, std::string_view key)
{
    const std::optional<double> value = models::number(position, key);
    // A missing number, zero and a negative value are treated alike: a position with stopLoss 0
    // reads "Not set", while 1.25 goes on to textValue.
    if (!value || *value <= 0) {
        return QStringLiteral("Not set");
    }
    return models::textValue(position, key);
}

// A missing profit counts as 0, and 0 falls on the green side, so red needs a number below zero.
// The colour is returned untoned; the callers run it through velkTone before it reaches a widget.
QColor bookProfitColour(const Json& position)
{
    return models::number(position, "profit").value_or(0.0) >= 0 ? QColor(buyGreen) : QColor(sellRed);
}

} // namespace

// Makes the overflow menu for both table rows and cards. Break-even has to stay the last action,
// because both callers reach it through actions().last() to hide it when the position has no open
// price; an action added after it would be hidden in its place. The menu is a child of owner and
// is destroyed with it.
QMenu* NativeTradeTicket::bookMenu(QWidget* owner, const QString& key)
{
    auto* menu = new QMenu(owner);
    QAction* partial = menu->addAction(QStringLiteral("Partial close"));
    partial->setData(QStringLiteral("partial"));
    // The key is copied into the handler, because the menu outlives the build whose variable it
    // came from.
    connect(partial, &QAction::triggered, this, [this, key] { manage(key, QStringLiteral("partial")); });
    QAction* even = menu->addAction(QStringLiteral("Move to break-even"));
    even->setData(QStringLiteral("breakeven"));
    connect(even, &QAction::triggered, this, [this, key] { manage(key, QStringLiteral("breakeven")); });
    return menu;
}

// Positions count as current when they have been read at least once, no problem is recorded and
// the reading is under 30 seconds old: an age of 29,999 ms passes and 30,000 ms does not. As the
// answer depends on time, it can change between two builds without new data.
bool NativeTradeTicket::bookCurrent() const
{
    const NativeTradeTicketState& s = *_state;
    if (!s._bookAt || s._bookProblem) {
        return false;
    }
    // A clock supplied with the streams takes precedence, with the system clock as fallback. The
    // result is compared with _bookAt, so both have to count milliseconds since the epoch.
    const qint64 now =
        _trading.streams.clock ? _trading.streams.clock->nowMillis() : QDateTime::currentMSecsSinceEpoch();
    return now - *s._bookAt < 30'000;
}

// Gate for the controls of the table and the cards; one failed condition is enough to disable
// them. buildBook puts a false result into words, so a condition added here needs a matching text
// there.
bool NativeTradeTicket::bookActionsEnabled() const
{
    const NativeTradeTicketState& s = *_state;
    return !s._busy && !s._unresolved && s.fresh() && bookCurrent() && models::isTrue(s.manual(), "enabled");
}

// The scroll area and its inner widget come from one factory, and place then fills the inner
// widget with the rows of this build. actionsEnabled is the answer for the whole book; each row
// narrows it with its own identifier check.
QWidget* NativeTradeTicket::desktopPositionTable(const QList<Json>& positions, bool actionsEnabled)
{
    auto* scroll = keep<QScrollArea>(QStringLiteral("book-table-scroll"), [] {
        auto* made = new QScrollArea;
        made->setFrameShape(QFrame::NoFrame);
        made->setWidgetResizable(true);
        // No vertical bar is needed because the height set at the end covers the rows. A
        // horizontal one appears once the view is narrower than tableMinWidth.
        made->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        made->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* inner = new QWidget;
        inner->setObjectName(QStringLiteral("book-table"));
        inner->setMinimumWidth(tableMinWidth);
        auto* layout = new QVBoxLayout(inner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        made->setWidget(inner);
        // The card shows through: the area would fill the rows with the
        // toolkit's window grey, light in either theme.
        inner->setAutoFillBackground(false);
        made->viewport()->setAutoFillBackground(false);
        return made;
    });
    const QColor ink = themeOf(this).ink();
    // Cells keep to one line and are cut with an ellipsis, so a long symbol or
    // amount never pushes the 48 px rows apart.
    const auto cell = [&](const QString& key, const QString& value, const QColor& colour = {}) {
        auto* label = keep<ElidedText>(key, [] {
            auto* made = new ElidedText;
            QFont font = made->font();
            font.setPixelSize(12);
            made->setFont(font);
            // Ignoring the width hint leaves the column widths to the stretch factors, so columns
            // line up from row to row whatever the length of their text.
            made->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            return made;
        });
        label->setText(value);
        // The default argument is an invalid QColor, which stands for the theme's ink.
        label->setColour(velkTone(this, colour.isValid() ? colour : ink));
        // Screen readers get the full value here, since the painted text may be cut short.
        if (label->accessibleName() != value) {
            label->setAccessibleName(value);
        }
        return label;
    };
    // Header and position rows both pass through here, which keeps their columns aligned. The
    // first cell takes 2 shares and the others 1 each, so with seven cells the symbol gets 2 of 8
    // shares, a quarter of the width left for cells. The cast relies on row giving its widget a
    // QHBoxLayout.
    const auto tableRow = [&](const QString& key, const QList<QWidget*>& cells, QWidget* actions) {
        QList<QWidget*> all = cells;
        all.append(actions);
        QWidget* line = row(key, all, 8);
        auto* layout = static_cast<QHBoxLayout*>(line->layout());
        for (int i = 0; i < cells.size(); ++i) {
            layout->setStretchFactor(cells[i], i == 0 ? 2 : 1);
        }
        // With a free width, the header's empty widget and a row's three buttons would take
        // different room and the headings would drift off their columns.
        actions->setFixedWidth(tableActionWidth);
        return line;
    };
    QList<QWidget*> rows;
    const QStringList titles{QStringLiteral("Symbol / ticket"), QStringLiteral("Side"), QStringLiteral("Lots"),
                             QStringLiteral("Entry"), QStringLiteral("Stop loss"), QStringLiteral("Take profit"),
                             QStringLiteral("P&L")};
    QList<QWidget*> headerCells;
    for (int i = 0; i < titles.size(); ++i) {
        headerCells.append(cell(QStringLiteral("book-table-title-%1").arg(i), titles[i], themeOf(this).muted()));
    }
    rows.append(tableRow(QStringLiteral("book-table-header"), headerCells,
                         keep<QWidget>(QStringLiteral("book-table-header-actions"), [] { return new QWidget; })));
    for (int i = 0; i < positions.size(); ++i) {
        const Json& position = positions[i];
        // Index and ticket together form the key, for example "book-row-1-881" for the second
        // position with ticket 881. The index keeps keys distinct when tickets are missing or
        // repeated.
        const QString key = QStringLiteral("book-row-%1-").arg(i) + shown(position, "ticket");
        const bool buy = models::isText(models::field(position, "side"), "buy");
        // A position without an identifier is still listed, but its three controls stay disabled.
        const bool manageable = actionsEnabled && position.contains("identifier");
        QList<QWidget*> cells{
            cell(key + QStringLiteral("-symbol"), shown(position, "symbol") + QStringLiteral(" · #") +
                                                      shown(position, "ticket")),
            cell(key + QStringLiteral("-side"), shown(position, "side").toUpper(), buy ? buyGreen : sellRed),
            cell(key + QStringLiteral("-volume"), shown(position, "volume")),
            cell(key + QStringLiteral("-entry"), shown(position, "openPrice")),
            cell(key + QStringLiteral("-stop"), bookLevel(position, "stopLoss")),
            cell(key + QStringLiteral("-target"), bookLevel(position, "takeProfit")),
            cell(key + QStringLiteral("-profit"), _state->amount(models::field(position, "profit")),
                 bookProfitColour(position))};
        // Inserting again replaces the earlier entry, so a key captured by an older handler leads
        // to the newest copy of the position.
        _bound.insert(key, position);
        auto* modify = button(key + QStringLiteral("-modify"), QStringLiteral("SL / TP"), QString(),
                              [this, key] { manage(key, QStringLiteral("modify")); });
        auto* close = button(key + QStringLiteral("-close"), QStringLiteral("Close"), QStringLiteral("text"),
                             [this, key] { manage(key, QStringLiteral("close"), true); });
        // The menu is made inside the factory together with its button, so its actions are created
        // and connected once for that button and not again on each build.
        auto* more = keep<QToolButton>(key + QStringLiteral("-more"), [this, key] {
            auto* made = new QToolButton;
            made->setToolTip(QStringLiteral("More position actions"));
            made->setAccessibleName(QStringLiteral("More position actions"));
            made->setText(QStringLiteral("⋯"));
            made->setPopupMode(QToolButton::InstantPopup);
            made->setMenu(bookMenu(made, key));
            // The glyph in the theme's ink, as the cells beside it.
            setTextRole(made, TextRole::bodyMedium);
            return made;
        });
        // Break-even needs an entry price to refer to. Visibility is set outside the factory
        // because the price can appear or vanish while the button is kept.
        more->menu()->actions().last()->setVisible(models::number(position, "openPrice").has_value());
        for (QWidget* control : std::initializer_list<QWidget*>{modify, close, more}) {
            control->setEnabled(manageable);
        }
        QWidget* actions = row(key + QStringLiteral("-actions"), {modify, close, more}, 6);
        // The stretch in front pushes the buttons to the right end of the fixed-width actions
        // area.
        static_cast<QHBoxLayout*>(actions->layout())->insertStretch(0, 1);
        QWidget* line = tableRow(key, cells, actions);
        line->setFixedHeight(tableRowHeight);
        rows.append(keep<QWidget>(key + QStringLiteral("-rule"), [] { return makeDivider(); }));
        rows.append(line);
    }
    place(scroll->widget(), rows);
    // Each row counts one extra pixel for its divider, the + 1 on the row count is the header, and
    // 24 is added on top. With 48 px rows and 3 positions this gives 49 * 4 + 24 = 220. Keep it in
    // step with the row heights, because rows beyond it could not be scrolled to.
    const int height = (tableRowHeight + 1) * (int(positions.size()) + 1) + 24;
    scroll->setFixedHeight(height);
    return scroll;
}

// Card form of one position. Unlike a table row it leaves the controls out altogether when there
// is no identifier, and then stores nothing in _bound. Stop and target go through shown directly,
// without bookLevel's "Not set".
QWidget* NativeTradeTicket::positionCard(const QString& key, const Json& position, bool actionsEnabled)
{
    const bool buy = models::isText(models::field(position, "side"), "buy");
    const QColor sideColour = velkTone(this, buy ? buyGreen : sellRed);
    QLabel* badge = text(key + QStringLiteral("-side"), shown(position, "side").toUpper(), 11, 700, sideColour);
    QColor tint = sideColour;
    tint.setAlphaF(0.1);
    // HexArgb keeps the alpha in the colour text. The default form of name() writes only red,
    // green and blue, which would make the badge solid.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 2px 6px; }")
                             .arg(tint.name(QColor::HexArgb)));
    badge->setWordWrap(false);
    QLabel* title = text(key + QStringLiteral("-title"),
                         shown(position, "symbol") + QStringLiteral(" · ") + shown(position, "volume"), 0, 600);
    QLabel* profit = text(key + QStringLiteral("-profit"), _state->amount(models::field(position, "profit")), 0, 600,
                          velkTone(this, bookProfitColour(position)));
    profit->setWordWrap(false);
    QWidget* top = row(key + QStringLiteral("-top"), {badge, title, profit}, 8);
    // The title takes the spare width, which moves the profit to the right edge.
    static_cast<QHBoxLayout*>(top->layout())->setStretchFactor(title, 1);
    QList<QWidget*> lines{
        top,
        text(key + QStringLiteral("-entry"),
             QStringLiteral("Entry ") + shown(position, "openPrice") + QStringLiteral("  ·  #") +
                 shown(position, "ticket")),
        text(key + QStringLiteral("-levels"), QStringLiteral("SL ") + shown(position, "stopLoss") +
                                                   QStringLiteral("     TP ") + shown(position, "takeProfit"))};
    if (position.contains("identifier")) {
        _bound.insert(key, position);
        auto* modify = button(key + QStringLiteral("-modify"), QStringLiteral("SL / TP"), QString(),
                              [this, key] { manage(key, QStringLiteral("modify")); });
        auto* close = button(key + QStringLiteral("-close"), QStringLiteral("Close"), QString(),
                             [this, key] { manage(key, QStringLiteral("close"), true); });
        // Set only while the button has no sheet, so repeated builds do not restyle it.
        if (close->styleSheet().isEmpty()) {
            close->setStyleSheet(QStringLiteral("QPushButton { background: rgba(195,70,91,36); color: %1; border: none;"
                                                " border-radius: 8px; padding: 6px 14px; }")
                                     .arg(velkTone(this, sellRed).name()));
        }
        auto* more = keep<QToolButton>(key + QStringLiteral("-more"), [this, key] {
            auto* made = new QToolButton;
            made->setAccessibleName(QStringLiteral("More position actions"));
            made->setText(QStringLiteral("⋯"));
            made->setPopupMode(QToolButton::InstantPopup);
            made->setMenu(bookMenu(made, key));
            return made;
        });
        more->menu()->actions().last()->setVisible(models::number(position, "openPrice").has_value());
        for (QWidget* control : std::initializer_list<QWidget*>{modify, close, more}) {
            control->setEnabled(actionsEnabled);
        }
        QWidget* actions = row(key + QStringLiteral("-actions"), {modify, close, more}, 6);
        lines.append(actions);
    }
    return card(key, lines);
}

// Parts are appended in reading order, each under its own condition. _trading must hold a
// snapshot, as it is dereferenced without a test. current and enabled are taken once, so the
// heading, notices and table of one build agree even if the 30-second limit passes midway.
void NativeTradeTicket::buildBook(QList<QWidget*>& out)
{
    NativeTradeTicketState& s = *_state;
    const trading::TradingSnapshot& shot = *s._trading;
    const bool current = bookCurrent();
    const bool enabled = bookActionsEnabled();
    const Json manual = s.manual();
    const models::JsonList positions = models::objects(shot.value("positions"));
    const QString login = models::textValue(shot.value("login"));
    double total = 0.0;
    for (const Json& position : positions) {
        // A position without a profit adds 0: profits of 12.5, none and -4 total 8.5.
        total += models::number(position, "profit").value_or(0.0);
    }
    const QColor ink = themeOf(this).ink();
    const QColor red = velkTone(this, sellRed);

    // Heading.
    const QString state = !s._bookAt ? QStringLiteral("Broker positions unavailable")
                          : current  ? QStringLiteral("#%1 · %2 open").arg(login).arg(positions.size())
                                     : QStringLiteral("#%1 · Saved positions · update needed").arg(login);
    // A total that is not current keeps the neutral ink and is replaced by the no-value text. An
    // exact zero is neutral too, unlike in a single row, where bookProfitColour makes it green.
    const QColor totalColour = !current || total == 0.0 ? ink : velkTone(this, total > 0 ? buyGreen : sellRed);
    QWidget* names = column(QStringLiteral("book-heading-names"),
                            {text(QStringLiteral("book-title"), QStringLiteral("Open trades"), 18, 700),
                             text(QStringLiteral("book-state"), state, 12, 400, themeOf(this).muted())},
                            2);
    QLabel* totalLabel = text(QStringLiteral("book-total"), current ? s.amount(Json(total)) : models::noText, 22, 700,
                              totalColour);
    totalLabel->setWordWrap(false);
    QWidget* heading = row(QStringLiteral("book-heading"), {names, totalLabel}, 12);
    static_cast<QHBoxLayout*>(heading->layout())->setStretchFactor(names, 1);
    out.append(heading);

    // Held back while a request runs, when the progress bar is shown instead. A book that was
    // never read gets a plain prompt; a saved one gets the time of its last reading.
    if (!s._busy && !current) {
        const QString notice =
            !s._bookAt ? QStringLiteral("Refresh to check your broker positions.")
                       : QStringLiteral("Last updated ") +
                             QLocale().toString(QDateTime::fromMSecsSinceEpoch(*s._bookAt).time(),
                                                QLocale::ShortFormat) +
                             QStringLiteral(". Saved positions may have changed; refresh before managing trades.");
        QList<QWidget*> stale{live(QStringLiteral("book-stale"), notice, ink)};
        // The message has its own place further down, so an identical problem is skipped here to
        // avoid showing one sentence twice.
        if (s._bookProblem && s._bookProblem != s._message) {
            stale.append(text(QStringLiteral("book-problem"), *s._bookProblem, 12, 400, red));
        }
        auto* retry = button(QStringLiteral("book-retry"), QStringLiteral("Retry positions"), QStringLiteral("text"),
                             [this] { _state->_load(); });
        retry->setIcon(glyphIcon(icons::refreshCw, palette().color(QPalette::ButtonText)));
        retry->setEnabled(!s._loading);
        stale.append(retry);
        out.append(column(QStringLiteral("book-stale-box"), stale, 4));
    }
    if (s._busy) {
        auto* bar = keep<QProgressBar>(QStringLiteral("book-progress"), [] {
            auto* made = new QProgressBar;
            // Equal limits of 0 make Qt draw a busy animation, as there is no percentage to
            // report.
            made->setRange(0, 0);
            made->setFixedHeight(3);
            made->setTextVisible(false);
            return made;
        });
        out.append(column(QStringLiteral("book-busy"),
                          {bar, text(QStringLiteral("book-busy-text"), QStringLiteral("Preparing broker review…"))},
                          4));
    }
    if (s._message) {
        out.append(live(QStringLiteral("ticket-message"), *s._message, red));
    }
    // The order of the tests matters. With busy and unresolved ruled out and manual trading
    // enabled, what remains of bookActionsEnabled is state that is not fresh or a book that is not
    // current, hence the refreshing text.
    if (!s._busy && !enabled) {
        out.append(text(QStringLiteral("book-blocked"),
                        s._unresolved ? QStringLiteral("A broker result needs checking before another action.")
                        : models::isTrue(manual, "enabled")
                            ? QStringLiteral("Refreshing the broker connection…")
                            : QStringLiteral("Resume manual trading in Trade Manager to change positions.")));
    }
    // A non-empty _openReview means a review is open. input and plan refer into it and serve this
    // build only.
    if (!s._openReview.empty()) {
        const Json& input = models::field(s._openReview, "input");
        const Json& plan = models::field(s._openReview, "plan");
        const QString action = models::textValue(input, "action");
        QList<QWidget*> lines{
            text(QStringLiteral("book-review-title"), action.toUpper() + QStringLiteral(" · ") + shown(input, "symbol"),
                 15, 600),
            text(QStringLiteral("book-review-position"),
                 QStringLiteral("Position #") + models::textValue(at(input, {"position", "ticket"})) +
                     QStringLiteral(" · ") + shown(plan, "volume") + QStringLiteral(" lots"))};
        // A close has no new levels to confirm, so this line is for the other actions.
        if (action != QLatin1String("close")) {
            lines.append(text(QStringLiteral("book-review-levels"), QStringLiteral("SL ") + shown(plan, "stop") +
                                                                         QStringLiteral(" · TP ") +
                                                                         shown(plan, "target")));
        }
        lines.append(text(QStringLiteral("book-review-account"),
                          QStringLiteral("Account #") + login + QStringLiteral(" · ") +
                              models::textValue(shot.value("server")),
                          12));
        // Read once, so the label and the enabled state agree: at 1 the button still confirms, at
        // 0 it reads "Review expired" and is disabled.
        const qint64 left = secondsLeft();
        auto* confirm = button(QStringLiteral("book-review-confirm"),
                               left < 1 ? QStringLiteral("Review expired")
                                        : QStringLiteral("Confirm %1 · %2 s").arg(action).arg(left),
                               QStringLiteral("filled"), [this] {
                                   // The plan is read from _state at the click instead of being
                                   // captured, because the references above may no longer hold by
                                   // then.
                                   _state->_submit(models::object(models::field(_state->_openReview, "plan")));
                               });
        confirm->setEnabled(left >= 1 && !s._busy && !s._unresolved);
        auto* cancel = button(QStringLiteral("book-review-cancel"), QStringLiteral("Cancel"), QStringLiteral("text"),
                              [this] {
                                  // Emptying the review closes it; the rebuild has to follow,
                                  // since the visible card was laid out from the old value.
                                  _state->_openReview = Json::object();
                                  rebuild();
                              });
        cancel->setEnabled(!s._busy);
        lines.append(row(QStringLiteral("book-review-actions"), {confirm, cancel}, 10));
        out.append(card(QStringLiteral("book-review-card"), lines));
    }
    // An empty list proves that nothing is open only when the book is current, so an old or
    // missing reading does not get this text.
    if (!s._busy && current && positions.empty()) {
        auto* icon = keep<IconGlyph>(QStringLiteral("book-empty-icon"), [this] {
            return new IconGlyph(icons::circleCheckBig, 28, velkTone(this, buyGreen));
        });
        out.append(column(QStringLiteral("book-empty"),
                          {icon, text(QStringLiteral("book-empty-title"), QStringLiteral("No open positions"), 15, 600),
                           text(QStringLiteral("book-empty-text"),
                                QStringLiteral("New positions appear here automatically."), 12)},
                          6));
    }
    // Saved positions stay visible after they go stale. Their controls are disabled then, because
    // enabled includes bookCurrent.
    if (!positions.empty()) {
        // This build always runs the desktop layout; the cards serve narrow hosts.
        out.append(desktopPositionTable(QList<Json>(positions.begin(), positions.end()), enabled));
    }
    if (s.own()) {
        // Login and server both enter the key, so the same login number on another server gets its
        // own basket.
        const QString basketKey = models::textValue(shot.value("login"), QString()) + QLatin1Char('|') +
                                  models::textValue(shot.value("server"), QString());
        workspace::VelkStore* store = s.inputs().store;
        if (store) {
            auto* basket = keep<NativeBasketControls>(basketKey, [&] {
                return new NativeBasketControls(*store, _trading, shot.toJson(), !enabled,
                                                [self = QPointer(this)]() -> QCoro::Task<void> {
                                                    // The QPointer turns a refresh requested after the
                                                    // ticket is gone into a no-op. It is tested before
                                                    // the wait and not used after it, when the ticket
                                                    // may have been destroyed in the meantime.
                                                    if (self && self->_state->exists()) {
                                                        QCoro::Task<void> reading = self->_state->_load(true);
                                                        co_await std::move(reading);
                                                    }
                                                });
            });
            basket->setObjectName(basketKey);
            // The basket rebuilds itself from a deep copy: hand it one only when something changed.
            if (_basketShot != s._trading || _basketLocked != !enabled) {
                // On the first pass _basketShot is empty and the constructor has just received
                // this snapshot, so handing it over again would only repeat the copy.
                if (_basketShot) {
                    basket->setInputs(shot.toJson(), !enabled);
                }
                _basketShot = s._trading;
                _basketLocked = !enabled;
            }
            out.append(basket);
        }
        const models::JsonList history = models::objects(shot.value("history"));
        if (!history.empty()) {
            QList<QWidget*> rows;
            // Stops after five entries, taken in snapshot order; a shorter history is shown whole.
            for (std::size_t i = 0; i < std::min<std::size_t>(history.size(), 5); ++i) {
                const Json& entry = history[i];
                const Json& input = models::field(entry, "input");
                const QString key = QStringLiteral("book-history-%1").arg(i);
                rows.append(column(key,
                                   {text(key + QStringLiteral("-title"),
                                         models::textValue(input, "action", models::textValue(input, "side")) +
                                             QStringLiteral(" · ") + shown(entry, "status"),
                                         0, 600),
                                    text(key + QStringLiteral("-message"),
                                         models::textValue(at(entry, {"result", "message"})), 12)},
                                   2));
            }
            // Without a store the basket is skipped, but the results are still listed.
            const QString account = store ? store->accountId() : QString();
            auto* tile = keep<VelkExpansionTile>(QStringLiteral("broker-results:") + account, [&] {
                VelkExpansionTileOptions options;
                options.key = QStringLiteral("broker-results:") + account;
                options.dense = true;
                return new VelkExpansionTile(plainLabel(QStringLiteral("Recent broker results")), {}, options);
            });
            place(tile->childrenArea(), rows);
            out.append(tile);
        }
    }
}

} // namespace velk::ui
