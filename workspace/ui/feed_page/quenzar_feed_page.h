#pragma once

// The members' timeline of the workspace: the header (hero or head line with
// the story tray, the compose entries and the scope tabs), the filter row,
// the error line and empty states, one post card per shown post and the
// older-posts button, the new-posts button over the list, and from 1040 px
// the rail of digests beside it. Everything is built from the page state;
// a rebuild keeps the cards whose inputs did not change.

// QPointer needs the whole types.
#include "workspace/core/store/velk_store.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/timeline/quenzar_feed_bars.h"
#include "workspace/ui/feed_page/quenzar_feed_page_state.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <QCoroTask>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class FeedLiveLine;
class FeedPostCard;
class RefreshList;

class QuenzarFeedPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int wideFrom = 1040;
    static constexpr int maxWide = 1088;
    static constexpr int railWidth = 312;
    static constexpr int maxColumn = 720;
    inline static const QString signedOutText = QStringLiteral("Sign in with your approved Velk membership.");
    inline static const QString defaultSupportEmail = QStringLiteral("community@quenzar.app");

    explicit QuenzarFeedPage(workspace::VelkStore& store, _QuenzarFeedPageState::Random random = {},
                             QuenzarFeedOpeners openers = QuenzarFeedOpeners::standard(),
                             QString supportEmail = defaultSupportEmail, QWidget* parent = nullptr);
    ~QuenzarFeedPage() override;

    workspace::VelkStore* store() const { return _store; }
    _QuenzarFeedPageState& state() const { return *_state; }
    bool wide() const { return _wide; }
    RefreshList* list() const { return _list; }
    // The card of a shown post, or none.
    FeedPostCard* card(const QString& postId) const;
    // The cards in their order on the page.
    QList<FeedPostCard*> cards() const;
    // How many cards were made or given new inputs so far.
    int cardBuilds() const { return _cardBuilds; }

    // --- Side panels and ways out -------------------------------------------------

    QCoro::Task<void> compose(QString topic, QString attach = {}, QString start = {});
    QCoro::Task<void> blockedTraders();
    void support();
    void findTraders();
    // The member's markets of the current broker month, most traded first.
    QStringList markets() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void buildHeaderTop(QWidget* header, QVBoxLayout* column);
    void buildTrendingRow(QWidget* header, QVBoxLayout* column);
    void rebuildRail();
    // The member's face on the bars and the story tray.
    FeedMemberFace face() const;
    std::function<void()> ownFace();
    std::function<void(const QString&)> composer();
    QCoro::Task<void> addStory();
    QCoro::Task<void> watch(workspace::FeedStoryGroupRef group);
    void rebuildCards();
    void rebuildHeader();
    static void retire(QWidget* built);
    QWidget* buildFilterRow(QWidget* parent);
    QWidget* buildNotices(QWidget* parent);
    void placeFreshButton();
    void jumpTop();

    QPointer<workspace::VelkStore> _store;
    _QuenzarFeedPageState* _state;
    QString _supportEmail;
    bool _wide = false;

    QStackedLayout* _stack = nullptr;
    QLabel* _signedOut = nullptr;
    QWidget* _body = nullptr;
    RefreshList* _list = nullptr;
    QWidget* _timeline = nullptr;
    QWidget* _content = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _headerHolder = nullptr;
    QPointer<QWidget> _header;
    FeedLiveLine* _notice = nullptr;
    QVBoxLayout* _statesHolder = nullptr;
    QPointer<QWidget> _states;
    QVBoxLayout* _cardColumn = nullptr;
    QPushButton* _older = nullptr;
    QPushButton* _fresh = nullptr;
    QScrollArea* _railScroll = nullptr;
    QPointer<QWidget> _rail;

    struct Built {
        FeedPostCard* card = nullptr;
        Json signature;
    };
    QHash<QString, Built> _built;
    int _cardBuilds = 0;
};

} // namespace velk::ui
