/*
 * Draws a month's trader card as a grid of panels followed by the badges, for its owner or, in
 * public mode, for other members. TraderCardView::build() turns the stored card into panel widgets
 * through the free panel functions, then hands them to CardRows, which places them in one or more
 * columns. Colours are resolved once into a CardColours and baked into the labels and painters, so
 * a theme change throws the content away and builds it again. The small painters take their input
 * through set() and repaint only when it changed. Win rates are percentages from 0 to 100 here,
 * while rings, bars and shares work with fractions from 0 to 1.
 */
#include "workspace/ui/trader_profile/trader_card_view.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/theme/icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

using workspace::TraderBadge;
using workspace::TraderCard;
using workspace::TraderDay;

// ---- Formats ----------------------------------------------------------------

QString _percent(std::optional<double> value)
{
    // The value is already a percentage, so it is only rounded: 62.4 gives "62%" and 62.5 gives
    // "63%". A missing value gives the placeholder text, which keeps "unknown" apart from "0%".
    if (!value)
        return models::noText;
    return QString::number(std::round(*value), 'f', 0) + QLatin1Char('%');
}

QString _signed(std::optional<double> amount, const QString& currency)
{
    if (!amount)
        return models::noText;
    // Only a gain gets a sign added here. Zero stays bare, and a negative amount goes to money()
    // as it is.
    return (*amount > 0 ? QStringLiteral("+") : QString()) + money(amount, currency);
}

namespace {

QString cardMonthText(const TraderCard& card)
{
    return QLocale().toString(card.month(), QStringLiteral("MMMM yyyy"));
}

// Only a count of exactly 1 takes the singular, so 0 reads "0 trades".
QString plural(qint64 count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

} // namespace

QString _readByVelk(const TraderCard* card)
{
    // A null card is allowed: it stands for a card that has not been read, and the line then names
    // neither account kind nor month.
    if (!card)
        return QStringLiteral("Read by Velk from their broker account.");
    QStringList parts = {
        QStringLiteral("Read by Velk from their ") + (card->real() ? QStringLiteral("real") : QStringLiteral("demo")) +
            QStringLiteral(" account"),
        QStringLiteral("Closed trades in ") + cardMonthText(*card)};
    // The time of the last check is optional, and its part is left out together with its separator
    // when it is missing.
    if (const std::optional<QDateTime> checked = card->checkedAt())
        parts << QStringLiteral("as of ") + QLocale().toString(*checked, QStringLiteral("d MMM, HH:mm"));
    return parts.join(QStringLiteral(" · "));
}

// Picks the number of columns from the width: 619 gives one, 620 gives two and 960 gives three.
int cardColumns(int width)
{
    return width >= 960 ? 3 : width >= 620 ? 2 : 1;
}

// Shades a day by its share of the busiest day's trades, from just above 0.45 up to 1. With 3
// trades where the busiest day has 6, the result is 0.45 + 0.55 * 0.5 = 0.725.
qreal dayOpacity(qint64 trades, qint64 most)
{
    // With a busiest day of one trade there is nothing to compare, so the day is drawn at full
    // strength. This also keeps a `most` of 0 out of the division.
    if (most <= 1)
        return 1.0;
    return std::clamp(0.45 + 0.55 * double(trades) / double(most), 0.0, 1.0);
}

int badgeColumns(int width)
{
    // Each column counts as 176 px of tile plus a 12 px gap, and the added 12 makes up for the
    // last column having no gap. A width of 740 gives 752 / 188 = 4 columns; a width of 300 would
    // give one, but two is the minimum.
    return std::max(2, int(std::floor((width + 12) / 188.0)));
}

qreal badgeTileWidth(int width)
{
    const int columns = badgeColumns(width);
    // Takes the gaps out and shares the rest equally: 740 px in four columns gives (740 - 36) / 4
    // = 176. Only the forced two-column layout can make tiles narrower than 176, for example (300
    // - 12) / 2 = 144.
    return (width - (columns - 1) * 12.0) / columns;
}

CardColours CardColours::of(const VelkTheme& theme)
{
    // The values are matched to the members by position, so the order here must follow the
    // declaration. A theme without a valid muted colour falls back to its ink, so secondary text
    // stays visible.
    return {theme.ink(),
            theme.muted().isValid() ? theme.muted() : theme.ink(),
            QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB),
            velkTone(theme, accent::green),
            velkTone(theme, accent::red),
            velkTone(theme, accent::blue),
            velkTone(theme, accent::purple)};
}

namespace {

// Pixel sizes with a half are drawn at the next whole pixel: fonts here take
// whole pixel sizes so that text measures the same on every screen. Every
// theme has the same family, so the default theme's serves.
QFont cardFont(qreal size, int weight = 400, qreal spacing = 0)
{
    // lround() takes halves away from zero, so 10.5 becomes 11 and 12.5 becomes 13.
    // hintLineHeight() rounds the same way and must stay in step with this.
    return velkFont(themeOf(nullptr), int(std::lround(size)), weight, spacing);
}

QLabel* cardText(const QString& text, qreal size, int weight, const QColor& colour, bool wrap = true,
                 qreal spacing = 0)
{
    // The label has no parent yet; it gets one when the layout it is added to belongs to a widget.
    // Its font and colour are fixed here, so another theme needs a new label.
    QLabel* label = plainLabel(text);
    label->setFont(cardFont(size, weight, spacing));
    setTextColour(label, colour);
    label->setWordWrap(wrap);
    return label;
}

// The layout installs itself on the widget, and a widget can hold only one, so call this once for
// each widget.
QVBoxLayout* cardColumn(QWidget* widget, int spacing = 0)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Unlike cardColumn(), the row belongs to nobody at first. The caller must add it to another
// layout or set it on a widget, which then owns it.
QHBoxLayout* cardRow(int spacing = 0)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A one-pixel rule in the line colour.
class CardRule final : public QWidget {
public:
    explicit CardRule(const QColor& colour) : _colour(colour) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _colour); }

private:
    QColor _colour;
};

// The win / loss / rest strip of the win-rate panel.
class SplitStrip final : public QWidget {
public:
    // The parts are drawn from left to right in list order, and their counts are weights rather
    // than pixels.
    SplitStrip(QList<std::pair<qint64, QColor>> parts) : _parts(std::move(parts)) { setFixedHeight(6); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        double total = 0;
        for (const auto& part : _parts)
            total += double(part.first);
        // An empty list or counts that sum to 0 paint nothing, which also keeps the division below
        // away from zero.
        if (total <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // One rounded clip around the whole strip rounds the outer ends only; the joints between
        // the parts stay straight.
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        painter.setClipPath(clip);
        qreal left = 0;
        for (const auto& part : _parts) {
            // Each part takes its share of the width: counts of 6, 3 and 1 on 200 px give 120, 60
            // and 20. Positions stay fractional, so rounding leaves no gap at the right end.
            const qreal w = width() * double(part.first) / total;
            painter.fillRect(QRectF(left, 0, w, height()), part.second);
            left += w;
        }
    }

private:
    QList<std::pair<qint64, QColor>> _parts;
};

// One cell of the activity grid; `day` is 0 for a blank cell.
class DayCell final : public QWidget {
public:
    DayCell(int day, const QColor& fill, std::optional<QColor> ring) : _fill(fill), _ring(ring)
    {
        setObjectName(QStringLiteral("trader-card-day"));
        // The day, fill and ring state are also kept as dynamic properties, so they can be read
        // from outside this local class. Painting reads `day` back from its property but takes the
        // colours from the members.
        setProperty("day", day);
        setProperty("fill", fill);
        setProperty("today", ring.has_value());
        setFixedHeight(20);
        setMinimumWidth(6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A blank cell still holds its place in the grid, which keeps the weekdays aligned, but
        // draws nothing.
        if (property("day").toInt() == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The grid has no horizontal spacing, so the gap between days comes from this 2 px inset
        // on both sides: neighbours end up 4 px apart while the columns still line up with the
        // weekday letters.
        const QRectF box = QRectF(rect()).adjusted(2, 0, -2, 0);
        painter.setPen(_ring ? QPen(*_ring, 1.2) : Qt::NoPen);
        painter.setBrush(_fill);
        // The outline is centred on the edge of the shape, so the box shrinks by half of the 1.2
        // px pen to keep the ring inside the cell.
        painter.drawRoundedRect(_ring ? box.adjusted(0.6, 0.6, -0.6, -0.6) : box, 5, 5);
    }

private:
    QColor _fill;
    std::optional<QColor> _ring;
};

// One line of label and value. The label takes the spare width and may wrap, while the value stays
// on one line at the right.
QWidget* factRow(const QString& label, const QString& value, const CardColours& c)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    layout->addWidget(cardText(label, 12, 400, c.muted), 1);
    layout->addWidget(cardText(value, 13, 600, c.ink, false));
    return row;
}

FittedText* bigAmount(const QString& text, const QString& key, const QColor& colour)
{
    auto* amount = new FittedText(text);
    // `key` serves as the object name, by which the amount can be found in the widget tree.
    amount->setObjectName(key);
    amount->setFont(cardFont(30, 700, -0.8));
    amount->setColour(colour);
    return amount;
}

QColor amountColour(std::optional<double> amount, const CardColours& c)
{
    // An unknown amount and an exact zero are neither gain nor loss, so both stay in the ink
    // colour.
    if (!amount || *amount == 0)
        return c.ink;
    return *amount > 0 ? c.green : c.red;
}

// ---- Panels -----------------------------------------------------------------

CardPanel* winRatePanel(const TraderCard& card, const CardColours& c)
{
    const std::optional<double> rate = card.winRate();
    auto* body = new QWidget;
    QVBoxLayout* column = cardColumn(body);

    QHBoxLayout* top = cardRow(18);
    auto* ring = new CardRing;
    ring->setFixedSize(104, 104);
    // The rate is a percentage and the ring wants a fraction, so 62 is passed as 0.62. An unknown
    // rate draws only the track, while the label shows the placeholder instead of a number.
    ring->set(rate.value_or(0) / 100, c.green, c.line);
    QLabel* shown = cardText(_percent(rate), 22, 700, c.ink, false, -0.5);
    shown->setAlignment(Qt::AlignCenter);
    // The label sits in a layout on the ring itself, so it lies over the painted ring, centred.
    cardColumn(ring)->addWidget(shown);
    top->addWidget(ring, 0, Qt::AlignTop);
    auto* facts = new QWidget;
    QVBoxLayout* factColumn = cardColumn(facts);
    const std::optional<double> factor = card.profitFactor();
    const std::optional<double> payoff = card.payoff();
    factColumn->addWidget(factRow(QStringLiteral("Won"), QString::number(card.winners()), c));
    factColumn->addWidget(factRow(QStringLiteral("Lost"), QString::number(card.losers()), c));
    factColumn->addWidget(factRow(QStringLiteral("Profit factor"),
                                  factor ? QString::number(*factor, 'f', 2) : models::noText, c));
    factColumn->addWidget(factRow(QStringLiteral("Average win to loss"),
                                  payoff ? QString::number(*payoff, 'f', 1) + QStringLiteral("×") : models::noText, c));
    factColumn->addStretch(1);
    top->addWidget(facts, 1);
    column->addLayout(top);

    const qint64 trades = card.trades();
    const qint64 winners = card.winners();
    const qint64 losers = card.losers();
    QList<std::pair<qint64, QColor>> parts;
    if (winners > 0)
        parts.append({winners, c.green});
    if (losers > 0)
        parts.append({losers, c.red});
    // Trades that count neither as won nor as lost go into a third part: 10 trades with 6 won and
    // 3 lost leave 1. The minimum of 1 serves the month without trades, where a single weight
    // fills the whole strip with the line colour instead of leaving it empty.
    const qint64 rest = std::max<qint64>(trades - winners - losers, 1);
    if (trades - winners - losers > 0 || trades == 0)
        parts.append({rest, c.line});
    column->addSpacing(16);
    column->addWidget(new SplitStrip(parts));
    column->addSpacing(8);
    column->addWidget(cardText(plural(trades, QStringLiteral("closed trade"), QStringLiteral("closed trades")) +
                                   QStringLiteral(" this month"),
                               11.5, 400, c.muted));

    const QString headline = !rate ? QStringLiteral("Not known yet")
                             : *rate >= 50 ? QStringLiteral("More wins than losses")
                                           : QStringLiteral("More losses than wins");
    return new CardPanel(QStringLiteral("Win rate"), headline, body, c);
}

CardPanel* pnlPanel(const TraderCard& card, const CardColours& c)
{
    // Needs a card with a pnl: the optional is dereferenced without a test, so the caller checks
    // it first, as build() does.
    const workspace::TraderCardPnl& pnl = *card.pnl();
    auto* body = new QWidget;
    QVBoxLayout* column = cardColumn(body);
    column->addWidget(bigAmount(_signed(pnl.month, pnl.currency), QStringLiteral("trader-card-pnl-month"),
                                amountColour(pnl.month, c)));
    column->addSpacing(14);
    column->addWidget(new CardRule(c.line));
    column->addSpacing(10);
    QHBoxLayout* today = cardRow(8);
    today->addWidget(cardText(QStringLiteral("Today"), 12, 400, c.muted), 1);
    QLabel* todayAmount = cardText(_signed(pnl.today, pnl.currency), 13, 600, amountColour(pnl.today, c), false);
    todayAmount->setObjectName(QStringLiteral("trader-card-pnl-today"));
    today->addWidget(todayAmount);
    column->addLayout(today);
    column->addSpacing(12);
    // A missing month total is explained under the placeholder above, so it does not read as a
    // result of zero.
    column->addWidget(cardText(pnl.month ? QStringLiteral("Closed trades, fees included.")
                                         : QStringLiteral("Velk has not read every trade of this month yet."),
                               11.5, 400, c.muted));
    return new CardPanel(QStringLiteral("P&L"), cardMonthText(card), body, c);
}

CardPanel* activityPanel(const TraderCard& card, bool isPublic, const TraderCardView::RouteOpener& opener,
                         const QDate& today, const CardColours& c)
{
    auto* body = new QWidget;
    QVBoxLayout* column = cardColumn(body);
    // The header and the grid split the same width in seven equal columns.
    QHBoxLayout* header = cardRow();
    for (const char* weekday : {"M", "T", "W", "T", "F", "S", "S"}) {
        QLabel* label = cardText(QString::fromLatin1(weekday), 10, 400, c.muted, false);
        label->setAlignment(Qt::AlignCenter);
        header->addWidget(label, 1);
    }
    column->addLayout(header);
    column->addSpacing(5);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < 7; ++i)
        grid->setColumnStretch(i, 1);
    const QList<TraderDay>& days = card.days();
    // The busiest day is found first, because every shade in the grid is relative to it.
    qint64 most = 0;
    for (const TraderDay& day : days)
        most = std::max(most, day.trades);
    // dayOfWeek() counts from Monday as 1, so the lead is the number of blank cells before the
    // first: a month that starts on a Wednesday gets 2. An invalid month starts in the first
    // column.
    const int lead = card.month().isValid() ? card.month().dayOfWeek() - 1 : 0;
    // Rounds up to whole weeks with integer division: a lead of 2 and 31 days give (2 + 31 + 6) /
    // 7 = 5 rows, so 35 cells. This relies on the list holding one entry for each day, in order
    // from the first of the month.
    const qsizetype cells = (lead + days.size() + 6) / 7 * 7;
    for (qsizetype i = 0; i < cells; ++i) {
        const qsizetype d = i - lead;
        QWidget* cell;
        if (d < 0 || d >= days.size()) {
            cell = new DayCell(0, QColor(), std::nullopt);
        } else {
            const TraderDay& day = days[d];
            // The hue comes from the sign of the day's result and the strength from its number of
            // trades. A day with trades that came out even is blue, which keeps it apart from a
            // day without any trades.
            QColor fill = day.trades == 0 ? withAlpha(c.line, 0.55)
                                          : withAlpha(day.result > 0 ? c.green : day.result < 0 ? c.red : c.blue,
                                                      dayOpacity(day.trades, most));
            cell = new DayCell(day.date.day(), fill,
                               day.date == today ? std::optional<QColor>(c.ink) : std::nullopt);
            cell->setToolTip(QLocale().toString(day.date, QStringLiteral("d MMM")) + QStringLiteral(": ") +
                             (day.trades == 0 ? QStringLiteral("no trades")
                                              : plural(day.trades, QStringLiteral("trade"), QStringLiteral("trades"))));
        }
        grid->addWidget(cell, int(i / 7), int(i % 7));
    }
    column->addLayout(grid);
    // The last row's 4 px, then 6.
    column->addSpacing(10);
    column->addWidget(cardText(plural(card.tradingDays(), QStringLiteral("trading day"), QStringLiteral("trading days")) +
                                   QStringLiteral(" · ") + QString::number(card.greenDays()) + QStringLiteral(" green · ") +
                                   QString::number(card.redDays()) + QStringLiteral(" red"),
                               11.5, 400, c.muted));

    QWidget* link = nullptr;
    // Only the owner gets the calendar link. For others `link` stays null, and CardPanel then adds
    // nothing beside the title.
    if (!isPublic) {
        QLabel* text = cardText(QStringLiteral("P&L Calendar"), 11.5, 600, c.blue, false);
        auto* ink = new InkResponseBox(new PaddingBox(QMargins(4, 2, 4, 2), text));
        ink->setObjectName(QStringLiteral("trader-card-calendar"));
        ink->setRadius(6);
        // The opener is captured by value, so the link keeps its own copy. The link itself is the
        // context object, so the connection ends when the panel is deleted.
        QObject::connect(ink, &InkResponseBox::pressed, ink, [opener] {
            if (opener)
                opener(QStringLiteral("/app/calendar"));
        });
        link = ink;
    }
    return new CardPanel(QStringLiteral("Activity"), cardMonthText(card), body, c, link);
}

CardPanel* curvePanel(const TraderCard& card, bool isPublic, const CardColours& c)
{
    auto* body = new QWidget;
    QVBoxLayout* column = cardColumn(body);
    const std::optional<QList<double>>& curve = card.curve();
    if (curve) {
        auto* spark = new CardSpark;
        spark->setFixedHeight(96);
        // The colour follows the last point alone: a month that dipped and came back to 0 or above
        // is green. last() needs a curve with at least one point.
        spark->set(*curve, curve->last() >= 0 ? c.green : c.red, c.line);
        column->addWidget(spark);
    } else {
        QLabel* none = cardText(QStringLiteral("Not enough closed trades to draw yet"), 12, 400, c.muted);
        none->setAlignment(Qt::AlignCenter);
        // The same height as the drawn curve, so the panel does not change size when the first
        // curve arrives.
        none->setFixedHeight(96);
        column->addWidget(none);
    }
    column->addSpacing(10);
    column->addWidget(cardText(isPublic ? QStringLiteral("The shape of their month, trade by trade. No amounts.")
                                        : QStringLiteral("The shape of your month, trade by trade. No amounts."),
                               11.5, 400, c.muted));
    const qint64 best = card.bestStreak();
    // A single winning day is no run, so the headline names a streak only from 2 days on.
    return new CardPanel(QStringLiteral("Result curve"),
                         best < 2 ? QStringLiteral("The month so far")
                                  : QStringLiteral("Best run: ") + QString::number(best) + QStringLiteral(" winning days"),
                         body, c);
}

CardPanel* marketsPanel(const TraderCard& card, bool isPublic, const CardColours& c)
{
    auto* body = new QWidget;
    QVBoxLayout* column = cardColumn(body);
    const QList<workspace::TraderMarket>& markets = card.markets();
    for (const workspace::TraderMarket& market : markets) {
        QHBoxLayout* row = cardRow(8);
        auto* symbol = new ElidedText(market.symbol);
        symbol->setFont(cardFont(13, 600));
        symbol->setColour(c.ink);
        // The symbol takes the spare width and is elided when that is too little, so the count at
        // the right keeps its full text.
        row->addWidget(symbol, 1);
        QString count = plural(market.trades, QStringLiteral("trade"), QStringLiteral("trades"));
        // A market's own win rate is optional and already a percentage, so it is printed without
        // scaling. The count stands alone without it.
        if (market.winRate)
            count += QStringLiteral(" · ") + QString::number(std::round(*market.winRate), 'f', 0) +
                     QStringLiteral("% won");
        row->addWidget(cardText(count, 11.5, 400, c.muted, false));
        column->addLayout(row);
        column->addSpacing(6);
        auto* bar = new CardBar;
        bar->set(market.share, c.blue, c.line);
        column->addWidget(bar);
        column->addSpacing(12);
    }
    const QString headline = markets.isEmpty()      ? QStringLiteral("No market yet")
                             : markets.size() == 1 ? QStringLiteral("One market")
                             : isPublic            ? QStringLiteral("What they trade most")
                                                   : QStringLiteral("What you trade most");
    return new CardPanel(QStringLiteral("Markets"), headline, body, c);
}

CardPanel* hoursPanel(const TraderCard& card, bool isPublic, const CardColours& c)
{
    auto* body = new QWidget;
    QVBoxLayout* column = cardColumn(body);
    auto* bars = new CardHourBars;
    bars->setFixedHeight(84);
    // The bars keep this pointer and not a copy, so the card must outlive the widget's painting.
    // In build() that card is the view's own member.
    bars->set(&card.hours(), c.blue, c.line);
    column->addWidget(bars);
    column->addSpacing(4);
    QHBoxLayout* axis = cardRow();
    // Four labels of equal stretch each cover a quarter of the width. That is six of the 24 bars,
    // so every label starts at the bar of its hour.
    for (const char* hour : {"00", "06", "12", "18"})
        axis->addWidget(cardText(QString::fromLatin1(hour), 10, 400, c.muted, false), 1);
    column->addLayout(axis);
    column->addSpacing(8);
    column->addWidget(cardText(isPublic ? QStringLiteral("The hour each trade closed, on their broker's clock.")
                                        : QStringLiteral("The hour each trade closed, on your broker's clock."),
                               11.5, 400, c.muted));
    const std::optional<int> busiest = card.busiestHour();
    // The end hour wraps at midnight: for busiest hour 23 it is (23 + 1) % 24 = 0.
    const QString headline = busiest ? QStringLiteral("Busiest ") + models::_two(*busiest) + QStringLiteral(":00 to ") +
                                           models::_two((*busiest + 1) % 24) + QStringLiteral(":00")
                                     : QStringLiteral("No times yet");
    return new CardPanel(QStringLiteral("Trading hours"), headline, body, c);
}

void splitRow(QVBoxLayout* column, QString a, QString b, std::optional<double> share, const QColor& colour,
              const CardColours& c)
{
    if (share) {
        // The second number is taken from the first and not rounded by itself, so the pair always
        // adds up to 100: a share of 0.634 gives 63 and 37.
        const qint64 p = std::llround(*share * 100);
        a += QLatin1Char(' ') + QString::number(p) + QLatin1Char('%');
        b += QLatin1Char(' ') + QString::number(100 - p) + QLatin1Char('%');
    }
    QHBoxLayout* row = cardRow(8);
    row->addWidget(cardText(a, 12.5, 600, c.ink, false), 1);
    row->addWidget(cardText(b, 12.5, 400, c.muted, false));
    column->addLayout(row);
    column->addSpacing(6);
    auto* bar = new CardBar;
    // Without a share the labels carry no numbers and the bar shows only its track.
    bar->set(share.value_or(0), colour, c.line);
    column->addWidget(bar);
    column->addSpacing(14);
}

CardPanel* stylePanel(const TraderCard& card, bool isPublic, const CardColours& c)
{
    auto* body = new QWidget;
    QVBoxLayout* column = cardColumn(body);
    splitRow(column, QStringLiteral("Bot"), QStringLiteral("Manual"), card.automatedShare(), c.purple, c);
    splitRow(column, QStringLiteral("Buy"), QStringLiteral("Sell"), card.buyShare(), c.green, c);
    const qint64 days = card.tradingDays();
    QString perDay = QStringLiteral("No trading day yet");
    // Guards the division: a card can have no trading day, and the sentence then says so.
    if (days > 0) {
        const double average = double(card.trades()) / double(days);
        // Small averages keep one decimal and larger ones none: 37 trades on 5 days read "About
        // 7.4", 120 trades on 8 days read "About 15".
        perDay = QStringLiteral("About ") + QString::number(average, 'f', average < 10 ? 1 : 0) +
                 QStringLiteral(" trades on a trading day");
    }
    column->addWidget(cardText(perDay, 11.5, 400, c.muted));
    const std::optional<QString> style = card.style();
    return new CardPanel(isPublic ? QStringLiteral("How they trade") : QStringLiteral("How you trade"),
                         style ? *style : isPublic ? QStringLiteral("Their style") : QStringLiteral("Your style"), body,
                         c);
}

CardPanel* accountPanel(const TraderCard& card, const CardColours& c)
{
    auto* body = new QWidget;
    QVBoxLayout* column = cardColumn(body);
    // The balance is optional on its own, because the panel is also shown for a card that names
    // only its broker. The account kind below is shown in both cases.
    if (const std::optional<workspace::TraderCardBalance>& balance = card.balance()) {
        const QString amount = money(balance->balance, balance->currency);
        column->addWidget(bigAmount(amount, QStringLiteral("trader-card-balance"), c.ink));
        column->addSpacing(14);
        column->addWidget(new CardRule(c.line));
        column->addSpacing(6);
        column->addWidget(factRow(QStringLiteral("Balance"), amount, c));
        if (balance->equity)
            column->addWidget(factRow(QStringLiteral("Equity"), money(balance->equity, balance->currency), c));
    }
    column->addWidget(factRow(QStringLiteral("Account"), card.real() ? QStringLiteral("Real") : QStringLiteral("Demo"), c));
    const QString broker = card.broker();
    // The headline falls back to the account kind when the broker is not named.
    return new CardPanel(QStringLiteral("Account"),
                         !broker.isEmpty() ? broker
                         : card.real()     ? QStringLiteral("Real account")
                                           : QStringLiteral("Demo account"),
                         body, c);
}

// Decides whether accountPanel() is worth adding. The real or demo flag alone is not enough, since
// every card has it.
bool hasAccountPanel(const TraderCard& card)
{
    return card.balance().has_value() || !card.broker().isEmpty();
}

} // namespace

// ---- Painters ---------------------------------------------------------------

bool CardPainter::takeInputs(bool sameInput, const QColor& colour, const QColor& track)
{
    // `sameInput` is the subclass's own comparison of its old and new value. The answer tells the
    // subclass whether to store the new one, so a repeated set() costs no repaint.
    if (sameInput && colour == _colour && track == _track)
        return false;
    _colour = colour;
    _track = track;
    // update() only schedules the paint, so the subclass can still store its value after this
    // returns and before the widget is drawn.
    update();
    return true;
}

CardRing::CardRing(QWidget* parent) : CardPainter(parent) {}

bool CardRing::set(double value, const QColor& colour, const QColor& track)
{
    if (!takeInputs(value == _value, colour, track))
        return false;
    _value = value;
    return true;
}

qreal CardRing::sweepDegrees(double value)
{
    // Values above 1 stop at a full circle and negative ones give no arc: 0.25 gives 90 degrees
    // and 1.3 gives 360.
    return value > 0 ? 360.0 * std::min(value, 1.0) : 0.0;
}

void CardRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // Centres a square in the widget, then shrinks it by half of the 10 px pen so that the stroke
    // is not cut at the edges.
    const QRectF r = QRectF((width() - side) / 2, (height() - side) / 2, side, side).adjusted(5, 5, -5, -5);
    QPen pen(_track, 10, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawEllipse(r);
    // An empty sweep is skipped, because the round caps of the pen would otherwise leave a dot at
    // the top.
    if (const qreal sweep = sweepDegrees(_value); sweep > 0) {
        pen.setColor(_colour);
        painter.setPen(pen);
        // Qt counts angles anticlockwise from three o'clock in sixteenths.
        painter.drawArc(r, 90 * 16, -int(std::lround(sweep * 16)));
    }
}

CardSpark::CardSpark(QWidget* parent) : CardPainter(parent) {}

bool CardSpark::set(const QList<double>& points, const QColor& colour, const QColor& track)
{
    // The same list, not an equal one: a new card's curve always repaints.
    if (!takeInputs(points.constData() == _points.constData() && points.size() == _points.size(), colour, track))
        return false;
    // The list is shared and not copied deeply, so its data address stays the same for as long as
    // neither side changes it. The identity test above depends on that.
    _points = points;
    return true;
}

// Maps a value to a y position, with the lowest point 4 px above the bottom and the highest 4 px
// below the top. At a height of 96 and points from 0 to 100, the value 50 lands at 92 - 0.5 * 88 =
// 48.
qreal CardSpark::yOf(const QList<double>& points, qreal height, double value)
{
    if (points.isEmpty())
        return height - 4;
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    double span = *high - *low;
    // A flat curve has no range to divide by. A span of 1 puts all its points on the bottom line
    // at height - 4.
    if (span <= 0 || std::abs(span) < 1e-9)
        span = 1;
    return (height - 4) - (value - *low) / span * (height - 8);
}

qreal CardSpark::zeroY(const QList<double>& points, qreal height)
{
    // Zero can lie outside the range of the points, and the line is then held at the edge. Points
    // from 20 to 120 at a height of 96 put zero at 109.6, which becomes 96.
    return std::clamp(yOf(points, height, 0), 0.0, height);
}

void CardSpark::paintEvent(QPaintEvent*)
{
    // A line needs two points, and the x step below divides by n - 1.
    if (_points.size() < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    const qreal y0 = zeroY(_points, h);
    painter.setPen(QPen(_track, 1));
    painter.drawLine(QPointF(0, y0), QPointF(w, y0));
    QPainterPath line(QPointF(0, yOf(_points, h, _points.first())));
    const qsizetype n = _points.size();
    // The points are spread evenly by index, so three of them stand at 0, w / 2 and w.
    for (qsizetype i = 1; i < n; ++i)
        line.lineTo(double(i) / double(n - 1) * w, yOf(_points, h, _points[i]));
    // The area is a copy of the line closed along the zero level, so the tint lies between curve
    // and zero on either side of it. The line itself stays open for its own stroke.
    QPainterPath fill = line;
    fill.lineTo(w, y0);
    fill.lineTo(0, y0);
    fill.closeSubpath();
    painter.fillPath(fill, withAlpha(_colour, 0.1));
    painter.setPen(QPen(_colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colour);
    painter.drawEllipse(QPointF(w, yOf(_points, h, _points.last())), 3.5, 3.5);
}

CardHourBars::CardHourBars(QWidget* parent) : CardPainter(parent) {}

bool CardHourBars::set(const std::array<qint64, 24>* counts, const QColor& colour, const QColor& track)
{
    // Compares addresses, not counts. Numbers changed in place behind the same pointer are not
    // noticed and cause no repaint.
    if (!takeInputs(counts == _counts, colour, track))
        return false;
    _counts = counts;
    return true;
}

namespace {

qint64 mostOf(const std::array<qint64, 24>& counts)
{
    qint64 most = 0;
    for (qint64 count : counts)
        most = std::max(most, count);
    return most;
}

} // namespace

// Computes one rectangle for each hour, standing on the bottom edge. An area 240 wide gives slots
// of 10, bars of 7 and a margin of 1.5 on either side of a bar.
QList<QRectF> CardHourBars::bars(const std::array<qint64, 24>& counts, QSizeF area)
{
    const qint64 most = mostOf(counts);
    const qreal slot = area.width() / 24;
    const qreal barWidth = std::max(slot - 3, 2.0);
    QList<QRectF> rects;
    for (int i = 0; i < 24; ++i) {
        const double f = most ? double(counts[std::size_t(i)]) / double(most) : 0;
        // Every hour gets at least 3 px, so a quiet hour still shows as a stub and the row reads
        // as a full day.
        const qreal h = std::max(f * area.height(), 3.0);
        rects.append(QRectF(i * slot + (slot - barWidth) / 2, area.height() - h, barWidth, h));
    }
    return rects;
}

QList<qreal> CardHourBars::opacities(const std::array<qint64, 24>& counts)
{
    const qint64 most = mostOf(counts);
    QList<qreal> result;
    for (qint64 count : counts) {
        const double f = most ? double(count) / double(most) : 0;
        // Hours with trades run from just above 0.4 up to 1, so 5 trades against a busiest hour of
        // 10 give 0.7. An empty hour gets 0 here, but the painter does not use it.
        result.append(count == 0 ? 0.0 : std::clamp(0.4 + 0.6 * f, 0.0, 1.0));
    }
    return result;
}

void CardHourBars::paintEvent(QPaintEvent*)
{
    if (!_counts)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QList<QRectF> rects = bars(*_counts, size());
    const QList<qreal> alpha = opacities(*_counts);
    for (int i = 0; i < 24; ++i) {
        // Empty hours are drawn in the track colour at full strength, which sets their stubs apart
        // from the stub of an hour with few trades.
        painter.setBrush((*_counts)[std::size_t(i)] == 0 ? _track : withAlpha(_colour, alpha[i]));
        painter.drawRoundedRect(rects[i], 2, 2);
    }
}

CardBar::CardBar(QWidget* parent) : CardPainter(parent) { setFixedHeight(6); }

bool CardBar::set(double value, const QColor& colour, const QColor& track)
{
    if (!takeInputs(value == _value, colour, track))
        return false;
    _value = value;
    return true;
}

qreal CardBar::filledWidth(double value, qreal width)
{
    // The clamp keeps a share outside 0 to 1 from drawing a negative or overlong bar: 1.2 on 200
    // px fills 200.
    return std::clamp(value, 0.0, 1.0) * width;
}

void CardBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    // Track and fill share one clip, so the fill is rounded at the left end and ends straight
    // where it stops short of the right one.
    painter.setClipPath(clip);
    painter.fillRect(rect(), withAlpha(_track, 0.7));
    painter.fillRect(QRectF(0, 0, filledWidth(_value, width()), height()), _colour);
}

// ---- Panel frame and grid -----------------------------------------------------

CardPanel::CardPanel(const QString& title, const QString& headline, QWidget* body, const CardColours& colours,
                     QWidget* trailing, QWidget* parent)
    : GlassCard(nullptr, GlassCardOptions{}, parent), _title(title), _headline(headline), _body(body)
{
    // Title row, headline and body are stacked in one inner widget that becomes the card's child.
    // `body` and `trailing` are taken over by the layout, so the caller must not delete them or
    // use them elsewhere.
    auto* inner = new QWidget;
    QVBoxLayout* column = cardColumn(inner);
    QHBoxLayout* head = cardRow(8);
    head->addWidget(new Eyebrow(title), 1);
    if (trailing)
        head->addWidget(trailing);
    column->addLayout(head);
    column->addSpacing(8);
    column->addWidget(cardText(headline, 15, 600, colours.ink));
    column->addSpacing(14);
    column->addWidget(body);
    // Takes the spare height, so the content stays at the top when a taller panel in the same grid
    // row stretches this one.
    column->addStretch(1);
    setChild(inner);
}

CardRows::CardRows(QList<CardPanel*> panels, QWidget* parent) : AdaptiveWidget(parent), _panels(std::move(panels))
{
    // The panels become children right away, so they are owned by this widget and stay so while
    // arrange() places them anew.
    for (CardPanel* panel : std::as_const(_panels))
        panel->setParent(this);
    rearrange(true);
}

// Puts the existing panels into a fresh layout for the given number of columns. The widget must
// have no layout when this runs, because Qt does not replace one that is already set.
void CardRows::arrange(int columns)
{
    if (columns <= 1) {
        QVBoxLayout* layout = cardColumn(this, 16);
        for (CardPanel* panel : std::as_const(_panels))
            layout->addWidget(panel);
        return;
    }
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);
    // Equal stretch on every column keeps a short last row's panels one
    // column wide: the empty cells take their share.
    for (int i = 0; i < columns; ++i)
        grid->setColumnStretch(i, 1);
    // Fills row by row: with 3 columns, panel 4 goes to row 1, column 1.
    for (qsizetype i = 0; i < _panels.size(); ++i)
        grid->addWidget(_panels[i], int(i / columns), int(i % columns));
}

// ---- Badges -------------------------------------------------------------------

QColor BadgeTile::colourOf(const QString& key)
{
    // These colours are fixed and do not follow the theme. A key that is not listed gets the
    // default below, so a new badge still draws.
    static const QHash<QString, QRgb> colours = {
        {QStringLiteral("member"), 0xFF087D74}, {QStringLiteral("first"), 0xFF2864ED},
        {QStringLiteral("active"), 0xFFD9A521}, {QStringLiteral("sharp"), 0xFFC3465B},
        {QStringLiteral("edge"), 0xFF087D74},   {QStringLiteral("streak"), 0xFFD9732B},
        {QStringLiteral("steady"), 0xFF1495A0}, {QStringLiteral("voice"), 0xFF8157C8},
        {QStringLiteral("veteran"), 0xFFBF8A39}};
    return QColor::fromRgba(colours.value(key, 0xFF2864ED));
}

char32_t BadgeTile::glyphOf(const QString& key)
{
    static const QHash<QString, char32_t> glyphs = {
        {QStringLiteral("member"), icons::verified},    {QStringLiteral("first"), icons::flag},
        {QStringLiteral("active"), icons::zap},         {QStringLiteral("sharp"), icons::crosshair},
        {QStringLiteral("edge"), icons::trendingUp},    {QStringLiteral("streak"), icons::flame},
        {QStringLiteral("steady"), icons::calendarCheck}, {QStringLiteral("voice"), icons::messageCircle},
        {QStringLiteral("veteran"), icons::award}};
    // An unknown key falls back to the award icon. Keep the keys here in step with colourOf(), or
    // a badge gets its own colour with a general icon.
    return glyphs.value(key, icons::award);
}

BadgeTile::BadgeTile(const TraderBadge& badge, const CardColours& colours, QWidget* parent)
    : QWidget(parent), _badge(badge), _colours(colours)
{
    // The name carries key and state, such as "badge-first-earned" or "badge-first-locked". The
    // state is set once, so a badge that is earned later needs a new tile.
    setObjectName(QStringLiteral("badge-") + badge.key + (badge.earned ? QStringLiteral("-earned") : QStringLiteral("-locked")));
    // The tooltip holds the full title and hint, since painting may cut both to fit the tile.
    setToolTip(badge.title + QStringLiteral("\n") + badge.hint);
}

void BadgeTile::setCompact(bool compact)
{
    if (compact == _compact)
        return;
    _compact = compact;
    update();
}

QColor BadgeTile::circleColour() const
{
    return _badge.earned ? colourOf(_badge.key) : QColor(Qt::transparent);
}

char32_t BadgeTile::glyph() const
{
    // A locked badge shows the lock whatever its key is.
    return _badge.earned ? glyphOf(_badge.key) : icons::lock;
}

namespace {

constexpr int badgeCircle = 42;

int hintLineHeight()
{
    // Rounds the font size as cardFont() does, then adds the line spacing: 11 * 1.35 = 14.85, so
    // 15 px.
    return int(std::ceil(std::lround(10.5) * 1.35));
}

} // namespace

// The height depends on the fonts and the layout, not on the badge's own text: one title line, a 2
// px gap and two hint lines, even if the hint is shorter. With a title line of 16 px that is 48 px
// of text, so 98 in compact form and 48 beside the circle.
int BadgeTile::heightFor(bool compact) const
{
    const int title = QFontMetrics(cardFont(12.5, 600)).height();
    const int text = title + 2 + 2 * hintLineHeight();
    return compact ? badgeCircle + 8 + text : std::max(badgeCircle, text);
}

void BadgeTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF circle = _compact ? QRectF((width() - badgeCircle) / 2.0, 0, badgeCircle, badgeCircle)
                                   : QRectF(0, 0, badgeCircle, badgeCircle);
    if (_badge.earned) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(circleColour());
        painter.drawEllipse(circle);
        paintIcon(painter, circle, glyph(), Qt::white, 20);
    } else {
        painter.setPen(QPen(_colours.line, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards puts the 1 px outline on whole pixels and keeps it inside the
        // circle's box.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        paintIcon(painter, circle, glyph(), _colours.muted, 15);
    }
    // Compact tiles have the text centred below the circle after 8 px; wide tiles have it to the
    // right of the circle after 10 px.
    const QRectF text = _compact ? QRectF(0, badgeCircle + 8, width(), height() - badgeCircle - 8)
                                 : QRectF(badgeCircle + 10, 0, width() - badgeCircle - 10, height());
    const Qt::Alignment align = _compact ? Qt::AlignHCenter : Qt::AlignLeft;
    const QFont titleFont = cardFont(12.5, 600);
    const QFontMetricsF titleMetrics(titleFont);
    painter.setFont(titleFont);
    painter.setPen(_badge.earned ? _colours.ink : _colours.muted);
    painter.drawText(QRectF(text.left(), text.top(), text.width(), titleMetrics.height()), align | Qt::AlignTop,
                     titleMetrics.elidedText(_badge.title, Qt::ElideRight, text.width()));
    // The hint takes at most two lines; the second is cut with an ellipsis.
    const QFont hintFont = cardFont(10.5);
    const QFontMetricsF hintMetrics(hintFont);
    painter.setFont(hintFont);
    painter.setPen(_colours.muted);
    const QStringList words = _badge.hint.split(QLatin1Char(' '));
    QString first, rest;
    for (const QString& word : words) {
        const QString tried = first.isEmpty() ? word : first + QLatin1Char(' ') + word;
        // Once a word has gone to the second line, all later ones follow it, even one that would
        // still fit on the first. Without the test on `rest` the words would lose their order.
        if (rest.isEmpty() && hintMetrics.horizontalAdvance(tried) <= text.width())
            first = tried;
        else
            rest = rest.isEmpty() ? word : rest + QLatin1Char(' ') + word;
    }
    // Happens when the very first word is wider than the line. The whole hint is then cut on one
    // line, rather than leaving the first line blank.
    if (first.isEmpty()) {
        first = hintMetrics.elidedText(rest, Qt::ElideRight, text.width());
        rest.clear();
    }
    const qreal top = text.top() + titleMetrics.height() + 2;
    painter.drawText(QRectF(text.left(), top, text.width(), hintLineHeight()), align | Qt::AlignVCenter, first);
    if (!rest.isEmpty())
        painter.drawText(QRectF(text.left(), top + hintLineHeight(), text.width(), hintLineHeight()),
                         align | Qt::AlignVCenter, hintMetrics.elidedText(rest, Qt::ElideRight, text.width()));
}

BadgeWrap::BadgeWrap(QList<BadgeTile*> tiles, QWidget* parent) : QWidget(parent), _tiles(std::move(tiles))
{
    for (BadgeTile* tile : std::as_const(_tiles))
        tile->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Computes the total height for a width and, with `apply`, also moves the tiles. Measuring and
// placing share this code so that they cannot disagree.
int BadgeWrap::place(int width, bool apply) const
{
    if (_tiles.isEmpty())
        return 0;
    const int columns = badgeColumns(width);
    const qreal tile = badgeTileWidth(width);
    // Tiles this narrow come only from the minimum of two columns, at widths below 312.
    const bool compact = tile < 150;
    // Any tile can stand for the row, since the height does not depend on the badge.
    const int rowHeight = _tiles.first()->heightFor(compact);
    // Rounds up, so a short last row counts: 9 tiles in 4 columns give (9 + 3) / 4 = 3 rows.
    const qsizetype rows = (_tiles.size() + columns - 1) / columns;
    if (apply) {
        for (qsizetype i = 0; i < _tiles.size(); ++i) {
            const qreal left = (i % columns) * (tile + 12);
            const int top = int(i / columns) * (rowHeight + 16);
            _tiles[i]->setCompact(compact);
            // The left edge is rounded but the width is cut down. At width 601 the tiles are
            // 192.33 wide, so the second starts at 204 and ends at 396, before the third at 409.
            _tiles[i]->setGeometry(int(std::lround(left)), top, int(std::floor(tile)), rowHeight);
        }
    }
    return int(rows * rowHeight + (rows - 1) * 16);
}

void BadgeWrap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
    // A new width can change the number of rows and so the height; updateGeometry() makes the
    // parent layout ask for it again.
    if (minimumHeight() != heightForWidth(width()))
        updateGeometry();
}

// ---- The view -------------------------------------------------------------------

TraderCardView::TraderCardView(std::optional<TraderCard> card, QList<TraderBadge> badges, RouteOpener routeOpener,
                               QString error, std::function<void()> retry, QWidget* sharing, bool isPublic,
                               const platform::Clock& clock, QWidget* parent)
    : ThemedWidget(parent), _card(std::move(card)), _badges(std::move(badges)), _routeOpener(std::move(routeOpener)),
      _error(std::move(error)), _retry(std::move(retry)), _sharing(sharing), _public(isPublic), _clock(clock)
{
    _layout = cardColumn(this);
    if (sharing) {
        sharing->setParent(this);
        // The sharing summary sits in the outer layout and not in `_content`, so it survives each
        // rebuild.
        _layout->addWidget(sharing);
        _layout->addSpacing(12);
    }
    // Builds the first content. It comes last because build() needs the outer layout.
    applyTheme();
}

void TraderCardView::applyTheme()
{
    // Rebuilds only for another theme. Themes are told apart by address, so the same theme object
    // changed in place is not noticed.
    if (_builtFor == &themeOf(this))
        return;
    _builtFor = &themeOf(this);
    build();
}

QList<CardPanel*> TraderCardView::panels() const
{
    // Searches the whole content below the view, so the badges panel and a lone account panel are
    // found as well, not only those in the grid.
    return _content ? _content->findChildren<CardPanel*>() : QList<CardPanel*>();
}

CardPanel* TraderCardView::panel(const QString& title) const
{
    const QList<CardPanel*> all = panels();
    // Titles are matched exactly, and the first match wins.
    const auto found = std::find_if(all.begin(), all.end(), [&](CardPanel* p) { return p->title() == title; });
    return found == all.end() ? nullptr : *found;
}

void TraderCardView::build()
{
    if (_content) {
        // Out of the tree at once, so nothing finds the old panels; deleted
        // later, since this may run inside an event that the tree delivers.
        _layout->removeWidget(_content);
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    // Both pointed into the old content. They stay null when the new one has no grid or no badges.
    _rows = nullptr;
    _badgeWrap = nullptr;
    const CardColours c = CardColours::of(*_builtFor);
    _content = new QWidget(this);
    QVBoxLayout* column = cardColumn(_content);
    const TraderCard* card = _card ? &*_card : nullptr;

    // With a sharing summary above, visibility is already explained, so this line would say it
    // twice.
    if (!_sharing) {
        QHBoxLayout* top = cardRow(6);
        top->addWidget(new IconGlyph(_public ? icons::verified : icons::lock, 12, c.muted), 0, Qt::AlignTop);
        QString line;
        if (_public)
            line = _readByVelk(card);
        else if (!card)
            line = QStringLiteral("Only you see your trader card.");
        else
            line = QStringLiteral("Closed trades in ") + cardMonthText(*card) +
                   QStringLiteral(". Counts and ratios only, no amounts. Only you see this.");
        QLabel* text = cardText(line, 11.5, 400, c.muted);
        text->setObjectName(QStringLiteral("trader-card-top-line"));
        top->addWidget(text, 1);
        column->addLayout(top);
        column->addSpacing(12);
    }

    if (!card) {
        auto* row = new QWidget;
        QHBoxLayout* layout = cardRow(8);
        row->setLayout(layout);
        QLabel* text = cardText(_error.isEmpty() ? QStringLiteral("Reading this month's trades…")
                                                 : QStringLiteral("This month's trades could not be read. ") + _error,
                                12, 400, c.muted);
        text->setObjectName(QStringLiteral("trader-card-status"));
        layout->addWidget(text, 1);
        // The retry button needs both a failure and something to call. While the month is still
        // being read there is no error text, and so no button.
        if (!_error.isEmpty() && _retry) {
            auto* retry = new QPushButton(QStringLiteral("Try again"));
            setButtonKind(retry, ButtonKind::text);
            connect(retry, &QPushButton::clicked, this, [this] {
                if (_retry)
                    _retry();
            });
            layout->addWidget(retry);
        }
        column->addWidget(new GlassCard(row));
    } else if (card->trades() == 0) {
        auto* inner = new QWidget;
        QVBoxLayout* centred = cardColumn(inner);
        centred->addWidget(new IconGlyph(icons::candlestickChart, 26, c.blue), 0, Qt::AlignHCenter);
        centred->addSpacing(10);
        QLabel* title = cardText(QStringLiteral("No closed trades this month yet"), 15, 600, c.ink);
        title->setAlignment(Qt::AlignHCenter);
        centred->addWidget(title);
        centred->addSpacing(6);
        QLabel* caption =
            cardText(_public ? QStringLiteral("Their win rate and trading fill in here as they trade.")
                             : QStringLiteral("Your win rate, markets, trading hours and activity fill in here as you trade."),
                     12, 400, c.muted);
        caption->setAlignment(Qt::AlignHCenter);
        centred->addWidget(caption);
        GlassCardOptions options;
        options.padding = QMargins(24, 24, 24, 24);
        column->addWidget(new GlassCard(inner, options));
        if (hasAccountPanel(*card)) {
            column->addSpacing(16);
            column->addWidget(accountPanel(*card, c));
        }
    } else {
        // The order of this list is the reading order of the grid. Win rate and style are there
        // for any card with trades; the others depend on what the card shares.
        QList<CardPanel*> panels = {winRatePanel(*card, c)};
        if (card->pnl())
            panels << pnlPanel(*card, c);
        // Read once for each build, so the ring stays on this day until the content is built
        // again.
        const QDate today = models::cambodiaNow(_clock).date();
        if (card->showsActivity())
            panels << activityPanel(*card, _public, _routeOpener, today, c);
        if (card->showsCurve())
            panels << curvePanel(*card, _public, c);
        if (card->showsMarkets())
            panels << marketsPanel(*card, _public, c);
        // The hours belong to the same shared part as the activity grid, so both appear or stay
        // away together.
        if (card->showsActivity())
            panels << hoursPanel(*card, _public, c);
        panels << stylePanel(*card, _public, c);
        if (hasAccountPanel(*card))
            panels << accountPanel(*card, c);
        _rows = new CardRows(panels);
        column->addWidget(_rows);
    }

    const qsizetype earned = std::count_if(_badges.begin(), _badges.end(), [](const TraderBadge& b) { return b.earned; });
    // Others do not see a badges panel without a single earned badge, while the owner does, with
    // the locked ones as goals. The headline differs too: "3 earned" for others, "3 of 9 earned"
    // for the owner.
    if (!(_public && earned == 0)) {
        QList<BadgeTile*> tiles;
        for (const TraderBadge& badge : std::as_const(_badges))
            tiles << new BadgeTile(badge, c);
        _badgeWrap = new BadgeWrap(tiles);
        column->addSpacing(16);
        column->addWidget(new CardPanel(QStringLiteral("Badges"),
                                        _public ? QString(QString::number(earned) + QStringLiteral(" earned"))
                                                : QString(QString::number(earned) + QStringLiteral(" of ") +
                                                          QString::number(_badges.size()) + QStringLiteral(" earned")),
                                        _badgeWrap, c));
    }
    column->addStretch(1);
    _layout->addWidget(_content);
}

} // namespace velk::ui

#include "moc_trader_card_view.cpp"
