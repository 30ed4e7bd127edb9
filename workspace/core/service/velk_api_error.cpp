/*
 * Both exceptions hand their message to std::runtime_error as UTF-8; VelkApiError also keeps the
 * QString, while FormatError rebuilds it from what().
 */
#include "workspace/core/service/velk_api_error.h"

namespace velk::workspace {

VelkApiError::VelkApiError(const QString& message, int status, bool setupNotAccepted)
    : std::runtime_error(message.toStdString()), _message(message), _status(status),
      _setupNotAccepted(setupNotAccepted)
{
}

FormatError::FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}

} // namespace velk::workspace
