/*
 * Cuts a settings map down to a fixed list of keys by walking the input once and copying the
 * entries whose key is listed. A listed key that the input lacks is not added.
 */
#include "workspace/core/research/sideway_dashboard.h"

#include <array>
#include <string_view>

namespace velk::workspace {

namespace {

constexpr std::array<std::string_view, 34> sidewayDashboardKeys{
    "sc_on",        "sc_move",      "sc_move_bars", "sc_slow",      "sc_quiet",    "sc_life",     "sc_share",
    "sc_near",      "sc_rest",      "sc_zones",     "useAdxModule", "i_adx_len",   "i_adx_smo",   "i_adx_peak",
    "i_adx_flat",   "i_peak_ttl",   "i_grid_mins",  "i_wh_enable",  "i_wh_start_h", "i_wh_start_m", "i_wh_end_h",
    "i_wh_end_m",   "i_wh_buffer",  "i_adr_on",     "i_adr_days",   "i_adr_rule",  "i_adr_gate",  "i_adr_exit",
    "i_adr_stop",   "i_dash_on",    "i_dash_pos",   "i_dash_size",  "tfMode",      "customTF",
};

bool isSidewayDashboardKey(std::string_view key)
{
    // The match is exact and case-sensitive, and a plain scan is enough for so short a list.
    for (std::string_view kept : sidewayDashboardKeys) {
        if (kept == key) {
            return true;
        }
    }
    return false;
}

} // namespace

Json sidewayDashboardSettings(const Json& settings)
{
    // Starting from an object and not from null keeps the result a map even when nothing is
    // copied.
    Json kept = Json::object();
    if (!settings.is_object()) {
        return kept;
    }
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (isSidewayDashboardKey(it.key())) {
            kept[it.key()] = it.value();
        }
    }
    return kept;
}

} // namespace velk::workspace
