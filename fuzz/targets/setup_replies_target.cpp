/*
 * Feeds one input to three readers, the saved account choice, the set-up progress and the replay
 * report, and checks that what they accept is consistent in itself. The input is first stored as
 * raw text under one member's key and read back. Only when it also decodes as JSON does it reach
 * the two reply parsers, which share one fixed account and one manual clock. A FormatError counts
 * as a proper refusal and ends that reader's check. The shipped configuration is decoded once per
 * process.
 */
#include "fuzz/targets/targets.h"

#include "app/accounts/account_selection_store.h"
#include "app/accounts/readiness.h"
#include "app/auth/auth_errors.h"
#include "app/auth/shipped_config.h"
#include "app/auth/velk_clock.h"
#include "app/setup/setup_api.h"
#include "fuzz/targets/event_loop.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/secure_store.h"

#include <QSet>

namespace velk::fuzz {

namespace {

const app::VelkAccount& setupAccount()
{
    static const app::VelkAccount account(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Broker-Live"),
                                          QStringLiteral("Broker"), true);
    return account;
}

void checkProgress(const Json& reply, const app::VelkClock& clock)
{
    // Only the parse sits in the try block, so a FormatError thrown by a later accessor would not
    // pass for a refused reply.
    std::optional<app::NativeSetupProgress> read;
    try {
        read.emplace(app::NativeSetupProgress::parse(setupAccount(), reply, clock));
    } catch (const app::FormatError&) {
        return;
    }
    const app::NativeSetupProgress& progress = *read;
    static const QStringList phases = {QStringLiteral("idle"),  QStringLiteral("checking"), QStringLiteral("credentials"),
                                       QStringLiteral("terminal"), QStringLiteral("bots"), QStringLiteral("verifying"),
                                       QStringLiteral("ready"), QStringLiteral("attention")};
    require(phases.contains(progress.phase()), "a set-up phase outside the list");
    require(!progress.operationId() || app::isSetupUuid(*progress.operationId()), "a set-up operation of another id");
    // Only the idle phase may lack an operation; an idle progress may still carry one.
    require(progress.operationId() || progress.phase() == QLatin1String("idle"), "a phase without an operation");
    QSet<QString> modules;
    for (const auto& [id, installed] : progress.installed()) {
        modules.insert(id);
    }
    // Both counts are needed: four entries with one id twice give a size of 4 but only 3 distinct
    // ids.
    require(progress.installed().size() == 4 && modules.size() == 4, "a set-up without its four modules once each");
    for (const app::SuiteBot& bot : app::suiteBotNames) {
        require(modules.contains(QString::fromLatin1(bot.id)), "a set-up missing one of the suite's modules");
    }
    if (progress.ready()) {
        // Exactly one of paused and active must hold once ready; before that, neither may.
        require(progress.phase() == QLatin1String("ready") && progress.generation() && progress.paused() != progress.active(),
                "a ready set-up without its acknowledgement");
        for (const auto& [id, installed] : progress.installed()) {
            require(installed, "a ready set-up with a module not installed");
        }
        require(progress.fresh(clock), "a ready set-up stale as it is read");
    } else {
        require(progress.phase() != QLatin1String("ready") && !progress.paused() && !progress.active(),
                "a set-up paused, running or in its ready phase without being ready");
    }
    require(progress.admitted() || !progress.needsPassword(), "an unavailable host asks for a password");
}

void checkReplay(const Json& reply, const app::VelkClock& clock)
{
    std::optional<app::TessaryReplayReport> read;
    try {
        read.emplace(app::TessaryReplayReport::parse(setupAccount(), reply, clock));
    } catch (const app::FormatError&) {
        return;
    }
    const app::TessaryReplayReport& report = *read;
    // The bars are the warm-up plus the closes, so 100 bars with 64 closes leave a warm-up of 36.
    require(report.revision() >= 1 && report.closes() >= 1 && report.closes() <= 64 && report.bars() >= 100
                && report.bars() <= 5000 && report.warmup() + report.closes() == report.bars(),
            "a replay report of counts out of bounds");
    // The span is in seconds and the clock in milliseconds. A clock at 1'767'225'600'000 allows an
    // end up to 1'767'225'605, five seconds ahead.
    require(report.from() < report.to() && report.to() <= clock.nowMillis() / 1000 + 5, "a replay of a span out of time");
    require(report.signalList().size() <= 64, "a replay of more than 64 signals");
    QSet<qint64> times;
    for (const Json& signal : report.signalList()) {
        const qint64 time = signal.at("time").get<qint64>();
        // Signals are told apart by time alone: two with the same time fail even if their prices
        // differ. Their order in the list does not matter.
        require(!times.contains(time) && time >= report.from() && signal.at("closedAt").get<qint64>() <= report.to(),
                "a replay signal twice or outside the span");
        times.insert(time);
        const double entry = signal.at("entry").get<double>();
        const double stop = signal.at("stop").get<double>();
        const double target = signal.at("target").get<double>();
        // A side other than buy is held to the order of a sell. With an entry of 100, a buy passes
        // with stop 95 and target 110, a sell with stop 105 and target 90; equal prices fail.
        const bool buy = signal.at("side") == Json("buy");
        require(buy ? stop < entry && entry < target : target < entry && entry < stop, "a replay signal of prices out of order");
    }
}

// The saved account choice: what reads back is within its bounds, and written
// again it reads back the same.
void checkSelection(const QString& text)
{
    platform::MemorySecureStore store;
    app::SecureAccountSelectionStore selections(store);
    const QString owner = QStringLiteral("member_1");
    // The text goes straight into the secure store, past the selection store's own write, so the
    // read also meets text that write would not produce.
    finishTask(store.write(app::SecureAccountSelectionStore::keyFor(owner), text));
    std::optional<app::SavedAccountSelection> saved;
    try {
        saved = finishTask(selections.read(owner));
    } catch (const app::FormatError&) {
        return;
    }
    if (!saved) {
        return;
    }
    for (const QString* part : {&saved->id, &saved->login, &saved->server}) {
        require(!part->isEmpty() && part->size() <= 300, "a saved choice of a part out of bounds");
    }
    finishTask(selections.write(owner, *saved));
    // An empty second read fails here too, since an empty optional does not equal a filled one.
    require(finishTask(selections.read(owner)) == saved, "a saved choice written again reads back another");
    // The store is new on each call and nothing was written for this owner, so an answer could
    // only come from the first member's entry.
    require(!finishTask(selections.read(QStringLiteral("member_2"))), "a saved choice read by another member");
}

} // namespace

// Set-up progress and replay reports of the service, the saved account choice
// and the configuration shipped with the program.
int setupReplies(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    static const bool shipped = [] {
        app::registerShippedConfig();
        return models::decodeJson(app::shippedMobileConfig()).is_object();
    }();
    require(shipped, "the shipped configuration is not a map");

    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Runs before the decode, because input that is not JSON returns below and would not reach the
    // store.
    checkSelection(QString::fromUtf8(bytes));
    Json reply;
    try {
        reply = models::decodeJson(bytes);
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    // The configuration is read as the store attaches it: any text that
    // decodes gives a map.
    require(models::object(reply).is_object(), "a configuration read as something else than a map");
    static platform::ManualClock device(1'767'225'600'000);
    static const app::VelkClock clock(device);
    checkProgress(reply, clock);
    checkReplay(reply, clock);
    return 0;
}

} // namespace velk::fuzz
