#include "workspace/core/terminal/terminal_view_cache.h"

#include <algorithm>

namespace velk::workspace {

TerminalViewCache::TerminalViewCache(const platform::Clock& clock, int maxEntries, qint64 maxAgeMs)
    : _clock(clock), _maxEntries(std::max(0, maxEntries)), _maxAgeMs(maxAgeMs)
{
}

void TerminalViewCache::save(const QString& owner, const QString& accountId, const QString& inputs,
                             const QString& text)
{
    std::erase_if(_entries, [&](const Entry& entry) {
        return entry.owner == owner && entry.accountId == accountId && entry.inputs == inputs;
    });
    _entries.push_back(Entry{owner, accountId, inputs, _clock.nowMillis(), text});
    trim();
}

std::optional<QString> TerminalViewCache::read(const QString& owner, const QString& accountId,
                                               const QString& inputs) const
{
    for (const Entry& entry : _entries) {
        if (entry.owner == owner && entry.accountId == accountId && entry.inputs == inputs) {
            return fresh(entry) ? std::optional<QString>(entry.text) : std::nullopt;
        }
    }
    return std::nullopt;
}

void TerminalViewCache::clear()
{
    _entries.clear();
}

std::unique_ptr<TerminalViewCache> TerminalViewCache::copyFor(const QString& owner, const QString& accountId) const
{
    auto copy = std::make_unique<TerminalViewCache>(_clock, _maxEntries, _maxAgeMs);
    copy->restoreFrom(*this, owner, accountId);
    return copy;
}

void TerminalViewCache::restoreFrom(const TerminalViewCache& other, const QString& owner, const QString& accountId)
{
    if (&other == this) {
        return;
    }
    _entries.clear();
    if (owner.isEmpty()) {
        return;
    }
    for (const Entry& entry : other._entries) {
        if (entry.owner == owner && entry.accountId == accountId && other.fresh(entry)) {
            _entries.push_back(entry);
        }
    }
    trim();
}

bool TerminalViewCache::fresh(const Entry& entry) const
{
    return _clock.nowMillis() - entry.savedAtMs <= _maxAgeMs;
}

void TerminalViewCache::trim()
{
    if (int(_entries.size()) > _maxEntries) {
        _entries.erase(_entries.begin(), _entries.end() - _maxEntries);
    }
}

} // namespace velk::workspace
