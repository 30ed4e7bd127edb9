/*
 * Keeps settings in one in-memory preferences document, with readers and setters over it, and also
 * handles the bots page, journal and research saves, chart alert memory and sounds. A setter
 * changes the document first and then queues a write, because the write takes its copy at that
 * moment. A member's values go under members for the current owner; the rest belong to the device.
 * Preset and research saves remember the owner or session generation they began with and compare
 * it later, since the member can change while they wait.
 */
#include "workspace/core/store/velk_store.h"

#include "workspace/core/store/store_writes.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/preview_data.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace {

constexpr double minStudioShare = 0.25;
constexpr double maxStudioShare = 0.65;
constexpr double defaultStudioShare = 0.42;
constexpr qsizetype maxBotPresets = 30;
constexpr qint64 chartAlertMemoryMs = 300'000;

const QString signInForPresets = QStringLiteral("Sign in before saving a preset.");
const QString tooManyPresets = QStringLiteral("Keep up to 30 personal presets. Remove an older preset first.");
const QString workspaceChanged = QStringLiteral("Your signed-in workspace changed.");

bool samePreset(const Json& a, const Json& b)
{
    return models::sameJson(models::field(a, "product"), models::field(b, "product"))
        && models::sameJson(models::field(a, "name"), models::field(b, "name"));
}

} // namespace

// --- Per-member values ---------------------------------------------------------

void VelkStore::setMemberPreference(std::string_view key, Json value)
{
    // Changes memory only, so callers queue a write afterwards. With nobody signed in the value is
    // dropped without an error, which is why saveBotPreset checks the owner itself and reports it.
    const QString who = owner();
    if (who.isEmpty()) {
        return;
    }
    Json members = models::object(_preferences, "members");
    Json mine = models::object(members, who.toStdString());
    mine[std::string(key)] = std::move(value);
    members[who.toStdString()] = std::move(mine);
    _preferences["members"] = std::move(members);
}

QCoro::Task<void> VelkStore::settledPreferences() const
{
    // Callers queue their write first and then ask for this, so the tail of the chain already
    // includes it.
    return AsyncStep::settle(_preferencesChain);
}

// --- Appearance ----------------------------------------------------------------

void VelkStore::toggleTheme()
{
    _dark = !_dark;
    _persistAppearance();
    notifyListeners();
}

void VelkStore::setGlassLevel(int level)
{
    // Levels run from 0 to 2: 5 becomes 2 and -1 becomes 0.
    _glassLevel = std::clamp(level, 0, 2);
    _persistAppearance();
    notifyListeners();
}

// --- Desktop layout ------------------------------------------------------------

Json VelkStore::desktopLayout() const
{
    return models::object(_preferences, "desktopLayout");
}

void VelkStore::setDesktopLayout(Json layout)
{
    // Replaces the whole layout, so a caller that changes one key starts from desktopLayout() to
    // keep the others. Listeners are not told here; setters that need it notify them afterwards.
    _preferences["desktopLayout"] = std::move(layout);
    _persistAppearance();
}

bool VelkStore::desktopTerminalStudioVisible() const
{
    return models::isTrue(desktopLayout(), "terminalStudio");
}

double VelkStore::desktopTerminalStudioShare() const
{
    const std::optional<double> share = models::number(desktopLayout(), "terminalStudioShare");
    // Clamped on reading too, since setDesktopLayout stores what it is given unchecked: 0.8 gives
    // 0.65, 0.1 gives 0.25, and no number gives 0.42.
    return share ? std::clamp(*share, minStudioShare, maxStudioShare) : defaultStudioShare;
}

void VelkStore::setDesktopTerminalStudio(std::optional<double> share, std::optional<bool> visible)
{
    // An absent argument leaves its stored key alone, so share and visibility can be changed
    // separately.
    Json layout = desktopLayout();
    if (visible) {
        layout["terminalStudio"] = *visible;
    }
    // A share that is not a number is no share: it would be stored as null.
    if (share && std::isfinite(*share)) {
        layout["terminalStudioShare"] = std::clamp(*share, minStudioShare, maxStudioShare);
    }
    setDesktopLayout(std::move(layout));
    notifyListeners();
}

bool VelkStore::desktopSidebarCollapsed(bool terminal) const
{
    const Json layout = desktopLayout();
    const Json& stored = models::field(layout, terminal ? "terminalRail" : "rail");
    // Without a stored boolean the terminal's sidebar counts as collapsed and the other one as
    // open.
    return stored.is_boolean() ? stored.get<bool>() : terminal;
}

void VelkStore::setDesktopSidebarCollapsed(bool collapsed, bool terminal)
{
    Json layout = desktopLayout();
    layout[terminal ? "terminalRail" : "rail"] = collapsed;
    setDesktopLayout(std::move(layout));
    notifyListeners();
}

bool VelkStore::desktopOrderDockVisible() const
{
    const Json layout = desktopLayout();
    const Json& stored = models::field(layout, "orderDock");
    // Only a stored false hides the dock; a missing or non-boolean entry shows it. The terminal
    // studio works the other way and needs a stored true.
    return !(stored.is_boolean() && !stored.get<bool>());
}

void VelkStore::setDesktopOrderDockVisible(bool visible)
{
    Json layout = desktopLayout();
    layout["orderDock"] = visible;
    setDesktopLayout(std::move(layout));
}

Json VelkStore::chartTradePanelLayout() const
{
    return models::object(_preferences, "chartTradePanel");
}

void VelkStore::setChartTradePanelLayout(const Json& layout)
{
    Json stored = Json::object();
    stored["collapsed"] = models::isTrue(layout, "collapsed");
    for (const char* axis : {"x", "y"}) {
        const std::optional<double> value = models::number(layout, axis);
        // Both ends are allowed. A value outside is left out rather than clamped, so x = 1.2
        // stores no x, and a NaN fails the comparisons and is left out too.
        if (value && *value >= 0.0 && *value <= 1.0) {
            stored[axis] = *value;
        }
    }
    _preferences["chartTradePanel"] = std::move(stored);
    _persistAppearance();
}

// --- Bots page -----------------------------------------------------------------

std::optional<QString> VelkStore::botInUse()
{
    const std::shared_ptr<Resource> bots = resource(QStringLiteral("bots"));
    if (!bots->data) {
        return std::nullopt;
    }
    for (const Json& suite : models::objects(*bots->data, "suites")) {
        if (models::textValue(suite, "accountId", QString()) != _accountId) {
            continue;
        }
        const QString selected = models::textValue(suite, "selected", QString());
        static const QStringList inUse{QStringLiteral("orvane-quick-scalp"), QStringLiteral("orvane-semi-auto"),
                                       QStringLiteral("tessary")};
        if (inUse.contains(selected)) {
            return selected;
        }
        // The first suite for the account decides: if its selection is not one of the listed bots,
        // later suites are not searched.
        return std::nullopt;
    }
    return std::nullopt;
}

void VelkStore::openBots()
{
    // The catalog also opens while the bots resource has no data yet. The new _selectedBot stays
    // in memory until the next _persistAppearance stores it.
    if (const std::optional<QString> bot = botInUse()) {
        _selectedBot = *bot;
        _botCatalogOpen = false;
    } else {
        _botCatalogOpen = true;
    }
    _botCatalogForced = false;
    notifyListeners();
}

void VelkStore::selectBot(const QString& id)
{
    _botCatalogOpen = false;
    _selectedBot = id;
    _persistAppearance();
    notifyListeners();
}

void VelkStore::showBotCatalog()
{
    _botCatalogOpen = true;
    // Forcing keeps the catalog on screen even when a bot is in use; openBots clears it again.
    _botCatalogForced = true;
    notifyListeners();
}

QString VelkStore::shownBot()
{
    if (_botCatalogOpen && !_botCatalogForced) {
        // Covers bot data that arrives after openBots has opened the catalog. Once it names
        // tessary for the account, this returns tessary and showsBotCatalog turns false, with
        // neither flag changed.
        if (const std::optional<QString> bot = botInUse()) {
            return *bot;
        }
    }
    return _selectedBot;
}

bool VelkStore::showsBotCatalog()
{
    return _botCatalogOpen && (_botCatalogForced || !botInUse());
}

// --- Bot presets ---------------------------------------------------------------

std::vector<Json> VelkStore::botPresets() const
{
    return models::objects(memberPreferences(), "botPresets");
}

QCoro::Task<void> VelkStore::saveBotPreset(Json preset)
{
    const QString who = owner();
    if (who.isEmpty()) {
        return failedStep(StoreStateError(signInForPresets));
    }
    models::JsonList presets = botPresets();
    // Product and name together identify a preset. Removing the match before counting lets a
    // member with 30 presets save over one of them: 30 drops to 29 and returns to 30, while a new
    // pair is refused.
    std::erase_if(presets, [&](const Json& kept) { return samePreset(kept, preset); });
    if (qsizetype(presets.size()) >= maxBotPresets) {
        return failedStep(StoreStateError(tooManyPresets));
    }
    presets.push_back(models::object(preset));
    return saveBotPresets(who, std::move(presets));
}

QCoro::Task<void> VelkStore::removeBotPreset(Json preset)
{
    models::JsonList presets = botPresets();
    std::erase_if(presets, [&](const Json& kept) { return samePreset(kept, preset); });
    return saveBotPresets(owner(), std::move(presets));
}

QCoro::Task<void> VelkStore::saveBotPresets(const QString& presetOwner, std::vector<Json> presets)
{
    // This is also what refuses a removal when nobody is signed in, as removeBotPreset passes
    // owner() on unchecked.
    if (presetOwner.isEmpty() || presetOwner != owner()) {
        return failedStep(StoreStateError(workspaceChanged));
    }
    Json list = Json::array();
    for (Json& preset : presets) {
        list.push_back(std::move(preset));
    }
    setMemberPreference("botPresets", std::move(list));
    // Queued directly to get this write's own step, which presetsWritten waits for. The document
    // in memory has already changed by then.
    std::shared_ptr<AsyncStep> write = queuePreferencesWrite(_preferences);
    return presetsWritten(QPointer<VelkStore>(this), presetOwner, std::move(write));
}

QCoro::Task<void> VelkStore::presetsWritten(QPointer<VelkStore> self, QString presetOwner,
                                            std::shared_ptr<AsyncStep> write)
{
    QCoro::Task<void> writing = AsyncStep::wait(std::move(write));
    co_await std::move(writing);
    // The member may have changed during the write, so listeners are told only if the presets
    // still belong to the current one.
    if (self && self->owner() == presetOwner) {
        self->notifyListeners();
    }
}

QCoro::Task<void> VelkStore::failedStep(StoreStateError error)
{
    throw error;
    // Never reached, but its presence makes this function a coroutine. Without it the exception
    // would leave the call itself instead of surfacing when the returned task is awaited.
    co_return;
}

// --- Journal reflection --------------------------------------------------------

QCoro::Task<void> VelkStore::saveReflection(Json entry)
{
    if (_preview) {
        std::shared_ptr<Resource> journal = resource(QStringLiteral("journal"));
        if (!journal->data) {
            // Starts from the preview entries, so a save made before the journal was loaded adds
            // to them rather than replacing them.
            journal->data = models::previewData(u"/api/journal", _month.date(), *_clock);
        }
        models::JsonList entries = models::objects(*journal->data, "entries");
        const Json& id = models::field(entry, "id");
        std::erase_if(entries, [&](const Json& kept) { return models::sameJson(models::field(kept, "id"), id); });
        Json saved = models::object(entry);
        saved["updatedAt"] = _clock->nowMillis();
        // Counts revisions locally, as nothing is sent in preview: 2 becomes 3, and an entry
        // without a revision becomes 1. The saved entry then goes to the front of the list.
        saved["revision"] = static_cast<qint64>(models::number(entry, "revision").value_or(0)) + 1;
        Json list = Json::array();
        list.push_back(std::move(saved));
        for (Json& kept : entries) {
            list.push_back(std::move(kept));
        }
        journal->data = Json{{"entries", std::move(list)}};
        notifyListeners();
        co_return;
    }
    QPointer<VelkStore> self(this);
    QCoro::Task<Json> posting = _api->post(QStringLiteral("/api/journal"), std::move(entry));
    QCoro::Task<Json> writing = awaitStoreWrite(std::move(posting), self);
    co_await std::move(writing);
    if (!self) {
        co_return;
    }
    LoadOptions options;
    // Forced so that the journal is read again after the post instead of the cached copy being
    // kept.
    options.force = true;
    QCoro::Task<void> reading = self->load(QStringLiteral("journal"), QStringLiteral("/api/journal"), options);
    co_await std::move(reading);
}

// --- Research ------------------------------------------------------------------

QCoro::Task<void> VelkStore::saveResearch(QString market, QString frame, Json inputs, Json result)
{
    // Owner and generation are fixed at the call, because the report may wait behind earlier ones
    // while the member changes.
    const QString who = owner();
    const quint64 generation = _sessionGeneration;
    QPointer<VelkStore> self(this);
    // The step runs once: the report moves into the write instead of being
    // copied on the UI thread (it can run to millions of characters).
    std::shared_ptr<AsyncStep> step = AsyncStep::after(
        _researchChain, [self, cache = _researchCache, who, generation, market = std::move(market),
                         frame = std::move(frame), inputs = std::move(inputs), result = std::move(result)]() mutable {
            return researchWrite(self, cache, who, generation, market, frame, std::move(inputs), std::move(result));
        });
    _researchChain = step;
    return AsyncStep::wait(step);
}

QCoro::Task<void> VelkStore::researchWrite(QPointer<VelkStore> self, std::shared_ptr<ResearchCache> cache,
                                           QString researchOwner, quint64 generation, QString market, QString frame,
                                           Json inputs, Json result)
{
    // A report of another member, or of a session that ended, is not kept.
    if (researchOwner.isEmpty() || !self || self->_disposed || self->_sessionGeneration != generation || !cache) {
        // Skipping counts as done, so the caller sees no error, unlike a preset save with nobody
        // signed in.
        co_return;
    }
    QCoro::Task<void> writing =
        cache->write(researchOwner, std::move(market), std::move(frame), std::move(inputs), std::move(result));
    co_await std::move(writing);
}

Json VelkStore::researchView() const
{
    return models::object(memberPreferences(), "research");
}

void VelkStore::saveResearchView(const Json& view)
{
    if (owner().isEmpty()) {
        return;
    }
    setMemberPreference("research", models::object(view));
    _persistAppearance();
}

// --- Private-fund programme ----------------------------------------------------

QString VelkStore::fundState() const
{
    return models::textValue(memberPreferences(), "fundState", QString());
}

bool VelkStore::fundLocked() const
{
    // Anything but active locks, including the empty text given when no state is stored or nobody
    // is signed in.
    return fundState() != QLatin1String("active");
}

void VelkStore::noteFundState(const QString& state)
{
    // An unchanged state ends here, so repeated reports cause neither a write nor a notification.
    if (_disposed || _preview || owner().isEmpty() || state == fundState()) {
        return;
    }
    setMemberPreference("fundState", models::jsonText(state));
    _persistAppearance();
    notifyListeners();
}

// --- Chart alerts shown on this device -----------------------------------------

void VelkStore::noteChartAlert(const QString& ruleId)
{
    const qint64 now = _clock->elapsedMillis();
    for (auto it = _chartAlertsShown.begin(); it != _chartAlertsShown.end();) {
        // Erasing yields the next iterator, so the loop steps forward itself only when it keeps an
        // entry. An age of exactly 300,000 ms is kept here, though chartAlertShownHere no longer
        // counts it.
        it = now - it.value() > chartAlertMemoryMs ? _chartAlertsShown.erase(it) : std::next(it);
    }
    if (!ruleId.isEmpty()) {
        _chartAlertsShown.insert(ruleId, now);
    }
}

bool VelkStore::chartAlertShownHere(const QString& activityId) const
{
    static const QString marker = QStringLiteral(":chart-alert:");
    const qsizetype at = activityId.indexOf(marker);
    if (at < 0) {
        return false;
    }
    // Takes the part between the marker and the last colon: a:chart-alert:r7:55 gives r7:55 and
    // then r7. Only the last colon cuts, so a rule id with colons of its own stays whole.
    QString ruleId = activityId.mid(at + marker.size());
    const qsizetype lastColon = ruleId.lastIndexOf(QLatin1Char(':'));
    if (lastColon >= 0) {
        ruleId.truncate(lastColon);
    }
    const auto noted = _chartAlertsShown.constFind(ruleId);
    return noted != _chartAlertsShown.constEnd() && _clock->elapsedMillis() - noted.value() < chartAlertMemoryMs;
}

// --- Chat push topics ----------------------------------------------------------

QSet<QString> VelkStore::chatPushTopics(const QString& topicsOwner) const
{
    QSet<QString> topics;
    const Json& stored = models::field(_preferences, "chatPushTopics");
    // The list belongs to one owner at a time, and another owner gets an empty set. An empty owner
    // matches a document without chatPushTopicsOf, which is how saveChatPushTopics stores that
    // case.
    if (models::textValue(_preferences, "chatPushTopicsOf", QString()) != topicsOwner || !stored.is_array()) {
        return topics;
    }
    for (const Json& topic : stored) {
        if (topic.is_string()) {
            topics.insert(models::qText(topic.get<std::string>()));
        }
    }
    return topics;
}

QCoro::Task<void> VelkStore::saveChatPushTopics(QSet<QString> topics, QString topicsOwner)
{
    // A QSet has no fixed order; sorting makes the same topics give the same stored list.
    QStringList sorted(topics.begin(), topics.end());
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const QString& topic : sorted) {
        list.push_back(models::jsonText(topic));
    }
    _preferences["chatPushTopics"] = std::move(list);
    if (topicsOwner.isEmpty()) {
        _preferences.erase("chatPushTopicsOf");
    } else {
        _preferences["chatPushTopicsOf"] = models::jsonText(topicsOwner);
    }
    _persistAppearance();
    return settledPreferences();
}

// --- Notifications -------------------------------------------------------------

bool VelkStore::notificationAsked() const
{
    return models::isTrue(_preferences, "notificationsAsked");
}

QCoro::Task<void> VelkStore::saveNotificationAsked()
{
    _preferences["notificationsAsked"] = true;
    _persistAppearance();
    return settledPreferences();
}

QCoro::Task<void> VelkStore::saveNotificationEnabled(bool enabled)
{
    _preferences["notificationsEnabled"] = enabled;
    // Turning notifications on also removes the pushForgetPending mark; turning them off leaves it
    // as it is.
    if (enabled) {
        _preferences.erase("pushForgetPending");
    }
    _persistAppearance();
    return settledPreferences();
}

QCoro::Task<void> VelkStore::saveNotificationDevice(QString id)
{
    _preferences["notificationDeviceId"] = models::jsonText(id);
    _persistAppearance();
    return settledPreferences();
}

QCoro::Task<void> VelkStore::savePushConfig(Json config)
{
    // An equal config is not written again, but the caller still gets a task for the writes
    // already queued.
    if (!models::sameJson(models::field(_preferences, "pushConfig"), config)) {
        _preferences["pushConfig"] = std::move(config);
        _persistAppearance();
    }
    return settledPreferences();
}

// --- Sounds --------------------------------------------------------------------

VelkSounds& VelkStore::velkSounds() const
{
    return _velkSounds ? *_velkSounds : processVelkSounds();
}

void VelkStore::_restoreSounds()
{
    const Json& storedOn = models::field(_preferences, "sounds");
    // Sounds are on unless false was stored, so a device with no entry starts with them on.
    _sounds = !(storedOn.is_boolean() && !storedOn.get<bool>());
    velkSounds().setVelkSoundsOn(_sounds);
    const QString stored = models::textValue(_preferences, "soundVoice", QString());
    // English stays only when the member chose it; an "en" written before the
    // choice existed becomes Khmer.
    const bool keep = stored == velkVoiceKhmer
        || (stored == velkVoiceEnglish && models::isTrue(_preferences, "soundVoiceChosen"));
    _soundVoice = keep ? stored : velkVoiceKhmer;
    velkSounds().setVelkSoundVoice(_soundVoice);
}

void VelkStore::setSounds(bool on)
{
    _sounds = on;
    velkSounds().setVelkSoundsOn(on);
    _persistAppearance();
    notifyListeners();
    if (on) {
        velkSounds().playVelkSound(VelkSound::notification);
    }
}

void VelkStore::setSoundVoice(const QString& voice)
{
    // An unknown voice or the current one ends here, with no write and no sample sound.
    if (!isVelkSoundVoice(voice) || voice == _soundVoice) {
        return;
    }
    _soundVoice = voice;
    velkSounds().setVelkSoundVoice(voice);
    // Set before the write so that the queued copy includes it. Without this mark _restoreSounds
    // would turn a chosen English back into Khmer.
    _preferences["soundVoiceChosen"] = true;
    _persistAppearance();
    notifyListeners();
    velkSounds().resetVelkSoundGaps();
    velkSounds().playVelkSound(VelkSound::notification);
}

} // namespace velk::workspace
