/*
 * Shows the order flow studio page in its wide layout, once in the light and once in the dark
 * theme, with the ladder, tape and chart layers switched on. The test feeds a generated stream,
 * waits until the chart has a frame and a finished heat, and saves a picture of the window. It
 * then counts the colours in the chart to prove that the heatmap was painted. One fixture serves
 * both rows: it starts once, is reset before each row and closed after it.
 */
#include "tests/support/order_flow_sample_stream.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/order_flow/page/studio_fixture.h"
#include "workspace/ui/order_flow/chart/flow_chart.h"

using velk::Json;
using velk::order_flow::OrderFlowController;
using velk::order_flow::OrderFlowStudioPage;
using namespace velk::testing::order_flow;

namespace {

// The wide layout over a rich made-up stream, in both themes: a picture to
// look at when VELK_SCREENSHOT_DIR names a folder.
class TestOrderFlowStudioView : public QObject {
    Q_OBJECT

    StudioFixture _s;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_s.start()); }
    void init() { _s.reset(); }
    void cleanup() { _s.close(); }

    void wideLayoutShowsEveryPart_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void wideLayoutShowsEveryPart()
    {
        QFETCH(bool, dark);
        OrderFlowStudioPage* page = _s.open(1440, 860);
        velk::ui::applyVelkTheme(_s.window.get(), velk::ui::velkTheme(dark, true));
        OrderFlowController* c = page->controller();
        QVERIFY(_s.socket());
        // Waits for the settings to be filled in, so that the values written below come after the
        // page's own.
        QTRY_VERIFY(!c->settings.mode.isEmpty());
        c->settings.ladder = true;
        c->settings.tape = true;
        c->settings.cvd = true;
        c->settings.imbalance = true;
        c->settings.walls = true;
        c->settings.bubbles = true;
        c->settings.bubbleFilter = QStringLiteral("all");
        c->settings.timeframe = 5000;
        c->settings.mode = QStringLiteral("heatmap");
        // The hunt view draws the lasting walls instead of the heat.
        c->settings.hunt = false;
        QVERIFY(_s.feed(sample::payload(_s.f.clock->nowMillis(), 240, 1200)));
        QTRY_VERIFY(page->mainChart() && page->mainChart()->frame());
        QTRY_VERIFY(page->ladderShown() && page->sidePanelShown());
        // The heat has its own busy flag besides the frame, so a grab taken before it clears could
        // lack the heat.
        QTRY_VERIFY(!page->mainChart()->heatBusy() && page->mainChart()->heat());
        QTest::qWait(50);
        const QImage picture = _s.window->grab().toImage();
        velk::testing::saveScreenshot(picture, dark ? QStringLiteral("order_flow_studio_dark")
                                                    : QStringLiteral("order_flow_studio_light"));
        const QImage chart = page->mainChart()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QSet<QRgb> colours;
        // One pixel in 49 is enough: a blank chart would yield only a few colours, far below the
        // limit of 50.
        for (int y = 0; y < chart.height(); y += 7) {
            for (int x = 0; x < chart.width(); x += 7)
                colours.insert(chart.pixel(x, y));
        }
        QVERIFY2(colours.size() > 50, "the heatmap paints its rows");
    }
};

} // namespace

VELK_TEST_MAIN(TestOrderFlowStudioView)

#include "test_order_flow_studio_view.moc"
