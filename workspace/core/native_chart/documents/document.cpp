/*
 * Holds, checks and serialises an immutable chart layout bound to one owner, account, symbol and
 * timeframe. Stored text passes through decode, which bounds and parses it, then fromJson, which
 * matches the identity and reads the parts; withDrawings starts from an existing document instead.
 * Both finish in create and so in the constructor, where the shared limits are enforced. toJson
 * and encode are the way back out and have to stay in step with each other and with fromJson.
 */
#include "workspace/core/native_chart/documents/document.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QSet>
#include <cmath>

namespace velk::workspace {

namespace chart_document_detail {

const QString invalidDocumentLayout = QStringLiteral("Invalid owner-scoped bounded chart layout");
const QString documentOwnerDiffers = QStringLiteral("Native chart owner or schema differs");

// The length is counted in UTF-16 units, so a character outside the basic plane uses two of them.
bool documentIdentityText(const QString& text)
{
    if (text.isEmpty() || text.size() > NativeChartDocument::maxIdentityUnits) {
        return false;
    }
    for (const QChar unit : text) {
        if (unit.unicode() < 0x20) {
            return false;
        }
    }
    return true;
}

QList<Json> frozenDocumentStudies(const QList<Json>& studies)
{
    QList<Json> frozen;
    frozen.reserve(studies.size());
    for (const Json& study : studies) {
        frozen.append(NativeChartDocument::freezeLayoutValue(study));
    }
    return frozen;
}

// The type test comes first because get_ref throws when the value is not a string.
bool documentTextEquals(const Json& value, const QString& expected)
{
    return value.is_string() && models::qText(value.get_ref<const std::string&>()) == expected;
}

} // namespace chart_document_detail

// Studies are frozen in the initialiser list, so a study that is too deep, too large or not finite
// throws its own message before the checks in the body run. Those checks read the members, since
// most of `fields` has been moved from by then.
NativeChartDocument::NativeChartDocument(NativeChartDocumentFields fields)
    : _owner(std::move(fields.owner))
    , _account(std::move(fields.account))
    , _symbol(std::move(fields.symbol))
    , _timeframe(std::move(fields.timeframe))
    , _drawings(std::move(fields.drawings))
    , _studies(chart_document_detail::frozenDocumentStudies(fields.studies))
    , _appearance(std::move(fields.appearance))
    , _drawingPalette(std::move(fields.drawingPalette))
    , _marketDrawings(fields.marketDrawings)
{
    using namespace chart_document_detail;
    bool valid = documentIdentityText(_owner) && documentIdentityText(_account) && documentIdentityText(_symbol)
        && documentIdentityText(_timeframe) && _drawings.size() <= maxDrawings && _studies.size() <= maxStudies;
    if (valid) {
        // Equal ids collapse in the set, so drawings with ids a, b, a leave two ids for three
        // drawings and the document is refused. A null drawing ends the loop before its id is
        // asked for.
        QSet<QString> ids;
        ids.reserve(_drawings.size());
        for (const NativeDrawingRef& drawing : _drawings) {
            if (!drawing) {
                valid = false;
                break;
            }
            ids.insert(drawing->id());
        }
        valid = valid && ids.size() == _drawings.size();
    }
    // Freezing accepts plain values such as 5 or a list, so the demand that a study be an object
    // is made here.
    for (const Json& study : _studies) {
        valid = valid && study.is_object();
    }
    if (!valid) {
        throw ChartArgumentError(invalidDocumentLayout);
    }
}

NativeChartDocumentRef NativeChartDocument::create(NativeChartDocumentFields fields)
{
    return std::make_shared<const NativeChartDocument>(std::move(fields));
}

// Copies a value recursively and throws on the first part that breaks a rule. A container at depth
// maxSettingDepth may still be empty, but any child it has, even a plain number, is one level too
// deep.
Json NativeChartDocument::freezeLayoutValue(const Json& value, int depth)
{
    if (depth > maxSettingDepth) {
        throw ChartArgumentError(QStringLiteral("Chart settings nesting exceeds bound"));
    }
    if (value.is_object()) {
        // The bound applies to each container by itself, not to the whole tree; two sibling lists
        // may both be full.
        if (value.size() > static_cast<std::size_t>(maxSettingEntries)) {
            throw ChartArgumentError(QStringLiteral("Chart settings exceed bound"));
        }
        Json frozen = Json::object();
        for (auto entry = value.begin(); entry != value.end(); ++entry) {
            frozen.emplace(entry.key(), freezeLayoutValue(entry.value(), depth + 1));
        }
        return frozen;
    }
    if (value.is_array()) {
        if (value.size() > static_cast<std::size_t>(maxSettingEntries)) {
            throw ChartArgumentError(QStringLiteral("Chart settings exceed bound"));
        }
        Json frozen = Json::array();
        frozen.get_ref<Json::array_t&>().reserve(value.size());
        for (const Json& element : value) {
            frozen.push_back(freezeLayoutValue(element, depth + 1));
        }
        return frozen;
    }
    if (value.is_null() || value.is_string() || value.is_boolean() || value.is_number_integer()) {
        return value;
    }
    // JSON has no form for NaN or infinity, so such numbers fall through to the throw, as do
    // binary values.
    if (value.is_number_float() && std::isfinite(value.get<double>())) {
        return value;
    }
    throw ChartArgumentError(QStringLiteral("Chart settings must be finite JSON values"));
}

Json NativeChartDocument::toJson() const
{
    Json drawings = Json::array();
    drawings.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(_drawings.size()));
    for (const NativeDrawingRef& drawing : _drawings) {
        drawings.push_back(drawing->toJson());
    }
    Json studies = Json::array();
    for (const Json& study : _studies) {
        studies.push_back(study);
    }
    Json value = Json::object();
    value["schema"] = 1;
    value["owner"] = models::jsonText(_owner);
    value["account"] = models::jsonText(_account);
    value["symbol"] = models::jsonText(_symbol);
    value["timeframe"] = models::jsonText(_timeframe);
    value["drawings"] = std::move(drawings);
    value["studies"] = std::move(studies);
    value["appearance"] = _appearance.toJson();
    // Stored beside the appearance as a member of its own, which is where fromJson looks for it.
    value["companyVisibility"] = _appearance.companyVisibility().toJson();
    value["drawingPalette"] = _drawingPalette.toJson();
    // Left out when false; fromJson takes a missing member as false, so both states survive a
    // round trip.
    if (_marketDrawings) {
        value["marketDrawings"] = true;
    }
    return value;
}

QByteArray NativeChartDocument::encode() const
{
    // Written piece by piece, the same text as encodeJson(toJson()): each
    // drawing's JSON is freed before the next one is built, where one tree of
    // the whole document kept some hundred thousand small blocks alive at once
    // and took several times longer.
    using models::encodeJson;
    using models::jsonText;
    QByteArray text;
    // A starting estimate, not a limit: 100 drawings reserve 65,024 bytes, and the text grows
    // beyond that if needed.
    text.reserve(1024 + _drawings.size() * 640);
    text += R"({"schema":1,"owner":)";
    // Identity texts go through the encoder so that quotes and backslashes in them are escaped;
    // only the fixed keys are written raw.
    text += encodeJson(jsonText(_owner));
    text += R"(,"account":)";
    text += encodeJson(jsonText(_account));
    text += R"(,"symbol":)";
    text += encodeJson(jsonText(_symbol));
    text += R"(,"timeframe":)";
    text += encodeJson(jsonText(_timeframe));
    text += R"(,"drawings":[)";
    bool first = true;
    for (const NativeDrawingRef& drawing : _drawings) {
        // The comma goes before each element but the first, so an empty list stays `[]`.
        if (!first) {
            text += ',';
        }
        first = false;
        text += encodeJson(drawing->toJson());
    }
    text += R"(],"studies":[)";
    first = true;
    for (const Json& study : _studies) {
        if (!first) {
            text += ',';
        }
        first = false;
        text += encodeJson(study);
    }
    text += R"(],"appearance":)";
    text += encodeJson(_appearance.toJson());
    text += R"(,"companyVisibility":)";
    text += encodeJson(_appearance.companyVisibility().toJson());
    text += R"(,"drawingPalette":)";
    text += encodeJson(_drawingPalette.toJson());
    // Any optional member needs the same condition and position here as in toJson, or the two
    // texts part.
    if (_marketDrawings) {
        text += R"(,"marketDrawings":true)";
    }
    text += '}';
    return text;
}

NativeChartDocumentRef NativeChartDocument::decode(
    QByteArrayView text, const QString& owner, const QString& account, const QString& symbol, const QString& timeframe)
{
    // Checked before parsing, so oversized text never becomes a tree. A text of exactly
    // maxStoredBytes is accepted.
    if (text.size() > maxStoredBytes) {
        throw ChartFormatError(QStringLiteral("Native layout exceeds storage bound"));
    }
    const Json value = models::decodeJson(text);
    return fromJson(value, owner, account, symbol, timeframe);
}

NativeChartDocumentRef NativeChartDocument::fromJson(
    const Json& value, const QString& owner, const QString& account, const QString& symbol, const QString& timeframe)
{
    using namespace chart_document_detail;
    const Json& schema = models::field(value, "schema");
    const Json& drawings = models::field(value, "drawings");
    const Json& studies = models::field(value, "studies");
    // The number 1.0 also passes as schema 1, while the text "1" does not. The identity must equal
    // what the caller asked for, so a layout stored for another account or symbol is refused.
    if (!value.is_object() || !schema.is_number() || schema != 1
        || !documentTextEquals(models::field(value, "owner"), owner)
        || !documentTextEquals(models::field(value, "account"), account)
        || !documentTextEquals(models::field(value, "symbol"), symbol)
        || !documentTextEquals(models::field(value, "timeframe"), timeframe) || !drawings.is_array()
        || !studies.is_array()) {
        throw ChartFormatError(documentOwnerDiffers);
    }
    NativeChartDocumentFields fields;
    fields.owner = owner;
    fields.account = account;
    fields.symbol = symbol;
    fields.timeframe = timeframe;
    fields.drawings.reserve(static_cast<qsizetype>(drawings.size()));
    // The count and the uniqueness of ids are not tested here; the constructor does that after
    // reading, with ChartArgumentError rather than ChartFormatError.
    for (const Json& drawing : drawings) {
        fields.drawings.append(NativeDrawing::read(drawing));
    }
    fields.studies.reserve(static_cast<qsizetype>(studies.size()));
    for (const Json& study : studies) {
        if (!study.is_object()) {
            throw ChartFormatError(documentOwnerDiffers);
        }
        fields.studies.append(study);
    }
    // Read ahead of the appearance, whose reader takes it as an argument.
    const NativeCompanyVisibility visibility = NativeCompanyVisibility::read(models::field(value, "companyVisibility"));
    fields.appearance = NativeChartAppearance::read(models::field(value, "appearance"), visibility);
    fields.drawingPalette = NativeDrawingPalette::read(models::field(value, "drawingPalette"));
    const Json& marketDrawings = models::field(value, "marketDrawings");
    // Only a JSON true counts; 1 or "true" gives false.
    fields.marketDrawings = marketDrawings.is_boolean() && marketDrawings.get<bool>();
    return create(std::move(fields));
}

// Leaves this document as it is and returns a new one. The new list meets the same bounds as a
// decoded one, so too many drawings, a null or a repeated id throws. A field added to the document
// must be copied here too, or it would revert to its default with each change of drawings.
NativeChartDocumentRef NativeChartDocument::withDrawings(QList<NativeDrawingRef> drawings) const
{
    NativeChartDocumentFields fields;
    fields.owner = _owner;
    fields.account = _account;
    fields.symbol = _symbol;
    fields.timeframe = _timeframe;
    fields.drawings = std::move(drawings);
    fields.studies = _studies;
    fields.appearance = _appearance;
    fields.drawingPalette = _drawingPalette;
    fields.marketDrawings = _marketDrawings;
    return create(std::move(fields));
}

} // namespace velk::workspace
