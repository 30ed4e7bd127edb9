#include "workspace/ui/shell/workspace_pages.h"

#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/scope.h"

#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace velk::ui {

WorkspacePageId sectionPageId(int section)
{
    // Section 5 gives terminal, while -1 gives dashboard. The cast relies on the sections being
    // the first enum values, in order.
    return section >= 0 && section < workspace::sectionCount ? WorkspacePageId(section) : WorkspacePageId::dashboard;
}

QString workspacePageTitle(WorkspacePageId id)
{
    // Indexed by the enum value, so the order here must match WorkspacePageId exactly: value 9,
    // calendar, gives "P&L Calendar". An id past the end gets the title of tools.
    static const std::array<QString, 23> titles{
        QStringLiteral("Dashboard"),       QStringLiteral("Positions"),     QStringLiteral("History"),
        QStringLiteral("Analytics"),       QStringLiteral("Trading Bots"),  QStringLiteral("Terminal"),
        QStringLiteral("Strategy research"), QStringLiteral("All features"), QStringLiteral("Journal"),
        QStringLiteral("P&L Calendar"),    QStringLiteral("Affiliates"),    QStringLiteral("Scale Up"),
        QStringLiteral("Quenzar Feed"),    QStringLiteral("Private fund"),  QStringLiteral("Academy"),
        QStringLiteral("Order flow"),      QStringLiteral("Smart Calendar"), QStringLiteral("Account setup"),
        QStringLiteral("Velk guide"),      QStringLiteral("Quenzar Velk"),  QStringLiteral("Notifications"),
        QStringLiteral("Request account deletion"), QStringLiteral("Indicators")};
    const auto index = std::size_t(id);
    return index < titles.size() ? titles[index] : titles[std::size_t(WorkspacePageId::tools)];
}

WorkspacePages::WorkspacePages(QWidget* host) : QObject(host) {}

void WorkspacePages::setBuilder(WorkspacePageId id, WorkspacePageBuilder builder)
{
    // Empty builders are never stored, because build() calls whatever it finds and calling an
    // empty std::function throws. It also keeps hasBuilder() truthful.
    if (builder)
        _builders.insert(int(id), std::move(builder));
    else
        _builders.remove(int(id));
}

QWidget* WorkspacePages::build(WorkspacePageId id, const WorkspacePageRequest& request, QWidget* built) const
{
    const auto found = _builders.constFind(int(id));
    if (found != _builders.constEnd())
        return (*found)(request, built);
    return WorkspacePageStandIn::build(id, request, built);
}

WorkspacePages* WorkspacePages::of(const QWidget* widget) { return scopeOf<WorkspacePages>(widget); }

WorkspacePageStandIn::WorkspacePageStandIn(WorkspacePageId id, const QString& title, QWidget* parent)
    : QWidget(parent), _id(id), _title(title)
{
    setObjectName(QStringLiteral("workspace-page-stand-in"));
    const VelkTheme& theme = themeOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(8);
    auto* heading = new QLabel(title, this);
    // QLabel otherwise detects rich text by itself, and a title containing markup would be
    // rendered instead of shown literally.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme.text.titleLarge.font);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, theme.ink());
    heading->setPalette(palette);
    column->addWidget(heading);
    column->addStretch(1);
}

QWidget* WorkspacePageStandIn::build(WorkspacePageId id, const WorkspacePageRequest& request, QWidget* built)
{
    const QString title = request.title.isEmpty() ? workspacePageTitle(id) : request.title;
    auto* page = qobject_cast<WorkspacePageStandIn*>(built);
    // A different title also forces a new widget, since the heading is set only in the
    // constructor. The old widget is not deleted here; that is left to the caller.
    if (!page || page->_id != id || page->_title != title)
        page = new WorkspacePageStandIn(id, title, request.parent);
    page->_active = request.active;
    page->_path = request.path;
    ++page->_builds;
    return page;
}

} // namespace velk::ui

#include "moc_workspace_pages.cpp"
