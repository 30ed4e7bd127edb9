#pragma once

// The hub of live chart prices that each workspace service client carries.
// It is made on first use and lives with the client object; the chart pages
// open their price streams through it.

#include <QObject>

namespace velk::workspace {

class VelkApi;

class ChartPriceHub : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Closes every price stream of the hub; later calls do nothing.
    void dispose();
    bool isDisposed() const { return _disposed; }

Q_SIGNALS:
    // Emitted once, by the first dispose(): listeners close their streams.
    void disposed();

private:
    bool _disposed = false;
};

// The client's hub, made on first use (again after a reset).
ChartPriceHub& chartPrices(VelkApi& client);
// The client's hub when one exists now.
ChartPriceHub* existingChartPrices(VelkApi& client);
// Disposes and forgets the client's hub; the next use makes a fresh one.
// Never fails.
void resetChartPrices(VelkApi& client);

} // namespace velk::workspace
