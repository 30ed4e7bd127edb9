// The terminal screen's controls: the header in its variants, the time-frame
// menu, the quick strip and the canvas time-frame bar, the options menu, the
// canvas bottom toolbar and drawing rail, and the chart area with its layers.

#include "workspace/ui/terminal_page/terminal_page.h"

#include "workspace/core/bots/setting_labels.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/native_chart/alerts/chart_alerts.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_position_confirm/chart_position_confirm.h"
#include "workspace/ui/components/controls/scroll_cues.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/desktop_terminal/desktop_terminal.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/native_chart_view_icons.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"
#include "workspace/ui/terminal_page/terminal_canvas_chart.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>

namespace velk::ui::chart_terminal {

namespace {

// The instruments the picker offers. One outside this list can still be the current one; the
// picker then shows the first entry.
const QStringList headerInstruments{QStringLiteral("XAU_USD"), QStringLiteral("EUR_USD"), QStringLiteral("GBP_USD"),
                                    QStringLiteral("USD_JPY")};
// Shared by the time-frame menu and the canvas bar. A code outside this list counts as a custom
// time frame in the bar and is shown there as it is.
const QStringList headerFrames{QStringLiteral("M1"),  QStringLiteral("M3"), QStringLiteral("M5"),
                               QStringLiteral("M10"), QStringLiteral("M15"), QStringLiteral("M30"),
                               QStringLiteral("H1"),  QStringLiteral("H4"), QStringLiteral("D")};
// The shorter choice for the quick strip, without M10 and M30, so that it fits beside the picker
// and the price.
const QStringList headerStripFrames{QStringLiteral("M1"),  QStringLiteral("M3"), QStringLiteral("M5"),
                                    QStringLiteral("M15"), QStringLiteral("H1"), QStringLiteral("H4"),
                                    QStringLiteral("D")};
// The order matters: `drawingRail` pairs these with its glyphs by index. `crosshair` is the
// resting tool, the one for which the toolbar's pencil is not tinted.
const QStringList headerTools{QStringLiteral("crosshair"), QStringLiteral("horizontal"), QStringLiteral("trend"),
                              QStringLiteral("box")};

// Turns the code around for the narrow buttons: M15 becomes 15m, H4 becomes 4H and D stays D. A
// code that is neither D nor starts with H is labelled as minutes.
QString headerStripLabel(const QString& code)
{
    if (code == QStringLiteral("D")) {
        return code;
    }
    if (code.startsWith(u'H')) {
        return code.mid(1) + u'H';
    }
    return code.mid(1) + u'm';
}

// Made without a parent; the layout it is added to takes it over. Without a tip the text itself is
// the tip.
QToolButton* headerButton(const QString& text, const QString& key, const QString& tip = {})
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setObjectName(key);
    button->setToolTip(tip.isEmpty() ? text : tip);
    button->setAutoRaise(true);
    return button;
}

// Buttons of the header, the toolbars and the rail draw line icons: symbol
// glyphs of the text font are missing from many systems and show as boxes.
QToolButton* headerIconButton(const QIcon& icon, const QString& key, const QString& tip, int size = 18)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setToolTip(tip);
    // An icon button has no text, so a screen reader needs the tip as its name.
    button->setAccessibleName(tip);
    button->setIcon(icon);
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    return button;
}

QIcon headerViewIcon(NativeChartViewIcon icon, const QColor& ink)
{
    // Drawn at 18 px to match the default icon size of `headerIconButton`, so the picture is not
    // scaled.
    return nativeChartViewQIcon(icon, ink, 18);
}

// The accent that marks a selected tool.
QColor headerAccent(const QWidget* context)
{
    return velkTone(context, QColor::fromRgb(0x0a84ff));
}

// Click handlers cannot wait for a coroutine, so the task is started here and its handle dropped.
void headerRun(QCoro::Task<void> task)
{
    static_cast<void>(workspace::AsyncStep::start(std::move(task)));
}

// Opens below the anchor; a menu with a `current` entry opens at that entry
// instead, laid over the anchor so that it sits under the pointer.
QCoro::Task<void> headerMenu(QPointer<QWidget> anchor, QList<PopupMenuItem> items,
                             std::function<void(const QString&)> chosen, QString current = {})
{
    if (!anchor) {
        co_return;
    }
    // With no current entry the menu starts at the anchor's lower left corner; with one it starts
    // at the upper left, and the popup lines that entry up.
    const QPoint at = anchor->mapToGlobal(current.isEmpty() ? QPoint(0, anchor->height()) : QPoint(0, 0));
    QCoro::Task<std::optional<QString>> shown = showPopupMenu(anchor, at, std::move(items), std::move(current));
    const std::optional<QString> value = co_await std::move(shown);
    // Nothing is chosen when the menu is dismissed, or when the header was rebuilt meanwhile and
    // took the anchor with it.
    if (value && anchor) {
        chosen(*value);
    }
}

// Hands back two things: the widget as the result and its layout through `row`, which the caller
// fills. A height of 0 leaves the height to the content, and `scrolling` then measures it.
QWidget* headerRowWidget(QHBoxLayout*& row, const QString& key, int height)
{
    auto* widget = new QWidget;
    widget->setObjectName(key);
    row = new QHBoxLayout(widget);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    if (height > 0) {
        widget->setFixedHeight(height);
    }
    return widget;
}

} // namespace

// Wraps a finished row so that it scrolls sideways once the space is narrower than `minimum`. The
// row must already hold its buttons, because its height is measured here. A minimum of 0 leaves
// the limit to the buttons' own sizes.
QWidget* TerminalPage::scrolling(QWidget* row, int minimum, const QString& key)
{
    row->setMinimumWidth(minimum);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area takes ownership of the row and also switches on its background filling, so
    // the row's filling has to be switched off after this call, not before.
    scroll->setWidget(row);
    // The page's own background shows through: the scroll area would fill
    // its row and viewport with a palette taken before they joined the
    // themed window.
    row->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // A row made with a fixed height, such as 48, reports it as its minimum height and keeps it; a
    // row made with height 0 falls back to its size hint.
    scroll->setFixedHeight(row->minimumHeight() > 0 ? row->minimumHeight() : row->sizeHint().height());
    // A bar under a 48 px row would cover its buttons; the row turns with a
    // plain wheel and fades where buttons are cut off instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The colour is looked up on each call instead of being stored, so the fade follows a change
    // of theme.
    installScrollCues(scroll, Qt::Horizontal, [scroll] { return themeOf(scroll).scaffoldBackground; });
    // Tab goes to the row's controls, not to the row that holds them.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

// Decides whether the quick strip fits. `headerKey` and `desktopHeader` both compare the result
// with 900, and the two must stay in step.
int TerminalPage::desktopHeaderWidth(bool nativeChart) const
{
    // The header spans the chart column of the desktop split: the window less
    // the drawing rail (canvas chart) and the order column (while it shows).
    const int window = windowOf()->width();
    int used = nativeChart ? 0 : DesktopTerminal::railWidth;
    if (_state->_tradeControls && !fullChart()) {
        // The order column has two widths, chosen by the window's width and not by what is left
        // for the chart.
        used += window >= DesktopTerminal::wideScreen ? DesktopTerminal::wideColumn : DesktopTerminal::narrowColumn;
    }
    return window - used;
}

// Joins the states the header is drawn from, so that an equal key means the present header can
// stay. Something new that a header builder shows needs a place here too, or a kept header would
// go on showing the old state. The price is left out, as it changes with the candle.
QString TerminalPage::headerKey(bool nativeChart) const
{
    const TerminalPageState& page = *_state;
    const bool desktop = desktopLayout();
    auto* scope = DesktopWorkspaceScope::maybeOf(this);
    QStringList key{
        desktop ? QStringLiteral("desktop") : nativeChart ? QStringLiteral("compact") : QStringLiteral("canvas"),
        QString::number(nativeChart),
        QString::number(compactHeight()),
        page._instrument,
        page._timeframe,
        QString::number(page._tradeControls),
        QString::number(page.sampleStore()),
        themeOf(this).ink().name(QColor::HexArgb),
    };
    if (desktop) {
        // The width enters only as the answer to one question, whether the quick strip fits.
        // Growing from 1000 to 1100 px therefore leaves the key alone, while crossing 900 changes
        // it.
        key << QString::number(nativeChart && desktopHeaderWidth(nativeChart) >= 900)
            << QString::number(scope && scope->studioOffered()) << QString::number(scope && scope->studioVisible())
            << QString::number(scope && scope->focusMode()) << QString::number(alertsHeld());
    } else if (!nativeChart) {
        // The status line holds the browsed date, so moving to another day gives another key.
        key << canvasStatus();
    }
    return key.join(u'|');
}

// The desktop layout is asked first and serves both chart kinds; only outside it does the chart
// kind choose between the canvas and the compact header.
QWidget* TerminalPage::header(const std::optional<workspace::Bar>& candle, bool nativeChart)
{
    if (desktopLayout()) {
        return desktopHeader(candle, nativeChart);
    }
    if (!nativeChart) {
        return canvasHeader(candle);
    }
    return compactHeader(candle);
}

QWidget* TerminalPage::instrumentPicker(int width)
{
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("terminal-instrument"));
    for (const QString& symbol : headerInstruments) {
        // XAU_USD is shown as XAU / USD, while the untouched code travels as item data for the
        // handler below. The replacement works on a copy because it changes the string in place.
        picker->addItem(QString(symbol).replace(u'_', QStringLiteral(" / ")), symbol);
    }
    // An instrument that is not on the list gives -1, which is raised to 0, so the field shows the
    // first entry instead of staying blank.
    picker->setCurrentIndex(int(std::max<qsizetype>(0, headerInstruments.indexOf(_state->_instrument))));
    picker->setFixedWidth(width);
    // The header row is a toolbar: the field keeps the theme's look at a
    // toolbar's height instead of a form field's.
    picker->setStyleSheet(QStringLiteral("QComboBox { padding: 5px 10px; }"));
    const QPointer<TerminalPageState> self(_state.get());
    // `activated` is sent only when the user picks an entry, so setting the index above does not
    // start a change of instrument.
    connect(picker, &QComboBox::activated, picker, [self, picker](int index) {
        const QString symbol = picker->itemData(index).toString();
        if (self && !symbol.isEmpty()) {
            headerRun(self->_selectInstrument(symbol));
        }
    });
    return picker;
}

// `current` ticks the matching entry. With a custom time frame no code matches and nothing is
// ticked.
QList<PopupMenuItem> TerminalPage::timeframeMenuItems(const QString& current)
{
    QList<PopupMenuItem> items;
    for (const QString& code : headerFrames) {
        // The menu's own check indicator marks the current entry.
        items.append({code, TerminalPageState::timeframeLabel(code), true, code == current});
    }
    items.append(PopupMenuItem::separator());
    // The value `custom` is a marker, not a time frame; the handler in `timeframeMenu` tests for
    // it.
    items.append({QStringLiteral("custom"), QStringLiteral("Custom timeframe…")});
    return items;
}

// The dense form, used by the compact header, halves the side padding from 12 to 6 px.
QWidget* TerminalPage::timeframeMenu(bool dense)
{
    QToolButton* button = headerButton(TerminalPageState::timeframeLabel(_state->_timeframe) + QStringLiteral(" ▾"),
                                       QStringLiteral("terminal-timeframe-menu"), QStringLiteral("Chart timeframe"));
    button->setStyleSheet(QStringLiteral("padding: 0 %1px; color: %2;")
                              .arg(dense ? 6 : 12)
                              .arg(themeOf(this).ink().name(QColor::HexArgb)));
    const QPointer<TerminalPageState> self(_state.get());
    connect(button, &QToolButton::clicked, button, [self, button] {
        if (!self) {
            return;
        }
        // The items are built at the click from the time frame valid then. Passing it as the
        // current entry too makes the menu open over the button instead of below it.
        headerRun(headerMenu(
            button, timeframeMenuItems(self->_timeframe),
            [self](const QString& value) {
                // Checked a second time because the page can go away while the menu is open.
                if (!self) {
                    return;
                }
                headerRun(value == QStringLiteral("custom") ? self->_custom() : self->_frame(value));
            },
            self->_timeframe));
    });
    return button;
}

// Seven buttons of 34 px and two margins of 2 px make 242 px, which is why the desktop header adds
// the strip only when it is wide enough.
QWidget* TerminalPage::quickStrip()
{
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("terminal-quick-strip"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(0);
    const QPointer<TerminalPageState> self(_state.get());
    for (const QString& code : headerStripFrames) {
        QToolButton* button = headerButton(headerStripLabel(code), QStringLiteral("terminal-strip-") + code);
        button->setFixedSize(34, 32);
        button->setCheckable(true);
        // The mark is set once, at building. The time frame is part of `headerKey`, so a change of
        // it calls for a new header and with it a new strip.
        button->setChecked(code == _state->_timeframe);
        button->setStyleSheet(QStringLiteral("color: %1;").arg(themeOf(this).ink().name(QColor::HexArgb)));
        connect(button, &QToolButton::clicked, button, [self, code] {
            if (self) {
                headerRun(self->_frame(code));
            }
        });
        row->addWidget(button);
    }
    return strip;
}

QWidget* TerminalPage::timeframeBar()
{
    QHBoxLayout* row = nullptr;
    QWidget* bar = headerRowWidget(row, QStringLiteral("terminal-timeframe-bar"), 0);
    QStringList codes = headerFrames;
    // A custom time frame gets a button of its own at the end, so the bar can mark the current
    // choice even when it is not one of the nine standard ones.
    if (!codes.contains(_state->_timeframe)) {
        codes.append(_state->_timeframe);
    }
    const bool desktop = desktopLayout();
    const QPointer<TerminalPageState> self(_state.get());
    for (const QString& code : codes) {
        const QString label = headerFrames.contains(code) ? TerminalPageState::timeframeLabel(code) : code;
        QToolButton* button = headerButton(label, QStringLiteral("terminal-frame-") + code);
        // Outside the desktop layout the buttons are larger, to be hit with a finger.
        button->setMinimumSize(desktop ? QSize(34, 30) : QSize(44, 40));
        if (code == _state->_timeframe) {
            button->setStyleSheet(
                QStringLiteral("color: #0a84ff; background: #e5f1ff; border: 1px solid #b3d7ff; border-radius: 6px;"));
        } else {
            // In the theme's ink: the button's own palette may predate the themed window.
            button->setStyleSheet(QStringLiteral("color: %1;").arg(themeOf(this).ink().name(QColor::HexArgb)));
        }
        connect(button, &QToolButton::clicked, button, [self, code] {
            if (self) {
                headerRun(self->_frame(code));
            }
        });
        row->addWidget(button);
    }
    QToolButton* custom = headerIconButton(headerViewIcon(NativeChartViewIcon::plus, themeOf(this).ink()),
                                           QStringLiteral("terminal-custom-frame"), QStringLiteral("Custom timeframe"));
    connect(custom, &QToolButton::clicked, custom, [self] {
        if (self) {
            headerRun(self->_custom());
        }
    });
    row->addWidget(custom);
    row->addStretch(1);
    // The minimum of 0 lets the buttons' own minimum widths decide when the bar starts to scroll.
    return scrolling(bar, 0, QStringLiteral("terminal-timeframe-scroll"));
}

QWidget* TerminalPage::optionsButton()
{
    QToolButton* button = headerIconButton(headerViewIcon(NativeChartViewIcon::moreDots, themeOf(this).ink()),
                                           QStringLiteral("terminal-options"), QStringLiteral("Terminal options"));
    const QPointer<TerminalPageState> self(_state.get());
    connect(button, &QToolButton::clicked, button, [self, button] {
        if (!self) {
            return;
        }
        // The entries are asked for at each click, so what can be chosen follows the page's state
        // at that moment and not the state when the button was made.
        QList<PopupMenuItem> items;
        for (const TerminalPageState::TerminalOption& entry : self->_terminalOptionEntries()) {
            items.append({entry.value, entry.label, false, false, entry.enabled});
        }
        // No current entry is passed, so this menu opens below the button.
        headerRun(headerMenu(button, items, [self](const QString& value) {
            if (self) {
                headerRun(self->_selectTerminalOption(value));
            }
        }));
    });
    return button;
}

// True when the alert status, asked about the rules stored in the workspace document, yields a
// notice. Without a status or a store there is nothing to ask and the answer is false. It feeds
// both the bell's dot and the desktop part of `headerKey`, so the dot appears and goes with a new
// header.
bool TerminalPage::alertsHeld() const
{
    workspace::VelkStore* store = _state->inputs().store.data();
    if (!_state->_alertStatus || !store) {
        return false;
    }
    const models::JsonList rules = models::objects(store->documentEntry(QStringLiteral("workspace"), "rules"));
    return workspace::chartAlertHeldNotice(_state->_alertStatus->value().held(rules)).has_value();
}

QWidget* TerminalPage::alertsButton()
{
    QToolButton* button = headerIconButton(headerViewIcon(NativeChartViewIcon::bellOutline, themeOf(this).ink()),
                                           QStringLiteral("terminal-chart-alerts"), QStringLiteral("Chart alerts"));
    const QPointer<TerminalPageState> self(_state.get());
    connect(button, &QToolButton::clicked, button, [self] {
        if (self) {
            headerRun(self->_chartAlerts());
        }
    });
    if (alertsHeld()) {
        // The dot is a child of the button outside any layout, so it is placed by hand: 7 px wide
        // from x = 22, it ends at 29, near the upper right corner. It is deleted together with the
        // button.
        auto* dot = new QWidget(button);
        dot->setObjectName(QStringLiteral("chart-alerts-held"));
        dot->setFixedSize(7, 7);
        dot->move(22, 3);
        dot->setStyleSheet(QStringLiteral("background: #ff3b30; border-radius: 3px;"));
    }
    return button;
}

// One row for the desktop layout: picker, time frames for the native chart only, price, then the
// buttons. The canvas chart has its time frames in `timeframeBar` instead.
QWidget* TerminalPage::desktopHeader(const std::optional<workspace::Bar>& candle, bool nativeChart)
{
    TerminalPageState& page = *_state;
    QHBoxLayout* row = nullptr;
    QWidget* content = headerRowWidget(row, QStringLiteral("terminal-header-row"), nativeChart ? 44 : 48);
    row->addWidget(instrumentPicker(180));
    if (nativeChart) {
        // The same limit as in `headerKey`; if only one of them changed, the strip could be
        // missing or left over after a resize.
        if (desktopHeaderWidth(nativeChart) >= 900) {
            row->addWidget(quickStrip());
        }
        row->addWidget(timeframeMenu(false));
    }
    QLabel* price = roleLabel(TerminalPageState::priceText(page._instrument, candle), TextRole::titleMedium,
                              QStringLiteral("terminal-price"));
    QFont font = price->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    price->setFont(font);
    price->setToolTip(page.sampleStore()
                          ? QStringLiteral("Sample chart · No live prices")
                          : QStringLiteral("OANDA chart price · broker execution quote is in the order ticket"));
    // The price alone stretches, which pushes the buttons after it to the right edge.
    row->addWidget(price, 1);
    auto* scope = DesktopWorkspaceScope::maybeOf(this);
    if (scope && scope->studioOffered()) {
        // The button carries the studio's state in its icon, colour and tip; all three follow
        // `studioVisible`, which is part of `headerKey`.
        const QColor studioInk = scope->studioVisible() ? themeOf(this).scheme.primary : themeOf(this).ink();
        QToolButton* studio = headerIconButton(
            glyphIcon(scope->studioVisible() ? icons::sidebarClose : icons::sidebarOpen, studioInk),
            QStringLiteral("terminal-studio-toggle"),
            scope->studioVisible() ? QStringLiteral("Hide order-flow workspace · Ctrl Shift O")
                                   : QStringLiteral("Show order-flow workspace beside the chart · Ctrl Shift O"));
        // The scope is not owned by the page, so the click handler guards it separately from the
        // page state.
        const QPointer<DesktopWorkspaceScope> held(scope);
        connect(studio, &QToolButton::clicked, studio, [held] {
            if (held) {
                held->toggleStudio();
            }
        });
        row->addWidget(studio);
    }
    row->addWidget(alertsButton());
    // While the shell is in focus mode the tip speaks of the whole trading workspace, whatever the
    // state of the order ticket; without a scope there is no focus mode.
    const bool shellFocus = scope && scope->focusMode();
    QToolButton* trade = headerIconButton(glyphIcon(icons::wallet, themeOf(this).ink()),
                                          QStringLiteral("terminal-trade-control"),
                                      shellFocus            ? QStringLiteral("Show trading workspace")
                                      : page._tradeControls ? QStringLiteral("Hide order ticket")
                                                            : QStringLiteral("Show order ticket"));
    const QPointer<TerminalPageState> self(&page);
    connect(trade, &QToolButton::clicked, trade, [self] {
        if (self) {
            self->_toggleTradeControl();
        }
    });
    row->addWidget(trade);
    // The native chart ends the row with the options menu; the canvas chart gets a direct button
    // for chart focus in its place.
    if (nativeChart) {
        row->addWidget(optionsButton());
    } else {
        QToolButton* focus = headerIconButton(
            headerViewIcon(shellFocus ? NativeChartViewIcon::closeFullscreen : NativeChartViewIcon::openInFull,
                           themeOf(this).ink()),
            QStringLiteral("terminal-focus"),
            shellFocus ? QStringLiteral("Exit chart focus · Esc") : QStringLiteral("Focus chart"));
        connect(focus, &QToolButton::clicked, focus, [self] {
            if (self) {
                headerRun(self->_fullChart());
            }
        });
        row->addWidget(focus);
    }
    // Below 520 px the row stops shrinking and scrolls, so the price and the buttons are not
    // squeezed.
    QWidget* header = scrolling(content, 520, QStringLiteral("terminal-header-scroll"));
    // The plain frame around the scroll area carries the name `terminal-header`, which the other
    // two headers use as well, so the header is found by one name in each layout.
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("terminal-header"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header);
    return frame;
}

// The cases are tried in order: a sample store wins over browsing, and browsing counts only once
// there is a bar to take the date from. Otherwise the general text is shown.
QString TerminalPage::canvasStatus() const
{
    const TerminalPageState& page = *_state;
    if (page.sampleStore()) {
        return QStringLiteral("Sample chart · No live prices");
    }
    if (page._browsing && page._focusBar) {
        // The bar's time is in seconds since the epoch and is read as UTC; `cambodiaDate` turns it
        // into the day that is shown.
        return QStringLiteral("OANDA history · ") +
               models::cambodiaDate(QDateTime::fromSecsSinceEpoch(qint64(page._focusBar->time()), QTimeZone::utc()));
    }
    return QStringLiteral("OANDA analysis · Last available candle");
}

// Two rows for the canvas chart outside the desktop layout: picker, price and options above,
// status and Quick Trade below. It does not scroll; the stretch factors share out the width
// instead.
QWidget* TerminalPage::canvasHeader(const std::optional<workspace::Bar>& candle)
{
    TerminalPageState& page = *_state;
    const bool compact = compactHeight();
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("terminal-header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(2);
    auto* first = new QHBoxLayout;
    // Picker and price block share the spare width 5 to 4; the options button keeps its own size.
    first->addWidget(instrumentPicker(140), 5);
    auto* priceBlock = new QVBoxLayout;
    QLabel* price = roleLabel(TerminalPageState::priceText(page._instrument, candle), TextRole::titleLarge,
                              QStringLiteral("terminal-price"));
    QFont font = price->font();
    // On a low screen the price shrinks from 24 to 20 px to leave more height to the chart.
    font.setPixelSize(compact ? 20 : 24);
    font.setBold(true);
    price->setFont(font);
    price->setAlignment(Qt::AlignRight);
    priceBlock->addWidget(price);
    QLabel* caption = roleLabel(QStringLiteral("CHART PRICE"), TextRole::labelSmall);
    caption->setAlignment(Qt::AlignRight);
    priceBlock->addWidget(caption);
    first->addLayout(priceBlock, 4);
    first->addWidget(optionsButton());
    column->addLayout(first);
    auto* second = new QHBoxLayout;
    second->addWidget(roleLabel(canvasStatus(), TextRole::bodySmall, QStringLiteral("terminal-status")), 1);
    QPushButton* quick = keyedButton(QStringLiteral("Quick Trade"), ButtonKind::text, QStringLiteral("terminal-quick-trade"));
    quick->setMinimumSize(100, 44);
    // The tint shows that the trade controls are open. `headerKey` includes that state, so
    // toggling it calls for a new header.
    if (page._tradeControls) {
        quick->setStyleSheet(QStringLiteral("background: #e5f1ff; color: #0a84ff;"));
    }
    const QPointer<TerminalPageState> self(&page);
    connect(quick, &QPushButton::clicked, quick, [self] {
        if (self) {
            self->_toggleTradeControl();
        }
    });
    second->addWidget(quick);
    column->addLayout(second);
    return header;
}

// A single row of 44 px for the native chart outside the desktop layout, where the menu stands in
// for the quick strip. From 350 px downwards the row scrolls.
QWidget* TerminalPage::compactHeader(const std::optional<workspace::Bar>& candle)
{
    TerminalPageState& page = *_state;
    QHBoxLayout* row = nullptr;
    QWidget* content = headerRowWidget(row, QStringLiteral("terminal-header-row"), 44);
    row->addWidget(instrumentPicker(116));
    row->addWidget(timeframeMenu(true));
    QLabel* price = roleLabel(TerminalPageState::priceText(page._instrument, candle), TextRole::titleSmall,
                              QStringLiteral("terminal-price"));
    price->setToolTip(QStringLiteral("OANDA analysis price · broker execution quote is in the order ticket"));
    // The price takes the spare width, so the two buttons after it stay at the right edge.
    row->addWidget(price, 1);
    QToolButton* quick = headerIconButton(glyphIcon(icons::wallet, themeOf(this).ink()),
                                          QStringLiteral("terminal-quick-trade"),
                                      page._tradeControls ? QStringLiteral("Hide Quick Trade")
                                                          : QStringLiteral("Show Quick Trade"));
    const QPointer<TerminalPageState> self(&page);
    connect(quick, &QToolButton::clicked, quick, [self] {
        if (self) {
            self->_toggleTradeControl();
        }
    });
    row->addWidget(quick);
    row->addWidget(optionsButton());
    QWidget* scroll = scrolling(content, 350, QStringLiteral("terminal-header-scroll"));
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("terminal-header"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroll);
    return frame;
}

// The tools below the canvas chart. Icons and enabled states are taken from the page when the bar
// is made and do not follow it later, so a change needs a new bar; the click handlers read the
// page's state at the click.
QWidget* TerminalPage::bottomToolbar()
{
    TerminalPageState& page = *_state;
    QHBoxLayout* row = nullptr;
    QWidget* bar = headerRowWidget(row, QStringLiteral("terminal-bottom-toolbar"), 0);
    const QPointer<TerminalPageState> self(&page);
    const QColor ink = themeOf(this).ink();
    // The pencil is tinted while a drawing tool is active, because the bar has no other sign of
    // which tool is in hand.
    QToolButton* tools = headerIconButton(
        headerViewIcon(NativeChartViewIcon::edit,
                       page._tool != QStringLiteral("crosshair") ? headerAccent(this) : ink),
        QStringLiteral("terminal-drawing-tools"), QStringLiteral("Drawing tools"));
    connect(tools, &QToolButton::clicked, tools, [self, tools] {
        if (!self) {
            return;
        }
        QList<PopupMenuItem> items;
        for (const QString& tool : headerTools) {
            // The tick is set from the tool in use at the click, not from the one in use when the
            // bar was made.
            items.append({tool, workspace::settingLabel(tool), true, tool == self->_tool});
        }
        headerRun(headerMenu(tools, items, [self](const QString& tool) {
            if (self) {
                self->_chartTool(tool);
            }
        }));
    });
    row->addWidget(tools);
    QToolButton* undo = headerIconButton(headerViewIcon(NativeChartViewIcon::undo, ink),
                                         QStringLiteral("terminal-undo-drawing"), QStringLiteral("Undo drawing"));
    undo->setEnabled(!page._nativeDrawings.empty());
    connect(undo, &QToolButton::clicked, undo, [self] {
        if (self) {
            self->_undoDrawing();
        }
    });
    row->addWidget(undo);
    QToolButton* focus = headerIconButton(headerViewIcon(NativeChartViewIcon::fitScreen, ink),
                                          QStringLiteral("terminal-focus-trades"), QStringLiteral("Focus open trades"));
    // Without open positions there is nothing to bring into view.
    focus->setEnabled(!page._positions.empty());
    connect(focus, &QToolButton::clicked, focus, [self] {
        if (self) {
            self->_focusOpenTrades(true);
        }
    });
    row->addWidget(focus);
    QToolButton* reset = headerIconButton(glyphIcon(icons::refreshCw, ink), QStringLiteral("terminal-reset-chart"),
                                          QStringLiteral("Reset chart view"));
    connect(reset, &QToolButton::clicked, reset, [self] {
        if (self) {
            self->_resetChartView(48, false);
        }
    });
    row->addWidget(reset);
    // The icon turns into a loader while older candles are on their way, and the tip changes once
    // the start of the history is reached.
    QToolButton* older = headerIconButton(glyphIcon(page._loadingOlder ? icons::loader2 : icons::chevronLeft, ink),
                                          QStringLiteral("terminal-older-candles"),
                                      page._historyStart ? QStringLiteral("Earliest available history loaded")
                                                         : QStringLiteral("Load older candles"));
    // Off in three cases: a request is already running, the earliest candle is loaded, or the
    // store is a sample, which has no older candles to fetch.
    older->setEnabled(!page._loadingOlder && !page._historyStart && !page.sampleStore());
    connect(older, &QToolButton::clicked, older, [self] {
        if (self) {
            headerRun(self->_older());
        }
    });
    row->addWidget(older);
    row->addStretch(1);
    return scrolling(bar, 0, QStringLiteral("terminal-toolbar-scroll"));
}

// The upright counterpart of the bottom toolbar. Its tools are direct buttons instead of a menu,
// and it adds indicators, chart date and saved layouts. Its buttons have names of their own, so
// they can be told apart from the toolbar's undo and reset.
QWidget* TerminalPage::drawingRail()
{
    TerminalPageState& page = *_state;
    auto* rail = new QWidget;
    rail->setObjectName(QStringLiteral("terminal-drawing-rail"));
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(4);
    const QPointer<TerminalPageState> self(&page);
    const QColor ink = themeOf(this).ink();
    // One glyph for each entry of `headerTools`, in the same order. A tool added there needs its
    // glyph here, or the loop reads past the end of this list.
    const QList<char32_t> glyphs{icons::crosshair, icons::minus, icons::trendingUp, icons::square};
    for (qsizetype i = 0; i < headerTools.size(); ++i) {
        const QString tool = headerTools[i];
        QToolButton* button =
            headerIconButton(glyphIcon(glyphs[i], tool == page._tool ? headerAccent(this) : ink),
                             QStringLiteral("terminal-tool-") + tool, workspace::settingLabel(tool) + QStringLiteral(" tool"));
        button->setCheckable(true);
        // The button is both marked as pressed and tinted when its tool is the one in use; both
        // are set at building.
        button->setChecked(tool == page._tool);
        connect(button, &QToolButton::clicked, button, [self, tool] {
            if (self) {
                self->_chartTool(tool);
            }
        });
        column->addWidget(button);
    }
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    QToolButton* undo = headerIconButton(headerViewIcon(NativeChartViewIcon::undo, ink),
                                         QStringLiteral("terminal-rail-undo"), QStringLiteral("Undo drawing"));
    // There is nothing to undo while the list of drawings is empty.
    undo->setEnabled(!page._nativeDrawings.empty());
    connect(undo, &QToolButton::clicked, undo, [self] {
        if (self) {
            self->_undoDrawing();
        }
    });
    column->addWidget(undo);
    QToolButton* reset = headerIconButton(glyphIcon(icons::refreshCw, ink), QStringLiteral("terminal-rail-reset"),
                                          QStringLiteral("Reset chart view"));
    connect(reset, &QToolButton::clicked, reset, [self] {
        if (self) {
            self->_resetChartView(100, false);
        }
    });
    column->addWidget(reset);
    QToolButton* indicators = headerIconButton(glyphIcon(icons::activity, ink), QStringLiteral("terminal-rail-indicators"),
                                               QStringLiteral("Indicators & Strategies"));
    connect(indicators, &QToolButton::clicked, indicators, [self] {
        if (self) {
            headerRun(self->_originalIndicators());
        }
    });
    column->addWidget(indicators);
    QToolButton* date = headerIconButton(glyphIcon(icons::calendarDays, ink), QStringLiteral("terminal-rail-date"),
                                         QStringLiteral("Go to chart date"));
    connect(date, &QToolButton::clicked, date, [self] {
        if (self) {
            headerRun(self->_browseHistory());
        }
    });
    column->addWidget(date);
    QToolButton* layouts = headerIconButton(headerViewIcon(NativeChartViewIcon::layers, ink),
                                            QStringLiteral("terminal-rail-layouts"), QStringLiteral("Saved layouts"));
    // Opens the layout sheet, whose chosen entry comes back through `_restoreLayout`.
    connect(layouts, &QToolButton::clicked, layouts, [self] {
        if (self) {
            headerRun(self->_layouts());
        }
    });
    column->addWidget(layouts);
    column->addStretch(1);
    return rail;
}

// Composes the chart and its layers into one lasting area and can run again at any time. Chart,
// legend, trade panel and confirmation are kept and updated, while notes and message boxes are
// thrown away and made anew. Layers are stacked by the order of the `raise` calls: chart at the
// bottom, then legend, trade panel, confirmation and the passing layers. `display` is used only
// for the canvas chart, which needs its data to be set.
QWidget* TerminalPage::chartArea(const TerminalPageState::TerminalDisplay& display, const workspace::BarList& shown,
                                 bool nativeChart)
{
    TerminalPageState& page = *_state;
    // Made once and then reused, so the chart view inside keeps its state from one composition to
    // the next.
    if (!_chartArea) {
        _chartArea = new QWidget;
        _chartArea->setObjectName(QStringLiteral("terminal-chart"));
        _chartArea->installEventFilter(this);
    }
    QWidget* area = _chartArea;
    // Hidden at once so that old and new layers are not seen together, but deleted later: deleting
    // a child here would change the list being walked.
    for (QObject* child : area->children()) {
        if (child->property("terminalTransientLayer").toBool()) {
            static_cast<QWidget*>(child)->hide();
            child->deleteLater();
        }
    }
    // Parents, marks, shows and raises a layer in one go. The mark is what the loop above looks
    // for on the next run. `setParent` hides a widget, so `show` has to follow it.
    const auto transient = [area](QWidget* widget) {
        widget->setParent(area);
        widget->setProperty("terminalTransientLayer", true);
        widget->show();
        widget->raise();
        return widget;
    };
    // An area that has no extent yet uses the size of the last composition, so the layers are
    // still placed sensibly. The size used is stored for the next time.
    const QSize size = area->size().isValid() && !area->size().isEmpty() ? area->size() : page._chartSize;
    page._chartSize = size;
    const bool desktop = desktopLayout();
    // The chart itself.
    if (nativeChart) {
        // The legend and the canvas belong to the other chart kind and are removed, so the two
        // kinds are not alive side by side.
        dropPart(_legendPart);
        if (_canvas) {
            delete _canvas.data();
        }
        // Denied access removes the chart. When there are merely no bars to show, an existing view
        // is left as it is and the loading or error box is laid over it.
        if (page._accessDenied) {
            delete _nativeView.data();
        } else if (!shown.isEmpty()) {
            // The leading buttons are made again only when what they show changes;
            // the chart lets go of replaced ones, which then go.
            const int windowWidth = windowOf()->width();
            // The window width enters only as at least 600 or not, so widening from 700 to 800 px
            // keeps the buttons and crossing 600 makes new ones.
            const QString actionsKey = QStringLiteral("%1|%2|%3|%4")
                                           .arg(windowWidth >= 600)
                                           .arg(page._indicatorLabels)
                                           .arg(page._chartFocus || page._shellFocus)
                                           .arg(page._canStartReplay());
            QList<QPointer<QWidget>> replaced;
            if (actionsKey != _leadingKey) {
                // The old buttons are set aside and not deleted yet, because the chart still holds
                // them until it receives the new configuration.
                replaced = _leading;
                _leading = page._nativeLeadingActions(area, windowWidth);
                _leadingKey = actionsKey;
            }
            const QList<QPointer<QWidget>> actions = _leading;
            if (!_nativeView) {
                NativeChartCandidateServices services;
                // Without a store the services keep their defaults.
                if (workspace::VelkStore* store = page.inputs().store.data()) {
                    services.clock = &store->clock();
                    services.timers = &store->timers();
                }
                // A chart that fails to build leaves no view, and the next composition tries
                // again.
                try {
                    _nativeView = new NativeChartCandidateView(page._nativeTerminalChart(shown, actions), services, area);
                } catch (...) {
                    _nativeView = nullptr;
                }
            } else {
                // If the new configuration cannot be made or applied, the view stays in place.
                try {
                    _nativeView->setConfiguration(page._nativeTerminalChart(shown, actions));
                } catch (...) {
                }
            }
            // Comes after the chart has been given the new list. A button can already be gone by
            // then, hence the check, and the rest are deleted once control is back in the event
            // loop.
            for (const QPointer<QWidget>& widget : replaced) {
                if (widget) {
                    widget->deleteLater();
                }
            }
            if (_nativeView) {
                _nativeView->setGeometry(area->rect());
                _nativeView->show();
                // Keeps the chart below the trade panel and the confirmation, which are children
                // of the same area.
                _nativeView->lower();
            }
        }
    } else {
        delete _nativeView.data();
        workspace::VelkStore* store = page.inputs().store.data();
        // The canvas needs the store's clock and timers, so without a store none is made.
        if (!_canvas && store) {
            _canvas = new TerminalCanvasChart(page, store->clock(), store->timers(), area);
        }
        if (_canvas) {
            _canvas->setGeometry(area->rect());
            // The canvas may already exist when the store has gone; it is then painted in the
            // light theme.
            _canvas->setPresentation(display.data, page._labelExclusions(desktop, windowOf()->height()),
                                     store && store->dark());
            _canvas->show();
            _canvas->lower();
        }
        // The legend stays while its inputs do; a gesture only repaints the chart.
        QWidget* legend = keepPart(_legendPart, legendKey(false), [&] {
            QWidget* made = page._indicatorControls(*display.data);
            made->setParent(area);
            made->adjustSize();
            return made;
        });
        legend->move(8, 4);
        legend->show();
        legend->raise();
    }
    // The movable trade panel outside the desktop layout. In the desktop
    // layout the dock sits in the split: refreshing the panel there would pull
    // the dock into it and back on every composition, and with it the focus
    // of a field the member is typing in.
    if (desktop) {
        // Looks up the panel that exists without calling `_tradePanel()`, which would refresh it.
        if (auto* panel = qobject_cast<QWidget*>(page._tradePanelKey.data())) {
            panel->hide();
        }
    } else if (QWidget* panel = page._tradePanel()) {
        // The panel goes when the trade controls are off, and also when the native chart fills the
        // screen. The canvas chart keeps it in that case.
        const bool hidden = !page._tradeControls || (nativeChart && fullChart());
        if (hidden) {
            panel->hide();
        } else {
            panel->setParent(area);
            // The panel covers the whole area, as it moves about within it.
            panel->setGeometry(0, 0, size.width(), size.height());
            panel->show();
            panel->raise();
        }
    }
    // The present confirmation is handed in and the one to show comes back, or none. Raising it
    // after the trade panel keeps it on top of that panel.
    _confirm = page._hostPositionConfirm(area, _confirm, nativeChart);
    if (_confirm) {
        _confirm->raise();
    }
    // Shown only over bars that are there; with none, the loading box below says enough.
    if (page._showingSaved && !shown.isEmpty()) {
        QLabel* note = roleLabel(QStringLiteral("Saved chart · updating…"), TextRole::labelSmall,
                                 QStringLiteral("terminal-saved-note"));
        transient(note);
        note->adjustSize();
        // Sits 8 px from the lower right corner: a note of 160 by 20 in an area of 800 by 600 goes
        // to 632, 572. The size has to be settled first, as the position is worked out from it.
        note->move(size.width() - note->width() - 8, size.height() - note->height() - 8);
    }
    if (shown.isEmpty()) {
        auto* box = new QWidget;
        // The two states have different names, so error and loading can be told apart from
        // outside.
        box->setObjectName(page._error ? QStringLiteral("terminal-chart-error")
                                       : QStringLiteral("terminal-chart-loading"));
        auto* column = new QVBoxLayout(box);
        if (!page._error) {
            column->addWidget(roleLabel(QStringLiteral("Loading chart…"), TextRole::bodyMedium));
            // At most 560 px wide, and no wider than the area: an area of 400 px gives a box of
            // 400.
            box->setFixedWidth(std::min(560, size.width()));
        } else {
            auto* warning = new QLabel;
            warning->setObjectName(QStringLiteral("terminal-chart-error-icon"));
            warning->setPixmap(iconPixmap(icons::triangleExclamationPoint, 28, themeOf(this).ink(), devicePixelRatioF()));
            column->addWidget(warning);
            QLabel* text = roleLabel(*page._error, TextRole::bodyMedium, QStringLiteral("terminal-chart-error-text"));
            text->setWordWrap(true);
            column->addWidget(text);
            QPushButton* retry = keyedButton(QStringLiteral("Retry"), ButtonKind::outlined,
                                             QStringLiteral("terminal-chart-retry"));
            const QPointer<TerminalPageState> self(&page);
            // Loads again with the default options; the box itself goes with the next composition.
            connect(retry, &QPushButton::clicked, retry, [self] {
                if (self) {
                    headerRun(self->_load());
                }
            });
            column->addWidget(retry);
        }
        transient(box);
        box->adjustSize();
        // Centred after its size is known: a box of 560 px in an area of 800 starts at x = 120.
        box->move((size.width() - box->width()) / 2, (size.height() - box->height()) / 2);
    } else if (!nativeChart && page._crosshair) {
        const ChartGeometry geometry = page._canvasGeometry();
        // A detail text already held by the page goes first; otherwise the geometry works it out
        // from the crosshair.
        QLabel* detail = roleLabel(page._crosshairDetail ? *page._crosshairDetail : geometry.detail(*page._crosshair),
                                   TextRole::bodySmall, QStringLiteral("terminal-detail-box"));
        detail->setWordWrap(true);
        // Leaves 8 px on either side. The lower limit of 1 matters for a very narrow chart, where
        // the difference would be negative.
        detail->setMaximumWidth(std::max(1, int(geometry.width()) - 16));
        transient(detail);
        detail->adjustSize();
        // Leaves 30 px free below the box: with a height of 600 and a box of 40 it starts at y =
        // 530.
        detail->move(8, size.height() - 30 - detail->height());
    }
    return area;
}

} // namespace velk::ui::chart_terminal
