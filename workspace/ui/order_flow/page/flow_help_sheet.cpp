/*
 * Builds the content of the help sheet and opens the sheet around it. The content is a centred
 * column with the chart guide, the history line when there is one, and a button that runs the
 * caller's callback. Opening makes the sheet first, because that callback has to point back at it,
 * and only then hands the content over.
 */
#include "workspace/ui/order_flow/page/flow_help_sheet.h"

#include "workspace/core/order_flow/settings.h"
#include "workspace/ui/components/overlays/bottom_sheet.h"
#include "workspace/ui/order_flow/page/flow_help.h"
#include "workspace/ui/order_flow/page/flow_page_parts.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::order_flow {

QWidget* flowHelpContent(const FlowSettings& settings, const std::optional<QString>& historyLine,
                         std::function<void()> onBack, QWidget* parent)
{
    auto* outer = new QWidget(parent);
    outer->setObjectName(QStringLiteral("flow-help-content"));
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(20, 8, 20, 20);
    auto* column = new QWidget(outer);
    column->setMaximumWidth(640);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(14);
    // This desktop build has no touch screen to speak of.
    items->addWidget(new FlowHelp(settings, false, column));
    // No line and an empty line are treated alike: neither leaves a blank label in the column.
    if (historyLine && !historyLine->isEmpty()) {
        auto* history = new QLabel(*historyLine, column);
        history->setObjectName(QStringLiteral("flow-history-line"));
        history->setTextFormat(Qt::PlainText);
        history->setWordWrap(true);
        ui::setTextRole(history, ui::TextRole::bodySmall);
        items->addWidget(history);
    }
    auto* back = new QPushButton(QStringLiteral("Back to the chart"), column);
    back->setObjectName(QStringLiteral("flow-help-back"));
    back->setAutoDefault(false);
    ui::setButtonKind(back, ui::ButtonKind::filled);
    flowEnterPresses(back);
    QObject::connect(back, &QPushButton::clicked, back, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    items->addWidget(back, 0, Qt::AlignLeft);
    centre->addStretch(1);
    // Stretch 100 against 1 on either side gives the column nearly all the width until it meets
    // its 640 px limit; the side stretches then share the rest. With 1000 px inside the margins,
    // each side gets 180.
    centre->addWidget(column, 100, Qt::AlignTop);
    centre->addStretch(1);
    return outer;
}

ui::VelkBottomSheet* openFlowHelpSheet(QWidget* context, const FlowSettings& settings,
                                       const std::optional<QString>& historyLine)
{
    ui::VelkBottomSheetOptions options;
    options.key = QStringLiteral("flow-help-sheet");
    // The sheet spans the window; its column keeps to 640 px.
    options.maxWidth = 0;
    options.heightFraction = 0.88;
    auto* sheet = new ui::VelkBottomSheet(context, options);
    // The callback watches the sheet instead of holding it, so a click after the sheet has gone
    // does nothing.
    QPointer<ui::VelkBottomSheet> held(sheet);
    sheet->setContent(flowHelpContent(settings, historyLine, [held] {
        if (held)
            held->close();
    }));
    return sheet;
}

} // namespace velk::order_flow
