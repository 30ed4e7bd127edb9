/*
 * Turns one entry of the service's list into an AcademyBook, or into nothing when a required part
 * is missing or malformed. The id, media key and title are checked first, then the kind, because
 * the kind decides which upper limit the length is held to. Numbers pass through lenientInteger,
 * where a missing or unusable value becomes 0: the length and size checks refuse that 0, while the
 * position and the read time keep it.
 */
#include "workspace/core/academy/academy_book.h"

#include "workspace/core/models/models.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace velk::workspace::academy {

qint64 lenientInteger(const Json& value)
{
    // Unsigned values come first because is_number_integer is true for them too. Above the qint64
    // maximum the result is 0 rather than a wrapped negative number.
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        return raw > std::uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(raw);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    const std::optional<double> number = models::number(value);
    if (!number)
        return 0;
    // Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(*number);
    // 2^63 is exact as a double; anything from it up does not fit.
    constexpr double limit = 9'223'372'036'854'775'808.0;
    // Written as a negated range so that NaN, which fails both comparisons, is refused before the
    // cast.
    if (!(rounded >= -limit && rounded < limit))
        return 0;
    return qint64(rounded);
}

std::optional<AcademyBook> AcademyBook::from(const Json& value)
{
    static const QRegularExpression bookId(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    static const QRegularExpression folder(QRegularExpression::anchoredPattern(QStringLiteral("a/[0-9a-f-]{36}")));

    if (!value.is_object())
        return std::nullopt;
    auto text = [&value](const char* key) -> std::optional<QString> {
        const auto found = value.find(key);
        if (found == value.end() || !found->is_string())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    auto integer = [&value](const char* key) -> qint64 {
        const auto found = value.find(key);
        return found == value.end() ? 0 : lenientInteger(*found);
    };

    AcademyBook book;
    const std::optional<QString> id = text("id");
    const std::optional<QString> media = text("media");
    const std::optional<QString> title = text("title");
    if (!id || !bookId.match(*id).hasMatch() || !media || !folder.match(*media).hasMatch() || !title
        || title->trimmed().isEmpty())
        return std::nullopt;
    const auto kind = value.find("kind");
    // A missing or null kind means a book. A kind that is not text leaves name empty, which equals
    // neither word, so the entry is refused.
    if (kind != value.end() && !kind->is_null()) {
        const std::optional<QString> name = text("kind");
        if (name == QLatin1String("video"))
            book.video = true;
        else if (name != QLatin1String("book"))
            return std::nullopt;
    }
    const qint64 pages = integer("pages");
    const qint64 width = integer("width");
    const qint64 height = integer("height");
    // Compared as 64-bit values, so a huge count is refused here and cannot wrap in the int casts
    // below.
    if (pages < 1 || pages > (book.video ? maxVideoSeconds : maxBookPages))
        return std::nullopt;
    if (width < minSide || width > maxSide || height < minSide || height > maxSide)
        return std::nullopt;

    book.id = *id;
    book.media = *media;
    book.title = title->trimmed();
    book.description = text("description").value_or(QString()).trimmed();
    book.pages = int(pages);
    book.width = int(width);
    book.height = int(height);
    // A position out of range is pulled in, not refused: with 10 pages, 12 becomes 10 and -3
    // becomes 0.
    book.page = int(std::clamp<qint64>(integer("page"), 0, pages));
    book.readAt = integer("readAt");
    book.draft = models::isTrue(value, "draft");
    return book;
}

} // namespace velk::workspace::academy
