/*
 * Turns the controller's latest message into three order-flow panels: a tape of prints, a grouped
 * depth ladder and a volume profile. Free functions first reduce the JSON to plain rows and texts,
 * passing over entries of the wrong shape. Each panel then runs the same cycle: the controller's
 * changed signal calls rebuild(), which refreshes the controls, replaces the member rows and hands
 * the row list a count, a naming function and a painter. The painter reads those member rows by
 * index, so they must be replaced before setRows() is called. Controls write to the controller,
 * and the panels take their displayed state back from it in rebuild().
 */
#include "workspace/ui/order_flow/panels/flow_book_panels.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/core/service/async_step.h"
#include "workspace/ui/order_flow/flow_text.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velk::order_flow {

namespace {

// Giving the panel to the layout's constructor installs the layout on it. A widget holds only one
// layout, so call this once per panel, before adding children.
QVBoxLayout* bookColumn(QWidget* panel)
{
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// A row of controls with the panels' 12 px side margins.
QHBoxLayout* bookControlRow(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 2, 12, 2);
    layout->setSpacing(4);
    return layout;
}

// The stored value is a 64-bit number because an opaque colour such as 0xFFE8B04A is above the
// signed 32-bit range. The cast keeps the low 32 bits, and fromRgba keeps the alpha byte, which
// the plain QColor(QRgb) constructor would ignore.
QColor bookStoredColour(qint64 argb)
{
    return QColor::fromRgba(QRgb(quint32(argb)));
}

// The levels of one side of the book that are lists of at least two entries.
std::vector<std::pair<qint64, double>> bookLevels(const Json& book, const char* side)
{
    std::vector<std::pair<qint64, double>> levels;
    if (!book.is_object()) {
        return levels;
    }
    const Json& list = models::field(book, side);
    if (!list.is_array()) {
        return levels;
    }
    for (const Json& level : list) {
        if (!level.is_array() || level.size() < 2) {
            continue;
        }
        // Prices become whole numbers here, so the ladder can group them with integer division,
        // while quantities keep their fractions. The message's order is kept, which
        // flowSpreadText() relies on.
        levels.emplace_back(flowTruncate(flowNum(level[0])), flowNum(level[1]));
    }
    return levels;
}

// Without a usable message this returns a reference to a static null value, so the reference
// outlives the call. Callers need no separate branch: a null book or profile gives no rows, and a
// null flag is not true.
const Json& bookOf(const Json* message, const char* key)
{
    static const Json none;
    return message && message->is_object() ? models::field(*message, key) : none;
}

} // namespace

// ---- Pure figures ----------------------------------------------------------------

std::vector<FlowTapeRow> flowTapeShown(const Json& tape, double minimum, double alertSize, const Json* message)
{
    std::vector<FlowTapeRow> rows;
    if (!tape.is_array()) {
        return rows;
    }
    // A filter in XAU reads each print in XAU by the instrument's own step.
    const double units = flowQuantityUnits(message);
    // Groups are found over the whole tape before the minimum is applied, so changing the minimum
    // filter does not change which prints are marked large.
    std::set<qint64> large;
    // Zero means the alert is off and skips the grouping. NaN needs its own test because NaN > 0
    // is false; FlowTapePanel::rebuild() enables the sound button by the same condition.
    if (alertSize > 0 || std::isnan(alertSize)) {
        for (const FlowLargeTrade& group : flowLargeTrades(tape, alertSize, units)) {
            large.insert(group.ids.begin(), group.ids.end());
        }
    }
    for (const Json& row : tape) {
        if (!row.is_object()) {
            continue;
        }
        FlowTapeRow shown;
        shown.quantity = flowNum(models::field(row, "quantity"));
        // The minimum is in XAU, so the raw quantity is converted first: with 100 units to the
        // ounce, a quantity of 50 is 0.5 and is dropped at a minimum of 1 but kept at 0.5. The row
        // itself keeps the raw quantity for flowQ() to format.
        if (shown.quantity / units < minimum) {
            continue;
        }
        shown.id = flowTruncate(flowNum(models::field(row, "id")));
        shown.at = flowNum(models::field(row, "at"));
        shown.price = flowNum(models::field(row, "price"));
        const Json& side = models::field(row, "side");
        // Only the exact text "buy" makes a buy; another text, or a value that is not a string, is
        // shown as a sell.
        shown.buy = side.is_string() && side.get<std::string>() == "buy";
        shown.large = large.count(shown.id) > 0;
        rows.push_back(shown);
    }
    return rows;
}

// The side is written as an arrow as well as coloured, so the text alone tells a buy from a sell.
// A large print gets a dot in front of the arrow.
QString flowTapeSize(const FlowTapeRow& row, const Json* message)
{
    return (row.large ? QStringLiteral("\u25CF ") : QString())
           + (row.buy ? QStringLiteral("\u2191") : QStringLiteral("\u2193")) + flowQ(row.quantity, message);
}

std::vector<FlowLadderStep> flowLadderSteps(const Json& book, qint64 group)
{
    // A group below 1 becomes 1, since the step calculation below divides by it.
    group = std::max<qint64>(group, 1);
    // The map is keyed by step price and so stays sorted, which lets the loop at the end list the
    // highest price first without a sort.
    std::map<qint64, FlowLadderStep> steps;
    const auto add = [&](const char* side, bool bid) {
        for (const auto& [price, quantity] : bookLevels(book, side)) {
            // With a group of 10, a price of 2347 goes to step 2340. A bid at 2344 and an ask at
            // 2346 also share step 2340, so one row can hold both sides.
            const qint64 step = group * (price / group); // truncated toward zero
            FlowLadderStep& into = steps[step];
            into.price = step;
            (bid ? into.bid : into.ask) += quantity;
        }
    };
    add("bids", true);
    add("asks", false);
    std::vector<FlowLadderStep> rows;
    rows.reserve(steps.size());
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        rows.push_back(it->second);
    }
    return rows;
}

// The figure is the first ask minus the first bid, so it depends on each side listing its best
// price first: 2346 and 2344 give 2. It reads the ungrouped levels, so the ladder's grouping does
// not alter it. If either side has no usable level, a dash is returned.
QString flowSpreadText(const Json& book, const Json* message)
{
    const auto bids = bookLevels(book, "bids");
    const auto asks = bookLevels(book, "asks");
    if (bids.empty() || asks.empty()) {
        return QStringLiteral("\u2014");
    }
    return flowPrice(double(asks.front().first - bids.front().first), message);
}

std::vector<FlowProfileRow> flowProfileRows(const Json& profile)
{
    std::vector<FlowProfileRow> rows;
    if (!profile.is_object()) {
        return rows;
    }
    const Json& list = models::field(profile, "rows");
    if (!list.is_array()) {
        return rows;
    }
    // The list is walked from its end, so rows that arrive in rising price order are shown with
    // the highest price on top, as in the ladder.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!it->is_array() || it->size() < 3) {
            continue;
        }
        rows.push_back({flowNum((*it)[0]), flowNum((*it)[1]), flowNum((*it)[2])});
    }
    return rows;
}

// Splits the width in proportion to the two volumes after rounding each down, with a floor of 1
// for a positive one so that a small part stays visible. For b 3.7, a 0.2 and width 100, the parts
// count as 3 and 1 and get 75 and 25.
std::pair<double, double> flowProfileSegments(const FlowProfileRow& row, double width)
{
    const double b = row.b > 0 ? std::max(std::floor(row.b), 1.0) : 0;
    const double a = row.a > 0 ? std::max(std::floor(row.a), 1.0) : 0;
    // Stops a division by zero when neither part is positive, and stops an infinite volume from
    // yielding widths that cannot be painted.
    if (a + b <= 0 || !std::isfinite(a + b)) {
        return {0, 0};
    }
    return {width * b / (a + b), width * a / (a + b)};
}

// ---- Tape ---------------------------------------------------------------------

FlowTapePanel::FlowTapePanel(OrderFlowController* controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("flow-tape"));
    QVBoxLayout* column = bookColumn(this);
    _pause = flowIconButton(ui::icons::pause, 18, QStringLiteral("Pause scrolling"), QStringLiteral("flow-tape-pause"),
                            this);
    // The click only tells the controller. The icon, tooltip and PAUSED text are set in rebuild()
    // from tapePaused(), so the panel keeps no paused state that could drift from the
    // controller's.
    connect(_pause, &QPushButton::clicked, this, [this] {
        if (_controller) {
            _controller->toggleTape();
        }
    });
    column->addWidget(flowPanelTitle(QStringLiteral("TIME & SALES"), _pause, this));

    auto* filter = new QWidget(this);
    QHBoxLayout* filterRow = bookControlRow(filter);
    filterRow->addWidget(new FlowText(QStringLiteral("Min XAU "), FlowText::Tone::ink, flowFont(10), filter));
    // Item 0 is the label just added. It is held at its own size so that the spare width goes to
    // the paused text, the one item in this row with a stretch factor.
    filter->layout()->itemAt(0)->widget()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _minimum = new FlowNumberChoice(QStringLiteral("flow-tape-minimum"), 10, [this](double value) {
        if (_controller) {
            // The setting is written directly because rebuild() applies this filter itself,
            // through flowTapeShown(), to the tape the controller already holds.
            _controller->settings.tapeMinimum = value;
            _controller->markChanged(false);
        }
    }, filter);
    filterRow->addWidget(_minimum);
    _paused = new FlowText(QString(), FlowText::Tone::muted, flowFont(11), filter, Qt::AlignRight);
    _paused->setObjectName(QStringLiteral("flow-tape-paused"));
    filterRow->addWidget(_paused, 1);
    column->addWidget(filter);

    auto* alert = new QWidget(this);
    QHBoxLayout* alertRow = bookControlRow(alert);
    auto* alertText = new FlowText(QStringLiteral("Alert XAU "), FlowText::Tone::ink, flowFont(10), alert);
    alertText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    alertRow->addWidget(alertText);
    _alert = new FlowNumberChoice(QStringLiteral("flow-large-trade-size"), 10, [this](double value) {
        if (_controller) {
            _controller->setLargeTrade(value);
        }
    }, alert);
    alertRow->addWidget(_alert);
    alertRow->addStretch(1);
    _sound = flowIconButton(flowIcons::bellOff, 16, QStringLiteral("Large-trade sound is off"),
                            QStringLiteral("flow-large-trade-sound"), alert);
    connect(_sound, &QPushButton::clicked, this, [this] {
        if (_controller) {
            _controller->settings.largeTradeSound = !_controller->settings.largeTradeSound;
            _controller->markChanged(false);
        }
    });
    alertRow->addWidget(_sound);
    column->addWidget(alert);

    column->addWidget(flowTableRow({QStringLiteral("TIME"), QStringLiteral("PRICE"), QStringLiteral("XAU")}, true,
                                   this));
    _list = new FlowRowList(QStringLiteral("flow-tape-rows"), 24, this);
    column->addWidget(_list, 1);
    if (controller) {
        connect(controller, &OrderFlowController::changed, this, &FlowTapePanel::rebuild);
    }
    // The first fill must come after every widget exists, because rebuild() uses them without null
    // checks. It also shows a message that arrived before the panel was made.
    rebuild();
}

void FlowTapePanel::rebuild()
{
    // This points into the controller's own message, so it is for use during this call only and
    // must not be captured by the painter below.
    const Json* message = _controller && _controller->message() ? &*_controller->message() : nullptr;
    if (!message) {
        // Rows and list are emptied together, so no painter is left that expects rows from an
        // earlier message.
        _rows.clear();
        _list->setRows(0, {}, {});
        return;
    }
    const FlowSettings& settings = _controller->settings;
    const bool paused = _controller->tapePaused();
    flowSetIcon(_pause, paused ? ui::icons::play : ui::icons::pause, 18,
                paused ? QStringLiteral("Resume tape") : QStringLiteral("Pause scrolling"));
    _paused->setText(paused ? QStringLiteral("PAUSED") : QString());

    // The stored minimum is passed in with the presets, as it need not be one of them. Labels are
    // then built from the returned list, which keeps the two lists equal in length and order.
    const QList<double> minimums = flowEntriesWith({0, 0.1, 1, 5}, settings.tapeMinimum);
    QStringList minimumLabels;
    for (double value : minimums) {
        minimumLabels.append(flowShortDecimal(value));
    }
    _minimum->setEntries(minimums, minimumLabels, settings.tapeMinimum);
    const QList<double> sizes = flowEntriesWith({0, 1, 2, 5, 10, 20, 50}, settings.largeTrade);
    QStringList sizeLabels;
    for (double value : sizes) {
        // Zero is labelled "off" because flowTapeShown() marks no large trades at that size.
        sizeLabels.append(value == 0 ? QStringLiteral("off") : QStringLiteral("\u2265 ") + flowShortDecimal(value));
    }
    _alert->setEntries(sizes, sizeLabels, settings.largeTrade);
    flowSetIcon(_sound, settings.largeTradeSound ? flowIcons::bellRing : flowIcons::bellOff, 16,
                settings.largeTradeSound ? QStringLiteral("Large-trade sound is on")
                                         : QStringLiteral("Large-trade sound is off"));
    // With the alert off no print counts as large, so the sound switch is disabled; its stored
    // setting is left as it is.
    _sound->setEnabled(settings.largeTrade > 0 || std::isnan(settings.largeTrade));

    _rows = flowTapeShown(_controller->tape(), settings.tapeMinimum, settings.largeTrade, message);
    const QColor buy = bookStoredColour(settings.buyColor);
    const QColor sell = bookStoredColour(settings.sellColor);
    const QString zone = settings.timezone;
    // Painting happens after this function has returned, when the controller may hold another
    // message. The painter therefore captures its own formats, colours and time zone by value.
    const Json copy = flowFormatsOf(*message);
    _list->setRows(
        int(_rows.size()), [](int row) { return QStringLiteral("flow-tape-%1").arg(row); },
        [this, buy, sell, zone, copy](QPainter& painter, const QRect& area, int index) {
            // The painter reads the current _rows, not a copy, so an index from a longer earlier
            // list must be turned away before the access.
            if (index >= int(_rows.size())) {
                return;
            }
            const FlowTapeRow& row = _rows[std::size_t(index)];
            const QColor side = row.buy ? buy : sell;
            // Each row is tinted in its side's colour. A large print gets a much stronger tint
            // and, below, a solid 3 px stripe on its left edge.
            painter.fillRect(area, ui::withAlpha(side, row.large ? 0.26 : 0.045));
            if (row.large) {
                painter.fillRect(QRect(area.left(), area.top(), 3, area.height()), side);
            }
            flowPaintTableRow(painter, area,
                              {flowTime(row.at, zone, true), flowPrice(row.price, &copy), flowTapeSize(row, &copy)},
                              ui::themeOf(_list).ink());
        });
}

// ---- Depth ladder -------------------------------------------------------------------

FlowLadderPanel::FlowLadderPanel(OrderFlowController* controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("flow-ladder"));
    QVBoxLayout* column = bookColumn(this);
    _spread = new FlowText(QStringLiteral("Spread \u2014"), FlowText::Tone::muted, flowFont(11), this, Qt::AlignRight);
    _spread->setObjectName(QStringLiteral("flow-ladder-spread"));
    _spread->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(flowPanelTitle(QStringLiteral("DEPTH LADDER"), _spread, this));
    column->addWidget(flowTableRow({QStringLiteral("BID"), QStringLiteral("PRICE"), QStringLiteral("ASK")}, true,
                                   this));
    _syncing = flowPanelMessage(QStringLiteral("Depth is synchronizing"), QStringLiteral("flow-ladder-syncing"), this);
    column->addWidget(_syncing, 1);
    _list = new FlowRowList(QStringLiteral("flow-ladder-rows"), 25, this);
    column->addWidget(_list, 1);
    if (controller) {
        connect(controller, &OrderFlowController::changed, this, &FlowLadderPanel::rebuild);
    }
    rebuild();
}

void FlowLadderPanel::rebuild()
{
    const Json* message = _controller && _controller->message() ? &*_controller->message() : nullptr;
    const Json& book = bookOf(message, "book");
    // A non-null message implies a non-null controller, so the settings can be read on that branch
    // without another check.
    _steps = message ? flowLadderSteps(book, _controller->settings.depthGroup) : std::vector<FlowLadderStep>();
    _spread->setText(QStringLiteral("Spread ") + flowSpreadText(book, message));
    // One scale serves both sides, so bid and ask bars can be compared by length. Starting at 1
    // avoids a division by zero in an empty book and keeps quantities that are all below 1 from
    // filling the full width.
    _scale = 1;
    for (const FlowLadderStep& step : _steps) {
        _scale = std::max({_scale, step.bid, step.ask});
    }
    const Json& ready = bookOf(message, "bookReady");
    // A missing flag, or one that is not a boolean, counts as not synchronized.
    const bool synced = ready.is_boolean() && ready.get<bool>();
    // Exactly one of the two widgets shows. Before the first message it is the empty list; with a
    // message it is the synchronizing text until the book is ready, then the list.
    _syncing->setVisible(message && !synced);
    _list->setVisible(!message || synced);
    if (!message) {
        _list->setRows(0, {}, {});
        return;
    }
    const ui::VelkTheme& theme = ui::themeOf(this);
    const QColor buy = ui::withAlpha(flowSideColour(_controller->settings, theme.dark, true), 0.18);
    const QColor sell = ui::withAlpha(flowSideColour(_controller->settings, theme.dark, false), 0.18);
    const Json copy = flowFormatsOf(*message);
    _list->setRows(
        synced ? int(_steps.size()) : 0, [](int row) { return QStringLiteral("flow-ladder-%1").arg(row); },
        [this, buy, sell, copy](QPainter& painter, const QRect& area, int index) {
            if (index >= int(_steps.size())) {
                return;
            }
            const FlowLadderStep& step = _steps[std::size_t(index)];
            // The middle 68 px are kept for the price and the rest is halved. In an area 268 px
            // wide each half is 100 px, so a bid of 10 at a scale of 40 draws 25 px.
            const double half = std::max(0.0, (area.width() - 68) / 2.0);
            const double top = area.top() + (area.height() - 24) / 2.0;
            const double bid = std::clamp(step.bid / _scale, 0.0, 1.0) * half;
            const double ask = std::clamp(step.ask / _scale, 0.0, 1.0) * half;
            // The bid bar ends at the price column and grows to the left, while the ask bar starts
            // on the column's other side and grows to the right.
            painter.fillRect(QRectF(area.left() + half - bid, top, bid, 24), buy);
            painter.fillRect(QRectF(area.left() + half + 68, top, ask, 24), sell);
            flowPaintTableRow(painter, area,
                              {step.bid == 0 ? QString() : flowQ(step.bid, &copy), flowPrice(double(step.price), &copy),
                               step.ask == 0 ? QString() : flowQ(step.ask, &copy)},
                              ui::themeOf(_list).ink());
        });
}

// ---- Volume profile ------------------------------------------------------------------

FlowProfilePanel::FlowProfilePanel(OrderFlowController* controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("flow-profile"));
    QVBoxLayout* column = bookColumn(this);
    _scope = new FlowMenuButton(QStringLiteral("Session"), 10, this);
    _scope->setObjectName(QStringLiteral("flow-profile-scope"));
    _scope->setToolTip(QStringLiteral("Profile scope"));
    connect(_scope, &QPushButton::clicked, this, [this] {
        // This coroutine takes parameters instead of captures because parameters are copied into
        // its frame, whereas captures would die with the lambda when the click handler returns.
        // The guarded pointers cover a panel destroyed while the menu is open.
        const auto choose = [](QPointer<FlowProfilePanel> panel, QPointer<FlowMenuButton> button,
                               QString current) -> QCoro::Task<void> {
            const bool visible = current == QLatin1String("visible");
            QList<ui::PopupMenuItem> items;
            items.append({.value = QStringLiteral("session"), .text = QStringLiteral("Session"), .checkable = true,
                          .checked = !visible});
            items.append({.value = QStringLiteral("visible"), .text = QStringLiteral("Bars on the chart"),
                          .checkable = true, .checked = visible});
            const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
            const std::optional<QString> chosen = co_await ui::showPopupMenu(
                button, at, items, visible ? QStringLiteral("visible") : QStringLiteral("session"));
            // An empty result leaves the scope alone, and a null panel means the panel was
            // destroyed during the wait.
            if (panel && chosen) {
                panel->chooseScope(*chosen);
            }
        };
        if (_controller) {
            // The menu is started without waiting for it, so the click handler returns at once and
            // the choice is applied later by chooseScope().
            static_cast<void>(workspace::AsyncStep::start(choose(this, _scope, _controller->settings.profile)));
        }
    });
    column->addWidget(flowPanelTitle(QStringLiteral("VOLUME PROFILE"), _scope, this));

    auto* facts = new QWidget(this);
    facts->setObjectName(QStringLiteral("flow-profile-facts"));
    auto* factsRow = new QHBoxLayout(facts);
    factsRow->setContentsMargins(8, 0, 8, 0);
    factsRow->setSpacing(4);
    // The order of these names must match the keys in rebuild(), which fills _facts by index. The
    // lower-case name also ends the object name, as in "flow-profile-val".
    const char* names[] = {"VAL", "POC", "VAH"};
    for (int i = 0; i < 3; ++i) {
        auto* cell = new QWidget(facts);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(1);
        cellColumn->addWidget(new FlowText(QString::fromLatin1(names[i]), FlowText::Tone::muted, flowFont(9), cell));
        _facts[i] = new FlowText(QStringLiteral("\u2014"), FlowText::Tone::ink, flowMonoFont(11), cell);
        _facts[i]->setObjectName(QStringLiteral("flow-profile-") + QString::fromLatin1(names[i]).toLower());
        cellColumn->addWidget(_facts[i]);
        factsRow->addWidget(cell, 1);
    }
    column->addWidget(facts);
    column->addSpacing(8);
    _empty = flowPanelMessage(QStringLiteral("No executed volume in this range"), QStringLiteral("flow-profile-empty"),
                              this);
    column->addWidget(_empty, 1);
    _list = new FlowRowList(QStringLiteral("flow-profile-rows"), 16, this);
    column->addWidget(_list, 1);
    if (controller) {
        connect(controller, &OrderFlowController::changed, this, &FlowProfilePanel::rebuild);
    }
    rebuild();
}

void FlowProfilePanel::chooseScope(const QString& scope)
{
    if (!_controller) {
        return;
    }
    _controller->settings.profile = scope;
    // The rows come from the profile inside the message and are not recomputed here for the new
    // scope. This call passes true, unlike the tape's display settings, which pass false.
    _controller->markChanged(true);
}

void FlowProfilePanel::rebuild()
{
    const Json* message = _controller && _controller->message() ? &*_controller->message() : nullptr;
    // The scope text depends only on the settings, so it is refreshed even before the first
    // message. Its width changes with the text, hence the geometry update.
    if (_controller) {
        _scope->setText(_controller->settings.profile == QLatin1String("visible") ? QStringLiteral("Chart")
                                                                                 : QStringLiteral("Session"));
        _scope->updateGeometry();
    }
    const Json& profile = bookOf(message, "profile");
    _rows = flowProfileRows(profile);
    // The scale is the largest combined volume of a row, since both parts share one bar. The lower
    // bound of 1 keeps the painter's division valid when there are no rows.
    _scale = 1;
    for (const FlowProfileRow& row : _rows) {
        _scale = std::max(_scale, row.a + row.b);
    }
    const char* keys[] = {"val", "poc", "vah"};
    // Cleared on each rebuild so that a profile without a point of control does not highlight the
    // previous one; _poc has meaning only while this is true.
    _hasPoc = false;
    for (int i = 0; i < 3; ++i) {
        static const Json missing;
        const Json& value = profile.is_object() ? models::field(profile, keys[i]) : missing;
        const bool present = !value.is_null();
        _facts[i]->setText(present ? flowPrice(flowNum(value), message) : QStringLiteral("\u2014"));
        // Index 1 is "poc" in the list of keys, so reordering the keys would highlight the wrong
        // price.
        if (i == 1 && present) {
            _hasPoc = true;
            _poc = flowNum(value);
        }
    }
    // The empty text needs a message that has no profile rows. With no message at all, the blank
    // list is shown instead.
    _empty->setVisible(message && _rows.empty());
    _list->setVisible(!message || !_rows.empty());
    if (!message) {
        _list->setRows(0, {}, {});
        return;
    }
    const ui::VelkTheme& theme = ui::themeOf(this);
    const QColor first = ui::withAlpha(flowSideColour(_controller->settings, theme.dark, true), 0.75);
    // With split on, the second part takes the other side's colour. With split off, the negation
    // yields true, the same side as the first part, so the bar appears in one colour.
    const QColor second =
        ui::withAlpha(flowSideColour(_controller->settings, theme.dark, !_controller->settings.split), 0.75);
    const QColor gold = QColor::fromRgba(0xFFE8B04A);
    const Json copy = flowFormatsOf(*message);
    _list->setRows(
        int(_rows.size()), [](int row) { return QStringLiteral("flow-profile-%1").arg(row); },
        [this, first, second, gold, copy](QPainter& painter, const QRect& area, int index) {
            if (index >= int(_rows.size())) {
                return;
            }
            const FlowProfileRow& row = _rows[std::size_t(index)];
            const QRect inner = area.adjusted(10, 0, -10, 0);
            painter.setFont(flowFont(9));
            // Exact comparison works here because both prices come from flowNum() on the message's
            // numbers without further arithmetic. The row at the point of control has its price
            // written in gold.
            painter.setPen(_hasPoc && row.price == _poc ? gold : ui::themeOf(_list).ink());
            painter.drawText(QRect(inner.left(), inner.top(), 58, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             flowPrice(row.price, &copy));
            const double room = std::max(0, inner.width() - 58);
            // The row's whole bar is sized first, then divided: a total of 30 at a scale of 120 in
            // 200 px of room gives 50 px, which flowProfileSegments() shares between the two
            // parts.
            const double group = std::clamp((row.a + row.b) / _scale, 0.0, 1.0) * room;
            const auto [b, a] = flowProfileSegments(row, group);
            const double top = inner.top() + (inner.height() - 8) / 2.0;
            const double left = inner.left() + 58;
            // The second part starts where the first ends, so the two form one continuous bar to
            // the right of the 58 px price column.
            painter.fillRect(QRectF(left, top, b, 8), first);
            painter.fillRect(QRectF(left + b, top, a, 8), second);
        });
}

} // namespace velk::order_flow

#include "moc_flow_book_panels.cpp"
