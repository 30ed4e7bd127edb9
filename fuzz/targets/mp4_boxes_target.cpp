#include "fuzz/targets/targets.h"

#include "workspace/core/mp4_boxes/mp4_boxes.h"

namespace velk::fuzz {

// The MP4 cleaning of a member's video or voice note: a refused file comes
// back byte for byte, a cleaned one keeps its length, and only box types
// turned into "free" and zeroed bodies differ.
int mp4Boxes(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray cleaned = input;
    const std::optional<workspace::Mp4Facts> facts = workspace::cleanMp4(cleaned);
    if (!facts) {
        require(cleaned == input, "a refused file was changed");
        return 0;
    }
    require(cleaned.size() == input.size(), "the cleaning changed the length");
    require(workspace::_boxes(cleaned, 0, cleaned.size()).has_value(), "the cleaned file is no sequence of boxes");
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (cleaned[i] != input[i]) {
            require(cleaned[i] == 0 || QByteArray("free").contains(cleaned[i]), "a byte changed into something else");
        }
    }
    require(!facts->durationMs || *facts->durationMs >= 0, "a negative duration");
    require(facts->width.has_value() == facts->height.has_value(), "a width without a height");
    require(!facts->width || (*facts->width > 0 && *facts->height > 0), "a display size of 0");
    QByteArray again = cleaned;
    const std::optional<workspace::Mp4Facts> second = workspace::cleanMp4(again);
    require(second && again == cleaned, "cleaning twice changed more");
    require(second->width == facts->width && second->height == facts->height, "a second clean read another size");
    return 0;
}

} // namespace velk::fuzz
