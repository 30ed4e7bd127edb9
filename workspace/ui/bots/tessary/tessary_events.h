#pragma once

// The live pushes of the Tessary bot between two reads of its payload. The
// Tessary page and the Tessary pill each hold one: it listens to the
// execution-only trading stream of the account connection that the latest
// payload describes and hands every push and every change of the account's
// trading activity to its owner.

#include "workspace/core/models/json.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velk::platform {
class AppLifecycle;
class Clock;
class TimerFactory;
} // namespace velk::platform

namespace velk::trading {
class QuoteSubscription;
}

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// The wait before the next read of the Tessary payload, for the page and the
// pill alike: 1 s while a pause awaits the engine's confirmation, for at most
// 20 such reads (counted in `fastPolls`), else 30 s.
qint64 tessaryNextReadDelay(bool awaitingPause, int& fastPolls);

class TessaryEvents final : public QObject {
    Q_OBJECT
public:
    // Called when the account's trading activity changed (the owner reloads).
    using ActivityCallback = std::function<void()>;
    // Called with a non-empty push object of the Bot ("status", "testReceipt").
    using PushCallback = std::function<void(const Json& push)>;

    // `lifecycle`, `clock` and `timers` are the program's, the ones the store's
    // service client was built with; they and the store must outlive this.
    TessaryEvents(workspace::VelkStore& store, platform::AppLifecycle& lifecycle, platform::Clock& clock,
                  platform::TimerFactory& timers, ActivityCallback onActivity, PushCallback onPush,
                  QObject* parent = nullptr);
    ~TessaryEvents() override;

    // Follows the connection that a freshly read payload describes: nothing
    // in the sample workspace or without an installed engine; the same
    // connection keeps its subscription; another one re-subscribes.
    void update(const Json& payload);
    // Ends the subscription; a later update subscribes again.
    void dispose();

    // "<account id>|<login>|<server>|<instrument>|<symbol>", "" while idle.
    const QString& key() const { return _key; }
    bool subscribed() const { return _subscription != nullptr; }

private:
    void receive(const Json& frame, const QString& key, quint64 accountGeneration);
    void cancelSubscription();

    QPointer<workspace::VelkStore> _store;
    platform::AppLifecycle& _lifecycle;
    platform::Clock& _clock;
    platform::TimerFactory& _timers;
    ActivityCallback _onActivity;
    PushCallback _onPush;
    std::unique_ptr<trading::QuoteSubscription> _subscription;
    QString _key;
    // None until a frame carried some activity value.
    std::optional<Json> _lastActivity;
};

} // namespace velk::ui
