#include "workspace/core/native_chart/chart_live_price.h"

#include "workspace/core/service/velk_api.h"

namespace velk::workspace {

void ChartPriceHub::dispose()
{
    if (_disposed) {
        return;
    }
    _disposed = true;
    Q_EMIT disposed();
}

ChartPriceHub* existingChartPrices(VelkApi& client)
{
    // A disposed hub may still wait for its deletion among the children.
    const auto hubs = client.findChildren<ChartPriceHub*>(QString(), Qt::FindDirectChildrenOnly);
    for (ChartPriceHub* hub : hubs) {
        if (!hub->isDisposed()) {
            return hub;
        }
    }
    return nullptr;
}

ChartPriceHub& chartPrices(VelkApi& client)
{
    if (ChartPriceHub* hub = existingChartPrices(client)) {
        return *hub;
    }
    return *new ChartPriceHub(&client);
}

void resetChartPrices(VelkApi& client)
{
    if (ChartPriceHub* hub = existingChartPrices(client)) {
        hub->dispose();
        // A caller up the stack may still hold the hub.
        hub->deleteLater();
    }
}

} // namespace velk::workspace

#include "moc_chart_live_price.cpp"
