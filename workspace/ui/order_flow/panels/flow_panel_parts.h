#pragma once

// What the order-flow side panels share: the tab bar, the title and table
// lines, the drop-down face, the side colours and the quantity text, and the
// lazy row list that every panel's rows live in. A row list builds only the
// rows in view and is refilled in place at each notification, so its scroll
// position stays where the member left it.

#include "workspace/core/models/json.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;

namespace velk::order_flow {

class FlowSettings;

// Glyphs of the icon font that only these panels and sheets draw.
namespace flowIcons {
inline constexpr char32_t layers = 58665;
inline constexpr char32_t bellRing = 57892;
inline constexpr char32_t bellOff = 57434;
inline constexpr char32_t focus = 58014;
inline constexpr char32_t fitScreen = 57618;
inline constexpr char32_t arrowUp = 57418;
inline constexpr char32_t arrowDown = 57410;
inline constexpr char32_t restart = 57672;
} // namespace flowIcons

// A compact square icon button (28 × 28 by default) with a glyph of `iconSize`.
QPushButton* flowIconButton(char32_t glyph, int iconSize, const QString& tooltip, const QString& key,
                            QWidget* parent, int side = 28);
void flowSetIcon(QPushButton* button, char32_t glyph, int iconSize, const QString& tooltip);

// The side colour: the member's buy or sell colour as stored on a dark theme,
// moved 30 % of the way to opaque black on a light one.
QColor flowSideColour(const FlowSettings& settings, bool dark, bool buy);
// What the text formats read of a message (its instrument), for a row painter
// to keep without holding a copy of the whole message.
Json flowFormatsOf(const Json& message);
// A stream quantity in XAU by the message's step ("1.500").
QString flowQ(double quantity, const Json* message);
// A number in its shortest decimal form with at least one decimal: 0.0, 2.5, 20.0.
QString flowShortDecimal(double value);
// A size with no decimals when whole, else one: "5", "2.5".
QString flowWholeOrOne(double value);
// The entries of a choice: `offered`, then `current` when it is none of them.
QList<double> flowEntriesWith(QList<double> offered, double current);

// The side panel's tab captions and the phone layout's.
QStringList flowSideTabs(bool hunt);
QStringList flowMobileTabs(bool hunt);
// A stored tab index clamped to the tabs there are.
int flowClampedTab(int stored, int count);
// Whether the side panel adds the tape under its body: from 420 px, never under "Hunt".
bool flowSideShowsTape(double height, const QString& caption);

// One row of equal-width tabs over a thin rule; the selected one underlined.
class FlowTabs final : public QWidget {
    Q_OBJECT
public:
    FlowTabs(QStringList tabs, int selected, std::function<void(int)> onChanged, QWidget* parent = nullptr);

    const QStringList& tabs() const { return _tabs; }
    int selected() const { return _selected; }
    void setTabs(QStringList tabs, int selected);
    QPushButton* tab(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QStringList _tabs;
    int _selected;
    std::function<void(int)> _onChanged;
    QList<QPushButton*> _buttons;
};

// A panel's title row: the title taking the free width, `trailing` at the right end.
QWidget* flowPanelTitle(const QString& title, QWidget* trailing, QWidget* parent);
// A table line of equal centred monospace cells (header: smaller, muted).
QWidget* flowTableRow(const QStringList& cells, bool header, QWidget* parent);
// Paints a table line into `area`, as flowTableRow lays it out.
void flowPaintTableRow(QPainter& painter, const QRect& area, const QStringList& cells, const QColor& colour,
                       bool header = false, const QList<QColor>& cellColours = {});

// A heading cell: text, flex share, alignment.
struct FlowHeading {
    QString text;
    int flex = 1;
    Qt::Alignment alignment = Qt::AlignLeft;
};
// A heading line of a panel table (9 px, spaced, muted; margins 12, 8, 12, 5).
QWidget* flowHeadings(const QList<FlowHeading>& headings, QWidget* parent);

// The face of a drop-down menu button: the text and an arrow, packed.
class FlowMenuButton final : public QPushButton {
    Q_OBJECT
public:
    explicit FlowMenuButton(const QString& text, int size = 12, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
};

// A dense drop-down of numbers: `labels` of `values`, the current one chosen;
// `chosen` gets the picked value. Refilled in place only when its entries change.
class FlowNumberChoice final : public QWidget {
    Q_OBJECT
public:
    FlowNumberChoice(const QString& key, int pixelSize, std::function<void(double)> chosen, QWidget* parent = nullptr);
    void setEntries(const QList<double>& values, const QStringList& labels, double current);
    QComboBox* box() const { return _box; }

private:
    QComboBox* _box;
    QList<double> _values;
    QStringList _labels;
    std::function<void(double)> _chosen;
    bool _filling = false;
};

// The rows of a panel list: a count, each row's key, painted by the panel.
class FlowRowModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using Key = std::function<QString(int row)>;

    explicit FlowRowModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Grows or shrinks to `count` rows and marks every row changed.
    void setRows(int count, Key key);
    static constexpr int keyRole = Qt::UserRole + 1;

private:
    int _count = 0;
    Key _key;
};

// A lazy list of fixed-height rows painted by the panel; a click, Enter or
// Space on a row calls `onTap` with it.
class FlowRowList final : public QListView {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter& painter, const QRect& area, int row)>;

    FlowRowList(const QString& key, int rowHeight, QWidget* parent = nullptr);

    int rowHeight() const { return _rowHeight; }
    // New rows, in place: the scroll position is kept.
    void setRows(int count, FlowRowModel::Key key, Painter painter);
    std::function<void(int row)> onTap;
    // The row of `key`, or -1.
    int rowOf(const QString& key) const;
    // Where the row of `key` lies on the viewport (empty when it has none).
    QRect rowRect(const QString& key) const;
    const Painter& painter() const { return _painter; }
    FlowRowModel* rows() const { return _model; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int _rowHeight;
    FlowRowModel* _model;
    Painter _painter;
};

// A centred message in a panel's body (body-small style, 16 px margins).
QWidget* flowPanelMessage(const QString& text, const QString& key, QWidget* parent);

} // namespace velk::order_flow
