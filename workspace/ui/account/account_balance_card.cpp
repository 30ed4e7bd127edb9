/*
 * Turns one account's JSON map and two optional sums into a finished column of labels, all in the
 * card's constructor; later calls read those widgets back or paint. A missing number travels as an
 * empty optional through the differences and into money(), which decides how it reads. The figure
 * and server widgets draw their own rule and text, and the server widget works out its lines
 * afresh from its width, so its height and its painting agree. Child widgets belong to the card
 * through Qt parenting.
 */
#include "workspace/ui/account/account_balance_card.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/market/market_label.h"
#include "workspace/ui/components/support/sized_label.h"
#include "workspace/ui/theme/icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// Both operands must be known: equity 1050 and balance 1000 give 50, while a missing balance gives
// nothing rather than a difference against zero.
std::optional<double> balanceCardDifference(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b)
        return std::nullopt;
    return *a - *b;
}

} // namespace

// ---- AccountBalanceFigure ----------------------------------------------------

AccountBalanceFigure::AccountBalanceFigure(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), _label(label)
{
    auto* column = new QVBoxLayout(this);
    // The top margin leaves room for the rule that paintEvent draws along the upper edge.
    column->setContentsMargins(0, 9, 0, 0);
    column->setSpacing(4);
    // Capitals are for display; _label keeps the spelling that figureValue compares with.
    auto* caption = sizedLabel(label.toUpper(), 10, 600, balanceCardSoftWhite, this, 1.2);
    caption->setObjectName(QStringLiteral("balance-figure-label"));
    _value = sizedLabel(value, 15, 700, balanceCardWhite, this);
    _value->setObjectName(QStringLiteral("balance-figure-value"));
    column->addWidget(caption);
    column->addWidget(_value);
    // Ignored makes the layout disregard the text's width, so one long amount can't widen its
    // column at the cost of the others.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString AccountBalanceFigure::value() const { return _value->text(); }

void AccountBalanceFigure::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), balanceCardRule);
}

// ---- AccountServerText -------------------------------------------------------

AccountServerText::AccountServerText(const QString& text, QWidget* parent) : QWidget(parent), _text(text)
{
    // The font is set on the widget because measuring, height and painting all read font(); a
    // different font in one of them would break lines in the wrong place.
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The text is painted, not held by a label, so assistive tools get the whole of it here even
    // when the drawn lines are cut.
    setAccessibleName(text);
}

QStringList AccountServerText::linesFor(int width) const
{
    // Before a layout gives a width there is nothing to wrap to, so the text counts as one line.
    if (width <= 0)
        return {_text};
    return clampedLines(_text, font(), width, 2);
}

QStringList AccountServerText::shownLines() const { return linesFor(width()); }

int AccountServerText::heightForWidth(int width) const
{
    // At least one line is reserved even if clamping returns none; with a line spacing of 15, two
    // lines ask for 30 pixels.
    return int(qMax<qsizetype>(1, linesFor(width).size())) * QFontMetrics(font()).lineSpacing();
}

QSize AccountServerText::sizeHint() const
{
    // The preferred size is the text unwrapped on one line; heightForWidth takes over once the
    // width is smaller.
    return {QFontMetrics(font()).horizontalAdvance(_text), QFontMetrics(font()).lineSpacing()};
}

QSize AccountServerText::minimumSizeHint() const { return {20, QFontMetrics(font()).lineSpacing()}; }

void AccountServerText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(balanceCardWhite);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // drawText places the baseline, so the first line starts one ascent below the top.
    int y = metrics.ascent();
    for (const QString& line : linesFor(width())) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

// ---- AccountBalanceCard ------------------------------------------------------

QString AccountBalanceCard::shownText(const Json& account, std::string_view key)
{
    return models::textValue(account, key);
}

AccountBalanceCard::AccountBalanceCard(const Json& account, bool connected, bool sample,
                                       std::optional<double> deposits, std::optional<double> withdrawals,
                                       QWidget* parent)
    : ThemedWidget(parent), _currency(models::textValue(account, "currency", QStringLiteral("USD")))
{
    setObjectName(QStringLiteral("account-balance-card"));
    const std::optional<double> balance = models::number(account, "balance");
    const std::optional<double> equity = models::number(account, "equity");
    const std::optional<double> freeMargin = models::number(account, "freeMargin");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 22);
    column->setSpacing(0);

    _heading = sizedLabel(QStringLiteral("ACCOUNT · #") + shownText(account, "login"), 11, 700,
                                balanceCardSoftWhite, this, 1.4);
    _heading->setObjectName(QStringLiteral("balance-card-heading"));
    column->addWidget(_heading);
    column->addSpacing(10);

    auto* serverRow = new QHBoxLayout;
    serverRow->setSpacing(8);
    // Top alignment keeps the icon and the state pill beside the first line when the server name
    // wraps.
    serverRow->addWidget(new IconGlyph(icons::server, 15, balanceCardWhite, this), 0, Qt::AlignTop);
    _server = new AccountServerText(shownText(account, "server"), this);
    _server->setObjectName(QStringLiteral("balance-card-server"));
    serverRow->addWidget(_server, 1);
    // A sample account says "Sample" whatever its connection flag is.
    const QString state = sample ? QStringLiteral("Sample")
                                 : (connected ? QStringLiteral("Connected") : QStringLiteral("Checking"));
    _pill = new Pill(state, balanceCardWhite, std::nullopt, this);
    _pill->setObjectName(QStringLiteral("balance-card-state"));
    serverRow->addWidget(_pill, 0, Qt::AlignTop);
    column->addLayout(serverRow);
    column->addSpacing(20);

    column->addWidget(sizedLabel(QStringLiteral("Account balance"), 13, 500, balanceCardSoftWhite, this));
    column->addSpacing(4);
    _balance = new FittedText(money(balance, _currency), this);
    _balance->setObjectName(QStringLiteral("balance-card-balance"));
    QFont large = _balance->font();
    large.setPixelSize(36);
    large.setWeight(QFont::Bold);
    _balance->setFont(large);
    _balance->setColour(balanceCardWhite);
    column->addWidget(_balance);
    column->addSpacing(4);

    _terms = sizedLabel(_currency + QStringLiteral(" · ") + shownText(account, "leverage") + QLatin1Char('x'),
                              12, 500, balanceCardSoftWhite, this);
    _terms->setObjectName(QStringLiteral("balance-card-terms"));
    column->addWidget(_terms);
    column->addSpacing(20);

    // List order is grid order. The two derived figures follow the rule for missing operands;
    // deposits of 500 and withdrawals of 200 make net deposits 300.
    const QList<std::pair<QString, std::optional<double>>> figures{
        {QStringLiteral("Equity"), equity},
        {QStringLiteral("Floating P&L"), balanceCardDifference(equity, balance)},
        {QStringLiteral("Free margin"), freeMargin},
        {QStringLiteral("Deposits"), deposits},
        {QStringLiteral("Withdrawals"), withdrawals},
        {QStringLiteral("Net deposits"), balanceCardDifference(deposits, withdrawals)},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(16);
    for (qsizetype i = 0; i < figures.size(); ++i) {
        auto* figure = new AccountBalanceFigure(figures[i].first, money(figures[i].second, _currency), this);
        // Row and column come from the index: with three columns, index 4 goes to row 1, column 1.
        grid->addWidget(figure, int(i / columns), int(i % columns));
        _figures << figure;
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    column->addStretch(1);
    applyTheme();
}

QString AccountBalanceCard::figureValue(const QString& label) const
{
    // The match is exact and case-sensitive: "Equity" finds its figure, "EQUITY" does not.
    for (const AccountBalanceFigure* figure : _figures) {
        if (figure->label() == label)
            return figure->value();
    }
    return {};
}

void AccountBalanceCard::paintEvent(QPaintEvent*)
{
    // Qt paints child widgets after their parent, so this decoration lies behind the labels.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    dashboardHeroDecoration().paint(painter, QRectF(rect()));
}

} // namespace velk::ui

#include "moc_account_balance_card.cpp"
