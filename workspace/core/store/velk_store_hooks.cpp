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
    // The saved read views ask for a write here once they exist.
    Q_UNUSED(key);
}

void VelkStore::_stopBackgroundWork()
{
    // The saved read views cancel their pending write here once they exist.
}

} // namespace velk::workspace
