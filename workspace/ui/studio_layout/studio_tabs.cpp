/*
 * Draws a row of tabs that scrolls sideways and reports clicks by index. StudioTabs builds one
 * StudioTab for each label and sets the selected flag at construction; a click runs the owner's
 * callback and leaves that flag as it was. Each tab measures and paints itself with the same theme
 * font. The first tab also registers an accessibility factory, through which Qt learns a tab's
 * role, name and selected state.
 */
#include "workspace/ui/studio_layout/studio_tabs.h"

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <mutex>

namespace velk::ui {

namespace {

constexpr int tabPaddingX = 14;
constexpr int tabPaddingY = 10;
constexpr int underline = 2;

// Tells assistive technology which tab is the selected one.
class StudioTabAccessible final : public QAccessibleWidget {
public:
    explicit StudioTabAccessible(StudioTab* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // The cast holds because the constructor accepts only a StudioTab.
        state.selected = static_cast<const StudioTab*>(widget())->isSelected();
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const StudioTab*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* studioTabAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(StudioTab::staticMetaObject.className())) {
        if (auto* tab = qobject_cast<StudioTab*>(object))
            return new StudioTabAccessible(tab);
    }
    // A null result lets Qt go on to other factories for objects that are not tabs.
    return nullptr;
}

void installStudioTabAccessibility()
{
    // Each tab's constructor comes here, but the factory is registered once for the process, even
    // if threads race.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(studioTabAccessibleFactory); });
}

} // namespace

StudioTab::StudioTab(const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), _selected(selected)
{
    installStudioTabAccessibility();
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont StudioTab::labelFont() const
{
    // The selected label is bolder and so usually wider; sizeHint() and paintEvent() share this
    // font so that the text fits its measured box.
    return velkFont(themeOf(this), 12, _selected ? 700 : 500);
}

QSize StudioTab::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // A label 50 px wide and 15 px high gives a tab of 78 by 37: 14 px at each side, 10 px above
    // and below, and 2 px for the line.
    return {metrics.horizontalAdvance(text()) + 2 * tabPaddingX, metrics.height() + 2 * tabPaddingY + underline};
}

void StudioTab::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    const QColor blue = velkTone(theme, accent::blue);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The hover and press tint stops above the underline strip, which stays free for the selected
    // line.
    if (isDown() || (underMouse() && isEnabled()))
        painter.fillRect(rect().adjusted(0, 0, 0, -underline), withAlpha(theme.ink(), isDown() ? 0.08 : 0.04));
    painter.setFont(labelFont());
    painter.setPen(_selected ? blue : theme.scheme.onSurfaceVariant);
    painter.drawText(rect().adjusted(tabPaddingX, 0, -tabPaddingX, -underline), Qt::AlignCenter, text());
    if (_selected)
        painter.fillRect(QRect(0, height() - underline, width(), underline), blue);
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(blue, 0.6), 1, Qt::DotLine));
        // drawRect() paints its outline one pixel beyond the rectangle's width and height, so the
        // right and bottom edges are drawn in further to stay inside the tab and above the
        // underline.
        painter.drawRect(rect().adjusted(1, 1, -2, -underline - 1));
    }
}

void StudioTab::changeEvent(QEvent* event)
{
    // The size hint depends on the font, so the layout has to ask for it again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

StudioTabs::StudioTabs(const QStringList& labels, int selected, std::function<void(int)> changed, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("studio-tabs"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A narrow page scrolls the row sideways (wheel, keyboard focus) without
    // a bar that would take the tabs' height.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The click handlers share one copy of the callback; an empty one is skipped when a tab is
    // clicked.
    auto shared = std::make_shared<std::function<void(int)>>(std::move(changed));
    for (int index = 0; index < labels.size(); ++index) {
        auto* tab = new StudioTab(labels[index], index == selected, row);
        tab->setObjectName(QStringLiteral("studio-tab-") + QString::number(index));
        connect(tab, &QAbstractButton::clicked, this, [shared, index] {
            if (*shared)
                (*shared)(index);
        });
        layout->addWidget(tab);
        _tabs.append(tab);
        // Pressing a tab that is partly scrolled out brings it fully into view, with no extra
        // margin, before the click is reported.
        connect(tab, &StudioTab::pressed, this, [this, tab] { ensureWidgetVisible(tab, 0, 0); });
    }
    layout->addStretch(1);
    // The scroll area takes ownership of the row and turns on its background fill, so this has to
    // come before the fill is turned off.
    setWidget(row);
    // The scroll area fills what it holds; the row shows the page under it.
    row->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The height is the tallest tab's, so it can be fixed only after the loop has filled the list;
    // without labels it is 0.
    setFixedHeight(sizeHint().height());
}

QSize StudioTabs::sizeHint() const
{
    int height = 0;
    for (const StudioTab* tab : _tabs)
        height = std::max(height, tab->sizeHint().height());
    return {QScrollArea::sizeHint().width(), height};
}

QSize StudioTabs::minimumSizeHint() const
{
    // A minimum width of 0 lets the page become narrower than the tabs, which then scroll.
    return {0, sizeHint().height()};
}

} // namespace velk::ui

#include "moc_studio_tabs.cpp"
