#pragma once

#include "workspace/core/sounds/velk_sound_table.h"

#include <QString>

#include <vector>

namespace velk::workspace {

inline const QString velkVoiceEnglish = QStringLiteral("en");
inline const QString velkVoiceKhmer = QStringLiteral("km");

// The value's own name ("tradeWon"), as player ids use it.
QString velkSoundName(VelkSound sound);
// Path of the clip inside the packaged assets: "sounds/" + ("km/" for Khmer)
// + asset name + ".wav". Any voice but "km" is English.
QString velkSoundAsset(VelkSound sound, const QString& voice);
// How long the clip plays in that voice, in milliseconds.
int velkSoundLength(VelkSound sound, const QString& voice);
// Least time between two plays of the same sound; 0 when never held back.
int velkSoundMinimumGap(VelkSound sound);
// Every sound in table order.
std::vector<VelkSound> allVelkSounds();

struct VelkSoundVoiceChoice {
    QString voice;
    QString label;
};
// The voices the settings screens offer, in this order.
const std::vector<VelkSoundVoiceChoice>& velkSoundVoices();
bool isVelkSoundVoice(const QString& voice);

} // namespace velk::workspace
