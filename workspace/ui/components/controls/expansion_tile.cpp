/*
 * Builds a header that opens and closes an area of child widgets below it, and keeps that state in
 * step with an optional controller. A click or key on the header, or a signal from the controller,
 * ends in the tile's setExpanded, which shows or hides the area, swaps the chevron and tells the
 * controller and listeners. Both setters return early when the value is unchanged, which stops the
 * two from calling each other forever. Storage buckets are found by walking up the parents from a
 * widget.
 */
#include "workspace/ui/components/controls/expansion_tile.h"

#include "workspace/ui/theme/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

constexpr char32_t chevronDown = 57453;
constexpr char32_t chevronUp = 57456;

} // namespace

// ---- PageStorageBucket -------------------------------------------------------

PageStorageBucket::PageStorageBucket(QWidget* host) : QObject(host) {}

PageStorageBucket* PageStorageBucket::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Only direct children count, so a bucket deeper in a neighbouring branch is not picked
        // up; the nearest ancestor with one wins, starting with the widget itself.
        if (auto* bucket = w->findChild<PageStorageBucket*>(QString(), Qt::FindDirectChildrenOnly))
            return bucket;
    }
    return nullptr;
}

// ---- ExpansionController -----------------------------------------------------

void ExpansionController::setExpanded(bool expanded)
{
    if (expanded == _expanded)
        return;
    // Stored before the signal, so a listener that calls back with the same value stops at the
    // check above.
    _expanded = expanded;
    Q_EMIT expansionChanged(expanded);
}

// ---- VelkExpansionTile -------------------------------------------------------


// The tile's header: pressed with the mouse, Space or Enter.
class VelkExpansionTile::Header final : public QWidget {
public:
    explicit Header(VelkExpansionTile* tile) : QWidget(tile), _tile(tile)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt send the hover events that event() turns into repaints.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the header and released outside does not toggle.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _tile->toggle();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            _tile->toggle();
        else
            QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = themeOf(this).ink();
        ink.setAlphaF(0.04);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), themeOf(this).listTile.radius, themeOf(this).listTile.radius);
        painter.fillPath(path, ink);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }

private:
    VelkExpansionTile* _tile;
};

VelkExpansionTile::VelkExpansionTile(QWidget* title, QList<QWidget*> children,
                                     const VelkExpansionTileOptions& options, QWidget* parent)
    : ThemedWidget(parent), _options(options)
{
    if (!options.key.isEmpty())
        setObjectName(options.key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _header = new Header(this);
    // A floor, not a fixed height: the Fixed policy holds the header at its size hint, so a tall
    // title or subtitle still makes it grow.
    _header->setMinimumHeight(options.dense ? denseHeight : standardHeight);
    _header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _tileBucket = new PageStorageBucket(_header);
    auto* headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(options.tilePadding.value_or(QMargins(16, 0, 16, 0)));
    headerRow->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (title)
        texts->addWidget(title);
    if (options.subtitle)
        texts->addWidget(options.subtitle);
    headerRow->addLayout(texts, 1);
    headerRow->setAlignment(texts, Qt::AlignVCenter);
    _chevron = new IconGlyph(chevronDown, 20, {}, _header);
    headerRow->addWidget(_chevron, 0, Qt::AlignVCenter);
    column->addWidget(_header);

    _childrenArea = new QWidget(this);
    // A lookup from a child stops at this bucket, before it reaches the header's or the page's.
    _childrenBucket = new PageStorageBucket(_childrenArea);
    _childrenLayout = new QVBoxLayout(_childrenArea);
    _childrenLayout->setContentsMargins(options.childrenPadding.value_or(QMargins()));
    _childrenLayout->setSpacing(0);
    column->addWidget(_childrenArea);
    setChildren(std::move(children));

    bool expanded = options.initiallyExpanded;
    if (_tileBucket->contains(storageKey))
        expanded = _tileBucket->read(storageKey).toBool();
    // Open wins when the two disagree: a start of true expands a closed controller, while a start
    // of false gives way to an open one.
    if (options.controller) {
        if (options.controller->isExpanded() != expanded) {
            if (expanded)
                options.controller->expand();
            else
                expanded = options.controller->isExpanded();
        }
        // Connected only now, so that a change made just above does not reach the tile before its
        // starting state is set.
        connect(options.controller, &ExpansionController::expansionChanged, this,
                &VelkExpansionTile::setExpanded);
    }
    // The opposite value gets the call past the early return in setExpanded, so the area, chevron
    // and bucket are set even for a tile that starts closed.
    _expanded = !expanded;
    setExpanded(expanded);
    applyTheme();
}

QWidget* VelkExpansionTile::header() const { return _header; }

void VelkExpansionTile::setChildren(QList<QWidget*> children)
{
    // The tile owns its children. One already destroyed elsewhere reads as null here, and deleting
    // null does nothing. The new list must not hold a current child, as it would be deleted before
    // being added again.
    for (const QPointer<QWidget>& old : std::as_const(_children))
        delete old.data();
    _children.clear();
    for (QWidget* child : children) {
        if (!child)
            continue;
        _childrenLayout->addWidget(child);
        _children.append(child);
    }
}

void VelkExpansionTile::setExpanded(bool expanded)
{
    if (expanded == _expanded)
        return;
    // Must come before the controller is told: its signal leads straight back here and has to find
    // the new value.
    _expanded = expanded;
    _tileBucket->write(storageKey, expanded);
    _childrenArea->setVisible(expanded);
    _chevron->setCodePoint(expanded ? chevronUp : chevronDown);
    if (_options.controller)
        _options.controller->setExpanded(expanded);
    Q_EMIT expansionChanged(expanded);
}

void VelkExpansionTile::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _chevron->setColour(_expanded ? theme.scheme.primary : theme.muted());
    // The title and subtitle take the theme's ink from the header unless
    // they carry a colour of their own: a tile in a window of its own (a
    // sheet) would otherwise inherit the application's light palette.
    QPalette palette = _header->palette();
    palette.setColor(QPalette::WindowText, theme.ink());
    palette.setColor(QPalette::Text, theme.ink());
    _header->setPalette(palette);
}

} // namespace velk::ui

#include "moc_expansion_tile.cpp"
