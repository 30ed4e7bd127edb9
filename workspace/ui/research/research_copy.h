#pragma once

// "Export trades" and "Copy CSV": the complete trade list of the shown
// research report as CSV text on the clipboard, confirmed by a snack bar.

#include <QString>

#include <QCoroTask>

class QWidget;

namespace velk::workspace {
class ResearchPageState;
}

namespace velk::ui {

inline const QString researchCsvCopiedKey = QStringLiteral("research-csv-copied");

// Builds the CSV of the state's result on a worker and puts it on the
// clipboard; then, while `page` is still shown and the state open, shows
// "Complete trade CSV copied." for 4 s on the store's timers. Does nothing
// without a result. Never throws.
QCoro::Task<void> copyResearchCsv(QWidget* page, workspace::ResearchPageState* state);

} // namespace velk::ui
