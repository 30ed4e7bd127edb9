#pragma once

// Whether a drawing offers a text size. A drawing still drawn by its legacy
// geometry places text only where the old projection did.

namespace velk::workspace {
class NativeDrawing;
}

namespace velk::ui {

// True for every drawing except one that still needs a geometry upgrade,
// for which only "fib_trend_ext", "fib_timezone", "fib_trend_time" and
// "projection" have a text size.
bool nativeDrawingSupportsTextSize(const workspace::NativeDrawing& drawing);

} // namespace velk::ui
