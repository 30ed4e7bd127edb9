#pragma once

// The member's server copy of a market's drawings: one workspace document,
// "chart-drawings:" followed by the market symbol, read and written with its
// revision. It talks to the workspace client directly: the store's document
// cache serves other keys with other rules.

#include "workspace/core/native_chart/drawings/market_drawings.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace velk::workspace {

class VelkApi;

class VelkMarketDrawings final : public NativeMarketDrawingsRemote {
public:
    // A sync can still be pending when the workspace's client goes away (a
    // sign-out, a closed chart whose session finishes later); reads and
    // writes then fail with VelkApiError instead of reaching a gone client.
    explicit VelkMarketDrawings(VelkApi& api);

    static QString documentKey(const QString& symbol);

    // Throws NativeMarketDrawingsUnreadable for a copy of a newer format or
    // with a non-object element, FormatError "Not a set of chart drawings"
    // for any other shape; the client's failures pass through.
    QCoro::Task<NativeMarketDrawingsServerSet> read(QString symbol) override;
    // A reply without a revision means base + 1. Status 409 throws
    // NativeMarketDrawingsConflict, 413 NativeMarketDrawingsRefused with the
    // client's sentence; other failures pass through.
    QCoro::Task<qint64> write(QString symbol, qint64 base, NativeDrawingMaps drawings) override;

private:
    VelkApi& client() const;
    QPointer<VelkApi> _api;
};

} // namespace velk::workspace
