/*
 * Runs one input through a row of workspace readers and compares each result with a rule worked
 * out here from the same JSON. The first two bytes become the take-profit percentages of the
 * premium plan and the rest is the text. That text goes undecoded to the device preferences check
 * first, then as one decoded value to the other checks, each of which picks the keys it needs. The
 * checks share no state, and the first broken rule throws and ends the run.
 */
#include "fuzz/targets/targets.h"

#include "fuzz/targets/event_loop.h"
#include "fuzz/targets/json_kinds.h"

#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/member/day_review.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/trades.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/premium_exits/premium_exits.h"
#include "workspace/core/quick_trade_settings/quick_trade_settings.h"
#include "workspace/core/store/device_preferences.h"
#include "workspace/core/store/selected_trading_account.h"
#include "workspace/core/terminal/maker_indicators.h"
#include "workspace/core/terminal/terminal_view_cache.h"
#include "workspace/core/trader_social/trader_follows.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace velk::fuzz {

namespace {

const Json& keyed(const Json& value, const char* key)
{
    return models::field(value, key);
}

void checkTraderBrief(const Json& value)
{
    const std::optional<workspace::TraderBrief> brief = workspace::TraderBrief::of(value);
    const Json& id = keyed(value, "id");
    // The expected answer is worked out without the reader: an object whose id is text of at least
    // one character. A numeric id or an empty one has to give no brief.
    const bool readable = value.is_object() && id.is_string() && !id.get_ref<const std::string&>().empty();
    require(bool(brief) == readable, "a trader brief read from a value without a text id, or refused with one");
    if (brief) {
        require(brief->id == models::qText(id.get_ref<const std::string&>()), "a trader brief of another id");
        // An empty name is allowed only when the JSON itself holds a text there; a missing or
        // non-text name has to be replaced by a fallback.
        require(!brief->name.isEmpty() || keyed(value, "name").is_string(), "a trader brief without its fallback name");
        require(brief->owner() == (brief->badge == QLatin1String("owner")), "the owner flag is not the badge");
    }
}

void checkTradingSnapshot(const Json& value)
{
    using namespace order_entry;
    const TradingSnapshot snapshot(value);
    require(tradingAccount(snapshot).is_object() && tradingSymbolTerms(snapshot).is_object()
                && tradingQuote(snapshot).is_object() && manualTrading(snapshot).is_object()
                && tradingRiskManager(snapshot).is_object(),
            "a snapshot map read as something else than a map");
    // The terms readers keep their rule for any map of terms: the snapshot's
    // and the one the quick-trade check below reads.
    for (const Json& terms : {tradingSymbolTerms(snapshot), models::object(keyed(value, "terms"))}) {
        const int digits = termsDigits(terms);
        require(digits >= 0 && digits <= 15, "symbol decimals outside 0..15");
        const double step = termsVolumeStep(terms);
        require(step > 0 && std::isfinite(step), "a lot step that is not above 0");
    }
    require(!accountCurrency(snapshot).isEmpty(), "an empty account currency");
    for (const char* key : {"tradeAllowed", "investorMode", "released", "ready", "enabled"}) {
        const Json& account = keyed(value, "account");
        const std::optional<bool> flag = tradingFlag(account, key);
        // With no value both comparisons are false, so a flag that cannot be read must be neither
        // true nor false to the other two readers. A caller may therefore not take "not true" for
        // "false".
        require(flagIsTrue(account, key) == (flag == true) && flagIsFalse(account, key) == (flag == false),
                "a flag read three ways differently");
    }
    require(accountTradeAllowed(snapshot) == flagIsTrue(tradingAccount(snapshot), "tradeAllowed"),
            "trading allowed without tradeAllowed exactly true");
    // No rule is checked on these lists or the two calls after them; they are read so that an
    // exception on odd input comes out.
    for (const models::JsonList& list : {tradingPositions(snapshot), tradingHistory(snapshot),
                                         tradingPendingOrders(snapshot), tradingBaskets(snapshot),
                                         tradingClosedTrades(snapshot)}) {
        (void)list.size();
    }
    (void)hasUnresolvedOrder(snapshot);
    (void)tradingLogin(snapshot);
}

void checkMakerIndicators(const Json& prefs)
{
    using namespace workspace::terminal_chart;
    QStringList onChart;
    for (const MakerIndicator& indicator : makerIndicators()) {
        const Json& placed = models::field(prefs, QString(indicator.key + QStringLiteral("OnChart")).toStdString());
        const Json& enabled = models::field(prefs, QString(indicator.key + QStringLiteral("Enabled")).toStdString());
        const bool byDefault = indicator.key == QLatin1String("quenzar") || indicator.key == QLatin1String("tolvern");
        // Two indicators are on by default and leave the chart only for an exact false; the others
        // appear only for an exact true. If the flag is missing or is the text "true", quenzar is
        // on and an indicator outside the pair is off.
        const bool expected = byDefault ? !(placed.is_boolean() && !placed.get<bool>())
                                        : placed.is_boolean() && placed.get<bool>();
        require(makerOnChart(prefs, indicator.key) == expected, "an indicator on the chart against its flag");
        // The enabled flag works by exclusion for all indicators: just an exact false hides one,
        // and a missing or non-boolean value shows it.
        require(makerShown(prefs, indicator.key) == !(enabled.is_boolean() && !enabled.get<bool>()),
                "an indicator shown against its flag");
        if (expected) {
            onChart.append(indicator.key);
        }
    }
    const QStringList legend = makerLegendKeys(prefs);
    // The sets compare members and ignore order; the size then catches repeats. A legend of a, a,
    // b has the same set as a, b but three entries against two.
    require(QSet<QString>(legend.begin(), legend.end()) == QSet<QString>(onChart.begin(), onChart.end())
                && legend.size() == onChart.size(),
            "the legend does not show exactly the indicators on the chart");
}

void checkViewCache(const Json& payload)
{
    platform::ManualClock clock(1'767'225'600'000);
    workspace::TerminalViewCache cache(clock);
    const QString owner = QStringLiteral("m1");
    cache.remember(owner, QStringLiteral("a1"), QStringLiteral("XAUUSD|1m"), payload);
    const std::optional<Json> read = cache.read(owner, QStringLiteral("a1"), QStringLiteral("XAUUSD|1m"));
    // The cache may decline a payload, but then it must hold no entry at all, not one that it
    // cannot give back.
    if (!read) {
        require(cache.entries().empty(), "a view kept that does not read back");
        return;
    }
    // Views are compared in their encoded form, so what counts is the text the cache's own encoder
    // produces.
    const QByteArray text = workspace::TerminalViewCache::encodeView(payload);
    require(workspace::TerminalViewCache::encodeView(*read) == text, "a view does not read back as it was kept");
    // Same account and chart key with another member: a hit would show one member's view to
    // another.
    require(!cache.read(QStringLiteral("m2"), QStringLiteral("a1"), QStringLiteral("XAUUSD|1m")),
            "a view read by another member");
    const auto copy = cache.copyFor(owner, QStringLiteral("a1"));
    const std::optional<Json> copied = copy->read(owner, QStringLiteral("a1"), QStringLiteral("XAUUSD|1m"));
    require(copied && workspace::TerminalViewCache::encodeView(*copied) == text, "a copied view differs");
    // One millisecond past the maximum age. This comes last because the entry has to be fresh for
    // the reads and the copy above.
    clock.advance(workspace::TerminalViewCache::defaultMaxAgeMs + 1);
    require(!cache.read(owner, QStringLiteral("a1"), QStringLiteral("XAUUSD|1m")), "an expired view read back");
}

void checkPremiumExits(const Json& inputs, int tp1Percent, int tp2Percent)
{
    // Levels must be finite for any inputs, including those the plan refuses below, so this runs
    // before the plan is tried.
    for (int step = 1; step <= 3; ++step) {
        require(std::isfinite(premium::premiumLevel(inputs, step)), "a premium level that is not finite");
    }
    Json plan;
    try {
        plan = premium::premiumThreeTargetPlan(inputs, tp1Percent, tp2Percent);
    } catch (const premium::PremiumPlanError& error) {
        // A refusal is a valid outcome, but its message has to be one of the two known sentences.
        require(error.message() == premium::premiumLevelsSentence()
                    || error.message() == premium::premiumPercentagesSentence(),
                "a premium plan refused with another sentence");
        return;
    }
    require(premium::premiumTargetsMatch(plan, inputs), "a premium plan does not match the inputs it was made of");
    const double tp1 = premium::premiumLevel(inputs, 1);
    const double tp2 = premium::premiumLevel(inputs, 2);
    const double tp3 = premium::premiumLevel(inputs, 3);
    // Levels 1, 2 and 3 pass. Levels 0.5, 1 and 1.5 rise as they should but fail, because the
    // third has to lie in 2..20.
    require(0.1 <= tp1 && tp1 < tp2 && tp2 < tp3 && tp3 >= 2 && tp3 <= 20, "a premium plan of levels out of order");
    // The third target gets what the first two leave: 50 and 49 add up to 99 and leave it 1
    // percent, while 50 and 50 would leave it nothing.
    require(tp1Percent >= 1 && tp2Percent >= 1 && tp1Percent + tp2Percent <= 99, "a premium plan leaving TP3 nothing");
}

void checkQuickTrade(const Json& value)
{
    const Json& settings = keyed(value, "settings");
    for (const QString& side : {QStringLiteral("buy"), QStringLiteral("sell")}) {
        const double target = quick_trade::quickTradeTarget(settings, side);
        const QString error
            = quick_trade::quickTradeTargetError(settings, side, keyed(value, "quote"), keyed(value, "terms"));
        // A target of 0 stands for no take profit, so there is nothing to refuse, whatever the
        // quote and terms say.
        if (target == 0) {
            require(error.isEmpty(), "a side without a take profit is refused");
        }
        // NaN never equals 0, so it needs its own test and has to bring an error text. Other
        // targets are not judged here, as they may pass or fail by quote and terms.
        if (std::isnan(target)) {
            require(!error.isEmpty(), "a take profit that is not a number passes");
        }
    }
}

void checkDayReview(const Json& value)
{
    QList<models::Trade> trades;
    for (const Json& entry : models::objects(value, "trades")) {
        trades.append(models::Trade::fromJson(entry));
    }
    const workspace::DayReview review(trades, models::isTrue(value, "complete"));
    if (!review.complete()) {
        // While the day's trades are not complete, sums over them would mislead, so net, wins,
        // losses and focus all have to stay empty.
        require(!review.net() && review.wins() == 0 && review.losses() == 0 && review.focus().isEmpty(),
                "an incomplete day with sums");
    } else {
        // Each trade falls into exactly one of the three counts: 5 trades with 2 wins and 2 losses
        // need 1 flat.
        require(review.wins() + review.losses() + review.flat() == trades.size(), "a day's counts miss a trade");
        if (const std::optional<double> rate = review.winRate()) {
            require(*rate >= 0 && *rate <= 100, "a win rate outside 0..100");
        }
    }
    // Neither may hold, as on a day without a result, but not both.
    require(!(review.winning() && review.losing()), "a day both winning and losing");
    require(!review.title().isEmpty(), "a day review without a title");
}

void checkDecorations(const Json& value)
{
    if (const std::optional<workspace::FeedLook> look = workspace::FeedLook::of(value)) {
        // Reading, writing and reading again must reach the same look, so storing it loses nothing
        // that the comparison covers.
        require(workspace::FeedLook::of(look->toJson()) == look, "a look does not read back as it was written");
    }
    if (const std::optional<workspace::FeedWear> wear = workspace::FeedWear::of(value)) {
        require(!wear->isEmpty() && int(wear->tags.size()) <= workspace::FeedWear::maxTags,
                "a wear that is empty or has too many tags");
        QSet<QString> ids;
        for (const workspace::FeedLook& tag : wear->tags) {
            // Tag ids are unique within a wear, and a text of blanks counts as no words.
            require(!tag.text.trimmed().isEmpty() && !ids.contains(tag.id), "a tag without words or twice");
            ids.insert(tag.id);
        }
        // Here the written JSON is compared, so a second pass through reader and writer may change
        // nothing.
        const std::optional<workspace::FeedWear> again = workspace::FeedWear::of(wear->toJson());
        require(again && again->toJson() == wear->toJson(), "a wear does not read back as it was written");
    }
}

// The device preferences as stored: any JSON text reads as a map, and the map
// written back reads back the same.
void checkDevicePreferences(const QByteArrayView text)
{
    auto store = std::make_shared<platform::MemorySecureStore>();
    finishTask(store->write(workspace::SecureDevicePreferences::entryKey(), QString::fromUtf8(text)));
    workspace::SecureDevicePreferences preferences(store);
    Json read;
    try {
        // Just this first read may fail, on text that is not JSON. The write and the read after it
        // are outside the try, since a map that was read once has to survive them.
        read = finishTask(preferences.read());
    } catch (const models::JsonDecodeError&) {
        return;
    }
    require(read.is_object(), "device preferences read as something else than a map");
    finishTask(preferences.write(read));
    require(sameJsonKinds(finishTask(preferences.read()), read), "device preferences written back read otherwise");
}

// The selected account row: one of billing's rows with the keys of its slot,
// the store's own account whenever it has one.
void checkSelectedAccount(const Json& value)
{
    const auto text = [](const Json& row, const char* key) { return models::textValue(row, key, QString()); };
    // Rows are the same when id, login and server all match. A key missing from both counts as
    // equal, since both read as empty text.
    const auto sameRow = [&text](const Json& a, const Json& b) {
        return text(a, "id") == text(b, "id") && text(a, "login") == text(b, "login")
               && text(a, "server") == text(b, "server");
    };
    const Json& billing = keyed(value, "billing");
    const Json& slots = keyed(value, "slots");
    const QString accountId = text(value, "accountId");
    const Json row = workspace::selectedTradingAccountRow(billing, slots, accountId, text(value, "memberLogin"));
    require(row.is_object(), "a selected account that is not a map");
    const models::JsonList rows = models::objects(billing, "accounts");
    if (!accountId.isEmpty()) {
        const bool held = std::any_of(rows.begin(), rows.end(), [&](const Json& r) { return text(r, "id") == accountId; });
        // The row is empty exactly when billing does not list the store's account. If the store
        // names a2 and billing lists just a1, the answer must be empty and not a1.
        require(row.empty() != held && (row.empty() || text(row, "id") == accountId),
                "another account selected than the store's own");
    }
    if (row.empty()) {
        return;
    }
    // The result is traced back to a billing row by its identity, since its other keys may come
    // from the slot.
    const auto source = std::find_if(rows.begin(), rows.end(), [&](const Json& r) { return sameRow(r, row); });
    require(source != rows.end(), "a selected account that billing does not list");
    for (const Json& slot : models::objects(slots, "accounts")) {
        if (sameRow(slot, *source)) {
            for (auto it = slot.begin(); it != slot.end(); ++it) {
                // The slot's values win over billing's: each of its keys must be in the result
                // with the slot's value.
                require(row.contains(it.key()) && row.at(it.key()) == it.value(), "a selected account without its slot's keys");
            }
            // Only the first matching slot counts; a later one with the same identity may hold
            // other values.
            break;
        }
    }
}

} // namespace

// Workspace values read as the service, the store or the device gives them: each read
// keeps its documented rule, whatever the value.
int workspaceReaders(const std::uint8_t* data, std::size_t size)
{
    // Both percentage bytes are needed; with exactly two the text is empty but still goes to the
    // preferences check.
    if (size < 2) {
        return 0;
    }
    ensureApplication();
    const QByteArrayView text(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    // Runs before decoding because the device store can hold any text, and the preferences reader
    // has to cope with text that is not JSON too.
    checkDevicePreferences(text);
    Json value;
    try {
        value = models::decodeJson(text);
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    checkTraderBrief(value);
    checkTradingSnapshot(value);
    checkMakerIndicators(value);
    checkViewCache(value);
    // Each byte maps to -28..227, so negative, zero and far too large percentages are tried as
    // well. Byte 29 gives 1, the smallest a plan may accept, and byte 78 gives 50.
    checkPremiumExits(value, int(data[0]) - 28, int(data[1]) - 28);
    checkQuickTrade(value);
    checkDayReview(value);
    checkDecorations(value);
    checkSelectedAccount(value);
    return 0;
}

} // namespace velk::fuzz
