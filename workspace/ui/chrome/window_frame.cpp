/*
 * Arranges the title bar, the application's content and bars laid over the top edge. `WindowFrame`
 * holds the title bar and child in a column and keeps overlay bars outside that layout, placing
 * them by hand. `WindowBarOverride` sits deeper in the tree, builds a bar and hands it to the
 * outermost frame, then mirrors its own visibility and theme onto it. Both rebuild on
 * `customChanged`.
 */
#include "workspace/ui/chrome/window_frame.h"

#include "workspace/ui/chrome/window_title_bar.h"
#include "workspace/ui/theme/focus_mark.h"
#include "workspace/ui/theme/theme.h"

#include <QChildEvent>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

QVBoxLayout* fillingLayout(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

// ---------------------------------------------------------------- WindowFrame

WindowFrame::WindowFrame(VelkWindow* window, QWidget* child, QWidget* parent) : QWidget(parent), _window(window)
{
    // The layout must exist first: `setChild` and `rebuild` add to it through an unchecked cast.
    fillingLayout(this);
    setChild(child);
    if (_window) {
        connect(_window, &VelkWindow::customChanged, this, &WindowFrame::rebuild);
    }
    rebuild();
}

void WindowFrame::setChild(QWidget* child)
{
    if (child == _child) {
        return;
    }
    delete _child;
    _child = child;
    if (child != nullptr) {
        static_cast<QVBoxLayout*>(layout())->addWidget(child, 1);
    }
    placeTopBars();
}

void WindowFrame::rebuild()
{
    const bool custom = _window && _window->custom();
    if (custom && _titleBar == nullptr) {
        // The child stays where it is: only the bar joins the column above it.
        _titleBar = new WindowTitleBar(_window, this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, _titleBar);
        placeTopBars();
    }
    if (_titleBar != nullptr) {
        // Once built, the title bar is hidden rather than deleted.
        _titleBar->setVisible(custom);
    }
}

void WindowFrame::addTopBar(QWidget* bar)
{
    if (bar == nullptr) {
        return;
    }
    // Dropping an earlier entry first means a bar added twice is listed once, at the end, and so
    // on top.
    removeTopBar(bar);
    if (bar->parentWidget() != this) {
        bar->setParent(this);
    }
    _topBars.append(bar);
    placeTopBars();
}

void WindowFrame::removeTopBar(QWidget* bar)
{
    _topBars.removeAll(bar);
}

QList<QWidget*> WindowFrame::topBars() const
{
    QList<QWidget*> bars;
    for (const QPointer<QWidget>& bar : _topBars) {
        if (bar && bar->parentWidget() == this) {
            bars.append(bar);
        }
    }
    return bars;
}

void WindowFrame::placeTopBars()
{
    // Bars deleted or moved to another parent drop out here, so the loop below can use each
    // pointer unchecked. Raising in list order leaves the last bar highest.
    _topBars.removeIf([this](const QPointer<QWidget>& bar) { return !bar || bar->parentWidget() != this; });
    QList<QWidget*> parts{_titleBar};
    for (const QPointer<QWidget>& bar : _topBars) {
        bar->setGeometry(0, 0, width(), WindowTitleBar::barHeight);
        bar->raise();
        parts.append(bar);
    }
    // Tab starts at the bars over the window's top, though they joined it last.
    parts.append(_child);
    setTabParts(this, parts);
}

WindowFrame* WindowFrame::outermost(const QWidget* widget)
{
    WindowFrame* found = nullptr;
    // The walk goes on to the root instead of stopping at the first match: with a frame inside
    // another frame, the outer one wins.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<WindowFrame*>(const_cast<QWidget*>(w))) {
            found = frame;
        }
    }
    return found;
}

void WindowFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeTopBars();
}

void WindowFrame::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // A child moved to another parent is still alive, so its QPointer would not clear by itself;
    // without this, `setChild` would delete a widget that now belongs elsewhere.
    if (event->removed() && event->child() == _child) {
        _child = nullptr;
    }
}

// ---------------------------------------------------------- WindowBarOverride

WindowBarOverride::WindowBarOverride(VelkWindow* window, BarBuilder bar, QWidget* child, QWidget* parent)
    : QWidget(parent), _window(window), _builder(std::move(bar)), _child(child)
{
    fillingLayout(this);
    if (child != nullptr) {
        layout()->addWidget(child);
    }
    if (_window) {
        connect(_window, &VelkWindow::customChanged, this, &WindowBarOverride::rebuild);
    }
}

WindowBarOverride::~WindowBarOverride()
{
    // The bar is usually a child of the frame, not of this widget, so it would outlive the
    // override. If the frame went first, the pointer is already null.
    delete _bar;
}

bool WindowBarOverride::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        rebuild();
        break;
    case QEvent::Resize:
        placeOwnBar();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // Under the frame the bar does not inherit this widget's look, so the theme is applied
        // again by hand.
        if (_bar) {
            applyVelkTheme(_bar, themeOf(this));
        }
        break;
    default:
        break;
    }
    return handled;
}

void WindowBarOverride::rebuild()
{
    const bool custom = _window && _window->custom();
    if (!custom) {
        delete _bar;
        _frame = nullptr;
        return;
    }
    if (!_bar && _builder) {
        _bar = _builder(this);
        if (_bar) {
            applyVelkTheme(_bar, themeOf(this));
        }
    }
    if (!_bar) {
        return;
    }
    WindowFrame* frame = WindowFrame::outermost(this);
    if (frame != nullptr) {
        // Adding again without need would lift this bar over bars added after it.
        if (frame != _frame || _bar->parentWidget() != frame) {
            frame->addTopBar(_bar);
        }
    } else if (_bar->parentWidget() != this) {
        // Outside any frame the override is its own top layer.
        _bar->setParent(this);
    }
    _frame = frame;
    if (frame == nullptr) {
        placeOwnBar();
    }
    // Comes after any reparenting, because `setParent` hides a widget.
    _bar->setVisible(isVisible());
}

void WindowBarOverride::placeOwnBar()
{
    if (_bar && _bar->parentWidget() == this) {
        _bar->setGeometry(0, 0, width(), WindowTitleBar::barHeight);
        _bar->raise();
    }
}

} // namespace velk::ui

#include "moc_window_frame.cpp"
