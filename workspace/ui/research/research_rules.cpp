/*
 * Sums up the member's stored strategy rules in a card and runs the editors that change them. A
 * card button starts an action, which reads the live document, resolves one group through the page
 * state, awaits an editor and saves the result; the saved copy then goes back into the page's
 * inputs. The actions are coroutines that can outlast the page, so after a wait they check their
 * own pointer, and the state before using it. Advanced rules take another path: the editor
 * receives a save function tied to the member and revision it opened with, and the action only
 * picks up the saved copy.
 */
#include "workspace/ui/research/research_rules.h"

#include "workspace/core/bots/strategy_rules.h"
#include "workspace/core/models/models.h"
#include "workspace/core/premium_exits/premium_exits.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/settings/settings_editor.h"
#include "workspace/ui/bots/strategy/strategy_rule_editor.h"
#include "workspace/ui/company_indicator_editor/company_indicator_editor.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/premium_exit_editor/premium_exit_editor.h"
#include "workspace/ui/research/research_formats.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <memory>

namespace velk::ui {

namespace {

// Reads and saves name the document through this constant, but advancedRules also looks up
// "doc:preferences" as a literal, so a rename has to reach both.
const QString rulesDocument = QStringLiteral("preferences");

// Entry settings of the original Tessary mode, kept out of the editor while
// advanced conditions decide the entries.
constexpr std::array<const char*, 5> rulesOriginalEntryKeys{"confirmationBars", "pressure", "delta",
                                                           "accumulateDelta", "deltaWindow"};
// Tessary entry settings the Premium rules carry but never use.
constexpr std::array<const char*, 8> rulesPremiumHiddenKeys{
    "enabled", "delta", "pressure", "nearATR", "accumulateDelta", "deltaWindow", "confirmationBars", "advancedRules"};

// Moves `keys` out of `values` into a map; a key `values` lacked comes back
// as null, so the stored group says the key was seen and left unset.
template <std::size_t N>
Json rulesTakeOut(Json& values, const std::array<const char*, N>& keys)
{
    // With the original entry keys and values {"delta": 5, "rr": 2}, this returns delta 5 plus
    // four nulls and leaves {"rr": 2} for the editor.
    Json kept = Json::object();
    for (const char* key : keys) {
        const auto it = values.find(key);
        if (it == values.end()) {
            kept[key] = nullptr;
        } else {
            // The copy has to come before the erase, which invalidates the iterator.
            kept[key] = *it;
            values.erase(it);
        }
    }
    return kept;
}

// Rethrows the stored exception so that the catch clauses can sort it by type: the service's own
// message, the what() of a standard exception, or a fixed sentence. `failure` must hold an
// exception, since rethrowing a null one is undefined.
QString rulesFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Your rules could not be saved. Please try again.");
    }
}

// A number with two decimals and its unit, or "—" without one.
QString rulesUnit(const Json& rules, const char* key, const QString& unit)
{
    // Without a number the unit is dropped too, so a missing value never reads as "— R".
    const std::optional<double> value = models::number(rules, key);
    return value ? ResearchFormats::num(value) + unit : models::noText;
}

bool rulesAdvanced(const Json& rules)
{
    return models::isTrue(models::field(models::field(rules, "advancedRules"), "enabled"));
}

QLabel* rulesText(const QString& text, TextRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing that a string with angle brackets is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

} // namespace

// Fills each slot with a forwarder to the workspace's own editor. A caller may replace or leave
// out any slot, which is why the actions test the ones they need before starting.
ResearchRuleEditors ResearchRuleEditors::standard()
{
    ResearchRuleEditors editors;
    editors.editSettings = [](QWidget* context, QString title, Json values, std::optional<QString> description) {
        return ui::editSettings(context, std::move(title), std::move(values), QStringLiteral("Use these settings"),
                                std::move(description));
    };
    editors.editCompanyIndicator = [](QWidget* context, QPointer<workspace::VelkStore> store, QString key,
                                      QString title, Json values) {
        return ui::editCompanyIndicator(context, std::move(store), std::move(key), std::move(title),
                                        std::move(values));
    };
    editors.editPremiumExits = [](QWidget* context, Json rules, Json inputs) {
        return ui::editPremiumExits(context, std::move(rules), std::move(inputs));
    };
    editors.editAdvancedRules = [](QWidget* context, QPointer<workspace::VelkStore> store, Json rules,
                                   QString entryTimeframe, SaveRules save) -> QCoro::Task<bool> {
        Navigator* navigator = context ? Navigator::of(context) : nullptr;
        // With nowhere to push the route, the result is the same false as for an editor closed
        // without saving.
        if (!navigator || !store) {
            co_return false;
        }
        // The editor uses the clipboard while this wait lasts, which is as
        // long as the editor itself.
        auto clipboard = std::make_shared<SystemClipboard>();
        Route* route = navigator->push(
            strategyRuleEditorRoute(context, rules, entryTimeframe, std::move(save), *clipboard, store->timers()));
        // A route closed without a result gives an invalid QVariant, which converts to false and
        // so counts as not saved.
        const QVariant saved = co_await routeResult(route);
        co_return saved.toBool();
    };
    return editors;
}

ResearchRuleActions::ResearchRuleActions(workspace::ResearchPageState& state, QWidget* context,
                                         ResearchRuleEditors editors, QObject* parent)
    : QObject(parent), _state(&state), _context(context), _editors(std::move(editors))
{
}

// Takes the document back from the store instead of reusing the one that was sent, so the page's
// inputs match what the store now holds. It checks the state itself, so callers need only know
// that this object still exists.
void ResearchRuleActions::takeSaved()
{
    if (!_state || !_state->isOpen()) {
        return;
    }
    const Json saved = _state->store().document(rulesDocument);
    _state->changeInputs([saved](workspace::ResearchInputs& inputs) { inputs.preferences = saved; });
}

// Expects a live `_state` on entry. Both callers check it after their editor returns and reach
// this call without another wait in between.
QCoro::Task<void> ResearchRuleActions::store(Json document)
{
    QPointer<ResearchRuleActions> self(this);
    std::exception_ptr failure;
    try {
        co_await _state->store().saveDocument(rulesDocument, std::move(document));
    } catch (...) {
        // Held until after the try block, so that success and failure pass the same check that the
        // page still exists before either one touches it.
        failure = std::current_exception();
    }
    if (!self || !_state || !_state->isOpen()) {
        co_return;
    }
    if (failure) {
        _state->setError(rulesFailure(failure));
        co_return;
    }
    takeSaved();
}

// Edits one group in three steps: set aside the entries the editor should not show, await the
// editor, then merge both parts into a fresh copy of the document.
QCoro::Task<void> ResearchRuleActions::settings(QString key, QString title)
{
    QPointer<ResearchRuleActions> self(this);
    if (!_state || !_state->isOpen() || !_editors.editSettings || !_editors.editCompanyIndicator) {
        co_return;
    }
    const std::string name = key.toStdString();
    Json values = _state->effectiveRules(key, _state->store().document(rulesDocument));
    Json keptA = Json::object();
    Json keptB = Json::object();
    std::optional<QString> description;
    // While advanced conditions decide the entries, the five original thresholds are set aside
    // here and come back in the merge. Dropping them would lose the member's values for a return
    // to the original mode.
    if (key == QStringLiteral("strategy") && rulesAdvanced(values)) {
        keptA = rulesTakeOut(values, rulesOriginalEntryKeys);
        description = advancedDescription();
    }
    if (key == QStringLiteral("premiumStrategy")) {
        keptB = rulesTakeOut(values, rulesPremiumHiddenKeys);
    }
    std::optional<Json> edited;
    // Only the "premium" inputs use the indicator editor; the strategy groups and the other
    // indicators' inputs go through the general settings editor.
    if (key == QStringLiteral("premium")) {
        edited = co_await _editors.editCompanyIndicator(_context, QPointer<workspace::VelkStore>(&_state->store()),
                                                        key, title, values);
    } else {
        edited = co_await _editors.editSettings(_context, title, values, description);
    }
    // An empty result means there is nothing to store. It returns before the document is read or
    // written, as does a result that is not an object.
    if (!self || !_state || !_state->isOpen() || !edited || !edited->is_object()) {
        co_return;
    }
    // Set-aside entries go in first and edited ones last, so an edit wins where both have a key.
    // For example, a kept pressure of 60 and an edited rr of 3 give a group with both. At most one
    // of the two kept maps is filled, because each belongs to a different key.
    Json group = std::move(keptA);
    for (const auto& [entry, value] : keptB.items()) {
        group[entry] = value;
    }
    for (const auto& [entry, value] : edited->items()) {
        group[entry] = value;
    }
    // Read again after the editor closed, because other groups may have been saved while it was
    // open. Only this group is replaced; writing back the copy read at the start would undo those
    // changes.
    Json document = _state->store().document(rulesDocument);
    document[name] = std::move(group);
    co_await store(std::move(document));
}

QCoro::Task<void> ResearchRuleActions::premiumExits()
{
    QPointer<ResearchRuleActions> self(this);
    if (!_state || !_state->isOpen() || !_editors.editPremiumExits) {
        co_return;
    }
    // One snapshot serves both lookups, so the exits and the indicator inputs shown beside them
    // come from the same document.
    const Json live = _state->store().document(rulesDocument);
    const Json rules = _state->effectiveRules(QStringLiteral("premiumStrategy"), live);
    const Json inputs = _state->effectiveRules(QStringLiteral("premium"), live);
    const std::optional<Json> edited = co_await _editors.editPremiumExits(_context, rules, inputs);
    if (!self || !_state || !_state->isOpen() || !edited || !edited->is_object()) {
        co_return;
    }
    Json document = _state->store().document(rulesDocument);
    // The result replaces the whole group, unlike in settings, which merges. The editor therefore
    // has to return the complete strategy rules, not just the changed exit levels.
    document["premiumStrategy"] = *edited;
    co_await store(std::move(document));
}

namespace {

// The advanced rules' save: the service must know advanced rules, the member
// must be the one the editor opened for, and the document must still be at
// the revision it had then.
QCoro::Task<void> rulesSaveAdvanced(QPointer<workspace::VelkStore> store,
                                    QPointer<workspace::ResearchPageState> state, Json opened, qint64 revision,
                                    QString owner, Json rules, Json edited)
{
    // Failures are thrown, not written to the page's error line, so they reach the editor that
    // awaits the save.
    if (!store) {
        throw workspace::VelkApiError(ResearchRuleActions::memberChanged());
    }
    // A preview store skips this question. Otherwise only a version of exactly 1 passes: a missing
    // version, or a 2, is refused before anything is written.
    if (!store->preview()) {
        const Json chart = co_await store->api().get(QStringLiteral("/api/mobile/chart"));
        const std::optional<double> version = models::number(chart, "advancedRulesVersion");
        if (!version || *version != 1) {
            throw workspace::VelkApiError(ResearchRuleActions::advancedUnavailable());
        }
    }
    // The request above is a wait in which the store can go away or the member can change, so both
    // are checked after it and right before the document is built.
    if (!store || store->owner() != owner) {
        throw workspace::VelkApiError(ResearchRuleActions::memberChanged());
    }
    // Builds on the copy taken when the editor opened, not on the current document. That is only
    // right together with the revision passed below; without it, groups saved in the meantime
    // would be overwritten.
    Json document = std::move(opened);
    // Timeframe and instrument are the page's choices at the moment of saving. If the page is
    // gone, the values in the opened document stay.
    if (state) {
        document["timeframe"] = state->timeframe().toStdString();
        document["instrument"] = state->instrument().toStdString();
    }
    rules["advancedRules"] = std::move(edited);
    document["strategy"] = std::move(rules);
    co_await store->saveDocument(rulesDocument, std::move(document), revision);
}

} // namespace

QCoro::Task<void> ResearchRuleActions::advancedRules()
{
    QPointer<ResearchRuleActions> self(this);
    if (!_state || !_state->isOpen() || !_editors.editAdvancedRules) {
        co_return;
    }
    QPointer<workspace::VelkStore> store(&_state->store());
    // Document, revision and owner are read with no wait between them, so they describe the same
    // moment. The save relies on that.
    const Json opened = store->document(rulesDocument);
    qint64 revision = 0;
    if (const std::shared_ptr<workspace::Resource> resource = store->resource(QStringLiteral("doc:preferences"));
        resource && resource->data) {
        if (const std::optional<double> number = models::number(*resource->data, "revision")) {
            // JSON numbers arrive as doubles, so the revision is cut to a whole number: 12.0
            // becomes 12. Without a resource, its data or a number, it stays 0.
            revision = qint64(std::trunc(*number));
        }
    }
    const QString owner = store->owner();
    const Json rules = _state->effectiveRules(QStringLiteral("strategy"), opened);
    QPointer<workspace::ResearchPageState> state(_state);
    // Captures copies and guarded pointers but not `this`, so the save can run after the page has
    // gone. Each call passes fresh copies on, so a failed save can be tried again from the same
    // opened document and revision.
    auto save = [store, state, opened, revision, owner, rules](Json edited) {
        return rulesSaveAdvanced(store, state, opened, revision, owner, rules, std::move(edited));
    };
    const bool saved = co_await _editors.editAdvancedRules(
        _context, store, workspace::cloneStrategyRules(models::field(rules, "advancedRules")), _state->timeframe(),
        std::move(save));
    // Nothing was stored unless the editor says so, and then the page's inputs stay as they are.
    if (!self || !saved) {
        co_return;
    }
    takeSaved();
}

ResearchRulesCard::ResearchRulesCard(workspace::ResearchPageState& state, ResearchRuleActions* actions,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("research-rules"));
    const bool premium = state.premium();
    // Read once while the card is built. A research that starts or ends later changes the buttons
    // only through a new card.
    const bool idle = !state.running();
    const Json live = state.store().document(rulesDocument);
    const Json rules = state.effectiveRules(state.strategyKey(), live);
    const bool advanced = rulesAdvanced(rules);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(rulesText(QStringLiteral("Your research rules"), TextRole::titleMedium, inner));
    column->addWidget(rulesText(QStringLiteral("Settings sync with the website and chart. Run again after changing a "
                                               "rule."),
                                TextRole::bodyMedium, inner));
    const auto row = [&](const QString& label, const QString& value) {
        column->addWidget(ResearchFormats::detail(label, value, inner));
    };
    row(QStringLiteral("Starting balance"), ResearchFormats::money(models::number(rules, "balance")));
    // Only the exact mode "amount" shows money; any other or missing mode is shown as a
    // percentage.
    row(QStringLiteral("Risk per trade"), models::isText(models::field(rules, "riskMode"), "amount")
                                              ? ResearchFormats::money(models::number(rules, "riskAmount"))
                                              : ResearchFormats::percent(models::number(rules, "riskPercent")));
    row(QStringLiteral("Final take profit"), rulesUnit(rules, "rr", QStringLiteral(" R")));
    row(QStringLiteral("Entry workflow"), advanced ? QStringLiteral("Advanced indicator conditions")
                                          : premium ? QStringLiteral("Bollinger/RSI confirmed reversal")
                                                    : QStringLiteral("Original Tessary"));
    // These thresholds matter only in the original mode, so the other two workflows leave the rows
    // out.
    if (!premium && !advanced) {
        row(QStringLiteral("Buyer / seller threshold"), rulesUnit(rules, "pressure", QStringLiteral("%")));
        row(QStringLiteral("Signed ZEL delta"), models::textValue(rules, "delta"));
    }
    const bool partial = models::isTrue(models::field(rules, "partialEnabled"));
    const models::JsonList levels = models::objects(rules, "partialLevels");
    row(QStringLiteral("Partial exits"),
        partial ? QString::number(levels.size()) + QStringLiteral(" levels") : QStringLiteral("Off"));
    if (premium && partial && levels.size() == 2) {
        const auto stored = [](const Json& level) {
            return models::numberText(models::field(level, "percent")).value_or(QStringLiteral("0"));
        };
        // Two levels are stored and the third is what they leave: 30 and 30 give "30% / 30% / 40%
        // of original size". A level without a percentage counts as 0 here and in the text.
        const double rest = 100 - models::number(levels[0], "percent").value_or(0)
            - models::number(levels[1], "percent").value_or(0);
        row(QStringLiteral("TP1 / TP2 / TP3 allocation"),
            stored(levels[0]) + QStringLiteral("% / ") + stored(levels[1]) + QStringLiteral("% / ")
                + models::numberText(rest) + QStringLiteral("% of original size"));
        if (!premium::premiumTargetsMatch(rules, state.effectiveRules(QStringLiteral("premium"), live))) {
            QLabel* warning = rulesText(misalignedText(), TextRole::bodySmall, inner);
            warning->setObjectName(QStringLiteral("research-rules-misaligned"));
            column->addWidget(warning);
        }
    }
    row(QStringLiteral("Move stop to break-even"), models::isTrue(models::field(rules, "breakevenEnabled"))
                                                       ? rulesUnit(rules, "breakevenRR", QStringLiteral(" R"))
                                                       : QStringLiteral("Off"));

    // The buttons hold a guarded pointer, so a click after the actions object has been deleted
    // does nothing.
    QPointer<ResearchRuleActions> target(actions);
    const auto button = [&](const QString& text, const QString& key, std::function<void()> action) {
        // "&" in a button's text marks a shortcut letter: the titles keep theirs.
        auto* pressed = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), inner);
        pressed->setAccessibleName(text);
        pressed->setObjectName(key);
        setButtonKind(pressed, ButtonKind::outlined);
        // Rules cannot be edited while a research is running, nor without an actions object to do
        // the work.
        pressed->setEnabled(idle && actions);
        connect(pressed, &QPushButton::clicked, pressed, [action = std::move(action)] { action(); });
        column->addWidget(pressed, 0, Qt::AlignLeft);
    };
    if (premium) {
        button(QStringLiteral("TP1 / TP2 / TP3 partial closes"), QStringLiteral("research-premium-exits"), [target] {
            if (target) {
                target->premiumExits();
            }
        });
    } else {
        button(QStringLiteral("Advanced conditions & retest logic"), QStringLiteral("research-advanced-rules"),
               [target] {
                   if (target) {
                       target->advancedRules();
                   }
               });
    }
    QList<std::pair<QString, QString>> groups{{state.strategyKey(), QStringLiteral("Risk, targets & exit rules")}};
    if (premium) {
        groups.append({QStringLiteral("premium"), QStringLiteral("Quenzar Premium 2.0 inputs")});
    } else {
        groups.append({QStringLiteral("quenzar"), QStringLiteral("Quenzar Concept inputs")});
        groups.append({QStringLiteral("tolvern"), QStringLiteral("Tolvern Order Flow inputs")});
    }
    for (const auto& [key, title] : groups) {
        button(title, QStringLiteral("research-rules-") + key, [target, key, title] {
            if (target) {
                // The task is not awaited and runs on by itself. Key and title are passed by
                // value, so the coroutine keeps its own copies if this button and its captures go
                // away while the editor is open.
                target->settings(key, title);
            }
        });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GlassCard(inner, GlassCardOptions{.key = QStringLiteral("research-rules-card")}));
}

} // namespace velk::ui

#include "moc_research_rules.cpp"
