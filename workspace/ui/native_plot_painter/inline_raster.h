#pragma once

// Qt's raster engine cuts every fill of more than about a hundred spans, and
// every scaled or smoothed image draw, into pieces for the global thread pool
// and waits for them, unless it already runs on one of that pool's threads.
// For a frame of a few milliseconds, waking and waiting for those threads
// costs more than the work itself. A frame painted into an image of its own is
// therefore painted on one pool thread while the caller waits: one wake per
// frame, and every fill inline.
//
// The paint job may use only what the caller holds still while it waits:
// images, fonts and painters on images, never widgets, pixmaps or the pixmap
// cache, which belong to the UI thread.

#include <QtGlobal>

#include <functional>

namespace velk::ui {

// Runs `paint` on a free thread of the global pool and returns when it has
// ended; runs it here when this thread is a pool thread already, or when the
// pool has no free thread (a queued job would wait behind other work).
void paintInline(const std::function<void()>& paint);

} // namespace velk::ui
