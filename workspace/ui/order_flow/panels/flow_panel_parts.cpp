/*
 * Builds the small widgets, text forms and row list that order-flow panels are put together from.
 * The plain functions turn numbers, messages and tab settings into text, captions and indices,
 * while the widgets take their state from the owner and report a user's pick through a callback,
 * without storing the new choice as their own. For lists, the owner hands FlowRowList a count, a
 * key function and a painter; the list passes count and keys to FlowRowModel, and FlowRowDelegate
 * calls the painter for a row when the view draws it. Refilling calls such as setTabs, setEntries
 * and setRows compare with what is there and change as little as they can.
 */
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"

#include "workspace/core/order_flow/settings.h"
#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/order_flow/flow_text.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

QColor flowSideColour(const FlowSettings& settings, bool dark, bool buy)
{
    const FlowColours colours = FlowColours::of(dark, settings.buyColor, settings.sellColor);
    return buy ? colours.buy : colours.sell;
}

// A message that is not an object, or has no instrument, gives an empty object rather than null.
Json flowFormatsOf(const Json& message)
{
    Json formats = Json::object();
    if (message.is_object() && message.contains("instrument")) {
        formats["instrument"] = message["instrument"];
    }
    return formats;
}

QString flowQ(double quantity, const Json* message)
{
    return flowQuantity(quantity, message);
}

QString flowShortDecimal(double value)
{
    // The shortest form is the fewest digits that read back as the same double, so 2.5 stays "2.5"
    // while 20 comes out as "20" and gains ".0" below. The finite check keeps ".0" off the text of
    // infinities and NaN.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(value)) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString flowWholeOrOne(double value)
{
    // 5.0 equals its floor and prints as "5"; 2.5 does not and goes to flowFixed with one decimal.
    // NaN compares unequal to itself, so it takes the second path too and is not cast to an
    // integer.
    return std::floor(value) == value ? QString::number(qint64(value)) : flowFixed(value, 1);
}

// The comparison is exact, like the lookup in FlowNumberChoice::setEntries, so a value passed
// through here can be found there. A missing value goes to the end without sorting: 3 added to 1,
// 5 gives 1, 5, 3. The list is taken by value, so the caller's own stays as it was.
QList<double> flowEntriesWith(QList<double> offered, double current)
{
    if (!offered.contains(current)) {
        offered.append(current);
    }
    return offered;
}

// "Hunt" goes in front and shifts the rest by one: "Key levels" is index 0 without it and 1 with
// it. An index therefore means a tab only together with the same `hunt` value.
QStringList flowSideTabs(bool hunt)
{
    QStringList tabs;
    if (hunt) {
        tabs.append(QStringLiteral("Hunt"));
    }
    tabs << QStringLiteral("Key levels") << QStringLiteral("Big trades") << QStringLiteral("Profile");
    return tabs;
}

QStringList flowMobileTabs(bool hunt)
{
    // "Chart" stays at index 0 either way; the tabs after it move by one when "Hunt" is there.
    QStringList tabs{QStringLiteral("Chart")};
    if (hunt) {
        tabs.append(QStringLiteral("Hunt"));
    }
    tabs << QStringLiteral("Levels") << QStringLiteral("Trades") << QStringLiteral("Depth") << QStringLiteral("Profile")
         << QStringLiteral("Tape");
    return tabs;
}

int flowClampedTab(int stored, int count)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With 3 tabs a stored 5 becomes 2; with no tabs the result is 0, for which
    // FlowTabs::tab returns null.
    return std::clamp(stored, 0, std::max(0, count - 1));
}

bool flowSideShowsTape(double height, const QString& caption)
{
    // The caption is matched as text, so it has to stay the same as the one flowSideTabs gives.
    if (caption == QLatin1String("Hunt")) {
        return false;
    }
    // A height that is not a number counts as enough room.
    return std::isnan(height) || height >= 420;
}

QPushButton* flowIconButton(char32_t glyph, int iconSize, const QString& tooltip, const QString& key,
                            QWidget* parent, int side)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    button->setFixedSize(side, side);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The style removes the normal border, so the focus rule has to draw one of its own for
    // keyboard users to see where they are.
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; border: none; background: transparent; }"
                                         "QPushButton:focus { border: 1px solid palette(highlight); border-radius: 4px; }"));
    flowSetIcon(button, glyph, iconSize, tooltip);
    return button;
}

// The glyph is given the muted colour of the theme in force at the time of the call, so a button
// needs another call to take on a new theme. The code point is also kept as a property, since the
// icon itself cannot be asked for it.
void flowSetIcon(QPushButton* button, char32_t glyph, int iconSize, const QString& tooltip)
{
    button->setIcon(ui::glyphIcon(glyph, ui::themeOf(button).muted()));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setProperty("glyph", uint(glyph));
}

// ---- FlowTabs ----------------------------------------------------------------

FlowTabs::FlowTabs(QStringList tabs, int selected, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _selected(selected)
    , _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("flow-tabs"));
    auto* row = new QHBoxLayout(this);
    // The one pixel left free at the bottom is where paintEvent draws the rule; buttons reaching
    // down to it would cover it.
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(0);
    // The layout has to exist by now, because setTabs adds its buttons to it.
    setTabs(std::move(tabs), selected);
}

// Makes new buttons only when the captions differ, so a mere change of selection keeps the buttons
// and their focus. It does not call the change callback. A click in turn only reports its index
// and leaves the selection alone, so the owner must call this again to move the underline.
void FlowTabs::setTabs(QStringList tabs, int selected)
{
    _selected = selected;
    if (tabs != _tabs) {
        _tabs = std::move(tabs);
        // Deleting a button also takes it out of the layout; the list must then be cleared so that
        // no dead pointers stay in it.
        qDeleteAll(_buttons);
        _buttons.clear();
        for (int i = 0; i < _tabs.size(); ++i) {
            auto* button = new QPushButton(_tabs[i], this);
            button->setObjectName(QStringLiteral("flow-tab-%1").arg(i));
            button->setFixedHeight(36);
            // Ignoring the width hint keeps a long caption from claiming more room than a short
            // one, which gives the tabs equal widths.
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &QPushButton::clicked, this, [this, i] {
                if (_onChanged) {
                    _onChanged(i);
                }
            });
            layout()->addWidget(button);
            _buttons.append(button);
        }
    }
    // Runs even with unchanged captions, since the selection or the theme may have changed.
    restyle();
}

QPushButton* FlowTabs::tab(int index) const
{
    return index >= 0 && index < _buttons.size() ? _buttons[index] : nullptr;
}

// The unselected tabs keep a transparent border of the same 2 px, so captions do not shift when
// the selection moves. A selected index outside the list simply leaves all the tabs without an
// underline.
void FlowTabs::restyle()
{
    const ui::VelkTheme& theme = ui::themeOf(this);
    for (int i = 0; i < _buttons.size(); ++i) {
        const bool on = i == _selected;
        _buttons[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; border-bottom: 2px solid %1; "
                           "color: %2; font-size: 12px; font-weight: %3; padding: 0px 4px; border-radius: 0px; }")
                .arg(on ? theme.scheme.primary.name(QColor::HexArgb) : QStringLiteral("transparent"),
                     (on ? theme.scheme.onSurface : theme.muted()).name(QColor::HexArgb),
                     on ? QStringLiteral("600") : QStringLiteral("400")));
        _buttons[i]->setProperty("selected", on);
    }
}

void FlowTabs::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), ui::themeOf(this).hairline());
}

// ---- Title, table and heading lines -----------------------------------------

QWidget* flowPanelTitle(const QString& title, QWidget* trailing, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 8, 6);
    layout->setSpacing(6);
    auto* text = new FlowText(title, FlowText::Tone::ink, flowFont(12, 600), row);
    text->setObjectName(QStringLiteral("flow-panel-title"));
    layout->addWidget(text, 1);
    // The trailing widget may be null; otherwise the row becomes its parent and deletes it along
    // with itself.
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing);
    }
    return row;
}

// Changes the painter's font and pen without restoring them, so a caller that needs the old ones
// must save them first. Text too wide for its cell is cut with an ellipsis at the right.
void flowPaintTableRow(QPainter& painter, const QRect& area, const QStringList& cells, const QColor& colour,
                       bool header, const QList<QColor>& cellColours)
{
    // Also keeps the division by the cell count below from dividing by zero.
    if (cells.isEmpty()) {
        return;
    }
    const QRect inner = area.adjusted(8, 4, -8, -4);
    const QFont font = flowMonoFont(header ? 9 : 10);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const double width = double(inner.width()) / cells.size();
    for (int i = 0; i < cells.size(); ++i) {
        // Each left edge is rounded from the exact width rather than summed from rounded ones, so
        // errors do not build up: 100 px in 3 cells gives lefts of 0, 33 and 67, each cell 33 px
        // wide.
        const QRect cell(inner.left() + int(std::round(i * width)), inner.top(), int(std::round(width)),
                         inner.height());
        // The colour list may be shorter than the cells, and an invalid colour in it means the
        // row's own colour.
        painter.setPen(i < cellColours.size() && cellColours[i].isValid() ? cellColours[i] : colour);
        painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine,
                         metrics.elidedText(cells[i], Qt::ElideRight, cell.width()));
    }
}

namespace {

// A table line as a widget: it paints itself through flowPaintTableRow.
class FlowTableLine final : public QWidget {
public:
    FlowTableLine(const QStringList& cells, bool header, QWidget* parent)
        : QWidget(parent), _cells(cells), _header(header)
    {
        setObjectName(header ? QStringLiteral("flow-table-header") : QStringLiteral("flow-table-row"));
        setProperty("cells", cells);
        // The extra 8 px are the 4 px that flowPaintTableRow leaves above and below the text; the
        // font sizes must match those used there as well.
        setFixedHeight(QFontMetrics(flowMonoFont(header ? 9 : 10)).height() + 8);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The theme is read at each paint, so a repaint is enough to pick up new colours.
        const ui::VelkTheme& theme = ui::themeOf(this);
        flowPaintTableRow(painter, rect(), _cells, _header ? theme.muted() : theme.ink(), _header);
    }

private:
    QStringList _cells;
    bool _header;
};

} // namespace

QWidget* flowTableRow(const QStringList& cells, bool header, QWidget* parent)
{
    return new FlowTableLine(cells, header, parent);
}

QWidget* flowHeadings(const QList<FlowHeading>& headings, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("flow-headings"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 5);
    layout->setSpacing(4);
    QFont font = flowFont(9);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    for (const FlowHeading& heading : headings) {
        // The flex value is the layout's stretch factor, so a heading with flex 2 is offered twice
        // the share of one with flex 1.
        layout->addWidget(new FlowText(heading.text, FlowText::Tone::muted, font, row, heading.alignment), heading.flex);
    }
    return row;
}

QWidget* flowPanelMessage(const QString& text, const QString& key, QWidget* parent)
{
    QLabel* label = ui::plainLabel(text, parent);
    label->setObjectName(key);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(16, 16, 16, 16);
    ui::setTextRole(label, ui::TextRole::bodySmall);
    return label;
}

// ---- FlowMenuButton ------------------------------------------------------------

FlowMenuButton::FlowMenuButton(const QString& text, int size, QWidget* parent)
    : QPushButton(text, parent)
    , _size(size)
{
    setFont(flowFont(size, 500));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

QSize FlowMenuButton::sizeHint() const
{
    // The width is 8 px before the text, 18 for the arrow's box and 2 after it, so a 40 px text
    // asks for 68. paintEvent places text and arrow by the same 8 and 18; change them together.
    const QFontMetrics metrics(font());
    return QSize(8 + metrics.horizontalAdvance(text()) + 18 + 2, std::max(metrics.height(), 18) + 16);
}

// Paints the whole face without the base class, so the focus frame has to be drawn here too. The
// half-pixel inset puts the 1 px line on whole pixels.
void FlowMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::VelkTheme& theme = ui::themeOf(this);
    if (hasFocus()) {
        painter.setPen(QPen(theme.scheme.primary, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    painter.setFont(font());
    painter.setPen(theme.ink());
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.drawText(QRect(8, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The drop-down arrow, an 18 px box.
    const QPointF centre(8 + textWidth + 9, height() / 2.0);
    // A triangle 8 px wide and 5 high, pointing down around the centre of the arrow's box, which
    // lies 9 px past the end of the text.
    QPolygonF arrow{centre + QPointF(-4, -2), centre + QPointF(4, -2), centre + QPointF(0, 3)};
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.muted());
    painter.drawPolygon(arrow);
}

// ---- FlowNumberChoice ----------------------------------------------------------

FlowNumberChoice::FlowNumberChoice(const QString& key, int pixelSize, std::function<void(double)> chosen,
                                   QWidget* parent)
    : QWidget(parent)
    , _box(new QComboBox(this))
    , _chosen(std::move(chosen))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_box);
    _box->setObjectName(key);
    _box->setFont(flowFont(pixelSize));
    _box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Dense: the panels' rows are short.
    _box->setStyleSheet(QStringLiteral("QComboBox { padding: 1px 6px; } QComboBox:focus { padding: 0px 5px; }"));
    // QComboBox emits activated for a user's pick, even of the entry already shown, and not for
    // setCurrentIndex; the filling flag is a second guard against reporting a refill. An index
    // without a value is reported as 0.
    connect(_box, &QComboBox::activated, this, [this](int index) {
        if (_filling || !_chosen) {
            return;
        }
        _chosen(index >= 0 && index < _values.size() ? _values[index] : 0);
    });
}

// Values and labels run in parallel, so entry i of one belongs to entry i of the other.
void FlowNumberChoice::setEntries(const QList<double>& values, const QStringList& labels, double current)
{
    _filling = true;
    if (values != _values || labels != _labels) {
        _values = values;
        _labels = labels;
        _box->clear();
        _box->addItems(labels);
    }
    // Set on each call, because a pick may have moved the box away from the owner's value. With
    // values 0, 2.5 and 5, a current 2.5 selects index 1, while 3 is not found and gives -1, which
    // leaves nothing chosen.
    _box->setCurrentIndex(int(_values.indexOf(current)));
    _filling = false;
}

// ---- FlowRowModel and FlowRowList ------------------------------------------------

FlowRowModel::FlowRowModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int FlowRowModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent must report none.
    return parent.isValid() ? 0 : _count;
}

QVariant FlowRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _count) {
        return {};
    }
    // The key serves both lookups by rowOf and the text read out by assistive tools. No display
    // text is offered, as the rows are drawn by the panel's painter.
    if (role == keyRole || role == Qt::AccessibleTextRole) {
        return _key ? _key(index.row()) : QString();
    }
    return {};
}

// Going from 5 rows to 8 inserts rows 5 to 7; going from 8 to 3 removes rows 3 to 7. A negative
// count is taken as 0. Rows stand for positions, not items, so a row that stays may now show
// something else and is announced as changed.
void FlowRowModel::setRows(int count, Key key)
{
    _key = std::move(key);
    count = std::max(count, 0);
    // Rows are added or taken at the end, never reset, so the view keeps its place.
    if (count > _count) {
        beginInsertRows({}, _count, count - 1);
        // The count must change between the begin and end calls, as Qt's model contract asks, so
        // that views see the old size before and the new one after.
        _count = count;
        endInsertRows();
    } else if (count < _count) {
        beginRemoveRows({}, count, _count - 1);
        _count = count;
        endRemoveRows();
    }
    if (_count > 0) {
        Q_EMIT dataChanged(index(0), index(_count - 1));
    }
}

namespace {

class FlowRowDelegate final : public QStyledItemDelegate {
public:
    explicit FlowRowDelegate(FlowRowList* list)
        : QStyledItemDelegate(list), _list(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The width is only nominal, since a vertical list view stretches its rows to the
        // viewport.
        return QSize(1, _list->rowHeight());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // There is no painter until the first setRows.
        if (!_list->painter()) {
            return;
        }
        painter->save();
        // An exception must not travel through Qt's event handling, so a failing row is left as
        // far as it got and the rest of the list still paints. The restore below runs in both
        // cases.
        try {
            _list->painter()(*painter, option.rect, index.row());
        } catch (...) {
        }
        painter->restore();
        // Drawn after the restore, so the frame lies over the row and is untouched by any clip or
        // transform the panel's painter set.
        if (option.state & QStyle::State_HasFocus && _list->hasFocus()) {
            painter->save();
            painter->setPen(QPen(ui::themeOf(_list).scheme.primary, 1));
            painter->drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
        }
    }

private:
    FlowRowList* _list;
};

} // namespace

FlowRowList::FlowRowList(const QString& key, int rowHeight, QWidget* parent)
    : QListView(parent)
    , _rowHeight(rowHeight)
    , _model(new FlowRowModel(this))
{
    setObjectName(key);
    setModel(_model);
    setItemDelegate(new FlowRowDelegate(this));
    // Lets the view measure one row and reuse the size, which holds only while the delegate gives
    // the same height for all rows.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    // Without selection the view still has a current row, which the arrow keys move and
    // keyPressEvent acts on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    // The rows paint over the panel's own background.
    viewport()->setAutoFillBackground(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (onTap && index.isValid()) {
            onTap(index.row());
        }
    });
}

// Key function and painter are kept and called later, whenever the view needs them, so what they
// capture must stay valid until the next call. The painter goes in before the model signals its
// change, so a repaint that follows uses the new one.
void FlowRowList::setRows(int count, FlowRowModel::Key key, Painter painter)
{
    _painter = std::move(painter);
    // The small panels' thin bar, in the colours of the theme in force.
    ui::styleThinScrollBar(verticalScrollBar(), ui::themeOf(this));
    _model->setRows(count, std::move(key));
    // Covers what the model's signals do not, such as a list that was and stays empty.
    viewport()->update();
}

// Searches from the top, so the first row wins when keys repeat; the cost grows with the number of
// rows.
int FlowRowList::rowOf(const QString& key) const
{
    for (int row = 0; row < _model->rowCount(); ++row) {
        if (_model->data(_model->index(row), FlowRowModel::keyRole).toString() == key) {
            return row;
        }
    }
    return -1;
}

// The rectangle follows the scroll position, so a row scrolled out of view can lie outside the
// viewport.
QRect FlowRowList::rowRect(const QString& key) const
{
    const int row = rowOf(key);
    return row < 0 ? QRect() : visualRect(_model->index(row));
}

void FlowRowList::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // With a current row these keys are consumed here even when no handler is set, and so do not
    // reach the base class or a parent. Without one they are handled as in a plain list view.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        if (onTap) {
            onTap(currentIndex().row());
        }
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace velk::order_flow

#include "moc_flow_panel_parts.cpp"
