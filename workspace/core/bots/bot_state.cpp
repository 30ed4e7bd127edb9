/*
 * Turns the loosely typed JSON of bot and suite records into the words and flags a screen shows.
 * The status methods are ladders of tests in which the first match returns, so the order of the
 * tests is itself the rule for which condition outranks another. botPower builds on
 * botDisplayStatus, and suiteModuleStatus on suiteDisplay, which keeps their answers in step with
 * each other. The command ids at the end stand apart: commandId takes 16 bytes from one
 * process-wide source and has commandIdFromBytes format them. That source is the only state kept
 * here between calls.
 */
#include "workspace/core/bots/bot_state.h"

#include "workspace/core/bots/tessary_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>

namespace velk::workspace {

namespace {

// Both values are numbers of equal value (2 equals 2.0).
bool botStateSameNumber(const Json& a, const Json& b)
{
    // The type tests come first so that two nulls, or two equal texts, do not count as the same
    // revision.
    return a.is_number() && b.is_number() && models::sameJson(a, b);
}

// False for a value that is not text. The type test must stay in front, because get_ref throws
// when the value holds another type.
bool botStateTextIs(const Json& value, const QString& text)
{
    return value.is_string() && models::qText(value.get_ref<const std::string&>()) == text;
}

// A non-empty text of the value, else empty.
QString botStateText(const Json& value)
{
    return models::textValue(value, QString());
}

// A command is in flight until it is applied, rejected or expired; a missing status does not count
// as in flight.
bool botStateInFlight(const Json& status)
{
    return models::isText(status, "requested") || models::isText(status, "delivered");
}

// A whole number text of a real number, its fraction dropped.
QString botStateWholeText(double value)
{
    // Drops the fraction toward zero, so 2.9 prints "2" and -2.9 prints "-2".
    const double whole = std::trunc(value);
    // The bounds lie just inside the range of a 64-bit integer (about 9.22e18), since converting a
    // larger double is undefined. NaN fails both comparisons and so also takes the floating-point
    // path below.
    if (whole > -9.0e18 && whole < 9.0e18) {
        return QString::number(qint64(whole));
    }
    return QString::number(whole, 'f', 0);
}

// Where the identities' bytes come from: the system's secure source unless a
// test put its own in place.
std::function<CommandIdBytes()>& botStateCommandIdSource()
{
    // Built on first use and handed out by reference, so the two test hooks change the same object
    // that commandId reads. An empty function stands for the system's secure source.
    static std::function<CommandIdBytes()> source;
    return source;
}

} // namespace

QString botDisplayStatus(const Json& record, const platform::Clock& clock)
{
    // Without remote control the record's own state is all there is to go by, and anything but
    // "running" or "enabled" reads as "Paused", a missing state included.
    if (!models::isTrue(record, "remoteEnabled")) {
        const Json& state = models::field(record, "state");
        return models::isText(state, "running") || models::isText(state, "enabled") ? QStringLiteral("Running") : QStringLiteral("Paused");
    }
    // Installation phases are tested before the remote, so a bot being removed or reinstalled
    // shows that even while it is still paired and connected.
    const Json& phase = models::field(models::field(record, "installation"), "phase");
    if (models::isText(phase, "removing")) {
        return QStringLiteral("Removing");
    }
    if (models::isText(phase, "queued")) {
        return QStringLiteral("Queued");
    }
    if (models::isText(phase, "installing")) {
        return QStringLiteral("Installing");
    }
    const Json& remote = models::field(record, "remote");
    // Tested before pairing; otherwise a removed bot that is no longer paired would read "Not
    // installed".
    if (models::isTrue(remote, "disabled") || models::isText(phase, "removed")) {
        return QStringLiteral("Removed");
    }
    if (!models::isTrue(remote, "paired")) {
        return QStringLiteral("Not installed");
    }
    const Json& command = models::field(remote, "command");
    const Json& status = models::field(command, "status");
    const Json& mode = models::field(command, "mode");
    // While a command waits for its result, the word names the change asked for, not the mode the
    // bot is in now. A mode other than "active" or "paused", or none, reads "Pausing entries".
    if (botStateInFlight(status)) {
        if (models::isText(mode, "active")) {
            return QStringLiteral("Starting");
        }
        return models::isText(mode, "paused") ? QStringLiteral("Stopping") : QStringLiteral("Pausing entries");
    }
    // The outcomes "rejected" and "expired" outrank the connection, so a bot that went offline
    // after refusing a command still shows that it needs attention.
    if (models::isText(status, "rejected")) {
        return QStringLiteral("Needs attention");
    }
    if (models::isText(status, "expired")) {
        return QStringLiteral("Unconfirmed");
    }
    const bool connected = models::isTrue(remote, "connected");
    // A confirmed pause also outranks the connection: a disconnected bot stays "Paused". The trade
    // engine is the exception, as its word depends on the connection alone once the pause is
    // applied.
    if (models::isText(status, "applied") && models::isText(mode, "paused")) {
        if (!models::isText(models::field(record, "botId"), "velk-trade-engine")) {
            return QStringLiteral("Paused");
        }
        return connected ? QStringLiteral("Engine online") : QStringLiteral("Offline");
    }
    if (!connected) {
        return QStringLiteral("Offline");
    }
    // Reached only when connected with no command in flight, rejected or expired, so this covers a
    // missing or unknown status.
    if (!models::isText(status, "applied")) {
        return QStringLiteral("Awaiting Bot");
    }
    if (models::isText(mode, "protect")) {
        return QStringLiteral("Protection only");
    }
    // The lease must lie strictly after now: with now at 1000, a lease of 1000 has run out and
    // 1001 still counts. An "active" command without a valid lease falls through to "Protection
    // only".
    const std::optional<double> lease = models::number(remote, "entryLeaseUntil");
    if (models::isText(mode, "active") && lease && *lease > double(clock.nowMillis())) {
        return QStringLiteral("Running");
    }
    return QStringLiteral("Protection only");
}

// The two flags are independent. A connected bot under an applied "protect" command has both: it
// is on, and it can be started.
BotPower botPower(const Json& record, const platform::Clock& clock)
{
    const Json& remote = models::field(record, "remote");
    const Json& command = models::field(remote, "command");
    // All three are needed, so a paired bot whose installation is still queued offers no start and
    // does not count as on.
    const bool ready = models::isTrue(remote, "paired") && !models::isTrue(remote, "disabled")
                       && models::isText(models::field(models::field(record, "installation"), "phase"), "ready");
    const bool pending = botStateInFlight(models::field(command, "status"));
    BotPower power;
    // Asking botDisplayStatus rather than the command's mode means that an active bot whose entry
    // lease has run out can be started again.
    power.canStart = ready && models::isTrue(remote, "connected") && !pending
                     && botDisplayStatus(record, clock) != QLatin1String("Running");
    // Only an applied "paused" turns this off. A stop that is still in flight, or was rejected,
    // leaves the bot on.
    power.on = ready && !(models::isText(models::field(command, "status"), "applied") && models::isText(models::field(command, "mode"), "paused"));
    return power;
}

// The order matters: online is settled first, needsAttention depends on it, and the headline and
// connector label depend on both. attentionText gets a sentence in every case, so needsAttention
// has to be checked before showing it.
SuiteDisplay suiteDisplay(const Json& suite, const platform::Clock& clock)
{
    SuiteDisplay view;
    const Json& connected = models::field(suite, "connected");
    // A boolean "connected" decides alone, so false wins even over "ready" true. Without one,
    // "ready" is enough, and an installed suite is judged by when it was last seen.
    if (connected.is_boolean()) {
        view.online = connected.get<bool>();
    } else if (models::isTrue(suite, "ready")) {
        view.online = true;
    } else if (models::isTrue(suite, "installed")) {
        const double now = double(clock.nowMillis());
        // A missing time counts as 0, which is far outside the window below on a real clock.
        const double lastSeen = models::number(suite, "lastSeen").value_or(0);
        // The window is open at the old end and allows the service's clock to run 5 seconds ahead.
        // With now at 100000, a lastSeen of 70000 is offline, 70001 is online, and 105000 is the
        // latest that still counts.
        view.online = lastSeen > now - 30'000 && lastSeen <= now + 5'000;
    }
    const Json& healthy = models::field(suite, "healthy");
    // An offline suite does not ask for attention. Only an explicit false for "healthy" counts as
    // unhealthy; a missing value does not.
    view.needsAttention
        = view.online && ((healthy.is_boolean() && !healthy.get<bool>()) || models::isText(models::field(suite, "mode"), "protect"));

    // The suite's native reason comes first and the last command's reason only fills in for it.
    // suiteRefusalText uses the opposite order.
    QString reason = botStateText(models::field(suite, "nativeReason"));
    if (reason.isEmpty()) {
        reason = botStateText(models::field(models::field(suite, "command"), "reason"));
    }
    if (reason == QLatin1String("ENTRY_AUTHORITY_REQUIRED")) {
        view.attentionText = QStringLiteral("New entries need a fresh Start review. Existing protection remains on; "
                                            "review the confirmed settings before resuming.");
    } else if (reason == QLatin1String("SEMI_ENTRY_AWAITING_BROKER")) {
        view.attentionText = QStringLiteral("An earlier entry needs its broker result verified. New entries are held "
                                            "to prevent duplicate orders. Review the current broker positions.");
    } else if (reason == QLatin1String("SEMI_RECEIPT_STORAGE_UNAVAILABLE")) {
        view.attentionText = QStringLiteral("The Bot could not safely save an execution receipt. New entries are "
                                            "held; review the current broker positions.");
    } else if (models::isText(models::field(suite, "mode"), "protect")) {
        view.attentionText = QStringLiteral("New entries are paused. Existing protection remains on; review the Bot "
                                            "status before starting again.");
    } else {
        view.attentionText = QStringLiteral("The connected Bot needs attention. New entries remain blocked until its "
                                            "execution status is verified.");
    }

    if (view.needsAttention) {
        view.headline = QStringLiteral("Entries paused · needs attention");
    } else if (models::isTrue(suite, "installed")) {
        view.headline = QStringLiteral("Your Bots are installed");
    } else {
        view.headline = QStringLiteral("Connecting your Bot suite");
    }

    if (!view.online) {
        view.connectorLabel = QStringLiteral("Reconnecting connector");
    } else if (view.needsAttention) {
        view.connectorLabel = QStringLiteral("Connected · needs attention");
    } else {
        view.connectorLabel = QStringLiteral("Connector online");
    }
    return view;
}

QString suiteModuleStatus(const Json& suite, const QString& botId, const platform::Clock& clock, const Json& tessary)
{
    // A module that is not selected gets no further tests, because the fields read below describe
    // the suite as a whole and so apply to its selected module.
    if (!botStateTextIs(models::field(suite, "selected"), botId)) {
        return QStringLiteral("Installed · inactive");
    }
    // Stop and pending states come before the connector view, so a stop in trouble stays visible
    // while the connector is reconnecting.
    if (models::isText(models::field(models::field(suite, "stop"), "status"), "needs_attention")) {
        return QStringLiteral("Stop needs attention");
    }
    if (models::isText(models::field(suite, "mode"), "stopping")) {
        return QStringLiteral("Stopping…");
    }
    if (models::isTrue(suite, "pending")) {
        return QStringLiteral("Confirming…");
    }
    const SuiteDisplay view = suiteDisplay(suite, clock);
    if (!view.online) {
        return QStringLiteral("Reconnecting connector");
    }
    if (view.needsAttention) {
        return QStringLiteral("Selected · needs attention");
    }
    if (botId == QLatin1String("velk-trade-engine")) {
        return models::isTrue(suite, "ready") ? QStringLiteral("Engine online") : QStringLiteral("Checking engine…");
    }
    if (botId != QLatin1String("tessary")) {
        // The mode as the service sent it; a mode that is not text prints nothing.
        return QStringLiteral("Selected · ") + botStateText(models::field(suite, "mode"));
    }
    // The label is matched by its exact text, so a change of wording in tessaryEntryLabel must be
    // repeated here; an unmatched label falls to "Checking strategy status…".
    const QString label = tessaryEntryLabel(models::object(tessary));
    if (label == QLatin1String("AUTO ON")) {
        return QStringLiteral("Selected · auto trading on");
    }
    if (label == QLatin1String("PAUSED")) {
        return QStringLiteral("Selected · paused");
    }
    if (label == QLatin1String("NEEDS ATTENTION")) {
        return QStringLiteral("Selected · needs attention");
    }
    if (label == QLatin1String("CONFIRMING")) {
        return QStringLiteral("Confirming strategy status…");
    }
    if (label == QLatin1String("SET UP")) {
        return QStringLiteral("Review strategy setup");
    }
    return QStringLiteral("Checking strategy status…");
}

QString suiteRefusalText(const Json& suite)
{
    // The command's own reason comes first, since the question is why that command was refused;
    // the native reason serves only when the command gives none.
    QString reason = botStateText(models::field(models::field(suite, "command"), "reason"));
    if (reason.isEmpty()) {
        reason = botStateText(models::field(suite, "nativeReason"));
    }
    if (reason == QLatin1String("ACCOUNT_NOT_FLAT")) {
        return QStringLiteral("trades were open");
    }
    if (reason == QLatin1String("SETTINGS_MODE_CHANGED")) {
        return QStringLiteral("the Bot’s mode changed first");
    }
    if (reason == QLatin1String("RESTART_REQUIRES_START")) {
        return QStringLiteral("MT5 restarted");
    }
    if (reason.isEmpty()) {
        return QStringLiteral("no reason given");
    }
    // A code without its own wording is made readable, for example "MARKET_CLOSED" becomes "market
    // closed".
    return reason.toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
}

bool suiteRefusedDraft(const Json& suite, const Json& revision)
{
    const Json& command = models::field(suite, "command");
    return models::isText(models::field(command, "status"), "rejected") && botStateSameNumber(models::field(command, "revision"), revision);
}

bool suiteSettingsConfirmed(const Json& suite, const QString& botId, const QString& profileId, const Json& revision)
{
    // A pending change makes both ways of confirming below invalid, whatever the last command
    // says.
    if (!botStateTextIs(models::field(suite, "selected"), botId) || models::isTrue(suite, "pending")) {
        return false;
    }
    const Json& command = models::field(suite, "command");
    // First way: the last command itself was applied, for this very profile and revision.
    if (models::isText(models::field(command, "status"), "applied") && botStateTextIs(models::field(command, "profileId"), profileId)
        && botStateSameNumber(models::field(command, "revision"), revision)) {
        return true;
    }
    // MT5 refused a later change and keeps running the confirmed settings.
    const Json& confirmed = models::field(suite, "confirmedSettings");
    // With "ready" true the connector view is online unless a boolean
    // "connected" says otherwise, so no clock is needed.
    const Json& connected = models::field(suite, "connected");
    const bool online = connected.is_boolean() ? connected.get<bool>() : true;
    // Second way, traced: revision 7 is in confirmedSettings and revision 8 was rejected. Asked
    // about 7 this returns true, and asked about 8 it returns false. The suite must also be
    // healthy and hold "protect" mode.
    return models::isTrue(suite, "ready") && models::isTrue(suite, "healthy") && online && models::isText(models::field(suite, "mode"), "protect")
           && models::isText(models::field(command, "status"), "rejected") && botStateTextIs(models::field(confirmed, "product"), botId)
           && botStateTextIs(models::field(confirmed, "profileId"), profileId)
           && botStateSameNumber(models::field(confirmed, "revision"), revision);
}

std::optional<qint64> suiteAppliedResume(const Json& suite, const QString& botId, const QString& profileId)
{
    const Json& resume = models::field(suite, "resumeApplied");
    const Json& revision = models::field(resume, "revision");
    // Only a JSON integer is accepted as the revision, so 2.0 is refused although it equals 2.
    if (!botStateTextIs(models::field(resume, "product"), botId) || !botStateTextIs(models::field(resume, "profileId"), profileId)
        || !revision.is_number_integer() || !botStateTextIs(models::field(suite, "selected"), botId)
        || !models::isText(models::field(suite, "mode"), "protect") || models::isTrue(suite, "pending")) {
        return std::nullopt;
    }
    // The JSON library keeps parsed non-negative integers as unsigned. They are read as such and
    // checked against the signed maximum before the conversion, so 2^63 gives none instead of a
    // negative revision.
    if (revision.is_number_unsigned()) {
        const std::uint64_t value = revision.get<std::uint64_t>();
        if (value < 1 || value > std::uint64_t(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(value);
    }
    // Signed storage holds negative numbers, or integers that code put there from a signed type; 0
    // and below are refused.
    const std::int64_t value = revision.get<std::int64_t>();
    return value >= 1 ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> suiteOwnBook(const Json& suite)
{
    const std::optional<double> count = models::number(suite, "ownBook");
    // Refuses 2.5 and -1. NaN fails the whole-number test because it never equals itself, and the
    // upper bound stops infinity and values too large for the conversion.
    if (!count || *count < 0 || std::trunc(*count) != *count || *count >= 9.0e18) {
        return std::nullopt;
    }
    return qint64(*count);
}

bool suiteOwnTradesOnly(const Json& suite, const QString& botId)
{
    // The optional is tested for presence, not for its value, so a reported count of 0 still means
    // the book can be told apart.
    return botId == QLatin1String("orvane-quick-scalp") && botStateTextIs(models::field(suite, "selected"), botId)
           && (suiteOwnBook(suite) || models::isTrue(suite, "liveSettingsReady"));
}

QString openTradesText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 trade or order") : QString::number(count) + QStringLiteral(" trades or orders");
}

QString botSettingsConfirmation(const Json& remote, qint64 savedRevision)
{
    if (models::isTrue(remote, "disabled")) {
        return QStringLiteral("Bot control access is removed.");
    }
    if (!models::isTrue(remote, "paired")) {
        return QStringLiteral("Install the saved settings with trading paused.");
    }
    const Json& command = models::field(remote, "command");
    const Json& status = models::field(command, "status");
    const QString reason = botStateText(models::field(command, "reason")).trimmed();
    // The space belongs to the reason, so the sentences below read correctly with or without one.
    const QString reasonPart = reason.isEmpty() ? QString() : QLatin1Char(' ') + reason;
    // A mode-only command carries no new settings and so gets its own sentences. It passes on to
    // the revision texts only once it is applied and its settings are confirmed.
    if (models::isTrue(command, "modeOnly")) {
        // Only "paused" is called Stop; any other mode is worded as Pause.
        const QString verb = models::isText(models::field(command, "mode"), "paused") ? QStringLiteral("Stop") : QStringLiteral("Pause");
        if (models::isText(status, "rejected")) {
            return QStringLiteral("MT5 could not confirm ") + verb + QLatin1Char('.') + reasonPart
                   + QStringLiteral(" Settings were not changed by this request.");
        }
        if (models::isText(status, "expired")) {
            return verb + QStringLiteral(" was not confirmed before the request expired. Settings were not changed by "
                                         "this request.");
        }
        if (!models::isText(status, "applied")) {
            return verb + QStringLiteral(" requested. Waiting for MT5; this request does not change settings.");
        }
        if (!models::isTrue(command, "settingsConfirmed")) {
            return QStringLiteral("MT5 confirmed ") + verb
                   + QStringLiteral(". Its retained settings need verification before starting.");
        }
    }
    const std::optional<double> revision = models::number(command, "revision");
    if (!revision) {
        return QStringLiteral("Waiting for the first MT5 settings confirmation.");
    }
    const QString rev = botStateWholeText(*revision);
    if (models::isText(status, "rejected")) {
        return QStringLiteral("MT5 rejected revision ") + rev + QLatin1Char('.') + reasonPart
               + QStringLiteral(" Check the result before sending another change.");
    }
    if (models::isText(status, "expired")) {
        return QStringLiteral("Revision ") + rev
               + QStringLiteral(" was not confirmed before the request expired. Refresh its status before retrying.");
    }
    if (models::isText(status, "applied")) {
        // The revision is compared without its fraction, matching the text in `rev`. MT5 may well
        // have confirmed another revision than the saved draft, and then both numbers are named.
        if (std::trunc(*revision) == double(savedRevision)) {
            return QStringLiteral("MT5 confirmed saved revision ") + rev + QLatin1Char('.');
        }
        return QStringLiteral("MT5 confirmed revision ") + rev + QStringLiteral(". Saved revision ")
               + QString::number(savedRevision) + QStringLiteral(" is not confirmed.");
    }
    if (models::isText(status, "delivered")) {
        return QStringLiteral("MT5 received revision ") + rev + QStringLiteral(". Waiting for it to apply the settings.");
    }
    // The remaining statuses end here, "requested" and a missing one alike.
    return QStringLiteral("Revision ") + rev + QStringLiteral(" is queued. Waiting for MT5 confirmation.");
}

QString commandIdFromBytes(CommandIdBytes bytes)
{
    // The high half of byte 6 becomes 4, the UUID version, and the top two bits of byte 8 become
    // 10, the variant. Bytes of 0xFF turn into 0x4F and 0xBF; the other 122 bits stay as given.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives the groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += QLatin1Char('-');
        }
        // The high half is written first, so 0x4F becomes "4f".
        text += QLatin1Char(digits[bytes[i] >> 4]);
        text += QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return text;
}

QString commandId()
{
    CommandIdBytes bytes{};
    if (const std::function<CommandIdBytes()>& source = botStateCommandIdSource()) {
        bytes = source();
    } else {
        // One generator for the whole process: the operating system's secure source.
        std::array<quint32, 4> words{};
        // Four 32-bit words supply exactly the 128 bits needed.
        QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
        for (int i = 0; i < 16; ++i) {
            // Takes each word apart from its lowest byte up; byte 6, for example, is word 1
            // shifted right by 16.
            bytes[i] = std::uint8_t(words[i / 4] >> ((i % 4) * 8));
        }
    }
    // Bytes from a test source pass through here too, so their ids also carry the version and
    // variant bits.
    return commandIdFromBytes(bytes);
}

void setCommandIdSourceForTests(std::function<CommandIdBytes()> source)
{
    botStateCommandIdSource() = std::move(source);
}

void resetCommandIdSourceForTests()
{
    // Leaves the function empty, which sends commandId back to the system's generator.
    botStateCommandIdSource() = nullptr;
}

} // namespace velk::workspace
