#pragma once

// The desktop chart's drawing toolbar: a rail of drawing controls at the left
// edge of the price plot and a flyout that lists one section's tools, searches
// all of them and pins tools to the favourites. It changes nothing itself:
// every choice goes to the chart view as a tool selection or as a new copy of
// the toolbar preferences, and the chart view hands the result back with
// setInputs.

#include "workspace/core/native_chart/drawings/drawing_palette.h"

#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velk::ui {

class NativeDrawingIconButton;
class NativeDrawingToolRow;

// The ink of the drawing controls on a dark or light chart.
QColor nativeDrawingInk(bool dark);
// The rail's and the flyout's surface.
QColor nativeDrawingSurface(bool dark);

struct NativeDrawingToolbarInputs {
    workspace::NativeDrawingPalette preferences;
    // A catalogue id or "cursor".
    QString selectedTool = QStringLiteral("cursor");
    bool dark = false;
    std::function<void(const workspace::NativeDrawingPalette&)> onPreferences;
    std::function<void(const QString&)> onSelect;
    std::function<void()> onObjects;
    std::function<void()> onRemove;
    std::function<void()> onZoomIn;
};

// Covers the chart area it is given; only the rail and the open flyout take
// pointer input, the rest lets it through to the chart.
class NativeDrawingToolbar : public QWidget {
    Q_OBJECT

public:
    explicit NativeDrawingToolbar(NativeDrawingToolbarInputs inputs, QWidget* parent = nullptr);
    ~NativeDrawingToolbar() override;

    // What the chart view shows now; the view state (open section, search)
    // stays.
    void setInputs(NativeDrawingToolbarInputs inputs);
    const NativeDrawingToolbarInputs& inputs() const { return _inputs; }

    // The open section's name, empty when none is open.
    const QString& openSection() const { return _openSection; }
    const QString& searchText() const { return _searchText; }

    // Selects `toolId` through the chart view, then closes the flyout and
    // clears the search.
    void select(const QString& toolId);
    // Opens `section`, or closes it when it is open; the search empties.
    void toggleSection(const QString& section);

    QWidget* rail() const { return _rail; }
    // The rail's buttons in rail order (19).
    const QList<NativeDrawingIconButton*>& railButtons() const { return _railButtons; }
    NativeDrawingIconButton* railButton(const QString& label) const;
    // The flyout card; hidden when it does not show.
    QWidget* flyout() const { return _flyout; }
    QLineEdit* searchField() const { return _search; }
    QLabel* sectionTitle() const { return _title; }
    QLabel* toolCount() const { return _count; }
    NativeDrawingIconButton* closeButton() const { return _close; }
    QScrollArea* toolList() const { return _list; }
    // The rows of the flyout's list, in list order.
    QList<NativeDrawingToolRow*> rows() const;
    QLabel* emptyText() const { return _empty; }

Q_SIGNALS:
    // The part that takes the pointer (the rail and an open flyout, as the
    // widget's mask) changed; no mask and transparent for the pointer while
    // nothing shows. A host that places the toolbar inside a slot of its own
    // masks that slot the same way.
    void inputAreaChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildRail();
    void buildFlyout();
    void newSearchField();
    void refresh();
    void refreshRail();
    void refreshList();
    void paintFlyout();
    void placeFlyout();
    void passPreferences(const std::function<workspace::NativeDrawingPalette()>& change);

    NativeDrawingToolbarInputs _inputs;
    QString _openSection;
    QString _searchText;

    QWidget* _rail = nullptr;
    QList<NativeDrawingIconButton*> _railButtons;
    QWidget* _flyout = nullptr;
    QVBoxLayout* _flyoutColumn = nullptr;
    QLabel* _title = nullptr;
    QLabel* _count = nullptr;
    NativeDrawingIconButton* _close = nullptr;
    QPointer<QLineEdit> _search;
    QScrollArea* _list = nullptr;
    QLabel* _empty = nullptr;
    QLabel* _footer = nullptr;
    QWidget* _footerStar = nullptr;
    // What the rows show, so that an unchanged list keeps its rows.
    QString _listKey;
    QString _flyoutLook;
};

} // namespace velk::ui
