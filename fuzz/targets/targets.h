#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Entry functions of the fuzz targets: each feeds one input to a reader of
// untrusted input and checks that reader's documented rules. A broken rule
// throws RuleViolation; only the reader's documented error types are caught,
// so any other exception escapes as a finding too.
namespace velk::fuzz {

class RuleViolation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

int json(const std::uint8_t* data, std::size_t size);
int cookies(const std::uint8_t* data, std::size_t size);
int updateFeed(const std::uint8_t* data, std::size_t size);
int savedReadViews(const std::uint8_t* data, std::size_t size);
int quoteTimes(const std::uint8_t* data, std::size_t size);
int sessionRecords(const std::uint8_t* data, std::size_t size);
int accountReaders(const std::uint8_t* data, std::size_t size);
int commandHub(const std::uint8_t* data, std::size_t size);
int quoteHub(const std::uint8_t* data, std::size_t size);
int chartDocuments(const std::uint8_t* data, std::size_t size);
int gatewayAdmission(const std::uint8_t* data, std::size_t size);
int marketDrawings(const std::uint8_t* data, std::size_t size);
int chartArchiveIndex(const std::uint8_t* data, std::size_t size);
int botSettings(const std::uint8_t* data, std::size_t size);
int chartSettings(const std::uint8_t* data, std::size_t size);
int feedAnswers(const std::uint8_t* data, std::size_t size);
int orderFlowPayloads(const std::uint8_t* data, std::size_t size);
int orderFlowLayout(const std::uint8_t* data, std::size_t size);
int orderFlowFrames(const std::uint8_t* data, std::size_t size);
int setupPath(const std::uint8_t* data, std::size_t size);
int researchRecords(const std::uint8_t* data, std::size_t size);
int accountOverview(const std::uint8_t* data, std::size_t size);
int orderFlowStrongLevels(const std::uint8_t* data, std::size_t size);
int traderCards(const std::uint8_t* data, std::size_t size);
// The news calendar reply: caps, order and the rules of its figures and notes.
int smartCalendar(const std::uint8_t* data, std::size_t size);
int feedCards(const std::uint8_t* data, std::size_t size);
int chatGifs(const std::uint8_t* data, std::size_t size);
int feedMedia(const std::uint8_t* data, std::size_t size);
int mp4Boxes(const std::uint8_t* data, std::size_t size);
int feedReplyMedia(const std::uint8_t* data, std::size_t size);
int feedStories(const std::uint8_t* data, std::size_t size);
int academyItems(const std::uint8_t* data, std::size_t size);
int fundView(const std::uint8_t* data, std::size_t size);
int chatReaders(const std::uint8_t* data, std::size_t size);
// The installer's seal: its manifest, untrusted until its signature verifies, and the
// check of whole bundles made, sealed and changed on disk.
int installerManifest(const std::uint8_t* data, std::size_t size);
int affiliates(const std::uint8_t* data, std::size_t size);
// The mentions of a post or reply and the runs of its words.
int feedWords(const std::uint8_t* data, std::size_t size);
// Trader briefs, the trading snapshot, the terminal's indicators and view
// cache, premium exits, quick-trade targets, the day review, decorations and
// the device preferences and the selected account.
int workspaceReaders(const std::uint8_t* data, std::size_t size);
// Stored studies and plot styles, chart alert results and replay candles.
int chartStudies(const std::uint8_t* data, std::size_t size);
// Sign-in settings, the verification page's rules and the transport's rules.
int signInRules(const std::uint8_t* data, std::size_t size);
// Replies fetched ahead of their request while a session is restored.
int earlyReads(const std::uint8_t* data, std::size_t size);
// Set-up progress, replay reports, the saved account choice, the shipped configuration.
int setupReplies(const std::uint8_t* data, std::size_t size);
// The member's activity feed as polled.
int memberActivity(const std::uint8_t* data, std::size_t size);
// The desktop program's local sockets: the installer's control socket and the
// single-instance hand-over (ui_targets/).
int hostSockets(const std::uint8_t* data, std::size_t size);
// Calls over the window channel to both of its sides (ui_targets/).
int windowChannel(const std::uint8_t* data, std::size_t size);
// Maker overlays, company panes, broker positions and captions of a chart
// payload (ui_targets/).
int chartPayloads(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name; // the folder of its corpus and regressions
    Entry entry;
};

inline const std::vector<Target>& targets()
{
    static const std::vector<Target> all = {
        {"json", &json},
        {"cookies", &cookies},
        {"update_feed", &updateFeed},
        {"saved_read_views", &savedReadViews},
        {"quote_times", &quoteTimes},
        {"session_records", &sessionRecords},
        {"account_readers", &accountReaders},
        {"command_hub", &commandHub},
        {"quote_hub", &quoteHub},
        {"chart_documents", &chartDocuments},
        {"gateway_admission", &gatewayAdmission},
        {"market_drawings", &marketDrawings},
        {"chart_archive_index", &chartArchiveIndex},
        {"bot_settings", &botSettings},
        {"chart_settings", &chartSettings},
        {"feed_answers", &feedAnswers},
        {"order_flow_payloads", &orderFlowPayloads},
        {"order_flow_layout", &orderFlowLayout},
        {"order_flow_frames", &orderFlowFrames},
        {"setup_path", &setupPath},
        {"research_records", &researchRecords},
        {"account_overview", &accountOverview},
        {"order_flow_strong_levels", &orderFlowStrongLevels},
        {"trader_cards", &traderCards},
        {"smart_calendar", &smartCalendar},
        {"feed_cards", &feedCards},
        {"chat_gifs", &chatGifs},
        {"feed_media", &feedMedia},
        {"mp4_boxes", &mp4Boxes},
        {"feed_reply_media", &feedReplyMedia},
        {"feed_stories", &feedStories},
        {"academy_items", &academyItems},
        {"fund_view", &fundView},
        {"chat_readers", &chatReaders},
        {"installer_manifest", &installerManifest},
        {"affiliates", &affiliates},
        {"feed_words", &feedWords},
        {"workspace_readers", &workspaceReaders},
        {"chart_studies", &chartStudies},
        {"sign_in_rules", &signInRules},
        {"early_reads", &earlyReads},
        {"setup_replies", &setupReplies},
        {"member_activity", &memberActivity},
        {"host_sockets", &hostSockets},
        {"window_channel", &windowChannel},
        {"chart_payloads", &chartPayloads},
    };
    return all;
}

inline void require(bool holds, const char* rule)
{
    if (!holds) {
        throw RuleViolation(rule);
    }
}

} // namespace velk::fuzz
