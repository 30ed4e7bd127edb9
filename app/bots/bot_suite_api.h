#pragma once

// The bot suite of one trading account as the account app sees it: the
// evidence from three service reads that says which product the connector
// runs and whether anything blocks a paused change, the schema of the Orvane
// bots' MT5 inputs, and the client that selects a product or saves paused
// settings. Nothing here starts trading, and nothing is retried.

#include "app/accounts/account_api.h"
#include "app/auth/auth_errors.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "app/auth/velk_transport.h"
#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velk::platform {
class TimerFactory;
}

namespace velk::app {

inline const QString botSuiteConnectorWaiting = QStringLiteral("Waiting for this account’s verified connector. ");
inline const QString botSuiteChooseInstalled = QStringLiteral("Choose an installed Bot.");
inline const QString botSuiteChanged =
    QStringLiteral("The account, selected Bot or saved settings changed. Refresh before continuing.");
inline const QString botSuiteSaveFirst = QStringLiteral("Save this Bot’s settings and verify its access first.");
inline const QString botSuiteSelectNotConfirmed =
    QStringLiteral("Follow this selection’s saved result before trying again. No automatic retry. ");
inline const QString botSuiteSeparateSettings = QStringLiteral("Use this Bot’s separate settings page.");
inline const QString botSuiteKeepChart = QStringLiteral("Keep the installed connector chart for this pilot.");
inline const QString botSuiteWaitSelected = QStringLiteral("Wait for the selected Bot settings to confirm.");
inline const QString botSuiteSaveNotConfirmed =
    QStringLiteral("Save is not confirmed. Refresh the saved revision before any further change. No automatic retry. ");
inline const QString botSettingsNewerField =
    QStringLiteral("These settings include a newer field. Update the preview before editing.");

// Whether `product` is one of the four suite products (suiteBotNames).
bool isSuiteProduct(const QString& product);
// The display name of a suite product; the id itself for anything else.
QString suiteProductName(const QString& product);

// A deep read-only copy of a JSON object: a value held const behind a shared
// pointer, so that a snapshot can be kept across waits and compared with a
// newer one without either changing. Throws FormatError for a non-object.
using FrozenJson = std::shared_ptr<const Json>;
FrozenJson frozenMap(const Json& object);

// An integer service time at most 5 s ahead of and less than 30 s behind the
// corrected clock.
bool recent(const Json& value, const VelkClock& clock);

// The value with every object's keys in ascending UTF-16 order (lists keep
// their order), and its compact text. Numbers keep their decoded kind, so 5
// and 5.0 differ; null gives "null".
Json sortedJson(const Json& value);
QString stableJson(const Json& value);

// One validated, read-only snapshot of an account's bot suite. Held as
// shared_ptr<const>: holders compare snapshots by identity.
class BotSuiteState {
public:
    // Throws FormatError with one of the evidence messages, or an empty one for
    // a malformed shape. `clock` judges the service times; its device clock
    // stamps the snapshot.
    static std::shared_ptr<const BotSuiteState> parse(const VelkAccount& account, const Json& bots,
                                                      const Json& trading, const Json& tessary,
                                                      const VelkClock& clock);

    const VelkAccount& account() const { return _account; }
    const Json& engine() const { return _engine; }
    const QMap<QString, Json>& profiles() const { return _profiles; }
    const Json& trading() const { return _trading; }
    const Json& tessary() const { return _tessary; }
    // The device's wall time of the parse, for display only.
    const QDateTime& loadedAt() const { return _loadedAt; }

    // The accessors throw FormatError (empty) for a value of the wrong shape.
    const Json& suite() const;
    // Null when the suite has no command.
    const Json& command() const;
    QString engineId() const;
    QString generation() const;
    QString selected() const;

    // The product's profile row (for tessary the engine's), or null.
    const Json& profile(const QString& product) const;
    // The profile's saved draft, or null.
    const Json& draft(const QString& product) const;
    // The draft's revision, 0 without one.
    qint64 revision(const QString& product) const;
    bool saved(const QString& product) const { return !profile(product).is_null(); }
    // MT5 runs this product with exactly its saved revision, paused.
    bool matches(const QString& product) const;

    // Younger than 25 s on the device's monotonic reading (a wall clock set
    // back must not keep a snapshot fresh), and the connector's lastSeen recent.
    bool fresh(const VelkClock& clock) const;
    // The first reason that blocks a change, or nothing.
    std::optional<QString> blocker(const VelkClock& clock) const;

private:
    BotSuiteState(VelkAccount account, Json engine, QMap<QString, Json> profiles, Json trading, Json tessary,
                  QDateTime loadedAt, qint64 loadedElapsed)
        : _account(std::move(account)), _engine(std::move(engine)), _profiles(std::move(profiles)),
          _trading(std::move(trading)), _tessary(std::move(tessary)), _loadedAt(std::move(loadedAt)),
          _loadedElapsed(loadedElapsed)
    {
    }

    VelkAccount _account;
    const Json _engine;
    const QMap<QString, Json> _profiles;
    const Json _trading;
    const Json _tessary;
    QDateTime _loadedAt;
    qint64 _loadedElapsed;
};

using BotSuiteSnapshot = std::shared_ptr<const BotSuiteState>;

// The description of the Orvane bots' MT5 inputs ("assets/bot-settings.json"):
// the field lists and default values of the quick scalp and semi-auto bots.
class BotSettingsSchema {
public:
    // The asset's bytes; by default read from the program's resources.
    using Loader = std::function<QByteArray()>;

    explicit BotSettingsSchema(Json document) : _document(std::move(document)) {}

    // Throws FormatError (empty) when the document is not a JSON object.
    static QCoro::Task<BotSettingsSchema> load(Loader loader = {});
    static QByteArray bundledAsset();

    const Json& document() const { return _document; }
    // The field descriptors of a product (semi-auto, or the quick scalp lists
    // for every other product). Throw FormatError.
    std::vector<Json> fields(const QString& product) const;
    Json defaults(const QString& product) const;
    // The editable values: the defaults overwritten and extended by the
    // draft's settings. Throws AuthFailure botSettingsNewerField for a
    // setting the schema does not describe.
    Json values(const QString& product, const Json& draft) const;
    // The message for a value of the field, or nothing when it is valid.
    static std::optional<QString> validate(const Json& field, const Json& value);
    // The typed settings of the values. Throws AuthFailure.
    Json parse(const QString& product, const Json& values) const;

private:
    Json _document;
};

// The bot suite reads and the two paused changes. Keeps nothing between
// calls; the transport and timers must outlive every call.
class VelkBotSuiteApi {
public:
    using SessionCheck = std::function<bool(const AuthSession&)>;

    VelkBotSuiteApi(VelkTransport& transport, SessionCheck isSessionCurrent, platform::TimerFactory& timers)
        : _transport(&transport), _isSessionCurrent(std::move(isSessionCurrent)), _timers(&timers)
    {
    }

    VelkTransport& transport() const { return *_transport; }
    const VelkClock& clock() const { return _transport->clock(); }

    // Throws AuthFailure tessaryOwnerFailure unless the session is valid and
    // current, the catalog is its member's, and the account is the catalog's
    // own approved record.
    void owner(const AuthSession& session, const AccountCatalog& catalog, const VelkAccount& account) const;

    // The three reads, with a short wait for a complete account book. Throws
    // AuthFailure only.
    QCoro::Task<BotSuiteSnapshot> load(AuthSession session, AccountCatalog catalog, VelkAccount account) const;
    // Switches the connector to `product`, paused; sends nothing when it
    // already runs it. Throws AuthFailure only.
    QCoro::Task<BotSuiteSnapshot> selectPaused(AuthSession session, AccountCatalog catalog, BotSuiteSnapshot state,
                                               QString product) const;
    // Saves an Orvane bot's paused settings ({symbol, timeframe, settings})
    // and, for the selected product, sends the new revision to the connector.
    // Throws AuthFailure only.
    QCoro::Task<BotSuiteSnapshot> savePaused(AuthSession session, AccountCatalog catalog, BotSuiteSnapshot state,
                                             QString product, Json payload) const;

private:
    QCoro::Task<BotSuiteSnapshot> reviewed(AuthSession session, AccountCatalog catalog, BotSuiteSnapshot state,
                                           QString product) const;
    QCoro::Task<BotSuiteSnapshot> sendSelect(AuthSession session, AccountCatalog catalog, BotSuiteSnapshot reviewed,
                                             QString product) const;
    QCoro::Task<BotSuiteSnapshot> sendSave(AuthSession session, AccountCatalog catalog, BotSuiteSnapshot reviewed,
                                           QString product, Json expected, bool selected) const;

    VelkTransport* _transport;
    SessionCheck _isSessionCurrent;
    platform::TimerFactory* _timers;
};

} // namespace velk::app
