#pragma once

// The bot settings preset ("quenzar.bot-settings", version 1): the one check
// every preset passes before it is stored, shared, published or loaded, and
// its settings code (JSON indented by two blanks). Pure functions; every
// failure carries the sentence shown to the member.

#include "workspace/core/models/json.h"

#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace velk::workspace {

class BotPresetError : public std::runtime_error {
public:
    explicit BotPresetError(const QString& message);
    QString message() const { return _message; }

private:
    QString _message;
};

inline constexpr qsizetype maxBotPresetBytes = 32768;

// The preset in its normal form (keys format, version, product, name,
// timeframe, settings; the name without surrounding blanks), checked against
// the bot's default settings (the keys a preset must have and the kind of
// each value) and its settings schema (a list of fields with "name" and
// optionally "type" "int", "min" and "max"). Throws BotPresetError.
Json checkedBotPreset(const Json& raw, const Json& defaultValues, const QString& product, const Json& settingsSchema);

// The settings code: the preset as JSON, two blanks per level, keys in order.
QString encodeBotPreset(const Json& preset);

// A checked preset from settings code or file contents. Longer than 32768
// UTF-8 bytes is refused before parsing; bytes that are not UTF-8 JSON are
// refused with one sentence.
Json decodeBotPreset(QByteArrayView utf8, const Json& defaultValues, const QString& product,
                     const Json& settingsSchema);
Json decodeBotPreset(const QString& text, const Json& defaultValues, const QString& product,
                     const Json& settingsSchema);

} // namespace velk::workspace
