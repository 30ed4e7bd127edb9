#include "workspace/core/models/json.h"

namespace velk::models {

Json decodeJson(QByteArrayView bytes)
{
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& error) {
        throw JsonDecodeError(error.what());
    }
}

QByteArray encodeJson(const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace velk::models
