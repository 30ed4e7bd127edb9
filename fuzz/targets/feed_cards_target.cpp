/*
 * Runs one decoded value through the readers behind the feed's trade, P&L, idea and quote cards,
 * and checks both the records and the texts made from them. The trade, P&L and idea readers may
 * give nothing, which ends their check, but a quote card has to come out of any value. Trades and
 * P&L are read from the value itself and from its field of that name, so short inputs reach them
 * too. A fixed clock keeps the texts about time the same on every run.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/feed/feed_idea_record.h"
#include "workspace/core/feed/feed_pnl_record.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <string_view>

namespace velk::fuzz {

namespace {

// A signed figure whose digits read as zero ("-0.00%", "+0.0R").
bool signedZero(const QString& text)
{
    // A sign is required for a match, so "0.00%" is fine and "-0.00%" is not; "-0.01%" does not
    // match either, as its digits are not all zero.
    static const QRegularExpression zero(QRegularExpression::anchoredPattern(QStringLiteral("[+-]0(\\.0+)?[%R]")));
    return zero.match(text).hasMatch();
}

bool aboveZeroOrAbsent(std::optional<double> price)
{
    // No price is acceptable, but NaN and infinity are refused along with 0 and negative numbers.
    return !price || (std::isfinite(*price) && *price > 0);
}

// The rules of a figure that the cards sign only when it is not zero.
void requireSignedFigure(const QString& text, QChar unit, const char* rule)
{
    require(!text.isEmpty() && text.endsWith(unit), rule);
    require(!signedZero(text), "a sign on a figure that reads as zero");
}

void readTrade(const Json& value, const platform::ManualClock& clock)
{
    using namespace workspace;
    const std::optional<FeedTrade> trade = FeedTrade::of(value);
    if (!trade)
        return;
    require(value.is_object(), "a trade from a value that is no map");
    const QString state = models::textValue(value, "state", QString());
    const QString side = models::textValue(value, "side", QString());
    // Both halves are needed: for a state such as "pending", open is false as expected, and only
    // the second half notices that the state is not "closed" either. The side check below works
    // the same way.
    require(trade->open == (state == u"open") && (trade->open || state == u"closed"), "a trade of an unknown state");
    require(trade->buy == (side == u"buy") && (trade->buy || side == u"sell"), "a trade of an unknown side");
    require(std::isfinite(trade->entry) && trade->entry > 0, "an open price not above 0");
    require(aboveZeroOrAbsent(trade->stop) && aboveZeroOrAbsent(trade->target) && aboveZeroOrAbsent(trade->price)
                && aboveZeroOrAbsent(trade->close),
            "a stop, target, price or close not above 0");
    require(trade->result.isEmpty() || trade->result == u"win" || trade->result == u"loss" || trade->result == u"even",
            "a result other than win, loss or even");
    // Only one direction is checked: a trade that is not real must say "demo", while a real one
    // may carry another account text.
    require(trade->real || models::textValue(value, "account", QString()) == u"demo",
            "a demo account not called demo");

    // A move can be missing or overflow to a value that is not finite; the rule for the text
    // covers finite ones only.
    if (const std::optional<double> move = trade->shownMove(); move && std::isfinite(*move))
        requireSignedFigure(feedMove(*move), u'%', "a move text without its percent sign");
    if (trade->r && std::isfinite(*trade->r))
        requireSignedFigure(feedMultiple(*trade->r), u'R', "a multiple text without its R");
    for (const std::optional<double>& price : {std::optional<double>(trade->entry), trade->stop, trade->target,
                                                trade->price, trade->close}) {
        if (price) {
            const QString text = feedPrice(*price);
            require(!text.isEmpty() && !text.startsWith(u'-'), "a price text with a minus sign");
        }
    }
    if (trade->heldSeconds)
        require(!feedHeld(*trade->heldSeconds).contains(u'-'), "a held time with a minus sign");
    if (trade->net)
        require(feedAmount(*trade->net, trade->currency).contains(u'.'), "an amount without its decimals");
    // checkedAt comes from the input and may lie after the clock's time; such a reading must not
    // show a negative age.
    require(!feedSince(trade->checkedAt, clock.nowMillis()).contains(u'-'), "a reading age with a minus sign");
    feedMarketOf(trade->symbol);
    require(trade->seal().startsWith(QStringLiteral("Verified by Quenzar Velk")), "a seal without its verification");
}

void readPnl(const Json& value, const platform::ManualClock& clock)
{
    using namespace workspace;
    const std::optional<FeedPnl> pnl = FeedPnl::of(value, QStringLiteral("Fallback Broker"));
    if (!pnl)
        return;
    require(pnl->period == u"day" || pnl->period == u"month" || pnl->period == u"all", "a P&L of an unknown period");
    require(pnl->result == u"profit" || pnl->result == u"loss" || pnl->result == u"even", "a P&L of an unknown result");
    static const QRegularExpression day(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    for (const QString& text : {pnl->fromDay, pnl->throughDay})
        require(text.isEmpty() || day.match(text).hasMatch(), "a P&L day not of the form YYYY-MM-DD");
    require(pnl->trades >= 0 && pnl->wins >= 0 && pnl->losses >= 0, "a negative count");
    const QString account = models::textValue(value, "account", QString());
    // Three cases are kept apart: "real" and "demo" give a value, and any other or missing text
    // has to leave it unset instead of counting as one of the two.
    require(pnl->real.has_value() == (account == u"real" || account == u"demo"), "an account kind from another text");
    // The fallback is only demanded when the key is absent; what a present but odd broker gives is
    // left open.
    if (!value.contains("broker"))
        require(pnl->broker == u"Fallback Broker", "the given broker lost");

    // The currency has to go with the amount, since it alone would still show that there was one.
    const FeedPnl hidden = pnl->withAmount(false);
    require(!hidden.net && hidden.currency.isEmpty(), "a hidden amount still there");
    if (const std::optional<double> share = pnl->winShare()) {
        // The pattern takes "66.7%" and refuses a sign, an exponent or a second decimal. Three
        // digits would also let "999%" through, so the number is checked separately after its
        // percent sign is cut off.
        static const QRegularExpression percent(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,3}(\\.[0-9])?%")));
        const QString text = feedPnlShare(*share);
        require(percent.match(text).hasMatch(), "a win share that is no plain percent");
        require(text.chopped(1).toDouble() <= 100, "a win share above 100%");
    }
    if (pnl->profitFactor)
        require(!feedPnlFactor(*pnl->profitFactor).isEmpty(), "an empty profit factor");
    require(!pnl->summary().isEmpty() && !pnl->standing().isEmpty() && !pnl->headline(clock).isEmpty(),
            "an empty P&L text");
    // Both texts may be empty, so the calls are made only to see that they return.
    pnl->through();
    pnl->asOf(clock);
    require(pnl->seal().startsWith(QStringLiteral("Verified by Quenzar Velk")), "a seal without its verification");
}

void readIdea(const Json& value)
{
    using namespace workspace;
    const std::optional<FeedIdea> idea = FeedIdea::of(value);
    if (!idea)
        return;
    require(std::isfinite(idea->entry) && std::isfinite(idea->stop) && std::isfinite(idea->target),
            "an idea level that is not finite");
    // The comparisons are strict. A long idea with stop 90, entry 100 and target 120 passes; the
    // same levels marked short fail, and so does a stop equal to the entry.
    require(idea->isLong ? idea->stop < idea->entry && idea->entry < idea->target
                         : idea->target < idea->entry && idea->entry < idea->stop,
            "an idea whose stop or target is on the wrong side");
    const double share = idea->riskShare();
    // Very uneven levels, such as entry 100, stop 99.9 and target 500, must still give a share
    // inside these bounds.
    require(share >= 0.08 && share <= 0.92, "a risk share outside 0.08..0.92");
    require(idea->ratioText().startsWith(QStringLiteral("Risk 1 : Reward ")) && !idea->ratioText().contains(u'-'),
            "a ratio text with a sign");
}

void readCard(const Json& value)
{
    using namespace workspace;
    // The order is part of the rule and is not alphabetical, so the walk below passes only if Json
    // keeps keys in the order they were inserted.
    static constexpr std::array<std::string_view, 17> keys{
        "postId", "authorId", "author", "authorPhoto", "authorAvatar", "authorBadge", "topic", "symbol", "title",
        "text", "direction", "entry", "stop", "target", "timeframe", "verified", "createdAt"};
    const Json card = feedCardOf(value);
    // The size is checked before the walk, which keeps keys[i] within the array.
    require(card.is_object() && card.size() == keys.size(), "a quote card without its 17 keys");
    std::size_t i = 0;
    for (auto it = card.begin(); it != card.end(); ++it, ++i)
        require(it.key() == keys[i], "a quote card key out of place");
    const QString text = QString::fromStdString(card["text"].get<std::string>());
    require(text.size() <= 280, "a quoted text above 280 units");
    // A high surrogate at the very end means the cut took away its second half; an emoji on units
    // 280 and 281 has to be dropped whole.
    require(text.isEmpty() || !text.back().isHighSurrogate(), "a quoted text cut inside a pair");
    const bool levels = !card["direction"].is_null();
    require(!levels || card["direction"] == "long" || card["direction"] == "short", "a direction other than long or short");
    // Direction and entry come together or not at all. Stop and target may each be null even with
    // a direction, but must be null without one.
    require(levels == !card["entry"].is_null(), "an entry without a direction, or none with one");
    for (const char* key : {"entry", "stop", "target"})
        require(card[key].is_null() || (levels && card[key].is_string()), "a level that is no price text");
    // The mark has to follow from a trade that FeedTrade itself accepts, so a "verified" key in
    // the input cannot set it.
    require(card["verified"] == FeedTrade::of(models::field(value, "trade")).has_value(), "verified without a trade");
}

} // namespace

int feedCards(const std::uint8_t* data, std::size_t size)
{
    // Never advanced here, so ages and headlines do not depend on when an input is run.
    static const platform::ManualClock clock;
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    // The same bytes as a post, its trade and its P&L, and each of them alone.
    readTrade(value, clock);
    readTrade(models::field(value, "trade"), clock);
    readPnl(value, clock);
    readPnl(models::field(value, "pnl"), clock);
    readIdea(value);
    readCard(value);
    return 0;
}

} // namespace velk::fuzz
