#pragma once

// Journal photos the member picked for an entry that is not saved yet.

#include <QString>
#include <QStringList>

namespace velk::workspace {

// One per workspace store, handed to the journal editor. A pick runs
// asynchronously: it notes the generation when it starts and is added only
// when the generation has not moved since, so that a session change or a
// discarded draft drops a pick still running.
class JournalPhotos {
public:
    quint64 generation() const { return _generation; }
    // The picked files, in picking order.
    const QStringList& pending() const { return _pending; }
    // Adds a picked file when `generation` is still current; false otherwise.
    bool add(const QString& file, quint64 generation);
    // Forgets every picked photo and moves the generation. Never fails.
    void clear();

private:
    QStringList _pending;
    quint64 _generation = 0;
};

} // namespace velk::workspace
