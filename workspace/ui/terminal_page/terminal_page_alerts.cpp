/*
 * Tells the member about chart alerts that have fired or that are not being watched, and records
 * the fired ones in the workspace document. A fired batch is noted in the store, sounded and
 * shown, then passed to a coroutine that saves it and retries once after a conflict. Notices go to
 * the member activity when the page sits under one, and otherwise to a banner over the page. Held
 * alerts are announced once per rule, with the ids kept in _heldAnnounced.
 */
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/alerts/chart_alerts.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QHash>
#include <QWidget>

namespace velk::ui::chart_terminal {

namespace {

const QString alertsWorkspaceDocument = QStringLiteral("workspace");

// A 12 s notice with a close button over the page, replacing the one showing.
void showAlertBanner(QWidget* context, workspace::VelkStore* owner, const QString& text, const QString& key)
{
    VelkSnackBarOptions options;
    options.key = key;
    options.closeButton = true;
    options.durationMs = TerminalPageState::alertBannerMs;
    options.timers = owner ? &owner->timers() : nullptr;
    VelkSnackBar::show(context, text, options);
}

// The status of a workspace-service refusal; 0 for anything else.
int alertsFailureStatus(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.status();
    } catch (...) {
        return 0;
    }
}

} // namespace

// Memory, sound and haptics don't depend on the page being on screen; only the visible notice
// does. Recording happens in either case, with a null activity when nothing could be shown.
void TerminalPageState::_announceAlerts(const std::vector<Json>& fired)
{
    workspace::VelkStore* owner = store();
    if (fired.empty() || !owner) {
        return;
    }
    for (const Json& alert : fired) {
        // Empty ids (neither text nor a finite number) only prune the memory.
        owner->noteChartAlert(models::textValue(alert, "ruleId", QString()));
    }
    // The member asked for this alert: it sounds even with sounds off.
    owner->velkSounds().playVelkSound(workspace::VelkSound::alert, true);
    if (_haptics) {
        _haptics->heavyImpact();
    }

    QPointer<workspace::MemberActivity> activity;
    if (mountedOnScreen()) {
        activity = workspace::MemberActivityScope::of(_viewContext);
        // The first line becomes the title and the rest the detail: "A", "B" and "C" on three
        // lines are announced as "A" with "B · C". The banner keeps the line breaks.
        const QStringList lines = workspace::chartAlertBanner(fired).split(QLatin1Char('\n'));
        if (activity) {
            activity->announce(lines.value(0), lines.mid(1).join(QStringLiteral(" · ")));
        } else {
            showAlertBanner(_viewContext, owner, lines.join(QLatin1Char('\n')), QStringLiteral("chart-alert-banner"));
        }
    }
    // Not awaited, so saving goes on after this method returns. The coroutine takes its own copy
    // of the alerts, as the caller's list may be gone by then.
    _recordAlerts(fired, activity);
}

QCoro::Task<void> TerminalPageState::_recordAlerts(std::vector<Json> fired, QPointer<workspace::MemberActivity> activity)
{
    // Only the store is used after a wait: the page may be gone by then.
    const QPointer<workspace::VelkStore> owner = store();
    // At most two tries. A 409 on the first leads to a reload and a second save; success, any
    // other failure or a second 409 ends the loop. A save that fails for good is not reported to
    // the member.
    for (int attempt = 0; owner && attempt < 2; ++attempt) {
        std::exception_ptr failure;
        try {
            // Worked out anew on each try from the document as it stands, so the second save
            // builds on the other device's changes instead of overwriting them.
            const Json after = workspace::workspaceAfterAlerts(owner->document(alertsWorkspaceDocument), fired);
            QCoro::Task<void> saving = owner->saveDocument(alertsWorkspaceDocument, after);
            co_await std::move(saving);
        } catch (...) {
            // The failure is carried out of the handler because C++ doesn't allow co_await inside
            // a catch block, and the reload below has to wait.
            failure = std::current_exception();
        }
        if (!failure || attempt > 0 || alertsFailureStatus(failure) != 409 || !owner) {
            break;
        }
        // Another device changed the document: read it afresh and try once more.
        bool reloaded = false;
        try {
            workspace::LoadOptions options;
            options.query = workspace::Query{{QStringLiteral("key"), alertsWorkspaceDocument}};
            options.force = true;
            QCoro::Task<void> loading =
                owner->load(QStringLiteral("doc:") + alertsWorkspaceDocument, QStringLiteral("/api/workspace"), options);
            co_await std::move(loading);
            reloaded = owner && !owner->resource(QStringLiteral("doc:") + alertsWorkspaceDocument)->error;
        } catch (...) {
        }
        // A load can fail by throwing or by leaving an error on the resource. Both count as not
        // reloaded, since saving again from the old copy would meet the same conflict.
        if (!reloaded) {
            break;
        }
    }
    if (activity) {
        activity->refreshSoon();
    }
}

void TerminalPageState::_announceHeldAlerts()
{
    workspace::VelkStore* owner = store();
    if (!shown() || !owner) {
        return;
    }
    const models::JsonList rules = models::objects(owner->documentEntry(alertsWorkspaceDocument, "rules"));
    QHash<QString, QString> kinds;
    for (const Json& rule : rules) {
        kinds.insert(models::textValue(rule, "id", QString()), models::textValue(rule, "kind", QString()));
    }
    QList<workspace::ChartAlertHeld> fresh;
    for (const workspace::ChartAlertHeld& held : _alertStatus->value().held(rules)) {
        // Only rules of kind "indicator" are announced. A held id without a matching rule gives an
        // empty kind and is passed over too.
        if (kinds.value(held.id) != QLatin1String("indicator") || _heldAnnounced.contains(held.id)) {
            continue;
        }
        _heldAnnounced.insert(held.id);
        fresh.append(held);
    }
    if (fresh.isEmpty() || !mountedOnScreen()) {
        return;
    }
    // One rule gets the singular title, three give "3 chart alerts are not being watched". The
    // reason shown is that of the first one only.
    const QString title = fresh.size() == 1
                              ? QStringLiteral("Chart alert is not being watched")
                              : QString::number(fresh.size()) + QStringLiteral(" chart alerts are not being watched");
    const QString reason = fresh.first().reason;
    if (workspace::MemberActivity* activity = workspace::MemberActivityScope::of(_viewContext)) {
        activity->announce(title, reason);
    } else {
        showAlertBanner(_viewContext, owner, title + QLatin1Char('\n') + reason, QStringLiteral("chart-alert-held-banner"));
    }
}

} // namespace velk::ui::chart_terminal
