#pragma once

// Candles and the chart payloads of the service: reading candles, merging an
// older page of history into a fresh reply, the sample chart of the sample
// workspace, and whether a broker quote is fresh enough to trade on. Every
// function here is pure: it reads its arguments and returns new values.

#include "workspace/core/models/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace velk::platform {
class Clock;
}

namespace velk::workspace {

// One candle: six reals set by the constructor, which checks nothing (every
// check is in read()).
//
// Identity. Two bars are "the same" only when they are the same record, not
// when their values are equal: a new bar list extends an old one when it
// starts with the very records of the old list, and a rebuilt candle with
// equal prices is still a new one. Every constructed bar takes a fresh
// process-wide serial, its record token, which copies and assignments carry
// along; sameRecord() compares the tokens. There is deliberately no
// operator==. Lists of bars are implicitly shared BarLists, so "the same list
// object" is sameBarList(): both hold one shared buffer, which lasts while a
// copy of the list is held and ends at the first change of either.
class Bar {
public:
    Bar(double time, double open, double high, double low, double close, double volume);

    // Open time in seconds since 1970-01-01T00:00:00Z, possibly fractional.
    double time() const { return _time; }
    double open() const { return _open; }
    double high() const { return _high; }
    double low() const { return _low; }
    double close() const { return _close; }
    // As the service reports it; not interpreted here.
    double volume() const { return _volume; }
    // The record token: equal only for copies of one constructed bar.
    quint64 record() const { return _record; }

    // The candle of one JSON map, or none when a field is missing or not a
    // finite number, time ≤ 0, volume < 0, or low/high do not enclose open
    // and close. Other keys of the map are ignored.
    static std::optional<Bar> read(const Json& candle);
    // {time, open, high, low, close, volume} as reals, then complete: true.
    Json json() const;

private:
    quint64 _record;
    double _time;
    double _open;
    double _high;
    double _low;
    double _close;
    double _volume;
};

using BarList = QList<Bar>;

inline bool sameRecord(const Bar& a, const Bar& b)
{
    return a.record() == b.record();
}

inline bool sameBarList(const BarList& a, const BarList& b)
{
    return a.isSharedWith(b);
}

// The most candles that a merged payload keeps.
inline constexpr qsizetype maxMergedCandles = 30'000;

// The valid candles of a payload sorted by time (equal times all kept). On a
// daily payload ("timeframe" exactly "D") each candle's time is first moved
// to its nearest UTC midnight, as chartCandleTime() does.
BarList chartBars(const Json& payload);

// `current` with the history of `older` merged in: candles by time (current
// wins on equal times; the newest maxMergedCandles kept, or the oldest with
// `keepOldest`), the series e200, e69 and rsi re-aligned to the merged
// candles (null for a gap, always present), older structure overlays, company
// pane rows and bar colours that lie wholly before `current`'s first candle.
// Every other key comes from `current` unchanged. A payload of another
// timeframe, or a `current` without candle maps, gives `current` unchanged.
Json mergeChartHistory(const Json& older, const Json& current, bool keepOldest = false);

// A payload of 90 generated candles and two sample shapes for `timeframe`.
Json sampleChart(const QString& timeframe);

// The time at which a candle of `timeframe` opening at `time` is shown:
// daily candles at their nearest UTC midnight, others unchanged.
double chartCandleTime(QStringView timeframe, double time);

// Whether a broker quote reply may be traded on at the clock's present: its
// quote time parses, the book is ready, trading is not refused, the service's
// time lies from 5 s before to 15 s after the quote, and the reply was
// received from 0 to 10 s ago. `receivedElapsedMs` is the clock's monotonic
// reading (elapsedMillis) at receipt: the age never follows the wall clock,
// so a device clock set back cannot make an old quote tradable, nor one set
// forward a new quote stale.
bool freshBrokerQuote(const Json& reply, qint64 receivedElapsedMs, const platform::Clock& clock);

} // namespace velk::workspace
