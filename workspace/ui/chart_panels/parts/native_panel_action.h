#pragma once

// Runs an action handed in by the chart view from inside a slot or a key
// event: a failing action is logged and never leaves the panel's event.

#include <QtGlobal>

#include <exception>
#include <functional>
#include <utility>

namespace velk::ui {

template <typename... Args>
void runNativePanelAction(const std::function<void(Args...)>& action, Args... args)
{
    if (!action) {
        return;
    }
    // A copy: the action may replace or rebuild what holds it.
    const std::function<void(Args...)> call = action;
    try {
        call(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
        qWarning("A chart panel action failed: %s", error.what());
    } catch (...) {
        qWarning("A chart panel action failed");
    }
}

} // namespace velk::ui
