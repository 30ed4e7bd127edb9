#pragma once

// How the ticket shows a failure: the sentence of a VelkApiError, the text
// of any other failure.

#include "workspace/core/service/velk_api_error.h"

#include <QString>

#include <exception>

namespace velk::ui {

inline QString ticketFailureSentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown failure.");
    }
}

// The HTTP status of a VelkApiError; none (-1) for any other failure.
inline int ticketFailureStatus(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.status();
    } catch (...) {
        return -1;
    }
}

} // namespace velk::ui
