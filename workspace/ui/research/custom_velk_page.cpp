/*
 * Wraps a QuenzarOriginals widget in a layout without margins, so that it fills the page; the
 * constructor passes its inputs straight on, and the wrapped widget is a child of the page.
 */
#include "workspace/ui/research/custom_velk_page.h"

#include "workspace/ui/member/quenzar_originals.h"

#include <QVBoxLayout>

namespace velk::ui {

CustomVelkPage::CustomVelkPage(workspace::VelkStore* store, bool indicatorMode, bool embedded, QWidget* injectedView,
                               QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("custom-velk-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _originals = new QuenzarOriginals(store, injectedView, indicatorMode, embedded, this);
    layout->addWidget(_originals);
}

} // namespace velk::ui

#include "moc_custom_velk_page.cpp"
