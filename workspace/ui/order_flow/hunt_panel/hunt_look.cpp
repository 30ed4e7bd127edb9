/*
 * Turns a hunt study into the texts, colours and bar weights that a panel draws.
 * FlowHuntLook::of() gathers once what the wording depends on: the controller's message and
 * settings, the theme colours, the tick size and the units behind one XAU. The free functions then
 * read the study and format through that look, so sections share one way of writing a price or a
 * duration. Prices are handled as counts of ticks, and differences are multiplied by the tick size
 * on output. The look borrows the message by pointer and must not outlive it.
 */
#include "workspace/ui/order_flow/hunt_panel/hunt_look.h"

#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

namespace {

const QString huntDash = QStringLiteral("\u2014");

} // namespace

QColor FlowHuntLook::amberOf(bool dark)
{
    const QColor amber = QColor::fromRgba(0xFFE8B04A);
    return dark ? amber : flowTowardBlack(amber, 0.28);
}

// Needs a study that is not null, since its bars are read here. The message may be missing: the
// pointer is then null and is handed on like that to the tick, unit and price helpers.
FlowHuntLook FlowHuntLook::of(const OrderFlowController& controller, FlowHuntStudyPtr study, bool dark, QColor ink,
                              QColor muted, QColor line)
{
    FlowHuntLook look;
    look.message = controller.message() ? &*controller.message() : nullptr;
    look.study = std::move(study);
    look.ink = ink;
    look.muted = muted;
    look.line = line;
    const FlowColours colours = FlowColours::of(dark, controller.settings.buyColor, controller.settings.sellColor);
    look.buy = colours.buy;
    look.sell = colours.sell;
    look.amber = amberOf(dark);
    look.timezone = controller.settings.timezone;
    // The parameter was moved from above, so the bars are read through the look. A gap under
    // 60,000 ms between the first two bars turns seconds on, or neighbouring bars would show the
    // same minute: 15,000 does, 60,000 does not. With fewer than two bars seconds stay off.
    const auto& bars = look.study->bars;
    look.seconds = bars.size() >= 2 && bars[1]->at - bars[0]->at < 60'000;
    look.timeframe = std::max<qint64>(controller.series.timeframe, 1);
    const double tick = flowTick(look.message);
    // Distances are multiplied by this, so a zero, negative or non-finite tick is replaced by 0.01
    // instead of spoiling the texts.
    look.tick = std::isfinite(tick) && tick > 0 ? tick : 0.01;
    look.units = flowQuantityUnits(look.message);
    return look;
}

QString FlowHuntLook::price(double p) const
{
    return flowPrice(std::round(p), message);
}

QString FlowHuntLook::xau(double q) const
{
    // A unit count of zero or less gives 0 instead of a division by it. With 1000 units, a
    // quantity of 2600 reads "3".
    const double value = units > 0 ? q / units : 0;
    return std::isfinite(value) ? QString::number(qint64(std::llround(value))) : QStringLiteral("0");
}

QString FlowHuntLook::distance(double d) const
{
    return flowFixed(d * tick, 2);
}

QString FlowHuntLook::move(double d) const
{
    return (d >= 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + flowFixed(std::fabs(d) * tick, 2);
}

QString FlowHuntLook::away(double p) const
{
    // Without a last price, p is measured against itself and the text is "+0.00".
    return move(p - study->last().value_or(p));
}

QString FlowHuntLook::time(qint64 ms) const
{
    return flowTime(double(ms), timezone, seconds);
}

QString FlowHuntLook::side(const FlowStopZone& zone) const
{
    return (zone.high ? QStringLiteral("Buy stops above ") : QStringLiteral("Sell stops below ")) + price(zone.price);
}

QString FlowHuntLook::lasted(double bars) const
{
    return _lasted(bars, double(timeframe));
}

// Works out the cells from one zone, from left to right: how far price went beyond, how strong the
// burst was, the way back, the hold, and the area. Values that depend on a later event read
// "waiting" until it has happened.
std::array<FlowHuntStep, 5> flowHuntSteps(const std::optional<FlowStopZone>& zone,
                                          const std::optional<FlowZoneArea>& area, const FlowHuntLook& look)
{
    std::array<FlowHuntStep, 5> steps{{{QStringLiteral("Taken"), huntDash},
                                       {QStringLiteral("Burst"), huntDash},
                                       {QStringLiteral("Back in"), huntDash},
                                       {QStringLiteral("Held"), huntDash},
                                       {QStringLiteral("In zone"), huntDash}}};
    if (!zone) {
        return steps;
    }
    const FlowStopZone& z = *zone;
    const QString waiting = QStringLiteral("waiting");
    steps[0].value = QStringLiteral("+") + look.distance(z.beyond);
    steps[0].done = true;
    steps[1].value = _times(z.burst) + QStringLiteral(" usual");
    steps[1].done = z.burst >= 1.5;
    const int taken = z.takenAt.value_or(0);
    if (z.backAt) {
        // Both end bars count: taken at bar 10 and back at bar 12 is 3 bars.
        steps[2].value = QStringLiteral("in ") + look.lasted(*z.backAt - taken + 1);
        steps[2].done = true;
    } else {
        steps[2].value = waiting;
    }
    const bool complete = z.state == FlowStopZone::State::complete;
    if (complete && z.backAt) {
        steps[3].value = look.lasted(z.settledAt.value_or(*z.backAt) - *z.backAt);
    } else if (z.backAt) {
        // While the hold still runs it is counted from the close back to the newest bar. With 50
        // bars and backAt 46, last is 49 and the cell shows the length of 3 bars out of the
        // holdBars the rules ask for.
        const int last = std::max(0, int(look.study->bars.size()) - 1);
        steps[3].value = look.lasted(std::max(0, last - *z.backAt)) + QStringLiteral(" of ")
                         + look.lasted(look.study->rules.holdBars);
    } else {
        steps[3].value = waiting;
    }
    steps[3].done = complete;
    steps[4].value = area ? area->name() : QStringLiteral("no");
    steps[4].done = area.has_value();
    return steps;
}

std::vector<FlowSetup> flowEarlierSetups(const FlowHuntStudy& study)
{
    std::vector<FlowSetup> earlier;
    // An open last setup has no result yet, so it is left out of the tally.
    const bool openLast = study.lastSetup && study.lastSetup->state == QLatin1String("open");
    for (std::size_t i = 0; i < study.setups.size(); ++i) {
        // The last setup is the newest one of the list.
        if (openLast && i + 1 == study.setups.size()) {
            continue;
        }
        earlier.push_back(study.setups[i]);
    }
    return earlier;
}

QString flowSetupTally(const FlowHuntStudy& study)
{
    const std::vector<FlowSetup> earlier = flowEarlierSetups(study);
    if (earlier.empty()) {
        return QStringLiteral("No earlier setup on this chart.");
    }
    const auto count = [&](auto test) { return std::count_if(earlier.begin(), earlier.end(), test); };
    // Both target states count as one success. Setups in other states, such as "ran out", still
    // add to the total, so the two counts need not sum to it.
    const auto reached = count([](const FlowSetup& s) {
        return s.state == QLatin1String("target 1") || s.state == QLatin1String("target 2");
    });
    const auto stopped = count([](const FlowSetup& s) { return s.state == QLatin1String("stopped"); });
    return QStringLiteral("Setups on this chart: ") + QString::number(earlier.size())
           + QStringLiteral(" \u00B7 reached a target ") + QString::number(reached) + QStringLiteral(" \u00B7 stopped ")
           + QString::number(stopped);
}

QString flowSetupStateText(const FlowSetup& setup)
{
    if (setup.state == QLatin1String("target 2")) {
        return QStringLiteral("Target 2 reached");
    }
    if (setup.state == QLatin1String("target 1")) {
        return QStringLiteral("Target 1 reached");
    }
    if (setup.state == QLatin1String("stopped")) {
        return QStringLiteral("Stopped");
    }
    if (setup.state == QLatin1String("ran out")) {
        return QStringLiteral("Ran out of time");
    }
    // A state that matches none of the texts above also ends up here.
    return QStringLiteral("Open");
}

std::array<FlowSetupLine, 4> flowSetupLines(const FlowSetup& setup, const FlowHuntLook& look)
{
    // The sign turns price moves into gain or loss for the setup's direction. A sell at 1000 with
    // its stop at 1010 and second target at 980 gives -10 and +20 ticks; with a tick of 0.01 that
    // reads "−0.10" and "+0.20", and the target is 20 / 10 = "2.0R".
    const double s = setup.sell ? -1 : 1;
    // A multiple of a zero distance has no meaning: the line then shows the move alone.
    const auto multiple = [](double distance, double unit) {
        return unit > 0 && std::isfinite(distance / unit)
                   ? QStringLiteral(" \u00B7 ") + flowFixed(distance / unit, 1) + QStringLiteral("R")
                   : QString();
    };
    const double t1 = setup.targets[0];
    const double t2 = setup.targets[1];
    return {{{QStringLiteral("Entry"), setup.entry, QString()},
             {QStringLiteral("Stop"), setup.stop, look.move((setup.stop - setup.entry) * s)},
             {QStringLiteral("Target 1"), t1,
              look.move((t1 - setup.entry) * s) + multiple(std::fabs(t1 - setup.entry), setup.risk())},
             {QStringLiteral("Target 2"), t2,
              look.move((t2 - setup.entry) * s)
                  + multiple(std::fabs(t2 - setup.entry), std::fabs(setup.stop - setup.entry))}}};
}

// The direction words swap together: a sell setup follows buy stops being taken and a close back
// under the level, a buy setup the reverse.
QString flowSetupWhy(const FlowSetup& setup, const FlowHuntStudy& study, const FlowHuntLook& look)
{
    QString text = QStringLiteral("Why: ") + (setup.sell ? QStringLiteral("buy") : QStringLiteral("sell"))
                   + QStringLiteral(" stops at ") + look.price(setup.zone.price)
                   + QStringLiteral(" were taken inside the ") + setup.area.name() + QStringLiteral(" zone (")
                   + look.price(setup.area.bottom) + QStringLiteral(" to ") + look.price(setup.area.top)
                   + QStringLiteral("), burst ") + _times(setup.zone.burst)
                   + QStringLiteral(" usual, and price closed back ")
                   + (setup.sell ? QStringLiteral("under") : QStringLiteral("over")) + QStringLiteral(" the level.");
    if (setup.trigger) {
        text += QStringLiteral(" A ") + (setup.sell ? QStringLiteral("sell") : QStringLiteral("buy"))
                + QStringLiteral(" of ") + look.xau(setup.trigger->quantity) + QStringLiteral(" XAU followed.");
    }
    text += QStringLiteral(" Target 1 is as far as the stop; the stop then moves to the entry.\n");
    return text + flowSetupTally(study);
}

QString flowTail(const QString& text, int count)
{
    return text.size() <= count ? text : text.right(count);
}

QString flowStopsCell(const FlowStopZone& zone, const FlowHuntLook& look, bool wide)
{
    if (!wide) {
        return look.price(zone.price);
    }
    const double depth = look.study->fullDepth;
    // Stops above a high reach upward and stops below a low reach downward, so the depth is added
    // or subtracted. The far price keeps just its last five characters: "2346.45" becomes "46.45".
    const double far = zone.high ? zone.price + depth : zone.price - depth;
    return look.price(zone.price) + QStringLiteral("\u2013") + flowTail(look.price(far));
}

std::pair<int, int> flowStopBarWeights(double above, double below)
{
    // The floor of 1 keeps a side without volume visible in the bar, and the cap keeps the value
    // within an int. 12,400 gives 12, 300 rounds to 0 and becomes 1, and a non-finite sum gives 1
    // too.
    const auto weight = [](double sum) {
        const double value = std::round(sum / 1000);
        return std::isfinite(value) ? int(std::clamp(value, 1.0, 1e9)) : 1;
    };
    return {weight(above), weight(below)};
}

std::vector<FlowStopZone> flowHuntLog(const FlowHuntStudy& study)
{
    std::vector<FlowStopZone> log = study.complete;
    log.insert(log.end(), study.broken.begin(), study.broken.end());
    if (study.hunting) {
        log.push_back(*study.hunting);
    }
    // Zones without a taken bar count as -1 and go last. The stable sort leaves zones taken on the
    // same bar in the order they were gathered: complete, broken, hunting.
    std::stable_sort(log.begin(), log.end(), [](const FlowStopZone& a, const FlowStopZone& b) {
        return a.takenAt.value_or(-1) > b.takenAt.value_or(-1);
    });
    // The cut comes after the sort, so it drops the oldest zones.
    if (log.size() > 8) {
        log.resize(8);
    }
    return log;
}

} // namespace velk::order_flow
