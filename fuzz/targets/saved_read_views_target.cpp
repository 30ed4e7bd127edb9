#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/read_views/saved_read_views.h"

namespace velk::fuzz {

int savedReadViews(const std::uint8_t* data, std::size_t size)
{
    using workspace::SavedReadViews;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // A file's contents: a value or none, and what `_pack` writes of a
    // value's text unpacks to that value.
    if (const std::optional<Json> value = SavedReadViews::_unpack(bytes)) {
        const QString text = QString::fromUtf8(models::encodeJson(*value));
        const std::optional<Json> again = SavedReadViews::_unpack(SavedReadViews::_pack(text));
        require(again && *again == *value, "a packed value does not unpack to itself");
        // Anything after the one member makes the file damaged.
        require(!SavedReadViews::_unpack(bytes + QByteArray(1, '\0')), "bytes after the gzip member are ignored");
    }

    // A file name: only the name `_name` writes decodes, so `retain` keeps
    // no file that `read` never opens.
    const QString stem = QString::fromLatin1(bytes);
    if (const auto named = SavedReadViews::_named(stem)) {
        require(SavedReadViews::_name(named->first, named->second) == stem, "a name that read never opens decodes");
    }
    return 0;
}

} // namespace velk::fuzz
