#pragma once

#include <QWidget>

#include <memory>

namespace velk::app {

// What the desktop program hands the application library when it starts it.
struct AppHost {
    // The window that the library fills; it stays owned by the desktop program.
    QWidget* window = nullptr;
};

// The application library's entry: builds the root of the views for the host's
// window and returns it; the caller places it in the window and owns it.
std::unique_ptr<QWidget> startApplication(const AppHost& host);

} // namespace velk::app
