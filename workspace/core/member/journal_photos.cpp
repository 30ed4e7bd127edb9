#include "workspace/core/member/journal_photos.h"

namespace velk::workspace {

bool JournalPhotos::add(const QString& file, quint64 generation)
{
    if (generation != _generation) {
        return false;
    }
    _pending.append(file);
    return true;
}

void JournalPhotos::clear()
{
    _pending.clear();
    ++_generation;
}

} // namespace velk::workspace
