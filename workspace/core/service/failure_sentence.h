#pragma once

// The sentence a page shows for a failure: a service failure's own sentence,
// any other failure's text.

#include "workspace/core/service/velk_api_error.h"

#include <QString>

#include <exception>
#include <optional>

namespace velk::ui {

// In the pages' namespace: every screen shows failures by these.

inline std::optional<workspace::VelkApiError> apiErrorOf(const std::exception_ptr& failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

inline QString failureSentence(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Something went wrong. Try again.");
    }
}

} // namespace velk::ui
