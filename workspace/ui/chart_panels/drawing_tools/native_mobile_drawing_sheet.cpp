/*
 * Builds the compact chart's drawing sheet from three pieces of state: the search text, the chosen
 * chip and the palette. A change to one of them ends in refresh(), which builds a new tile grid
 * and retires the old one. Tool taps go to close(), which reports to the owner at most once;
 * switch and star taps go to updatePalette(), which redraws the sheet before it tells the chart
 * view. The panel builder turns the report into the panel's result, and
 * showNativeMobileDrawingSheet() awaits that result as an optional tool id.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_drawing_sheet.h"

#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_icons.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_sections.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_chart_tile.h"
#include "workspace/ui/chart_panels/parts/native_panel_action.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/theme/theme.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

using workspace::NativeDrawingPalette;
using workspace::NativeDrawingPaletteChanges;
using workspace::NativeDrawingTool;

namespace {

// The width is an upper bound that decides the number of columns, while the height and the gap are
// used as they are.
constexpr int sheetTileWidth = 142;
constexpr int sheetTileHeight = 84;
constexpr int sheetTileGap = 8;
// The star covers a 38 by 38 corner of its tile, so a tap there reaches the star and not the tool.
constexpr int sheetStarSize = 38;

// The id is captured by value, because the icon is drawn long after this call returns. The glyph
// routine gets a size and no position, so the painter's origin is moved to the box first.
NativeDrawingIcon sheetGlyphIcon(const QString& toolId)
{
    return [toolId](QPainter& painter, const QRectF& box, const QColor& color) {
        painter.translate(box.topLeft());
        drawNativeToolGlyph(painter, box.size(), toolId, color);
    };
}

// A tool tile with its favourite star over the top right corner.
class SheetToolCell final : public QWidget {
public:
    // The cell becomes the parent of both buttons, so they are deleted with it. The star has to
    // stay above the tile in the stacking order, or the tile would cover it and take its taps.
    SheetToolCell(NativeMobileChartTile* tile, NativeDrawingIconButton* star, QWidget* parent)
        : QWidget(parent)
        , _tile(tile)
        , _star(star)
    {
        _tile->setParent(this);
        _star->setParent(this);
        _star->setFixedSize(sheetStarSize, sheetStarSize);
        _star->raise();
    }

protected:
    // The two children overlap, so they are placed by hand on each resize. In a cell 142 wide the
    // star starts at x = 104 and ends at the right edge.
    void resizeEvent(QResizeEvent*) override
    {
        _tile->setGeometry(rect());
        _star->move(width() - sheetStarSize, 0);
    }

private:
    NativeMobileChartTile* _tile;
    NativeDrawingIconButton* _star;
};

// Lays its cells out in as many columns as keep each at most 142 wide, rows
// 84 high, gaps of 8; its height follows its width.
class SheetTileGrid final : public QWidget {
public:
    using QWidget::QWidget;

    // The order of the list is the order on screen, row by row. Each grid is filled once:
    // refresh() makes a new grid instead of changing the cells of an old one, so no earlier cells
    // have to be removed here.
    void setCells(QList<QWidget*> cells)
    {
        _cells = std::move(cells);
        for (QWidget* cell : _cells) {
            cell->setParent(this);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            cell->show();
        }
        arrange(width());
    }

    // The width is a parameter so that refresh() can lay the cells out for the viewport before a
    // resize event has reached the grid. A width of zero or less, as before a first layout, leaves
    // the cells where they are.
    void arrange(int width)
    {
        if (width <= 0) {
            return;
        }
        // A row of n columns has n - 1 gaps, so one gap is added to the width before dividing by
        // tile plus gap. A width of 442 gives 450 / 150 = 3 columns of exactly 142; a width of 448
        // gives 3.04, rounded up to 4 columns of 106.
        const int columns = std::max(1, int(std::ceil(double(width + sheetTileGap) / (sheetTileWidth + sheetTileGap))));
        const double cellWidth = double(width - sheetTileGap * (columns - 1)) / columns;
        for (qsizetype i = 0; i < _cells.size(); ++i) {
            const int column = int(i % columns);
            const int row = int(i / columns);
            // Both edges are rounded from the exact position, so rounding errors do not add up
            // along a row. At a width of 440 the cells are 141.33 wide and become 0 to 141, 149 to
            // 291 and 299 to 440, which ends flush with the grid.
            const int left = int(std::round(column * (cellWidth + sheetTileGap)));
            const int right = int(std::round(column * (cellWidth + sheetTileGap) + cellWidth));
            _cells[i]->setGeometry(left, row * (sheetTileHeight + sheetTileGap), right - left, sheetTileHeight);
        }
        // Division rounded up: eight cells in three columns give (8 + 2) / 3 = 3 rows and a height
        // of 3 * 92 - 8 = 268. Without cells the result would be -8, hence the lower bound of 0.
        // The scroll area fits the grid to its viewport, so this minimum height is what makes it
        // scroll.
        const int rows = int((_cells.size() + columns - 1) / columns);
        setMinimumHeight(std::max(0, rows * (sheetTileHeight + sheetTileGap) - sheetTileGap));
    }

protected:
    // The new minimum height may resize the grid once more, but the same width gives the same
    // height again, so the passes come to rest.
    void resizeEvent(QResizeEvent*) override { arrange(width()); }

private:
    QList<QWidget*> _cells;
};

// The chip's own minimum width: the theme's button rule would set another
// one when the chip is polished.
QString sheetChipStyle(int textWidth)
{
    // The accent is written out twice here, as #665BD6 and as 102, 91, 214, and has to be changed
    // together with nativeDrawingAccent. The border takes its colour from the palette and follows
    // the theme.
    return QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 9px; padding: 6px 12px; "
                          "background: transparent; min-width: %1px; min-height: 0px; }"
                          "QPushButton:checked { border-color: #665BD6; background: rgba(102, 91, 214, 44); "
                          "color: #665BD6; }")
        .arg(textWidth);
}

} // namespace

// The palette is copied from the member _inputs, because the parameter has been moved from by
// then. This relies on _inputs being declared before _palette in the class.
NativeMobileDrawingSheet::NativeMobileDrawingSheet(NativeMobileDrawingSheetInputs inputs,
                                                   std::function<void(std::optional<QString>)> onClose,
                                                   QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _onClose(std::move(onClose))
    , _palette(_inputs.preferences)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(10);

    _heading = new NativeMobileChartSheetHeading(
        QStringLiteral("Drawing tools"), QStringLiteral("CHART ANNOTATIONS"), QStringLiteral("Close drawing tools"),
        nativeDrawingControlIcon(NativeDrawingControlIcon::pencil), [this] { close(std::nullopt); }, this);
    column->addWidget(_heading);

    _search = new QLineEdit(this);
    _search->setPlaceholderText(QStringLiteral("Search drawing tools"));
    _search->setAccessibleName(QStringLiteral("Search drawing tools"));
    // The action starts with an empty icon; styleSearchIcon() draws it right after and again on
    // later palette or parent changes.
    _searchIcon = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    styleSearchIcon();
    // The text is compared after trimming and lowering, so typing a trailing space or changing the
    // case does not rebuild the grid.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString search = text.trimmed().toLower();
        if (search == _searchText) {
            return;
        }
        // The grid jumps to the top when a search begins, from "" to "t", but keeps its scroll
        // position when the search is refined to "tr" or cleared.
        const bool starts = _searchText.isEmpty() && !search.isEmpty();
        _searchText = search;
        refresh(starts);
    });
    column->addWidget(_search);

    auto* chipScroll = new QScrollArea(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setWidgetResizable(true);
    auto* chipContent = new QWidget;
    auto* chipLine = new QHBoxLayout(chipContent);
    chipLine->setContentsMargins(0, 0, 0, 0);
    chipLine->setSpacing(8);
    // These names identify the chips. The first two are compared literally in refresh(), the
    // others with the names of the catalogue's groups, so a changed name has to be changed there
    // too.
    QList<QString> chipNames{QStringLiteral("Tools"), QStringLiteral("Favorites")};
    for (const auto& group : workspace::nativeDrawingToolGroups) {
        chipNames.append(group.name.toString());
    }
    for (const QString& name : chipNames) {
        // "&" would mark a shortcut in a button's text.
        auto* chip = new QPushButton(QString(name).replace(u'&', QStringLiteral("&&")), chipContent);
        // Holds the plain name without the doubled "&". refresh() compares it with _chip to decide
        // which chip is checked.
        chip->setAccessibleName(name);
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // The plain name is measured, since a doubled "&" is drawn as a single one.
        chip->setStyleSheet(sheetChipStyle(chip->fontMetrics().horizontalAdvance(name) + 4));
        // Choosing the chosen chip keeps it chosen.
        connect(chip, &QPushButton::clicked, this, [this, name] { chooseChip(name); });
        chipLine->addWidget(chip);
        _chips.append(chip);
    }
    chipLine->addStretch(1);
    chipScroll->setWidget(chipContent);
    // QScrollArea::setWidget() turns the automatic background fill on, so it has to be turned off
    // after that call.
    chipContent->setAutoFillBackground(false);
    chipScroll->viewport()->setAutoFillBackground(false);
    // With the vertical bar switched off, the row is made 14 higher than its chips, which leaves
    // room below them for the horizontal bar.
    chipScroll->setFixedHeight(chipContent->sizeHint().height() + 14);
    _chipRow = chipScroll;
    column->addWidget(_chipRow);

    _grid = new QScrollArea(this);
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid->setWidgetResizable(true);
    column->addWidget(_grid, 1);

    // Shares the stretch of the grid above: refresh() shows one of the two and hides the other, so
    // the space below the chips is taken either way.
    _empty = new QLabel(this);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setForegroundRole(QPalette::PlaceholderText);
    _empty->hide();
    column->addWidget(_empty, 1);

    // Has to come after the widgets above are made, because refresh() uses the chip row, the grid
    // and the empty text without checking for null.
    refresh(true);
    applyNativePanelPalette(this);
}

NativeMobileDrawingSheet::~NativeMobileDrawingSheet() = default;

VelkPanelBuilder NativeMobileDrawingSheet::builder(NativeMobileDrawingSheetInputs inputs)
{
    // The captured inputs are copied into each sheet and not moved, so the builder can run more
    // than once.
    return [inputs = std::move(inputs)](VelkPanel& panel) -> QWidget* {
        // A guarded pointer, which turns null when the panel is deleted; a report that comes later
        // is then dropped.
        QPointer<VelkPanel> target(&panel);
        return new NativeMobileDrawingSheet(
            inputs,
            [target](std::optional<QString> toolId) {
                if (!target) {
                    return;
                }
                // A pick travels as the panel's value. Closing without a pick rejects the panel
                // and hands over no value.
                if (toolId) {
                    target->closeWith(*toolId);
                } else {
                    target->done(QDialog::Rejected);
                }
            },
            &panel);
    };
}

// The inputs are taken by value, so they belong to the coroutine and do not depend on the caller's
// variables.
QCoro::Task<std::optional<QString>> showNativeMobileDrawingSheet(QWidget* context,
                                                                 NativeMobileDrawingSheetInputs inputs)
{
    VelkPanelOptions options;
    options.isScrollControlled = true;
    options.showDragHandle = true;
    options.useSafeArea = true;
    const std::optional<QVariant> value =
        co_await showVelkPanel(context, NativeMobileDrawingSheet::builder(std::move(inputs)), options);
    // No value and a value that cannot be read as a string both count as no pick.
    if (!value || !value->canConvert<QString>()) {
        co_return std::nullopt;
    }
    co_return value->toString();
}

void NativeMobileDrawingSheet::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        styleSearchIcon();
    }
}

void NativeMobileDrawingSheet::styleSearchIcon()
{
    // A change event that arrives before the search field is built finds no action yet and does
    // nothing.
    if (_searchIcon) {
        _searchIcon->setIcon(
            nativeDrawingControlQIcon(NativeDrawingControlIcon::magnifier, themeOf(this).muted(), 16));
    }
}

QSize NativeMobileDrawingSheet::sizeHint() const
{
    // Takes 67 percent of the screen's free height, so 800 gives 536. Without a screen a height of
    // 900 is assumed, which gives 603.
    const QScreen* shown = screen();
    const int height = shown ? shown->availableGeometry().height() : 900;
    return {480, int(std::round(height * 0.67))};
}

void NativeMobileDrawingSheet::close(std::optional<QString> toolId)
{
    if (_closed) {
        return;
    }
    // Set before the callback runs, so a second tap or a call from within the callback does not
    // report again. A callback that throws is logged and not repeated.
    _closed = true;
    if (_onClose) {
        try {
            _onClose(std::move(toolId));
        } catch (const std::exception& error) {
            qWarning("The drawing sheet failed to close: %s", error.what());
        }
    }
}

// The order matters: the palette is stored first because refresh() reads it, and the chart view is
// told once the sheet already shows the new state. The scroll position is kept, so the tapped tile
// stays in place.
void NativeMobileDrawingSheet::updatePalette(const NativeDrawingPalette& palette)
{
    _palette = palette;
    refresh(false);
    runNativePanelAction<const NativeDrawingPalette&>(_inputs.onPreferences, palette);
}

void NativeMobileDrawingSheet::chooseChip(const QString& chip)
{
    // Refreshes even when the chip is the same, because the click has already unchecked the button
    // and refresh() checks it again. In that case the grid does not scroll to the top.
    const bool changed = chip != _chip;
    _chip = chip;
    refresh(changed);
}

QList<NativeMobileChartTile*> NativeMobileDrawingSheet::tiles() const
{
    QWidget* content = _grid->widget();
    // The search has to be recursive: switch tiles are direct children of the grid, but tool tiles
    // sit one level deeper in a SheetToolCell. A replaced grid has already been taken out, so its
    // tiles are not found.
    return content ? content->findChildren<NativeMobileChartTile*>() : QList<NativeMobileChartTile*>{};
}

// Finds the star by its label, in either of its two states. A title without a star in the present
// grid, such as "Magnet", gives null.
NativeDrawingIconButton* NativeMobileDrawingSheet::starOf(const QString& title) const
{
    QWidget* content = _grid->widget();
    if (!content) {
        return nullptr;
    }
    const QString add = QStringLiteral("Add ") + title + QStringLiteral(" to favorites");
    const QString remove = QStringLiteral("Remove ") + title + QStringLiteral(" from favorites");
    for (NativeDrawingIconButton* button : content->findChildren<NativeDrawingIconButton*>()) {
        // A tile is an icon button too, so tiles have to be left out by type before the labels are
        // compared.
        if (!qobject_cast<NativeMobileChartTile*>(button) && (button->label() == add || button->label() == remove)) {
            return button;
        }
    }
    return nullptr;
}

QWidget* NativeMobileDrawingSheet::toolTile(const NativeDrawingTool& tool, QWidget* parent)
{
    const QString id = tool.id.toString();
    const QString label = tool.label.toString();
    // Made without a parent, because the cell below takes the tile over.
    auto* tile = new NativeMobileChartTile(label, sheetGlyphIcon(id), [this, id] { close(id); },
                                           id == _inputs.selectedTool);
    const bool favorite = _palette.favorites().contains(id);
    std::function<void()> onStar;
    // Once the list is full, a tool outside it gets a star without an action, while favourites
    // keep theirs so that places can be freed.
    if (favorite || _palette.favorites().size() < nativeDrawingFavoriteLimit) {
        onStar = [this, id] {
            try {
                // The list is read when the star is tapped, not when the tile is built.
                // removeAll() returns how many entries it took out: 0 means the tool was no
                // favourite and goes to the end, so favourites stand in the order they were added.
                QList<QString> favorites = _palette.favorites();
                if (favorites.removeAll(id) == 0) {
                    favorites.append(id);
                }
                NativeDrawingPaletteChanges changes;
                changes.favorites = favorites;
                updatePalette(_palette.copyWith(changes));
            } catch (const std::exception& error) {
                qWarning("Drawing favourites were not changed: %s", error.what());
            }
        };
    }
    // starOf() searches for exactly these two labels, so their wording has to be changed in both
    // places.
    auto* star = new NativeDrawingIconButton(
        nativeDrawingStarIcon(favorite), std::move(onStar),
        favorite ? QStringLiteral("Remove ") + label + QStringLiteral(" from favorites")
                 : QStringLiteral("Add ") + label + QStringLiteral(" to favorites"),
        16, favorite ? nativeDrawingAccent : QColor());
    return new SheetToolCell(tile, star, parent);
}

QList<QWidget*> NativeMobileDrawingSheet::controls(QWidget* parent)
{
    // Wraps a flip function into a tile's action. The flip sets one field of an empty change set
    // from the palette as it is at the tap, and an exception is logged here, since it must not
    // pass through Qt's event handling.
    const auto toggle = [this](auto flip) {
        return [this, flip] {
            try {
                NativeDrawingPaletteChanges changes;
                flip(changes, _palette);
                updatePalette(_palette.copyWith(changes));
            } catch (const std::exception& error) {
                qWarning("Drawing switches were not changed: %s", error.what());
            }
        };
    };
    const QString& selected = _inputs.selectedTool;
    QList<QWidget*> tiles;
    // The cursor is no catalogue tool here: it has no star and closes with the fixed id "cursor",
    // which is also the default of selectedTool.
    tiles.append(new NativeMobileChartTile(QStringLiteral("Cursor / pan chart"),
                                           nativeDrawingControlIcon(NativeDrawingControlIcon::plus),
                                           [this] { close(QStringLiteral("cursor")); }, selected == u"cursor", parent));
    for (const QStringView id : {u"brush", u"text", u"measure"}) {
        tiles.append(toolTile(workspace::nativeDrawingTool(id), parent));
    }
    tiles.append(new NativeMobileChartTile(
        QStringLiteral("Magnet"), nativeDrawingControlIcon(NativeDrawingControlIcon::magnet),
        toggle([](NativeDrawingPaletteChanges& changes, const NativeDrawingPalette& palette) {
            changes.magnet = !palette.magnet();
        }),
        _palette.magnet(), parent));
    tiles.append(new NativeMobileChartTile(
        QStringLiteral("Stay in drawing mode"), nativeDrawingControlIcon(NativeDrawingControlIcon::pencil),
        toggle([](NativeDrawingPaletteChanges& changes, const NativeDrawingPalette& palette) {
            changes.stayInDrawingMode = !palette.stayInDrawingMode();
        }),
        _palette.stayInDrawingMode(), parent));
    tiles.append(new NativeMobileChartTile(
        QStringLiteral("Lock user drawings"),
        nativeDrawingControlIcon(_palette.lockDrawings() ? NativeDrawingControlIcon::lockClosed
                                                         : NativeDrawingControlIcon::lockOpen),
        toggle([](NativeDrawingPaletteChanges& changes, const NativeDrawingPalette& palette) {
            changes.lockDrawings = !palette.lockDrawings();
        }),
        _palette.lockDrawings(), parent));
    tiles.append(new NativeMobileChartTile(
        QStringLiteral("Hide user drawings"),
        nativeDrawingControlIcon(_palette.hideDrawings() ? NativeDrawingControlIcon::eyeOff
                                                         : NativeDrawingControlIcon::eye),
        toggle([](NativeDrawingPaletteChanges& changes, const NativeDrawingPalette& palette) {
            changes.hideDrawings = !palette.hideDrawings();
        }),
        _palette.hideDrawings(), parent));
    return tiles;
}

// Builds the grid anew from the search text, the chip and the palette, in this order of
// precedence: a search outranks the chip. With toTop false the scroll position carries over to the
// new grid.
void NativeMobileDrawingSheet::refresh(bool toTop)
{
    const bool searching = !_searchText.isEmpty();
    // A search covers all groups, so the chips are hidden meanwhile. The chosen chip is kept and
    // applies again when the search is cleared.
    _chipRow->setVisible(!searching);
    for (QAbstractButton* chip : _chips) {
        chip->setChecked(chip->accessibleName() == _chip);
    }

    auto* content = new SheetTileGrid;
    QList<QWidget*> cells;
    if (searching) {
        for (const auto& group : workspace::nativeDrawingToolGroups) {
            for (const NativeDrawingTool& tool : group.tools) {
                if (tool.label.toString().toLower().contains(_searchText)) {
                    cells.append(toolTile(tool, content));
                }
            }
        }
    } else if (_chip == u"Tools") {
        cells = controls(content);
    } else if (_chip == u"Favorites") {
        for (const QString& id : _palette.favorites()) {
            // A favourite whose id the catalogue does not know gets no tile, but it stays in the
            // palette and still counts towards the limit.
            if (const NativeDrawingTool* tool = workspace::findNativeDrawingTool(id)) {
                cells.append(toolTile(*tool, content));
            }
        }
    } else {
        for (const auto& group : workspace::nativeDrawingToolGroups) {
            if (group.name == _chip) {
                for (const NativeDrawingTool& tool : group.tools) {
                    cells.append(toolTile(tool, content));
                }
            }
        }
    }
    content->setCells(cells);

    const bool empty = cells.isEmpty();
    _empty->setText(searching ? QStringLiteral("No drawing tools found") : QStringLiteral("No favorite drawings yet"));
    _empty->setVisible(empty);
    _grid->setVisible(!empty);

    // Read before the old grid is taken out, because the scroll range belongs to that content.
    const int scrolled = toTop ? 0 : _grid->verticalScrollBar()->value();
    // The old tiles may be running the tap that led here.
    if (QWidget* old = _grid->takeWidget()) {
        // takeWidget() hands the ownership over to this method. Left in place, the old grid would
        // be deleted at once by setWidget(), together with the action that may still be running;
        // deleteLater() waits for the event loop.
        old->hide();
        old->deleteLater();
    }
    _grid->setWidget(content);
    applyNativePanelPalette(content);
    content->setAutoFillBackground(false);
    _grid->viewport()->setAutoFillBackground(false);
    // The cells are laid out before the position is restored, since the scroll bar limits a value
    // to its range and the range depends on the grid's height.
    content->arrange(_grid->viewport()->width());
    _grid->verticalScrollBar()->setValue(scrolled);
}

} // namespace velk::ui

#include "moc_native_mobile_drawing_sheet.cpp"
