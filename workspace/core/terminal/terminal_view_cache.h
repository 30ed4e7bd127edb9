#pragma once

// The in-memory cache of terminal chart views: a chart screen that comes back
// within a few minutes shows its last view at once instead of an empty chart.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velk::workspace {

// A remembered chart view as read back: its own decoded copy and the time it
// was remembered.
struct TerminalViewSnapshot {
    Json payload = Json::object();
    qint64 savedAtMs = 0;
};

// Entries keyed by member, account and display inputs, each with its save time
// and the view as compact JSON text, oldest first. Views are stored as text
// and decoded anew on each read, so no caller shares a map with another.
// Nothing here fails.
class TerminalViewCache {
public:
    static constexpr int defaultMaxEntries = 6;
    static constexpr qint64 defaultMaxAgeMs = 300'000;
    // A larger view is not worth holding in memory; the chart simply loads.
    static constexpr qsizetype maxTextBytes = 1'500'000;

    struct Entry {
        QString owner;
        QString accountId;
        QString inputs;
        qint64 savedAtMs = 0;
        QByteArray text;
    };

    // `clock` must outlive the cache.
    explicit TerminalViewCache(const platform::Clock& clock, int maxEntries = defaultMaxEntries,
                               qint64 maxAgeMs = defaultMaxAgeMs);

    int maxEntries() const { return _maxEntries; }
    qint64 maxAgeMs() const { return _maxAgeMs; }
    const std::vector<Entry>& entries() const { return _entries; }

    // Keeps the chart keys of the payload as the newest entry of the key,
    // replacing an older one, and drops the oldest entries beyond the limit.
    // Nothing for an empty owner, a payload whose "candles" hold no map, or a
    // text over maxTextBytes (the key's earlier entry then stays).
    void remember(const QString& owner, const QString& accountId, const QString& inputs, const Json& payload);
    // The key's view when it was remembered at most `maxAgeMs` ago and not in
    // the clock's future; reading makes it the newest entry without making it
    // younger. An expired entry is dropped; a text that does not decode gives
    // none.
    std::optional<TerminalViewSnapshot> readSnapshot(const QString& owner, const QString& accountId,
                                                     const QString& inputs);
    std::optional<Json> read(const QString& owner, const QString& accountId, const QString& inputs);

    // Drops every entry.
    void clear();
    // A new cache with this one's limits holding the fresh entries of that
    // member and account, copied as restoreFrom copies them.
    std::unique_ptr<TerminalViewCache> copyFor(const QString& owner, const QString& accountId) const;
    // Replaces this cache's entries by the fresh entries of `other` for that
    // member and account, in their order, keeping at most `maxEntries` (the
    // newest). An empty owner only empties this cache; restoring from itself
    // changes nothing.
    void restoreFrom(const TerminalViewCache& other, const QString& owner, const QString& accountId);

    // The compact JSON of the payload's chart keys, in their fixed order.
    static QByteArray encodeView(const Json& payload);

private:
    bool fresh(const Entry& entry) const;
    void trim();

    const platform::Clock& _clock;
    int _maxEntries;
    qint64 _maxAgeMs;
    std::vector<Entry> _entries;
};

} // namespace velk::workspace
