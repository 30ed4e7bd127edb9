/*
 * Builds a month calendar of research results and the panel with one day's details. The card is a
 * snapshot: its constructor reads the state's result and month once, lays out the grid and
 * connects the buttons. Paging only sets another month in the state, and the card does not rebuild
 * itself. ResearchCalendarLayout supplies the grid arithmetic, texts and colours that the card and
 * its day cells share. A click on a day with an entry emits pressed(), which opens the panel, and
 * researchTradesOfDay() picks the trades listed there.
 */
#include "workspace/ui/research/research_calendar.h"

#include "workspace/core/models/models.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/research/research_record.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/research/research_formats.h"
#include "workspace/ui/research/research_trades.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

namespace {

const QColor calendarGrey = QColor::fromRgba(0xFF7184A4);

// A fixed locale keeps the month and day names in English whatever the system's language.
// researchTradesOfDay() also relies on it to match date text.
QLocale calendarLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// Reduces a date to its month, so that two dates in the same month compare as equal.
QDate calendarFirstOfMonth(const QDate& date)
{
    return QDate(date.year(), date.month(), 1);
}

} // namespace

// ---- ResearchCalendarLayout -----------------------------------------------------------

int ResearchCalendarLayout::leadingBlanks(const QDate& month)
{
    // Qt counts Monday = 1 … Sunday = 7.
    return calendarFirstOfMonth(month).dayOfWeek() % 7;
}

// Rounds blanks plus days up to whole weeks. A month of 30 days that starts on a Wednesday has 3
// blanks: (3 + 30 + 6) / 7 is 5 in whole numbers, so 35 cells. 31 days from a Saturday give 42,
// and 28 days from a Sunday give exactly 28.
int ResearchCalendarLayout::cellCount(const QDate& month)
{
    return (leadingBlanks(month) + month.daysInMonth() + 6) / 7 * 7;
}

// Rounds to whole units, halves away from zero: 12.5 gives "+13" and -12.5 gives "-13". The plus
// sign follows the exact value, so 0.4 reads "+0", in step with the green of dayColour(). A
// missing or non-finite net gives the placeholder text.
QString ResearchCalendarLayout::netText(std::optional<double> net)
{
    if (!net || !std::isfinite(*net))
        return models::noText;
    const double rounded = std::round(*net);
    // Going through an integer drops the sign of a negative zero, so -0.4 reads "0" and not "-0".
    const QString digits = QString::number(qint64(rounded));
    return *net > 0 ? QStringLiteral("+") + digits : digits;
}

// Blue means that the day has no entry at all. Purple is for an entry whose net is zero, missing
// or not a number, since both comparisons fail for these.
QColor ResearchCalendarLayout::dayColour(bool hasEntry, std::optional<double> net)
{
    if (!hasEntry)
        return accent::blue;
    if (net && *net > 0)
        return accent::green;
    if (net && *net < 0)
        return accent::red;
    return accent::purple;
}

// ---- ResearchDayCell ------------------------------------------------------------------------

ResearchDayCell::ResearchDayCell(int day, std::optional<Json> entry, QWidget* parent)
    : QWidget(parent), _day(day), _entry(std::move(entry))
{
    setObjectName(QStringLiteral("research-day-") + QString::number(day));
    setFixedHeight(ResearchCalendarLayout::cellHeight);
    // Ignoring the width hint lets the grid's equal column stretch alone decide how wide a cell
    // is.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const std::optional<double> net = _entry ? models::number(*_entry, "net") : std::nullopt;
    _colour = ResearchCalendarLayout::dayColour(bool(_entry), net);
    // Only a day with an entry gets a net text, a hand cursor and an accessible name, matching
    // mouseReleaseEvent(), which reacts only to such days.
    if (_entry) {
        _net = ResearchCalendarLayout::netText(net);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::number(day) + QLatin1Char(' ') + _net);
    }
}

void ResearchDayCell::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    const QColor tone = velkTone(theme, _colour);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel centres the 1 pixel outline on the pixel grid; on the bare
    // rectangle half of it would fall outside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    painter.fillPath(path, withAlpha(tone, _entry ? 0.16 : 0.05));
    painter.setPen(QPen(withAlpha(tone, _entry ? 0.55 : 0.2), 1));
    painter.drawPath(path);
    painter.setFont(velkFont(theme, 11, 500));
    painter.setPen(theme.muted());
    painter.drawText(QRectF(8, 6, width() - 12, 16), Qt::AlignLeft | Qt::AlignTop, QString::number(_day));
    if (_entry) {
        QFont font = velkFont(theme, 13, 600);
        const qreal room = std::max(1, width() - 12);
        const qreal wide = QFontMetricsF(font).horizontalAdvance(_net);
        // Shrunk to fit the cell, never grown.
        if (wide > room)
            font.setPixelSize(std::max(6, int(std::floor(13 * room / wide))));
        painter.setFont(font);
        painter.setPen(tone);
        painter.drawText(QRectF(6, height() - 26, width() - 12, 20), Qt::AlignLeft | Qt::AlignVCenter, _net);
    }
}

void ResearchDayCell::mouseReleaseEvent(QMouseEvent* event)
{
    // Checks the position on release, so dragging off the cell before letting go cancels the
    // click.
    if (_entry && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT pressed();
    QWidget::mouseReleaseEvent(event);
}

void ResearchDayCell::changeEvent(QEvent* event)
{
    // The colours are looked up while painting, so a repaint is enough to follow a new theme.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

// ---- ResearchCalendarCard -------------------------------------------------------------------

ResearchCalendarCard::ResearchCalendarCard(workspace::ResearchPageState& state, ResearchSetupOpener* opener,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("research-calendar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const std::shared_ptr<const Json> result = state.result();
    // Stands in for a missing result, so the code below can draw an empty month without testing
    // for null each time.
    const Json empty = Json::object();
    const Json& shownResult = result ? *result : empty;
    const workspace::ResearchResult read = workspace::researchResult(shownResult);
    // Uses the month chosen in the state, or else the month of the start date. All three dates are
    // cut to the first of their month, so a range from 15 March to 10 May allows paging over
    // March, April and May and no further.
    const QDate month = calendarFirstOfMonth(state.calendarMonth().value_or(state.start()));
    const QDate firstMonth = calendarFirstOfMonth(state.start());
    const QDate lastMonth = calendarFirstOfMonth(state.end());
    const QString monthKey = month.toString(QStringLiteral("yyyy-MM"));
    // The handlers hold guarded pointers, which turn null if the state or the opener is destroyed
    // before the card.
    QPointer<workspace::ResearchPageState> stateRef(&state);
    QPointer<ResearchSetupOpener> openerRef(opener);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    QToolButton* previous = ResearchFormats::iconButton(research_icon::previous, QStringLiteral("Previous research month"),
                                                        QStringLiteral("research-calendar-previous"), body);
    previous->setEnabled(month > firstMonth);
    QToolButton* next = ResearchFormats::iconButton(research_icon::next, QStringLiteral("Next research month"),
                                                    QStringLiteral("research-calendar-next"), body);
    next->setEnabled(month < lastMonth);
    connect(previous, &QToolButton::clicked, this, [stateRef, month] {
        if (stateRef)
            stateRef->setCalendarMonth(month.addMonths(-1));
    });
    connect(next, &QToolButton::clicked, this, [stateRef, month] {
        if (stateRef)
            stateRef->setCalendarMonth(month.addMonths(1));
    });
    QLabel* title = ResearchFormats::text(calendarLocale().toString(month, QStringLiteral("MMMM yyyy")),
                                          TextRole::titleMedium, body);
    title->setObjectName(QStringLiteral("research-calendar-month"));
    title->setAlignment(Qt::AlignCenter);
    head->addWidget(previous);
    head->addWidget(title, 1);
    head->addWidget(next);
    column->addLayout(head);

    // The month's summary: the first entry of the shown month.
    const workspace::ResearchMonth* summary = nullptr;
    for (const workspace::ResearchMonth& entry : read.months) {
        if (entry.month == monthKey) {
            summary = &entry;
            break;
        }
    }
    // A month without a summary still gets a line, with 0 trades and an amount of 0.
    QLabel* line = ResearchFormats::text(
        (summary && summary->trades ? *summary->trades : QStringLiteral("0")) + QStringLiteral(" closed trades \u00b7 ")
            + ResearchFormats::money(summary && summary->pnl ? *summary->pnl : 0.0) + QStringLiteral(" realized"),
        TextRole::bodySmall, body, calendarGrey);
    line->setObjectName(QStringLiteral("research-calendar-summary"));
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);

    auto* gridBox = new QWidget(body);
    gridBox->setObjectName(QStringLiteral("research-calendar-grid"));
    auto* grid = new QGridLayout(gridBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(ResearchCalendarLayout::cellGap);
    grid->setVerticalSpacing(ResearchCalendarLayout::rowGap);
    // Starts on Sunday, as leadingBlanks() assumes; changing one without the other would put days
    // under the wrong letter.
    static const QStringList weekdays{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"),
                                      QStringLiteral("W"), QStringLiteral("T"), QStringLiteral("F"),
                                      QStringLiteral("S")};
    for (int c = 0; c < 7; ++c) {
        QLabel* weekday = ResearchFormats::text(weekdays[c], TextRole::labelSmall, gridBox, calendarGrey);
        weekday->setAlignment(Qt::AlignCenter);
        weekday->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(weekday, 0, c);
        grid->setColumnStretch(c, 1);
    }
    // The day index: the last entry of a day wins; only this month's days are looked up.
    QHash<QString, const Json*> days;
    for (const Json& day : models::field(shownResult, "days").is_array() ? models::field(shownResult, "days") : empty) {
        if (day.is_object())
            days.insert(models::textValue(day, "day"), &day);
    }
    const int blanks = ResearchCalendarLayout::leadingBlanks(month);
    const int count = ResearchCalendarLayout::cellCount(month);
    for (int index = 0; index < count; ++index) {
        // Turns a grid position into a day number. With 3 blanks, index 3 is day 1 in column 3 of
        // the first week, and index 7 is day 5 in column 0 of the second. Numbers below 1 or past
        // the month's end become blanks.
        const int dayNumber = index - blanks + 1;
        QWidget* cell = nullptr;
        if (dayNumber >= 1 && dayNumber <= month.daysInMonth()) {
            const QDate date(month.year(), month.month(), dayNumber);
            const Json* entry = days.value(date.toString(QStringLiteral("yyyy-MM-dd")));
            auto* dayCell = new ResearchDayCell(dayNumber, entry ? std::optional<Json>(*entry) : std::nullopt, gridBox);
            if (entry) {
                // The handler needs its own copy, since the index of days ends with the
                // constructor. It also shares ownership of the result, so a click shows the data
                // this card was built from even if the state has moved on.
                const Json copy = *entry;
                connect(dayCell, &ResearchDayCell::pressed, this, [this, date, copy, result, openerRef] {
                    openResearchDayDetail(this, date, copy, result, openerRef);
                });
            }
            cell = dayCell;
            // Row 0 holds the weekday letters, so the weeks start at row 1.
            grid->addWidget(cell, 1 + index / 7, index % 7);
        } else {
            auto* blank = new QWidget(gridBox);
            blank->setFixedHeight(ResearchCalendarLayout::cellHeight);
            blank->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            grid->addWidget(blank, 1 + index / 7, index % 7);
        }
        // Blanks are appended as null, so an index into _cells is also a position in the grid.
        _cells.append(cell);
    }
    column->addWidget(gridBox);

    // Lists each month of the result, not just the one shown in the grid.
    for (const workspace::ResearchMonth& entry : read.months) {
        auto* tile = new QWidget(body);
        tile->setObjectName(QStringLiteral("research-calendar-month-row"));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(4, 4, 4, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(ResearchFormats::text(entry.month.isEmpty() ? models::noText : entry.month,
                                               TextRole::bodyMedium, tile));
        texts->addWidget(ResearchFormats::text(ResearchFormats::plain(entry.trades) + QStringLiteral(" trades \u00b7 ")
                                                   + ResearchFormats::plain(entry.wins) + QStringLiteral(" wins"),
                                               TextRole::bodySmall, tile, calendarGrey));
        row->addLayout(texts, 1);
        QLabel* pnl = ResearchFormats::text(ResearchFormats::money(entry.pnl), TextRole::bodyMedium, tile,
                                            ResearchFormats::signTone(this, entry.pnl));
        pnl->setWordWrap(false);
        row->addWidget(pnl);
        column->addWidget(tile);
    }

    outer->addWidget(ResearchFormats::card(QStringLiteral("P&L calendar"), QString(), research_icon::calendar,
                                           accent::green, body, QStringLiteral("research-calendar-card"), this));
}

// ---- Day detail -------------------------------------------------------------------------------

std::vector<const Json*> researchTradesOfDay(const Json& result, const QDate& day)
{
    // Days are matched by text: stamp() has to begin with the date in this same format and
    // language, or no trade is found. The comparison thus uses the same calendar day that the
    // stamp shows. Matching from the start keeps "15 Mar 2024" from counting as "5 Mar 2024".
    const QString prefix = calendarLocale().toString(day, QStringLiteral("d MMM yyyy"));
    const auto onDay = [&prefix](const Json& time) {
        return time.is_number() && ResearchFormats::stamp(models::number(time)).startsWith(prefix);
    };
    std::vector<const Json*> trades;
    for (const Json* trade : workspace::researchTradeMaps(result)) {
        // A trade belongs to the day of its exit and to the day of each partial. One with a
        // partial on the 5th and its exit on the 7th is listed under both days, but only once in
        // each.
        bool belongs = onDay(models::field(*trade, "exitTime"));
        for (const Json& partial : models::objects(*trade, "partials")) {
            belongs = belongs || onDay(models::field(partial, "time"));
        }
        if (belongs)
            trades.push_back(trade);
    }
    return trades;
}

void openResearchDayDetail(QWidget* context, const QDate& day, const Json& entry, std::shared_ptr<const Json> result,
                           QPointer<ResearchSetupOpener> opener)
{
    // The builder captures copies and a shared result instead of references, so it does not depend
    // on the caller's variables still existing when the panel runs it.
    openVelkPanel(context, [day, entry, result, opener](VelkPanel& panel) -> QWidget* {
        auto* scroller = new QScrollArea(&panel);
        scroller->setObjectName(QStringLiteral("research-day-detail"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget(scroller);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(20, 0, 20, 16);
        column->setSpacing(8);
        QLabel* heading = ResearchFormats::text(calendarLocale().toString(day, QStringLiteral("dddd, d MMMM yyyy")),
                                                TextRole::titleLarge, content);
        heading->setObjectName(QStringLiteral("research-day-heading"));
        column->addWidget(heading);
        const auto plain = [&entry](std::string_view key) {
            return ResearchFormats::plain(workspace::researchPlainText(models::field(entry, key)));
        };
        column->addWidget(ResearchFormats::detail(QStringLiteral("Realized P&L"),
                                                  ResearchFormats::money(models::number(entry, "net")), content));
        column->addWidget(ResearchFormats::detail(QStringLiteral("Closed trades"), models::textValue(entry, "trades"),
                                                  content));
        column->addWidget(ResearchFormats::detail(QStringLiteral("Wins / Losses / Break-even"),
                                                  plain("wins") + QStringLiteral(" / ") + plain("losses")
                                                      + QStringLiteral(" / ") + plain("breakeven"),
                                                  content));
        column->addWidget(makeDivider(content));
        // Without a result the panel still shows the day's figures, just with no trades beneath
        // them.
        if (result) {
            // opener.data() is null once the opener has been destroyed, and the tile is then built
            // without one.
            for (const Json* trade : researchTradesOfDay(*result, day))
                column->addWidget(new ResearchTradeTile(*trade, opener.data(), content));
        }
        column->addStretch(1);
        scroller->setWidget(content);
        scroller->viewport()->setAutoFillBackground(false);
        return scroller;
    });
}

} // namespace velk::ui

#include "moc_research_calendar.cpp"
