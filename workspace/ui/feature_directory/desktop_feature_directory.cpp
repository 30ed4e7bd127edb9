/*
 * Shows the workspace's features as cards under group headings and narrows them while the user
 * types. A fixed table supplies the features, and a second list supplies the groups and their
 * order. Each change in the search field is normalised into _query, and rebuild() then replaces
 * all headings and grids with those that match. A click on a card passes its title and route to
 * the callback given at construction. _shownGroups and _grids describe the latest rebuild, so
 * pointers taken from grids() should not be kept across a change of the search.
 */
#include "workspace/ui/feature_directory/desktop_feature_directory.h"

#include "workspace/ui/components/cards.h"
#include "workspace/ui/feature_directory/desktop_task_card.h"
#include "workspace/ui/studio_layout/studio_card_grid.h"
#include "workspace/ui/theme/icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

// The table is built at the first call and shared by reference afterwards. Cards within a group
// keep the table's order, but the groups do not: Affiliates stands fifth here and is still the
// first card under Account.
const QList<DesktopFeature>& desktopFeatures()
{
    static const QList<DesktopFeature> table = {
        {QStringLiteral("Analyze"), QStringLiteral("Order flow"), QStringLiteral("Gold · restricted analysis-only preview."),
         QStringLiteral("/app/order-flow"), 58892},
        {QStringLiteral("Analyze"), QStringLiteral("Dashboard"), QStringLiteral("Account overview and realized performance."),
         QStringLiteral("/app/overview"), 57793},
        {QStringLiteral("Analyze"), QStringLiteral("Positions"), QStringLiteral("Open positions, protection and Risk Manager."),
         QStringLiteral("/app/positions"), 57450},
        {QStringLiteral("Analyze"), QStringLiteral("History"), QStringLiteral("Closed trades, costs and cash movements."),
         QStringLiteral("/app/history"), 57845},
        {QStringLiteral("Account"), QStringLiteral("Affiliates"), QStringLiteral("Coupons, commissions and broker links."),
         QStringLiteral("/app/affiliates"), 57569},
        {QStringLiteral("Analyze"), QStringLiteral("Scale Up"), QStringLiteral("Plan position sizes and compare trade outcomes."),
         QStringLiteral("/app/scale-up"), 58021},
        {QStringLiteral("Analyze"), QStringLiteral("Analytics"), QStringLiteral("Understand performance and drawdown."),
         QStringLiteral("/app/analytics"), 58019},
        {QStringLiteral("Analyze"), QStringLiteral("P&L Calendar"), QStringLiteral("Explore each day and its closed trades."),
         QStringLiteral("/app/calendar"), 58041},
        {QStringLiteral("Analyze"), QStringLiteral("Journal"), QStringLiteral("Record a session and review your process."),
         QStringLiteral("/app/journal"), 57439},
        {QStringLiteral("Create"), QStringLiteral("Strategy research"), QStringLiteral("Company strategy rules and historical results."),
         QStringLiteral("/app/strategy"), 57557},
        {QStringLiteral("Trade"), QStringLiteral("Terminal"), QStringLiteral("Chart, indicators, Quick Trade and protection."),
         QStringLiteral("/app/terminal"), 58536},
        {QStringLiteral("Trade"), QStringLiteral("Trading Bots"),
         QStringLiteral("Select a system and review account risk before starting."), QStringLiteral("/app/bots"), 57787},
        {QStringLiteral("Trade"), QStringLiteral("Trading Accounts"), QStringLiteral("Manage paid slots and per-account progress."),
         QStringLiteral("/app/accounts"), 57860},
        {QStringLiteral("Trade"), QStringLiteral("MT5 Connection"),
         QStringLiteral("Inspect saved sign-in and native connection status."), QStringLiteral("/app/automation"), 57602},
        {QStringLiteral("Account"), QStringLiteral("My Account"), QStringLiteral("Public creator profile and private settings."),
         QStringLiteral("/app/account"), 58472},
        {QStringLiteral("Account"), QStringLiteral("App updates"), QStringLiteral("Installed version and verified update progress."),
         QStringLiteral("/app/updates"), 57522},
        {QStringLiteral("Account"), QStringLiteral("Getting started"),
         QStringLiteral("Verified setup steps and guides to your next task."), QStringLiteral("/app/setup"), 57474},
    };
    return table;
}

// A feature's group must match one of these texts exactly, including case, because rebuild()
// visits no other groups. A feature with a differently spelled group would get no card.
QStringList desktopFeatureGroups()
{
    return {QStringLiteral("Analyze"), QStringLiteral("Create"), QStringLiteral("Trade"), QStringLiteral("Account")};
}

// Spaces are removed at the ends but not inside: "  Risk Manager " becomes "risk manager", while
// two spaces between the words would stay and match nothing in the table.
QString desktopFeatureQuery(const QString& typed)
{
    return typed.trimmed().toLower();
}

// The query must already be in lower case, since only the feature's text is lowered here. An empty
// query is contained in every text, so it matches all features. The query is looked for as one
// piece, not word by word: "risk manager" finds Positions, "manager risk" does not.
bool desktopFeatureMatches(const DesktopFeature& feature, const QString& query)
{
    return (feature.title + QLatin1Char(' ') + feature.description).toLower().contains(query);
}

DesktopFeatureDirectory::DesktopFeatureDirectory(Open open, std::function<void()> signOut, bool preview, QWidget* parent)
    : QWidget(parent), _open(std::move(open)), _signOutAction(std::move(signOut))
{
    setObjectName(QStringLiteral("desktop-feature-directory"));
    // At its full height: the page that shows the directory is the one list
    // that scrolls, and its colour shows through.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 28);
    column->setSpacing(0);

    _signOut = new QPushButton(preview ? QStringLiteral("Leave preview") : QStringLiteral("Sign out"));
    _signOut->setObjectName(QStringLiteral("desktop-feature-sign-out"));
    _signOut->setIcon(glyphIcon(icons::logOut, themeOf(parent).textButton.foreground));
    _signOut->setIconSize(QSize(18, 18));
    setButtonKind(_signOut, ButtonKind::text);
    connect(_signOut, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (_signOutAction) {
            _signOutAction();
        }
    });
    _intro = new DesktopPageIntro(QStringLiteral("Everything in your Velk."),
                                  QStringLiteral("Find a workspace by task. Your selected trading account stays in the header."),
                                  _signOut, this);
    column->addWidget(_intro);
    column->addSpacing(18);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("desktop-feature-search"));
    _search->setPlaceholderText(QStringLiteral("Find a feature"));
    _search->setAccessibleName(QStringLiteral("Find a feature"));
    _search->setClearButtonEnabled(true);
    _search->setMaximumWidth(520);
    _search->addAction(glyphIcon(icons::search, themeOf(parent).muted()), QLineEdit::LeadingPosition);
    // textChanged also fires for the clear button and for text set by code, so the cards follow
    // the field however it changes.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _query = desktopFeatureQuery(text);
        rebuild();
    });
    // As wide as the line allows up to 520, at the start of the line.
    _search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* searchLine = new QHBoxLayout;
    searchLine->setContentsMargins(0, 0, 0, 0);
    searchLine->addWidget(_search, 1);
    searchLine->addStretch(0);
    column->addLayout(searchLine);

    // The groups get a container of their own, so that rebuild() can empty its column without
    // touching the intro, the search field or the message below.
    _groups = new QWidget(this);
    _groupColumn = new QVBoxLayout(_groups);
    _groupColumn->setContentsMargins(0, 0, 0, 0);
    _groupColumn->setSpacing(0);
    column->addWidget(_groups);
    _noMatch = plainLabel(QStringLiteral("No matching feature. Try chart, account, strategy or billing."), this);
    _noMatch->setObjectName(QStringLiteral("desktop-feature-no-match"));
    _noMatch->setWordWrap(true);
    setTextRole(_noMatch, TextRole::bodyMedium);
    // rebuild() shows and hides this box rather than the label, so that the padding of 30
    // disappears together with the text.
    _noMatchBox = new PaddingBox(QMargins(30, 30, 30, 30), _noMatch, this);
    column->addWidget(_noMatchBox);
    column->addStretch(1);
    // No query has been typed yet, so this first run shows every group.
    rebuild();
}

QStringList DesktopFeatureDirectory::shownGroups() const
{
    return _shownGroups;
}

// Discards the current groups and builds those that match _query. With "account", Analyze gets one
// card (Dashboard), Trade two (Trading Bots, Trading Accounts) and Account one (My Account), while
// Create has no match and is left out with its heading.
void DesktopFeatureDirectory::rebuild()
{
    while (QLayoutItem* item = _groupColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() waits for the event loop, so the old widgets are hidden now to keep
            // them from showing beside the new ones. The delay also matters when a card's click
            // leads to a new search: the card is not destroyed while its own handler is running.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _shownGroups.clear();
    // These pointers refer to grids that are now due for deletion.
    _grids.clear();
    for (const QString& group : desktopFeatureGroups()) {
        QList<QWidget*> cards;
        for (const DesktopFeature& feature : desktopFeatures()) {
            if (feature.group != group || !desktopFeatureMatches(feature, _query)) {
                continue;
            }
            const QString title = feature.title;
            const QString route = feature.route;
            // The card is made without a parent and handed to the group's grid below. Title and
            // route are captured by value, so the handler does not depend on the loop's variables.
            cards.append(new DesktopTaskCard(feature.title, feature.description, QStringLiteral("Open workspace"),
                                             feature.icon, [this, title, route] {
                                                 if (_open) {
                                                     _open(title, route);
                                                 }
                                             }));
        }
        // Skipped before the heading is made, so a group without matches leaves neither a title
        // nor a gap.
        if (cards.isEmpty()) {
            continue;
        }
        auto* heading = new Eyebrow(group, _groups);
        // The column has no spacing of its own; these margins make the gap above the heading and
        // the one between it and its grid.
        heading->setContentsMargins(0, 28, 0, 14);
        _groupColumn->addWidget(heading);
        auto* grid = new StudioCardGrid(cards, 260, 3, _groups);
        _groupColumn->addWidget(grid);
        _shownGroups << group;
        _grids << grid;
    }
    // A group is listed only if it has a card, so an empty list means that nothing matched.
    _noMatchBox->setVisible(_shownGroups.isEmpty());
}

} // namespace velk::ui

#include "moc_desktop_feature_directory.cpp"
