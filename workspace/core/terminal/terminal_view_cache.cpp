/*
 * Keeps recent chart payloads in memory as compact JSON text, each under its owner, account and
 * inputs. _entries runs from least to most recently used: storing or successfully reading a view
 * puts it at the back, and trim() drops from the front. Age is checked when a view is read or
 * copied, not by a timer, so an expired entry stays until it is read, replaced, trimmed or
 * cleared. copyFor and restoreFrom carry the entries of one owner and account to another cache.
 */
#include "workspace/core/terminal/terminal_view_cache.h"

#include "workspace/core/terminal/terminal_chart_keys.h"

#include <algorithm>
#include <string>

namespace velk::workspace {

TerminalViewCache::TerminalViewCache(const platform::Clock& clock, int maxEntries, qint64 maxAgeMs)
    : _clock(clock), _maxEntries(std::max(0, maxEntries)), _maxAgeMs(maxAgeMs)
{
}

QByteArray TerminalViewCache::encodeView(const Json& payload)
{
    // Written piece by piece: copying a large candle list into a new map
    // first would double the work for nothing.
    std::string text = "{";
    bool first = true;
    if (payload.is_object()) {
        // Only the listed keys are kept, in that fixed order; absent ones are skipped, and a
        // payload that is not an object gives "{}".
        for (const std::string_view key : terminal_chart::cachedPayloadKeys) {
            const auto found = payload.find(key);
            if (found == payload.end()) {
                continue;
            }
            if (!first) {
                text += ',';
            }
            first = false;
            text += Json(std::string(key)).dump();
            text += ':';
            text += found->dump(-1, ' ', false, Json::error_handler_t::strict);
        }
    }
    text += '}';
    return QByteArray(text.data(), qsizetype(text.size()));
}

void TerminalViewCache::remember(const QString& owner, const QString& accountId, const QString& inputs,
                                 const Json& payload)
{
    if (owner.isEmpty() || !payload.is_object()) {
        return;
    }
    const auto candles = payload.find("candles");
    // At least one candle must be an object. An empty list fails as well, because none_of is true
    // when there is nothing to test.
    if (candles == payload.end() || !candles->is_array()
        || std::none_of(candles->begin(), candles->end(), [](const Json& candle) { return candle.is_object(); })) {
        return;
    }
    QByteArray text;
    try {
        text = encodeView(payload);
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot be kept as JSON; the view is not remembered.
        return;
    }
    if (text.size() > maxTextBytes) {
        return;
    }
    // Keeps one entry per key. Refused payloads return before this point, so they leave an earlier
    // view of the same key in place.
    std::erase_if(_entries, [&](const Entry& entry) {
        return entry.owner == owner && entry.accountId == accountId && entry.inputs == inputs;
    });
    _entries.push_back(Entry{owner, accountId, inputs, _clock.nowMillis(), std::move(text)});
    trim();
}

std::optional<TerminalViewSnapshot> TerminalViewCache::readSnapshot(const QString& owner, const QString& accountId,
                                                                    const QString& inputs)
{
    if (owner.isEmpty()) {
        return std::nullopt;
    }
    const auto found = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& entry) {
        return entry.owner == owner && entry.accountId == accountId && entry.inputs == inputs;
    });
    if (found == _entries.end()) {
        return std::nullopt;
    }
    // Taken out first and put back at the end once decoded, which makes it the most recently used.
    // An expired entry is simply not put back.
    Entry entry = std::move(*found);
    _entries.erase(found);
    const qint64 age = _clock.nowMillis() - entry.savedAtMs;
    // With a limit of 1000 ms, a view saved at 5000 is still good at 6000 and gone at 6001. A
    // negative age means the clock was set back, so the true age is unknown.
    if (age < 0 || age > _maxAgeMs) {
        return std::nullopt;
    }
    // Reading keeps the original time, so frequent use does not extend a view's life.
    const qint64 savedAtMs = entry.savedAtMs;
    TerminalViewSnapshot snapshot;
    snapshot.savedAtMs = savedAtMs;
    try {
        Json decoded = models::decodeJson(entry.text);
        if (decoded.is_object()) {
            snapshot.payload = std::move(decoded);
        }
    } catch (const std::exception&) {
        _entries.push_back(std::move(entry));
        return std::nullopt;
    }
    _entries.push_back(std::move(entry));
    return snapshot;
}

std::optional<Json> TerminalViewCache::read(const QString& owner, const QString& accountId, const QString& inputs)
{
    std::optional<TerminalViewSnapshot> snapshot = readSnapshot(owner, accountId, inputs);
    if (!snapshot) {
        return std::nullopt;
    }
    return std::move(snapshot->payload);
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
    // Without this test the clear below would empty the source before it is read.
    if (&other == this) {
        return;
    }
    _entries.clear();
    if (owner.isEmpty()) {
        return;
    }
    // Freshness is judged by the other cache's clock and age limit. The order is kept, so trim()
    // still drops the least recently used first.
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
    // With five entries and a limit of three, the first two go. The size test also keeps the
    // subtraction inside the list.
    if (int(_entries.size()) > _maxEntries) {
        _entries.erase(_entries.begin(), _entries.end() - _maxEntries);
    }
}

} // namespace velk::workspace
