#pragma once

// The older per-account layout files in "chart-layouts" of the
// application-support folder, read only: nothing in the program writes them.
// Each holds a chart entry whose advanced layout the terminal restores.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace velk::workspace {

class ChartLayoutCache {
public:
    // `root` is the application-support folder (the standard one when empty).
    explicit ChartLayoutCache(QString root = {});

    static constexpr qint64 maxFileBytes = 1'500'000;

    const QString& root() const { return _root; }
    // "<sha-256 of the compact JSON [owner, key]>.json".
    static QString fileName(const QString& owner, const QString& key);
    // The file's path, creating the folder (0700) when missing. Throws
    // ChartStateError "Chart owner required" for an empty owner or key.
    QString layoutFile(const QString& owner, const QString& key) const;

    // The advanced layout of the owner's file for `key` (the selected
    // account id), or nothing: no owner or key, no file, a file above
    // 1,500,000 bytes, a link, or text that is not JSON. Never fails.
    QCoro::Task<std::optional<Json>> read(QString owner, QString key) const;

private:
    QString _root;
};

} // namespace velk::workspace
