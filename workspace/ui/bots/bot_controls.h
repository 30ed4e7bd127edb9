#pragma once

// The trading account the workspace works on and the display titles of the
// bot products, as every bot screen and several pages of the shell use them,
// and the bot power pill of page headers.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QPushButton;

namespace velk::platform {
class Timer;
}
namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// An account row read from the store's cached "billing" and "account-slots"
// reads; loads nothing and never fails. Each billing row carries the keys of
// the account-slots row with the same id, login and server. The store's
// account when it has one (an empty map when no row carries that id); else
// the row that billing names as "selected" (by login and server), else the
// row whose login is the member's "trading_account", else the first approved
// row; an empty map when there is none. Logins compare as text, so 5001 and
// "5001" are the same login.
Json selectedTradingAccount(workspace::VelkStore& store);

// "Tessary For Life", "Velk Trade Engine", "ORVANE Semi Auto", "ORVANE Quick
// Scalp"; any other id is its own title.
QString botTitle(const QString& botId);

class BotPowerSwitch;
class TessaryPowerPill;

// The compact Start/Stop control of the selected account's hosted bot, for
// page headers and side panels. With a suite record it switches the suite's
// selected module through the suite actions (and hands the Tessary module to
// its own pill); without one it switches one bot record. It reads only the
// store's cached "bots" payload, polls it while the program is in the
// foreground and writes every reply back, so that every bot view shows the
// same state. Nothing is shown as done before the service reports it, and
// nothing is sent twice on its own.
class BotPowerPill final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Opens the bot page or the selection, where the pill cannot act itself.
        std::function<void()> open;
        // The record the pill controls; the store's selected bot of the
        // selected account when none.
        std::optional<Json> botRecord;
        // Stop only: never Start or Resume.
        bool stoppingOnly = false;
        // The program's lifecycle; none counts as always in the foreground.
        platform::AppLifecycle* lifecycle = nullptr;
        // Builds the standalone Tessary page that the Tessary pill pushes;
        // none pushes TessaryWorkspace.
        std::function<QWidget*(QWidget* parent)> tessaryPage;
    };

    // The store must outlive the pill. Arms the first poll; reads nothing yet.
    BotPowerPill(workspace::VelkStore& store, Options options, QWidget* parent = nullptr);
    ~BotPowerPill() override;

    // --- Derived values --------------------------------------------------------
    std::optional<Json> suite() const;
    std::optional<Json> row() const;
    QString displayedProduct() const;
    // Suite mode: the record of the suite's selected module on this account.
    std::optional<Json> profile() const;

    // --- State -----------------------------------------------------------------
    bool busy() const { return _busy; }
    bool foreground() const { return _foreground; }
    const std::optional<QString>& awaited() const { return _awaited; }
    int pollCount() const { return _pollCount; }
    const std::optional<QString>& requestKey() const { return _requestKey; }
    const std::optional<QString>& requestId() const { return _requestId; }
    // The delay of the armed poll, none when no timer runs.
    std::optional<qint64> scheduledDelay() const;
    BotPowerSwitch* powerSwitch() const { return _switch; }
    TessaryPowerPill* tessaryPill() const { return _tessary; }
    QPushButton* resumeButton() const { return _resume; }

    // --- Operations ------------------------------------------------------------
    void _schedule();
    QCoro::Task<void> _poll();
    void _saveSuite(const Json& reply);
    QCoro::Task<void> _send(QString action);
    QCoro::Task<void> _suitePower(QString action);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Json payload() const;
    void rebuild();
    void showSuite(const Json& suite);
    void showSingle();
    void showTessary(bool displayed, std::function<void()> open);
    void setSwitch(bool on, bool busy, const QString& label, const QString& caption, std::function<void()> action);
    void cancelTimer();
    void lifecycleChanged(platform::AppLifecycle::State state);
    void snack(const QString& text, int ms = 4000);
    void arrange();

    workspace::VelkStore* _store;
    Options _options;
    QPointer<platform::AppLifecycle> _lifecycle;
    bool _busy = false;
    bool _foreground = true;
    std::unique_ptr<platform::Timer> _timer;
    qint64 _timerDelay = 0;
    std::optional<QString> _awaited;
    int _pollCount = 0;
    std::optional<QString> _requestKey;
    std::optional<QString> _requestId;
    QBoxLayout* _layout;
    BotPowerSwitch* _switch = nullptr;
    QPushButton* _resume = nullptr;
    TessaryPowerPill* _tessary = nullptr;
    QString _tessaryAccount;
};

} // namespace velk::ui
