#pragma once

// What the drawing settings panel needs to edit a drawing's anchors: which
// anchors it edits, their time as text and back, and the figures of a long
// or short position plan as the panel shows them.

#include "workspace/core/native_chart/drawings/drawings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace velk::ui {

// The anchors shown as rows: none for a freehand stroke; for a Gann box the
// anchors as drawn (a fixed price scale sets the second price); the first
// four of "elliott_double_combo"; every anchor of any other drawing.
QList<workspace::NativeAnchor> nativeDrawingEditedAnchors(const workspace::NativeDrawing& drawing,
                                                          const std::function<double(double)>& barIndexAtTime);

// An anchor time in epoch seconds as UTC text, rounded to whole milliseconds:
// "2023-11-14T22:13:20.000Z"; a year outside 0-9999 with a sign and six
// digits ("-000001-…", "+010000-…"). Empty for a time that is not finite or
// lies more than 100,000,000 days from 1970.
QString nativeAnchorTimeText(double seconds);

// A typed date-time (blanks around it ignored) as epoch seconds of whole
// milliseconds, floored. It must end with "Z" or an offset "+hh:mm"/"-hh:mm"
// (a blank may stand before either); digits of a fraction after the sixth
// are ignored. Fields out of range (a 13th month, 30 February, hour 24,
// minute or second 60) are refused rather than carried into the next unit,
// which would store a date the member did not type. None as well for an
// instant more than 100,000,000 days from 1970.
std::optional<double> readNativeAnchorTime(QStringView text);

// The summary of a position plan typed as three prices: four lines (risk to
// reward, stop distance, target distance, the note on costs), or none when a
// price is missing or does not read, or the plan has SL or TP on the wrong
// side of entry.
std::optional<QStringList> nativePositionSummary(bool longPlan, const QStringList& prices);

// The sentence that stands for an invalid plan, in the summary and on Apply.
extern const QString nativePositionSidesSentence;

} // namespace velk::ui
