/*
 * Answers each question about a sound from its row in the shared table, so name, clip path, length
 * and gap cannot drift apart. The voice matters only for path and length.
 */
#include "workspace/core/sounds/velk_sound.h"

namespace velk::workspace {

QString velkSoundName(VelkSound sound)
{
    return QString::fromLatin1(velkSoundRow(sound).name);
}

QString velkSoundAsset(VelkSound sound, const QString& voice)
{
    return QStringLiteral("sounds/") + (voice == velkVoiceKhmer ? QStringLiteral("km/") : QString())
        + QString::fromLatin1(velkSoundRow(sound).asset) + QStringLiteral(".wav");
}

int velkSoundLength(VelkSound sound, const QString& voice)
{
    const auto& row = velkSoundRow(sound);
    // The same test as in velkSoundAsset, so the length belongs to the clip that is played.
    return voice == velkVoiceKhmer ? row.khmerLengthMs : row.englishLengthMs;
}

int velkSoundMinimumGap(VelkSound sound)
{
    return velkSoundRow(sound).minimumGapMs;
}

std::vector<VelkSound> allVelkSounds()
{
    std::vector<VelkSound> sounds;
    for (const auto& row : velkSoundTable) {
        sounds.push_back(row.sound);
    }
    return sounds;
}

const std::vector<VelkSoundVoiceChoice>& velkSoundVoices()
{
    // Built on the first call and kept, so the returned reference stays valid. isVelkSoundVoice
    // lists the same codes separately.
    static const std::vector<VelkSoundVoiceChoice> voices{
        {velkVoiceEnglish, QStringLiteral("English")},
        {velkVoiceKhmer, QStringLiteral("\u1781\u17d2\u1798\u17c2\u179a")},
    };
    return voices;
}

bool isVelkSoundVoice(const QString& voice)
{
    return voice == velkVoiceEnglish || voice == velkVoiceKhmer;
}

} // namespace velk::workspace
