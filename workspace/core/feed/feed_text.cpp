/*
 * Reads single keys from a post's JSON map, giving each missing or mistyped value a plain default,
 * and builds the picture address, age and initials of an author line. The readers delegate to the
 * shared models helpers and keep no state. Media paths pass through two gates: feedMediaPath tests
 * only the prefix, while feedMemberPicture tests the whole path before it builds a URL.
 */
#include "workspace/core/feed/feed_text.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/service_origin.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace velk::workspace {

namespace {

// The first `count` user-perceived characters of a word (a letter with its
// combining marks, a flag made of two regional indicators), upper-cased.
QString leadingGraphemes(const QString& word, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    qsizetype end = 0;
    // The finder answers -1 once the word is used up, so a word shorter than `count` gives what it
    // has: "a" with count 2 sets `end` to 1, then breaks.
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        end = next;
    }
    return word.left(end).toUpper();
}

} // namespace

QString feedText(const Json& map, std::string_view key)
{
    return models::textValue(map, key, QString());
}

qint64 feedCount(const Json& map, std::string_view key)
{
    return models::whole(map, key).value_or(0);
}

bool feedFlag(const Json& map, std::string_view key)
{
    return models::isTrue(map, key);
}

QString feedString(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

QString feedAuthorId(const Json& map)
{
    return feedString(map, "authorId");
}

QString feedAvatarWord(const Json& map)
{
    return feedString(map, "authorAvatar");
}

QString feedMediaPath(const Json& map, std::string_view key)
{
    const QString path = feedString(map, key);
    return path.startsWith(feedPhotoPrefix) ? path : QString();
}

QString feedPhoto(const Json& map)
{
    return feedMediaPath(map, "authorPhoto");
}

std::optional<QUrl> feedMemberPicture(const platform::ServiceOrigin& origin, const QString& path)
{
    static const QRegularExpression plain(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._~/-]+")));
    // The pattern is anchored at both ends, so one character outside the set, such as "%", "?" or
    // "#", refuses the whole path. That rules out percent-encoded dots as well as an added query
    // or fragment.
    if (!path.startsWith(feedPhotoPrefix) || !plain.match(path).hasMatch() || path.contains(QStringLiteral("//")))
        return std::nullopt;
    // Whole segments are compared, so "a..b" passes while "/../" is refused.
    for (const QStringView segment : QStringView(path).split(u'/')) {
        if (segment == u"..")
            return std::nullopt;
    }
    return origin.url(path);
}

bool feedOwner(const Json& map)
{
    return models::isText(models::field(map, "authorBadge"), "owner");
}

QString feedAgo(qint64 millis, const platform::Clock& clock)
{
    if (millis < 1) {
        return {};
    }
    constexpr qint64 minute = 60'000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    // The clock never reads below 0, so this cannot overflow for millis >= 1.
    const qint64 age = clock.nowMillis() - millis;
    // A time in the future gives a negative age, which also lands here.
    if (age < minute) {
        return QStringLiteral("now");
    }
    if (age < hour) {
        return QString::number(age / minute) + u'm';
    }
    if (age < day) {
        return QString::number(age / hour) + u'h';
    }
    if (age < 7 * day) {
        return QString::number(age / day) + u'd';
    }
    // Every other text of the feed is English, so the month names are too,
    // whatever the machine's language.
    const QDateTime broker = models::cambodiaFromMillis(double(millis));
    return broker.isValid() ? QLocale(QLocale::English).toString(broker.date(), u"d MMM") : QString();
}

QString feedInitials(const QString& name)
{
    // With Unicode properties on, "\s" also splits at blanks outside ASCII, such as the no-break
    // space.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // A private alias ends in a code of upper-case hexadecimal digits; only
    // ASCII digits and letters count.
    static const QRegularExpression alias(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-F]{6,}")));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return {};
    }
    // The alias test needs a word before the code and must precede the ordinary initials: "trader
    // 00FF12" gives "00" here, where the last line would give "T0".
    if (words.size() >= 2 && alias.match(words.last()).hasMatch()) {
        return words.last().left(2);
    }
    if (words.size() == 1) {
        return leadingGraphemes(words.first(), 2);
    }
    // Words after the second are ignored: "anna maria lopez" gives "AM".
    return leadingGraphemes(words[0], 1) + leadingGraphemes(words[1], 1);
}

} // namespace velk::workspace
