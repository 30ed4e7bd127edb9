#pragma once

// The maker's small tables of labelled values, shown as collapsible cards
// floating over the chart's plot: grouped by their position text at corners,
// edges or the centre of the box the view fills, each group a scrolling
// column. The member's choice of expanded or collapsed is kept per table id
// while the view lives, across new data. Outside its cards the view lets
// pointer input through to the chart below.

#include "workspace/core/models/models.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <vector>

class QGridLayout;
class QScrollArea;
class QVariantAnimation;

namespace velk::ui {

// Where a group sits along one axis of the box.
enum class NativeCompanyTableEdge { start, center, end };

struct NativeCompanyTablePlace {
    NativeCompanyTableEdge horizontal = NativeCompanyTableEdge::end;
    NativeCompanyTableEdge vertical = NativeCompanyTableEdge::start;

    bool operator==(const NativeCompanyTablePlace&) const = default;
};

// The position text of a table: a non-empty text itself, a finite number as
// its decimal text, anything else "top_right".
QString nativeCompanyTablePosition(const Json& table);

// A text ending in "left" goes left, in "center" to the middle, anything else
// right; one starting with "bottom" goes down, with "middle" to the middle,
// anything else up.
NativeCompanyTablePlace nativeCompanyTablePlace(const QString& position);

// The tables of one position, by index into the table list.
struct NativeCompanyTableGroup {
    QString position;
    QList<int> tables;
};

// The first 8 tables grouped by position text, groups in the order their
// position first occurs, tables in input order.
QList<NativeCompanyTableGroup> nativeCompanyTableGroups(const models::JsonList& tables);

// A group's box: `width` × min(`contentHeight`, 0.48 of the box height), 6 px
// inside the box's edge it is placed at (centred for the middle).
QRect nativeCompanyTableGroupRect(QSize box, NativeCompanyTablePlace place, int width, int contentHeight);

// The width of every group in a box: its width less the two margins, within
// 1 .. 230.
int nativeCompanyTableGroupWidth(QSize box);

// One table's card: a header with the title and an arrow (the tap target,
// named "native-table-" and the id) over the rows while expanded.
class NativeCompanyTableCard : public QWidget {
    Q_OBJECT
public:
    explicit NativeCompanyTableCard(QWidget* parent = nullptr);

    // Shows `table` (a cleaned table map) in the theme, expanded or not.
    void setTable(const Json& table, bool dark, bool expanded);

    const QString& id() const { return _id; }
    bool expanded() const { return _expanded; }
    // The title and value colour.
    const QColor& accent() const { return _accent; }
    // The background the card is heading for (it animates there).
    const QColor& surface() const { return _surfaceTarget; }
    // The background painted now.
    const QColor& paintedSurface() const { return _surface; }
    int shownRows() const { return _rows; }

Q_SIGNALS:
    // The header was tapped.
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setSurface(const QColor& target);

    QWidget* _header;
    QWidget* _title;
    QWidget* _arrow;
    QWidget* _body;
    QGridLayout* _rowsLayout;
    QVariantAnimation* _fade;
    Json _shown;
    QString _id;
    bool _expanded = false;
    bool _dark = false;
    bool _surfaceSet = false;
    int _rows = 0;
    QColor _accent;
    QColor _surface;
    QColor _surfaceTarget;
};

class NativeCompanyTables : public QWidget {
    Q_OBJECT
public:
    // `tables` are the chart data's cleaned tables; `dark` the chart's theme.
    NativeCompanyTables(models::JsonList tables, bool dark, QWidget* parent = nullptr);

    // New data: the cards are rebuilt, the member's choices kept.
    void setTables(models::JsonList tables, bool dark);

    const models::JsonList& tables() const { return _tables; }
    bool dark() const { return _dark; }
    // The cards shown, in table order.
    QList<NativeCompanyTableCard*> cards() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void toggle(NativeCompanyTableCard* card);

    models::JsonList _tables;
    bool _dark;
    // The member's choice per table id.
    QHash<QString, bool> _expanded;
    std::vector<NativeCompanyTableCard*> _cards;
    std::vector<QScrollArea*> _groups;
};

} // namespace velk::ui
