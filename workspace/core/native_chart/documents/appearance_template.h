#pragma once

// Saved chart settings: the content of a template (the settings in a nested
// property layout with the sections `chartProperties`, `mainSourceProperties`
// and `sessions`, plus the extension `nativeAppearance` that carries the
// whole appearance), and the member's document of named templates.
//
// Template content is outside input (imported or stored templates), so it is
// only ever taken through nativeChartReadTemplateContent, which keeps plain
// visual values within fixed bounds and drops every entry whose key names
// trading, accounts, credentials or market data.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/appearance.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velk::workspace {

// Read template content; immutable, cheap to copy.
class NativeChartTemplateContent {
public:
    const Json& json() const { return *_json; }

    friend bool operator==(const NativeChartTemplateContent& a, const NativeChartTemplateContent& b)
    {
        return *a._json == *b._json;
    }

private:
    friend std::optional<NativeChartTemplateContent> nativeChartReadTemplateContent(const Json& value);
    explicit NativeChartTemplateContent(Json json)
        : _json(std::make_shared<const Json>(std::move(json)))
    {
    }

    std::shared_ptr<const Json> _json;
};

// The compact JSON text of template content may hold at most this many UTF-8
// bytes.
inline constexpr qsizetype nativeChartTemplateContentBytes = 65'536;

// The usable part of a decoded value as template content: `version` (a whole
// number 0 to 1,000,000), the three sections sanitised (at most 8,192 values
// visited, 10 levels below a section, 256 items a list, 4,096 UTF-8 bytes a
// text, numbers of magnitude at most 1e12, unsafe keys dropped) and the
// extension when it reads as an appearance. Absent when nothing usable is
// left or the result is larger than nativeChartTemplateContentBytes. Never
// fails.
std::optional<NativeChartTemplateContent> nativeChartReadTemplateContent(const Json& value);

// The trimmed name of a template: a text of 1 to 64 characters without
// control characters; absent otherwise. Never fails.
std::optional<QString> nativeChartTemplateName(const Json& value);

// {version: 1, appearance, companyVisibility} of an appearance.
Json nativeChartTemplateExtension(const NativeChartAppearance& appearance);

// The appearance after applying template content to `appearance`. Each mapped
// setting is an attempt of its own: one that is refused leaves the
// appearance as it was and the others still apply. The extension, when the
// content has one, is applied last and decides. Throws ChartFormatError
// "Invalid chart-settings template content." when the content does not
// read, and the appearance reader's failures for an extension that does not
// apply.
NativeChartAppearance nativeChartAppearanceFromTemplate(const Json& content, bool darkMode,
                                                        const NativeChartAppearance& appearance);

// The content that saves `appearance` (its canvas colours as shown under
// `darkMode`), written over `existing` content (null for none) so that its
// other properties survive. Throws ChartFormatError "Invalid chart-settings
// template content." when the result would be larger than
// nativeChartTemplateContentBytes.
NativeChartTemplateContent nativeChartTemplateContentForAppearance(const NativeChartAppearance& appearance,
                                                                   bool darkMode, const Json& existing = Json());

// Milliseconds since the epoch of the latest date a template may carry.
inline constexpr qint64 nativeChartTemplateLatestUpdate = 8'640'000'000'000'000;

// One named template; immutable.
class NativeChartSettingsTemplate {
public:
    // Throws ChartFormatError "Review the chart-settings template." for a
    // name refused by nativeChartTemplateName, content that does not read or
    // an `updatedAt` outside 0 to nativeChartTemplateLatestUpdate.
    NativeChartSettingsTemplate(const QString& name, const Json& content, qint64 updatedAt);

    // The template of a stored value, or absent. Never fails.
    static std::optional<NativeChartSettingsTemplate> read(const Json& value);

    const QString& name() const { return _name; }
    const NativeChartTemplateContent& content() const { return _content; }
    qint64 updatedAt() const { return _updatedAt; }

    // {name, updatedAt, content}.
    Json toJson() const;

private:
    NativeChartSettingsTemplate(QString name, NativeChartTemplateContent content, qint64 updatedAt);

    QString _name;
    NativeChartTemplateContent _content;
    qint64 _updatedAt;
};

// The member's templates; immutable.
class NativeChartSettingsDocument {
public:
    static constexpr qsizetype maxTemplates = 32;
    // Bound of the compact JSON text of a document, in UTF-8 bytes.
    static constexpr qsizetype maxBytes = 524'288;

    NativeChartSettingsDocument() = default;

    // The usable templates of a stored document, in order: at most 32, the
    // first of a name wins, and one that would take the sum of the templates'
    // sizes past maxBytes is skipped. Never fails.
    static NativeChartSettingsDocument read(const Json& value);

    const QList<NativeChartSettingsTemplate>& templates() const { return _templates; }

    // {version: 1, templates}.
    Json toJson() const;
    // The document with `added` in place of the template of its name, or
    // appended. Throws ChartFormatError "Remove a template before saving more
    // than 32." or "Chart-settings templates exceed the storage bound.".
    NativeChartSettingsDocument withTemplate(const NativeChartSettingsTemplate& added) const;
    // The document without the template called `name`.
    NativeChartSettingsDocument withoutTemplate(const QString& name) const;

private:
    explicit NativeChartSettingsDocument(QList<NativeChartSettingsTemplate> templates)
        : _templates(std::move(templates))
    {
    }

    QList<NativeChartSettingsTemplate> _templates;
};

} // namespace velk::workspace
