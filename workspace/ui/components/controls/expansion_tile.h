#pragma once

// The expandable section of the workspace's pages, and the page storage in
// which views keep small pieces of state (open states, scroll positions)
// under a key.

#include "workspace/ui/components/support/component_support.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <optional>

class QVBoxLayout;

namespace velk::ui {

// A bucket of page storage: values by key. It is attached to the widget that
// is its QObject parent; views find the nearest one above them.
class PageStorageBucket final : public QObject {
    Q_OBJECT
public:
    explicit PageStorageBucket(QWidget* host);

    void write(const QString& key, const QVariant& value) { _values.insert(key, value); }
    QVariant read(const QString& key) const { return _values.value(key); }
    bool contains(const QString& key) const { return _values.contains(key); }

    // The bucket attached to the widget or its nearest ancestor, or none.
    static PageStorageBucket* of(const QWidget* widget);

private:
    QHash<QString, QVariant> _values;
};

// Opens and closes a tile from outside.
class ExpansionController final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isExpanded() const { return _expanded; }
    void expand() { setExpanded(true); }
    void collapse() { setExpanded(false); }
    void setExpanded(bool expanded);

Q_SIGNALS:
    void expansionChanged(bool expanded);

private:
    bool _expanded = false;
};

struct VelkExpansionTileOptions {
    ExpansionController* controller = nullptr;
    QWidget* subtitle = nullptr;
    std::optional<QMargins> tilePadding;     // 16 left and right when none
    std::optional<QMargins> childrenPadding; // none when none
    // Children stay alive while the tile is closed either way: widgets keep
    // their state; the flag is kept for callers.
    bool maintainState = false;
    bool initiallyExpanded = false;
    bool dense = false; // a header at least 50 high instead of 56
    QString key;
};

// A header (title, optional subtitle, a chevron) that opens and closes a
// stretched column of child views. The tile owns two page-storage buckets for
// its whole life: one for the tile, in which it keeps its open state under
// "expanded", and one for its children, so that what they store does not mix
// with other tiles.
class VelkExpansionTile final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int denseHeight = 50;
    static constexpr int standardHeight = 56;
    static inline const QString storageKey = QStringLiteral("expanded");

    VelkExpansionTile(QWidget* title, QList<QWidget*> children, const VelkExpansionTileOptions& options = {},
                      QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!_expanded); }
    // Replaces the child views (the old ones are deleted); the open state stays.
    void setChildren(QList<QWidget*> children);

    QWidget* header() const;
    QWidget* childrenArea() const { return _childrenArea; }
    PageStorageBucket* tileBucket() const { return _tileBucket; }
    PageStorageBucket* childrenBucket() const { return _childrenBucket; }

Q_SIGNALS:
    void expansionChanged(bool expanded);

protected:
    void applyTheme() override;

private:
    class Header;
    VelkExpansionTileOptions _options;
    Header* _header;
    IconGlyph* _chevron;
    QWidget* _childrenArea;
    QVBoxLayout* _childrenLayout;
    QList<QPointer<QWidget>> _children;
    PageStorageBucket* _tileBucket;
    PageStorageBucket* _childrenBucket;
    bool _expanded = false;
};

} // namespace velk::ui
