#include "fuzz/targets/targets.h"

#include "workspace/core/chat/chat_pictures.h"

#include <QByteArray>

#include <optional>

namespace velk::fuzz {

// A GIF sent in chat is rebuilt block by block from the member's file before
// it leaves the device: any bytes give a GIF or nothing, and the walk never
// reads past the input (the sanitizers of the fuzzing build see to that).
int chatGifs(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> rebuilt = chat::_animationOnly(input);
    if (!rebuilt) {
        return 0;
    }
    require(input.size() >= 13 && (input.startsWith("GIF87a") || input.startsWith("GIF89a")),
            "a GIF from bytes without a GIF header");
    require(rebuilt->size() >= 14 && rebuilt->first(13) == QByteArray(input.first(13).data(), 13),
            "the header and screen descriptor changed");
    require(rebuilt->endsWith('\x3B'), "a GIF without its trailer");
    require(rebuilt->size() <= input.size() + 1, "more bytes than the input and a trailer");
    // Only blocks of the input are copied, so a rebuilt GIF rebuilds to itself.
    require(chat::_animationOnly(*rebuilt) == rebuilt, "a rebuilt GIF that does not rebuild to itself");
    return 0;
}

} // namespace velk::fuzz
