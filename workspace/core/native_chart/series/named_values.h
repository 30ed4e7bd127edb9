#pragma once

// A small map from name to value that keeps the order in which names were
// first set: plot styles follow the catalogue's plot order, result plots the
// order the engine made them, and screens and JSON show them in that order.
// Lookups scan the entries, which suits the handful of names a study has.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace velk::workspace {

template <typename Value>
class NativeNamedValues {
public:
    using Entry = std::pair<QString, Value>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    NativeNamedValues() = default;
    // A repeated name keeps its first place and takes the later value.
    NativeNamedValues(std::initializer_list<Entry> entries)
    {
        for (const Entry& entry : entries) {
            insert(entry.first, entry.second);
        }
    }

    // Sets the value of `name`: a new name goes last, a known one keeps its
    // place.
    void insert(const QString& name, Value value)
    {
        for (Entry& entry : _entries) {
            if (entry.first == name) {
                entry.second = std::move(value);
                return;
            }
        }
        _entries.emplace_back(name, std::move(value));
    }

    // The value of `name`, or null.
    const Value* find(QStringView name) const
    {
        for (const Entry& entry : _entries) {
            if (entry.first == name) {
                return &entry.second;
            }
        }
        return nullptr;
    }
    bool contains(QStringView name) const { return find(name) != nullptr; }

    QStringList names() const
    {
        QStringList result;
        result.reserve(qsizetype(_entries.size()));
        for (const Entry& entry : _entries) {
            result.append(entry.first);
        }
        return result;
    }

    qsizetype size() const { return qsizetype(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }
    const Entry& at(qsizetype index) const { return _entries.at(std::size_t(index)); }
    // The entries in order, handed over.
    std::vector<Entry> release() && { return std::move(_entries); }

private:
    std::vector<Entry> _entries;
};

// The value of `Enum` called `text`, or none.
template <typename Enum, size_t count>
std::optional<Enum> enumByName(const std::array<QStringView, count>& names, QStringView text)
{
    for (size_t i = 0; i < count; ++i) {
        if (names[i] == text) {
            return Enum(i);
        }
    }
    return std::nullopt;
}

} // namespace velk::workspace
