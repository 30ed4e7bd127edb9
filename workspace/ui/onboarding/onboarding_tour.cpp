/*
 * Builds a guide page from a fixed list of tasks: an introduction, a grid with one card for each
 * task and a help note. The constructor walks tasks() once, so the list order is the card order
 * and a change to the list needs no change to the layout code. A click on a card's button hands
 * that task's path string to the callback given by the host; the page itself does no navigation.
 * The cards are kept in a member list as well as in the grid, so that callers can reach them by
 * their own type.
 */
#include "workspace/ui/onboarding/onboarding_tour.h"

#include "workspace/core/models/product_names.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/feature_directory/desktop_task_card.h"
#include "workspace/ui/studio_layout/studio_card_grid.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

const QList<OnboardingTask>& VelkOnboardingTour::tasks()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls build nothing. A path may carry a query, as the Bot task's does, and
    // reaches the callback unchanged.
    static const QList<OnboardingTask> list{
        {QStringLiteral("Trade manually"), QStringLiteral("Terminal → Quick Trade"),
         QStringLiteral("Choose your account and broker symbol. Enter lots, or choose risk % and a stop-loss distance. "
                        "Review the account, size and protection before confirming. Wait for the broker result before "
                        "repeating an action."),
         QStringLiteral("/app/terminal")},
        {QStringLiteral("Place a pending order"), QStringLiteral("Quick Trade → Pending orders"),
         QStringLiteral("Choose Buy Limit below Ask, Sell Limit above Bid, Buy Stop above Ask or Sell Stop below Bid. "
                        "Review entry, size and protection. Orders stay at the broker until cancelled or triggered. "
                        "Acceptance is separate from a fill."),
         QStringLiteral("/app/terminal")},
        {QStringLiteral("Manage open positions"), QStringLiteral("Terminal or Positions"),
         QStringLiteral("See entry, P&L, SL and TP on the chart. Drag protection lines and confirm the draft on the "
                        "chart. Close and Close all also require review."),
         QStringLiteral("/app/positions")},
        {QStringLiteral("Use automatic protection"), QStringLiteral("Positions → Risk Manager"),
         QStringLiteral("Review break-even, trailing stop, partial closes and basket limits. Rules begin off. Activate "
                        "only the rules you want. The default scope is Velk trades."),
         QStringLiteral("/app/positions")},
        {QStringLiteral("Run a strategy Bot"), models::researchProductName + QStringLiteral(" → Trading Bots"),
         QStringLiteral("Save your rules, select the account, review risk and daily limits, then install paused. Wait "
                        "for MT5 to confirm the saved revision. Start is a separate action; Stop prevents new Bot "
                        "entries."),
         QStringLiteral("/app/bots?bot=tessary")},
        {QStringLiteral("Review performance"), QStringLiteral("History, Analytics and Journal"),
         QStringLiteral("Check closed trades, net P&L and your notes. A historical signal or chart replay never places "
                        "a live order."),
         QStringLiteral("/app/history")},
        {QStringLiteral("Add another account"), QStringLiteral("Trading Accounts → Add account"),
         QStringLiteral("Submit the exact account number and the full server name, then wait for approval. Assign a "
                        "slot to the account and connect it with that account's own MT5 password. Switch accounts in "
                        "the workspace header; each account keeps its own setup, orders and Bot settings."),
         QStringLiteral("/app/accounts")},
    };
    return list;
}

// Items go into the column from top to bottom, so the order of the addWidget calls is the order on
// screen. The margins are zero, which leaves the outer spacing to the host.
VelkOnboardingTour::VelkOnboardingTour(Open onOpen, QWidget* parent) : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("velk-onboarding-tour"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new DesktopPageIntro(
        QStringLiteral("What would you like to do next?"),
        QStringLiteral("Each account and trading action keeps its own checks and review before anything reaches your "
                       "broker."),
        nullptr, this));

    QList<QWidget*> cards;
    for (const OnboardingTask& task : tasks()) {
        // The handler runs long after this loop has ended, so it captures its own copy of the path
        // and of the callback. A QString copy shares its data and costs little.
        const QString path = task.path;
        auto* card = new DesktopTaskCard(task.title, task.description, task.where, icons::arrowRight,
                                         [onOpen, path] {
                                             // Calling an empty std::function throws, so a guide
                                             // built without a callback has buttons that do
                                             // nothing.
                                             if (onOpen) {
                                                 onOpen(path);
                                             }
                                         });
        // A push button outside a dialog answers only Space by default; with auto default on,
        // Enter and Return press it too while it has the focus.
        card->actionButton()->setAutoDefault(true);
        // The path is not a unique key: two cards carry /app/terminal and two carry
        // /app/positions.
        card->setProperty("taskPath", path);
        // The same pointers go into two lists because a QList of DesktopTaskCard pointers does not
        // convert to the QList of QWidget pointers that the grid takes.
        _cards.append(card);
        cards.append(card);
    }
    _grid = new StudioCardGrid(cards, minCardWidth, maxColumns, this);
    column->addWidget(_grid);

    _note = plainLabel(QStringLiteral("Need help? Open Trading Accounts for the exact account status. Keep passwords in "
                                      "the secure sign-in form."),
                       this);
    _note->setObjectName(QStringLiteral("onboarding-tour-note"));
    _note->setWordWrap(true);
    setTextRole(_note, TextRole::bodySmall);
    column->addWidget(_note);
    // A page taller than the guide keeps it at the top.
    column->addStretch(1);
}

} // namespace velk::ui

#include "moc_onboarding_tour.cpp"
