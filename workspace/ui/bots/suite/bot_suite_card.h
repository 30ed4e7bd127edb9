#pragma once

// The control surface of one module of an account's hosted bot suite: whether
// the connector is online, which module runs in which mode, whether MT5
// confirmed the saved settings and what the last command did, with the
// actions that fit (use, apply, start or resume, stop) behind their reviews.
// It polls the suite by itself so that it follows MT5's confirmations, and
// shows only what the suite record says.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace velk::platform {
class Timer;
}
namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class GlassCard;
class VelkSnackBar;

class BotSuiteCard final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Json suite = Json::object();
        Json botRecord = Json::object();
        QString product;
        QString login;
        QString server;
        // Makes the page read its bot records again; its failures are ignored.
        std::function<QCoro::Task<void>()> refresh;
        // The page holds a configuration that differs from the saved one.
        bool dirty = false;
        QString key;
        // The program's lifecycle; none counts as always in the foreground.
        platform::AppLifecycle* lifecycle = nullptr;
    };

    // The store must outlive the card.
    BotSuiteCard(workspace::VelkStore& store, Inputs inputs, QWidget* parent = nullptr);
    ~BotSuiteCard() override;

    // The page rebuilt the card: a newer suite record is taken (clearing the
    // notice and, after this frame, the feedback when its control changed),
    // and the poll is armed again.
    void setInputs(Inputs inputs);

    const Inputs& inputs() const { return _inputs; }
    const Json& suite() const { return _suite; }
    bool busy() const { return _busy; }
    bool polling() const { return _polling; }
    const std::optional<QString>& notice() const { return _notice; }
    const std::optional<QString>& requestId() const { return _requestId; }
    // The delay of the armed poll, none when no timer runs.
    std::optional<qint64> scheduledDelay() const;

    bool newer(const Json& record) const;
    bool controlChanged(const Json& record) const;
    QString title() const;
    static QString _botName(const QString& product);

    QCoro::Task<void> _poll();
    void _schedule();
    QCoro::Task<void> _send(QString action);
    void _feedback(const QString& text);
    void _closeFeedback(bool afterBuild = false);

private:
    struct Derived;
    Derived derive() const;
    void rebuild();
    void cancelTimer();
    void lifecycleChanged(platform::AppLifecycle::State state);
    bool foreground() const;
    bool sameAsker(const QString& owner, const QString& accountId) const;
    void runRefresh();
    QCoro::Task<void> sendStop();

    workspace::VelkStore* _store;
    Inputs _inputs;
    Json _suite;
    bool _busy = false;
    bool _polling = false;
    std::optional<QString> _notice;
    std::optional<QString> _requestId;
    std::optional<QString> _requestKey;
    std::unique_ptr<platform::Timer> _timer;
    qint64 _timerDelay = 0;
    QPointer<VelkSnackBar> _feedbackBar;
    QPointer<platform::AppLifecycle> _lifecycle;
    GlassCard* _card = nullptr;
    QWidget* _content = nullptr;
    // Whether the stop result panel is open; it survives rebuilds.
    bool _resultOpen = false;
};

// Reads the account's bot records itself (GET /api/bots) and places the suite
// card of the Tessary module; shows nothing before its first read or for an
// account without a suite.
class TessarySuiteSelector final : public QWidget {
    Q_OBJECT
public:
    TessarySuiteSelector(workspace::VelkStore& store, QString key,
                         platform::AppLifecycle* lifecycle = nullptr, QWidget* parent = nullptr);

    const Json& reply() const { return _reply; }
    BotSuiteCard* card() const { return _card; }
    QCoro::Task<void> load();

private:
    void rebuild();

    workspace::VelkStore* _store;
    QString _key;
    QPointer<platform::AppLifecycle> _lifecycle;
    Json _reply = Json::object();
    QVBoxLayout* _layout;
    BotSuiteCard* _card = nullptr;
};

} // namespace velk::ui
