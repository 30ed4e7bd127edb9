/*
 * Reduces a chart payload to the items that the switches and per-study choices let through.
 * chartStudyVisibility turns the switches into a set of flags once, filters each list against
 * them, and then puts the filtered lists into the moved payload. Overlays and custom panels share
 * the rule in layerVisible, while the other lists have short rules of their own. The filters read
 * the payload, so they must finish before it is moved.
 */
#include "workspace/core/native_chart/studies/chart_studies.h"

#include "workspace/core/models/models.h"

#include <functional>
#include <string_view>

namespace velk::workspace {

namespace chart_studies_detail {

// A missing field, the text "true" or the number 1 counts as off; only a boolean true switches on.
bool switchOn(const Json& switches, std::string_view key)
{
    const Json& value = models::field(switches, key);
    return value.is_boolean() && value.get<bool>();
}

// Off only when explicitly false.
bool switchNotOff(const Json& switches, std::string_view key)
{
    const Json& value = models::field(switches, key);
    return !value.is_boolean() || value.get<bool>();
}

// A missing or non-text field reads as empty text, so callers can compare it without checking the
// type first.
std::string itemText(const Json& item, std::string_view key)
{
    const Json& value = models::field(item, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    // substr stops at the end of a short text, so "pre" against "premium" is simply unequal.
    return std::string_view(text).substr(0, prefix.size()) == prefix;
}

struct Families {
    bool premium;
    bool toolkit;
    bool oscillator;
    bool sideway;
    bool tessary;
    bool tolvern;
    bool quenzar;
};

Families families(const Json& switches)
{
    // The values are matched to the members of Families by position, and all are bool, so a
    // swapped pair would still compile. Keep both orders the same.
    return {switchOn(switches, "premiumOnChart") && switchOn(switches, "premiumEnabled"),
            switchOn(switches, "toolkitOnChart") && switchOn(switches, "toolkitEnabled"),
            switchOn(switches, "oscillatorOnChart") && switchOn(switches, "oscillatorEnabled"),
            switchOn(switches, "sidewayOnChart") && switchOn(switches, "sidewayEnabled"),
            switchOn(switches, "tessaryOnChart"),
            switchNotOff(switches, "tolvernEnabled"),
            switchNotOff(switches, "quenzarEnabled")};
}

// The visibility rule of an overlay or custom panel.
bool layerVisible(const Json& item, const Json& choices, const Families& on)
{
    const std::string study = itemText(item, "studyId");
    const std::string key = itemText(item, "key");
    // Sideways layers are dropped whatever the switches and choices say.
    if (study == "sideway" || startsWith(key, "sideway:")) {
        return false;
    }
    // The switches apply only to items without a studyId; an item with one is decided by its
    // choice alone.
    if (study.empty()) {
        // The family is the part of the key before the first colon, so "premium:zones" gives
        // "premium". A key without a colon is taken whole.
        const std::string family = key.substr(0, key.find(':'));
        if ((family == "strategy" || family == "reviewOrders") && !on.tessary) {
            return false;
        }
        const std::pair<std::string_view, bool> switched[] = {
            {"premium", on.premium}, {"toolkit", on.toolkit}, {"oscillator", on.oscillator}, {"sideway", on.sideway}};
        for (const auto& [prefix, enabled] : switched) {
            // Matching by prefix lets a family such as "premiumLevels" follow the premium switch.
            // The built-in names further down must match exactly.
            if (startsWith(family, prefix) && !enabled) {
                return false;
            }
        }
        if (startsWith(family, "tolvern") && !on.tolvern) {
            return false;
        }
        for (const std::string_view builtIn :
             {"structure", "orders", "divergences", "sessions", "levels", "gaps", "ranges", "profile"}) {
            if (family == builtIn && !on.quenzar) {
                return false;
            }
        }
    }
    const Json& choice = models::field(choices, study);
    // With no stored choice, an item that got past the switches is shown.
    if (!choice.is_object()) {
        return true;
    }
    const Json& remove = models::field(choice, "remove");
    if (remove.is_boolean() && remove.get<bool>()) {
        return false;
    }
    const Json& visible = models::field(choice, "visible");
    // Only an explicit false hides the item; a missing or non-boolean value leaves it visible.
    return !(visible.is_boolean() && !visible.get<bool>());
}

Json passing(const Json& payload, std::string_view key, const std::function<bool(const Json&)>& passes)
{
    Json kept = Json::array();
    for (const Json& item : models::objects(payload, key)) {
        if (passes(item)) {
            kept.push_back(item);
        }
    }
    return kept;
}

} // namespace chart_studies_detail

Json chartStudyVisibility(Json payload, const Json& choices, const Json& switches, const QString& sidewayDetectorName)
{
    using namespace chart_studies_detail;
    const Families on = families(switches);
    const std::string sidewayScope = sidewayDetectorName.toStdString();
    Json shapes = passing(payload, "shapes", [&](const Json& item) {
        const std::string group = itemText(item, "group");
        if (group == "sideway") {
            return false;
        }
        // Strategy and order review shapes follow the tessary flag; any other group passes.
        return group == "strategy" || group == "reviewOrders" ? on.tessary : true;
    });
    Json signals = passing(payload, "signals", [&](const Json& item) {
        const std::string type = itemText(item, "type");
        // A signal is recognised as sideways by its type prefix or by its scope, and either one is
        // enough to drop it.
        if (startsWith(type, "Sideway · ") || itemText(item, "scope") == sidewayScope) {
            return false;
        }
        return startsWith(type, "Strategy ") ? on.tessary : true;
    });
    Json panes = passing(payload, "companyPanes",
                         [&](const Json& item) { return itemText(item, "studyId") != "sideway" && on.oscillator; });
    Json tables = passing(payload, "companyTables", [&](const Json& item) {
        const std::string id = itemText(item, "id");
        // This exact id must be tested before the prefix below, which would also match it and drop
        // it. Tables outside the sideways ones follow the toolkit flag.
        if (id == "sideway-range") {
            return on.sideway;
        }
        return startsWith(id, "sideway-") ? false : on.toolkit;
    });
    Json barColors = passing(payload, "companyBarColors", [&](const Json& item) {
        const std::string study = itemText(item, "studyId");
        if (study == "sideway") {
            return false;
        }
        // Any study other than premium, including an item that names none, follows the oscillator
        // flag.
        return study == "premium" ? on.premium : on.oscillator;
    });
    Json studies = Json::array();
    for (Json& item : models::objects(payload, "customStudies")) {
        const Json& choice = models::field(choices, models::textValue(item, "id").toStdString());
        const Json& remove = models::field(choice, "remove");
        // Only "remove" takes a custom study out of the list. A hidden one stays, with its
        // "visible" field overwritten by the choice, unlike overlays and panels, where a hidden
        // item is left out.
        if (remove.is_boolean() && remove.get<bool>()) {
            continue;
        }
        const Json& visible = models::field(choice, "visible");
        if (visible.is_boolean()) {
            item["visible"] = visible;
        }
        studies.push_back(std::move(item));
    }
    const auto layer = [&](const Json& item) { return layerVisible(item, choices, on); };
    Json overlays = passing(payload, "overlays", layer);
    Json panels = passing(payload, "customPanels", layer);

    // This is the first point where the payload may be moved, as every filter above reads from it.
    Json result = models::object(std::move(payload));
    result["shapes"] = std::move(shapes);
    result["signals"] = std::move(signals);
    result["companyPanes"] = std::move(panes);
    result["companyTables"] = std::move(tables);
    result["companyBarColors"] = std::move(barColors);
    result["customStudies"] = std::move(studies);
    result["overlays"] = std::move(overlays);
    result["customPanels"] = std::move(panels);
    return result;
}

} // namespace velk::workspace
