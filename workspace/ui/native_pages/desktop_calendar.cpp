/*
 * Builds a month view of trading results: summary figures, a Sunday-first grid of day buttons, a
 * details card for one day and an optional card of cash movements, plus a separate month title
 * with paging buttons. The calendar's constructor and setInputs store the host's data and rebuild
 * all the content, whereas a click on a day runs choose and refreshChosen, which recolour the
 * cells and swap just the day card. The grid and the day card both ask chosenDay for the
 * selection, so they agree. Cells animate by blending stored start and target colours with one
 * progress value.
 */
#include "workspace/ui/native_pages/desktop_calendar.h"

#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/market/trade_tile.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/studio_layout/studio_card_grid.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// Base hues. The day cells pass them through velkTone before painting, while the summary figures
// receive them unchanged.
const QColor calendarGreen = QColor::fromRgba(0xFF087D74);
const QColor calendarRed = QColor::fromRgba(0xFFC3465B);
const QColor calendarBlue = QColor::fromRgba(0xFF2864ED);
constexpr int calendarGap = 6;

QLabel* calendarText(const QString& text, QWidget* parent, TextRole role = TextRole::bodyMedium)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

QColor calendarMix(const QColor& from, const QColor& to, qreal t)
{
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

// The sum of the known nets of a day's trades (a trade without one adds 0).
double calendarCountingSum(const models::TradeRefs& trades)
{
    double sum = 0;
    for (const models::Trade& trade : trades) {
        sum += trade.netResult().value_or(0);
    }
    return sum;
}

} // namespace

// ------------------------------------------------------------------ day cell

DesktopCalendarDayCell::DesktopCalendarDayCell(int dayNumber, const QString& key, int trades,
                                               std::optional<double> net, bool chosen, QWidget* parent)
    : QAbstractButton(parent), _day(dayNumber), _key(key), _trades(trades), _net(net)
{
    setObjectName(QStringLiteral("calendar-day-") + key);
    setCheckable(true);
    setChecked(chosen);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent draws the day, count and net by hand and the button's text is not set, so
    // assistive tools get their description from this name.
    setAccessibleName(key + QStringLiteral(", ") + QString::number(trades) + QStringLiteral(" trades"));
    // The fixed height lets the cells, not the available space, decide how tall a week row is; the
    // width still stretches with the column.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Must follow setChecked, because the border target is read from isChecked. The first state
    // appears without animation.
    settle(false);
}

// Three cases: no trades gives an empty text, trades without a computable net give the
// placeholder, and otherwise two decimals with a sign. The minus comes from the number itself, so
// a plus is added just for zero and above: 7.25 reads +7.25 and 0 reads +0.00. The C locale keeps
// the decimal point the same on every device.
QString DesktopCalendarDayCell::netText() const
{
    if (_trades == 0) {
        return QString();
    }
    if (!_net) {
        return models::noText;
    }
    const QString value = QLocale::c().toString(*_net, 'f', 2);
    return *_net >= 0 ? QStringLiteral("+") + value : value;
}

QString DesktopCalendarDayCell::countText() const { return QString::number(_trades) + QStringLiteral(" trades"); }

QColor DesktopCalendarDayCell::tone() const
{
    return velkTone(this, _net && *_net < 0 ? calendarRed : calendarGreen);
}

// An empty day takes a neutral surface colour; a day with trades takes its tone at a tenth of full
// opacity, so the texts on top stay readable.
QColor DesktopCalendarDayCell::targetFill() const
{
    const VelkTheme& theme = themeOf(this);
    return _trades == 0 ? theme.scheme.surfaceContainerLow : withAlpha(tone(), 0.1);
}

// The selection shows in the border alone, so this is the one target colour that changes when a
// cell is chosen.
QColor DesktopCalendarDayCell::targetBorder() const
{
    return isChecked() ? velkTone(this, calendarBlue) : themeOf(this).hairline();
}

QColor DesktopCalendarDayCell::drawnFill() const { return calendarMix(_fromFill, _fill, _progress); }

QColor DesktopCalendarDayCell::drawnBorder() const { return calendarMix(_fromBorder, _border, _progress); }

// Qt toggles a checkable button before it emits clicked, so a freshly clicked cell arrives here
// already checked but with its old border. Comparing the stored border as well catches that case;
// testing isChecked alone would return early and leave the cell looking unchosen. A second click
// on the chosen cell unchecks it, and setChecked restores it here.
void DesktopCalendarDayCell::setChosen(bool chosen)
{
    if (chosen == isChecked() && _border == targetBorder()) {
        return;
    }
    setChecked(chosen);
    settle(true);
}

// Text scale from the platform settings, held at 0.5 or more so that fonts and heights cannot
// collapse; 1 when no settings are found.
qreal DesktopCalendarDayCell::textScale() const
{
    const PlatformSettings* settings = PlatformSettings::of(this);
    return settings ? std::max<qreal>(settings->textScale(), 0.5) : 1.0;
}

// Moves the cell to the colours its current state calls for, either at once or over 180 ms.
// Callers change the checked state first, since the targets are computed from it.
void DesktopCalendarDayCell::settle(bool animate)
{
    // Read the drawn colours before the targets are overwritten, because they are blended from the
    // old targets and the old progress. An animation interrupted halfway therefore continues from
    // the colour on screen instead of jumping.
    _fromFill = drawnFill();
    _fromBorder = drawnBorder();
    _fill = targetFill();
    _border = targetBorder();
    const PlatformSettings* settings = PlatformSettings::of(this);
    // Stop a running animation first, or two of them would write to _progress in turn. The
    // QPointer turns null once the animation is deleted, which also covers one that ended by
    // itself and was removed by DeleteWhenStopped.
    if (_animation) {
        _animation->stop();
        _animation->deleteLater();
    }
    // Progress 1 makes the blend return the targets, so this path needs no timer. Reduced motion
    // in the platform settings takes it too.
    if (!animate || !_fromFill.isValid() || (settings && settings->reducedMotion())) {
        _progress = 1;
        update();
        return;
    }
    _progress = 0;
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(180);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _progress = value.toReal();
        update();
    });
    _animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The height follows the text scale and is rounded up so that no fraction is cut off: 66 at scale
// 1.25 is 82.5 and becomes 83.
QSize DesktopCalendarDayCell::sizeHint() const { return {60, int(std::ceil(baseHeight * textScale()))}; }

// The width may shrink to 24 so that seven columns fit a narrow pane, but the height may not, as
// the day, net and count lines are stacked in it.
QSize DesktopCalendarDayCell::minimumSizeHint() const { return {24, sizeHint().height()}; }

// The stored target colours come from the theme and do not update by themselves, so a palette,
// style or parent change recomputes them. It is not a selection change, hence no animation. The
// size hint may have changed too, so the layout is told.
void DesktopCalendarDayCell::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ParentChange) {
        settle(false);
        updateGeometry();
    }
}

// Return and Enter act like a click, toggling and signalling included; other keys, such as Space,
// keep the behaviour of the base button.
void DesktopCalendarDayCell::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DesktopCalendarDayCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VelkTheme& theme = themeOf(this);
    // The half-pixel inset centres a one-pixel outline on the pixel grid and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(drawnFill());
    painter.setPen(QPen(drawnBorder(), isChecked() ? 2 : 1));
    painter.drawRoundedRect(box, 8, 8);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(velkTone(this, calendarBlue), 0.5), 1, Qt::DashLine));
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 6, 6);
    }
    const qreal scale = textScale();
    const QRectF inner = box.adjusted(7, 5, -7, -5);
    painter.setPen(theme.scheme.onSurface);
    painter.setFont(velkFont(theme, int(std::round(12 * scale)), 600));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, QString::number(_day));
    // An empty day shows just its number, so the code below can rely on there being a count and a
    // net text.
    if (_trades == 0) {
        return;
    }
    // Net on the line above the count, each scaled down until it fits.
    const auto fitted = [&painter, &inner](QFont font, const QString& text) {
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(text);
        if (width > inner.width() && width > 0) {
            font.setPixelSize(std::max(6, int(std::floor(font.pixelSize() * inner.width() / width))));
        }
        painter.setFont(font);
        return QFontMetricsF(font).height();
    };
    QFont countFont = velkFont(theme, int(std::round(10 * scale)));
    const qreal countHeight = fitted(countFont, countText());
    painter.setPen(theme.muted());
    // The lines are stacked upwards from the bottom edge: the count sits on it, and the net sits
    // on top of the count. That is why the count is measured first.
    const QRectF countBox(inner.left(), inner.bottom() - countHeight, inner.width(), countHeight);
    painter.drawText(countBox, Qt::AlignLeft | Qt::AlignVCenter, countText());
    QFont netFont = velkFont(theme, int(std::round(12 * scale)), 700);
    const qreal netHeight = fitted(netFont, netText());
    painter.setPen(tone());
    painter.drawText(QRectF(inner.left(), countBox.top() - netHeight, inner.width(), netHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, netText());
}

// ------------------------------------------------------------------ calendar

DesktopPnlCalendar::DesktopPnlCalendar(models::Performance performance, QDate month, DayAction dayAction,
                                       QString accountId, models::JsonList transactions, bool cashFlowsComplete,
                                       QWidget* parent)
    : ThemedWidget(parent),
      _performance(std::move(performance)),
      _month(QDate(month.year(), month.month(), 1)),
      _dayAction(std::move(dayAction)),
      _accountId(std::move(accountId)),
      _transactions(std::move(transactions)),
      _cashFlowsComplete(cashFlowsComplete)
{
    setObjectName(QStringLiteral("desktop-pnl-calendar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void DesktopPnlCalendar::setInputs(models::Performance performance, QDate month, QString accountId,
                                   models::JsonList transactions, bool cashFlowsComplete)
{
    const QDate first(month.year(), month.month(), 1);
    // Compare before the members are overwritten. A refresh of the same account and month keeps
    // the tapped day, while a change of either drops it so that chosenDay falls back to the latest
    // day. Another date within the same month does not count as a change.
    if (first != _month || accountId != _accountId) {
        _tapped.reset();
    }
    _performance = std::move(performance);
    _month = first;
    _accountId = std::move(accountId);
    _transactions = std::move(transactions);
    _cashFlowsComplete = cashFlowsComplete;
    rebuild();
}

// Number of blank places before day 1 in a row that starts on Sunday. The remainder turns Sunday's
// 7 into 0 and leaves the others as they are, so a month starting on Friday has 5.
int DesktopPnlCalendar::leadOf(QDate month)
{
    const QDate first(month.year(), month.month(), 1);
    return first.dayOfWeek() % 7; // Qt counts Monday 1 … Sunday 7
}

int DesktopPnlCalendar::cellCount(QDate month)
{
    const int used = leadOf(month) + QDate(month.year(), month.month(), 1).daysInMonth();
    // Integer division after adding 6 rounds up to full weeks. A 31-day month starting on Friday
    // uses 5 + 31 = 36 places and gets 42; a 28-day month starting on Sunday gets exactly 28.
    return (used + 6) / 7 * 7;
}

// All or nothing: an incomplete history, or a single trade without a net, leaves the day without a
// figure instead of showing a partial sum. In a complete history an empty list gives 0.
std::optional<double> DesktopPnlCalendar::dayNet(const models::Performance& performance,
                                                 const models::TradeRefs& trades)
{
    if (!performance.complete()) {
        return std::nullopt;
    }
    double sum = 0;
    for (const models::Trade& trade : trades) {
        const std::optional<double> net = trade.netResult();
        if (!net) {
            return std::nullopt;
        }
        sum += *net;
    }
    return sum;
}

std::optional<QString> DesktopPnlCalendar::chosenDay() const
{
    if (_tapped) {
        return _tapped;
    }
    std::optional<QString> latest;
    for (const models::TradeDay& day : _performance.days()) {
        // Day texts in yyyy-MM-dd form sort as text in date order, so a plain comparison finds the
        // latest one whatever order the days come in.
        if (!latest || day.day > *latest) {
            latest = day.day;
        }
    }
    return latest;
}

// Counts days whose sum is strictly above zero, so a day that nets exactly 0 is neither winning
// here nor losing below. The sum treats an unknown net as 0, unlike dayNet, which is why rebuild
// shows both counts only for a complete history.
int DesktopPnlCalendar::winningDays() const
{
    return int(std::count_if(_performance.days().begin(), _performance.days().end(),
                             [](const models::TradeDay& day) { return calendarCountingSum(day.trades) > 0; }));
}

int DesktopPnlCalendar::losingDays() const
{
    return int(std::count_if(_performance.days().begin(), _performance.days().end(),
                             [](const models::TradeDay& day) { return calendarCountingSum(day.trades) < 0; }));
}

// Null for a day outside the shown month, since the grid holds cells for that month alone.
DesktopCalendarDayCell* DesktopPnlCalendar::cell(const QString& key) const
{
    for (DesktopCalendarDayCell* cell : _cells) {
        if (cell->key() == key) {
            return cell;
        }
    }
    return nullptr;
}

QStringList DesktopPnlCalendar::cashTexts() const
{
    QStringList texts;
    for (const QLabel* label : _cashValues) {
        texts << label->text();
    }
    return texts;
}

// Replaces all content below the outer layout. Every input change comes through here, so nothing
// in the old widgets needs updating in place.
void DesktopPnlCalendar::rebuild()
{
    if (_content) {
        layout()->removeWidget(_content);
        retireWidget(_content);
    }
    // These members point into the content being retired. The ones that are not filled again on
    // every path must be emptied here, or an accessor could hand out a widget of the old content,
    // such as a cash card that is no longer shown.
    _cells.clear();
    _summaries.clear();
    _dayTiles.clear();
    _cashValues.clear();
    _incomplete = nullptr;
    _review = nullptr;
    _cashCard = nullptr;

    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    const bool complete = _performance.complete();
    const std::optional<double> net = _performance.net();
    // Left unset when there is no net, so that a missing result is not coloured as a gain or a
    // loss. Zero counts as green, as it does in the cells.
    std::optional<QColor> netColour;
    if (net) {
        netColour = *net >= 0 ? calendarGreen : calendarRed;
    }
    const QString currency = _performance.currency();
    _summaries = {
        new DesktopSummary(QStringLiteral("Trading P&L"), money(net, currency), {}, netColour),
        new DesktopSummary(QStringLiteral("Closed trades"), QString::number(_performance.trades().size())),
        new DesktopSummary(QStringLiteral("Winning days"),
                           complete ? QString::number(winningDays()) : models::noText, {}, calendarGreen),
        new DesktopSummary(QStringLiteral("Losing days"), complete ? QString::number(losingDays()) : models::noText,
                           {}, calendarRed),
    };
    QList<QWidget*> summaryCards;
    for (DesktopSummary* summary : _summaries) {
        summaryCards << summary;
    }
    _summaryGrid = new StudioCardGrid(summaryCards, 170, 4, _content);
    column->addWidget(_summaryGrid);

    if (!complete) {
        const QString warning = _performance.warning().isEmpty()
                                    ? QStringLiteral("History is incomplete. Results appear after every trade and fee "
                                                     "is verified.")
                                    : _performance.warning();
        _incomplete = calendarText(warning, nullptr);
        _incomplete->setObjectName(QStringLiteral("calendar-incomplete"));
        column->addWidget(new GlassCard(_incomplete, GlassCardOptions{.key = QStringLiteral("calendar-incomplete-card")},
                                        _content));
    }

    // The split pane keeps this holder for its whole life; refreshChosen can then exchange the
    // card inside it without touching the pane or the month grid.
    _dayHolder = new QWidget;
    auto* holder = new QVBoxLayout(_dayHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(buildDayCard());
    _split = new DesktopSplitPane(buildMonthCard(), _dayHolder, sidePaneWidth, false, _content);
    column->addWidget(_split);

    // An empty list is worth showing when the flows are known to be complete, because the zeros
    // are then real. Without transactions and without that assurance the card is left out.
    if (!_transactions.empty() || _cashFlowsComplete) {
        _cashCard = buildCashCard();
        _cashCard->setParent(_content);
        column->addWidget(_cashCard);
    }
    layout()->addWidget(_content);
    // Qt does not show a child by itself when it is created under an already visible parent, which
    // is the case on later rebuilds.
    _content->show();
}

QWidget* DesktopPnlCalendar::buildMonthCard()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(calendarGap);
    grid->setVerticalSpacing(calendarGap);
    static const QStringList weekdays{QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                                      QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                                      QStringLiteral("Sat")};
    for (int c = 0; c < 7; ++c) {
        QLabel* label = plainLabel(weekdays.at(c), body);
        label->setAlignment(Qt::AlignCenter);
        setTextRole(label, TextRole::labelSmall);
        grid->addWidget(label, 0, c);
        grid->setColumnStretch(c, 1);
    }
    const int lead = leadOf(_month);
    const int days = _month.daysInMonth();
    _gridCells = cellCount(_month);
    const std::optional<QString> chosen = chosenDay();
    for (int i = 0; i < _gridCells; ++i) {
        // Turns the grid position into a day number. With a lead of 5, position 0 gives -4 and is
        // skipped, position 5 gives day 1 and position 35 gives day 31.
        const int day = i - lead + 1;
        if (day < 1 || day > days) {
            continue; // an empty space of the cells' size: the row takes the cells' height
        }
        // The key has the same form as the trades' day texts; tradesOn and the comparison with the
        // chosen day depend on that.
        const QString key = QDate(_month.year(), _month.month(), day).toString(QStringLiteral("yyyy-MM-dd"));
        const models::TradeRefs trades = _performance.tradesOn(key);
        auto* cell = new DesktopCalendarDayCell(day, key, int(trades.size()), dayNet(_performance, trades),
                                                chosen && *chosen == key, body);
        connect(cell, &QAbstractButton::clicked, this, [this, key] { choose(key); });
        // Row 0 holds the weekday names, so the weeks start at row 1. Position 35 lands in row 6,
        // column 0.
        grid->addWidget(cell, 1 + i / 7, i % 7);
        _cells << cell;
    }
    column->addLayout(grid);
    QLabel* note = calendarText(QStringLiteral("Select a day to inspect its closed trades · Broker dates"), body,
                                TextRole::bodySmall);
    note->setObjectName(QStringLiteral("calendar-note"));
    column->addWidget(note);
    return new GlassCard(body, GlassCardOptions{.key = QStringLiteral("calendar-month-card")});
}

QWidget* DesktopPnlCalendar::buildDayCard()
{
    // Reset here as well as in rebuild, because refreshChosen calls this method on its own and the
    // previous tiles and button are on their way out.
    _dayTiles.clear();
    _review = nullptr;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new Eyebrow(QStringLiteral("Day details"), body));
    const std::optional<QString> chosen = chosenDay();
    _dayTitle = calendarText(chosen.value_or(QStringLiteral("Choose a day")), body, TextRole::titleMedium);
    _dayTitle->setObjectName(QStringLiteral("calendar-day-title"));
    column->addWidget(_dayTitle);
    const models::TradeRefs trades = chosen ? _performance.tradesOn(*chosen) : models::TradeRefs();
    const QString line = chosen ? QString::number(trades.size()) + QStringLiteral(" closed trades · ")
                                      + money(dayNet(_performance, trades), _performance.currency())
                                : QStringLiteral("Select a calendar cell to review this period.");
    _dayLine = calendarText(line, body, TextRole::bodySmall);
    _dayLine->setObjectName(QStringLiteral("calendar-day-line"));
    column->addWidget(_dayLine);
    column->addWidget(makeDivider(body));
    if (trades.isEmpty()) {
        QLabel* none = calendarText(QStringLiteral("No closed trades on this day."), body);
        none->setObjectName(QStringLiteral("calendar-day-empty"));
        column->addWidget(none);
    } else {
        // The card lists at most dayCardTrades trades; the button below hands the day to the host,
        // which covers the rest.
        for (qsizetype i = 0; i < trades.size() && i < dayCardTrades; ++i) {
            auto* tile = new TradeTile(trades.at(i), _performance.currency(), body);
            _dayTiles << tile;
            column->addWidget(tile);
        }
        _review = new QPushButton(QStringLiteral("Review all day trades"), body);
        _review->setObjectName(QStringLiteral("calendar-review-day"));
        setButtonKind(_review, ButtonKind::text);
        // With autoDefault set, a focused QPushButton also reacts to Return and Enter, which it
        // otherwise does only as a dialog's button.
        _review->setAutoDefault(true);
        // Trades can be present only when a day is chosen, so the optional holds a value here. The
        // day is copied into the handler, so the button keeps reporting the day it was built for.
        const QString day = *chosen;
        connect(_review, &QPushButton::clicked, this, [this, day] {
            if (_dayAction) {
                _dayAction(day);
            }
        });
        column->addWidget(_review, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    return new GlassCard(body, GlassCardOptions{.key = QStringLiteral("calendar-day-card")});
}

// Splits the transaction amounts by sign and shows three totals. Amounts of 500 and -200 give
// deposits of 500, withdrawals of 200 and net deposits of 300. A missing amount counts as 0.
QWidget* DesktopPnlCalendar::buildCashCard()
{
    double deposits = 0;
    double negatives = 0;
    for (const Json& item : _transactions) {
        const double amount = models::number(item, "amount").value_or(0);
        if (amount > 0) {
            deposits += amount;
        } else {
            negatives += amount;
        }
    }
    // Totals of an incomplete list would look final, so in that case all three figures are passed
    // on without a value.
    const auto shown = [this](double value) -> std::optional<double> {
        return _cashFlowsComplete ? std::optional<double>(value) : std::nullopt;
    };
    const QList<std::pair<QString, std::optional<double>>> figures{
        {QStringLiteral("Deposits"), shown(deposits)},
        {QStringLiteral("Withdrawals"), shown(std::abs(negatives))},
        {QStringLiteral("Net deposits"), shown(deposits + negatives)},
    };
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(calendarText(QStringLiteral("Cash movements"), body, TextRole::titleMedium));
    column->addWidget(calendarText(QStringLiteral("Separate from trading P&L."), body, TextRole::bodySmall));
    QList<QWidget*> cards;
    for (const auto& [label, value] : figures) {
        auto* figure = new QWidget;
        auto* figureColumn = new QVBoxLayout(figure);
        figureColumn->setContentsMargins(0, 0, 0, 0);
        figureColumn->setSpacing(4);
        figureColumn->addWidget(calendarText(label, figure, TextRole::labelSmall));
        QLabel* amount = calendarText(money(value, _performance.currency()), figure, TextRole::titleMedium);
        amount->setObjectName(QStringLiteral("calendar-cash-value"));
        figureColumn->addWidget(amount);
        _cashValues << amount;
        cards << new GlassCard(figure);
    }
    column->addWidget(new StudioCardGrid(cards, 170, 3, body));
    return new GlassCard(body, GlassCardOptions{.key = QStringLiteral("calendar-cash-card")});
}

// Accepts a day that has no cell in the grid: no cell is then checked, but the day card still
// shows that day's trades.
void DesktopPnlCalendar::choose(const QString& day)
{
    _tapped = day;
    refreshChosen();
}

void DesktopPnlCalendar::refreshChosen()
{
    const std::optional<QString> chosen = chosenDay();
    for (DesktopCalendarDayCell* cell : _cells) {
        cell->setChosen(chosen && *chosen == cell->key());
    }
    // Only the day card changes; the grid keeps its cells (and focus).
    QLayout* holder = _dayHolder->layout();
    // takeAt hands the layout item to the caller, and deleting it does not delete its widget.
    // Hence the two separate steps: the card is retired and the item is deleted.
    while (QLayoutItem* item = holder->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            retireWidget(old);
        }
        delete item;
    }
    holder->addWidget(buildDayCard());
}

// ------------------------------------------------------------------- toolbar

DesktopCalendarMonthToolbar::DesktopCalendarMonthToolbar(QDate month, std::function<void(QDate)> setMonth,
                                                         QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("desktop-calendar-month-toolbar"));
    const QDate first(month.year(), month.month(), 1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    _title = plainLabel(QLocale().toString(first, QStringLiteral("MMMM yyyy")), this);
    _title->setObjectName(QStringLiteral("calendar-month-title"));
    setTextRole(_title, TextRole::titleLarge);
    row->addWidget(_title, 1);
    // Each button remembers its target relative to the first of the month. Starting from day 1
    // means addMonths does not have to shorten the date, and January minus one month is December
    // of the year before.
    const auto pager = [this, first, setMonth](const QString& tip, int step) {
        auto* button = new QPushButton(this);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        setButtonKind(button, ButtonKind::text);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [first, step, setMonth] {
            if (setMonth) {
                setMonth(first.addMonths(step));
            }
        });
        return button;
    };
    _previous = pager(QStringLiteral("Previous month"), -1);
    _previous->setObjectName(QStringLiteral("calendar-previous-month"));
    _next = pager(QStringLiteral("Next month"), 1);
    _next->setObjectName(QStringLiteral("calendar-next-month"));
    row->addWidget(_previous);
    row->addWidget(_next);
    // The buttons get their icons only in applyTheme, so it has to run once after they exist.
    applyTheme();
}

void DesktopCalendarMonthToolbar::applyTheme()
{
    // Covers a call that arrives before the constructor has made the buttons. _next is assigned
    // last, so testing it vouches for _previous too.
    if (!_next) {
        return;
    }
    const QColor ink = themeOf(this).scheme.onSurface;
    _previous->setIcon(glyphIcon(icons::chevronLeft, ink));
    _next->setIcon(glyphIcon(icons::chevronRight, ink));
}

} // namespace velk::ui

#include "moc_desktop_calendar.cpp"
