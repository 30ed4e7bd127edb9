#pragma once

// Layouts that spread a page written as one vertical list of cards, fields
// or columns over the width of the desktop window when there is room, and
// fall back to a single stretched column when there is not. Every decision
// is made from the width the parent offers, at every resize.
//
// The layouts take ownership of the widgets they are given.

#include "workspace/ui/components/support/component_support.h"

#include <QList>
#include <QPointer>

namespace velk::ui {

// A child that keeps a row of its own in DesktopSections; shows its child unchanged.
class DesktopFullWidth final : public QWidget {
    Q_OBJECT
public:
    explicit DesktopFullWidth(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

private:
    QWidget* _child;
};

// Panels: a GlassCard or a themed toolkit card (a QFrame whose velkRole is
// "card"), or a PaddingBox or InkResponseBox around one, through any number
// of such wrappers. A DesktopFullWidth never is one.
bool isDesktopPanel(const QWidget* widget);
// Spacers: a SizedBox without child and without width.
bool isDesktopSpacer(const QWidget* widget);

// Pairs consecutive panels two per row from a width of 836 (two panels of
// 410 and the 16-px gap); below that, the children as they are. Each row is
// a widget named "desktop-panel-row:<its index in the output list>".
class DesktopSections final : public AdaptiveWidget {
    Q_OBJECT
public:
    static constexpr int minimumPanelWidth = 410;
    static constexpr int gap = 16;
    static constexpr int pairingWidth = 2 * minimumPanelWidth + gap;

    explicit DesktopSections(QList<QWidget*> children = {}, QWidget* parent = nullptr);

    void setChildren(QList<QWidget*> children);
    QList<QWidget*> children() const;
    // The row widgets of the current arrangement, in order (none when narrow).
    QList<QWidget*> rows() const;

protected:
    int arrangementFor(int width) const override { return width >= pairingWidth ? 1 : 0; }
    void arrange(int wide) override;

private:
    void unwrapRows();

    QList<QPointer<QWidget>> _children;
    QList<QWidget*> _rows;
    QList<QWidget*> _made; // rows and gaps made by the layout
};

// A main view with a side view of a fixed width to its right when the width
// is at least 570 plus the side width (a row named "desktop-split-pane");
// otherwise a column, the side view first when asked.
class DesktopSplitPane : public AdaptiveWidget {
    Q_OBJECT
public:
    DesktopSplitPane(QWidget* main, QWidget* side, int sideWidth, bool sideFirst = false,
                     QWidget* parent = nullptr);

    QWidget* mainView() const { return _main; }
    QWidget* sideView() const { return _side; }
    int sideWidth() const { return _sideWidth; }
    bool isRow() const { return arrangement() == 1; }

protected:
    int arrangementFor(int width) const override { return width >= 570 + _sideWidth ? 1 : 0; }
    void arrange(int row) override;

private:
    QPointer<QWidget> _main;
    QPointer<QWidget> _side;
    int _sideWidth;
    bool _sideFirst;
    QWidget* _row = nullptr;
    QWidget* _sideHolder = nullptr;
};

// A settings form beside its summary column: a split pane with a 340-px
// side, the side first when stacked; it splits from 910 px.
class DesktopSettingsSections final : public DesktopSplitPane {
    Q_OBJECT
public:
    static constexpr int sideWidth = 340;
    DesktopSettingsSections(QList<QWidget*> main, QList<QWidget*> side, QWidget* parent = nullptr);
};

// A stretched column of widgets.
QWidget* stretchedColumn(const QList<QWidget*>& children, int spacing = 0);

// Form fields two per line from 620 px (spacers dropped, each field
// (width − 20) / 2 wide, a flow named "desktop-form-grid"; a single field
// alone); below that, the fields as they are.
class DesktopFormGrid final : public AdaptiveWidget {
    Q_OBJECT
public:
    static constexpr int wideWidth = 620;
    static constexpr int fieldGap = 20;
    static constexpr int lineGap = 8;

    explicit DesktopFormGrid(QList<QWidget*> fields = {}, QWidget* parent = nullptr);

    void setFields(QList<QWidget*> fields);
    QList<QWidget*> fields() const;

protected:
    int arrangementFor(int width) const override { return width >= wideWidth ? 1 : 0; }
    void arrange(int wide) override;

private:
    QList<QPointer<QWidget>> _fields;
    QWidget* _flow = nullptr;
    QList<QPointer<QWidget>> _droppedSpacers;
};

} // namespace velk::ui
