/*
 * Builds the drawing rail and the flyout card once, then brings them into line with the inputs and
 * the open section. A click runs one of the callbacks in the inputs, or opens or closes a section;
 * new inputs come back through setInputs. Both ways end in refresh, which colours the rail, places
 * the flyout, fills its list and sets the mask, while typing in the search field takes the shorter
 * path through refreshList. Rail buttons are known by their position, so the order in which they
 * are built must match the order in which their state is refreshed. The search field and the rows
 * are replaced while the flyout lives on, and cached keys decide when that work can be left out.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_toolbar.h"

#include "workspace/ui/chart_panels/drawing_tools/native_drawing_icons.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_sections.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_chart_tile.h"
#include "workspace/ui/chart_panels/parts/native_panel_action.h"
#include "workspace/ui/components/controls/scroll_cues.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <array>
#include <exception>

namespace velk::ui {

using workspace::NativeDrawingPalette;
using workspace::NativeDrawingPaletteChanges;

namespace {

// The width covers a 38 px button, the 4 px margins on both sides and the 1 px border: 4 + 38 + 4
// + 1 = 47, which leaves one pixel over.
constexpr int toolbarRailWidth = 48;
constexpr int toolbarRailButton = 38;
constexpr int toolbarRailIcon = 20;
constexpr double toolbarFlyoutRadius = 13;
// Room kept around the flyout for its shadow, inside the toolbar's input area.
constexpr int toolbarFlyoutShadow = 18;

// The eight section icons, in section order.
constexpr std::array toolbarSectionIcons{
    NativeDrawingControlIcon::lineChart,       NativeDrawingControlIcon::barChart,
    NativeDrawingControlIcon::stackedLineChart, NativeDrawingControlIcon::polyline,
    NativeDrawingControlIcon::tuningSliders,   NativeDrawingControlIcon::gestureSquiggle,
    NativeDrawingControlIcon::textFields,      NativeDrawingControlIcon::heartOutline,
};

QColor toolbarFaded(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// A 38 by 38 rail button: accent tint and accent icon while active, the ink
// otherwise.
class ToolbarRailButton final : public NativeDrawingIconButton {
public:
    ToolbarRailButton(NativeDrawingIcon icon, std::function<void()> action, const QString& label, QWidget* parent)
        : NativeDrawingIconButton(std::move(icon), std::move(action), label, toolbarRailIcon, {}, parent)
    {
        setFixedSize(toolbarRailButton, toolbarRailButton);
    }

    // refreshRail calls this for its buttons on a refresh, resizes included, so an unchanged ink
    // must not cause a repaint.
    void setInk(const QColor& ink)
    {
        if (ink != _ink) {
            _ink = ink;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tint stays one pixel inside the widget, so that its smoothed edge is not cut off at
        // the border.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isSelected()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(toolbarFaded(nativeDrawingAccent, 0.13));
            painter.drawRoundedRect(box, 9, 9);
        } else if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(toolbarFaded(_ink, 0.08));
            painter.drawRoundedRect(box, 9, 9);
        }
        const QColor color = isSelected() ? nativeDrawingAccent : _ink;
        // Centred by hand from the fixed size: (38 - 20) / 2 leaves 9 px on each side of the icon.
        paintIcon(painter,
                  QRectF((width() - toolbarRailIcon) / 2.0, (height() - toolbarRailIcon) / 2.0, toolbarRailIcon,
                         toolbarRailIcon),
                  color);
    }

private:
    QColor _ink = Qt::black;
};

// The rail's surface with its thin right border.
class ToolbarRailSurface final : public QWidget {
public:
    using QWidget::QWidget;

    void setColors(const QColor& surface, const QColor& ink)
    {
        _surface = surface;
        _ink = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), _surface);
        // The border takes the last pixel column. The layout in buildRail keeps a right margin of
        // 1 for it, otherwise the scroll area would lie over the line.
        painter.fillRect(QRect(width() - 1, 0, 1, height()), toolbarFaded(_ink, 0.10));
    }

private:
    QColor _surface = Qt::white;
    QColor _ink = Qt::black;
};

// The flyout: a raised card with rounded corners.
class ToolbarFlyoutCard final : public QWidget {
public:
    // No graphics effect: it would repaint every row on any change inside.
    explicit ToolbarFlyoutCard(QWidget* parent) : QWidget(parent) {}

    void setColors(const QColor& surface, const QColor& ink)
    {
        _surface = surface;
        _ink = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toolbarFaded(_ink, 0.10), 1));
        painter.setBrush(_surface);
        // A 1 px pen is centred on its path, so insetting by half a pixel makes the line cover
        // whole pixels. The corners outside the curve stay unpainted, and the toolbar's shadow
        // shows there.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), toolbarFlyoutRadius,
                                toolbarFlyoutRadius);
    }

private:
    QColor _surface = Qt::white;
    QColor _ink = Qt::black;
};

// The footer's small gold star.
class ToolbarFooterStar final : public QWidget {
public:
    explicit ToolbarFooterStar(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(nativeDrawingStarPath(QRectF(rect())), nativeDrawingStarGold);
    }
};

// The name is more than a label: _openSection stores it and refreshRail compares against it, so
// two sections must not share one. The index is not checked and has to be below the number of
// sections.
QString toolbarSectionName(qsizetype index)
{
    return nativeDrawingSections[size_t(index)].name.toString();
}

} // namespace

QColor nativeDrawingInk(bool dark)
{
    return dark ? QColor(0xD9, 0xDC, 0xEA) : QColor(0x34, 0x37, 0x4E);
}

// Both colours are opaque, and two things build on that: the list content fills itself with the
// surface, and the cache keys use QColor::name(), which leaves out the alpha.
QColor nativeDrawingSurface(bool dark)
{
    return dark ? QColor(0x1B, 0x22, 0x30) : QColor(Qt::white);
}

NativeDrawingToolbar::NativeDrawingToolbar(NativeDrawingToolbarInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
{
    // refresh needs both halves in place: it indexes the rail buttons by number and reads the
    // flyout's widgets, so it comes last.
    buildRail();
    buildFlyout();
    refresh();
}

NativeDrawingToolbar::~NativeDrawingToolbar() = default;

void NativeDrawingToolbar::buildRail()
{
    auto* surface = new ToolbarRailSurface(this);
    _rail = surface;
    auto* frame = new QVBoxLayout(_rail);
    frame->setContentsMargins(0, 0, 1, 0);
    auto* scroll = new QScrollArea(_rail);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolls by wheel and keyboard focus; a standing bar would not fit the
    // rail, so the cues say where tools are cut off below or above.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column takes the width of the viewport and grows to its height, but never shrinks below
    // the buttons' minimum height; beyond that it scrolls.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setObjectName(QStringLiteral("drawing-rail-scroll"));
    // The colour is asked for through _inputs at the time of the call, so the cues follow a switch
    // between dark and light without being installed again.
    installScrollCues(scroll, Qt::Vertical, [this] { return nativeDrawingSurface(_inputs.dark); });
    // Tab goes to the rail's tools, not to the list that holds them.
    scroll->setFocusPolicy(Qt::NoFocus);
    frame->addWidget(scroll);

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* buttons = new QVBoxLayout(column);
    buttons->setContentsMargins(4, 6, 4, 6);
    buttons->setSpacing(2);
    // The order of the add calls fixes the index of a button in _railButtons: 0 is the cursor, 1
    // to 8 the sections, 9 to 18 the controls below the divider. refreshRail relies on these
    // numbers, so a button added or moved here needs the same change there.
    const auto add = [&](NativeDrawingControlIcon icon, const QString& label, std::function<void()> action) {
        auto* button = new ToolbarRailButton(nativeDrawingControlIcon(icon), std::move(action), label, column);
        buttons->addWidget(button, 0, Qt::AlignHCenter);
        _railButtons.append(button);
    };

    add(NativeDrawingControlIcon::plus, QStringLiteral("Cursor / pan chart"), [this] {
        // The callback may delete the toolbar, so members are touched afterwards only if the
        // guarded pointer still holds.
        QPointer<NativeDrawingToolbar> self(this);
        runNativePanelAction<const QString&>(_inputs.onSelect, QStringLiteral("cursor"));
        if (self) {
            _openSection.clear();
            refresh();
        }
    });
    for (qsizetype i = 0; i < qsizetype(nativeDrawingSections.size()); ++i) {
        const QString name = toolbarSectionName(i);
        // The name is captured by value, because the action outlives this loop.
        add(toolbarSectionIcons[size_t(i)], name, [this, name] { toggleSection(name); });
    }
    auto* divider = new QFrame(column);
    divider->setObjectName(QStringLiteral("drawing-rail-divider"));
    divider->setFixedSize(28, 1);
    buttons->addSpacing(4);
    buttons->addWidget(divider, 0, Qt::AlignHCenter);
    buttons->addSpacing(4);
    add(NativeDrawingControlIcon::brush, QStringLiteral("Brush: press and drag to draw"), [this] {
        // A second press on the active brush goes back to the cursor. The selected tool is read at
        // the click, not when the button is built. The text button below works the same way, while
        // Measure has no such way back.
        select(_inputs.selectedTool == u"brush" ? QStringLiteral("cursor") : QStringLiteral("brush"));
    });
    add(NativeDrawingControlIcon::title, QStringLiteral("Text: click the chart, then type"), [this] {
        select(_inputs.selectedTool == u"text" ? QStringLiteral("cursor") : QStringLiteral("text"));
    });
    add(NativeDrawingControlIcon::ruler, QStringLiteral("Measure"), [this] { select(QStringLiteral("measure")); });
    add(NativeDrawingControlIcon::zoomIn, QStringLiteral("Zoom chart in"),
        [this] { runNativePanelAction(_inputs.onZoomIn); });
    add(NativeDrawingControlIcon::magnet, QStringLiteral("Magnet: snap drawings to candle prices"), [this] {
        // The toggles from here to the eye share one pattern: the lambda reads the current setting
        // at the click, inverts it in a change set and returns a new palette. The button itself
        // does not light up here; that happens when the inputs come back with the new value.
        passPreferences([this] {
            NativeDrawingPaletteChanges changes;
            changes.magnet = !_inputs.preferences.magnet();
            return _inputs.preferences.copyWith(changes);
        });
    });
    add(NativeDrawingControlIcon::pencil, QStringLiteral("Stay in drawing mode"), [this] {
        passPreferences([this] {
            NativeDrawingPaletteChanges changes;
            changes.stayInDrawingMode = !_inputs.preferences.stayInDrawingMode();
            return _inputs.preferences.copyWith(changes);
        });
    });
    add(NativeDrawingControlIcon::lockOpen, QStringLiteral("Lock user drawings"), [this] {
        passPreferences([this] {
            NativeDrawingPaletteChanges changes;
            changes.lockDrawings = !_inputs.preferences.lockDrawings();
            return _inputs.preferences.copyWith(changes);
        });
    });
    add(NativeDrawingControlIcon::eye, QStringLiteral("Hide user drawings"), [this] {
        passPreferences([this] {
            NativeDrawingPaletteChanges changes;
            changes.hideDrawings = !_inputs.preferences.hideDrawings();
            return _inputs.preferences.copyWith(changes);
        });
    });
    add(NativeDrawingControlIcon::layers, QStringLiteral("User drawing objects"),
        [this] { runNativePanelAction(_inputs.onObjects); });
    add(NativeDrawingControlIcon::bin, QStringLiteral("Remove user drawings"),
        [this] { runNativePanelAction(_inputs.onRemove); });
    // Takes up the spare height on a tall chart, so that the buttons stay together at the top.
    buttons->addStretch(1);
    // The column already has its layout and buttons at this point. setWidget also switches the
    // column's background fill on, which is why it is switched off once more afterwards.
    scroll->setWidget(column);
    // The rail's surface shows through.
    column->setAutoFillBackground(false);
}

void NativeDrawingToolbar::buildFlyout()
{
    _flyout = new ToolbarFlyoutCard(this);
    _flyoutColumn = new QVBoxLayout(_flyout);
    _flyoutColumn->setContentsMargins(12, 12, 12, 10);
    _flyoutColumn->setSpacing(8);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    _title = new QLabel(_flyout);
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(14);
    _title->setFont(titleFont);
    _count = new QLabel(_flyout);
    // This label repeats what the user typed, so plain text is needed: a search for <b> has to
    // appear as typed and not as formatting.
    _count->setTextFormat(Qt::PlainText);
    QFont countFont = _count->font();
    countFont.setPixelSize(11);
    _count->setFont(countFont);
    for (QLabel* label : {_title, _count}) {
        // The width hint of the labels is ignored, so a long section name or search text is cut
        // off instead of forcing the card to be wider.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        titles->addWidget(label);
    }
    heading->addLayout(titles, 1);
    _close = new NativeDrawingIconButton(nativeDrawingControlIcon(NativeDrawingControlIcon::close),
                                         [this] {
                                             _openSection.clear();
                                             refresh();
                                         },
                                         QStringLiteral("Close drawing tools"), 18, {}, _flyout);
    _close->setFixedSize(30, 30);
    heading->addWidget(_close, 0, Qt::AlignTop);
    _flyoutColumn->addLayout(heading);

    // With no earlier field to replace, this call appends to the column, so its place between the
    // heading and the list is what puts the search field there.
    newSearchField();

    _list = new QScrollArea(_flyout);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setWidgetResizable(true);
    _flyoutColumn->addWidget(_list, 1);

    _empty = new QLabel(QStringLiteral("No drawing tools found"), _flyout);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->hide();
    // The list and this text have the same stretch, and refreshList shows one or the other, so the
    // one that shows fills the same room and the footer keeps its place.
    _flyoutColumn->addWidget(_empty, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    _footerStar = new ToolbarFooterStar(_flyout);
    footer->addWidget(_footerStar, 0, Qt::AlignVCenter);
    _footer = new QLabel(QStringLiteral("Click a star to pin a tool to Favorites."), _flyout);
    _footer->setTextFormat(Qt::PlainText);
    QFont footerFont = _footer->font();
    footerFont.setPixelSize(11);
    _footer->setFont(footerFont);
    _footer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(_footer, 1);
    _flyoutColumn->addLayout(footer);
}

void NativeDrawingToolbar::newSearchField()
{
    // A new field for each opened section, so that nothing typed for one
    // section (undo history included) carries over to the next.
    auto* field = new QLineEdit(_flyout);
    field->setPlaceholderText(QStringLiteral("Search drawing tools"));
    field->setAccessibleName(QStringLiteral("Search drawing tools"));
    field->setClearButtonEnabled(false);
    // refreshList is enough here, since typing changes neither the flyout's place nor the mask.
    // The handler is connected while the field is empty, so building a field does not trigger it.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchText = text;
        refreshList();
    });
    // The new field takes over the old one's slot in the column. The old field is hidden at once
    // but deleted only from the event loop, because one of its own events may still be running.
    if (_search) {
        _flyoutColumn->replaceWidget(_search, field);
        _search->hide();
        _search->deleteLater();
    } else {
        _flyoutColumn->addWidget(field);
    }
    _search = field;
    // An empty key matches no list, so the next refreshList builds the rows anew and starts at the
    // top, even if the tools are the same as before.
    _listKey.clear();
}

void NativeDrawingToolbar::setInputs(NativeDrawingToolbarInputs inputs)
{
    _inputs = std::move(inputs);
    refresh();
}

// Compares the fixed labels given in buildRail and returns null if none fits. The labels do not
// change with the state: "Lock user drawings" finds its button whether the lock is open or closed.
NativeDrawingIconButton* NativeDrawingToolbar::railButton(const QString& label) const
{
    for (NativeDrawingIconButton* button : _railButtons) {
        if (button->label() == label) {
            return button;
        }
    }
    return nullptr;
}

QList<NativeDrawingToolRow*> NativeDrawingToolbar::rows() const
{
    QList<NativeDrawingToolRow*> rows;
    if (QWidget* content = _list->widget()) {
        for (QObject* child : content->children()) {
            // The layout is a child of the content widget too, so the cast is what picks out the
            // rows. They are created in list order, which is the order of the children.
            if (auto* row = qobject_cast<NativeDrawingToolRow*>(child)) {
                rows.append(row);
            }
        }
    }
    return rows;
}

void NativeDrawingToolbar::select(const QString& toolId)
{
    // The callback comes first and may call setInputs, which already refreshes, or delete the
    // toolbar, which ends the method here.
    QPointer<NativeDrawingToolbar> self(this);
    runNativePanelAction<const QString&>(_inputs.onSelect, toolId);
    if (!self) {
        return;
    }
    // Only the stored text is cleared; the field may still show the old one. That does no harm, as
    // the flyout is hidden now and toggleSection puts in a new field before it opens again.
    _openSection.clear();
    _searchText.clear();
    refresh();
}

void NativeDrawingToolbar::toggleSection(const QString& section)
{
    // Clicking the open section yields an empty name, which means closed; another section replaces
    // the open one directly, without a closed state in between.
    _openSection = _openSection == section ? QString() : section;
    _searchText.clear();
    if (!_openSection.isEmpty()) {
        // Must run before refresh, which styles the current field and fills the list by the key
        // that newSearchField has just emptied.
        newSearchField();
    }
    refresh();
}

// Builds the new palette first and hands it on only if that worked. An exception from the change
// is logged and the callback does not run, so the preferences stay as they were. There is no
// refresh here: the rail and the stars follow when setInputs brings the new palette.
void NativeDrawingToolbar::passPreferences(const std::function<NativeDrawingPalette()>& change)
{
    std::optional<NativeDrawingPalette> changed;
    try {
        changed = change();
    } catch (const std::exception& error) {
        qWarning("Drawing toolbar preferences were not changed: %s", error.what());
        return;
    }
    // Outside the try block, so that a failure in the callback is not reported as a failed change
    // of preferences.
    runNativePanelAction<const NativeDrawingPalette&>(_inputs.onPreferences, *changed);
}

void NativeDrawingToolbar::paintEvent(QPaintEvent*)
{
    if (!_flyout->isVisible()) {
        return;
    }
    // The flyout's shadow: soft rings below the card, within the input area.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The shadow lies 4 px lower than the card. With the widest ring of 9 px it reaches 13 px
    // below the card, within the 18 px that refresh leaves for it in the mask.
    const QRectF card = QRectF(_flyout->geometry()).translated(0, 4);
    // The rings run from 9 px down to 1 px and lie on top of each other. At the outer edge there
    // is one layer of alpha 6, next to the card there are nine, together about 19 % black, which
    // gives the soft falloff.
    for (int ring = toolbarFlyoutShadow / 2; ring > 0; --ring) {
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(card.adjusted(-ring, -ring, ring, ring), toolbarFlyoutRadius + ring,
                                toolbarFlyoutRadius + ring);
    }
}

void NativeDrawingToolbar::resizeEvent(QResizeEvent*)
{
    // The rail's height, the flyout's place and the mask all derive from the size.
    refresh();
}

// Safe to repeat with nothing changed: the geometry is simply set again and the list keeps its
// rows. The open section is kept while the drawings are hidden, so the flyout returns with them.
void NativeDrawingToolbar::refresh()
{
    if (!_inputs.preferences.showDrawings()) {
        _rail->hide();
        _flyout->hide();
        clearMask();
        // Nothing shows, so nothing may catch the chart's pointer.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        Q_EMIT inputAreaChanged();
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    refreshRail();
    _rail->setGeometry(0, 0, toolbarRailWidth, height());
    _rail->show();
    // Comes before the mask is put together, because the mask depends on whether the flyout shows
    // and where.
    placeFlyout();
    QRegion input(_rail->geometry());
    if (_flyout->isVisible()) {
        // The mask limits painting as well as the pointer, so the card is widened by the shadow's
        // room; with the bare card the shadow would be cut off.
        input += QRegion(_flyout->geometry().adjusted(-toolbarFlyoutShadow, -toolbarFlyoutShadow,
                                                       toolbarFlyoutShadow, toolbarFlyoutShadow));
    }
    setMask(input);
    update();
    // Sent after the mask is set, so that a listener reads the new one. It is sent on each
    // refresh, even if the area stayed the same.
    Q_EMIT inputAreaChanged();
}

void NativeDrawingToolbar::refreshRail()
{
    const QColor ink = nativeDrawingInk(_inputs.dark);
    const QColor surface = nativeDrawingSurface(_inputs.dark);
    // The cast holds because buildRail creates _rail as this very class.
    static_cast<ToolbarRailSurface*>(_rail)->setColors(surface, ink);
    // Whatever inside the rail fills its background fills it with the surface.
    QPalette railPalette = _rail->palette();
    railPalette.setColor(QPalette::Window, surface);
    railPalette.setColor(QPalette::Base, surface);
    railPalette.setColor(QPalette::ButtonText, ink);
    _rail->setPalette(railPalette);
    const NativeDrawingPalette& preferences = _inputs.preferences;
    const QString& selected = _inputs.selectedTool;
    // One entry per rail button, in the order of the add calls in buildRail. Sections light up by
    // the open section and tools by the selected one, so two buttons can be active together. The
    // entries that are plain false belong to zoom, objects and remove, which act once and have no
    // state. A missing entry would compile and read as false, shifting those after it.
    const std::array<bool, 19> active{
        selected == u"cursor",
        _openSection == toolbarSectionName(0),
        _openSection == toolbarSectionName(1),
        _openSection == toolbarSectionName(2),
        _openSection == toolbarSectionName(3),
        _openSection == toolbarSectionName(4),
        _openSection == toolbarSectionName(5),
        _openSection == toolbarSectionName(6),
        _openSection == toolbarSectionName(7),
        selected == u"brush",
        selected == u"text",
        selected == u"measure",
        false,
        preferences.magnet(),
        preferences.stayInDrawingMode(),
        preferences.lockDrawings(),
        preferences.hideDrawings(),
        false,
        false,
    };
    for (qsizetype i = 0; i < _railButtons.size(); ++i) {
        auto* button = static_cast<ToolbarRailButton*>(_railButtons[i]);
        button->setSelected(active[size_t(i)]);
        button->setInk(ink);
    }
    // 15 and 16 are the lock and the eye. Their icons show the present state, next to the active
    // tint.
    _railButtons[15]->setIcon(nativeDrawingControlIcon(preferences.lockDrawings() ? NativeDrawingControlIcon::lockClosed
                                                                                  : NativeDrawingControlIcon::lockOpen));
    _railButtons[16]->setIcon(nativeDrawingControlIcon(preferences.hideDrawings() ? NativeDrawingControlIcon::eyeOff
                                                                                  : NativeDrawingControlIcon::eye));
}

void NativeDrawingToolbar::placeFlyout()
{
    // No value means that the flyout has no place at this size or state, and it is hidden although
    // a section may be open.
    const std::optional<QRect> place =
        nativeDrawingFlyoutGeometry(size(), _inputs.preferences.showDrawings(), !_openSection.isEmpty());
    if (!place) {
        _flyout->hide();
        return;
    }
    _flyout->setGeometry(*place);
    // The rows are built after the geometry is set and before the card shows, so it never appears
    // with the previous section's list.
    refreshList();
    _flyout->show();
    _flyout->raise();
}

void NativeDrawingToolbar::paintFlyout()
{
    const QColor ink = nativeDrawingInk(_inputs.dark);
    const QColor surface = nativeDrawingSurface(_inputs.dark);
    const QString look = ink.name() + surface.name();
    // Restyling is skipped while the colours are the same. A field fresh from newSearchField has
    // no action yet, so the missing magnifier is what sends a new field through the styling below.
    if (look == _flyoutLook && !_search->actions().isEmpty()) {
        return;
    }
    _flyoutLook = look;
    static_cast<ToolbarFlyoutCard*>(_flyout)->setColors(surface, ink);
    QPalette palette = _flyout->palette();
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::PlaceholderText, toolbarFaded(ink, 0.5));
    _flyout->setPalette(palette);
    // HexArgb puts the alpha first: the light chart's ink at 0.6 becomes #9934374e. The plain
    // name() would drop the alpha and give the full ink.
    const QString faded = QStringLiteral("color: %1;").arg(toolbarFaded(ink, 0.6).name(QColor::HexArgb));
    _count->setStyleSheet(faded);
    _footer->setStyleSheet(faded);
    _search->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; "
                                          "border-radius: 8px; padding: 5px 8px; }")
                               .arg(ink.name(), surface.name(), toolbarFaded(ink, 0.18).name(QColor::HexArgb)));
    // actions() returns a copy of the list, so removing from the field does not disturb the loop.
    // The magnifier is made anew because its icon is drawn in a fixed colour.
    for (QAction* action : _search->actions()) {
        _search->removeAction(action);
        action->deleteLater();
    }
    _search->addAction(nativeDrawingControlQIcon(NativeDrawingControlIcon::magnifier, toolbarFaded(ink, 0.6), 16),
                       QLineEdit::LeadingPosition);
    _close->setColor(ink);
}

void NativeDrawingToolbar::refreshList()
{
    if (_openSection.isEmpty()) {
        return;
    }
    const QColor ink = nativeDrawingInk(_inputs.dark);
    const QColor surface = nativeDrawingSurface(_inputs.dark);
    paintFlyout();
    const QList<const workspace::NativeDrawingTool*> tools = nativeDrawingToolbarTools(_openSection, _searchText);
    // A search lists the tools of every section: the heading says so rather
    // than naming and counting the open section over a list that holds others.
    const QString needle = _searchText.trimmed();
    if (needle.isEmpty()) {
        _title->setText(_openSection);
        _count->setText(QString::number(nativeDrawingSectionTools(_openSection).size()) + QStringLiteral(" tools"));
    } else {
        _title->setText(QStringLiteral("All drawing tools"));
        // The number goes in first, and the last two texts are then filled in together in a single
        // pass, so a search text that itself contains %2 stays as typed.
        _count->setText(QStringLiteral("%1 %2 \u201c%3\u201d")
                            .arg(tools.size())
                            .arg(tools.size() == 1 ? QStringLiteral("tool matches") : QStringLiteral("tools match"),
                                 needle));
    }
    const QList<QString>& favorites = _inputs.preferences.favorites();
    // Four parts split by bars: selected tool, favourites, ink and tool ids, such as
    // cursor|a,b|#34374e|x,y, for two listed tools. Whatever a row shows has to be in here,
    // otherwise a change to it would leave the old rows standing.
    QString key = _inputs.selectedTool + u'|' + favorites.join(u',') + u'|' + ink.name() + u'|';
    for (const workspace::NativeDrawingTool* tool : tools) {
        key += tool->id + u',';
    }
    const bool empty = tools.isEmpty();
    _list->setVisible(!empty);
    _empty->setVisible(empty);
    // The heading, the count and the visibility are already up to date here, as they can change
    // while the rows do not.
    if (key == _listKey) {
        return;
    }
    // The same tools (a star or a selection changed) keep their scroll place.
    const bool sameTools = key.section(u'|', 3) == _listKey.section(u'|', 3);
    _listKey = key;

    auto* content = new QWidget;
    // An opaque list moves its pixels when scrolled instead of repainting rows.
    content->setAutoFillBackground(true);
    QPalette contentPalette = content->palette();
    contentPalette.setColor(QPalette::Window, surface);
    content->setPalette(contentPalette);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const workspace::NativeDrawingTool* tool : tools) {
        // The id is copied into the row's callbacks, so they do not depend on the local tool list.
        const QString id = tool->id.toString();
        auto* row = new NativeDrawingToolRow(
            *tool, id == _inputs.selectedTool, favorites.contains(id), ink, [this, id] { select(id); },
            [this, id] { passPreferences([this, id] { return nativeDrawingPaletteWithStar(_inputs.preferences, id); }); },
            content);
        // With 2 px spacing, ten rows take 10 * 36 + 9 * 2 = 378 px. The fixed height also makes a
        // kept scroll value point at the same row after a rebuild.
        row->setFixedHeight(36);
        column->addWidget(row);
    }
    column->addStretch(1);
    // Read before the content is exchanged, since the new content starts at the top.
    const int scrolled = sameTools ? _list->verticalScrollBar()->value() : 0;
    // The old rows may be running the click that led here.
    if (QWidget* old = _list->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _list->setWidget(content);
    _list->verticalScrollBar()->setValue(scrolled);
}

} // namespace velk::ui

#include "moc_native_drawing_toolbar.cpp"
