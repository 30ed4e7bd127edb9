/*
 * Switches the caller's widgets between one stacked column and a wider side-by-side form. Each
 * arrange() first moves those widgets back under the layout itself and only then deletes the
 * containers it made last time, because a Qt parent destroys its children and the reverse order
 * would take the caller's content along. It then builds new containers and moves the widgets in,
 * keeping hides the caller asked for. The caller's widgets are held in QPointers, so one deleted
 * elsewhere simply drops out of the next arrangement.
 */
#include "workspace/ui/components/desktop_sections.h"

#include "workspace/ui/components/cards.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

QVBoxLayout* plainColumn(QWidget* owner, int spacing = 0)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Adds a widget the layout moves around, keeping a caller's explicit hide.
void place(QBoxLayout* layout, QWidget* widget, int stretch = 0, Qt::Alignment alignment = {})
{
    // Read before addWidget, because moving a widget to a new parent hides it too. Qt leaves the
    // explicit flag clear for that hide, so hidden and explicit together mean a hide() call, and
    // any other widget is shown again.
    const bool hidden = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    layout->addWidget(widget, stretch, alignment);
    if (!hidden)
        widget->show();
}

// Moves the widget back under `owner` (out of a row the layout made).
void reclaim(QWidget* owner, QWidget* widget)
{
    if (widget && widget->parentWidget() != owner)
        widget->setParent(owner);
}

} // namespace

// ---- DesktopFullWidth --------------------------------------------------------

DesktopFullWidth::DesktopFullWidth(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    auto* layout = plainColumn(this);
    if (child)
        layout->addWidget(child);
}

bool isDesktopPanel(const QWidget* widget)
{
    // The null test also ends the recursion below, so a PaddingBox without a child is no panel.
    // Turning DesktopFullWidth away makes DesktopSections close the pairs before it and place it
    // straight in the column.
    if (!widget || qobject_cast<const DesktopFullWidth*>(widget))
        return false;
    if (qobject_cast<const GlassCard*>(widget))
        return true;
    if (qobject_cast<const QFrame*>(widget) && widget->property("velkRole").toString() == QLatin1String("card"))
        return true;
    if (auto* padding = qobject_cast<const PaddingBox*>(widget))
        return isDesktopPanel(padding->child());
    if (auto* ink = qobject_cast<const InkResponseBox*>(widget))
        return isDesktopPanel(ink->child());
    return false;
}

bool isDesktopSpacer(const QWidget* widget)
{
    auto* box = qobject_cast<const SizedBox*>(widget);
    return box && box->isSpacer();
}

// The column comes back without a parent, so the caller owns it until it is placed in one. The
// trailing stretch takes spare height and keeps the children at the top.
QWidget* stretchedColumn(const QList<QWidget*>& children, int spacing)
{
    auto* column = new QWidget;
    auto* layout = plainColumn(column, spacing);
    for (QWidget* child : children) {
        if (child)
            layout->addWidget(child);
    }
    layout->addStretch(1);
    return column;
}

// ---- DesktopSections ---------------------------------------------------------

DesktopSections::DesktopSections(QList<QWidget*> children, QWidget* parent) : AdaptiveWidget(parent)
{
    setChildren(std::move(children));
}

void DesktopSections::setChildren(QList<QWidget*> children)
{
    // Has to come before the deletions and before _children is cleared: unwrapRows() walks the old
    // list to pull kept children out of the rows it destroys.
    unwrapRows();
    // A child handed in again is kept as it is (with what the member typed or
    // scrolled in it); the others go.
    for (const QPointer<QWidget>& old : std::as_const(_children)) {
        if (!children.contains(old.data()))
            delete old.data();
    }
    _children.clear();
    for (QWidget* child : children) {
        if (child) {
            child->setParent(this);
            _children.append(child);
        }
    }
    rearrange(true);
}

QList<QWidget*> DesktopSections::children() const
{
    QList<QWidget*> list;
    for (const QPointer<QWidget>& child : _children) {
        if (child)
            list.append(child);
    }
    return list;
}

QList<QWidget*> DesktopSections::rows() const { return _rows; }

void DesktopSections::unwrapRows()
{
    for (const QPointer<QWidget>& child : std::as_const(_children))
        reclaim(this, child);
    // _made holds the rows as well as the gaps, so deleting through it alone frees each one once;
    // _rows is just cleared.
    qDeleteAll(_made);
    _made.clear();
    _rows.clear();
}

void DesktopSections::arrange(int wide)
{
    unwrapRows();
    const QList<QWidget*> children = this->children();
    auto* column = plainColumn(this);
    if (!wide) {
        for (QWidget* child : children)
            place(column, child);
        column->addStretch(1);
        return;
    }

    int outputIndex = 0;
    QList<QWidget*> pending;
    // Turns the collected panels into rows of two, with a gap before every row but the first. Gaps
    // count in outputIndex too: three panels at the start give rows named 0 and 2 with the gap as
    // 1, and the next child has index 3.
    const auto flush = [&] {
        for (qsizetype i = 0; i < pending.size(); i += 2) {
            if (i > 0) {
                auto* gapBox = SizedBox::gap(gap, this);
                _made.append(gapBox);
                place(column, gapBox);
                ++outputIndex;
            }
            auto* row = new QWidget(this);
            row->setObjectName(QStringLiteral("desktop-panel-row:") + QString::number(outputIndex));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(gap);
            place(line, pending[i], 1, Qt::AlignTop);
            // An odd last panel is alone in its row and, as the only stretched item, gets the full
            // width.
            if (i + 1 < pending.size())
                place(line, pending[i + 1], 1, Qt::AlignTop);
            _made.append(row);
            _rows.append(row);
            place(column, row);
            ++outputIndex;
        }
        pending.clear();
    };
    for (qsizetype i = 0; i < children.size(); ++i) {
        QWidget* child = children[i];
        if (isDesktopPanel(child)) {
            pending.append(child);
            continue;
        }
        // Only a single spacer directly between two panels is dropped. With two in a row, the
        // first is followed by a spacer rather than a panel, so it ends the run and both stay
        // visible.
        if (isDesktopSpacer(child) && !pending.isEmpty() && i + 1 < children.size() &&
            isDesktopPanel(children[i + 1])) {
            // Dropped, so that the panels around it pair.
            child->hide();
            // hide() sets the explicit flag, which place() would take for the caller's wish.
            // Clearing it lets the spacer reappear when the layout turns narrow.
            child->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
            continue;
        }
        // Panels still pending come earlier in the list, so their rows must enter the column
        // before this child.
        flush();
        place(column, child);
        ++outputIndex;
    }
    flush();
    column->addStretch(1);
}

// ---- DesktopSplitPane --------------------------------------------------------

DesktopSplitPane::DesktopSplitPane(QWidget* main, QWidget* side, int sideWidth, bool sideFirst, QWidget* parent)
    : AdaptiveWidget(parent), _main(main), _side(side), _sideWidth(sideWidth), _sideFirst(sideFirst)
{
    if (main)
        main->setParent(this);
    if (side)
        side->setParent(this);
    rearrange(true);
}

void DesktopSplitPane::arrange(int row)
{
    reclaim(this, _main);
    reclaim(this, _side);
    delete _row;
    _row = nullptr;
    // The holder is a child of _row and went with it, so the pointer is only reset.
    _sideHolder = nullptr;
    auto* column = plainColumn(this);
    if (row) {
        _row = new QWidget(this);
        _row->setObjectName(QStringLiteral("desktop-split-pane"));
        auto* line = new QHBoxLayout(_row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        if (_main)
            place(line, _main, 1, Qt::AlignTop);
        // This gap comes out of the main view's share: with a 340 side the row starts at 910,
        // which leaves the main view 910 - 340 - 24 = 546.
        line->addSpacing(24);
        _sideHolder = new QWidget(_row);
        _sideHolder->setFixedWidth(_sideWidth);
        auto* holder = plainColumn(_sideHolder);
        if (_side)
            place(holder, _side);
        line->addWidget(_sideHolder, 0, Qt::AlignTop);
        place(column, _row);
        return;
    }
    // _sideFirst matters only when stacked; in the row above the main view is on the left either
    // way.
    QWidget* first = _sideFirst ? _side : _main;
    QWidget* second = _sideFirst ? _main : _side;
    if (first)
        place(column, first);
    column->addSpacing(18);
    if (second)
        place(column, second);
}

// Both columns are built before the base class exists, which works because stretchedColumn() is a
// free function; the base constructor then becomes their parent.
DesktopSettingsSections::DesktopSettingsSections(QList<QWidget*> main, QList<QWidget*> side, QWidget* parent)
    : DesktopSplitPane(stretchedColumn(main), stretchedColumn(side), sideWidth, true, parent)
{
}

// ---- DesktopFormGrid ---------------------------------------------------------

DesktopFormGrid::DesktopFormGrid(QList<QWidget*> fields, QWidget* parent) : AdaptiveWidget(parent)
{
    setFields(std::move(fields));
}

void DesktopFormGrid::setFields(QList<QWidget*> fields)
{
    for (const QPointer<QWidget>& field : std::as_const(_fields))
        reclaim(this, field);
    delete _flow;
    _flow = nullptr;
    for (const QPointer<QWidget>& old : std::as_const(_fields))
        delete old.data();
    _fields.clear();
    _droppedSpacers.clear();
    for (QWidget* field : fields) {
        if (field) {
            field->setParent(this);
            _fields.append(field);
        }
    }
    rearrange(true);
}

QList<QWidget*> DesktopFormGrid::fields() const
{
    QList<QWidget*> list;
    for (const QPointer<QWidget>& field : _fields) {
        if (field)
            list.append(field);
    }
    return list;
}

void DesktopFormGrid::arrange(int wide)
{
    for (const QPointer<QWidget>& field : std::as_const(_fields))
        reclaim(this, field);
    delete _flow;
    _flow = nullptr;
    const QList<QWidget*> fields = this->fields();
    auto* column = plainColumn(this);
    if (!wide) {
        for (const QPointer<QWidget>& spacer : std::as_const(_droppedSpacers)) {
            if (spacer)
                spacer->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
        }
        _droppedSpacers.clear();
        for (QWidget* field : fields)
            place(column, field);
        column->addStretch(1);
        return;
    }
    QList<QWidget*> kept;
    for (QWidget* field : fields) {
        if (isDesktopSpacer(field)) {
            field->hide();
            // As in DesktopSections, the hide must not look like the caller's, or place() would
            // leave the spacer hidden in the narrow column.
            field->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
            _droppedSpacers.append(field);
        } else {
            kept.append(field);
        }
    }
    // Counted after the spacers are gone, so one field plus spacers also gets the full width
    // instead of half a grid line.
    if (kept.size() == 1) {
        place(column, kept.front());
        column->addStretch(1);
        return;
    }
    _flow = new QWidget(this);
    _flow->setObjectName(QStringLiteral("desktop-form-grid"));
    auto* grid = new QGridLayout(_flow);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(fieldGap);
    grid->setVerticalSpacing(lineGap);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const bool hidden = explicitlyHidden(kept[i]);
        grid->addWidget(kept[i], int(i / 2), int(i % 2), Qt::AlignTop);
        if (!hidden)
            kept[i]->show();
    }
    place(column, _flow);
    column->addStretch(1);
}

} // namespace velk::ui

#include "moc_desktop_sections.cpp"
