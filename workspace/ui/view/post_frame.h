#pragma once

// Work that must wait until the current build and paint are over: it runs when
// control is back in the event loop, and only while its context object lives.

#include <QObject>

#include <functional>

class QWidget;

namespace velk::ui {

// Runs `call` once, queued behind the events already waiting, unless
// `context` is destroyed first.
void postFrame(QObject* context, std::function<void()> call);

// Runs `call` once after `widget` is first shown (queued as postFrame), or
// right after this call's turn when it is already visible. Not run when the
// widget is destroyed first.
void afterFirstShow(QWidget* widget, std::function<void()> call);

} // namespace velk::ui
