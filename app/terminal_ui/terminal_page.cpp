/*
 * Assembles the terminal page and keeps it in step with its `TerminalPageState`. `build` makes the
 * sections once, `arrange` moves them into a wide or a narrow holder, and `refresh` writes the
 * state into the widgets and decides which sections show. User actions go to the state, whose
 * `changed` signal leads back to `refresh`. `arrange` leaves all sections hidden, so a `refresh`
 * has to follow it. The order review is a coroutine that opens a dialog of its own and waits for
 * the answer, during which the page may be destroyed.
 */
#include "app/terminal_ui/terminal_page.h"

#include "app/frame/velk_glass_panel.h"
#include "app/frame/velk_section.h"
#include "app/frame/velk_workspace_scaffold.h"
#include "app/terminal_ui/compact_chart_card.h"
#include "app/terminal_ui/terminal_book.h"
#include "app/terminal_ui/terminal_parts.h"
#include "app/terminal_ui/terminal_review_dialog.h"
#include "app/terminal_ui/terminal_ticket.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::app {

namespace {

// Lucide's arrow-left-right and list glyphs, for the Quick Trade and
// Positions tabs.
constexpr char32_t swapGlyph = 57930;
constexpr char32_t listGlyph = 57606;

using terminal_parts::pageInk;
using terminal_parts::quietInk;

// The market selector cuts a long label with an ellipsis instead of growing.
class MarketSelector final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // Draws the frame and arrow first, then the label with a shortened text. The cut is made in
    // the style option alone, so the item keeps its full name; two pixels are held back from the
    // edit field's width.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

using terminal_parts::textLine;

} // namespace

// The order matters: the widgets must exist before `changed` can lead to `refresh`, and the
// sections need an arrangement before `refresh` shows them. The state is made with the page as its
// parent and the sections hold references to it.
TerminalPage::TerminalPage(VelkTerminalApi& api, TerminalPageInputs inputs, TerminalPageServices services,
                           QWidget* parent)
    : ui::ThemedWidget(parent), _state(new TerminalPageState(api, std::move(inputs), services, this))
{
    build();
    connect(_state, &TerminalPageState::changed, this, [this] { refresh(); });
    arrange(width() >= wideFrom);
    refresh();
    applyTheme();
}

// The dialog is deleted while the state still exists; with no dialog open the pointer is null and
// the delete does nothing. `end` is called on the state here, and the object itself goes
// afterwards with the page's children.
TerminalPage::~TerminalPage()
{
    // The review lives in a window of its own; it goes with the page.
    delete _reviewDialog.data();
    _state->end();
}

// The account line was handed to the scaffold as plain text when the page was built, so it has to
// be found by name and written again. The rest follows from `refresh`.
void TerminalPage::setInputs(TerminalPageInputs inputs)
{
    _state->setInputs(std::move(inputs));
    const VelkAccount& account = _state->inputs().account;
    if (auto* status = _scaffold->findChild<QLabel*>(QLatin1String(scaffold_keys::statusText))) {
        status->setText(account.broker() + u" \u00B7 " + account.login() + u" \u00B7 " + account.server());
    }
    refresh();
}

// Puts `child` into a padded holder inside a glass panel and returns the panel; the layout makes
// the holder the child's parent. `parent` may be null when the caller hands the panel on, as is
// done for the scroll areas.
QWidget* TerminalPage::surface(QWidget* child, QWidget* parent)
{
    auto* inset = new QWidget;
    auto* layout = new QVBoxLayout(inset);
    layout->setContentsMargins(surfaceInset, surfaceInset, surfaceInset, surfaceInset);
    layout->setSpacing(0);
    layout->addWidget(child);
    return new VelkGlassPanel(inset, surfaceRadius, parent);
}

// A missing, infinite or NaN price becomes a dash. Otherwise the decimals are fixed, so 1.5 with
// precision 3 reads "1.500".
QString TerminalPage::priceText(std::optional<double> value, int precision)
{
    if (!value || !std::isfinite(*value)) {
        return QStringLiteral("\u2014");
    }
    return QString::number(*value, 'f', precision);
}

// Makes a caption above a large figure and returns the cell that holds both. The figure is a
// `FittedText` named "price", through which a caller can change the value later without building
// the cell again.
QWidget* TerminalPage::price(const QString& caption, std::optional<double> value, int precision,
                             const QColor& colour, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const ui::VelkTheme& theme = ui::themeOf(parent ? parent : cell);
    QLabel* head = textLine(caption, ui::velkFont(theme, 10, 700), colour, cell);
    head->setWordWrap(false);
    column->addWidget(head);
    auto* figure = new ui::FittedText(priceText(value, precision), cell);
    figure->setObjectName(QStringLiteral("price"));
    figure->setFont(ui::velkFont(theme, 21, 700));
    figure->setColour(colour);
    column->addWidget(figure);
    return cell;
}

// Runs once. The header and tab row go straight into the body's layout, but the chart, book,
// ticket and dock are only created here; `arrange` gives them their places. The scaffold comes
// last, because it receives the finished body and the refresh button.
void TerminalPage::build()
{
    const ui::VelkTheme& theme = ui::themeOf(this);
    _body = new QWidget;
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(14, 14, 14, 14);
    _bodyLayout->setSpacing(12);

    // Header row.
    auto* header = new QWidget(_body);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    _market = new MarketSelector(header);
    _market->setObjectName(QLatin1String(terminal_page_keys::marketSelector));
    _market->setAccessibleName(QStringLiteral("Market"));
    _market->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _market->setMinimumContentsLength(6);
    _market->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _market->setMaximumWidth(320);
    for (const TerminalMarket& market : terminalMarkets()) {
        // The code is stored with the name: `chooseMarket` reads it back, and `refresh` finds the
        // current market by it.
        _market->addItem(market.name, market.code);
    }
    // `activated` comes from the user's choice and not from `setCurrentIndex`, so `refresh` can
    // move the selector without starting a market change.
    connect(_market, &QComboBox::activated, this, [this](int index) { chooseMarket(index); });
    headerRow->addWidget(_market, 1);
    _badge = textLine(QString(), ui::velkFont(theme, 12, 700), ui::accent::blue, header);
    _badge->setObjectName(QLatin1String(terminal_page_keys::badge));
    _badge->setWordWrap(false);
    _badge->setContentsMargins(10, 4, 10, 4);
    _badge->setStyleSheet(QStringLiteral("background: #E8F1FE; border-radius: 10px;"));
    headerRow->addWidget(_badge, 0);
    headerRow->addStretch(0);
    _bodyLayout->addWidget(header);

    // Tabs of the narrow layout.
    _tabRow = new QWidget(_body);
    _tabRow->setObjectName(QLatin1String(terminal_page_keys::tabs));
    auto* tabRow = new QHBoxLayout(_tabRow);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(8);
    const std::pair<QString, char32_t> tabs[] = {{QStringLiteral("Chart"), ui::icons::candlestickChart},
                                                 {QStringLiteral("Quick Trade"), swapGlyph},
                                                 {QStringLiteral("Positions"), listGlyph}};
    for (int index = 0; index < 3; ++index) {
        auto* tab = new QToolButton(_tabRow);
        tab->setText(tabs[index].first);
        tab->setAccessibleName(tabs[index].first);
        tab->setCheckable(true);
        tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tab->setMinimumHeight(38);
        // The code point stays with the button, since `refresh` draws the icon again in another
        // ink when the selection changes.
        tab->setProperty("glyph", QVariant::fromValue(uint(tabs[index].second)));
        // The button's place in the row is the tab number the state keeps: 0 chart, 1 Quick Trade,
        // 2 Positions.
        connect(tab, &QToolButton::clicked, this, [this, index] { _state->setTabIndex(index); });
        tabRow->addWidget(tab, 1);
        _tabs.append(tab);
    }
    _bodyLayout->addWidget(_tabRow);

    // Chart card.
    _chartCardBody = new CompactChartCard(*_state);
    _chartCard = surface(_chartCardBody, _body);
    _chartCard->setObjectName(QLatin1String(terminal_page_keys::chartCard));
    _chartCard->setMinimumHeight(160);

    // Book card, scrollable.
    _bookCard = new TerminalBookCard(*_state);
    // No parent is needed, because `setWidget` gives the panel to the scroll area.
    QWidget* bookSurface = surface(_bookCard, nullptr);
    bookSurface->setObjectName(QLatin1String(terminal_page_keys::bookCard));
    _bookScroll = new QScrollArea(_body);
    _bookScroll->setObjectName(QLatin1String(terminal_page_keys::bookBand));
    _bookScroll->setWidgetResizable(true);
    _bookScroll->setFrameShape(QFrame::NoFrame);
    _bookScroll->setWidget(bookSurface);

    // Ticket, scrollable; its fields live as long as the page.
    _ticket = new TerminalTicket(*_state);
    // The returned task is dropped on purpose: the coroutine starts at the call and carries on
    // without it.
    connect(_ticket, &TerminalTicket::reviewRequested, this, [this] { (void)review(); });
    QWidget* ticketSurface = surface(_ticket, nullptr);
    _ticketScroll = new QScrollArea(_body);
    _ticketScroll->setObjectName(QLatin1String(terminal_page_keys::ticketColumn));
    _ticketScroll->setWidgetResizable(true);
    _ticketScroll->setFrameShape(QFrame::NoFrame);
    _ticketScroll->setWidget(ticketSurface);

    // Quote dock.
    _quoteDockBody = new TerminalQuoteDock(*_state);
    _quoteDock = surface(_quoteDockBody, _body);
    _quoteDock->setObjectName(QLatin1String(terminal_page_keys::quoteDock));

    // Frame.
    _refresh = new QToolButton;
    _refresh->setObjectName(QLatin1String(terminal_page_keys::refresh));
    _refresh->setIcon(ui::glyphIcon(ui::icons::refreshCw, pageInk));
    _refresh->setIconSize(QSize(20, 20));
    _refresh->setToolTip(QStringLiteral("Refresh Terminal"));
    _refresh->setAccessibleName(QStringLiteral("Refresh Terminal"));
    _refresh->setAutoRaise(true);
    connect(_refresh, &QToolButton::clicked, this, [this] { (void)_state->loadBook(); });

    const VelkAccount& account = _state->inputs().account;
    VelkWorkspaceScaffoldOptions options;
    options.title = QStringLiteral("Terminal");
    options.section = VelkSection::terminal;
    options.body = _body;
    options.status = account.broker() + u" \u00B7 " + account.login() + u" \u00B7 " + account.server();
    const QPointer<TerminalPageState> state(_state);
    // The handler checks for itself that the state is alive and not busy, in addition to `refresh`
    // disabling the back control.
    options.onBack = [state] {
        if (state && !state->busy()) {
            state->returnToAccounts();
        }
    };
    options.actions = {_refresh};
    options.useNavigation = false;
    options.navigationLocked = false;
    _scaffold = new VelkWorkspaceScaffold(std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);
}

// Crossing `wideFrom` is what calls for a new arrangement; other size changes are left to the
// layouts. The width equal to `wideFrom` already counts as wide.
void TerminalPage::resizeEvent(QResizeEvent* event)
{
    ui::ThemedWidget::resizeEvent(event);
    const bool wide = event->size().width() >= wideFrom;
    if (!_arranged || wide != _wide) {
        arrange(wide);
        refresh();
    }
}

void TerminalPage::applyTheme()
{
    refresh();
}

// Swaps the holder between a row with the ticket beside the chart and book, and a single column in
// which tabs choose what shows. The sections keep their contents, such as the text in the ticket's
// fields, because they are moved and not rebuilt.
void TerminalPage::arrange(bool wide)
{
    _wide = wide;
    _arranged = true;
    // The sections outlive every arrangement; only their holder is replaced.
    for (QWidget* section : {static_cast<QWidget*>(_chartCard), static_cast<QWidget*>(_quoteDock),
                             static_cast<QWidget*>(_bookScroll), static_cast<QWidget*>(_ticketScroll)}) {
        // Done before the old holder is deleted: a widget deletes its children, and sections still
        // inside it would go with it.
        section->setParent(_body);
        section->hide();
    }
    if (_arrangement) {
        _bodyLayout->removeWidget(_arrangement);
        delete _arrangement;
    }
    _arrangement = new QWidget(_body);
    if (wide) {
        auto* row = new QHBoxLayout(_arrangement);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        auto* left = new QVBoxLayout;
        left->setSpacing(12);
        left->addWidget(_chartCard, 1);
        // Equal minimum and maximum fix the book's height in the wide layout; its contents scroll
        // within the band.
        _bookScroll->setMinimumHeight(bookBandHeight);
        _bookScroll->setMaximumHeight(bookBandHeight);
        left->addWidget(_bookScroll, 0);
        row->addLayout(left, 1);
        _ticketScroll->setMinimumWidth(ticketWidth);
        _ticketScroll->setMaximumWidth(ticketWidth);
        row->addWidget(_ticketScroll, 0);
    } else {
        auto* column = new QVBoxLayout(_arrangement);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // The limits belong to the sections and outlast the holder, so those set by the wide
        // layout have to be lifted here. `QWIDGETSIZE_MAX` is Qt's value for no upper limit.
        _bookScroll->setMinimumHeight(0);
        _bookScroll->setMaximumHeight(QWIDGETSIZE_MAX);
        _ticketScroll->setMinimumWidth(0);
        _ticketScroll->setMaximumWidth(QWIDGETSIZE_MAX);
        column->addWidget(_chartCard, 1);
        column->addWidget(_quoteDock, 0);
        column->addWidget(_ticketScroll, 1);
        column->addWidget(_bookScroll, 1);
    }
    _bodyLayout->addWidget(_arrangement, 1);
    // A layout shows a new child of a shown parent only on a later turn;
    // the arrangement is there at once.
    _arrangement->show();
}

// By the time this runs the selector already shows the user's choice, while the state may still
// hold the old market. The closing `refresh` sets the selector to whatever the state then reports.
void TerminalPage::chooseMarket(int index)
{
    const QString code = _market->itemData(index).toString();
    (void)_state->changeMarket(code);
    // An ignored choice leaves the selector on the current market.
    refresh();
}

// Brings the whole page in line with the state and can be called at any time. It sets widgets and
// changes nothing in the state, so repeated calls with the same state give the same page.
void TerminalPage::refresh()
{
    // Before the scaffold and the first arrangement exist there is nothing complete to write to;
    // the constructor calls again once both are there.
    if (!_scaffold || !_arranged) {
        return;
    }
    const TerminalPageState& state = *_state;
    const ui::VelkTheme& theme = ui::themeOf(this);
    const bool busy = state.busy();
    const bool pending = state.pending();

    // Frame.
    _scaffold->setBackEnabled(!busy);
    const QPointer<TerminalPageState> guarded(_state);
    // While an action runs or is pending, empty handlers take the place of the navigation, so the
    // user cannot leave in the middle of it.
    if (!busy && !pending) {
        _scaffold->setNavigationActions(
            [guarded] {
                if (guarded) {
                    guarded->returnToAccounts();
                }
            },
            [guarded] {
                if (guarded) {
                    guarded->openBots();
                }
            });
    } else {
        _scaffold->setNavigationActions({}, {});
    }
    // A pending action does not block a reload of the book; a running load or a busy state does.
    _refresh->setEnabled(!state.bookLoading() && !busy);

    // Header.
    const int current = _market->findData(state.market());
    if (_market->currentIndex() != current) {
        _market->setCurrentIndex(current);
    }
    _market->setEnabled(!busy && !pending);
    // Without a snapshot, or when the query throws, the badge falls back to "Broker workspace".
    bool tessary = false;
    if (state.terminalState()) {
        try {
            tessary = state.terminalState()->tessaryActive();
        } catch (...) {
        }
    }
    _badge->setText(tessary ? QStringLiteral("Tessary running") : QStringLiteral("Broker workspace"));

    // Tabs and sections.
    const int tab = state.tabIndex();
    _tabRow->setVisible(!_wide);
    // Any number other than 1 or 2 is treated as the chart, here and in the visibility rules
    // below.
    const int shownTab = tab == 1 || tab == 2 ? tab : 0;
    // The tabs are styled again only when the selection has moved. Setting a style sheet makes Qt
    // work out the widget's style anew, which is wasted on the many refreshes that leave the tab
    // as it was.
    for (int index = 0; index < _tabs.size() && shownTab != _styledTab; ++index) {
        QToolButton* button = _tabs[index];
        const bool selected = index == shownTab;
        button->setChecked(selected);
        const QColor ink = selected ? ui::accent::blue : quietInk;
        button->setIcon(ui::glyphIcon(char32_t(button->property("glyph").toUInt()), ink));
        QColor tint = ui::accent::blue;
        tint.setAlphaF(0.12);
        button->setStyleSheet(selected ? QStringLiteral("QToolButton { color: %1; background: %2; border: none; "
                                                        "border-radius: 12px; font-weight: 700; }")
                                             .arg(ink.name(), tint.name(QColor::HexArgb))
                                       : QStringLiteral("QToolButton { color: %1; background: transparent; "
                                                        "border: none; border-radius: 12px; }")
                                             .arg(ink.name()));
    }
    // Updated after the loop, because the loop's condition compares against the old value on each
    // turn.
    _styledTab = shownTab;
    // The wide page shows three sections together whatever the tab is, and leaves out the dock,
    // since the ticket it leads to is already in view.
    if (_wide) {
        _chartCard->show();
        _bookScroll->show();
        _ticketScroll->show();
        _quoteDock->hide();
    } else {
        // In the narrow page the chart and the dock share tab 0, so one of three views shows at a
        // time.
        _chartCard->setVisible(tab != 1 && tab != 2);
        _quoteDock->setVisible(tab != 1 && tab != 2);
        _ticketScroll->setVisible(tab == 1);
        _bookScroll->setVisible(tab == 2);
    }

    // Chart card.
    _chartCardBody->refresh();

    // Ticket, book and dock.
    _ticket->refresh();
    // Refreshed even while hidden, so switching tabs or layouts brings up current contents.
    _bookCard->refresh();
    _quoteDockBody->refresh();
    Q_UNUSED(theme);
}

// Captures the order as the state has it now, shows it in a dialog and waits for the answer.
// Confirming is passed to the state by the signal connection while the wait goes on; the code
// after the wait just puts the dialog away.
QCoro::Task<void> TerminalPage::review()
{
    // One review at a time: the guarded pointer turns null when the dialog is really deleted, and
    // until then a further request is ignored.
    if (_reviewDialog) {
        co_return;
    }
    // No review means there is nothing to show, and the request ends without a dialog.
    std::unique_ptr<TerminalReview> captured = _state->review();
    if (!captured) {
        co_return;
    }
    QString currency;
    // The currency is read from the captured review rather than the live state. If that throws or
    // it is not a string, the dialog gets an empty text.
    try {
        const Json& value = account_api::member(captured->state().totals(), "currency");
        currency = value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
    } catch (...) {
    }
    // Taken before the wait, since afterwards `this` may point to a page that no longer exists.
    const QPointer<TerminalPage> self(this);
    // `release` empties `captured`, so everything needed from it has been read above; from here on
    // the review is reached through the dialog.
    auto* dialog = new TerminalReviewDialog(_state->inputs().account, captured.release(), currency, this);
    _reviewDialog = dialog;
    // Guarded, because the handler can outlast this review; the state then receives null instead
    // of a stale pointer.
    const QPointer<TerminalReview> review(dialog->review());
    const QPointer<TerminalPageState> state(_state);
    connect(dialog, &TerminalReviewDialog::confirmRequested, this, [state, review] {
        if (state) {
            (void)state->confirm(review);
        }
    });
    // Set up before the dialog opens, so that an answer cannot come before there is something to
    // catch it. `open` returns at once, and the wait suspends this coroutine without holding up
    // the event loop.
    ui::DialogAnswer relay(dialog);
    dialog->open();
    co_await qCoro(&relay, &ui::DialogAnswer::answered);
    // `self` has to be tested first, because `_reviewDialog` is a member and may not be read once
    // the page is gone. It can also be null by itself if the dialog was deleted during the wait.
    if (self && _reviewDialog) {
        _reviewDialog->hide();
        // Deleted later, as this code may be running from one of the dialog's own signals and
        // `relay` is still attached to it.
        _reviewDialog->deleteLater();
    }
}

} // namespace velk::app

#include "moc_terminal_page.cpp"
