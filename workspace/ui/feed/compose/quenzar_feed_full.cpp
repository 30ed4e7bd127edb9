/*
 * Builds the frame around a full-screen feed view and carries its result back to the caller.
 * openFeedFull pushes a route on the root navigator and waits; the page stacks header, body and
 * optional footer, and finish pops the route with a value, which completes the wait. Close and a
 * bare Esc both go through dismiss, which does nothing while the page is busy, whereas finish
 * itself ignores the busy state. The dividers are kept in a list so that a theme change can colour
 * them again.
 */
#include "workspace/ui/feed/compose/quenzar_feed_full.h"

#include "workspace/ui/components/layouts/centred_column.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace velk::ui {

namespace {

// A centred strip at most `maxWidth` wide holding `child`.
QWidget* fullCentred(QWidget* child, QMargins margins, QWidget* parent)
{
    auto* column = new CentredColumn(FeedFullPage::maxWidth, margins, 0, parent);
    // The column takes the child over, so the child lives and dies with the page and the caller
    // must not delete it.
    child->setParent(column);
    column->column()->addWidget(child);
    return column;
}

} // namespace

FeedFullPage::FeedFullPage(Parts parts, QWidget* parent) : ThemedWidget(parent), _busy(parts.busy)
{
    // The page itself must accept focus: showEvent gives it the focus so that keyPressEvent hears
    // Esc before anything inside was clicked.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("feed-full-bar"));
    bar->setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _close = new QPushButton(bar);
    _close->setObjectName(QStringLiteral("feed-full-close"));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setAccessibleName(QStringLiteral("Close"));
    _close->setFlat(true);
    _close->setFixedSize(36, 36);
    _close->setIconSize(QSize(20, 20));
    connect(_close, &QPushButton::clicked, this, &FeedFullPage::dismiss);
    row->addWidget(_close);
    if (parts.heading) {
        row->addWidget(parts.heading, 1);
    } else {
        auto* title = new ElidedText(parts.title, bar);
        title->setObjectName(QStringLiteral("feed-full-title"));
        title->setFont(velkFont(themeOf(this), 17, 700));
        row->addWidget(title, 1);
    }
    if (parts.action)
        row->addWidget(parts.action);
    page->addWidget(fullCentred(bar, QMargins(8, 0, 12, 0), this));

    // Each divider joins _rules here and gets its colour later, from the applyTheme call that ends
    // the constructor.
    const auto rule = [this, page] {
        auto* line = new QWidget(this);
        line->setFixedHeight(1);
        line->setAttribute(Qt::WA_StyledBackground);
        _rules << line;
        page->addWidget(line);
    };
    rule();

    QWidget* body = parts.body ? parts.body : new QWidget;
    if (parts.scroll) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("feed-full-scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"
                                             " QScrollArea > QWidget > QWidget { background: transparent; }"));
        scroll->setWidget(fullCentred(body, QMargins(16, 16, 16, 28), scroll));
        page->addWidget(scroll, 1);
    } else {
        body->setParent(this);
        page->addWidget(body, 1);
    }
    if (parts.footer) {
        rule();
        page->addWidget(fullCentred(parts.footer, QMargins(), this));
    }
    // Both calls use _close, and applyTheme also colours the dividers, so they come after the
    // whole page is built.
    setBusy(_busy);
    applyTheme();
}

void FeedFullPage::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    // Style sheets write the namespace separator :: as two hyphens. Naming the class keeps this
    // background off the child widgets.
    setStyleSheet(QStringLiteral("velk--ui--FeedFullPage { background: %1; }")
                      .arg(theme.scheme.surface.name(QColor::HexArgb)));
    for (QWidget* line : std::as_const(_rules))
        line->setStyleSheet(QStringLiteral("background: %1;").arg(colours.line.name(QColor::HexArgb)));
    _close->setIcon(glyphIcon(icons::x, colours.ink));
    // There is no such title when the caller supplied its own heading.
    if (auto* title = findChild<ElidedText*>(QStringLiteral("feed-full-title")))
        title->setColour(colours.ink);
}

void FeedFullPage::setBusy(bool busy)
{
    _busy = busy;
    _close->setEnabled(!busy);
}

void FeedFullPage::dismiss()
{
    if (!_busy)
        finish();
}

// Works while busy too, so code that has just completed its work can leave with a result without
// clearing the busy state first.
void FeedFullPage::finish(const QVariant& result)
{
    popRouteOf(this, result);
}

void FeedFullPage::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Esc closes: with a modifier it may mean something else.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        dismiss();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

// A field in the body that already asked for the focus keeps it; otherwise the page takes it.
void FeedFullPage::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // Esc works at once, before the member clicks into the page.
    if (!focusWidget() || !isAncestorOf(focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

QCoro::Task<QVariant> openFeedFull(QWidget* context, std::function<QWidget*(QWidget* parent)> builder)
{
    Navigator* navigator = Navigator::rootOf(context);
    // Without a navigator the builder is never run, and the caller gets the same empty result as
    // from a page closed with Esc.
    if (!navigator)
        co_return QVariant();
    Route* route = navigator->push(workspaceFullRoute(context, std::move(builder)));
    co_return co_await routeResult(route);
}

} // namespace velk::ui

#include "moc_quenzar_feed_full.cpp"
