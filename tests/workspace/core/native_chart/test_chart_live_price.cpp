/*
 * Checks the life of the price hub tied to an API object: chartPrices creates it once and then
 * hands out the same one, existingChartPrices only looks, and resetChartPrices disposes it so that
 * the next chartPrices call starts anew.
 */
#include "workspace/core/native_chart/chart_live_price.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"

#include <QSignalSpy>
#include <QtTest>

using velk::workspace::ChartPriceHub;

namespace {

class TestChartLivePrice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resetDisposesTheHubAndTheNextUseMakesAFreshOne()
    {
        velk::platform::ManualClock clock;
        velk::workspace::VelkApi api(std::make_shared<velk::platform::NetworkHttpClient>(clock),
                                     std::make_shared<velk::workspace::MemorySessionVault>(), clock, clock);
        QVERIFY(!velk::workspace::existingChartPrices(api));
        ChartPriceHub* first = &velk::workspace::chartPrices(api);
        QCOMPARE(&velk::workspace::chartPrices(api), first);
        QSignalSpy disposed(first, &ChartPriceHub::disposed);

        velk::workspace::resetChartPrices(api);
        QCOMPARE(disposed.count(), 1);
        // The old hub is still read after the reset, so its memory has to outlast that call.
        QVERIFY(first->isDisposed());
        QVERIFY(!velk::workspace::existingChartPrices(api));
        ChartPriceHub* second = &velk::workspace::chartPrices(api);
        QVERIFY(!second->isDisposed());
        QVERIFY(second != first);
        // Without a hub a reset does nothing.
        velk::workspace::resetChartPrices(api);
        // The call above disposed the second hub, so this one finds none; the spy watches only the
        // first hub.
        velk::workspace::resetChartPrices(api);
        QCOMPARE(disposed.count(), 1);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestChartLivePrice)
#include "test_chart_live_price.moc"
