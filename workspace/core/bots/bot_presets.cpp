/*
 * Checks a bot settings preset and converts it to and from its JSON text. Both decodeBotPreset
 * forms end in checkedBotPreset, which tests the envelope, name, timeframe, set of setting keys,
 * each value and the Quick Scalp stop rules in that order, then builds a new object. The first
 * failed test throws a BotPresetError, so a later step can rely on what earlier ones proved.
 * encodeBotPreset does no checking itself and expects a preset that has already passed.
 */
#include "workspace/core/bots/bot_presets.h"

#include "workspace/core/models/models.h"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

namespace velk::workspace {

namespace {

constexpr std::string_view botPresetFormat = "quenzar.bot-settings";
constexpr std::array<std::string_view, 7> botPresetTimeframes = {"M1", "M5", "M15", "M30", "H1", "H4", "D1"};
constexpr std::array<std::string_view, 6> botPresetKeys = {"format", "version", "product",
                                                          "name",   "timeframe", "settings"};

// Being noreturn, it lets callers go on after a failed test without an else: past the call, the
// tested condition holds.
[[noreturn]] void refuseBotPreset(const QString& message)
{
    throw BotPresetError(message);
}

// Finds code units 0 to 0x1F, which include tab and line breaks, so names and text settings stay
// on one line.
bool botPresetHasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 0x1F) {
            return true;
        }
    }
    return false;
}

// Counts code points, not UTF-16 units: an emoji outside the basic plane counts as 1, although
// QString::size() gives 2.
qsizetype botPresetCharacters(const QString& text)
{
    return text.toUcs4().size();
}

// Accepts the integer 1 held signed or unsigned; 1.0, true and "1" are refused. The signed form
// matters because checkedBotPreset writes the version from an int, and its result must pass again.
bool botPresetIsOne(const Json& value)
{
    return (value.is_number_unsigned() && value.get<std::uint64_t>() == 1)
        || (value.is_number_integer() && value.get<std::int64_t>() == 1);
}

// The first field of the schema that names `key`.
const Json* botPresetSchemaField(const Json& schema, const std::string& key)
{
    if (!schema.is_array()) {
        return nullptr;
    }
    for (const Json& field : schema) {
        if (models::isText(models::field(field, "name"), key)) {
            return &field;
        }
    }
    return nullptr;
}

// The default value decides the kind the new value must have; the schema then narrows numbers
// only. A default that is neither boolean nor number demands a text of at most 100 code points
// without control characters.
void checkBotPresetValue(const std::string& key, const Json& value, const Json& fallback, const Json& schema)
{
    const QString name = models::qText(key);
    bool fits = false;
    if (fallback.is_boolean()) {
        fits = value.is_boolean();
    } else if (fallback.is_number()) {
        fits = models::number(value).has_value();
    } else {
        fits = value.is_string() && botPresetCharacters(models::qText(value.get<std::string>())) <= 100
            && !botPresetHasControl(models::qText(value.get<std::string>()));
    }
    if (!fits) {
        refuseBotPreset(QStringLiteral("Invalid value for %1.").arg(name));
    }
    const std::optional<double> number = models::number(value);
    // A value that is no number, or a key the schema does not list, has no range to check and
    // passes on its kind alone. A non-null field also implies that number holds a value, which the
    // lines below rely on.
    const Json* field = number ? botPresetSchemaField(schema, key) : nullptr;
    if (!field) {
        return;
    }
    const std::optional<double> min = models::number(*field, "min");
    const std::optional<double> max = models::number(*field, "max");
    // Both bounds are inclusive, and a bound the schema leaves out is not tested. For type "int"
    // with max 10, 10 passes, 10.5 fails as not whole and 11 fails on the maximum.
    const bool whole = !models::isText(models::field(*field, "type"), "int") || std::trunc(*number) == *number;
    if (!whole || (min && *number < *min) || (max && *number > *max)) {
        refuseBotPreset(QStringLiteral("%1 is outside its allowed range.").arg(name));
    }
}

} // namespace

// The text is kept twice: as UTF-8 in the base class for what(), and as a QString for message().
BotPresetError::BotPresetError(const QString& message) : std::runtime_error(message.toStdString()), _message(message) {}

Json checkedBotPreset(const Json& raw, const Json& defaultValues, const QString& product, const Json& settingsSchema)
{
    const bool knownProduct
        = product == QLatin1String("orvane-quick-scalp") || product == QLatin1String("orvane-semi-auto");
    bool compatible = raw.is_object() && knownProduct && models::isText(models::field(raw, "format"), botPresetFormat)
        && botPresetIsOne(models::field(raw, "version"))
        && models::isText(models::field(raw, "product"), product.toStdString());
    if (compatible) {
        // An extra top-level key makes the preset incompatible. A missing name, timeframe or
        // settings is not noticed here but by the tests that follow.
        for (const auto& item : raw.items()) {
            bool known = false;
            for (std::string_view key : botPresetKeys) {
                known = known || item.key() == key;
            }
            compatible = compatible && known;
        }
    }
    if (!compatible) {
        refuseBotPreset(QStringLiteral("Choose a compatible Quenzar settings preset for this Bot."));
    }

    const Json& nameValue = models::field(raw, "name");
    const QString name = nameValue.is_string() ? models::qText(nameValue.get<std::string>()) : QString();
    // Length and control characters are tested on the name as sent, blanks included: 58 letters
    // with 3 surrounding blanks make 61 and are refused. Trimming happens only when the result is
    // built.
    if (!nameValue.is_string() || name.trimmed().isEmpty() || botPresetCharacters(name) > 60
        || botPresetHasControl(name)) {
        refuseBotPreset(QStringLiteral("Give the preset a name of 1\u201360 characters."));
    }

    const Json& timeframe = models::field(raw, "timeframe");
    bool supported = false;
    for (std::string_view known : botPresetTimeframes) {
        supported = supported || models::isText(timeframe, known);
    }
    if (!supported) {
        refuseBotPreset(QStringLiteral("Choose a supported Bot timeframe."));
    }

    const Json& settings = models::field(raw, "settings");
    const Json defaults = models::object(defaultValues);
    // Object keys are unique, so equal counts plus every key being known prove that both key sets
    // are the same.
    bool complete = settings.is_object() && settings.size() == defaults.size();
    if (complete) {
        for (const auto& item : settings.items()) {
            complete = complete && defaults.contains(item.key());
        }
    }
    if (!complete) {
        refuseBotPreset(
            QStringLiteral("This preset has missing or unknown settings. Export it again from the current app."));
    }
    for (const auto& item : settings.items()) {
        // Indexing the const defaults needs the key to exist; the completeness test above
        // guarantees it, so this loop must stay after it.
        checkBotPresetValue(item.key(), item.value(), defaults[item.key()], settingsSchema);
    }

    if (product == QLatin1String("orvane-quick-scalp")) {
        if (!models::isTrue(settings, "EnableBasketSL") || !models::isTrue(settings, "AutoCloseAtSL")) {
            refuseBotPreset(QStringLiteral("Automatic basket stop loss must stay enabled."));
        }
        const std::optional<double> mode = models::number(settings, "SL_Mode");
        // Mode 3 measures the stop in percent of balance, so 100 passes and 100.5 is refused. The
        // other modes are left to the schema's range.
        if (mode && *mode == 3 && models::number(settings, "SL_Value").value_or(0) > 100) {
            refuseBotPreset(QStringLiteral("Basket stop loss is limited to 100% of balance."));
        }
    }

    // Built afresh from the checked parts, so the caller's raw object stays untouched.
    Json preset = Json::object();
    preset["format"] = std::string(botPresetFormat);
    preset["version"] = 1;
    preset["product"] = models::jsonText(product);
    preset["name"] = models::jsonText(name.trimmed());
    preset["timeframe"] = timeframe;
    preset["settings"] = settings;
    return preset;
}

QString encodeBotPreset(const Json& preset)
{
    return QString::fromStdString(preset.dump(2, ' ', false, Json::error_handler_t::replace));
}

Json decodeBotPreset(QByteArrayView utf8, const Json& defaultValues, const QString& product,
                     const Json& settingsSchema)
{
    // Exactly 32768 bytes still pass. The test comes first so that oversized input never reaches
    // the parser.
    if (utf8.size() > maxBotPresetBytes) {
        refuseBotPreset(QStringLiteral("Choose a preset smaller than 32 KB."));
    }
    Json raw;
    try {
        raw = models::decodeJson(utf8);
    } catch (const models::JsonDecodeError&) {
        refuseBotPreset(QStringLiteral("This settings code is not valid JSON. Copy it again in full."));
    }
    return checkedBotPreset(raw, defaultValues, product, settingsSchema);
}

Json decodeBotPreset(const QString& text, const Json& defaultValues, const QString& product,
                     const Json& settingsSchema)
{
    // The view does not own its bytes, so the array needs a name that outlives the call. The size
    // limit thus counts UTF-8 bytes: "é" takes two.
    const QByteArray utf8 = text.toUtf8();
    return decodeBotPreset(QByteArrayView(utf8), defaultValues, product, settingsSchema);
}

} // namespace velk::workspace
