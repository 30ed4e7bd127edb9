#pragma once

#include "workspace/core/models/models.h"
#include "workspace/core/sounds/velk_sound.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace velk::workspace {

// Turns successive readings of an account's open positions into sounds: a won
// or lost sound for positions that closed, a filled sound for new ones. The
// sets of tickets already announced are shared by every source and account,
// so a change that two sources see is heard once.
class TradeSoundWatcher {
public:
    // Above this many tickets a set of announced tickets is emptied.
    static constexpr qsizetype maxRemembered = 4000;

    std::vector<VelkSound> reading(const QString& source, const QString& accountId,
                                   const models::JsonList& positions);

private:
    // Ticket to net profit (none when the position had no finite profit).
    using Reading = std::map<QString, std::optional<double>>;

    QHash<QString, Reading> _readings;
    QSet<QString> _opened;
    QSet<QString> _closed;
};

} // namespace velk::workspace
