/*
 * Describes how far a bot installation has come as one map holding title, detail, step counts and
 * flags. botSetupProgress does this for a bot's own setup record, accountEngineProgress for an
 * installation that already occupies the account, and both fill the map through
 * botSetupDescription. Each first reduces the service's fields to a few booleans, then picks title
 * and detail in separate if chains where the first match wins. The order of the branches is
 * therefore part of the behaviour. Nothing is stored between calls, apart from the constant step
 * lists.
 */
#include "workspace/core/bots/bot_setup.h"

#include "workspace/core/models/models.h"

namespace velk::workspace {

namespace {

// The total is fixed at 3, so completed must lie between 0 and 3 and steps must hold three labels
// in the order they are reached.
Json botSetupDescription(const QString& title, const QString& detail, int completed, const Json& steps, bool complete,
                         bool working, bool needsAttention, bool canInstall)
{
    Json description = Json::object();
    description["title"] = models::jsonText(title);
    description["detail"] = models::jsonText(detail);
    description["completed"] = completed;
    description["total"] = 3;
    description["steps"] = steps;
    description["complete"] = complete;
    description["working"] = working;
    description["needsAttention"] = needsAttention;
    description["canInstall"] = canInstall;
    return description;
}

// An empty object counts as no data, just like a missing field.
bool botSetupNonEmptyObject(const Json& value)
{
    return value.is_object() && !value.empty();
}

} // namespace

// These codes mean setup is still moving by itself, so the callers do not raise needsAttention for
// them. "account_not_flat" is not among them: it has its own sentence below but still asks for
// attention.
bool botSetupWaiting(const QString& code)
{
    return code == QLatin1String("waiting_fresh_account_data") || code == QLatin1String("waiting_ea_connection")
           || code == QLatin1String("waiting_execution_channel") || code == QLatin1String("preparation_pending");
}

// Any code without a sentence of its own gets the general review text, an empty one too, so
// callers test for an empty code first.
QString botSetupErrorDetail(const QString& code)
{
    if (code == QLatin1String("account_not_flat")) {
        return QStringLiteral("Open positions or pending orders are blocking installation. Your settings are saved. "
                              "Setup resumes after the account is flat.");
    }
    if (code == QLatin1String("waiting_fresh_account_data")) {
        return QStringLiteral("Waiting for fresh account data from MT5. Velk retries automatically; do not submit "
                              "another installation.");
    }
    if (code == QLatin1String("waiting_ea_connection")) {
        return QStringLiteral("The Bot is installed and is connecting to Velk. Waiting for confirmation of your exact "
                              "settings.");
    }
    if (code == QLatin1String("waiting_execution_channel")) {
        return QStringLiteral("The Bot is installed. Verifying its direct trading connection and native engine before "
                              "setup can finish. Velk checks automatically; do not install again.");
    }
    if (code == QLatin1String("preparation_pending")) {
        return QStringLiteral("Your installation request is saved. Velk is preparing its secure connection and will "
                              "retry automatically.");
    }
    return QStringLiteral("Velk needs to review this installation. Your settings and paid slot remain saved.");
}

// A setup description already in the record is returned as it is; otherwise one is derived from
// the draft, installation and remote parts. compatibleReady says the account has a usable engine
// and by itself counts as confirmation.
Json botSetupProgress(const Json& record, bool compatibleReady)
{
    const Json& setup = models::field(record, "setup");
    // With compatibleReady set, the ready-made description is used only if the record also has a
    // non-empty accountInstallation. Without one, the progress is worked out below and comes out
    // as confirmed.
    if (botSetupNonEmptyObject(setup)
        && (!compatibleReady || botSetupNonEmptyObject(models::field(record, "accountInstallation")))) {
        return setup;
    }
    const Json& installation = models::field(record, "installation");
    const Json& remote = models::field(record, "remote");
    const Json& command = models::field(remote, "command");
    const Json& draftRevision = models::field(models::field(record, "draft"), "revision");
    const Json& phase = models::field(installation, "phase");
    const Json& status = models::field(command, "status");

    // A draft counts as saved from revision 1 on; a missing or non-numeric revision reads as 0.
    const bool saved = models::number(draftRevision).value_or(0) > 0;
    const bool removed = models::isTrue(remote, "disabled") || models::isText(phase, "removed") || models::isText(phase, "cancelled");
    // Removal overrides the phase: a remote marked disabled is not in progress even while its
    // phase still says "ready".
    const bool inProgress
        = !removed && (models::isText(phase, "queued") || models::isText(phase, "installing") || models::isText(phase, "ready"));
    // The applied command must carry the draft's current revision. If MT5 applied revision 4 and
    // the draft is now at 5, the setup is not confirmed, since the newest settings have not
    // arrived.
    const bool confirmed = compatibleReady
                           || (inProgress && models::isText(phase, "ready") && models::isTrue(remote, "paired")
                               && models::isTrue(remote, "connected") && models::isText(status, "applied")
                               && models::sameJson(models::field(command, "revision"), draftRevision));
    const QString code = models::textValue(installation, "errorCode", QString());
    const bool refused = models::isText(status, "rejected") || models::isText(status, "expired");
    const bool waiting = botSetupWaiting(code);

    QString title;
    // Confirmation hides whatever code or refusal is still in the record. Below it, the exact
    // waiting codes must come before the general test for a non-empty code, or they would all read
    // "Setup needs attention".
    if (confirmed) {
        title = QStringLiteral("Installed · connected");
    } else if (removed) {
        title = QStringLiteral("Installation removed");
    } else if (refused) {
        title = QStringLiteral("Bot confirmation needs attention");
    } else if (code == QLatin1String("waiting_execution_channel")) {
        title = QStringLiteral("Verifying trading connection");
    } else if (code == QLatin1String("waiting_fresh_account_data")) {
        title = QStringLiteral("Waiting for broker data");
    } else if (code == QLatin1String("preparation_pending")) {
        title = QStringLiteral("Preparing secure connection");
    } else if (code == QLatin1String("waiting_ea_connection")) {
        title = QStringLiteral("Connecting your Bot");
    } else if (!code.isEmpty()) {
        // Reached by codes that are not waiting codes, such as "account_not_flat".
        title = QStringLiteral("Setup needs attention");
    } else if (inProgress && models::isText(phase, "queued")) {
        title = QStringLiteral("Installation queued");
    } else if (inProgress) {
        title = QStringLiteral("Waiting for Bot confirmation");
    } else if (saved) {
        title = QStringLiteral("Settings saved · ready to install");
    } else {
        title = QStringLiteral("Set up your trade engine");
    }

    // The detail names a refusal before a removal (the title does the reverse):
    // MT5's own reason is the more useful sentence.
    QString detail;
    if (confirmed) {
        detail = QStringLiteral("MT5 confirmed the installation. Manual access is included automatically. Open "
                                "Terminal to trade; automatic rules require separate activation.");
    } else if (refused) {
        // The reason given with the refused command is shown word for word; only an empty one is
        // replaced.
        detail = models::textValue(command, "reason", QString());
        if (detail.isEmpty()) {
            detail = QStringLiteral("The Bot did not confirm the saved settings. Refresh its status before retrying.");
        }
    } else if (!code.isEmpty()) {
        // An error code also goes before a removal here, so a removed installation that still has
        // a code shows the code's sentence.
        detail = botSetupErrorDetail(code);
    } else if (removed) {
        detail = QStringLiteral("Your saved settings remain available. Review and install again when ready.");
    } else if (inProgress) {
        detail = QStringLiteral("Your request is saved and continues in the background. Trading stays paused during "
                                "setup.");
    } else if (saved) {
        detail = QStringLiteral("Next, install your saved settings with trading paused. Saving alone does not install "
                                "or start a Bot.");
    } else {
        detail = QStringLiteral("Choose an account and its exact broker contract, then save your setup. No order is "
                                "placed.");
    }

    // The furthest state decides: a saved draft at revision 2 gives 1, the same draft with phase
    // "queued" gives 2, and confirmation gives 3 even if no draft was saved.
    const int completed = confirmed ? 3 : inProgress ? 2 : saved ? 1 : 0;
    bool needsAttention = false;
    if (!confirmed) {
        // Attention is for states that do not resolve by themselves: a code outside the waiting
        // ones, a refusal, a removal, or a phase of "ready" without a connection. The last applies
        // even when the code is a waiting one.
        needsAttention = (!code.isEmpty() && !waiting) || refused || removed
                         || (models::isText(phase, "ready") && !models::isTrue(remote, "connected"));
    }
    static const Json steps = Json::array({"Settings saved", "Installation requested", "MT5 confirmed"});
    // Working covers the time between the request and its confirmation. Installing is offered only
    // for a saved draft with no installation in progress, which includes one that was removed.
    return botSetupDescription(title, detail, completed, steps, confirmed, inProgress && !confirmed, needsAttention,
                               saved && !inProgress);
}

// Serves an account where another installation is already present, so canInstall is false in every
// case. A missing name reads "Existing Bot".
Json accountEngineProgress(const Json& installation)
{
    const QString name = models::textValue(installation, "name", QStringLiteral("Existing Bot"));
    const Json& phase = models::field(installation, "phase");
    const bool removing = models::isText(phase, "removing");
    const bool ready = models::isText(phase, "ready");
    // The phase alone is not enough: the installation must also report connected and manualReady
    // before the engine counts as usable.
    const bool engineUp = ready && models::isTrue(installation, "connected") && models::isTrue(installation, "manualReady");
    const QString code = models::textValue(installation, "errorCode", QString());

    bool needsAttention = false;
    if (!removing) {
        // A waiting code keeps attention off only until the phase is "ready". With "ready",
        // connected true and manualReady false, attention is raised whatever the code says. During
        // removal it stays off.
        needsAttention = (!code.isEmpty() && !botSetupWaiting(code)) || (ready && !engineUp);
    }

    QString title;
    if (removing) {
        title = name + QStringLiteral(" · removal in progress");
    } else if (engineUp) {
        // The service's own engine gets a fixed title; any other product is named, because trading
        // then runs through that bot.
        title = models::isText(models::field(installation, "product"), "velk-trade-engine")
                    ? QStringLiteral("Velk Trade Engine installed · connected")
                    : QStringLiteral("Engine available through ") + name;
    } else if (ready) {
        title = name + QStringLiteral(" installed · trading connection needs attention");
    } else if (models::isText(phase, "queued")) {
        title = name + QStringLiteral(" · installation queued");
    } else {
        // Any phase not named above ends here, a missing one included, and so reads as still
        // installing.
        title = name + QStringLiteral(" · installation in progress");
    }

    QString detail;
    if (removing) {
        detail = QStringLiteral("Velk is removing the existing Bot. Wait for removal confirmation before installing "
                                "another system.");
    } else if (engineUp) {
        detail = QStringLiteral("This account already has a compatible trading engine. Open Terminal; a second "
                                "installation is not needed.");
    } else if (!code.isEmpty()) {
        // The code's sentence goes before the general one for "ready", so a bot that is installed
        // but still connecting shows what it waits for.
        detail = botSetupErrorDetail(code);
    } else if (ready) {
        detail = QStringLiteral("Your existing Bot is installed. Velk has not confirmed its current Quick Trade "
                                "connection. Open the existing Bot for status and support; do not remove an active "
                                "Bot just to retry this screen.");
    } else {
        detail = QStringLiteral("The existing Bot installation continues in the background. A second installation "
                                "cannot run on the same account. Open its progress below.");
    }

    static const Json steps = Json::array({"Installation requested", "Bot files installed", "Trading connection confirmed"});
    // A usable engine gives 3, phase "ready" without one gives 2, anything else 1. A removal
    // therefore shows 1 completed step and counts as working, since it raises no attention and has
    // no usable engine.
    return botSetupDescription(title, detail, engineUp ? 3 : ready ? 2 : 1, steps, engineUp,
                               !needsAttention && !engineUp, needsAttention, false);
}

} // namespace velk::workspace
