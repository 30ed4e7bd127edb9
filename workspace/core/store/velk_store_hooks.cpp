#include "workspace/core/store/velk_store.h"

// Follow-ups of the store's reads and lifecycle that belong to other parts of
// the workspace. Each is a single call into that part.

namespace velk::workspace {

void VelkStore::_hearPositions(const std::vector<Json>& positions, const QString& source, const QString& accountId)
{
    velkSounds().hearPositions(source, accountId, positions);
}

void VelkStore::_readChanged(const QString& key)
{
    if (_savedViews && SavedReadViews::holds(key, _accountId)) {
        _saveReadViewsSoon();
    }
}

void VelkStore::_stopBackgroundWork()
{
    // A save that was only scheduled is dropped.
    if (_saveTimer) {
        _saveTimer->stop();
    }
}

} // namespace velk::workspace
