#include "fuzz/targets/targets.h"

#include "app/auth/auth_errors.h"
#include "app/bots/bot_suite_api.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <cmath>

// Bot settings arrive in the service's drafts and from the settings editor.
// An input is a JSON object: {"field", "value"} is one field descriptor and a
// value to validate; the object as a whole is a set of values for the bundled
// quick scalp schema. A valid "string" value is a JSON text of 1 to 80
// characters without CR, LF or NUL, a "bool" a boolean; parsed settings carry
// each field in its type. The stable text of a value keeps every key apart.
namespace velk::fuzz {

namespace {

std::size_t botSettingsNodes(const Json& value)
{
    std::size_t nodes = 1;
    if (value.is_structured()) {
        for (const Json& item : value) {
            nodes += botSettingsNodes(item);
        }
    }
    return nodes;
}

bool botSettingsSessionText(const Json& value)
{
    if (!value.is_string()) {
        return false;
    }
    const QString text = models::qText(value.get_ref<const std::string&>());
    return !text.isEmpty() && text.size() <= 80 && !text.contains(u'\r') && !text.contains(u'\n')
        && !text.contains(QChar(0));
}

} // namespace

int botSettings(const std::uint8_t* data, std::size_t size)
{
    using app::BotSettingsSchema;
    static const BotSettingsSchema schema(models::decodeJson(BotSettingsSchema::bundledAsset()));
    Json input;
    try {
        input = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }

    const Json sorted = app::sortedJson(input);
    require(botSettingsNodes(sorted) == botSettingsNodes(input) && models::sameJson(sorted, input),
            "the stable text of a value loses or changes a member");
    if (!input.is_object()) {
        return 0;
    }

    const Json& field = models::field(input, "field");
    const Json& type = models::field(field, "type");
    if (!BotSettingsSchema::validate(field, models::field(input, "value"))) {
        const Json& value = models::field(input, "value");
        require(type != Json("string") || botSettingsSessionText(value), "a session time that is no valid text");
        require(type != Json("bool") || value.is_boolean(), "an on-off setting that is no boolean");
    }

    const QString product = QStringLiteral("orvane-quick-scalp");
    Json typed;
    try {
        typed = schema.parse(product, input);
    } catch (const app::AuthFailure&) {
        return 0;
    }
    for (const Json& descriptor : schema.fields(product)) {
        const Json& name = models::field(descriptor, "name");
        const Json& kind = models::field(descriptor, "type");
        const Json& value = models::field(typed, name.get_ref<const std::string&>());
        if (kind == Json("string")) {
            require(botSettingsSessionText(value), "a parsed session time that is no valid text");
        } else if (kind == Json("bool")) {
            require(value.is_boolean(), "a parsed on-off setting that is no boolean");
        } else if (kind == Json("int")) {
            require(value.is_number_integer(), "a parsed whole number that is not one");
        } else {
            require(value.is_number() && std::isfinite(value.get<double>()), "a parsed number that is not finite");
        }
    }
    return 0;
}

} // namespace velk::fuzz
