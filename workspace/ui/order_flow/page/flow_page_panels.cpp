/*
 * Names the phone layout's tabs and builds a bar of equally stretched tab buttons, each of which
 * reports its own index when clicked. The caption list and the bar meet only through that index,
 * so what a number stands for depends on whether the list was made with the hunt entry.
 */
#include "workspace/ui/order_flow/page/flow_page_panels.h"

#include "workspace/core/order_flow/controller.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

namespace velk::order_flow {

QList<QString> flowMobileTabs(bool hunt)
{
    QList<QString> tabs{QStringLiteral("Chart")};
    // The hunt entry goes in second and moves the later tabs up by one: "Levels" is index 1
    // without it and 2 with it.
    if (hunt)
        tabs << QStringLiteral("Hunt");
    tabs << QStringLiteral("Levels") << QStringLiteral("Trades") << QStringLiteral("Depth") << QStringLiteral("Profile")
         << QStringLiteral("Tape");
    return tabs;
}

QWidget* flowTabs(const QList<QString>& tabs, int selected, std::function<void(int)> onChanged, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("flow-tabs"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        auto* tab = new QPushButton(tabs[i], bar);
        tab->setObjectName(QStringLiteral("flow-tab-") + QString::number(i));
        tab->setCheckable(true);
        // A selected index outside the list leaves the buttons unchecked.
        tab->setChecked(i == selected);
        tab->setFixedHeight(36);
        QObject::connect(tab, &QPushButton::clicked, bar, [onChanged, i] {
            if (onChanged)
                onChanged(int(i));
        });
        row->addWidget(tab, 1);
    }
    return bar;
}

QWidget* flowDepthLadder(OrderFlowController*, QWidget* parent)
{
    return new QWidget(parent);
}

QWidget* flowSidePanel(OrderFlowController*, std::function<int()>, std::function<void(int)>, QWidget* parent)
{
    return new QWidget(parent);
}

QWidget* flowPhonePanel(const QString& caption, OrderFlowController*, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("flow-phone-") + caption.toLower());
    return panel;
}

QWidget* flowLevelsButton(OrderFlowController*, QWidget*)
{
    return nullptr;
}

void openFlowSettingsSheet(QWidget*, OrderFlowController*) {}

} // namespace velk::order_flow
