/*
 * Shows the chart's drawings as rows and reports the one tapped. The callbacks in the inputs are
 * the source of truth: a refresh reads the rows from them and rebuilds the line widgets, and a
 * click on a row's button calls its toggle and then refreshes. A drawing's id is stored on its
 * line as a dynamic property, which both the event filter and the button lookups use to tell which
 * drawing a widget stands for.
 */
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_objects_list.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// Set on the row lines alone, so a watched object without it is not a row.
const char* const objectsListRowIdProperty = "nativeChartObjectId";

// The text doubles as tooltip and accessible name, and names what a click will do rather than the
// present state: a visible drawing gets "Hide drawing".
QToolButton* objectsListButton(QWidget* parent, const QString& text, const QString& objectName)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumSize(40, 40);
    return button;
}

} // namespace

// The layout is built on the rows box, so the box must be initialised first; the order of the
// member declarations ensures that. The box starts without a parent and is owned by the scroll
// area once setWidget takes it.
NativeChartObjectsList::NativeChartObjectsList(NativeChartObjectsInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _empty(new QLabel(QStringLiteral("No drawings yet. Choose a tool to begin."), this))
    , _rowsBox(new QWidget)
    , _rowsLayout(new QVBoxLayout(_rowsBox))
{
    setObjectName(QStringLiteral("native-chart-objects"));
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Chart objects"), this);
    title->setObjectName(QStringLiteral("native-chart-objects-title"));
    QFont heading = title->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.25);
    title->setFont(heading);
    column->addWidget(title);
    _empty->setObjectName(QStringLiteral("native-chart-objects-empty"));
    _empty->setWordWrap(true);
    column->addWidget(_empty);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("native-chart-objects-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(2);
    scroll->setWidget(_rowsBox);
    column->addWidget(scroll, 1);
    refresh();
}

// Rebuilds the whole list instead of patching it, so a toggle may change, add or remove rows
// freely. Without a rows callback the list is empty and shows its hint.
void NativeChartObjectsList::refresh()
{
    _rows = _inputs.rows ? _inputs.rows() : QList<NativeChartObjectRow>();
    // Takes the trailing stretch out as well, which has no widget. Two rows leave three items to
    // remove; a stretch left behind would pile up above the new rows.
    while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // This often runs inside the click of a button on the very line being removed, so
            // deletion has to wait for the event loop. Hiding takes the line off the screen until
            // then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _empty->setVisible(_rows.isEmpty());
    for (const NativeChartObjectRow& row : _rows) {
        auto* line = new QWidget(_rowsBox);
        line->setObjectName(QStringLiteral("native-chart-object-row"));
        line->setProperty(objectsListRowIdProperty, row.id);
        line->setCursor(Qt::PointingHandCursor);
        line->installEventFilter(this);
        auto* layout = new QHBoxLayout(line);
        // The click handlers keep their own copy of the id, because refresh replaces the row list
        // while they are still running.
        const QString id = row.id;
        QToolButton* visibility = objectsListButton(
            line, row.visible ? QStringLiteral("Hide drawing") : QStringLiteral("Show drawing"),
            QStringLiteral("native-chart-object-visibility"));
        connect(visibility, &QToolButton::clicked, this, [this, id] {
            if (_inputs.toggleVisible) {
                _inputs.toggleVisible(id);
            }
            refresh();
        });
        layout->addWidget(visibility);
        auto* texts = new QVBoxLayout;
        auto* title = new QLabel(row.title, line);
        title->setObjectName(QStringLiteral("native-chart-object-title"));
        auto* status = new QLabel(row.status, line);
        status->setObjectName(QStringLiteral("native-chart-object-status"));
        texts->addWidget(title);
        texts->addWidget(status);
        layout->addLayout(texts, 1);
        QToolButton* lock
            = objectsListButton(line, row.locked ? QStringLiteral("Unlock drawing") : QStringLiteral("Lock drawing"),
                                QStringLiteral("native-chart-object-lock"));
        connect(lock, &QToolButton::clicked, this, [this, id] {
            if (_inputs.toggleLocked) {
                _inputs.toggleLocked(id);
            }
            refresh();
        });
        layout->addWidget(lock);
        _rowsLayout->addWidget(line);
    }
    // Keeps a short list at the top instead of spreading its rows over the full height.
    _rowsLayout->addStretch(1);
}

QToolButton* NativeChartObjectsList::visibilityButton(const QString& id) const
{
    for (QWidget* line : _rowsBox->findChildren<QWidget*>(QStringLiteral("native-chart-object-row"))) {
        // Lines removed by refresh stay children of the box until they are deleted, and may carry
        // the same id. They are hidden, so this test skips them; measuring against the box keeps
        // the result independent of whether the panel is on screen.
        if (line->isVisibleTo(_rowsBox) && line->property(objectsListRowIdProperty).toString() == id) {
            return line->findChild<QToolButton*>(QStringLiteral("native-chart-object-visibility"));
        }
    }
    return nullptr;
}

// Searches as visibilityButton does and returns null when no current row has the id.
QToolButton* NativeChartObjectsList::lockButton(const QString& id) const
{
    for (QWidget* line : _rowsBox->findChildren<QWidget*>(QStringLiteral("native-chart-object-row"))) {
        if (line->isVisibleTo(_rowsBox) && line->property(objectsListRowIdProperty).toString() == id) {
            return line->findChild<QToolButton*>(QStringLiteral("native-chart-object-lock"));
        }
    }
    return nullptr;
}

// Taps and direct callers share this path. The id is passed on without a check that a row has it.
void NativeChartObjectsList::choose(const QString& id)
{
    Q_EMIT chosen(id);
}

// The filter sits on the lines only. A release over a title or status label reaches the line
// because labels ignore it, while the two buttons consume their own releases, so using them does
// not pick the row.
bool NativeChartObjectsList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QVariant id = watched->property(objectsListRowIdProperty);
        if (mouse->button() == Qt::LeftButton && id.isValid()) {
            choose(id.toString());
            // Stops the release here, since the choice has been made; other mouse buttons go on to
            // the default handling.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velk::ui

#include "moc_native_chart_objects_list.cpp"
