#include "workspace/ui/member/native_tools.h"

#include "workspace/core/shell/velk_page.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/updates/workspace_update_scope.h"
#include "workspace/ui/view/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const QString fundPath = QStringLiteral("/app/fund");
const QString updatesPath = QStringLiteral("/app/updates");

} // namespace

QCoro::Task<void> openWorkspace(QWidget* context, workspace::VelkStore& store, QString title, QString path)
{
    const QString part = workspace::workspacePathPart(path);
    if (part == fundPath && (store.preview() || !store.signedIn()))
        co_return;
    if (const WorkspaceNavigation* navigation = WorkspaceNavigation::maybeOf(context)) {
        navigation->openDesktop(title, path);
        co_return;
    }
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;

    Route::Builder builder;
    if (part == updatesPath) {
        // The page comes from the program's root, which knows the updater.
        QPointer<WorkspaceUpdateScope> updates = WorkspaceUpdateScope::of(context);
        if (!updates || !updates->hasPage())
            co_return;
        builder = [updates](QWidget* parent) -> QWidget* {
            QWidget* page = updates ? updates->buildPage(parent) : nullptr;
            return page ? page : new QWidget(parent);
        };
    } else {
        builder = [title, part](QWidget* parent) -> QWidget* { return new NativeToolsStandIn(title, part, parent); };
    }
    Route* route = navigator->push(workspacePageRoute(context, std::move(builder)));
    auto closed = routeResult(route);
    co_await std::move(closed);
}

NativeToolsStandIn::NativeToolsStandIn(const QString& title, const QString& path, QWidget* parent)
    : NativeToolsStandIn(nullptr, title, path, NativeToolsOptions{}, parent)
{
}

NativeToolsStandIn::NativeToolsStandIn(workspace::VelkStore* store, const QString& title, const QString& path,
                                       NativeToolsOptions options, QWidget* parent)
    : QWidget(parent), _title(title), _path(path), _store(store), _options(std::move(options))
{
    setObjectName(QStringLiteral("native-tools"));
    setProperty("route", path);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(12);
    if (!_options.embedded) {
        auto* back = new QPushButton(QStringLiteral("Back"), this);
        back->setObjectName(QStringLiteral("native-tools-back"));
        setButtonKind(back, ButtonKind::text);
        connect(back, &QPushButton::clicked, this, [this] {
            if (Navigator* navigator = Navigator::of(this))
                navigator->pop();
        });
        column->addWidget(back, 0, Qt::AlignLeft);
    }
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    setTextRole(heading, TextRole::titleLarge);
    column->addWidget(heading);
    auto* note = new QLabel(QStringLiteral("This page is not available in this version of Quenzar Velk yet."), this);
    note->setWordWrap(true);
    setTextRole(note, TextRole::bodyMedium);
    column->addWidget(note);
    if (_options.onSignOut) {
        auto* signOut = new QPushButton(QStringLiteral("Sign out"), this);
        signOut->setObjectName(QStringLiteral("native-tools-sign-out"));
        setButtonKind(signOut, ButtonKind::text);
        connect(signOut, &QPushButton::clicked, this, [action = _options.onSignOut] { action(); });
        column->addWidget(signOut, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
}

} // namespace velk::ui

#include "moc_native_tools.cpp"
