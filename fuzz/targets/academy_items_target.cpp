/*
 * Feeds arbitrary bytes to the academy item reader and checks what it accepts. Bytes that do not
 * decode as JSON end the run without a finding. A decoded value is read once as an item itself and
 * then through each object of its "books" list, and the rules apply only where the reader returns
 * an item.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/academy/academy_book.h"
#include "workspace/core/models/models.h"

#include <QRegularExpression>

namespace velk::fuzz {

namespace {

// The rules an academy item holds once read: the media endpoint can serve it.
void readAcademyItem(const Json& value)
{
    using workspace::academy::AcademyBook;
    // Static, so the pattern is built once and not for each input; anchored, so an id with extra
    // text around it fails.
    static const QRegularExpression bookId(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    static const QRegularExpression folder(QRegularExpression::anchoredPattern(QStringLiteral("a/[0-9a-f-]{36}")));
    const std::optional<AcademyBook> book = AcademyBook::from(value);
    // Refusing a value is a valid outcome; only an accepted item has rules to keep.
    if (!book)
        return;
    require(value.is_object(), "an item from a value that is no map");
    require(bookId.match(book->id).hasMatch(), "an id that is no lower-case UUID of versions 1 to 8");
    require(folder.match(book->media).hasMatch(), "a media key outside the academy's folders");
    require(!book->title.isEmpty() && book->title == book->title.trimmed(), "an empty or untrimmed title");
    require(book->description == book->description.trimmed(), "an untrimmed description");
    // The length counts seconds for a video and pages for a book, so the upper bound depends on
    // the kind.
    require(book->pages >= 1 && book->pages <= (book->video ? AcademyBook::maxVideoSeconds : AcademyBook::maxBookPages),
            "a length outside the kind's range");
    require(book->width >= AcademyBook::minSide && book->width <= AcademyBook::maxSide
                && book->height >= AcademyBook::minSide && book->height <= AcademyBook::maxSide,
            "a size outside 16 to 4,096");
    // Both ends are allowed: 0 and the full length.
    require(book->page >= 0 && book->page <= book->pages, "a position outside 0 to the length");
    require(book->draft == models::isTrue(value, "draft"), "a draft flag that is not the value true");
}

} // namespace

int academyItems(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    // The bytes as one item and as a reply's list of items.
    readAcademyItem(value);
    for (const Json& item : models::objects(value, "books"))
        readAcademyItem(item);
    return 0;
}

} // namespace velk::fuzz
