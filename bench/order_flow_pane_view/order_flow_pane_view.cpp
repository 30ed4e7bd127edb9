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
#include "workspace/ui/theme/theme.h"

#include <QApplication>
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
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* chart = new velk::order_flow::FlowChart(&controller, &hover, arguments.contains(QStringLiteral("--extra")));
    column->addWidget(chart, 1);
    column->addWidget(new velk::order_flow::FlowCvd(&controller, &hover, 70));
    column->addWidget(new velk::order_flow::FlowImbalance(&controller, &hover, 56));
    velk::ui::applyVelkTheme(&window, velk::ui::velkTheme(dark, true));
    window.resize(1200, 800);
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
