/*
 * Reduces a chart view's settings to one JSON text and hashes it, so views with equal calculation
 * inputs get equal digests. digestOf builds the text and is shared by two routes: one writes the
 * inputs straight from the preferences, the other encodes an object that chartCalculationInputs
 * has already built. Both must produce the same bytes, so a change to the groups, flags, order or
 * defaults in one route belongs in the other as well.
 */
#include "workspace/core/terminal/terminal_chart_keys.h"

#include <QCryptographicHash>

namespace velk::workspace::terminal_chart {

namespace {

// Compact JSON as encodeJson writes it, straight into `out`.
void appendEncoded(std::string& out, const Json& value)
{
    // This serializer sits in the library's detail namespace, so a library update may change it.
    // The strict handler throws on text that is not valid UTF-8, and that exception passes through
    // the digest functions to the caller.
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                              Json::error_handler_t::strict);
    writer.dump(value, false, false, 0);
}

void appendKey(std::string& out, std::string_view key)
{
    // Keys are fixed ASCII names: nothing to escape.
    out += '"';
    out += key;
    out += "\":";
}

const Json& emptyObject()
{
    // One lasting object, so callers can bind a reference to it in place of preferences that are
    // not an object, without a copy.
    static const Json empty = Json::object();
    return empty;
}

bool flagOn(const Json& prefs, std::string_view key, bool onByDefault)
{
    const auto found = prefs.find(key);
    if (found == prefs.end() || !found->is_boolean()) {
        return onByDefault;
    }
    return found->get<bool>();
}

// Exactly what encodeJson(chartCalculationInputs(prefs)) gives, written
// without copying the groups.
void appendCalculationInputs(std::string& out, const Json& prefs)
{
    out += '{';
    bool first = true;
    // Writes the comma before each member except the first, since any of the groups may be absent.
    const auto separate = [&] {
        if (!first) {
            out += ',';
        }
        first = false;
    };
    if (prefs.is_object()) {
        for (const std::string_view group : indicatorGroups) {
            const auto found = prefs.find(group);
            // A null group is written and a missing one is skipped, so the two give different
            // digests.
            if (found != prefs.end()) {
                separate();
                appendKey(out, group);
                appendEncoded(out, *found);
            }
        }
    }
    const Json& source = prefs.is_object() ? prefs : emptyObject();
    // Each flag is written even when it is missing, so leaving out quenzarEnabled and setting it
    // to true give the same text and share a digest.
    for (const std::string_view key : flagsOnByDefault) {
        separate();
        appendKey(out, key);
        out += flagOn(source, key, true) ? "true" : "false";
    }
    for (const std::string_view key : flagsOffByDefault) {
        separate();
        appendKey(out, key);
        out += flagOn(source, key, false) ? "true" : "false";
    }
    out += '}';
}

QString digestOf(const QString& instrument, const QString& timeframe, const Json& rules, bool dark,
                 DisplayInputsDigest* memo, const auto& appendInputs)
{
    std::string text;
    // With a memo, the last text's length plus 64 is a close guess, because the inputs change
    // little between calls; otherwise 4096 bytes are set aside.
    text.reserve(memo ? memo->text.size() + 64 : 4096);
    text += '[';
    appendEncoded(text, Json(instrument.toStdString()));
    text += ',';
    appendEncoded(text, Json(timeframe.toStdString()));
    text += ',';
    appendInputs(text);
    text += ',';
    appendEncoded(text, rules);
    text += dark ? ",true]" : ",false]";
    // An empty digest marks a memo that has not been filled yet. The whole text is compared, so a
    // remembered digest is returned only for identical inputs.
    if (memo && !memo->digest.isEmpty() && memo->text == text) {
        return memo->digest;
    }
    // The view reads the text in place without copying, so hashing must come before the text is
    // moved into the memo.
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                                       QCryptographicHash::Sha256);
    QString hex = QString::fromLatin1(digest.toHex());
    if (memo) {
        memo->text = std::move(text);
        memo->digest = hex;
    }
    return hex;
}

} // namespace

Json calculationPrefs(const Json& prefs)
{
    Json copy = Json::object();
    // Preferences that are not an object give an empty object, not null.
    if (!prefs.is_object()) {
        return copy;
    }
    for (auto it = prefs.begin(); it != prefs.end(); ++it) {
        if (it.key() != "chart" && it.key() != "tessaryOnChart") {
            copy[it.key()] = it.value();
        }
    }
    return copy;
}

Json chartCalculationInputs(const Json& prefs)
{
    Json inputs = Json::object();
    // With preferences that are not an object no group is added, but all the flags still appear
    // with their defaults.
    const Json& source = prefs.is_object() ? prefs : emptyObject();
    for (const std::string_view group : indicatorGroups) {
        const auto found = source.find(group);
        if (found != source.end()) {
            inputs[std::string(group)] = *found;
        }
    }
    for (const std::string_view key : flagsOnByDefault) {
        inputs[std::string(key)] = flagOn(source, key, true);
    }
    for (const std::string_view key : flagsOffByDefault) {
        inputs[std::string(key)] = flagOn(source, key, false);
    }
    return inputs;
}

QString displayCacheInputs(const QString& instrument, const QString& timeframe, const Json& prefs,
                           const Json& rules, bool dark, DisplayInputsDigest* memo)
{
    return digestOf(instrument, timeframe, rules, dark, memo,
                    [&prefs](std::string& out) { appendCalculationInputs(out, prefs); });
}

QString displayCacheInputsOf(const QString& instrument, const QString& timeframe, const Json& inputs,
                             const Json& rules, bool dark)
{
    // Without a memo, each call computes the hash anew.
    return digestOf(instrument, timeframe, rules, dark, nullptr, [&inputs](std::string& out) { appendEncoded(out, inputs); });
}

QString chartCacheKey(const QString& instrument, const QString& timeframe, const QString& displayInputs)
{
    return instrument + QLatin1Char(':') + timeframe + QLatin1Char(':') + displayInputs;
}

} // namespace velk::workspace::terminal_chart
