#include "fuzz/targets/targets.h"

#include "fuzz/targets/json_kinds.h"

#include "workspace/core/models/json.h"

namespace velk::fuzz {

namespace {

// Integers keep the documented kinds: signed only when negative.
bool documentedKinds(const Json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>() < 0;
    }
    if (value.is_structured()) {
        for (const Json& child : value) {
            if (!documentedKinds(child)) {
                return false;
            }
        }
    }
    return true;
}

// Every text and key converts to a Qt string and back to the same bytes: a
// reader checks the characters the service reads, a leading U+FEFF too.
bool textsConvertWhole(const Json& value)
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        return models::jsonText(models::qText(text)).get_ref<const std::string&>() == text;
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (models::jsonText(models::qText(it.key())).get_ref<const std::string&>() != it.key()
                || !textsConvertWhole(it.value())) {
                return false;
            }
        }
    } else if (value.is_array()) {
        for (const Json& child : value) {
            if (!textsConvertWhole(child)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

int json(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Json value;
    try {
        value = models::decodeJson(bytes);
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    require(!bytes.contains('\0'), "a document with a NUL byte decodes");
    require(documentedKinds(value), "a non-negative integer decodes as signed");
    require(textsConvertWhole(value), "a text loses or changes characters on its way to a Qt string");
    // The library's own reader takes the same document to an equal value
    // (it has no depth limit, so it never refuses what the decoder takes).
    const Json reference = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    require(!reference.is_discarded() && reference == value, "the decoder and the library reader disagree");
    // decode -> encode -> decode keeps key order and kinds.
    const QByteArray encoded = models::encodeJson(value);
    Json again;
    try {
        again = models::decodeJson(encoded);
    } catch (const models::JsonDecodeError&) {
        require(false, "an encoded value does not decode");
    }
    require(sameJsonKinds(value, again), "a round trip changes key order or kinds");
    require(models::encodeJson(again) == encoded, "a round trip changes the encoding");
    return 0;
}

} // namespace velk::fuzz
