#pragma once

#include <QWidget>

namespace velk::host {

// The desktop program's one window: 1440 by 900, at least 900 by 640, centred on
// the screen it opens on.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(QWidget* parent = nullptr);

    // Places the application library's root view as the window's only content.
    void setContent(QWidget* content);
};

} // namespace velk::host
