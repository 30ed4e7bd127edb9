#pragma once

// The sound table without any Qt type, so that the build-time tool that makes
// the clips reads the very lengths the player waits for.

#include <array>

namespace velk::workspace {

// Declaration order is the table order; values index `velkSoundTable`.
enum class VelkSound {
    notification,
    message,
    orderFilled,
    tradeWon,
    tradeLost,
    alert,
};

struct VelkSoundRow {
    VelkSound sound;
    const char* name;      // the value's own name, used in player ids
    const char* asset;     // file name of the clip without folder or extension
    int englishLengthMs;
    int khmerLengthMs;
    int minimumGapMs;      // 0: never held back
};

inline constexpr std::array<VelkSoundRow, 6> velkSoundTable{{
    {VelkSound::notification, "notification", "notification", 1300, 1200, 6000},
    {VelkSound::message, "message", "message", 1000, 850, 10000},
    {VelkSound::orderFilled, "orderFilled", "order-filled", 1100, 1300, 0},
    {VelkSound::tradeWon, "tradeWon", "trade-won", 2350, 1750, 0},
    {VelkSound::tradeLost, "tradeLost", "trade-lost", 2450, 1650, 0},
    {VelkSound::alert, "alert", "alert", 900, 1350, 0},
}};

constexpr const VelkSoundRow& velkSoundRow(VelkSound sound)
{
    return velkSoundTable[static_cast<std::size_t>(sound)];
}

} // namespace velk::workspace
