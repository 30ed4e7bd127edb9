#pragma once

// Every display and stream setting of one order-flow chart pane, the four
// built-in views and the stored layout. The settings are plain fields: the
// screen writes them and then tells its controller that they changed.

#include "workspace/core/models/json.h"

#include <QList>
#include <QString>

#include <QtGlobal>

namespace velk::order_flow {

class FlowSettings {
public:
    // The timeframes a pane may use, in ms.
    static const QList<qint64>& timeframes();

    FlowSettings();

    // Sets every field from a stored layout: absent or unreadable values take
    // their defaults, present ones are bounded. A layout without the view
    // marker gets the "Hunt" view's toggles.
    void restore(const Json& stored);
    // The first 37 keys of the stored layout.
    Json toJson() const;
    // The whole stored layout, 56 keys, with its format markers.
    Json toStored() const;
    // "protocol" 2 and the settings the service computes with, in the order
    // of the view request.
    Json serverOptions() const;
    // "Hunt", "Simple", "Scalper" or "Full"; any other name is applied like "Scalper".
    void applyView(const QString& name);
    // The built-in view whose toggles these are, else "Custom".
    QString view() const;
    double widthFor(const QString& chartMode) const;
    void setWidthFor(const QString& chartMode, double width);
    // "intraday" for the "Intraday" preset, else "scalping".
    QString levelMode() const;

    qint64 timeframe;
    qint64 group;
    qint64 ratio;
    qint64 stack;
    qint64 minQuantity;
    qint64 barCount;
    qint64 depthGroup;
    qint64 heatGroup;
    qint64 secondaryA;
    qint64 secondaryB;
    double fontSize;
    double rowHeight;
    double intensity;
    double contrast;
    double minDepth;
    double bubbleMinimum;
    double barWidth;
    double tapeMinimum;
    double leftWidth;
    double rightWidth;
    qint64 buyColor;
    qint64 sellColor;
    qint64 valueArea;
    QString mode;
    QString numbers;
    QString profile;
    QString timezone;
    QString preset;
    bool ladder;
    bool tape;
    bool split;
    bool linked;
    bool triptych;
    bool strongLevels;
    bool fitStrongLevels;
    QList<qint64> levelTimeframes;
    double largeTrade;
    bool largeTradeSound;
    bool imbalance;
    bool bubbles;
    bool vwap;
    bool sessionLevels;
    bool zones;
    bool nakedPoc;
    bool profileLines;
    bool walls;
    bool volumeProfile;
    bool cvd;
    bool hunt;
    bool setups;
    QString bubbleFilter;
    double bubbleLarge;
    double heatWidth;
};

} // namespace velk::order_flow
