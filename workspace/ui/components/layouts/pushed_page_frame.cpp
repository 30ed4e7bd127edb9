#include "workspace/ui/components/layouts/pushed_page_frame.h"

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::ui {

PushedPageFrame buildPushedPageFrame(QWidget* page, const QString& title, const QString& keyPrefix)
{
    // An opaque page covers what is below it in the theme's page colour:
    // under the theme's style sheet its own palette is the toolkit's light
    // one in either theme, which left the dark theme's texts on a light page.
    if (page->autoFillBackground()) {
        if (page->objectName().isEmpty()) {
            page->setObjectName(keyPrefix + QStringLiteral("-page"));
        }
        page->setAttribute(Qt::WA_StyledBackground, true);
        page->setStyleSheet(QStringLiteral("#%1 { background: %2; }")
                                .arg(page->objectName(), themeOf(page).palette.color(QPalette::Window).name()));
    }
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 24, 4);
    headerRow->setSpacing(12);
    auto* back = new QPushButton(QStringLiteral("Back"));
    back->setObjectName(keyPrefix + QStringLiteral("-back"));
    back->setAutoDefault(false);
    setButtonKind(back, ButtonKind::text);
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Route* own = routeOf(page); own && own->navigator()) {
            own->navigator()->popRoute(own);
        }
    });
    headerRow->addWidget(back);
    QLabel* heading = plainLabel(title);
    heading->setObjectName(keyPrefix + QStringLiteral("-title"));
    setTextRole(heading, TextRole::titleLarge);
    headerRow->addWidget(heading, 1);
    outer->addWidget(header);

    PushedPageFrame frame;
    frame.back = back;
    frame.scroll = new QScrollArea;
    frame.scroll->setObjectName(keyPrefix + QStringLiteral("-scroll"));
    frame.scroll->setWidgetResizable(true);
    frame.scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    frame.column = new QVBoxLayout(body);
    frame.column->setContentsMargins(24, 8, 24, 24);
    frame.scroll->setWidget(body);
    // The page's own background (an Aurora) shows through, not the
    // toolkit's grey.
    frame.scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    outer->addWidget(frame.scroll, 1);
    return frame;
}

} // namespace velk::ui
