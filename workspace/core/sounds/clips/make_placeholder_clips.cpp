// Writes the placeholder clips that stand in for the recorded voices: one WAV
// file per sound and voice, each exactly as long as the table says, because the
// player waits that long after starting a clip before the next one may start.
//
// usage: velk_make_sound_clips <output folder>
//   writes <output folder>/sounds/<asset>.wav and <output folder>/sounds/km/<asset>.wav

#include "workspace/core/sounds/velk_sound_table.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int sampleRate = 16000;
constexpr double pi = 3.14159265358979323846;

void putLe(std::vector<char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A short soft chime per sound: the notes differ between sounds so that each
// placeholder is recognisable, and between voices by pitch; silence fills the
// rest of the clip's length.
std::vector<std::int16_t> chime(int soundIndex, bool khmer, int lengthMs)
{
    const int total = lengthMs * sampleRate / 1000;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(total), 0);
    static constexpr double baseNotes[] = {659.25, 587.33, 523.25, 783.99, 392.00, 880.00};
    const double base = baseNotes[soundIndex] * (khmer ? 1.122 : 1.0);
    const double steps[] = {1.0, soundIndex == 4 ? 0.8409 : 1.2599};
    const int noteLength = std::min(total / 2, sampleRate * 280 / 1000);
    for (int note = 0; note < 2; ++note) {
        const double frequency = base * steps[note];
        const int start = note * noteLength;
        for (int i = 0; i < noteLength && start + i < total; ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            const double attack = std::min(1.0, i / (0.01 * sampleRate));
            const double envelope = attack * std::exp(-t * 9.0);
            const double value = envelope * (0.8 * std::sin(2 * pi * frequency * t)
                                             + 0.2 * std::sin(4 * pi * frequency * t));
            samples[static_cast<std::size_t>(start + i)] = static_cast<std::int16_t>(value * 9000.0);
        }
    }
    return samples;
}

bool writeClip(const std::filesystem::path& path, const std::vector<std::int16_t>& samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<char> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    putLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4);          // format chunk size
    putLe(out, 1, 2);           // PCM
    putLe(out, 1, 2);           // mono
    putLe(out, sampleRate, 4);
    putLe(out, sampleRate * 2, 4); // bytes per second
    putLe(out, 2, 2);           // bytes per frame
    putLe(out, 16, 2);          // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, dataBytes, 4);
    for (std::int16_t sample : samples) {
        putLe(out, static_cast<std::uint16_t>(sample), 2);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = std::filesystem::path(argv[1]) / "sounds";
    std::error_code error;
    std::filesystem::create_directories(root / "km", error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", root.string().c_str(), error.message().c_str());
        return 1;
    }
    int index = 0;
    for (const auto& row : velk::workspace::velkSoundTable) {
        const std::string file = std::string(row.asset) + ".wav";
        if (!writeClip(root / file, chime(index, false, row.englishLengthMs))
            || !writeClip(root / "km" / file, chime(index, true, row.khmerLengthMs))) {
            std::fprintf(stderr, "cannot write the clips of %s\n", row.asset);
            return 1;
        }
        ++index;
    }
    return 0;
}
