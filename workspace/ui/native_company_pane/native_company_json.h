#pragma once

// Small readers shared by the maker-indicator readers (panes, chart data):
// text lengths counted as the program counts characters (UTF-16 units) without
// converting, cutting text to a length, and the look-up from a bar's exact
// time to its index.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/chart.h"

#include <QHash>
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

// A time moved to its nearest UTC midnight, as daily bars are stamped.
inline double nativeCompanyDayTime(double time)
{
    return std::floor((time + 43200) / 86400) * 86400;
}

// Bar index by exact bar time; a later bar of an equal time wins. Equal
// doubles hash alike (0.0 and −0.0 included).
using NativeCompanyBarIndex = QHash<double, qsizetype>;

inline NativeCompanyBarIndex nativeCompanyBarIndex(const workspace::BarList& bars)
{
    NativeCompanyBarIndex index;
    index.reserve(bars.size());
    for (qsizetype i = 0; i < bars.size(); ++i)
        index.insert(bars.at(i).time() == 0 ? 0.0 : bars.at(i).time(), i);
    return index;
}

// The index of the bar stamped `time` (after the daily rounding on "D"), or −1.
inline qsizetype nativeCompanyBarAt(const NativeCompanyBarIndex& index, double time, bool daily)
{
    double key = daily ? nativeCompanyDayTime(time) : time;
    if (key == 0)
        key = 0.0;
    return index.value(key, -1);
}

} // namespace velk::ui
