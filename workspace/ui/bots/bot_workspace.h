#pragma once

// The page of one hosted bot on one trading account: its install and
// connection state, the account and broker contract, its settings, the paused
// install, pause and resume, removal, and the replacement of another bot that
// occupies the account. The page draws what its controller keeps and calls the
// controller's operations; it keeps nothing of its own.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class BotWorkspaceController;
class TessaryWorkspace;

class BotWorkspace final : public QWidget {
    Q_OBJECT
public:
    // Which arrangement the page shows.
    enum class Layout {
        tessary,     // the Tessary workspace page
        engineSuite, // the engine inside a suite: the suite card alone
        engineSetup, // the engine without a suite
        replacement, // another bot occupies the account, no suite
        bot,         // an Orvane bot
    };
    Q_ENUM(Layout)

    // The store must outlive the page. `botId` "tessary" hosts the Tessary
    // page; any other id the controller's page of that bot.
    BotWorkspace(workspace::VelkStore& store, QString botId, bool embedded = false, bool active = true,
                 std::function<void()> onOpenCatalog = {}, platform::AppLifecycle* lifecycle = nullptr,
                 QWidget* parent = nullptr);
    ~BotWorkspace() override;

    void setActive(bool active);

    const QString& botId() const { return _botId; }
    bool embedded() const { return _embedded; }
    Layout layout() const { return _layout; }
    // None for the Tessary page.
    BotWorkspaceController* controller() const { return _controller; }
    TessaryWorkspace* tessaryPage() const;

    // The store's last connector check time of `millis`, UTC+7, "d MMM · HH:mm:ss".
    static QString connectorCheckText(double millis);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Layout chooseLayout() const;
    void rebuild();
    QWidget* suiteCard(bool dirty);
    QWidget* buildSuiteLayout();
    QWidget* buildEngineSetup();
    QWidget* buildReplacement();
    QWidget* buildBotPage();
    QWidget* buildContractSection(bool engine);
    QWidget* kept(const QString& key, const std::function<QWidget*()>& make);
    void openRoute(const QString& title, const QString& path);
    Json otherInstallation() const;
    bool preview() const;

    QPointer<workspace::VelkStore> _store;
    QString _botId;
    bool _embedded;
    std::function<void()> _onOpenCatalog;
    QPointer<platform::AppLifecycle> _lifecycle;
    Layout _layout = Layout::engineSetup;
    BotWorkspaceController* _controller = nullptr;
    QPointer<TessaryWorkspace> _tessary;
    QVBoxLayout* _frame = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _content;
    // Widgets kept across rebuilds while their key stays the same.
    QHash<QString, QPointer<QWidget>> _kept;
    QHash<QString, QPointer<QWidget>> _used;
    bool _scheduled = false;
};

// Opens the page of a bot: inside the desktop shell the route
// "/app/bots?bot=<id>" titled by botTitle (completing at once); elsewhere a
// pushed workspace page (the Tessary page for "tessary"), completing when it
// closes.
QCoro::Task<void> openNativeBot(QWidget* context, workspace::VelkStore& store, QString botId);

// The standalone page of a bot, as openNativeBot pushes it.
QWidget* nativeBotPage(workspace::VelkStore& store, const QString& botId, QWidget* parent = nullptr);

} // namespace velk::ui
