// Writing the terminal preferences back to the "preferences" document.

#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"

namespace velk::ui::chart_terminal {

// Builds a whole new document from the working copy and the page's live fields, then hands it to
// the store. It does nothing once the page is removed or the store is gone.
QCoro::Task<void> TerminalPageState::_savePrefs()
{
    const QPointer<workspace::VelkStore> owner = _inputs.store;
    if (!owner || _removed) {
        co_return;
    }
    Json document = Json::object();
    if (_prefs.is_object()) {
        for (auto it = _prefs.begin(); it != _prefs.end(); ++it) {
            if (it.key() != "chart" && it.key() != "tessaryOnChart") {
                document[it.key()] = it.value();
            }
        }
    }
    const Json& tessary = models::field(_prefs, "tessaryOnChart");
    document["tessaryOnChart"] = tessary.is_boolean() && tessary.get<bool>();
    // Starts from the stored accounts rather than the working copy, so that only the current
    // account's entry is replaced and the other accounts keep theirs.
    Json accounts = models::object(owner->document(QStringLiteral("preferences")), "manualAccounts");
    accounts[owner->accountId().toStdString()] = models::object(_prefs, "manual");
    document["manualAccounts"] = std::move(accounts);
    document["instrument"] = _instrument.toStdString();
    document["timeframe"] = _timeframe.toStdString();
    document["theme"] = owner->dark() ? "dark" : "light";
    Json chart = models::object(_prefs, "chart");
    chart["nativeDrawings"] = Json(_nativeDrawings);
    document["chart"] = std::move(chart);
    QCoro::Task<void> saving = owner->saveDocument(QStringLiteral("preferences"), std::move(document));
    try {
        // No member is read after this wait, so the page may already be gone when it resumes.
        co_await std::move(saving);
    } catch (...) {
        // The working copy stays as it is; the next change saves it again.
    }
}

} // namespace velk::ui::chart_terminal
