#pragma once

// The root views of the account app: the backdrop behind every route and the
// application view that carries the account app's theme and the program-wide
// scopes and shows the gates.

#include "app/auth_ui/session_gate.h"
#include "workspace/ui/theme/theme.h"

#include <QWidget>

namespace velk::ui {
class Navigator;
class VelkWindow;
class WindowFrame;
class WorkspacePages;
class WorkspaceUpdateScope;
} // namespace velk::ui

namespace velk::app {

class RequiredAppUpdateGate;

// The account app's light theme: the workspace's light theme with the account
// app's own inputs, buttons, title bars and dividers, over transparent pages
// so that the backdrop shows through. Built once; lives until the process ends.
const ui::VelkTheme& accountAppTheme();

// The backdrop of every route: an opaque fill with the ambient light between
// the fill and the child.
class VelkBackdrop final : public QWidget {
    Q_OBJECT
public:
    static inline const QColor fill = QColor(0xF2, 0xF4, 0xFC);

    explicit VelkBackdrop(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _child;
};

// The application view: title "Quenzar Velk", English (United States), the
// account app's theme, the program's update state and table of workspace
// pages for every view below, and the one route stack (framed by the window
// chrome around the backdrop) whose home is the required-update gate around
// the session gate. Must be placed below NativeDistributionServices.
class VelkNativeApp final : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Quenzar Velk");

    // `controller` and the services' pointees outlive the view.
    VelkNativeApp(AuthController& controller, SessionGate::SignedInBuilder signedIn, SessionGateServices services,
                  ui::VelkWindow* window, QWidget* parent = nullptr);

    ui::WindowFrame* frame() const { return _frame; }
    ui::Navigator* navigator() const { return _navigator; }
    RequiredAppUpdateGate* updateGate() const { return _updateGate; }
    SessionGate* sessionGate() const { return _gate; }
    ui::WorkspacePages* pages() const { return _pages; }
    ui::WorkspaceUpdateScope* updateScope() const { return _updateScope; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followUpdater();

    ui::WorkspacePages* _pages = nullptr;
    ui::WorkspaceUpdateScope* _updateScope = nullptr;
    ui::WindowFrame* _frame = nullptr;
    ui::Navigator* _navigator = nullptr;
    RequiredAppUpdateGate* _updateGate = nullptr;
    SessionGate* _gate = nullptr;
    QMetaObject::Connection _updaterChanged;
};

} // namespace velk::app
