#include "workspace/core/models/json.h"

#include <QFile>
#include <QStringDecoder>

#include <simdjson.h>

#include <string>
#include <string_view>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velk::models {

namespace {

// Objects with more members than this find repeated keys through an index.
constexpr std::size_t indexFrom = 24;

// The place of `key` among the members of an object gathered so far: that of
// an earlier member with the same key (a repeated key keeps its first place
// and takes the later value), else members.size() for a new member that the
// caller appends. `index` must point at stable keys or own copies of them.
template <typename Members, typename Index>
std::size_t memberPlace(const Members& members, Index& index, std::string_view key)
{
    if (members.size() < indexFrom) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].first == key) {
                return i;
            }
        }
        return members.size();
    }
    if (index.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            index.emplace(members[i].first, i);
        }
    }
    return index.emplace(key, members.size()).first->second;
}

// Builds the value from the parser's events. Members of an open object or
// array are gathered in reused buffers and moved into the value once, at its
// end, so that no object grows key by key (the stored keys are const and
// would be copied on every growth) and no key is looked up again.
class Builder {
public:
    using Sax = nlohmann::json_sax<Json>;

    bool null() { return put(Json()); }
    bool boolean(bool value) { return put(Json(value)); }
    // "-0" arrives here as a signed zero: the documented kind of every
    // non-negative integer is unsigned, whichever path decodes it.
    bool number_integer(Json::number_integer_t value)
    {
        return put(value < 0 ? Json(value) : Json(Json::number_unsigned_t(value)));
    }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
    bool string(Json::string_t& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return put(Json(Json::binary_t(std::move(value)))); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }

    bool key(Json::string_t& name)
    {
        Frame& frame = _frames[_depth - 1];
        frame.target = memberPlace(frame.members, frame.index, name);
        if (frame.target == frame.members.size()) {
            frame.members.emplace_back(std::move(name), Json());
        }
        return true;
    }

    bool end_object()
    {
        Frame& frame = _frames[--_depth];
        Json value(Json::value_t::object);
        auto& map = value.get_ref<Json::object_t&>();
        map.reserve(frame.members.size());
        for (auto& member : frame.members) {
            map.emplace_back(std::move(member.first), std::move(member.second));
        }
        frame.clear();
        return put(std::move(value));
    }

    bool end_array()
    {
        Frame& frame = _frames[--_depth];
        Json value(Json::value_t::array);
        auto& list = value.get_ref<Json::array_t&>();
        list.reserve(frame.elements.size());
        for (Json& element : frame.elements) {
            list.push_back(std::move(element));
        }
        frame.clear();
        return put(std::move(value));
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        _error = error.what();
        return false;
    }

    Json take() { return std::move(_root); }
    const std::string& error() const { return _error; }

private:
    struct Frame {
        bool isObject = false;
        std::size_t target = 0;
        std::vector<std::pair<std::string, Json>> members;
        std::vector<Json> elements;
        // Owns its keys: the members move as their buffer grows.
        std::unordered_map<std::string, std::size_t> index;

        void clear()
        {
            members.clear();
            elements.clear();
            index.clear();
        }
    };

    bool open(bool isObject)
    {
        if (_depth == maxJsonDepth) {
            _error = "JSON nested more than " + std::to_string(maxJsonDepth) + " levels deep";
            return false;
        }
        if (_depth == _frames.size()) {
            _frames.emplace_back();
        }
        _frames[_depth++].isObject = isObject;
        return true;
    }

    bool put(Json&& value)
    {
        if (_depth == 0) {
            _root = std::move(value);
            return true;
        }
        Frame& frame = _frames[_depth - 1];
        if (frame.isObject) {
            frame.members[frame.target].second = std::move(value);
        } else {
            frame.elements.push_back(std::move(value));
        }
        return true;
    }

    std::vector<Frame> _frames;
    std::size_t _depth = 0;
    Json _root;
    std::string _error;
};

// The fast path: simdjson validates and indexes the whole document first,
// then the tree is copied into the program's value type with the same rules
// as the event builder above. It answers nothing when it cannot take the
// document as the event builder would (a malformed document, an integer
// beyond 64 bits, a number out of range, too deep a nesting); the event
// builder then decides, with its own result or error.
class FastDecoder {
public:
    std::optional<Json> decode(QByteArrayView bytes)
    {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(bytes.data(), std::size_t(bytes.size()), true).get(root) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        Json value;
        if (!copy(root, value, 0)) {
            return std::nullopt;
        }
        return value;
    }

private:
    bool copy(simdjson::dom::element element, Json& out, std::size_t depth)
    {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::ARRAY: {
            if (depth == maxJsonDepth) {
                return false;
            }
            const simdjson::dom::array array = element.get_array().value_unsafe();
            out = Json(Json::value_t::array);
            auto& list = out.get_ref<Json::array_t&>();
            list.reserve(array.size());
            for (simdjson::dom::element child : array) {
                if (!copy(child, list.emplace_back(), depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        case Type::OBJECT: {
            if (depth == maxJsonDepth) {
                return false;
            }
            const simdjson::dom::object object = element.get_object().value_unsafe();
            // The index below points into the stored keys, so the members must
            // never move: the count is exact below simdjson's saturation point.
            if (object.size() >= 0xFFFFFF) {
                return false;
            }
            out = Json(Json::value_t::object);
            // The ordered map's own operator[] looks keys up; members are
            // reached by place through the list it is built on.
            auto& map = static_cast<std::vector<Json::object_t::value_type>&>(out.get_ref<Json::object_t&>());
            map.reserve(object.size());
            std::unordered_map<std::string_view, std::size_t> index;
            for (const simdjson::dom::key_value_pair field : object) {
                const std::size_t target = memberPlace(map, index, field.key);
                if (target == map.size()) {
                    map.emplace_back(std::string(field.key), Json());
                }
                if (!copy(field.value, map[target].second, depth + 1)) {
                    return false;
                }
            }
            return true;
        }
        case Type::INT64: {
            const std::int64_t number = element.get_int64().value_unsafe();
            out = number < 0 ? Json(number) : Json(Json::number_unsigned_t(number));
            return true;
        }
        case Type::UINT64:
            out = Json(element.get_uint64().value_unsafe());
            return true;
        case Type::DOUBLE:
            out = Json(element.get_double().value_unsafe());
            return true;
        case Type::STRING:
            out = Json(std::string(element.get_string().value_unsafe()));
            return true;
        case Type::BOOL:
            out = Json(element.get_bool().value_unsafe());
            return true;
        case Type::NULL_VALUE:
            out = Json();
            return true;
        }
        return false;
    }
};

} // namespace

Json decodeJson(QByteArrayView bytes)
{
    // simdjson copies its input and must not be handed the null pointer of an
    // empty array; the event builder below reports the empty document.
    if (!bytes.isEmpty()) {
        if (std::optional<Json> value = FastDecoder().decode(bytes)) {
            return std::move(*value);
        }
        // The event builder's reader takes a NUL byte for the end of the text
        // and would accept a document followed by one. JSON holds no NUL
        // outside a string, nor inside one unescaped.
        if (bytes.contains('\0')) {
            throw JsonDecodeError("JSON text holds a NUL byte");
        }
    }
    Builder builder;
    bool complete = false;
    try {
        complete = Json::sax_parse(bytes.begin(), bytes.end(), &builder, Json::input_format_t::json, true, false);
    } catch (const Json::exception& error) {
        throw JsonDecodeError(error.what());
    }
    if (!complete) {
        throw JsonDecodeError(builder.error().empty() ? std::string("JSON could not be read") : builder.error());
    }
    return builder.take();
}

std::optional<Json> readJsonObjectFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    try {
        Json value = decodeJson(file.readAll());
        if (value.is_object()) {
            return value;
        }
    } catch (const JsonDecodeError&) {
    }
    return std::nullopt;
}

QByteArray encodeJson(const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString qText(const std::string& text)
{
    // Qt's own UTF-8 conversion drops a leading byte-order mark, so a text
    // starting with one goes through a decoder told to keep it.
    if (text.size() < 3 || text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        return QString::fromStdString(text);
    }
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
}

} // namespace velk::models
