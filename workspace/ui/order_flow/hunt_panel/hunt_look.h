#pragma once

// What the hunt panel writes: the colours and number formats of one build and
// the texts of its sections, as pure functions of a study, so the panel's
// words can be checked without a widget.

#include "workspace/core/models/json.h"
#include "workspace/core/order_flow/hunt.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace velk::order_flow {

class OrderFlowController;

struct FlowHuntLook {
    const Json* message = nullptr;
    FlowHuntStudyPtr study;
    QColor ink;
    QColor muted;
    QColor line;
    QColor buy;
    QColor sell;
    QColor amber;
    QString timezone;
    bool seconds = false;
    qint64 timeframe = 1;
    double tick = 0.01;
    double units = 1000;

    // The hunt colour, darker on a light theme.
    static QColor amberOf(bool dark);
    // The look of `study` read from the controller's message and settings.
    static FlowHuntLook of(const OrderFlowController& controller, FlowHuntStudyPtr study, bool dark, QColor ink,
                           QColor muted, QColor line);

    QString price(double p) const;
    QString xau(double q) const;
    QString distance(double d) const;
    // "+1.25" or "−1.25" (U+2212).
    QString move(double d) const;
    QString away(double p) const;
    QString time(qint64 ms) const;
    // "Buy stops above 2345.60".
    QString side(const FlowStopZone& zone) const;
    QString lasted(double bars) const;
};

// One of the five step cells of the NOW section.
struct FlowHuntStep {
    QString label;
    QString value;
    bool done = false;
};
// The step cells for the zone being read (none: every value "—");
// `area` is the strong zone the hunt happened in.
std::array<FlowHuntStep, 5> flowHuntSteps(const std::optional<FlowStopZone>& zone,
                                          const std::optional<FlowZoneArea>& area, const FlowHuntLook& look);

// The setups counted in the tally: all but an open last one.
std::vector<FlowSetup> flowEarlierSetups(const FlowHuntStudy& study);
QString flowSetupTally(const FlowHuntStudy& study);
// "Target 2 reached", "Stopped", …; "Open" for an open setup.
QString flowSetupStateText(const FlowSetup& setup);
// The four price lines of a setup: label, price, detail.
struct FlowSetupLine {
    QString label;
    double price = 0;
    QString detail;
};
std::array<FlowSetupLine, 4> flowSetupLines(const FlowSetup& setup, const FlowHuntLook& look);
// The "Why:" note of the last setup, tally included.
QString flowSetupWhy(const FlowSetup& setup, const FlowHuntStudy& study, const FlowHuntLook& look);

// The last `count` characters of a text longer than that.
QString flowTail(const QString& text, int count = 5);
// The stops cell of a zone row: the level alone, or on a wide table the band
// out to the far end of its lighter part ("2345.60–46.45").
QString flowStopsCell(const FlowStopZone& zone, const FlowHuntLook& look, bool wide);
// The two weights of the totals bar: max(1, round(sum / 1000)) above, below.
std::pair<int, int> flowStopBarWeights(double above, double below);

// The hunt log: complete, broken and hunting zones, newest taken first, at most 8.
std::vector<FlowStopZone> flowHuntLog(const FlowHuntStudy& study);

} // namespace velk::order_flow
