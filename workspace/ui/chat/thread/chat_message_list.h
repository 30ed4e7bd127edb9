#pragma once

// The history of a thread on screen: a list that stands on its bottom edge,
// the newest row at the bottom, and makes only the rows near the view. Rows
// are measured from the bottom up as they come near, from their entries and
// without building them; the rows above that were never near are counted at
// the average height of those measured. Showing the end of a history of any
// length, or scrolling it by a screen, so costs the rows in view, never the
// rows above them. Heights are kept per row and width, and a row's entry is
// asked again (its stamp compared) when it comes near after a change.

#include "workspace/ui/chat/chat_row_list.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QVariantAnimation;

namespace velk::ui {

class ChatMessageList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Entry = ChatRowList::Entry;

    // The rows, top to bottom. `keyAt` names a row without the work of its
    // entry; `entryAt` makes the entry (stamp, height and builder) when the
    // row comes near the view.
    struct Rows {
        int count = 0;
        std::function<QString(int index)> keyAt;
        std::function<Entry(int index)> entryAt;
    };

    // Rows this far beyond either edge of the view are measured and built ahead.
    static constexpr int aheadPx = 160;
    // What a row counts for before any row was measured.
    static constexpr int guessedRowHeight = 56;

    explicit ChatMessageList(QWidget* parent = nullptr);
    ~ChatMessageList() override;

    // New rows: the view stays at the bottom when it was there, else the
    // lowest row in view stays where it is, also when rows came above it.
    void setRows(Rows rows);
    // Rows made at once from a list (short lists).
    void setEntries(QList<Entry> entries);
    void scrollToBottom();
    bool atBottom() const { return _fromBottom <= 0; }

    // Where the row of a key lies in the content now (its top and height),
    // measuring the rows below it; none without such a row.
    std::optional<std::pair<int, int>> placeOf(const QString& key);
    // Glides the row of `key` into the centre of the view over `ms` with an
    // ease-out curve, then calls `done`; false (and nothing) without such a row.
    bool glideTo(const QString& key, int ms, std::function<void()> done);

    // The built row of a key, none while it is out of view.
    QWidget* row(const QString& key) const;
    int rowsBuilt() const { return _rowsBuilt; }
    int rowsAlive() const { return int(_built.size()); }
    // Rows whose height is known, counted from the bottom.
    int rowsMeasured() const { return int(_laid.size()); }
    // The height all rows take together, the unmeasured ones estimated.
    int contentHeight() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Laid {
        QString key;
        int height = 0;
    };
    struct Measured {
        QString stamp;
        int width = -1;
        int height = 0;
    };
    struct Built {
        QPointer<QWidget> widget;
        QString stamp;
    };

    int indexOf(int fromBottom) const { return _rows.count - 1 - fromBottom; }
    int estimate() const;
    int heightOf(const Entry& entry, int width);
    // Measures rows from the bottom until `distance` is covered (or all are).
    void layTo(qint64 distance);
    // Measures rows from the bottom up to the row of `key`; its bottom-up
    // place, or -1 when no row has it.
    int layToKey(const QString& key);
    void layOne();
    // Re-reads the entry of laid row `b`: its height follows a changed stamp.
    Entry checked(int b);
    void relayFrom(int b);
    // The lowest row whose top is above the view's bottom edge, -1 for none.
    int lowestInView() const;
    void restart(std::optional<std::pair<QString, qint64>> anchor);
    void place();
    void syncBar();

    Rows _rows;
    QList<Laid> _laid;
    // _bottoms[b]: from the list's bottom to the bottom edge of laid row b;
    // one entry more than _laid, the last being the height of all laid rows.
    QList<qint64> _bottoms{0};
    QHash<QString, Measured> _measured;
    // Rows whose entry was read since the rows were last set.
    QSet<QString> _checked;
    QHash<QString, Built> _built;
    // From the list's bottom to the view's bottom edge.
    qint64 _fromBottom = 0;
    int _width = -1;
    int _rowsBuilt = 0;
    bool _syncing = false;
    bool _placing = false;
    QPointer<QVariantAnimation> _glide;
};

} // namespace velk::ui
