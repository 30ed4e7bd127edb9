#pragma once

// The header switch of the Tessary bot. It keeps its own copy of the account's
// Tessary payload, reads it every 30 s (every second for 20 reads after a
// pause) and follows its pushes, and offers one action at a time: pause new
// entries while Tessary is on, otherwise open the Tessary page or the bot the
// header displays. It never starts Tessary itself, and a pause counts only
// once the service's later reads or pushes confirm it.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velk::platform {
class Timer;
}
namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class BotPowerSwitch;
class TessaryEvents;

class TessaryPowerPill final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The program's lifecycle; none counts as always in the foreground
        // (and then no pushes are followed).
        platform::AppLifecycle* lifecycle = nullptr;
        // Builds the standalone Tessary page; none builds TessaryWorkspace.
        // Without a navigator above the pill the route "/app/bots?bot=tessary"
        // opens instead.
        std::function<QWidget*(QWidget* parent)> tessaryPage;
    };

    // `displayed`: Tessary is the bot the header displays. The store must
    // outlive the pill. Reads at once and arms the poll.
    TessaryPowerPill(workspace::VelkStore& store, bool displayed, std::function<void()> open, Options options,
                     QWidget* parent = nullptr);
    ~TessaryPowerPill() override;

    // The bot power pill's rebuild.
    void setInputs(bool displayed, std::function<void()> open);

    const Json& payload() const { return _payload; }
    bool displayed() const { return _displayed; }
    bool busy() const { return _busy; }
    bool loading() const { return _loading; }
    const std::optional<qint64>& awaitedPause() const { return _awaitedPause; }
    int fastPolls() const { return _fastPolls; }
    std::optional<qint64> scheduledDelay() const;
    BotPowerSwitch* powerSwitch() const { return _switch; }
    TessaryEvents* events() const { return _events; }

    QString label() const;
    QString caption() const;
    bool pressable() const;

    QCoro::Task<void> press();
    void acknowledgePause();
    QCoro::Task<void> load();
    void schedule();

private:
    void rebuild();
    void cancelTimer();
    void lifecycleChanged(platform::AppLifecycle::State state);
    bool onRoute() const;
    bool sameAsker(const QString& accountId, const QString& owner, const std::optional<QString>& session) const;
    std::optional<QString> sessionValue() const;
    QCoro::Task<void> openPage();

    workspace::VelkStore* _store;
    bool _displayed;
    std::function<void()> _open;
    Options _options;
    QPointer<platform::AppLifecycle> _lifecycle;
    Json _payload = Json::object();
    std::unique_ptr<platform::Timer> _timer;
    qint64 _timerDelay = 0;
    std::optional<qint64> _awaitedPause;
    int _fastPolls = 0;
    TessaryEvents* _events = nullptr;
    bool _busy = false;
    bool _loading = false;
    bool _foreground = true;
    bool _reload = false;
    BotPowerSwitch* _switch;
};

} // namespace velk::ui
