#include "workspace/ui/company_indicator_editor/company_indicator_editor.h"

#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/pushed_page_frame.h"
#include "workspace/ui/components/role_label.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace velk::ui {

QCoro::Task<std::optional<Json>> editCompanyIndicator(QWidget* context, QPointer<workspace::VelkStore> store,
                                                      QString key, QString title, Json values,
                                                      std::function<void()> onCreateAlert)
{
    Q_UNUSED(store);
    Q_UNUSED(values);
    Q_UNUSED(onCreateAlert);
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return std::nullopt;
    }
    Route* route = navigator->push(workspacePageRoute(context, [title, key](QWidget* parent) -> QWidget* {
        auto* page = new QWidget(parent);
        page->setObjectName(QStringLiteral("company-indicator-editor-") + key);
        const PushedPageFrame frame = buildPushedPageFrame(page, title, QStringLiteral("company-indicator"));
        frame.column->addWidget(roleLabel(companyIndicatorUnavailableText(), TextRole::bodyLarge,
                                          QStringLiteral("company-indicator-unavailable")));
        frame.column->addStretch(1);
        return page;
    }));
    co_await routeResult(route);
    co_return std::nullopt;
}

} // namespace velk::ui
