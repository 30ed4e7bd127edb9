/*
 * Builds a page with a bar, holding a back button and a title, above a body that shows one
 * exchangeable page. The back button asks the navigator above to pop, and an event filter keeps
 * its arrow in the current theme's ink. The constructor makes the frame once; setPage() then
 * changes only the body's content.
 */
#include "workspace/ui/components/titled_page.h"

#include "workspace/ui/components/cards.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

void paintBackArrow(QToolButton* back) { back->setIcon(glyphIcon(icons::chevronLeft, themeOf(back).ink())); }

// Repaints the arrow when a palette or style change brings another theme. It must be installed on
// a QToolButton only, because the filter casts without checking.
class BackArrowPainter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            auto* back = static_cast<QToolButton*>(watched);
            // Themes are told apart by address. The check saves making the icon anew for changes
            // within one theme; the first such event repaints in any case, as nothing is recorded
            // yet.
            if (_painted != &themeOf(back)) {
                _painted = &themeOf(back);
                paintBackArrow(back);
            }
        }
        return false;
    }

private:
    const VelkTheme* _painted = nullptr;
};

} // namespace

TitledPage::TitledPage(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titled-page"));
    setProperty(pageAppBarProperty, true);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titled-page-app-bar"));
    bar->setFixedHeight(themeOf(parent).appBar.toolbarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(4);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("titled-page-back"));
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    // The arrow is drawn in the theme's ink, again whenever a theme reaches
    // it: a palette read while the page is made is still the application's.
    paintBackArrow(back);
    back->installEventFilter(new BackArrowPainter(back));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        // Looked up at the click, since the page may be placed under a navigator only after it was
        // made; without one the click does nothing.
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    row->addWidget(back);
    _title = new QLabel(title, bar);
    _title->setObjectName(QStringLiteral("titled-page-title"));
    _title->setTextFormat(Qt::PlainText);
    setTextRole(_title, TextRole::appBarTitle);
    row->addWidget(_title, 1);
    column->addWidget(bar);
    _body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // The stretch gives the body all the height that the fixed bar leaves.
    column->addWidget(_body, 1);
}

void TitledPage::setPage(QWidget* page)
{
    // Deleted from the event loop and not at once, so a handler of the old page may itself call
    // setPage(). Null just clears the body.
    if (_page)
        _page->deleteLater();
    _page = page;
    if (page) {
        page->setParent(_body);
        _body->layout()->addWidget(page);
        // Changing the parent hides a widget, so the page has to be shown again.
        page->show();
    }
}

QString TitledPage::title() const { return _title->text(); }

} // namespace velk::ui

#include "moc_titled_page.cpp"
