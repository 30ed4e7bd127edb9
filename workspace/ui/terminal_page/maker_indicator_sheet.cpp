/*
 * Builds a bottom sheet of indicator cards on top of the terminal's state. The constructor lays
 * out the fixed frame once, and refresh() puts a new body into its scroll area, calling card() for
 * each entry of makerIndicators(). The add, show and remove buttons change the state and then call
 * refresh() again, so a card shows the state as it was when the card was built. Creating an alert
 * closes the panel first, while the settings only hide it, wait and show it again. State and panel
 * are held by QPointer and tested before a button uses them, because either may be gone by then.
 */
#include "workspace/ui/terminal_page/maker_indicator_sheet.h"

#include "workspace/core/native_chart/studies/chart_alert_indicators.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/terminal/maker_indicators.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

constexpr int makerSheetHeaderHeight = 64;

QPushButton* makerSheetButton(const QString& text, char32_t icon, const QString& key, const QColor& colour)
{
    QPushButton* button = keyedButton(text, ButtonKind::outlined, key);
    button->setIcon(glyphIcon(icon, colour));
    // Qt makes push buttons inside a dialog auto-default, so Enter could press one of them. That
    // is turned off here for all the actions of a card, Remove among them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// In a window 1000 wide and 800 high at the origin the limits are 640 and floor(800 * 0.78) = 624.
// A wanted height of 300 gives a frame at x 180 and y 500, and a wanted height of 100 is raised to
// 200.
QRect makerSheetFrame(const QRect& window, int wantedHeight)
{
    const int width = std::min(MakerIndicatorSheet::maxWidth, window.width());
    const int most = int(std::floor(window.height() * MakerIndicatorSheet::maxHeightShare));
    // The lower bound is itself limited by the upper one, since std::clamp needs its bounds in
    // order. A window 200 high allows 156, so both bounds become 156 instead of 200 and 156.
    const int height = std::clamp(wantedHeight, std::min(200, most), most);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added to sit exactly on
    // the window's lower edge.
    return QRect(window.left() + (window.width() - width) / 2, window.bottom() + 1 - height, width, height);
}

MakerIndicatorSheetClosing::MakerIndicatorSheetClosing(VelkPanel* panel)
{
    // The direct connection emits closed() before the emission of panelClosed returns, so nothing
    // depends on a later turn of the event loop.
    connect(panel, &VelkPanel::panelClosed, this, &MakerIndicatorSheetClosing::closed, Qt::DirectConnection);
}

MakerIndicatorSheet::MakerIndicatorSheet(TerminalPageState* state, VelkPanel* panel)
    : QWidget(panel), _state(state), _panel(panel)
{
    setObjectName(QStringLiteral("maker-indicator-sheet"));
    const VelkTheme& theme = themeOf(panel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 0, 20, 12);
    outer->setSpacing(8);

    auto* handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("maker-indicator-sheet-handle"));
    handle->setFixedSize(36, 4);
    handle->setAttribute(Qt::WA_StyledBackground, true);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(theme.hairline().name()));
    outer->addWidget(handle, 0, Qt::AlignHCenter);

    auto* heading = new QHBoxLayout;
    QLabel* title = roleLabel(QStringLiteral("Quenzar Indicators"), TextRole::titleLarge,
                              QStringLiteral("maker-indicator-sheet-title"));
    heading->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("maker-indicator-sheet-close"));
    close->setToolTip(QStringLiteral("Close indicators"));
    close->setAccessibleName(QStringLiteral("Close indicators"));
    close->setIcon(glyphIcon(icons::x, theme.ink()));
    close->setIconSize(QSize(18, 18));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] {
        if (_panel) {
            _panel->done(QDialog::Rejected);
        }
    });
    heading->addWidget(close, 0, Qt::AlignTop);
    outer->addLayout(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("maker-indicator-sheet-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the width of the viewport, so the cards are fitted to the sheet. This is
    // what lets the horizontal scroll bar stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel paints the sheet's colour: the scrolling part stays clear of
    // it. Not through a transparent style sheet background, which the scroll
    // bars inherit and paint their tracks with (black on the panel's window).
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget(scroll);
    _holder = new QVBoxLayout(holder);
    _holder->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(holder);
    // setWidget turns the fill on.
    holder->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    // Comes last because refresh() adds the body to _holder, which must exist by then.
    refresh();
}

// A body with a size hint of 400 gives 64 + 30 + 400 + 12 = 506; without a body the fixed parts
// alone give 106. The result is not limited to the window, which is the work of makerSheetFrame().
int MakerIndicatorSheet::wantedHeight() const
{
    // The panel's own top row, the heading, the body and the margins.
    return makerSheetHeaderHeight + 30 + (_body ? _body->sizeHint().height() : 0) + 12;
}

void MakerIndicatorSheet::refresh()
{
    // The old body goes later: a refresh may run inside one of its buttons' clicks.
    if (_body) {
        // Until the event loop deletes it, the old body remains in the widget tree. Clearing its
        // name keeps a lookup by object name from meeting two bodies, and hiding it takes its
        // space out of the layout.
        _body->setObjectName(QString());
        _body->hide();
        _body->deleteLater();
        _body = nullptr;
    }
    TerminalPageState* state = _state.data();
    // With the terminal's state gone the sheet stays empty: _body is already null, which
    // wantedHeight() allows for.
    if (!state) {
        return;
    }
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("maker-indicator-sheet-body"));
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(10);
    column->addWidget(new Eyebrow(QStringLiteral("QUENZAR ORIGINALS")));
    // The callback is handed over as a plain function, without the receiver object that would end
    // a Qt connection, so it needs its own check that the sheet still exists.
    QPointer<MakerIndicatorSheet> self(this);
    column->addWidget(state->_tessaryChartToggle([self] {
        if (self) {
            self->refresh();
        }
    }));
    for (const workspace::terminal_chart::MakerIndicator& indicator : workspace::terminal_chart::makerIndicators()) {
        column->addWidget(card(indicator.key, indicator.name, indicator.description));
    }
    // The stretch takes the spare height, so the cards keep their natural size at the top.
    column->addStretch(1);
    _holder->addWidget(_body);
}

// Uses the state without testing it, so call it only once the state is known to be alive, as
// refresh() does. The key becomes part of the object names: "oscillator" gives
// "maker-indicator-oscillator-add" for its button.
QWidget* MakerIndicatorSheet::card(const QString& key, const QString& name, const QString& description)
{
    TerminalPageState* state = _state.data();
    const VelkTheme& theme = themeOf(_panel ? static_cast<QWidget*>(_panel.data()) : this);
    const QString prefix = QStringLiteral("maker-indicator-") + key;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(iconPixmap(key == QLatin1String("oscillator") ? icons::activity : icons::lineChart, 20,
                               theme.scheme.primary, devicePixelRatioF()));
    top->addWidget(icon);
    QLabel* title = roleLabel(name, TextRole::titleSmall, prefix + QStringLiteral("-name"));
    top->addWidget(title, 1);
    // Decides the shape of the whole card: a check mark and a row of actions when the indicator is
    // on the chart, a single Add button when it is not.
    const bool added = state->_onChart(key);
    if (added) {
        auto* mark = new QLabel;
        mark->setObjectName(prefix + QStringLiteral("-added"));
        mark->setAccessibleName(QStringLiteral("On chart"));
        mark->setPixmap(iconPixmap(icons::check, 20, theme.scheme.primary, devicePixelRatioF()));
        top->addWidget(mark);
    } else {
        QPushButton* add = keyedButton(QStringLiteral("Add"), ButtonKind::filled, prefix + QStringLiteral("-add"));
        add->setAutoDefault(false);
        // The key is captured by value, because the click comes long after the call that passed
        // the reference has ended.
        connect(add, &QPushButton::clicked, this, [this, key] {
            if (_state) {
                _state->_addIndicator(key);
                refresh();
            }
        });
        top->addWidget(add);
    }
    column->addLayout(top);
    QLabel* line = roleLabel(description, TextRole::bodySmall, prefix + QStringLiteral("-description"));
    column->addWidget(line);

    if (added) {
        auto* actions = new QWidget;
        auto* wrap = new WrapLayout(actions, 8);
        // The button offers the opposite of the present state, and its object name changes with it
        // between "-show" and "-hide".
        const bool hidden = !workspace::terminal_chart::makerShown(state->_prefs, key);
        const QColor ink = theme.ink();
        QPushButton* eye = makerSheetButton(hidden ? QStringLiteral("Show") : QStringLiteral("Hide"),
                                            hidden ? icons::eye : icons::eyeOff,
                                            prefix + (hidden ? QStringLiteral("-show") : QStringLiteral("-hide")), ink);
        connect(eye, &QPushButton::clicked, this, [this, key] {
            if (_state) {
                _state->_toggleIndicatorShown(key);
                refresh();
            }
        });
        wrap->addWidget(eye);
        // Only indicators for which chartAlertIndicator() gives a result get an alert button.
        if (workspace::chartAlertIndicator(key)) {
            QPushButton* alert = makerSheetButton(QStringLiteral("Create alert"), icons::bell,
                                                  prefix + QStringLiteral("-alert"), ink);
            connect(alert, &QPushButton::clicked, this, [this, key] { openAlerts(key); });
            wrap->addWidget(alert);
        }
        QPushButton* settings = makerSheetButton(QStringLiteral("Settings"), icons::slidersHorizontal,
                                                 prefix + QStringLiteral("-settings"), ink);
        connect(settings, &QPushButton::clicked, this, [this, key, name] { openSettings(key, name); });
        wrap->addWidget(settings);
        QPushButton* remove = makerSheetButton(QStringLiteral("Remove"), icons::x, prefix + QStringLiteral("-remove"), ink);
        connect(remove, &QPushButton::clicked, this, [this, key] {
            if (_state) {
                _state->_removeIndicator(key);
                refresh();
            }
        });
        wrap->addWidget(remove);
        column->addWidget(actions);
    }

    GlassCardOptions options;
    options.key = prefix;
    options.padding = QMargins(14, 12, 14, 12);
    return new GlassCard(content, options);
}

void MakerIndicatorSheet::openAlerts(const QString& key)
{
    // Copied to a local first, because closing the panel may take this sheet with it. After done()
    // no member is read.
    const QPointer<TerminalPageState> state = _state;
    if (_panel) {
        _panel->done(QDialog::Rejected);
    }
    if (state) {
        state->_chartAlerts(std::nullopt, key);
    }
}

// Key and name are taken by value so that the coroutine owns them while it is suspended;
// references could end before it resumes.
QCoro::Task<void> MakerIndicatorSheet::openSettings(QString key, QString name)
{
    QPointer<MakerIndicatorSheet> self(this);
    const QPointer<TerminalPageState> state = _state;
    if (!state) {
        co_return;
    }
    // The editor is a page of the window: the sheet steps aside while it is open.
    if (_panel) {
        _panel->hide();
    }
    QCoro::Task<void> editing = state->_settings(key, name);
    co_await std::move(editing);
    // The sheet may have been deleted during the wait, so from here on its members are reached
    // only through self.
    if (!self) {
        co_return;
    }
    if (self->_panel) {
        self->_panel->show();
    }
    self->refresh();
}

} // namespace velk::ui::chart_terminal

#include "moc_maker_indicator_sheet.cpp"
