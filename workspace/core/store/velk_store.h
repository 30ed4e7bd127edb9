#pragma once

// The workspace's data core for one signed-in member and one selected trading
// account. Pages read the hosted service through it: they name a resource key
// and a service path, the store decides whether a read is needed, runs at most
// one equal read at a time, keeps the reply in a Resource under the key and
// emits changed() when something a page shows has changed.
//
// The class is split by theme over several files:
//   velk_store.cpp              construction, fields, the resource cache, updateResource
//   velk_store_reads.cpp        load, the read itself, refresh, keys and loaders
//   velk_store_session.cpp      session and account lifecycle
//   velk_store_appearance.cpp   the device-preferences writer and its restore
//   velk_store_preferences.cpp  layout, bots, presets, research, notifications, sounds
//   velk_store_documents.cpp    workspace documents and their queued saves
//   velk_store_read_views.cpp   saved read views, carried presentation, attached sessions
//   velk_store_hooks.cpp        follow-ups owned by trade sounds and saved read views

#include "workspace/core/member/journal_photos.h"
#include "workspace/core/member/review_period.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/read_views/saved_read_views.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/service/velk_session.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/store/device_preferences.h"
#include "workspace/core/store/read_presentation.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/store_state_error.h"
#include "workspace/core/terminal/terminal_view_cache.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <utility>

namespace velk::workspace {

// Construction settings beyond the client, the preference storage and the
// research cache.
struct VelkStoreOptions {
    // Fetch times, the current month and review ranges; the system clock when
    // none. Must outlive the store.
    platform::Clock* clock = nullptr;
    // The member's review views on disk; none for a store that keeps none.
    std::shared_ptr<SavedReadViews> savedViews;
    // Timers of delayed saves; the clock's own when it has them, else system timers.
    platform::TimerFactory* timers = nullptr;
    // The journal photos picked but not saved yet; a new set when none.
    std::shared_ptr<JournalPhotos> journalPhotos;
    // The sound state the store restores and changes; the program's one
    // (processVelkSounds) when none. Must outlive the store.
    VelkSounds* sounds = nullptr;
    // The application configuration the store starts with (a store that
    // never attaches a hosted session, such as the sample workspace's, has no
    // other way to get one); anything but an object counts as empty.
    Json config = Json::object();
};

// How `load` reads.
struct LoadOptions {
    // Sent with the request; none is not the same read as an empty query.
    std::optional<Query> query;
    // Read even when the cached data would do.
    bool force = false;
    // Read when the data is at least this old.
    std::optional<std::chrono::milliseconds> maxAge;
    // A read of a resource with data shows no loading state.
    bool background = false;
};

class VelkStore : public QObject {
    Q_OBJECT
public:
    static constexpr int maxResources = 32;
    static QString defaultBot() { return QStringLiteral("orvane-quick-scalp"); }

    // Reads nothing and starts nothing: a store becomes useful through
    // acceptSession, startPreview or an attached session. Without a research
    // cache, one in the application-support folder is used.
    VelkStore(std::unique_ptr<VelkApi> api, std::shared_ptr<DevicePreferences> preferenceStore,
              std::shared_ptr<ResearchCache> researchCache = nullptr, VelkStoreOptions options = {},
              QObject* parent = nullptr);
    ~VelkStore() override;

    // --- Fields ----------------------------------------------------------------

    VelkApi& api() const { return *_api; }
    DevicePreferences& preferenceStore() const { return *_preferenceStore; }
    const std::shared_ptr<ResearchCache>& researchCache() const { return _researchCache; }
    TerminalViewCache& terminalViews() { return *_terminalViews; }
    JournalPhotos& journalPhotos() { return *_journalPhotos; }
    const platform::Clock& clock() const { return *_clock; }
    // The timers the store's delayed work uses; pages that follow the store's
    // clock take theirs from here too.
    platform::TimerFactory& timers() const { return *_timers; }

    bool disposed() const { return _disposed; }
    bool preview() const { return _preview; }
    bool signedIn() const { return _signedIn; }
    bool dark() const { return _dark; }
    bool sounds() const { return _sounds; }
    QString soundVoice() const { return _soundVoice; }
    int glassLevel() const { return _glassLevel; }
    QString assistantLanguage() const { return _assistantLanguage; }
    const std::optional<Json>& member() const { return _member; }
    const Json& config() const { return _config; }
    // Local midnight of the first day of the history month.
    QDateTime month() const { return _month; }
    QString accountId() const { return _accountId; }
    QString selectedBot() const { return _selectedBot; }
    bool botCatalogOpen() const { return _botCatalogOpen; }
    bool botCatalogForced() const { return _botCatalogForced; }
    ReviewPeriod homePeriod() const { return _homePeriod; }
    // The device-preferences map as held in memory.
    const Json& preferences() const { return _preferences; }
    quint64 sessionGeneration() const { return _sessionGeneration; }
    quint64 accountGeneration() const { return _accountGeneration; }
    bool analyticsAllHistory() const { return _analyticsAllHistory; }
    // The last queued device-preferences write (failures swallowed by waiters
    // that settle it).
    const std::shared_ptr<AsyncStep>& preferencesChain() const { return _preferencesChain; }
    const std::shared_ptr<AsyncStep>& researchChain() const { return _researchChain; }

    // --- Resources and reads ---------------------------------------------------

    // The key's resource, made when absent. Every access counts as a use: the
    // least recently used idle resources go beyond 32 entries, never the key
    // asked for, a loading one or one that a view retains.
    std::shared_ptr<Resource> resource(const QString& key);
    // Whether the cache holds the key, without counting as a use.
    bool holdsResource(const QString& key) const { return _resourceIndex.contains(key); }
    // The cached keys, least recently used first.
    QStringList resourceKeys() const;
    int loadsInFlight() const { return int(_loadsInFlight.size()); }

    // Reads the path into the key's resource when needed (forced, stale, empty
    // or older than maxAge); equal reads in flight are shared. Does nothing
    // when disposed or neither signed in nor in the sample workspace. A
    // VelkApiError is stored in the resource and not thrown; any other failure
    // is thrown.
    QCoro::Task<void> load(QString key, QString path, LoadOptions options = {});
    // Puts the result of a write into the cache without reading again.
    void updateResource(const QString& key, Json data);
    // Forced reads of billing, account slots, live, history, analytics (all
    // history only), home, bots and journal, and of every "tools:" read a view
    // shows. Fails with the first failure that was not stored as a resource error.
    QCoro::Task<void> refresh();

    QString liveKey() const;
    QString historyKey() const;
    QString analyticsHistoryKey() const;
    QString homeKey() const;
    // "history:" year "-" month (not padded) ":" account id.
    QString monthHistoryKey(const QDate& month) const;
    // The history key of the month for the month period, otherwise
    // "home:" period ":" through day ":" account id.
    QString reviewPeriodKey(ReviewPeriod period, std::optional<QDateTime> now = std::nullopt) const;

    QCoro::Task<void> loadLive(bool force = false, bool background = false);
    QCoro::Task<void> loadHome(bool force = false, bool background = false);
    QCoro::Task<void> loadHistory(bool force, bool background = false);
    QCoro::Task<void> loadHistoryMonth(QDate month, bool force, bool background = false);
    QCoro::Task<void> loadAnalytics(bool force, bool background = false);
    QCoro::Task<void> loadReviewPeriod(ReviewPeriod period, bool force, bool background = false,
                                       std::optional<QDateTime> now = std::nullopt);

    // The reply with only the trades and transactions of the range, plus its
    // "fromDay" and "throughDay".
    static Json reviewHistoryView(const Json& reply, const ReviewRange& range);
    Json homeHistoryView(const Json& reply) const;

    void setMonth(const QDate& month);
    void setHomePeriod(ReviewPeriod period);
    void setAnalyticsAllHistory(bool all);

    // --- Session and account lifecycle -------------------------------------------

    // Installs a session after sign-in once the service's account e-mail
    // matches the typed one; on any failure after the first check the session
    // is cleared and the failure passed on.
    QCoro::Task<void> acceptSession(VelkSession session, QString email);
    // Switches to the offline sample workspace.
    void startPreview();
    // Selects another trading account in place.
    virtual void setAccount(const QString& id);
    // Replaces the signed-in member's record with a fresh read of it; only a
    // non-empty object replaces it, so a reply without the record never
    // leaves the session without its owner. Notifies when it changed.
    void setMember(const Json& member);
    // Ends the session on this device. Only a failure of the session vault
    // reaches the caller.
    virtual QCoro::Task<void> clearSession();
    // Ends the session at the service, then on this device; fails with the
    // revocation sentence when the service did not confirm (the device is
    // signed out either way).
    virtual QCoro::Task<void> signOut();
    // Releases the store at once: nothing it started stores anything
    // afterwards, and changed() is not emitted again.
    virtual void dispose();

    // The member's id while signed in, "preview" in the sample workspace, else empty.
    QString owner() const;
    // Session generation ":" account generation.
    QString chartSessionGeneration() const;

    // --- Documents ---------------------------------------------------------------

    // The value of a workspace document ("preferences", "workspace",
    // "chart-settings"); an empty object when none. A "preferences" document
    // that the service has never saved gives the default built from `config`.
    Json document(const QString& name);
    QCoro::Task<void> loadDocument(QString name, bool force = false);
    // One entry of a document's value (null when absent), without copying the
    // rest of the document.
    Json documentEntry(const QString& name, std::string_view key);
    // Saves of one document run one after another, each with a copy of the
    // value taken now and the revision the store last saw. Only this save's
    // failure reaches the caller; the next save of the name runs regardless.
    QCoro::Task<void> saveDocument(QString name, Json value, std::optional<qint64> expectedRevision = std::nullopt);
    // A fresh copy of the default "preferences" document.
    Json defaultPreferencesDocument() const;

    // --- Device preferences ------------------------------------------------------

    // Writes the appearance and the member's choices into the map and queues
    // the write of a copy of the whole map.
    void _persistAppearance();
    // Takes the member's choices (account, language, bot, period, month) from
    // the map. Neither notifies nor moves the account generation.
    void _restoreAppearance();

    // --- Device preferences and memories (velk_store_preferences.cpp) ---------------
    // Setters write the whole map through the preference chain, where a failed
    // write is swallowed (bot presets excepted). The futures of the savers below
    // complete once this and every earlier preference write has ended.

    void toggleTheme();
    // Keeps the level within 0..2.
    void setGlassLevel(int level);

    bool desktopTerminalStudioVisible() const;
    // Within 0.25..0.65; 0.42 when nothing usable is stored.
    double desktopTerminalStudioShare() const;
    void setDesktopTerminalStudio(std::optional<double> share = std::nullopt, std::optional<bool> visible = std::nullopt);
    // The stored choice of the terminal page's rail or the other pages' rail;
    // without one, `terminal` itself (collapsed on the terminal page only).
    bool desktopSidebarCollapsed(bool terminal) const;
    void setDesktopSidebarCollapsed(bool collapsed, bool terminal);
    bool desktopOrderDockVisible() const;
    // Does not notify.
    void setDesktopOrderDockVisible(bool visible);
    Json chartTradePanelLayout() const;
    // Keeps "collapsed" and the places "x" and "y" that lie within 0..1; does not notify.
    void setChartTradePanelLayout(const Json& layout);

    // The bot the account's suite runs, from the bots read; none when it runs
    // none of the products in use.
    std::optional<QString> botInUse();
    void openBots();
    void selectBot(const QString& id);
    void showBotCatalog();
    QString shownBot();
    bool showsBotCatalog();

    std::vector<Json> botPresets() const;
    // Replaces a preset of the same product and name. Fails with a
    // StoreStateError without a member or at 30 presets, and with the write's
    // own failure when the device refuses it.
    QCoro::Task<void> saveBotPreset(Json preset);
    QCoro::Task<void> removeBotPreset(Json preset);

    // Posts a journal entry and reads the journal again; in the sample
    // workspace the entry goes straight into the cached journal.
    QCoro::Task<void> saveReflection(Json entry);

    // Keeps a research report on this device for the current member, after
    // every earlier report write; skipped when the session changed meanwhile.
    QCoro::Task<void> saveResearch(QString market, QString frame, Json inputs, Json result);
    Json researchView() const;
    void saveResearchView(const Json& view);

    QString fundState() const;
    // The private-fund programme is not yet joined.
    bool fundLocked() const;
    void noteFundState(const QString& state);

    // Remembers for 300 s that this device announced a chart alert of the rule.
    void noteChartAlert(const QString& ruleId);
    // Whether an activity id of the form <prefix>:chart-alert:<rule>:<time>
    // names a rule announced here in the last 300 s.
    bool chartAlertShownHere(const QString& activityId) const;

    // The chat push topics, when they belong to `owner`.
    QSet<QString> chatPushTopics(const QString& owner) const;
    QCoro::Task<void> saveChatPushTopics(QSet<QString> topics, QString owner);

    bool notificationAsked() const;
    QCoro::Task<void> saveNotificationAsked();
    QCoro::Task<void> saveNotificationEnabled(bool enabled);
    QCoro::Task<void> saveNotificationDevice(QString id);
    // Writes only a configuration that differs from the stored one.
    QCoro::Task<void> savePushConfig(Json config);

    // --- Sounds (velk_store_preferences.cpp) ------------------------------------------

    // The program's sound state this store sets.
    VelkSounds& velkSounds() const;
    // Takes the sound switch and voice from the map; English only when chosen.
    void _restoreSounds();
    // Turning sounds on plays a sample.
    void setSounds(bool on);
    // Ignores voices other than "en" and "km" and the current voice; plays a
    // sample in the new voice.
    void setSoundVoice(const QString& voice);

    // --- Saved read views (velk_store_read_views.cpp) -------------------------------

    static constexpr qint64 savedViewsDelayMs = 2'000;
    static constexpr qint64 largeSavedViewsEveryMs = 120'000;

    const std::shared_ptr<SavedReadViews>& savedViews() const { return _savedViews; }
    // The clear generation of the saved read views when the store was made.
    int savedViewsEpoch() const { return _savedViewsEpoch; }
    // The queued saved-views write (failures dropped).
    const std::shared_ptr<AsyncStep>& saveChain() const { return _saveChain; }
    std::optional<qint64> largeSaveAt() const { return _largeSaveAt; }
    bool saveScheduled() const { return _saveTimer && _saveTimer->isActive(); }

    // Up to three views of the account's review reads fetched at most `maxAge`
    // ago, most recently used first, without counting as a use.
    ReadViewTexts _readViews(std::chrono::milliseconds maxAge) const;
    // Queues a write of the current views after the previous one.
    std::shared_ptr<AsyncStep> saveReadViews();
    // Saves 2 s from now, or not before 120 s after a large save.
    void _saveReadViewsSoon();
    // Fills empty resources from views read back from disk, marked stale.
    void restoreSavedReadViews(const SavedReadViewSet& set);
    // The recent views and terminal views to carry to a replacing store.
    std::optional<ReadPresentationSnapshot> captureReadPresentation() const;
    void restoreReadPresentation(const ReadPresentationSnapshot& snapshot);
    // Puts a session that the account app has already verified into a new
    // store: member, configuration, account and the device's appearance and
    // sound choices. Notifies nobody.
    QCoro::Task<void> attachPresentationSession(Json config, Json member, QString accountId, VelkSession session);
    // Reads one resource and gives its data; a change of session or account
    // meanwhile fails with 409.
    QCoro::Task<Json> readView(QString key, QString path, bool force,
                               std::chrono::milliseconds maxAge = std::chrono::seconds(30));

Q_SIGNALS:
    // Emitted synchronously whenever something a page shows has changed.
    void changed();

protected:
    // Emits changed() unless the store is disposed.
    void notifyListeners();

private:
    // --- Resource cache ---
    using ResourceEntry = std::pair<QString, std::shared_ptr<Resource>>;
    void clearResources();
    void removeResource(const QString& key);

    // --- Reads ---
    std::shared_ptr<AsyncStep> startRead(const QString& key, const QString& path, const LoadOptions& options);
    // Drops the read from the reads in flight once it ended, unless a newer
    // read took its place.
    static QCoro::Task<void> forgetRead(QPointer<VelkStore> self, QString dedupKey, std::shared_ptr<AsyncStep> step);
    QCoro::Task<void> _load(QString key, QString path, bool background, std::optional<Query> query);
    Json previewReply(const QString& key, const QString& path, const std::optional<Query>& query) const;
    // Steps on a reply whose generations still hold; false when it was dropped.
    bool storeReply(const QString& key, const QString& path, Resource& resource, Json reply);
    void followReply(const QString& key, const QString& path, const Json& reply);
    Query accountQuery(Query query) const;
    QDateTime nowLocal() const;
    static QDateTime monthStart(const QDate& date);

    // --- Session ---
    void resetTradingConnections();
    void forgetSessionCaches();
    static QCoro::Task<void> writePreferences(std::shared_ptr<DevicePreferences> store, Json copy);
    static QCoro::Task<void> clearResearch(std::shared_ptr<ResearchCache> cache);

    // --- Device preferences ---
    // Queues the write of `copy` after every earlier write; gives this write's
    // own step (its failure is the write's; later writes ignore it).
    std::shared_ptr<AsyncStep> queuePreferencesWrite(Json copy);
    Json memberPreferences() const;

    // --- Documents and preferences (velk_store_documents.cpp, velk_store_preferences.cpp) ---
    static QCoro::Task<void> queuedDocumentSave(QPointer<VelkStore> self, QString name, Json value,
                                                quint64 generation, std::optional<qint64> expectedRevision);
    QCoro::Task<void> _saveDocument(QString name, Json value, quint64 generation,
                                    std::optional<qint64> expectedRevision);
    // Sets a value in the current owner's per-member object (nothing without an owner).
    void setMemberPreference(std::string_view key, Json value);
    QCoro::Task<void> settledPreferences() const;
    Json desktopLayout() const;
    void setDesktopLayout(Json layout);
    QCoro::Task<void> saveBotPresets(const QString& presetOwner, std::vector<Json> presets);
    static QCoro::Task<void> presetsWritten(QPointer<VelkStore> self, QString presetOwner,
                                            std::shared_ptr<AsyncStep> write);
    static QCoro::Task<void> failedStep(StoreStateError error);
    static QCoro::Task<void> researchWrite(QPointer<VelkStore> self, std::shared_ptr<ResearchCache> cache,
                                           QString researchOwner, quint64 generation, QString market, QString frame,
                                           Json inputs, Json result);

    // --- Follow-ups of other parts (velk_store_hooks.cpp) ---
    // Open positions of a live summary, for the trade sounds.
    void _hearPositions(const std::vector<Json>& positions, const QString& source, const QString& accountId);
    // A stored read changed data; the saved read views may want a write.
    void _readChanged(const QString& key);
    // The store is going: stop pending saved-views work.
    void _stopBackgroundWork();

    // Fields, in the order of their meaning; see the getters above.
    std::unique_ptr<VelkApi> _api;
    std::shared_ptr<DevicePreferences> _preferenceStore;
    std::shared_ptr<ResearchCache> _researchCache;
    std::unique_ptr<platform::SystemClock> _ownClock;
    platform::Clock* _clock = nullptr;
    std::unique_ptr<TerminalViewCache> _terminalViews;
    std::shared_ptr<JournalPhotos> _journalPhotos;
    bool _disposed = false;
    Json _preferences = Json::object();
    std::shared_ptr<AsyncStep> _preferencesChain = AsyncStep::finished();
    std::shared_ptr<AsyncStep> _researchChain = AsyncStep::finished();
    VelkSounds* _velkSounds = nullptr;
    // Rule id to the monotonic time its chart alert was announced here.
    QHash<QString, qint64> _chartAlertsShown;
    bool _preview = false;
    bool _signedIn = false;
    bool _dark = false;
    bool _sounds = true;
    QString _soundVoice = QStringLiteral("km");
    int _glassLevel = 1;
    QString _assistantLanguage = QStringLiteral("en");
    std::optional<Json> _member;
    Json _config = Json::object();
    QDateTime _month;
    QString _accountId;
    QString _selectedBot = defaultBot();
    bool _botCatalogOpen = true;
    bool _botCatalogForced = false;
    ReviewPeriod _homePeriod = ReviewPeriod::month;
    // Least recently used first.
    std::list<ResourceEntry> _resources;
    QHash<QString, std::list<ResourceEntry>::iterator> _resourceIndex;
    QHash<QString, std::shared_ptr<AsyncStep>> _loadsInFlight;
    QHash<QString, std::shared_ptr<AsyncStep>> _documentSaves;
    quint64 _sessionGeneration = 0;
    quint64 _accountGeneration = 0;
    bool _analyticsAllHistory = false;
    // Saved read views.
    std::shared_ptr<SavedReadViews> _savedViews;
    int _savedViewsEpoch = SavedReadViews::clearGeneration();
    platform::TimerFactory* _timers = nullptr;
    std::unique_ptr<platform::Timer> _saveTimer;
    std::shared_ptr<AsyncStep> _saveChain = AsyncStep::finished();
    std::optional<qint64> _largeSaveAt;
};

} // namespace velk::workspace
