/*
 * Writes the terminal's working copy of preferences to the stored document and moves chart layouts
 * and alert inputs between the page, the store and the sheets. The working copy in `_prefs` is
 * shared by saving, the layout sheet and restoring, while instrument, time frame and drawings live
 * in their own fields and are merged in whenever a document is built. Restoring goes the other
 * way: an entry is spread over `_prefs` and those fields, the page rebuilds, a save starts and the
 * chart loads. Each wait may outlast the page, so code after a wait checks a guarded pointer
 * first, and a generation count lets a late layout read be dropped.
 */
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/advanced_chart.h"
#include "workspace/core/native_chart/documents/chart_layout_cache.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_tools/alert_sheet.h"
#include "workspace/ui/chart_tools/chart_tool_text.h"
#include "workspace/ui/chart_tools/layout_sheet.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QWidget>

namespace velk::ui::chart_terminal {

namespace {

const QString preferencesDocumentName = QStringLiteral("preferences");

// The text under `key` when it is a non-empty text, else `fallback`.
QString documentsEntryText(const Json& entry, std::string_view key, const QString& fallback)
{
    const Json& value = models::field(entry, key);
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        return fallback;
    }
    return models::qText(value.get<std::string>());
}

Json documentsDrawingList(const std::vector<Json>& drawings)
{
    Json list = Json::array();
    for (const Json& drawing : drawings) {
        list.push_back(drawing);
    }
    return list;
}

// The stored document's manual settings per account, with the selected
// account's entry taken from the working copy.
Json documentsManualAccounts(workspace::VelkStore& store, const Json& prefs)
{
    // Starting from the stored accounts keeps the settings of accounts that are not selected,
    // since the working copy holds only the selected one's under `manual`.
    Json accounts = models::object(store.documentEntry(preferencesDocumentName, "manualAccounts"));
    const QString accountId = store.accountId();
    // Without a selected account there is no entry to replace; the others stay.
    if (!accountId.isEmpty()) {
        accounts[accountId.toStdString()] = models::object(prefs, "manual");
    }
    return accounts;
}

} // namespace

QCoro::Task<void> TerminalPageState::_savePrefs()
{
    // Held as a guarded pointer because the store can go away during the wait below, and the snack
    // bar asks for its timers afterwards.
    const QPointer<workspace::VelkStore> owner = store();
    if (!owner) {
        co_return;
    }
    Json document = Json::object();
    if (_prefs.is_object()) {
        for (auto it = _prefs.begin(); it != _prefs.end(); ++it) {
            // These two keys are written separately below: the flag as a plain true or false, the
            // chart with the current drawings put in.
            if (it.key() != "chart" && it.key() != "tessaryOnChart") {
                document[it.key()] = it.value();
            }
        }
    }
    document["tessaryOnChart"] = models::isTrue(_prefs, "tessaryOnChart");
    document["manualAccounts"] = documentsManualAccounts(*owner, _prefs);
    document["instrument"] = models::jsonText(_instrument);
    document["timeframe"] = models::jsonText(_timeframe);
    document["theme"] = owner->dark() ? "dark" : "light";
    // Starting from the chart in the working copy keeps its other entries, such as
    // `advancedLayout`; only the drawings are replaced.
    Json chart = models::object(_prefs, "chart");
    chart["nativeDrawings"] = documentsDrawingList(_nativeDrawings);
    document["chart"] = std::move(chart);
    // Cleared before the wait, not after it, so that a drawing flagged while the save is running
    // stays flagged for the next one.
    _drawingsUnsaved = false;

    QPointer<TerminalPageState> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> saving = owner->saveDocument(preferencesDocumentName, std::move(document));
        co_await std::move(saving);
    } catch (...) {
        // The failure ends here as a snack bar and is not thrown on, because callers such as
        // `_restoreLayout` drop the task and would not see it.
        failure = std::current_exception();
    }
    // The working copy stays as it is: the next save carries it again.
    if (failure && self && self->mountedOnScreen()) {
        VelkSnackBarOptions options;
        options.key = QStringLiteral("terminal-preferences-failed");
        options.timers = owner ? &owner->timers() : nullptr;
        VelkSnackBar::show(self->_viewContext, chart_tools::failureSentence(failure), options);
    }
}

// The task runs up to its first wait at once, so the flag is already down when this returns and a
// second call starts no second save. Without a store the save ends early and the flag stays up.
void TerminalPageState::_saveUnsavedDrawings()
{
    if (_drawingsUnsaved) {
        static_cast<void>(workspace::AsyncStep::start(_savePrefs()));
    }
}

QCoro::Task<void> TerminalPageState::_layouts()
{
    workspace::VelkStore* owner = store();
    if (!mountedOnScreen() || !owner) {
        co_return;
    }
    Json current = models::object(_prefs);
    current["manualAccounts"] = documentsManualAccounts(*owner, _prefs);
    current["instrument"] = models::jsonText(_instrument);
    current["timeframe"] = models::jsonText(_timeframe);
    // The chart is built from nothing here, unlike in `_savePrefs`: the sheet gets only the
    // advanced layout's own entries, laid directly in the chart, plus the drawings.
    Json chart = Json::object();
    if (std::optional<Json> advanced = workspace::advancedLayoutInChart(models::field(_prefs, "chart"))) {
        for (auto it = advanced->begin(); it != advanced->end(); ++it) {
            chart[it.key()] = std::move(it.value());
        }
    }
    chart["nativeDrawings"] = documentsDrawingList(_nativeDrawings);
    current["chart"] = std::move(chart);

    QPointer<TerminalPageState> self(this);
    QCoro::Task<void> sheet = chart_tools::layoutSheet(_viewContext, owner, std::move(current), [self](const Json& entry) {
        // A sheet that outlives its page restores nothing.
        if (self && self->shown()) {
            self->_restoreLayout(entry);
        }
    });
    co_await std::move(sheet);
}

void TerminalPageState::_restoreLayout(const Json& entry)
{
    if (!shown()) {
        return;
    }
    if (!_prefs.is_object()) {
        _prefs = Json::object();
    }
    // Keys in the entry replace those of the working copy as a whole, and keys it lacks keep their
    // present value.
    if (entry.is_object()) {
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            _prefs[it.key()] = it.value();
        }
    }
    // Makes a `_restoreAdvancedLayout` read still under way fail its generation check, so it
    // cannot overwrite the layout chosen here.
    ++_layoutRestoreGeneration;
    _instrument = documentsEntryText(entry, "instrument", QStringLiteral("XAU_USD"));
    _timeframe = documentsEntryText(entry, "timeframe", QStringLiteral("M5"));
    _nativeDrawings = models::objects(models::field(entry, "chart"), "nativeDrawings");
    rebuild();

    // Runs up to its first wait right here, so the document is put together before the nested
    // `advancedLayout` below is added to the working copy.
    _savePrefs();

    if (std::optional<Json> advanced = workspace::advancedLayoutInChart(models::field(entry, "chart"))) {
        Json chart = models::object(_prefs, "chart");
        chart["advancedLayout"] = std::move(*advanced);
        _prefs["chart"] = std::move(chart);
    }
    _load(TerminalLoadOptions{.changed = true});
}

// The arguments are copies of what was current when the read began. They are compared with the
// store again after the wait, so a layout read for another owner, account or session is dropped.
QCoro::Task<void> TerminalPageState::_restoreAdvancedLayout(QString owner, QString accountId, QString session,
                                                           int generation)
{
    QPointer<TerminalPageState> self(this);
    std::optional<Json> layout;
    try {
        QCoro::Task<std::optional<Json>> reading = chartLayouts().read(owner, accountId);
        layout = co_await std::move(reading);
    } catch (...) {
        // An unreadable file is no layout.
    }
    if (!self || !self->shown() || !layout) {
        co_return;
    }
    const workspace::VelkStore* current = self->store();
    if (!current || current->owner() != owner || current->accountId() != accountId
        || current->chartSessionGeneration() != session || self->_layoutRestoreGeneration != generation) {
        co_return;
    }
    if (!self->_prefs.is_object()) {
        self->_prefs = Json::object();
    }
    Json chart = models::object(self->_prefs, "chart");
    chart["advancedLayout"] = std::move(*layout);
    self->_prefs["chart"] = std::move(chart);
    // Counting up here also stops a second read that began under the same generation from being
    // applied on top.
    ++self->_layoutRestoreGeneration;
    self->rebuild();
}

QCoro::Task<void> TerminalPageState::_chartAlerts(std::optional<double> price, std::optional<QString> study)
{
    workspace::VelkStore* owner = store();
    if (!mountedOnScreen() || !owner) {
        co_return;
    }
    QPointer<TerminalPageState> self(this);
    chart_tools::AlertSheetInputs inputs;
    inputs.store = owner;
    inputs.instrument = _instrument;
    inputs.timeframe = _timeframe;
    inputs.price = price;
    inputs.study = std::move(study);
    // Alerts count as live only while the chart is not browsing history and reads are allowed.
    inputs.live = !_browsing && _readsAllowed;
    inputs.onSaved = [self] {
        if (self && self->shown()) {
            // The cursors are cleared before loading, so the load starts without the positions
            // kept for the earlier alerts; the view stays where it is.
            self->_alertCursors.clear();
            self->_load(TerminalLoadOptions{.keepView = true});
        }
    };
    inputs.status.current = [self] {
        // The sheet may still ask after the page has gone and then gets an empty status.
        return self ? self->_alertStatus->value() : workspace::ChartAlertStatus();
    };
    inputs.status.notifier = _alertStatus.get();
    QCoro::Task<void> sheet = chart_tools::alertSheet(_viewContext, std::move(inputs));
    co_await std::move(sheet);
}

} // namespace velk::ui::chart_terminal
