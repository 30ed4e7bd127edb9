#pragma once

// The words, flags and explanations that every bot screen shows for the
// bots payload of GET /api/bots, and the identities of the member's bot
// commands and other risky requests. Pure functions of their arguments (and
// of the device clock where they say so); none of them fails on any JSON.

#include "workspace/core/models/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace velk::platform {
class Clock;
}

namespace velk::workspace {

// The status word of a hosted bot record (an element of "licenses"), from
// "Running" and "Paused" to "Needs attention" and "Protection only". An
// applied "active" command reads "Running" only while the remote's entry lease
// lies after `clock`'s now.
QString botDisplayStatus(const Json& record, const platform::Clock& clock);

struct BotPower {
    // Installed, paired, connected, no command in flight and not running yet.
    bool canStart = false;
    // Installed and paired, and not paused by an applied command.
    bool on = false;
};
BotPower botPower(const Json& record, const platform::Clock& clock);

// The connector view of a suite record (an element of "suites").
struct SuiteDisplay {
    bool needsAttention = false;
    bool online = false;
    QString attentionText;
    QString connectorLabel;
    QString headline;
};
SuiteDisplay suiteDisplay(const Json& suite, const platform::Clock& clock);

// The status line of one module of the suite. `tessary` is the Tessary
// payload and is read only for the module "tessary".
QString suiteModuleStatus(const Json& suite, const QString& botId, const platform::Clock& clock,
                          const Json& tessary = Json::object());

// Why MT5 refused the suite's last change, worded to sit inside parentheses
// of the caller's sentence ("trades were open", "no reason given").
QString suiteRefusalText(const Json& suite);
// The suite's last command was rejected for this settings revision.
bool suiteRefusedDraft(const Json& suite, const Json& revision);
// MT5 runs this profile's settings at this revision for the selected module.
bool suiteSettingsConfirmed(const Json& suite, const QString& botId, const QString& profileId,
                            const Json& revision);
// The revision of a resume MT5 applied for this module and profile, while
// the suite holds it in protection; none otherwise.
std::optional<qint64> suiteAppliedResume(const Json& suite, const QString& botId, const QString& profileId);
// The selected module's own open trades and orders, when the suite reports a
// whole count of at least 0.
std::optional<qint64> suiteOwnBook(const Json& suite);
// The Quick Scalp module is selected and its own book can be told apart.
bool suiteOwnTradesOnly(const Json& suite, const QString& botId);
// "1 trade or order", "n trades or orders".
QString openTradesText(qint64 count);

// The settings-confirmation line of the bot page for a record's "remote"
// object and the page's saved draft revision.
QString botSettingsConfirmation(const Json& remote, qint64 savedRevision);

// A new request id: a version 4 UUID made from 16 bytes of the process's
// secure random source, written in lower case as 8-4-4-4-12 hexadecimal
// digits. Every request gets its own; a failed request that the member
// repeats exactly may keep the one it was sent with.
QString commandId();

using CommandIdBytes = std::array<std::uint8_t, 16>;
// The UUID text of 16 bytes, with the version and variant bits set.
QString commandIdFromBytes(CommandIdBytes bytes);

// Tests only: every later commandId draws its bytes from `source` instead of
// the secure source, until resetCommandIdSourceForTests.
void setCommandIdSourceForTests(std::function<CommandIdBytes()> source);
void resetCommandIdSourceForTests();

} // namespace velk::workspace
