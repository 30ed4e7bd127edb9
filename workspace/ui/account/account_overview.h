#pragma once

// The member's own account section: the public trader profile head, this
// month's trader card, the member's own recent feed posts, and an account tab
// with the trading-account slots, the member's identity, the trading accounts
// and the account settings card. Every service read and every action comes
// from its host (the member's own creator profile); the overview keeps only
// the open tab, the posts it read and the follower counts, and is handed new
// inputs whenever its host's data changes.

#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trader_card/trader_card.h"
#include "workspace/ui/components/support/component_support.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velk::chat {
class ChatController;
struct ChatProfile;
} // namespace velk::chat

namespace velk::ui {

class TraderProfileHeader;

struct AccountOverviewInputs {
    // Reads the member's feed identity by author id; none in the sample workspace.
    std::function<QCoro::Task<Json>(QString authorId)> readTrader;
    // The card-sharing summary above the trader card, given the trader map
    // and a re-read of it; none in the sample workspace.
    std::function<QWidget*(QWidget* context, const Json& trader, std::function<void()> reread)> cardTop;
    // Opens the followers (true) or the following list (false) of an author id.
    std::function<QCoro::Task<void>(QString authorId, bool followers)> openList;
    // The member record (`name`, `role`, `created_at` in ms since the epoch).
    Json member = Json::object();
    // The public profile (`name`, `handle`, `bio`, …).
    Json profile = Json::object();
    bool profileLoaded = false;
    // The "account-slots" data; none while unread.
    std::optional<Json> summary;
    // This month's history reply; none while unread.
    std::optional<Json> month;
    QString monthError;
    // Forces the month read.
    std::function<void()> loadMonth;
    // Reads the member's own feed posts; none in the sample workspace.
    std::function<QCoro::Task<Json>()> readPosts;
    // The account settings card, shown in the account tab (owned by the host).
    QPointer<QWidget> settings;
    std::function<void()> onEdit;
    std::function<void()> onPublic;
    std::function<void()> onRetry;
    std::function<void(const QString& route)> openRoute;
    QString notice;
    QString error;
    // The device clock for this month and the badges' ages; the system clock when none.
    const platform::Clock* clock = nullptr;
};

class AccountOverview final : public ThemedWidget {
    Q_OBJECT
public:
    // From this width of the section the account tab stands its glances side by side.
    static constexpr int wideWidth = 860;
    static constexpr int accountRows = 4;

    explicit AccountOverview(AccountOverviewInputs inputs, QWidget* parent = nullptr);
    ~AccountOverview() override;

    // The host's rebuild with new inputs.
    void setInputs(AccountOverviewInputs inputs);
    const AccountOverviewInputs& inputs() const { return _inputs; }

    // State.
    int tab() const { return _tab; }
    void setTab(int tab);
    const std::optional<std::vector<Json>>& posts() const { return _posts; }
    bool morePosts() const { return _morePosts; }
    QString postsError() const { return _postsError; }
    QString authorBadge() const { return _authorBadge; }
    bool decorations() const { return _decorations; }
    const std::optional<workspace::FeedWear>& wear() const { return _wear; }
    QString authorId() const { return _authorId; }
    std::optional<int> followers() const { return _followers; }
    std::optional<int> following() const { return _following; }
    const std::optional<Json>& trader() const { return _trader; }

    // The first day of the current month in UTC+7.
    QDate currentMonth() const;
    // The month's card, none without month data; kept while the same month
    // data comes again.
    std::shared_ptr<const workspace::TraderCard> monthCard();
    QList<workspace::TraderBadge> badges();
    // The head figures: posts read (none while unread) and the sum of their likes.
    std::optional<int> postCount() const;
    std::optional<int> likes() const;
    bool wide() const;

    QCoro::Task<void> readPosts();
    QCoro::Task<void> readCounts();

    // What is shown now.
    TraderProfileHeader* header() const { return _header; }
    QWidget* tabContent() const { return _tabContent; }
    QList<QPushButton*> tabButtons() const { return _tabButtons; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The tones and the open tab are drawn again in the new theme.
    void applyTheme() override;

private:
    void rebuild(bool force = false);
    void syncHead();
    void syncTabs();
    // The account tab is made again only when what it shows changed (or when
    // forced), so typing in the settings card keeps its place and focus.
    void rebuildTab(bool force = false);
    Json accountTabKey() const;
    // Takes the chat of the scope above, whose changes may change the
    // identity glance.
    void followChat();
    // The member's own chat profile while chat is enabled and knows it.
    std::optional<chat::ChatProfile> chatIdentity() const;
    QWidget* buildAccountTab();
    QWidget* buildTradingAccounts(bool wide);
    const platform::Clock& clock() const;

    AccountOverviewInputs _inputs;
    platform::SystemClock _systemClock;

    int _tab = 0;
    std::optional<std::vector<Json>> _posts;
    bool _morePosts = false;
    QString _postsError;
    QString _authorBadge;
    bool _decorations = false;
    std::optional<workspace::FeedWear> _wear;
    std::shared_ptr<const workspace::TraderCard> _card;
    std::optional<Json> _cardSource;
    QString _authorId;
    std::optional<int> _followers;
    std::optional<int> _following;
    std::optional<Json> _trader;
    bool _readingPosts = false;
    bool _readingCounts = false;
    bool _countsAgain = false;
    std::optional<bool> _builtWide;
    std::optional<Json> _accountTabKey;
    QPointer<QWidget> _accountTabSettings;
    QPointer<chat::ChatController> _chat;
    QMetaObject::Connection _chatChanged;

    QVBoxLayout* _column;
    QWidget* _errorCard = nullptr;
    QLabel* _errorText = nullptr;
    QWidget* _noticeCard = nullptr;
    QLabel* _noticeText = nullptr;
    IconGlyph* _noticeIcon = nullptr;
    TraderProfileHeader* _header = nullptr;
    QList<QPushButton*> _tabButtons;
    QWidget* _tabContent = nullptr;
};

} // namespace velk::ui
