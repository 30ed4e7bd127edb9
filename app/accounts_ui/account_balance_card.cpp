/*
 * Shows an account's money figures on a gradient card and formats the amounts as text. The card's
 * constructor builds its labels once from the snapshot and passes each figure through amount,
 * which gives a dash where there is no value. The smaller figures go to BalanceTiles, which lays
 * them out in two or three columns depending on width and text scale. The card has no way to take
 * new values, so a new snapshot needs a new card.
 */
#include "app/accounts_ui/account_balance_card.h"

#include "workspace/ui/account/account_balance_card.h"
#include "workspace/ui/components/support/sized_label.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace velk::app {

QString amount(std::optional<double> value, const QString& currency)
{
    if (!value || !std::isfinite(*value))
        return QStringLiteral("—");
    // Rounded to cents first, so that -0.004 is zero and carries no sign.
    const double cents = std::round(std::fabs(*value) * 100.0);
    const bool negative = *value < 0 && cents > 0;
    const auto whole = static_cast<qint64>(cents / 100.0);
    const auto fraction = static_cast<int>(cents - static_cast<double>(whole) * 100.0);

    // Commas go in from the right, so an insertion never shifts a position still to come: 1234567
    // gets one at 4, then one at 1, and becomes 1,234,567. The test at > 0 keeps 123 from starting
    // with a comma.
    QString digits = QString::number(whole);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));

    // An empty currency would leave a lone space here, but the card passes one only without a
    // snapshot, and then the dash has already been returned.
    const QString prefix = currency == QLatin1String("USD") ? QStringLiteral("$") : currency + QLatin1Char(' ');
    return (negative ? QStringLiteral("\u2212") : QString()) + prefix + digits + QLatin1Char('.')
           + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
}

// ---- BalanceTiles ------------------------------------------------------------

BalanceTiles::BalanceTiles(QList<QWidget*> tiles, QWidget* parent) : AdaptiveWidget(parent), _tiles(std::move(tiles))
{
    // As children of this widget the tiles are deleted with it by Qt; _tiles only keeps their
    // order.
    for (QWidget* tile : std::as_const(_tiles))
        tile->setParent(this);
    rearrange(true);
}

int BalanceTiles::columnsFor(int width, qreal textScale) { return width >= 260 && textScale < 1.5 ? 3 : 2; }

// The column count itself serves as the arrangement value, which is why columns() can return
// arrangement() as it is.
int BalanceTiles::arrangementFor(int width) const { return columnsFor(width, textScale()); }

// A QGridLayout created with a parent is installed only if that widget has no layout yet, so an
// earlier one must be gone before this runs.
void BalanceTiles::arrange(int columns)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(tileGap);
    grid->setVerticalSpacing(rowGap);
    // Fills row by row: the tile at index 4 lands in row 1, column 1 with three columns, and in
    // row 2, column 0 with two.
    for (int i = 0; i < _tiles.size(); ++i)
        grid->addWidget(_tiles[i], i / columns, i % columns);
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
}

// ---- AccountBalanceCard ------------------------------------------------------

AccountBalanceCard::AccountBalanceCard(const QString& login, const QString& server,
                                       std::optional<AccountBalanceSnapshot> snapshot, bool connected, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("accountBalanceCard"));
    const QString currency = snapshot ? snapshot->currency : QString();
    // Applies the reader only when a snapshot exists; otherwise each figure is empty and amount
    // shows a dash.
    const auto figure = [&](auto read) -> std::optional<double> {
        return snapshot ? std::optional<double>(read(*snapshot)) : std::nullopt;
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(0);

    auto* heading = ui::sizedLabel(QStringLiteral("ACCOUNT · #") + login, 11, 700, ui::balanceCardSoftWhite, this, 1.4);
    heading->setObjectName(QStringLiteral("accountHeading"));
    column->addWidget(heading);
    column->addSpacing(8);

    auto* serverRow = new QHBoxLayout;
    serverRow->setSpacing(6);
    serverRow->addWidget(new ui::IconGlyph(ui::icons::wallet, 14, ui::balanceCardSoftWhite, this));
    auto* serverName = ui::sizedLabel(server, 12, 500, ui::balanceCardSoftWhite, this);
    serverName->setObjectName(QStringLiteral("serverName"));
    serverRow->addWidget(serverName);
    // The connected flag only chooses the word shown beside the server; the figures are the same
    // either way.
    if (snapshot) {
        auto* freshness = ui::sizedLabel(connected ? QStringLiteral("Updated") : QStringLiteral("Saved values"), 12, 600,
                                     ui::balanceCardWhite, this);
        freshness->setObjectName(QStringLiteral("freshness"));
        serverRow->addSpacing(6);
        serverRow->addWidget(freshness);
    }
    serverRow->addStretch(1);
    column->addLayout(serverRow);
    column->addSpacing(18);

    column->addWidget(ui::sizedLabel(QStringLiteral("Account balance"), 13, 500, ui::balanceCardSoftWhite, this));
    column->addSpacing(4);
    _balance = new ui::FittedText(amount(figure([](const auto& s) { return s.balance; }), currency), this);
    _balance->setObjectName(QStringLiteral("balance"));
    // Changes a copy of the label's font, so the family stays and only size and weight differ.
    QFont large = _balance->font();
    large.setPixelSize(34);
    large.setWeight(QFont::Bold);
    _balance->setFont(large);
    _balance->setColour(ui::balanceCardWhite);
    column->addWidget(_balance);
    column->addSpacing(4);

    // A USD account with a leverage of 500 reads "USD · 500x"; without leverage only the currency
    // is shown.
    QString terms = QStringLiteral("Waiting for verified account values");
    if (snapshot) {
        terms = snapshot->currency;
        if (snapshot->leverage)
            terms += QStringLiteral(" · ") + QString::number(*snapshot->leverage) + QLatin1Char('x');
    }
    auto* termsLabel = ui::sizedLabel(terms, 12, 500, ui::balanceCardSoftWhite, this);
    termsLabel->setObjectName(QStringLiteral("accountTerms"));
    column->addWidget(termsLabel);
    column->addSpacing(18);

    const std::optional<double> none;
    // Floating P&L is not in the snapshot but derived: an equity of 10,250 on a balance of 10,000
    // shows 250.00, and an equity below the balance shows a minus. The snapshot has no cash-flow
    // fields, so the last three tiles get the empty value and show a dash. The order of the list
    // is the order on screen.
    _tiles = new BalanceTiles({
        new ui::AccountBalanceFigure(QStringLiteral("Equity"), amount(figure([](const auto& s) { return s.equity; }), currency)),
        new ui::AccountBalanceFigure(QStringLiteral("Floating P&L"),
                        amount(figure([](const auto& s) { return s.equity - s.balance; }), currency)),
        new ui::AccountBalanceFigure(QStringLiteral("Free margin"),
                        amount(figure([](const auto& s) { return s.freeMargin; }), currency)),
        new ui::AccountBalanceFigure(QStringLiteral("Deposits"), amount(none, currency)),
        new ui::AccountBalanceFigure(QStringLiteral("Withdrawals"), amount(none, currency)),
        new ui::AccountBalanceFigure(QStringLiteral("Net deposits"), amount(none, currency)),
    }, this);
    column->addWidget(_tiles);
    column->addSpacing(16);

    auto* note = ui::sizedLabel(QStringLiteral("Cash-flow history is not loaded in this preview."), 11, 400, ui::balanceCardSoftWhite, this);
    note->setWordWrap(true);
    column->addWidget(note);
    applyTheme();
}

// Qt paints a widget before its children, so the labels appear on top of this fill. Only the
// rounded shape is filled, leaving the corners to the background, and the two colours are fixed
// rather than taken from the theme.
void AccountBalanceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(rect().topLeft(), rect().bottomRight());
    fill.setColorAt(0, QColor::fromRgba(0xFF2864ED));
    fill.setColorAt(1, QColor::fromRgba(0xFF1B3FA8));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 20, 20);
    painter.fillPath(shape, fill);
}

} // namespace velk::app

#include "moc_account_balance_card.cpp"
