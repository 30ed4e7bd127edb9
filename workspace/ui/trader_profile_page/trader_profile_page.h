#pragma once

// A trader's profile as another member sees it, and the openers of the trader
// screens. The page reads the profile, shows its head, numbers and tab parts,
// and lets the member follow, message, browse followers and block; in preview
// it shows the member their own profile as others see it. Answers that come
// after the page closed, sign-out or a change of member are dropped.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/trader_social/trader_links.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QPointer>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace velk::workspace {
class FeedPostBook;
class TraderFollows;
class VelkStore;
}

namespace velk::ui {

class ProfileTabs;
class TraderRelation;

class TraderProfilePage final : public ThemedWidget {
    Q_OBJECT
public:
    // The tab parts, in this order.
    enum class Part { posts, ideas, trades, card };

    TraderProfilePage(workspace::VelkStore& store, QString traderId, TraderLinks links, bool window, bool preview,
                      QWidget* parent = nullptr);
    ~TraderProfilePage() override;

    const QString& traderId() const { return _traderId; }
    // The last profile read well; none before.
    const std::optional<Json>& trader() const { return _trader; }
    const QString& error() const { return _error; }
    bool loading() const { return _loading; }
    bool gone() const { return _gone; }
    std::optional<qint64> followers() const { return _followers; }
    // The parts the profile offers now, and the one shown.
    std::vector<Part> parts() const;
    Part part() const;
    static QString label(Part part, bool window);
    workspace::FeedPostBook& ideas() const { return *_ideas; }
    workspace::FeedPostBook& posts() const { return *_all; }
    QScrollArea* scrollArea() const;

    // Shows the part at `index` of `parts()`.
    void select(int index);
    // Reads the profile and the shown part's first page again.
    QCoro::Task<void> refresh();

Q_SIGNALS:
    // The page asks to be closed (Close, Done, after a block).
    void closeRequested();

protected:
    void applyTheme() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool current() const;
    QCoro::Task<void> read();
    QCoro::Task<void> block(QString name);
    void learned();
    void build();
    QWidget* waiting();
    QWidget* profile();
    QWidget* actions(const Json& trader);
    QWidget* partView(QWidget* parent);
    void showPart();
    void placeTabs();
    void relate();

    QPointer<workspace::VelkStore> _store;
    QString _traderId;
    TraderLinks _links;
    bool _window;
    bool _preview;
    QString _owner;
    workspace::TraderFollows* _follows;
    workspace::FeedPostBook* _all;
    workspace::FeedPostBook* _ideas;
    std::optional<Json> _trader;
    QString _error;
    bool _loading = true;
    bool _gone = false;
    bool _ideasStale = false;
    bool _shares;
    std::optional<Part> _chosen;
    std::optional<qint64> _followers;
    // Counts profile reads: only the newest may change the page.
    quint64 _reads = 0;
    const VelkTheme* _builtFor = nullptr;
    QWidget* _holder;
    QPointer<QWidget> _body;
    QPointer<QScrollArea> _scroll;
    QPointer<ProfileTabs> _tabs;
    QPointer<QWidget> _tabsPlace;
    QPointer<QVBoxLayout> _partColumn;
    QPointer<TraderRelation> _relation;
};

// The content box of the profile window in a room: 56 × 48 less, held to
// 360..760 × 360..920.
QSize traderProfileWindowSize(QSize room);

// The profile page in its window ("trader-profile-window") over `context`;
// a press outside closes it. Completes when it closed.
QCoro::Task<void> showTraderProfile(QWidget* context, workspace::VelkStore& store, QString traderId, TraderLinks links,
                                    bool preview = false);

// Takes the member to their own account page: inside the shell back to its
// first route and to "My Account", else through the workspace's own opener.
QCoro::Task<void> openOwnProfile(QWidget* context, workspace::VelkStore& store, TraderLinks links);

// The trader screens of this build, for the program's TraderScreens scope.
TraderScreenOpeners traderScreenOpeners();

} // namespace velk::ui
