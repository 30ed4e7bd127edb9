/*
 * Keeps two views in one layout and shows one at a time: a scrolling set of strategy cards, built
 * once in the constructor, and a research page built anew for each choice. A fixed table supplies
 * the ids, colours and texts of the cards. The button on a card and the back button both go
 * through choose(), which records the current id in _chosen and retires the previous research page
 * before it shows the other view. Resizing only rearranges the existing cards, so _cardRow and
 * _cardList have to be filled before sizeCards() runs.
 */
#include "workspace/ui/research/company_strategy_library.h"

#include "workspace/core/research/page/research_page_state.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/research/research_formats.h"
#include "workspace/ui/theme/icons.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// One row of the card table. The id is passed to choose() and also ends the card's key and the
// button's object name, so it has to be unique among the rows.
struct LibraryStrategy {
    QString id;
    QColor accent;
    QString chip, title, description;
    QStringList facts;
};

// Built on the first call and kept unchanged until the program ends, which lets buildCard() hold a
// pointer to a row. The order of the rows is the order of the cards. The second id comes from
// ResearchPageState, so the card and the page state cannot drift apart on its spelling.
const QList<LibraryStrategy>& libraryStrategies()
{
    static const QList<LibraryStrategy> strategies{
        {QStringLiteral("tessary"), accent::blue, QStringLiteral("Company \u00b7 Default"),
         QStringLiteral("Quenzar Tessary For Life"),
         QStringLiteral("Confirmed order blocks with ZEL momentum, buyer/seller pressure and a timed entry "
                        "confirmation."),
         {QStringLiteral("M5"), QStringLiteral("Delta 800"), QStringLiteral("0.25 ATR"),
          QStringLiteral("2R \u00b7 1%")}},
        {workspace::ResearchPageState::premiumStrategy(), accent::purple, QStringLiteral("Company \u00b7 New"),
         QStringLiteral("Quenzar Premium Strategy"),
         QStringLiteral("Bollinger and RSI reversals with an ATR stop and three take-profit exits."),
         {QStringLiteral("RSI + Bollinger"), QStringLiteral("ATR \u00d7 2"), QStringLiteral("3R final"),
          QStringLiteral("1% research risk")}},
    };
    return strategies;
}

// The strategy's icon on a rounded square of its accent at 12 %.
class LibraryIcon final : public QWidget {
public:
    LibraryIcon(const QColor& colour, QWidget* parent) : QWidget(parent), _colour(colour) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Resolved at each paint instead of being stored, so a repaint picks up the tone that
        // applies at that moment.
        const QColor tone = velkTone(this, _colour);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(box, withAlpha(tone, 0.12));
        paintIcon(painter, QRectF(rect()), research_icon::research, tone, 20);
    }

private:
    QColor _colour;
};

} // namespace

CompanyStrategyLibrary::CompanyStrategyLibrary(workspace::VelkStore& store, ResearchPageOptions options,
                                               QWidget* parent)
    : QWidget(parent), _store(store), _options(std::move(options))
{
    setObjectName(QStringLiteral("company-strategy-library"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildCards());
}

// Builds the cards view, fills _cardRow and _cardList on the way, and returns the scroll area for
// the constructor to place in the page's layout.
QWidget* CompanyStrategyLibrary::buildCards()
{
    _cardsView = new QScrollArea(this);
    _cardsView->setObjectName(QStringLiteral("company-strategy-cards"));
    _cardsView->setFrameShape(QFrame::NoFrame);
    _cardsView->setWidgetResizable(true);
    _cardsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget() below hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(sideInset, 18, sideInset, 24);
    column->setSpacing(14);
    column->addWidget(ResearchFormats::text(QStringLiteral("Quenzar Strategy Velk"), TextRole::headlineSmall, content,
                                            std::nullopt, QFont::Bold));
    column->addWidget(ResearchFormats::text(
        QStringLiteral("Two company strategies. Explore the rules, inspect every setup and test your own dates."),
        TextRole::bodyMedium, content));
    auto* row = new QWidget(content);
    row->setObjectName(QStringLiteral("company-strategy-row"));
    // Side by side the cards share the row's height; stacked each is as tall as it needs.
    _cardRow = new QBoxLayout(QBoxLayout::LeftToRight, row);
    _cardRow->setContentsMargins(0, 0, 0, 0);
    _cardRow->setSpacing(cardGap);
    _cardList.clear();
    for (const LibraryStrategy& strategy : libraryStrategies()) {
        QWidget* card = buildCard(strategy.id);
        // buildCard() makes the card a child of the page; from here on it belongs to the row that
        // lays it out.
        card->setParent(row);
        _cardRow->addWidget(card, 1);
        _cardList.append(card);
    }
    column->addWidget(row);
    column->addWidget(ResearchFormats::text(QStringLiteral("Company indicators are optional in Terminal \u2192 "
                                                           "Indicators. They remain off until you add them."),
                                            TextRole::bodySmall, content, QColor::fromRgba(0xFF7184A4)));
    column->addStretch(1);
    // setWidget() turns on the background fill of the widget it is given, so the fill can only be
    // switched off after this call.
    _cardsView->setWidget(content);
    // The page shows the workspace's background, as the research page does.
    content->setAutoFillBackground(false);
    _cardsView->viewport()->setAutoFillBackground(false);
    // Sets a first arrangement from the width the page has now; resizeEvent() corrects it once the
    // page gets its real size.
    sizeCards();
    return _cardsView;
}

// Builds one card from its table row. `id` must be an id from libraryStrategies(), since the row
// found here is used without a further check.
QWidget* CompanyStrategyLibrary::buildCard(const QString& id)
{
    const LibraryStrategy* strategy = nullptr;
    for (const LibraryStrategy& each : libraryStrategies()) {
        if (each.id == id)
            strategy = &each;
    }
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->addWidget(new LibraryIcon(strategy->accent, inner));
    head->addStretch(1);
    head->addWidget(new Pill(strategy->chip, strategy->accent, std::nullopt, inner), 0, Qt::AlignTop);
    column->addLayout(head);
    column->addWidget(ResearchFormats::text(strategy->title, TextRole::titleLarge, inner, std::nullopt, QFont::Bold));
    QLabel* description = ResearchFormats::text(strategy->description, TextRole::bodyMedium, inner);
    // sizeCards() finds the label by this name, so the two have to change together.
    description->setObjectName(QStringLiteral("company-strategy-description"));
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(description);
    auto* facts = new QWidget(inner);
    auto* factWrap = new WrapLayout(facts, 8);
    factWrap->setContentsMargins(0, 0, 0, 0);
    for (const QString& fact : strategy->facts)
        factWrap->addWidget(new Pill(fact, strategy->accent, std::nullopt, facts));
    column->addWidget(facts);
    // Takes up the spare height, so in cards of equal height the footer line, button and note sit
    // at the bottom and line up.
    column->addStretch(1);
    column->addWidget(ResearchFormats::text(
        QStringLiteral("Overview  \u00b7  P&L calendar  \u00b7  Trades  \u00b7  Rule settings"), TextRole::bodySmall,
        inner, QColor::fromRgba(0xFF7184A4)));
    auto* open = new QPushButton(QStringLiteral("Open strategy workspace"), inner);
    open->setObjectName(QStringLiteral("company-strategy-open-") + id);
    setButtonKind(open, ButtonKind::filled);
    // `id` is a reference parameter, so the handler keeps its own copy for clicks that come long
    // after this method has returned.
    connect(open, &QPushButton::clicked, this, [this, id] { choose(id); });
    column->addWidget(open, 0, Qt::AlignLeft);
    column->addWidget(ResearchFormats::text(QStringLiteral("Research only. Your live account keeps its reviewed rules."),
                                            TextRole::bodySmall, inner, QColor::fromRgba(0xFF7184A4)));
    GlassCardOptions options;
    options.accent = strategy->accent;
    options.key = QStringLiteral("company-strategy-") + id;
    return new GlassCard(inner, options, this);
}

// Picks the arrangement from the page's width: at 880 the cards sit side by side, at 879 they are
// stacked. Side by side, descriptions that need less than 48 pixels are given that height, so a
// shorter text does not pull its fact pills above those of the other card. Stacked, the minimum is
// lifted again.
void CompanyStrategyLibrary::sizeCards()
{
    const bool twoColumns = width() >= twoColumnWidth;
    _cardRow->setDirection(twoColumns ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (QWidget* card : _cardList) {
        if (auto* description = card->findChild<QLabel*>(QStringLiteral("company-strategy-description")))
            description->setMinimumHeight(twoColumns ? 48 : 0);
    }
}

void CompanyStrategyLibrary::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sizeCards();
}

// Asking for the current choice again changes nothing, so an open research page keeps its state.
// From the cards, choose("tessary") hides them and builds a page; choosing another id then retires
// that page and builds a new one; an empty choice retires it and shows the cards, which were only
// hidden.
void CompanyStrategyLibrary::choose(std::optional<QString> strategy)
{
    if (strategy == _chosen)
        return;
    _chosen = std::move(strategy);
    // Going back or switching: the old research page and its state go.
    if (_chosenView) {
        retireWidget(_chosenView);
        _chosenView = nullptr;
        _page = nullptr;
    }
    if (!_chosen) {
        _cardsView->show();
        return;
    }
    _cardsView->hide();
    // The hidden cards view takes no room in the layout, so this widget gets the whole page.
    _chosenView = new QWidget(this);
    _chosenView->setObjectName(QStringLiteral("company-strategy-chosen"));
    auto* column = new QVBoxLayout(_chosenView);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);
    auto* back = new QPushButton(QStringLiteral("Company strategies"), _chosenView);
    back->setObjectName(QStringLiteral("company-strategies-back"));
    setButtonKind(back, ButtonKind::text);
    back->setIcon(glyphIcon(research_icon::back, velkTone(this, accent::blue)));
    connect(back, &QPushButton::clicked, this, [this] { choose(std::nullopt); });
    column->addWidget(back, 0, Qt::AlignLeft);
    _page = new ResearchPage(_store, *_chosen, _options, _chosenView);
    column->addWidget(_page, 1);
    layout()->addWidget(_chosenView);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    _chosenView->show();
}

} // namespace velk::ui

#include "moc_company_strategy_library.cpp"
