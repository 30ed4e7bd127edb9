#include "host/host_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace velk::host {

HostWindow::HostWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Quenzar Velk"));
    setMinimumSize(900, 640);
    resize(1440, 900);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void HostWindow::setContent(QWidget* content)
{
    content->setParent(this);
    layout()->addWidget(content);
}

} // namespace velk::host
