#pragma once

// Small readers shared by the maker-indicator readers (panes, chart data):
// text lengths counted as the program counts characters (UTF-16 units) without
// converting, cutting text to a length, and the look-up from a bar's exact
// time to its index.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cmath>
#include <string>
#include <string_view>

namespace velk::ui {

// The number of UTF-16 units of a UTF-8 text: one per character, two for a
// character beyond the basic plane.
inline qsizetype nativeCompanyTextLength(std::string_view utf8)
{
    qsizetype length = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++length;
        if (byte >= 0xF0)
            ++length;
    }
    return length;
}

// True for a JSON text of `min` to `max` characters.
inline bool nativeCompanyTextWithin(const Json& value, qsizetype min, qsizetype max)
{
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    // A UTF-16 unit takes one to three bytes: most texts are decided by
    // their byte count alone.
    const auto bytes = qsizetype(text.size());
    if (bytes < min || bytes > 3 * max)
        return false;
    if (bytes <= max && bytes >= 3 * min)
        return true;
    const qsizetype length = nativeCompanyTextLength(text);
    return length >= min && length <= max;
}

// The first `max` characters of a text, never splitting a surrogate pair.
inline QString nativeCompanyCut(const QString& text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    qsizetype end = max;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// Calls `visit` with each of the first `limit` objects of a JSON list, in
// order; other elements are passed over without counting. Nothing for
// anything but a list.
template <typename Visit>
void nativeCompanyFirstObjects(const Json& list, int limit, Visit&& visit)
{
    if (!list.is_array())
        return;
    int seen = 0;
    for (const Json& entry : list) {
        if (!entry.is_object())
            continue;
        if (++seen > limit)
            return;
        visit(entry);
    }
}

// A time moved to its nearest UTC midnight, as daily bars are stamped.
inline double nativeCompanyDayTime(double time)
{
    return std::floor((time + 43200) / 86400) * 86400;
}

// Bar index by exact bar time; a later bar of an equal time wins. Equal
// doubles find each other (0.0 and −0.0 included). Indicator rows mostly
// follow the bars in order, so a look-up first tries the bar after the one
// found last (and that one again) before it asks the hash.
class NativeCompanyBarIndex {
public:
    explicit NativeCompanyBarIndex(const workspace::BarList& bars)
        : _bars(bars)
    {
        _byTime.reserve(bars.size());
        for (qsizetype i = 0; i < bars.size(); ++i)
            _byTime.insert(normalKey(bars.at(i).time()), i);
    }

    // The index of the bar stamped `time` (after the daily rounding when
    // `daily`), or −1.
    qsizetype find(double time, bool daily)
    {
        const double key = normalKey(daily ? nativeCompanyDayTime(time) : time);
        for (const qsizetype guess : {_last + 1, _last}) {
            if (guess >= 0 && guess < _bars.size() && _bars.at(guess).time() == key
                && (guess + 1 == _bars.size() || _bars.at(guess + 1).time() != key)) {
                _last = guess;
                return guess;
            }
        }
        const qsizetype found = _byTime.value(key, -1);
        if (found >= 0)
            _last = found;
        return found;
    }

private:
    static double normalKey(double time) { return time == 0 ? 0.0 : time; }

    const workspace::BarList& _bars;
    QHash<double, qsizetype> _byTime;
    qsizetype _last = -2;
};

class NativeCompanyPane;

// NativeCompanyPane::read over a bar index made once for the whole payload.
QList<NativeCompanyPane> readNativeCompanyPanes(const Json& value, qsizetype barCount, NativeCompanyBarIndex& index,
                                                bool daily);

} // namespace velk::ui
