/*
 * Reads mentions and a body text from one decoded value, has the text split into runs, and checks
 * both results against the input they came from. Mentions are checked first, since the run checks
 * rely on their names not being empty. Runs are half-open ranges into the text, each for either a
 * trader or a post, and one fixed origin serves both for finding links and for rebuilding them.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/feed/feed_post_link.h"
#include "workspace/core/feed/feed_words.h"
#include "workspace/core/models/models.h"

#include <QRegularExpression>

#include <algorithm>

namespace velk::fuzz {

namespace {

// The origin of the post links in the corpus.
const platform::ServiceOrigin& wordsOrigin()
{
    static const platform::ServiceOrigin origin = *platform::ServiceOrigin::parse(QStringLiteral("https://velk.example"));
    return origin;
}

// Walks the sent list once, moving on to the next mention at each match, so the mentions must be a
// subsequence of it. With A, B, C sent, the result A, C passes; C, A stops after C and fails. A
// mention given twice must have been sent twice.
void checkMentions(const Json& value, const QList<workspace::FeedMention>& mentions)
{
    // In the service's order, each one a map of two non-empty texts.
    const Json& list = models::field(value, "mentions");
    qsizetype next = 0;
    if (list.is_array()) {
        for (const Json& element : list) {
            // Keeps mentions[next] in range once every mention is matched, and from the start when
            // there are none.
            if (next == mentions.size())
                break;
            const workspace::FeedMention& mention = mentions[next];
            if (element.is_object() && models::field(element, "id").is_string()
                && models::field(element, "name").is_string()
                && models::textValue(element, "id", QString()) == mention.id
                && models::textValue(element, "name", QString()) == mention.name)
                ++next;
        }
    }
    require(next == mentions.size(), "a mention the service did not send, or out of its order");
    for (const workspace::FeedMention& mention : mentions)
        require(!mention.id.isEmpty() && !mention.name.isEmpty(), "a mention without its id or name");
}

void checkRuns(const QString& text, const QList<workspace::FeedMention>& mentions,
               const std::vector<workspace::FeedWordRun>& runs)
{
    static const QRegularExpression postId(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-f0-9]{8}-[a-f0-9]{4}-4[a-f0-9]{3}-[89ab][a-f0-9]{3}-[a-f0-9]{12}")));
    int end = 0;
    for (const workspace::FeedWordRun& run : runs) {
        // Touching runs are fine: after a run from 3 to 7 the next may start at 7. As end starts
        // at 0, this also rules out a negative start.
        require(run.from >= end, "runs out of order or overlapping");
        require(run.from < run.to && run.to <= text.size(), "a run outside the text");
        end = run.to;
        // Exactly one of the two is set, which lets the branch below treat a run without a trader
        // as a post.
        require(run.post.isEmpty() != run.trader.isEmpty(), "a run of both kinds or of none");
        const QString written = text.mid(run.from, run.to - run.from);
        if (!run.trader.isEmpty()) {
            require(std::any_of(mentions.begin(), mentions.end(),
                                [&](const workspace::FeedMention& mention) {
                                    return mention.id == run.trader && written == u'@' + mention.name;
                                }),
                    "a mention run that is not \"@\" and the trader's name");
        } else {
            require(postId.match(run.post).hasMatch(), "a post run whose id is no lower-case UUID v4");
            require(written == workspace::feedPostLink(run.post, wordsOrigin()), "a post run that is not its link");
            // At the end of the text this is a null QChar, which is no letter, digit or hyphen and
            // so passes. Only ASCII letters and digits count as running on; an accented letter
            // straight after the link is accepted.
            const QChar after = run.to < text.size() ? text.at(run.to) : QChar();
            require(!(after.isLetterOrNumber() && after.unicode() < 128) && after != u'-',
                    "a post link running on into further letters");
        }
    }
    // Holds one way only: a text said to have links may still give no runs.
    require(runs.empty() || workspace::feedHasLinks(text, mentions, wordsOrigin()),
            "runs in a text said to have no links");
    // Nothing lies before the first place the longest name is written, so it
    // is always claimed.
    if (!mentions.isEmpty()) {
        const workspace::FeedMention* longest = &mentions.first();
        for (const workspace::FeedMention& mention : mentions) {
            if (mention.name.size() > longest->name.size())
                longest = &mention;
        }
        const qsizetype at = text.indexOf(u'@' + longest->name);
        if (at >= 0)
            require(std::any_of(runs.begin(), runs.end(),
                                [&](const workspace::FeedWordRun& run) {
                                    // Checks the place and that it is a trader's, not which
                                    // trader, since two mentions may share a name. The loop above
                                    // has already matched the run's text to its trader.
                                    return run.from == at && !run.trader.isEmpty();
                                }),
                    "the longest name's first mention not coloured");
    }
}

} // namespace

int feedWords(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    const QList<workspace::FeedMention> mentions = workspace::feedMentions(value);
    checkMentions(value, mentions);
    const QString text = models::textValue(value, "body", QString());
    checkRuns(text, mentions, workspace::feedWordRuns(text, mentions, wordsOrigin()));
    return 0;
}

} // namespace velk::fuzz
