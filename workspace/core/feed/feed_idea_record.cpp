#include "workspace/core/feed/feed_idea_record.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/models/models.h"

#include <algorithm>
#include <utility>

namespace velk::workspace {

namespace {

// The longest quoted text, in UTF-16 code units.
constexpr qsizetype quotedTextUnits = 280;

// Half the risk and half the reward. Levels from the two ends of the number
// range are finite while their distance is not; halved, the distance and the
// sum of both stay finite, and their ratio is the same.
std::pair<double, double> halfSpans(const FeedIdea& idea)
{
    const double entry = idea.entry / 2;
    const double stop = idea.stop / 2;
    const double target = idea.target / 2;
    return idea.isLong ? std::pair(entry - stop, target - entry) : std::pair(stop - entry, entry - target);
}

} // namespace

// ---- FeedIdea ------------------------------------------------------------------

std::optional<FeedIdea> FeedIdea::of(const Json& post)
{
    const QString direction = feedText(post, "direction");
    const std::optional<double> entry = models::number(post, "entry");
    const std::optional<double> stop = models::number(post, "stop");
    const std::optional<double> target = models::number(post, "target");
    if ((direction != u"long" && direction != u"short") || !entry || !stop || !target)
        return std::nullopt;
    const bool isLong = direction == u"long";
    const bool sides = isLong ? *stop < *entry && *entry < *target : *target < *entry && *entry < *stop;
    if (!sides)
        return std::nullopt;
    return FeedIdea{isLong, *entry, *stop, *target, feedText(post, "timeframe")};
}

double FeedIdea::ratio() const
{
    const auto [risk, reward] = halfSpans(*this);
    return reward / risk;
}

double FeedIdea::riskShare() const
{
    const auto [risk, reward] = halfSpans(*this);
    return std::clamp(risk / (risk + reward), 0.08, 0.92);
}

QString FeedIdea::ratioText() const
{
    const double value = ratio();
    return QStringLiteral("Risk 1 : Reward ") + feedFixed(value, value < 10 ? 1 : 0);
}

// ---- feedCardOf ----------------------------------------------------------------

Json feedCardOf(const Json& post)
{
    const auto text = [&](std::string_view key) { return models::jsonText(feedText(post, key)); };
    QString body = feedText(post, "body");
    if (body.size() > quotedTextUnits) {
        // A cut between the halves of a surrogate pair would leave half an
        // emoji, which is no valid text: the cut steps back before it.
        qsizetype cut = quotedTextUnits;
        if (body.at(cut - 1).isHighSurrogate())
            --cut;
        body.truncate(cut);
    }
    const std::optional<FeedTrade> trade = FeedTrade::of(models::field(post, "trade"));
    const std::optional<FeedIdea> idea = FeedIdea::of(post);
    const auto price = [](std::optional<double> value) { return value ? models::jsonText(feedPrice(*value)) : Json(); };

    Json card = Json::object();
    card["postId"] = text("id");
    card["authorId"] = models::jsonText(feedAuthorId(post));
    card["author"] = text("author");
    card["authorPhoto"] = models::field(post, "authorPhoto");
    card["authorAvatar"] = models::jsonText(feedAvatarWord(post));
    card["authorBadge"] = models::field(post, "authorBadge");
    card["topic"] = text("topic");
    card["symbol"] = text("symbol");
    card["title"] = text("title");
    card["text"] = models::jsonText(body);
    if (trade) {
        card["direction"] = trade->buy ? "long" : "short";
        card["entry"] = price(trade->entry);
        card["stop"] = price(trade->stop);
        card["target"] = price(trade->target);
    } else if (idea) {
        card["direction"] = idea->isLong ? "long" : "short";
        card["entry"] = price(idea->entry);
        card["stop"] = price(idea->stop);
        card["target"] = price(idea->target);
    } else {
        card["direction"] = nullptr;
        card["entry"] = nullptr;
        card["stop"] = nullptr;
        card["target"] = nullptr;
    }
    card["timeframe"] = models::jsonText(idea ? idea->timeframe : QString());
    card["verified"] = trade.has_value();
    card["createdAt"] = models::field(post, "createdAt");
    return card;
}

} // namespace velk::workspace
