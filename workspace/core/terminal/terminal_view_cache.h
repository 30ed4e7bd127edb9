#pragma once

// The in-memory cache of terminal chart views: a chart screen that comes back
// within a few minutes shows its last view at once instead of an empty chart.

#include "workspace/core/platform/clock.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velk::workspace {

// Entries keyed by member, account and chart inputs, each with its save time
// and the view as JSON text, oldest first. Nothing here fails.
class TerminalViewCache {
public:
    static constexpr int defaultMaxEntries = 6;
    static constexpr qint64 defaultMaxAgeMs = 300'000;

    struct Entry {
        QString owner;
        QString accountId;
        QString inputs;
        qint64 savedAtMs = 0;
        QString text;
    };

    // `clock` must outlive the cache.
    explicit TerminalViewCache(const platform::Clock& clock, int maxEntries = defaultMaxEntries,
                               qint64 maxAgeMs = defaultMaxAgeMs);

    int maxEntries() const { return _maxEntries; }
    qint64 maxAgeMs() const { return _maxAgeMs; }
    const std::vector<Entry>& entries() const { return _entries; }

    // Keeps the view as the newest entry, replacing one of the same key, and
    // drops the oldest entries beyond the limit.
    void save(const QString& owner, const QString& accountId, const QString& inputs, const QString& text);
    // The view of the key when it was saved at most `maxAgeMs` ago.
    std::optional<QString> read(const QString& owner, const QString& accountId, const QString& inputs) const;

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

private:
    bool fresh(const Entry& entry) const;
    void trim();

    const platform::Clock& _clock;
    int _maxEntries;
    qint64 _maxAgeMs;
    std::vector<Entry> _entries;
};

} // namespace velk::workspace
