// One order-flow chart pane in a window of its own, fed every second by a
// made-up stream of 5 s gold bars with a one-second depth book, so the pane
// can be seen and driven in the running program.

#include "tests/support/order_flow_offline.h"
#include "tests/support/order_flow_payloads.h"
#include "tests/support/order_flow_sample_stream.h"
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

using velk::Json;
using namespace velk::testing::order_flow;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool dark = arguments.contains(QStringLiteral("--dark"));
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
    column->addWidget(chart, 1);
    column->addWidget(new velk::order_flow::FlowCvd(&controller, &hover, 70));
    column->addWidget(new velk::order_flow::FlowImbalance(&controller, &hover, 56));
    velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
    window.resize(panels ? 1440 : 1200, panels ? 900 : 800);
    window.show();

    qint64 sequence = 1;
    controller.accept(decoded(snapshot(2, sequence, sample::payload(clock.nowMillis(), 240, 1200))));
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &controller, [&] {
        ++sequence;
        controller.accept(decoded(update(2, sequence, sequence - 1, sample::payload(clock.nowMillis(), 2, 2))));
    });
    tick.start(1000);
    return app.exec();
}
