#pragma once

// The maker-indicator editor page ("premium", "toolkit", "oscillator",
// "sideway"). This build has no editor for them yet: the page says so and
// completes with nothing saved, so callers already follow the editor's
// whole path (push, wait, keep the settings on a cancel).

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

inline QString companyIndicatorUnavailableText() { return QStringLiteral("Not available in this build yet."); }

// Pushes the editor of `key` with `title` on the navigator of `context` and
// completes with the saved settings, or with nothing when the member leaves
// without saving (always, in this build) or there is no navigator.
QCoro::Task<std::optional<Json>> editCompanyIndicator(QWidget* context, QPointer<workspace::VelkStore> store,
                                                      QString key, QString title, Json values,
                                                      std::function<void()> onCreateAlert = {});

} // namespace velk::ui
