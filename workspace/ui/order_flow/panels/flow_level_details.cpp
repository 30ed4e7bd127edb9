/*
 * Fills a scrolling sheet from the controller's current message and settings, and writes the
 * choices made in it back to those settings. Each change notification leads to one refill, which
 * builds a complete new body, swaps it into the scroll area and then restores the scroll position
 * and the keyboard focus. Focus is matched by object name, so the names of the controls have to
 * stay the same from one refill to the next. The content never closes itself: it emits a signal,
 * and the function that opens the sheet ties that signal to the sheet's close. Without a
 * controller message no sheet is opened.
 */
#include "workspace/ui/order_flow/panels/flow_level_details.h"

#include "workspace/core/order_flow/controller.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/overlays/bottom_sheet.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/order_flow/chart/flow_selection.h"
#include "workspace/ui/order_flow/flow_text.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

namespace {

QLabel* detailsText(const QString& text, ui::TextRole role, const QString& key, QWidget* parent)
{
    QLabel* label = ui::plainLabel(text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    ui::setTextRole(label, role);
    return label;
}

// A line of the sheet: an optional glyph, a title over a subtitle.
QWidget* detailsLine(const QString& key, std::optional<char32_t> glyph, const QString& title, const QString& subtitle,
                     QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(key);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    // No space is reserved for a missing glyph, so the text of a coverage line starts at the left
    // edge while the text of a zone card is indented by its arrow.
    if (glyph) {
        row->addWidget(new ui::IconGlyph(*glyph, 20, ui::themeOf(parent).muted(), line), 0, Qt::AlignTop);
    }
    auto* texts = new QWidget(line);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(detailsText(title, ui::TextRole::bodyLarge, QStringLiteral("title"), texts));
    column->addWidget(detailsText(subtitle, ui::TextRole::bodySmall, QStringLiteral("subtitle"), texts));
    row->addWidget(texts, 1);
    return line;
}

// The chip is checkable, so Qt flips its checked state before the click handler runs. The settings
// stay the source of truth, because the next refill builds a new chip from them.
QPushButton* detailsChip(const QString& text, bool selected, const QString& key, QWidget* parent)
{
    auto* chip = new QPushButton(text, parent);
    chip->setObjectName(key);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(chip, ui::ButtonKind::chip);
    return chip;
}

} // namespace

// The order of the tests decides the answer. Hidden levels win over every state, and an
// unavailable context is reported even if it belongs to another selection. The remaining states
// are told only once the context matches the current selection, as they would otherwise describe
// the previous one.
QString flowLevelSummary(const FlowStrongContext& context, const FlowSettings& settings, int shown, bool matches)
{
    if (!settings.strongLevels) {
        return QStringLiteral("Levels hidden");
    }
    if (context.state == QLatin1String("unavailable")) {
        return QStringLiteral("Higher-timeframe context unavailable");
    }
    if (!matches) {
        return QStringLiteral("Updating context\u2026");
    }
    if (context.state == QLatin1String("no_eligible_timeframe")) {
        return QStringLiteral("Choose a source at or above this chart timeframe");
    }
    if (context.state != QLatin1String("ready")) {
        return QStringLiteral("Waiting for confirmed source history");
    }
    // Counts ready sources against all coverage rows, not against the chips that are switched on.
    // With one shown zone and two of three rows ready the line reads "1 strong zone · 2/3 sources
    // ready".
    const auto ready = std::count_if(context.coverage.begin(), context.coverage.end(),
                                     [](const FlowLevelCoverage& row) { return row.state == QLatin1String("ready"); });
    return QString::number(shown) + QStringLiteral(" strong ") + (shown == 1 ? QStringLiteral("zone") : QStringLiteral("zones"))
           + QStringLiteral(" \u00B7 ") + QString::number(ready) + QLatin1Char('/')
           + QString::number(context.coverage.size()) + QStringLiteral(" sources ready");
}

// Whole-number division drops any remainder: 900 gives "M15", 3600 gives "H1", and 5400 would also
// give "H1".
QString flowCoverageLabel(qint64 seconds)
{
    return seconds < 3600 ? QStringLiteral("M") + QString::number(seconds / 60)
                          : QStringLiteral("H") + QString::number(seconds / 3600);
}

FlowLevelDetails::FlowLevelDetails(OrderFlowController* controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("flow-level-details"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 10, 8, 4);
    headerRow->addWidget(detailsText(QStringLiteral("Strong higher-timeframe levels"), ui::TextRole::titleLarge,
                                     QStringLiteral("flow-level-details-title"), header),
                         1);
    QPushButton* close = flowIconButton(ui::icons::x, 20, QStringLiteral("Close level details"),
                                        QStringLiteral("flow-level-details-close"), header, 36);
    // Passes the click on as a signal, because this widget does not know the sheet that holds it.
    connect(close, &QPushButton::clicked, this, &FlowLevelDetails::closeRequested);
    headerRow->addWidget(close);
    column->addWidget(header);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("flow-level-details-body"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, so the labels wrap to it. This is what allows
    // the horizontal scroll bar to be switched off below.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selectors reach the scroll area, its viewport and the body, so that the background of
    // the sheet shows through all three.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    column->addWidget(_scroll, 1);
    if (controller) {
        connect(controller, &OrderFlowController::changed, this, &FlowLevelDetails::rebuild);
    }
    // The first fill needs the scroll area, so it comes after that has been created. The scroll
    // area holds no widget at this point, which the refill allows for.
    rebuild();
}

// Switches one source timeframe on or off. The chips work in seconds while the settings hold
// milliseconds, so 900 is stored as 900000. Nothing keeps a last entry in place, so the list can
// become empty.
void FlowLevelDetails::toggleTimeframe(qint64 seconds)
{
    if (!_controller) {
        return;
    }
    // A reference, so the edits below change the controller's settings directly.
    QList<qint64>& list = _controller->settings.levelTimeframes;
    const qint64 ms = seconds * 1000;
    const bool had = list.contains(ms);
    // Every copy is removed, so a value that was stored twice is also fully switched off by one
    // click.
    list.removeAll(ms);
    if (!had) {
        list.append(ms);
    }
    // Keeps the list ascending whatever the order of the clicks: adding 900 to {300000, 3600000}
    // gives {300000, 900000, 3600000}.
    std::sort(list.begin(), list.end());
    // The controller is told last, so that a refill set off by this reads the finished list.
    _controller->markChanged(true);
}

void FlowLevelDetails::rebuild()
{
    // A refill replaces the buttons, so one that ran between press and release would take away the
    // button under the pointer and lose its click. The callback runs this method again later.
    if (flowDeferWhilePressed(_scroll, _waiting, [this] { rebuild(); })) {
        return;
    }
    // Read before the swap, since a new body changes the range of the scroll bar.
    const int position = _scroll->verticalScrollBar()->value();
    // Keyboard focus goes back to the control of the same key after the refill.
    QString focused;
    // Only focus inside the old body is remembered. Focus on the close button in the header, for
    // example, survives the refill by itself and must not be moved.
    if (QWidget* focus = window()->focusWidget(); focus && _scroll->widget() && _scroll->widget()->isAncestorOf(focus)) {
        focused = focus->objectName();
    }
    // The new body is filled completely while the old one is still in place, and replaces it in
    // one step further down.
    auto* body = new QWidget(_scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 0, 20, 20);
    column->setSpacing(0);
    // Points into the controller's own message, so it is good for this call only. The click
    // handlers below capture no message and go back to the controller instead.
    const Json* message = _controller && _controller->message() ? &*_controller->message() : nullptr;
    if (message) {
        const FlowSettings& settings = _controller->settings;
        const FlowStrongContext context = FlowStrongContext::read(*message);
        const std::vector<FlowStrongLevel> shown = flowSelectedStrongLevels(message, settings);

        auto* controls = new QWidget(body);
        controls->setObjectName(QStringLiteral("flow-level-controls"));
        auto* wrap = new ui::WrapLayout(controls, 6);
        wrap->setContentsMargins(0, 4, 0, 0);
        QPushButton* showChip = detailsChip(QStringLiteral("Show on chart"), settings.strongLevels,
                                            QStringLiteral("flow-level-show"), controls);
        // The argument is the chip's new checked state. The controller is tested at the time of
        // the click because the guarded pointer turns null when the controller is destroyed.
        connect(showChip, &QPushButton::clicked, this, [this](bool on) {
            if (_controller) {
                _controller->settings.strongLevels = on;
                _controller->markChanged(true);
            }
        });
        wrap->addWidget(showChip);
        // Only these three timeframes have a chip. Another value in the settings has no control
        // here, and toggling a chip leaves it in the list.
        for (const qint64 seconds : {qint64(300), qint64(900), qint64(3600)}) {
            const QString label = flowContextLabel(seconds);
            QPushButton* chip = detailsChip(label, settings.levelTimeframes.contains(seconds * 1000),
                                            QStringLiteral("flow-level-tf-%1").arg(seconds), controls);
            chip->setToolTip(QStringLiteral("Use ") + label + QStringLiteral(" source levels"));
            connect(chip, &QPushButton::clicked, this, [this, seconds] { toggleTimeframe(seconds); });
            wrap->addWidget(chip);
        }
        const bool fitting = settings.fitStrongLevels;
        // The label names what the next click does, not the present state: while the chart fits
        // the levels, the button offers to fit the price.
        auto* fit = new QPushButton(fitting ? QStringLiteral("Fit price") : QStringLiteral("Fit levels"), controls);
        fit->setObjectName(QStringLiteral("flow-level-fit"));
        fit->setIcon(ui::glyphIcon(fitting ? flowIcons::focus : flowIcons::fitScreen, ui::themeOf(this).scheme.primary));
        fit->setIconSize(QSize(16, 16));
        ui::setButtonKind(fit, ui::ButtonKind::text);
        // Fitting to levels needs at least one shown zone.
        fit->setEnabled(!shown.empty());
        connect(fit, &QPushButton::clicked, this, [this] {
            if (_controller) {
                // Flips the stored value at the time of the click, not the one read when the
                // button was built.
                _controller->settings.fitStrongLevels = !_controller->settings.fitStrongLevels;
                _controller->recenterChart();
            }
        });
        wrap->addWidget(fit);
        column->addWidget(controls);

        column->addSpacing(8);
        // The message can still carry the context of an earlier selection after a chip was
        // clicked. The match result lets the summary say that it is updating.
        column->addWidget(detailsText(flowLevelSummary(context, settings, int(shown.size()),
                                                       flowLevelSelectionMatches(context, *message, settings)),
                                      ui::TextRole::titleSmall, QStringLiteral("flow-level-summary"), body));
        column->addSpacing(10);
        column->addWidget(detailsText(_controller->streamMode() == QLatin1String("simulated")
                                          ? QStringLiteral("Simulated example \u00B7 fictional data")
                                          : QStringLiteral("Market research \u00B7 single venue"),
                                      ui::TextRole::labelLarge, QStringLiteral("flow-level-source"), body));
        column->addSpacing(8);
        column->addWidget(detailsText(
            QStringLiteral("Existing Quenzar order blocks, filtered for confirmed structure, displacement, relative "
                           "volume and freshness. These are analysis filters, not a win probability."),
            ui::TextRole::bodyMedium, QStringLiteral("flow-level-about"), body));
        column->addSpacing(12);
        // Names use the position, so two rows of the same timeframe still get different keys.
        int index = 0;
        for (const FlowLevelCoverage& row : context.coverage) {
            // A copy, because the rows are read-only here. The underscores of the state code
            // become spaces for display.
            QString state = row.state;
            state.replace(QLatin1Char('_'), QLatin1Char(' '));
            column->addWidget(detailsLine(QStringLiteral("flow-level-coverage-%1").arg(index++), std::nullopt,
                                          flowCoverageLabel(row.timeframeSeconds) + QStringLiteral(" \u00B7 ") + state,
                                          QString::number(row.completedBars)
                                              + QStringLiteral(" completed source candles"),
                                          body));
        }
        if (shown.empty()) {
            column->addSpacing(16);
            column->addWidget(detailsText(QStringLiteral("No qualifying zones are available for this selection. Weak "
                                                         "zones and missing history are not substituted."),
                                          ui::TextRole::bodyMedium, QStringLiteral("flow-level-none"), body));
            column->addSpacing(16);
        }
        index = 0;
        for (const FlowStrongLevel& zone : shown) {
            // A zone that several timeframes share becomes a single card whose title lists all
            // their labels.
            QStringList frames;
            for (const qint64 seconds : zone.confluenceTimeframes) {
                frames.append(flowContextLabel(seconds));
            }
            const QString title = frames.join(QStringLiteral(" / ")) + QStringLiteral(" \u00B7 ")
                                  + (zone.bull ? QStringLiteral("Demand") : QStringLiteral("Supply"));
            const QString subtitle = flowPrice(zone.bottom, message) + QStringLiteral("\u2013")
                                     + flowPrice(zone.top, message) + QStringLiteral(" USD\nConfirmed ")
                                     + flowTime(zone.confirmedAt, settings.timezone, true) + QStringLiteral(" \u00B7 ")
                                     + zone.reasons.join(QStringLiteral(" \u00B7 "));
            QWidget* card = detailsLine(QStringLiteral("flow-level-zone-%1").arg(index++),
                                        zone.bull ? flowIcons::arrowUp : flowIcons::arrowDown, title, subtitle, body);
            // Asks Qt to draw a styled background for this plain widget, and the property below
            // marks it as a card.
            card->setAttribute(Qt::WA_StyledBackground);
            card->setProperty("velkRole", QStringLiteral("card"));
            column->addWidget(card);
        }
        column->addSpacing(12);
        column->addWidget(detailsText(QStringLiteral("Higher-timeframe candles and recorded order flow have separate "
                                                     "history. Missing data stays unavailable. These Gold zones do not "
                                                     "map directly to broker XAUUSD order prices."),
                                      ui::TextRole::bodySmall, QStringLiteral("flow-level-note"), body));
        auto* done = new QPushButton(QStringLiteral("Done"), body);
        done->setObjectName(QStringLiteral("flow-level-done"));
        ui::setButtonKind(done, ui::ButtonKind::text);
        connect(done, &QPushButton::clicked, this, &FlowLevelDetails::closeRequested);
        column->addWidget(done, 0, Qt::AlignLeft);
    }
    // Takes up the spare height so that short content stays at the top. Without a message it is
    // the only item, and the body stays blank.
    column->addStretch(1);
    // The old body is taken out first because setWidget would delete it at once. This refill can
    // be running inside a click of one of its buttons, so its deletion has to wait for the event
    // loop.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(body);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    // Lays the body out now, so that the scroll range fits the new content before the position is
    // set. A position beyond a shorter body is cut to its end.
    body->layout()->activate();
    _scroll->verticalScrollBar()->setValue(position);
    if (!focused.isEmpty()) {
        // Finds nothing when the control no longer exists, and focus is then left alone.
        if (auto* same = body->findChild<QWidget*>(focused)) {
            same->setFocus(Qt::OtherFocusReason);
        }
    }
}

QPushButton* flowLevelsButton(OrderFlowController* controller, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Strong levels"), parent);
    button->setObjectName(QStringLiteral("flow-strong-levels"));
    button->setIcon(ui::glyphIcon(flowIcons::layers, ui::themeOf(parent).scheme.primary));
    button->setIconSize(QSize(15, 15));
    ui::setButtonKind(button, ui::ButtonKind::text);
    // The button can outlive the controller. The guarded pointer then passes null, and the open
    // function returns without a sheet.
    QPointer<OrderFlowController> held(controller);
    QObject::connect(button, &QPushButton::clicked, button, [button, held] { openFlowLevelDetails(button, held); });
    return button;
}

ui::VelkBottomSheet* openFlowLevelDetails(QWidget* context, OrderFlowController* controller)
{
    if (!controller || !controller->message()) {
        return nullptr;
    }
    ui::VelkBottomSheetOptions options;
    options.key = QStringLiteral("flow-level-details-sheet");
    options.heightFraction = 0.78;
    options.maxHeight = 640;
    options.fillHeight = true;
    options.dragHandle = false;
    // The content scrolls its own body below a fixed header, so the sheet must not add a second
    // scroll area around it.
    options.scrolls = false;
    auto* sheet = new ui::VelkBottomSheet(context, options);
    auto* details = new FlowLevelDetails(controller, sheet);
    QObject::connect(details, &FlowLevelDetails::closeRequested, sheet, &QWidget::close);
    sheet->setContent(details);
    return sheet;
}

QCoro::Task<> showFlowLevelDetails(QWidget* context, OrderFlowController* controller)
{
    // The sheet opens while the argument is evaluated, before the wait begins. The null result for
    // a controller without a message is handed on unchanged.
    co_await ui::untilBottomSheetCloses(openFlowLevelDetails(context, controller));
}

} // namespace velk::order_flow

#include "moc_flow_level_details.cpp"
