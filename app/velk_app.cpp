#include "app/velk_app.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velk::app {

std::unique_ptr<QWidget> startApplication(const AppHost& host)
{
    Q_UNUSED(host);
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("velk-root"));
    auto* layout = new QVBoxLayout(root.get());
    auto* label = new QLabel(QStringLiteral("Opening Quenzar Velk…"), root.get());
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return root;
}

} // namespace velk::app
