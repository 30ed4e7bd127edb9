#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace velk {

// The program's decoded JSON value: object keys stay in source order and
// integers stay apart from floating-point numbers (12 is not 12.0).
using Json = nlohmann::ordered_json;

namespace models {

// Thrown when bytes are not valid UTF-8 JSON. Service clients map it to their
// own sentences; it never reaches the member as it is.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Objects and lists nested deeper than this are refused: readers, comparison
// and encoding walk values recursively, and a hostile reply must not be able
// to exhaust the stack.
inline constexpr std::size_t maxJsonDepth = 512;

// Decodes one JSON document (strict UTF-8, nothing but white space after it,
// at most `maxJsonDepth` levels). Non-negative integers decode as unsigned,
// negative ones as signed, integers beyond 64 bits and every number with a
// fraction or exponent as floating point. A repeated key keeps its first
// place and takes the later value.
Json decodeJson(QByteArrayView bytes);
// The JSON object stored in a file (a resource path works too), or nothing
// when the file cannot be read or holds no JSON object.
std::optional<Json> readJsonObjectFile(const QString& path);
// Compact encoding, keys in their stored order.
QByteArray encodeJson(const Json& value);

// Text conversions between Qt strings and the value's UTF-8 strings. Every
// character is kept, a leading U+FEFF too: what a reader checks is what the
// service reads.
inline Json jsonText(const QString& text)
{
    return Json(text.toStdString());
}
QString qText(const std::string& text);

} // namespace models
} // namespace velk
