// One order-flow chart pane in a window of its own, fed every second by a
// made-up stream of 5 s gold bars with a one-second depth book, so the pane
// can be seen and driven in the running program.

#include "tests/support/order_flow_offline.h"
#include "tests/support/order_flow_payloads.h"
#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/order_flow/chart/flow_chart.h"
#include "workspace/ui/order_flow/chart/flow_strips.h"
#include "workspace/ui/order_flow/hover_time.h"
#include "workspace/ui/order_flow/panels/flow_book_panels.h"
#include "workspace/ui/order_flow/panels/flow_level_details.h"
#include "workspace/ui/order_flow/panels/flow_settings_sheet.h"
#include "workspace/ui/order_flow/panels/flow_side_panel.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using velk::Json;
using namespace velk::testing::order_flow;

namespace {

// Opens a window with one order-flow chart pane and feeds it generated market data through a real
// controller. The price, depth and volume are worked out from the time alone, so any moment gives
// the same values whenever it is asked for, and successive messages agree where they overlap.
// payload gathers bars, heat, sessions, profile, book and tape into one message body. main applies
// the command-line switches to the settings, builds the widgets, has the controller accept a long
// snapshot and then sends it a short update every second.
constexpr qint64 mid = 200'000; // 2000.00 at a tick of 0.01
constexpr int rows = 500;

// Two sine waves over the seconds of the UTC day, with periods of about 610 s and 82 s. The price
// stays within 165 units of mid and is exactly mid at midnight, where the phase starts again.
double priceAt(qint64 t)
{
    const double s = double(t % 86'400'000) / 1000;
    return mid + 120 * std::sin(s / 97) + 45 * std::sin(s / 13);
}

// Resting depth rising toward a few heavy rows, drifting with time.
QByteArray book(qint64 t, qint64 base)
{
    QByteArray bytes(rows, '\0');
    const double price = priceAt(t);
    for (int r = 0; r < rows; ++r) {
        const double p = double(base + 2 * r);
        // Falls from 1 at the price to about 0.37 at 260 units away, so the depth thins out on
        // both sides.
        const double near = std::exp(-std::abs(p - price) / 260);
        // One row in 53 is heavy. The minute count in the sum moves the set 15 rows up each
        // minute, wrapping at 53, and it stands still in between.
        const double wall = (r * 7 + int(t / 60000)) % 53 == 0 ? 0.9 : 0;
        const int value = int(40 + 150 * near + 120 * wall + (r * 31 + int(t / 1000)) % 23);
        // The clamp is needed for heavy rows close to the price: 40 + 150 + 108 is already 298,
        // which would wrap around in a byte.
        bytes[r] = char(std::clamp(value, 0, 255));
    }
    return bytes;
}

double cvdAt(qint64 t)
{
    // The same time base as priceAt. Since barAt takes the value at the bar's start and at its
    // end, each bar opens at the value on which the previous one ended.
    const double s = double(t % 86'400'000) / 1000;
    return std::round(20000 * std::sin(s / 170) + 6000 * std::sin(s / 23));
}

Json barAt(qint64 at, qint64 now)
{
    // A bar still in progress ends at now, so its close is the current price. Once five seconds
    // have passed the result no longer depends on now, and building the bar again gives the same
    // one.
    const qint64 end = std::min(at + 5000, now);
    double high = priceAt(at), low = high;
    // High and low come from samples every 250 ms, starting with the opening price, so a full bar
    // takes 21 of them.
    for (qint64 t = at; t <= end; t += 250) {
        high = std::max(high, priceAt(t));
        low = std::min(low, priceAt(t));
    }
    // A footprint row per price unit, heavier near the middle of the bar.
    Json footprint = Json::array();
    const qint64 bottom = qint64(std::round(low));
    const qint64 top = qint64(std::round(high));
    for (qint64 p = bottom; p <= top; ++p) {
        // The weight is 1 at both ends and grows by one per row toward the middle: a bar from 10
        // to 14 gets 1, 2, 3, 2, 1.
        const double weight = 1 + double(std::min(p - bottom, top - p));
        // The bar number in the sum moves the flagged rows from bar to bar. A row that meets both
        // conditions gets 1, because the test for 7 comes first.
        const qint64 flags = (p + at / 5000) % 7 == 0 ? 1 : (p + at / 5000) % 11 == 0 ? 2 : 0;
        footprint.push_back(Json::array({p, std::round(40 * weight + (p * 17) % 60),
                                         std::round(45 * weight + (p * 29 + at / 5000) % 70), flags}));
    }
    return v2Bar(at, Json{{"open", std::round(priceAt(at))},
                          {"kind", "footprint"},
                          {"poc", (bottom + top) / 2},
                          {"rows", footprint},
                          {"high", std::round(high)},
                          {"low", std::round(low)},
                          {"close", std::round(priceAt(end))},
                          {"buy", 4000 + at % 3000},
                          {"sell", 3500 + at % 2500},
                          {"cvdOpen", cvdAt(at)},
                          {"cvd", cvdAt(at + 5000)},
                          {"vwap", std::round(mid + 20 * std::sin(double(at % 86'400'000) / 400'000))},
                          {"vwapSd", 30},
                          {"bubbles", Json::array({v2Bubble(1200, qint64(priceAt(at + 1200)), 800 + at % 2600, 1),
                                                   v2Bubble(3100, qint64(priceAt(at + 3100)), 400 + at % 9100, 0)})}});
}

Json payload(qint64 now, int bars, int columns)
{
    // Integer division rounds now down to a bar boundary: 12,300 gives 10,000, the start of the
    // bar in progress. The loop counts down, so the list runs from oldest to newest.
    const qint64 newest = now / 5000 * 5000;
    Json list = Json::array();
    for (int i = bars - 1; i >= 0; --i) {
        list.push_back(barAt(newest - i * 5000, now));
    }
    Json heat = Json::array();
    const qint64 second = now / 1000 * 1000;
    for (int i = columns - 1; i >= 0; --i) {
        const qint64 t = second - i * 1000;
        // Rounds the price down to an even number, to match rows of 2 units, and goes 500 below
        // it. For a price of 200013 the base is 199512 and the last row 200510, so the 500 rows
        // lie around the price of that second.
        const qint64 base = qint64(priceAt(t)) / 2 * 2 - rows;
        heat.push_back(column(t, base, book(t, base)));
    }
    const qint64 p = qint64(priceAt(now));
    Json data = v2Data(now, 5000, newest - (bars - 1) * 5000, list,
                       Json{{"tradeState", "live"}, {"bookReady", true}, {"lastBookReceivedAt", now},
                            {"heat", heatObject(1000, 2, heat, Json::array({quote(now, p - 1, p + 1)}))}});
    data["group"] = 1;
    // The prior and the current session, and a profile of the day so far.
    data["sessions"] = Json::array({Json{{"open", mid - 60}, {"high", mid + 150}, {"low", mid - 170}, {"close", mid + 25}},
                                    Json{{"open", mid + 25}, {"high", mid + 130}, {"low", mid - 140}}});
    Json profile = Json::array();
    for (int r = -180; r <= 180; ++r) {
        // A bell curve around mid: the first volume is 900 at r = 0 and about 4 at the ends, 180
        // units away.
        const double weight = std::exp(-double(r * r) / 6000);
        profile.push_back(Json::array({mid + r, std::round(900 * weight), std::round(700 * weight + (r * 13 + 400) % 90)}));
    }
    data["profile"] = Json{{"poc", mid + 4}, {"vah", mid + 60}, {"val", mid - 55}, {"rows", profile}};
    // The book around the price and the newest prints, for the side panels.
    Json bids = Json::array();
    Json asks = Json::array();
    for (int level = 0; level < 40; ++level) {
        // Bids go down from p - 1 and asks up from p + 1, the same best prices as in the quote
        // sent with the heat, so the ladder and the chart agree.
        bids.push_back(Json::array({p - 1 - level, 200 + (level * 37 + now / 1000) % 900}));
        asks.push_back(Json::array({p + 1 + level, 180 + (level * 53 + now / 1000) % 950}));
    }
    data["book"] = Json{{"bids", bids}, {"asks", asks}};
    Json tape = Json::array();
    for (int i = 0; i < 40; ++i) {
        // Prints run back from now in steps of 700 ms, newest first, and take their price from the
        // same curve as the bars.
        const qint64 t = now - i * 700;
        tape.push_back(v2TapeRow(now / 100 - i, t, qint64(priceAt(t)), 100 + (t / 7) % 4000, (t / 1300) % 2 ? 1 : -1));
    }
    data["tape"] = tape;
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool dark = arguments.contains(QStringLiteral("--dark"));
    // The clock, controller and hover time are declared before the window and so are destroyed
    // after it. The widgets hold pointers to the last two, so keep this order.
    velk::platform::SystemClock clock;
    velk::order_flow::OrderFlowController controller([] { return noStream(); },
                                                     std::make_shared<velk::order_flow::MemoryFlowPreferences>(),
                                                     [] { return true; }, clock, clock);
    controller.settings.timeframe = 5000;
    controller.settings.hunt = false;
    controller.settings.vwap = true;
    controller.settings.bubbles = true;
    controller.settings.bubbleFilter = QStringLiteral("all");
    controller.settings.sessionLevels = true;
    controller.settings.volumeProfile = true;
    controller.settings.profileLines = true;
    controller.settings.walls = true;
    if (arguments.contains(QStringLiteral("--footprint"))) {
        controller.settings.mode = QStringLiteral("footprint");
    }
    if (arguments.contains(QStringLiteral("--combined"))) {
        controller.settings.mode = QStringLiteral("combined");
        controller.settings.nakedPoc = true;
    }
    if (arguments.contains(QStringLiteral("--hunt"))) {
        controller.settings.hunt = true;
        controller.settings.setups = true;
    }
    velk::order_flow::FlowHoverTime hover;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Order-flow chart pane"));
    // With --panels the depth ladder stands left of the pane and the side
    // column right of it, under a bar with the two sheets' buttons.
    const bool panels = arguments.contains(QStringLiteral("--panels"));
    // A widget can have only one layout. Without the panels the chart's column goes straight into
    // the window; with them the window's layout is already taken, and middle becomes a child
    // widget between the ladder and the side column.
    QWidget* middle = &window;
    if (panels) {
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto* bar = new QWidget(&window);
        auto* buttons = new QHBoxLayout(bar);
        buttons->addWidget(velk::order_flow::flowLevelsButton(&controller, bar));
        auto* settings = new QPushButton(QStringLiteral("Workspace settings"), bar);
        settings->setObjectName(QStringLiteral("flow-settings"));
        // The button is also the context object, so the connection ends with it. The controller is
        // captured by reference and outlives the button.
        QObject::connect(settings, &QPushButton::clicked, settings,
                         [&controller, settings] { velk::order_flow::openFlowSettingsSheet(settings, &controller); });
        buttons->addWidget(settings);
        buttons->addStretch(1);
        outer->addWidget(bar);
        auto* row = new QWidget(&window);
        auto* columns = new QHBoxLayout(row);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(0);
        auto* ladder = new velk::order_flow::FlowLadderPanel(&controller, row);
        ladder->setFixedWidth(230);
        columns->addWidget(ladder);
        middle = new QWidget(row);
        // The stretch of 1 gives the chart the width that the two fixed columns, 230 and 320 px,
        // leave over.
        columns->addWidget(middle, 1);
        auto* side = new velk::order_flow::FlowSidePanel(&controller, 0, {}, row);
        side->setFixedWidth(320);
        columns->addWidget(side);
        outer->addWidget(row, 1);
    }
    auto* column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* chart = new velk::order_flow::FlowChart(&controller, &hover, arguments.contains(QStringLiteral("--extra")));
    // The chart and the two strips are created without a parent; adding them to the layout makes
    // middle their parent and owner. Only the chart stretches in height.
    column->addWidget(chart, 1);
    column->addWidget(new velk::order_flow::FlowCvd(&controller, &hover, 70));
    column->addWidget(new velk::order_flow::FlowImbalance(&controller, &hover, 56));
    velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
    window.resize(panels ? 1440 : 1200, panels ? 900 : 800);
    window.show();

    qint64 sequence = 1;
    // 240 bars of 5 s and 1,200 columns of one second both cover 20 minutes, so the heat lies
    // behind the whole run of bars.
    controller.accept(decoded(snapshot(2, sequence, payload(clock.nowMillis(), 240, 1200))));
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &controller, [&] {
        ++sequence;
        // Each update carries its own number and that of the message before it: the first has 2
        // and 1, following the snapshot. Two bars are sent so that one which has just ended gets
        // its final values, and two columns so that a late tick doesn't leave a second out.
        controller.accept(decoded(update(2, sequence, sequence - 1, payload(clock.nowMillis(), 2, 2))));
    });
    tick.start(1000);
    return app.exec();
}
