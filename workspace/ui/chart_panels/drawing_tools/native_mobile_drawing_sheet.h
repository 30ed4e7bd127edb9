#pragma once

// The compact chart's drawing sheet: the drawing tools and switches of the
// desktop toolbar as a grid of tiles under a search and a row of chips. It
// closes with the picked tool id; switches and favourites go to the chart
// view at once and leave the sheet open.

#include "workspace/core/native_chart/drawings/drawing_palette.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace velk::ui {

class NativeDrawingIconButton;
class NativeMobileChartSheetHeading;
class NativeMobileChartTile;

struct NativeMobileDrawingSheetInputs {
    workspace::NativeDrawingPalette preferences;
    // The chart's tool when the sheet opens: a catalogue id or "cursor".
    QString selectedTool = QStringLiteral("cursor");
    std::function<void(const workspace::NativeDrawingPalette&)> onPreferences;
};

class NativeMobileDrawingSheet : public QWidget {
    Q_OBJECT

public:
    // `onClose` gets the picked tool id, or none when the sheet is closed
    // without a pick.
    NativeMobileDrawingSheet(NativeMobileDrawingSheetInputs inputs,
                             std::function<void(std::optional<QString>)> onClose, QWidget* parent = nullptr);
    ~NativeMobileDrawingSheet() override;

    // The panel builder: the sheet closes the panel with the tool id as a
    // QString, or without a value.
    static VelkPanelBuilder builder(NativeMobileDrawingSheetInputs inputs);

    // The sheet's own preferences: the input's at first, then each change
    // the sheet made.
    const workspace::NativeDrawingPalette& drawingPalette() const { return _palette; }
    // Makes `palette` the sheet's preferences and hands it to the chart view.
    void updatePalette(const workspace::NativeDrawingPalette& palette);

    // Trimmed and in lower case.
    const QString& searchText() const { return _searchText; }
    const QString& chip() const { return _chip; }
    void chooseChip(const QString& chip);

    NativeMobileChartSheetHeading* heading() const { return _heading; }
    QLineEdit* searchField() const { return _search; }
    QWidget* chipRow() const { return _chipRow; }
    QList<QAbstractButton*> chips() const { return _chips; }
    QScrollArea* grid() const { return _grid; }
    // The grid's tiles in grid order.
    QList<NativeMobileChartTile*> tiles() const;
    // The favourite star of the tool tile titled `title`, or null.
    NativeDrawingIconButton* starOf(const QString& title) const;
    QLabel* emptyText() const { return _empty; }

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The search field's magnifier in the muted ink of the sheet's theme: an
    // icon keeps the colour it was drawn in, so it is drawn again when the
    // theme reaches the sheet or changes.
    void styleSearchIcon();
    void refresh(bool toTop);
    void close(std::optional<QString> toolId);
    QWidget* toolTile(const workspace::NativeDrawingTool& tool, QWidget* parent);
    QList<QWidget*> controls(QWidget* parent);

    NativeMobileDrawingSheetInputs _inputs;
    std::function<void(std::optional<QString>)> _onClose;
    workspace::NativeDrawingPalette _palette;
    QString _searchText;
    QString _chip = QStringLiteral("Tools");

    NativeMobileChartSheetHeading* _heading = nullptr;
    QLineEdit* _search = nullptr;
    QAction* _searchIcon = nullptr;
    QWidget* _chipRow = nullptr;
    QList<QAbstractButton*> _chips;
    QScrollArea* _grid = nullptr;
    QLabel* _empty = nullptr;
    bool _closed = false;
};

// Opens the sheet in the workspace's adaptive panel and completes with the
// picked tool id, or none.
QCoro::Task<std::optional<QString>> showNativeMobileDrawingSheet(QWidget* context,
                                                                 NativeMobileDrawingSheetInputs inputs);

} // namespace velk::ui
