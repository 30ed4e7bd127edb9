// Writes the sound clips: one WAV file per sound and voice, each exactly as
// long as the table says, because the player waits that long after starting a
// clip before the next one may start.
//
// The recorded voices are not ours to ship. Where a speech synthesizer speaks
// a voice, that voice's clips are its spoken words; Debian's synthesizer has
// no Khmer voice, so the Khmer clips stay short chimes.
//
// usage: velk_make_sound_clips <output folder> [<espeak-ng program>]
//   writes <output folder>/sounds/<asset>.wav and <output folder>/sounds/km/<asset>.wav;
//   without a synthesizer the English clips are chimes too.

#include "workspace/core/sounds/velk_sound_table.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int chimeRate = 16000;
constexpr double pi = 3.14159265358979323846;

struct Clip {
    int rate = chimeRate;
    std::vector<std::int16_t> samples;
};

// What each English clip says, in table order.
constexpr const char* spokenWords[] = {"New notification", "New message", "Order filled",
                                       "Trade won",        "Trade lost",  "Alert"};
static_assert(std::size(spokenWords) == velk::workspace::velkSoundTable.size());

// The words end this long before the clip does, so that the last of a voice
// is never cut by the next sound.
constexpr int spokenTailMs = 60;
constexpr int spokenPeak = 14000;

void putLe(std::vector<char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

std::uint32_t getLe(const std::vector<char>& in, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint32_t(static_cast<unsigned char>(in[at + std::size_t(i)])) << (8 * i);
    }
    return value;
}

// A short soft chime per sound: the notes differ between sounds so that each
// is recognisable, and between voices by pitch; silence fills the rest of the
// clip's length.
Clip chime(int soundIndex, bool khmer, int lengthMs)
{
    const int total = lengthMs * chimeRate / 1000;
    Clip clip;
    clip.samples.assign(static_cast<std::size_t>(total), 0);
    static constexpr double baseNotes[] = {659.25, 587.33, 523.25, 783.99, 392.00, 880.00};
    const double base = baseNotes[soundIndex] * (khmer ? 1.122 : 1.0);
    const double steps[] = {1.0, soundIndex == 4 ? 0.8409 : 1.2599};
    const int noteLength = std::min(total / 2, chimeRate * 280 / 1000);
    for (int note = 0; note < 2; ++note) {
        const double frequency = base * steps[note];
        const int start = note * noteLength;
        for (int i = 0; i < noteLength && start + i < total; ++i) {
            const double t = static_cast<double>(i) / chimeRate;
            const double attack = std::min(1.0, i / (0.01 * chimeRate));
            const double envelope = attack * std::exp(-t * 9.0);
            const double value = envelope * (0.8 * std::sin(2 * pi * frequency * t)
                                             + 0.2 * std::sin(4 * pi * frequency * t));
            clip.samples[static_cast<std::size_t>(start + i)] = static_cast<std::int16_t>(value * 9000.0);
        }
    }
    return clip;
}

// The samples of a 16-bit mono PCM WAV file, as the synthesizer writes it.
std::optional<Clip> readWav(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (in.size() < 12 || std::memcmp(in.data(), "RIFF", 4) != 0 || std::memcmp(in.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    Clip clip;
    bool format = false;
    for (std::size_t at = 12; at + 8 <= in.size();) {
        const std::uint32_t size = getLe(in, at + 4, 4);
        const std::size_t body = at + 8;
        // The synthesizer writes to a file it cannot seek back in as a stream,
        // so a data size may be a placeholder: take what is there.
        const std::size_t end = std::min(in.size(), body + std::size_t(size));
        if (std::memcmp(in.data() + at, "fmt ", 4) == 0 && end - body >= 16) {
            if (getLe(in, body, 2) != 1 || getLe(in, body + 2, 2) != 1 || getLe(in, body + 14, 2) != 16) {
                return std::nullopt;
            }
            clip.rate = int(getLe(in, body + 4, 4));
            format = true;
        } else if (std::memcmp(in.data() + at, "data", 4) == 0 && format) {
            for (std::size_t i = body; i + 1 < end; i += 2) {
                clip.samples.push_back(static_cast<std::int16_t>(getLe(in, i, 2)));
            }
            return clip.rate > 0 ? std::optional<Clip>(clip) : std::nullopt;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// The synthesizer's leading and trailing silence taken off.
void trimSilence(Clip& clip)
{
    const auto loud = [](std::int16_t sample) { return std::abs(int(sample)) > 300; };
    const auto first = std::find_if(clip.samples.begin(), clip.samples.end(), loud);
    const auto last = std::find_if(clip.samples.rbegin(), clip.samples.rend(), loud).base();
    if (first >= last) {
        clip.samples.clear();
        return;
    }
    clip.samples = std::vector<std::int16_t>(first, last);
}

// The synthesizer's rate moved to the chimes' one, where every millisecond is
// a whole number of samples, as the player's lengths are. Speech has little
// above 8 kHz; a running mean of two before the linear steps keeps what there
// is from folding back.
Clip resampled(const Clip& clip)
{
    if (clip.rate == chimeRate || clip.samples.size() < 2) {
        return clip;
    }
    std::vector<double> smooth(clip.samples.size());
    for (std::size_t i = 0; i < smooth.size(); ++i) {
        smooth[i] = 0.5 * (clip.samples[i] + clip.samples[i + 1 < smooth.size() ? i + 1 : i]);
    }
    Clip out;
    const double step = double(clip.rate) / chimeRate;
    const auto count = std::size_t(double(smooth.size() - 1) / step);
    out.samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double at = double(i) * step;
        const auto left = std::size_t(at);
        const double part = at - double(left);
        const double value = smooth[left] * (1 - part) + smooth[std::min(left + 1, smooth.size() - 1)] * part;
        out.samples.push_back(static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0)));
    }
    return out;
}

std::optional<Clip> synthesize(const std::string& program, const std::string& words, int wordsPerMinute,
                               const std::filesystem::path& scratch)
{
    const std::string speed = std::to_string(wordsPerMinute);
    const std::string out = scratch.string();
    // No shell between the tool and the synthesizer: the words are its argument.
    std::vector<std::string> arguments{program, "-v", "en-us", "-s", speed, "-w", out, words};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    std::optional<Clip> clip = readWav(scratch);
    if (!clip) {
        return std::nullopt;
    }
    trimSilence(*clip);
    return resampled(*clip);
}

// The words spoken at the usual pace, or faster until they end within the
// clip's length; a short fade in and out keeps the edges from clicking.
std::optional<Clip> spoken(const std::string& program, const char* words, int lengthMs,
                           const std::filesystem::path& scratch)
{
    for (int wordsPerMinute = 165; wordsPerMinute <= 330; wordsPerMinute += 15) {
        std::optional<Clip> clip = synthesize(program, words, wordsPerMinute, scratch);
        if (!clip || clip->samples.empty()) {
            return std::nullopt;
        }
        const std::size_t room = std::size_t(std::int64_t(lengthMs - spokenTailMs) * clip->rate / 1000);
        if (clip->samples.size() > room) {
            continue;
        }
        // Every spoken clip at one loudness, a little above the chimes'.
        int peak = 1;
        for (std::int16_t sample : clip->samples) {
            peak = std::max(peak, std::abs(int(sample)));
        }
        for (std::int16_t& sample : clip->samples) {
            sample = static_cast<std::int16_t>(sample * spokenPeak / peak);
        }
        const std::size_t fade = std::min(clip->samples.size() / 2, std::size_t(clip->rate / 200));
        for (std::size_t i = 0; i < fade; ++i) {
            const double gain = double(i) / double(fade);
            clip->samples[i] = static_cast<std::int16_t>(clip->samples[i] * gain);
            std::int16_t& tail = clip->samples[clip->samples.size() - 1 - i];
            tail = static_cast<std::int16_t>(tail * gain);
        }
        clip->samples.resize(std::size_t(std::int64_t(lengthMs) * clip->rate / 1000), 0);
        return clip;
    }
    return std::nullopt;
}

bool writeClip(const std::filesystem::path& path, const Clip& clip)
{
    const auto dataBytes = static_cast<std::uint32_t>(clip.samples.size() * 2);
    const auto rate = static_cast<std::uint32_t>(clip.rate);
    std::vector<char> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    putLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4); // format chunk size
    putLe(out, 1, 2);  // PCM
    putLe(out, 1, 2);  // mono
    putLe(out, rate, 4);
    putLe(out, rate * 2, 4); // bytes per second
    putLe(out, 2, 2);        // bytes per frame
    putLe(out, 16, 2);       // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, dataBytes, 4);
    for (std::int16_t sample : clip.samples) {
        putLe(out, static_cast<std::uint16_t>(sample), 2);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> [<espeak-ng program>]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = std::filesystem::path(argv[1]) / "sounds";
    const std::string synthesizer = argc == 3 ? argv[2] : "";
    std::error_code error;
    std::filesystem::create_directories(root / "km", error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", root.string().c_str(), error.message().c_str());
        return 1;
    }
    const std::filesystem::path scratch = root / "speaking.wav";
    int index = 0;
    for (const auto& row : velk::workspace::velkSoundTable) {
        const std::string file = std::string(row.asset) + ".wav";
        std::optional<Clip> english;
        if (!synthesizer.empty()) {
            english = spoken(synthesizer, spokenWords[index], row.englishLengthMs, scratch);
            if (!english) {
                // A synthesizer that was asked for and fails must not leave chimes behind unnoticed.
                std::fprintf(stderr, "%s could not speak \"%s\" within %d ms\n", synthesizer.c_str(),
                             spokenWords[index], row.englishLengthMs);
                return 1;
            }
        }
        if (!writeClip(root / file, english ? *english : chime(index, false, row.englishLengthMs))
            || !writeClip(root / "km" / file, chime(index, true, row.khmerLengthMs))) {
            std::fprintf(stderr, "cannot write the clips of %s\n", row.asset);
            return 1;
        }
        ++index;
    }
    std::filesystem::remove(scratch, error);
    return 0;
}
