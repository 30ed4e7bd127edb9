/*
 * Reads and saves named documents, cached as resources under a doc: key with a value and a
 * revision. Loading fills the cache; the readers work from it and, for preferences that were never
 * saved, fall back to defaults built from the configuration. Saves run one after another per
 * document name, each sending the cached revision as its base. A save belongs to the session in
 * which it was requested, so the session generation is checked before sending and again after the
 * reply.
 */
#include "workspace/core/store/velk_store.h"

#include "workspace/core/store/store_writes.h"

#include "workspace/core/models/models.h"

namespace velk::workspace {

namespace {

const QString workspaceDocument = QStringLiteral("workspace");
const QString preferencesDocument = QStringLiteral("preferences");
const QString documentPath = QStringLiteral("/api/workspace");

// The service keeps chart layouts in one document; above this the sync would
// be refused anyway, so it is refused before sending.
constexpr qsizetype maxWorkspaceBytes = 3'800'000;

QString documentKey(const QString& name)
{
    return QStringLiteral("doc:") + name;
}

// Missing data and a missing revision both count as 0, which is also the base a first save sends.
qint64 revisionOf(const std::optional<Json>& data)
{
    if (!data) {
        return 0;
    }
    const std::optional<double> revision = models::number(*data, "revision");
    return revision ? static_cast<qint64>(*revision) : 0;
}

VelkApiError sessionChanged()
{
    return VelkApiError(QStringLiteral("Your session changed. Reopen the workspace."), 0);
}

} // namespace

Json VelkStore::defaultPreferencesDocument() const
{
    const Json preset = models::object(_config, "tessaryDefaultPreset");
    Json document = Json::object();
    document["instrument"] = models::jsonText(models::textValue(preset, "instrument", QStringLiteral("XAU_USD")));
    document["timeframe"] = models::jsonText(models::textValue(preset, "timeframe", QStringLiteral("M5")));
    for (const char* key : {"quenzar", "tolvern", "strategy", "premium", "toolkit", "oscillator", "sideway",
                            "premiumStrategy"}) {
        document[key] = models::object(_config, key);
    }
    for (const char* word : {"premium", "toolkit", "oscillator", "sideway"}) {
        // Builds keys such as premiumOnChart and premiumEnabled, so these flags start as false
        // whatever the configuration holds.
        document[std::string(word) + "OnChart"] = false;
        document[std::string(word) + "Enabled"] = false;
    }
    return document;
}

Json VelkStore::document(const QString& name)
{
    const std::shared_ptr<Resource> cached = resource(documentKey(name));
    if (!cached->data) {
        return Json::object();
    }
    const Json& data = *cached->data;
    // Only a null value at revision 0 counts as never saved. A null at revision 3 was saved that
    // way, so it does not bring the defaults back.
    if (name == preferencesDocument && data.is_object() && data.contains("value") && data.at("value").is_null()
        && revisionOf(data) == 0) {
        return defaultPreferencesDocument();
    }
    return models::object(data, "value");
}

Json VelkStore::documentEntry(const QString& name, std::string_view key)
{
    const std::shared_ptr<Resource> cached = resource(documentKey(name));
    if (!cached->data) {
        return nullptr;
    }
    const Json& data = *cached->data;
    if (name == preferencesDocument && data.is_object() && data.contains("value") && data.at("value").is_null()
        && revisionOf(data) == 0) {
        // The result is returned by value, so the entry is copied out before the temporary
        // defaults are destroyed.
        return models::field(defaultPreferencesDocument(), key);
    }
    return models::field(models::field(data, "value"), key);
}

QCoro::Task<void> VelkStore::loadDocument(QString name, bool force)
{
    LoadOptions options;
    options.query = Query{{QStringLiteral("key"), name}};
    options.force = force;
    return load(documentKey(name), documentPath, std::move(options));
}

QCoro::Task<void> VelkStore::saveDocument(QString name, Json value, std::optional<qint64> expectedRevision)
{
    // Taken now: later changes by the caller must not reach this save.
    const quint64 generation = _sessionGeneration;
    Json copy = models::object(value);
    // The tail of the queue is kept per name, so a workspace save does not wait for a preferences
    // save.
    const std::shared_ptr<AsyncStep> previous =
        _documentSaves.value(name, AsyncStep::finished());
    QPointer<VelkStore> self(this);
    std::shared_ptr<AsyncStep> step = AsyncStep::after(
        previous, [self, name, copy = std::move(copy), generation, expectedRevision] {
            return queuedDocumentSave(self, name, copy, generation, expectedRevision);
        });
    _documentSaves.insert(name, step);
    return AsyncStep::wait(step);
}

QCoro::Task<void> VelkStore::queuedDocumentSave(QPointer<VelkStore> self, QString name, Json value,
                                                quint64 generation, std::optional<qint64> expectedRevision)
{
    // Checked when the save's turn comes, because the session may have ended while it was queued.
    // The caller then gets an error and nothing is sent.
    if (!self || self->_disposed || self->_sessionGeneration != generation) {
        throw sessionChanged();
    }
    QCoro::Task<void> saving = self->_saveDocument(std::move(name), std::move(value), generation, expectedRevision);
    co_await std::move(saving);
}

QCoro::Task<void> VelkStore::_saveDocument(QString name, Json value, quint64 generation,
                                           std::optional<qint64> expectedRevision)
{
    QPointer<VelkStore> self(this);
    if (name == workspaceDocument) {
        Json versioned = value;
        versioned["version"] = 1;
        // A size equal to the limit still passes.
        if (models::encodeJson(versioned).size() > maxWorkspaceBytes) {
            throw VelkApiError(QStringLiteral("Chart layouts are too large to sync. Remove an older layout or "
                                              "reduce its drawings first."),
                               413);
        }
    }
    const QString key = documentKey(name);
    const qint64 cachedRevision = revisionOf(resource(key)->data);
    // Compared when the save runs, not when it was requested. A draft based on revision 4 is
    // refused with 409 if an earlier queued save has since brought the cache to 5. Without an
    // expected revision the check is skipped.
    if (expectedRevision && *expectedRevision != cachedRevision) {
        throw VelkApiError(QStringLiteral("Saved rules changed in another session. Your draft is kept. Reopen the "
                                          "latest rules before saving."),
                           409);
    }
    if (_preview) {
        std::shared_ptr<Resource> cached = resource(key);
        cached->data = Json{{"value", std::move(value)}, {"revision", cachedRevision + 1}};
        notifyListeners();
        co_return;
    }

    Json body = Json::object();
    body["revision"] = cachedRevision;
    body["value"] = value;
    QCoro::Task<Json> sending = _api->put(std::move(body), Query{{QStringLiteral("key"), name}});
    QCoro::Task<Json> writing = awaitStoreWrite(std::move(sending), self);
    Json reply = co_await std::move(writing);
    // The wait may outlast the store or the session, so members are reached through self from here
    // on. A late reply is dropped without an error and the cache stays as it is.
    if (!self || self->_disposed || self->_sessionGeneration != generation) {
        co_return;
    }
    Json data = models::object(std::move(reply));
    // Keeps the reply's other fields, where the next save looks for its revision, and caches the
    // value that was sent.
    data["value"] = std::move(value);
    std::shared_ptr<Resource> cached = self->resource(key);
    cached->data = std::move(data);
    cached->fetchedAt = self->nowLocal();
    cached->error.reset();
    self->notifyListeners();
}

} // namespace velk::workspace
