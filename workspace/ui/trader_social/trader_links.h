#pragma once

// What the trader screens hand on to the screens they open: the way to
// message a member and the workspace shell's way to open a page.

#include <QString>

#include <functional>

class QWidget;

namespace velk::ui {

struct TraderLinks {
    // Opens the direct chat with a member; none while chat is off.
    std::function<void(QWidget* context, const QString& memberId)> message;
    // The workspace shell's open-page operation; none outside the shell.
    std::function<void(const QString& title, const QString& path)> navigate;

    // The links themselves when they navigate; else the same message link
    // with the navigation of the shell around `context`, when there is one.
    static TraderLinks from(TraderLinks links, const QWidget* context);
};

} // namespace velk::ui
