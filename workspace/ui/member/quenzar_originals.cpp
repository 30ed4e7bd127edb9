/*
 * Builds a scrolling page of cards that lead to other workspace screens. The constructor makes the
 * whole page once from two flags: `embedded` puts the title inside the scrolled list instead of in
 * an app bar with a Back button, and indicator mode leaves out the strategy card. Clicks on cards
 * and strategy buttons go through open(), which needs a living store, while Back goes to the
 * enclosing navigator. A second page wraps the same widget with fixed arguments.
 */
#include "workspace/ui/member/quenzar_originals.h"

#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// One flat button serves as the whole card: the button takes the click, and the labels and glyphs
// laid out inside it are only its picture.
QPushButton* indicatorCard(const QString& name, QWidget* parent)
{
    auto* card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("originals-indicator"));
    card->setProperty("indicator", name);
    card->setAccessibleName(name);
    card->setCursor(Qt::PointingHandCursor);
    card->setFlat(true);
    // A push button takes its size hint from its own text and icon, not from a layout put inside
    // it, so the room for two lines of text is set here.
    card->setMinimumHeight(64);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new IconGlyph(icons::candlestickChart, 22, accent::blue, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(name, card);
    // Shows the name as written; by default a label guesses whether its text is rich text.
    title->setTextFormat(Qt::PlainText);
    setTextRole(title, TextRole::titleSmall);
    texts->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Chart visibility and settings controls"), card);
    setTextRole(subtitle, TextRole::bodySmall);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    row->addWidget(new IconGlyph(icons::chevronRight, 18, QColor(), card));
    // Lets the pointer pass through labels and glyphs, so that the card reacts as one surface.
    // This has to come after the last child is made, because findChildren() sees only those that
    // exist by then.
    for (QWidget* child : card->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return card;
}

} // namespace

// The flags hold for the page's lifetime, since no widget is added or removed after construction;
// another mode needs a new page.
QuenzarOriginals::QuenzarOriginals(workspace::VelkStore* store, QWidget* injected, bool indicatorMode, bool embedded,
                                   QWidget* parent)
    : QWidget(parent), _store(store), _indicatorMode(indicatorMode)
{
    setObjectName(QStringLiteral("quenzar-originals"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    if (!embedded) {
        setProperty(pageAppBarProperty, true);
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("originals-app-bar"));
        bar->setFixedHeight(themeOf(this).appBar.toolbarHeight);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 0, 16, 0);
        auto* back = new QToolButton(bar);
        back->setObjectName(QStringLiteral("originals-back"));
        back->setToolTip(QStringLiteral("Back"));
        back->setIcon(glyphIcon(icons::chevronLeft, palette().color(QPalette::ButtonText)));
        back->setAutoRaise(true);
        // The navigator is looked up at the click and not while building, when the page may not
        // yet sit inside one. Without a navigator the click does nothing.
        connect(back, &QToolButton::clicked, this, [this] {
            if (Navigator* navigator = Navigator::of(this))
                navigator->pop();
        });
        row->addWidget(back);
        _appBarTitle = new QLabel(pageTitle(), bar);
        _appBarTitle->setObjectName(QStringLiteral("originals-title"));
        setTextRole(_appBarTitle, TextRole::appBarTitle);
        row->addWidget(_appBarTitle, 1);
        root->addWidget(bar);
    }

    // Made without a parent: the scroll area takes it over at the end of the constructor and then
    // owns it with all the cards.
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(12);
    if (embedded) {
        _heading = new QLabel(pageTitle(), list);
        _heading->setObjectName(QStringLiteral("originals-heading"));
        setTextRole(_heading, TextRole::headlineSmall);
        column->addWidget(_heading);
    }
    auto* intro = new QLabel(indicatorMode ? QStringLiteral("Add or remove an indicator. Its eye hides the visual; "
                                                            "settings customize the chart.")
                                           : QStringLiteral("Your original indicators and Tessary for Life."),
                             list);
    intro->setObjectName(QStringLiteral("originals-intro"));
    intro->setWordWrap(true);
    column->addWidget(intro);
    // The given view becomes a child of the list and is destroyed with it, so the caller must not
    // delete it later on its own account. indicatorCards() stays empty in this case.
    if (injected) {
        injected->setParent(list);
        column->addWidget(injected);
    } else {
        for (const QString& name : {originals::conceptIndicator, originals::orderFlowIndicator}) {
            QPushButton* card = indicatorCard(name, list);
            // Both cards open the same screen; the name of the clicked indicator is not passed on.
            connect(card, &QPushButton::clicked, this,
                    [this] { open(QStringLiteral("Terminal"), QStringLiteral("/app/terminal")); });
            column->addWidget(new GlassCard(card, GlassCardOptions{.padding = QMargins(2, 2, 2, 2)}, list));
            _cards << card;
        }
    }
    // In indicator mode this block is skipped and strategyCard(), rulesButton() and setupButton()
    // return null, so callers have to check them.
    if (!indicatorMode) {
        auto* body = new QWidget;
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(10);
        auto* title = new QLabel(originals::strategyTitle, body);
        setTextRole(title, TextRole::titleMedium);
        bodyColumn->addWidget(title);
        auto* text = new QLabel(QStringLiteral("Review rules and historical results, then prepare the selected account. "
                                               "Starting automated trading requires a separate risk review."),
                                body);
        text->setWordWrap(true);
        bodyColumn->addWidget(text);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        _rules = new QPushButton(QStringLiteral("Rules & backtest"), body);
        _rules->setObjectName(QStringLiteral("originals-rules"));
        setButtonKind(_rules, ButtonKind::outlined);
        connect(_rules, &QPushButton::clicked, this,
                [this] { open(originals::researchScreen, QStringLiteral("/app/strategy")); });
        _setup = new QPushButton(QStringLiteral("Account setup"), body);
        _setup->setObjectName(QStringLiteral("originals-setup"));
        setButtonKind(_setup, ButtonKind::filled);
        connect(_setup, &QPushButton::clicked, this,
                [this] { open(QStringLiteral("Trading Bots"), QStringLiteral("/app/bots?bot=tessary")); });
        buttons->addWidget(_rules);
        buttons->addWidget(_setup);
        // Takes up the spare width, so that the two buttons keep their own size at the leading
        // edge.
        buttons->addStretch(1);
        bodyColumn->addLayout(buttons);
        GlassCardOptions options;
        options.key = QStringLiteral("originals-strategy");
        auto* card = new GlassCard(body, options, list);
        _strategy = card;
        column->addWidget(card);
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading its
    // cards.
    column->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the width of the viewport, which lets the wrapped texts break to fit it;
    // otherwise it would keep the size of its own hint.
    scroll->setWidgetResizable(true);
    // Set last, once the list has its layout: a layout given to the widget after this call would
    // not make it show.
    scroll->setWidget(list);
    root->addWidget(scroll, 1);
}

// The constructor calls this for the app bar or the heading, so it may rely only on what the
// initialiser list has already set.
QString QuenzarOriginals::pageTitle() const
{
    return _indicatorMode ? QStringLiteral("Indicators") : QStringLiteral("Quenzar originals");
}

void QuenzarOriginals::open(const QString& title, const QString& path)
{
    // The guarded pointer is null when no store was given and also once the store has been
    // destroyed, so a late click is dropped.
    if (!_store)
        return;
    // The result is not used: the click handler neither waits for the screen nor reacts to how the
    // opening went.
    auto opening = openWorkspace(this, *_store, title, path);
    Q_UNUSED(opening);
}

// With these arguments the inner page has both indicator cards and the strategy card, and
// `embedded` alone decides between app bar and heading.
VelkAssistantPage::VelkAssistantPage(workspace::VelkStore* store, bool embedded, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("velk-assistant"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _originals = new QuenzarOriginals(store, nullptr, false, embedded, this);
    column->addWidget(_originals);
}

} // namespace velk::ui

#include "moc_quenzar_originals.cpp"
