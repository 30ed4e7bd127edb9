#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/appearance_template.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QSet>

// The member's chart-settings document comes from the service. What it reads
// holds at most 32 templates of distinct names within the document's byte
// bound, reads again to itself, and can be saved again: putting any of its
// templates back in its place is accepted and changes nothing.
namespace velk::fuzz {

int chartSettings(const std::uint8_t* data, std::size_t size)
{
    using workspace::NativeChartSettingsDocument;
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    const NativeChartSettingsDocument document = NativeChartSettingsDocument::read(value);
    const Json json = document.toJson();
    const QByteArray text = models::encodeJson(json);
    require(document.templates().size() <= NativeChartSettingsDocument::maxTemplates, "more than 32 templates read");
    require(text.size() <= NativeChartSettingsDocument::maxBytes, "a document read beyond its byte bound");
    QSet<QString> names;
    for (const auto& entry : document.templates()) {
        require(!names.contains(entry.name()), "two templates of one name read");
        names.insert(entry.name());
    }
    require(models::encodeJson(NativeChartSettingsDocument::read(models::decodeJson(text)).toJson()) == text,
            "a written document reads to another");
    for (const auto& entry : document.templates()) {
        try {
            require(document.withTemplate(entry).toJson() == json, "saving a template again changes the document");
        } catch (const workspace::ChartFormatError&) {
            throw RuleViolation("a template read cannot be saved again");
        }
    }
    return 0;
}

} // namespace velk::fuzz
