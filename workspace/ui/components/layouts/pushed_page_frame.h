#pragma once

// The frame of a page pushed over the workspace from a trading screen: a
// "Back" text button that pops the page's own route, the large title, and a
// scrolling body. Keys are "<prefix>-back", "<prefix>-title", "<prefix>-scroll".

#include <QString>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velk::ui {

struct PushedPageFrame {
    // First in the tab order of the page.
    QPushButton* back = nullptr;
    QScrollArea* scroll = nullptr;
    // The scrolling column the page fills, inside the scroll area.
    QVBoxLayout* column = nullptr;
};

// Lays `page` out as the frame; the page adds its content to `column`.
PushedPageFrame buildPushedPageFrame(QWidget* page, const QString& title, const QString& keyPrefix);

} // namespace velk::ui
