/*
 * Turns the state's current research result into CSV text on a worker thread, places that text on
 * the clipboard, and confirms with a snack bar if the page can still show one.
 */
#include "workspace/ui/research/research_copy.h"

#include "workspace/core/models/models.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/research/research_record.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QtConcurrent>

#include <QCoroFuture>

namespace velk::ui {

QCoro::Task<void> copyResearchCsv(QWidget* page, workspace::ResearchPageState* state)
{
    if (!state || !state->result()) {
        co_return;
    }
    QPointer<QWidget> shownPage(page);
    QPointer<workspace::ResearchPageState> shownState(state);
    // The result is shared and never changed, so the worker reads it as it is.
    const std::shared_ptr<const Json> result = state->result();
    // The lambda holds its own shared pointer, so the report stays alive even if the state drops
    // it or is destroyed during the build.
    QFuture<QString> building = QtConcurrent::run([result] {
        return workspace::researchCsv(workspace::researchTradeMaps(*result));
    });
    const QString csv = co_await building;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(csv);
    }
    // Page and state may both have gone during the wait, hence the QPointers. The clipboard is
    // filled either way; just the message depends on them.
    if (shownPage && shownPage->isVisible() && shownState && shownState->isOpen()) {
        VelkSnackBarOptions options;
        options.key = researchCsvCopiedKey;
        options.durationMs = VelkSnackBar::showMs;
        options.timers = &shownState->store().api().timers();
        VelkSnackBar::show(shownPage, QStringLiteral("Complete trade CSV copied."), options);
    }
}

} // namespace velk::ui
