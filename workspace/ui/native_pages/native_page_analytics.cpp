// The member page's "Performance review": the statistics, the realised curve
// and the coaching of one month or of the whole saved history.

#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"
#include "workspace/core/models/trades.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/month_picker.h"
#include "workspace/ui/components/data_stamp.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/metric_grid.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/native_pages/performance_curve.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

namespace {

// The range card: the two chips, and the month picker beside them from a
// card width of 590, under them below it.
class AnalyticsRangeCard final : public AdaptiveWidget {
public:
    static constexpr int besideWidth = 590;

    // The picker may be null, as it is when the whole history is shown; the chips then stand alone
    // in either arrangement.
    AnalyticsRangeCard(QWidget* chips, QWidget* picker) : _chips(chips), _picker(picker)
    {
        setObjectName(QStringLiteral("analytics-range-card"));
        _body = new QWidget;
        GlassCardOptions options;
        options.key = QStringLiteral("analytics-range");
        _card = new GlassCard(_body, options, this);
        _chips->setParent(_body);
        if (_picker)
            _picker->setParent(_body);
        // Has to stay last, because arrange() works on the card and the body made above.
        rearrange(true);
    }

    // 1 while the picker sits beside the chips.
    bool beside() const { return arrangement() == 1; }

protected:
    // The limit belongs to the wide form: 590 puts the picker beside the chips, 589 puts it below.
    int arrangementFor(int width) const override { return width >= besideWidth ? 1 : 0; }
    void arrange(int besideChips) override
    {
        // The widget's own layout is replaced at every decision.
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(_card);
        // Qt ignores a new layout on a widget that still has one, so the body's old layout must go
        // first. Deleting a layout leaves its widgets alive, and the chips and picker are simply
        // added to the next one.
        delete _body->layout();
        QBoxLayout* layout = besideChips ? static_cast<QBoxLayout*>(new QHBoxLayout(_body))
                                         : static_cast<QBoxLayout*>(new QVBoxLayout(_body));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(_chips);
        if (_picker) {
            // In the wide form the stretch pushes the picker to the far edge of the card.
            if (besideChips)
                layout->addStretch(1);
            layout->addWidget(_picker);
            // setParent() in the constructor hid the picker, and the chips likewise, so both are
            // shown explicitly.
            _picker->show();
        }
        _chips->show();
    }

private:
    QWidget* _chips;
    QWidget* _picker;
    QWidget* _body = nullptr;
    GlassCard* _card = nullptr;
};

// The coach's score: a ring filled to the score's share of 100 with the
// score written in its middle.
class AnalyticsScoreRing final : public QWidget {
public:
    // The share is limited to 0 to 1 but the text is kept as given: a score of 130 would fill the
    // ring once and still read 130.
    AnalyticsScoreRing(double fraction, QString text, QWidget* parent)
        : QWidget(parent), _fraction(std::clamp(fraction, 0.0, 1.0)), _text(std::move(text))
    {
        setObjectName(QStringLiteral("analytics-score-ring"));
        setFixedSize(72, 72);
        // The score is painted and not held by a label, so a screen reader finds it only through
        // the accessible name.
        setAccessibleName(_text);
    }
    double fraction() const { return _fraction; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        const QRectF ring = QRectF(rect()).adjusted(5, 5, -5, -5);
        painter.setPen(QPen(withAlpha(theme.scheme.onSurface, 0.1), 7));
        painter.drawEllipse(ring);
        QPen filled(velkTone(this, accent::blue), 7);
        filled.setCapStyle(Qt::RoundCap);
        painter.setPen(filled);
        // Qt counts arcs in sixteenths of a degree, from three o'clock and counter-clockwise. 90 *
        // 16 starts at the top and the minus sign fills clockwise: a share of 0.75 gives a span of
        // -4320, three quarters of the ring.
        painter.drawArc(ring, 90 * 16, -int(std::round(_fraction * 360 * 16)));
        painter.setPen(theme.scheme.onSurface);
        painter.setFont(theme.text.titleMedium.font);
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    double _fraction;
    QString _text;
};

QWidget* analyticsColumn(QWidget* parent = nullptr, int spacing = 8)
{
    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return widget;
}

// The column must come from analyticsColumn() or otherwise have a QVBoxLayout, since the cast does
// not check.
void analyticsAdd(QWidget* column, QWidget* child)
{
    static_cast<QVBoxLayout*>(column->layout())->addWidget(child);
}

GlassCard* analyticsCard(QWidget* body, const QString& key)
{
    GlassCardOptions options;
    options.key = key;
    return new GlassCard(body, options);
}

QString analyticsTwoDecimals(std::optional<double> value, const QString& suffix = {})
{
    // A missing value and a ratio that came out infinite or not a number show the same placeholder
    // text.
    if (!value || !std::isfinite(*value))
        return models::noText;
    // Rounding first settles how halves fall: 2.125 becomes 2.13, and with the payoff's suffix
    // "2.13×". The C locale keeps a decimal point whatever the member's locale.
    return QLocale::c().toString(models::roundHalfAwayFromZero(*value, 2), 'f', 2) + suffix;
}

// The locale's abbreviated date with year, month and day ("Jan 2, 2025" in
// en_US): its long date without the weekday, the month abbreviated.
QString analyticsShortDate(const QDate& date)
{
    const QLocale locale;
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // The longest form goes first. Removing a bare "dddd" from "dddd, MMMM d, yyyy" would leave
    // the comma at the front; this order leaves "MMMM d, yyyy", which the next step turns into
    // "MMM d, yyyy".
    for (const QString& weekday : {QStringLiteral("dddd, "), QStringLiteral("dddd "), QStringLiteral("dddd")})
        pattern.remove(weekday);
    // Replaced after the weekdays are gone, and only the four-letter month: a locale whose long
    // date writes the month in another form keeps it.
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, pattern.trimmed());
}

// An incomplete history is never summed up with a trade count: the warning that came with it is
// given, or a general sentence when there is none. Otherwise twelve trades of a month read "12
// closed trades this month."
QString analyticsSummary(const Json& reply, const models::Performance& performance, bool allHistory)
{
    if (!performance.complete()) {
        return performance.warning().isEmpty() ? QStringLiteral("History is still synchronizing.")
                                               : performance.warning();
    }
    QString line = QString::number(performance.trades().size()) + QStringLiteral(" closed trades");
    if (!allHistory) {
        line += QStringLiteral(" this month");
    } else {
        const QDate from = QDate::fromString(models::textValue(reply, "fromDay", QString()), Qt::ISODate);
        const QDate through = QDate::fromString(models::textValue(reply, "throughDay", QString()), Qt::ISODate);
        // Both ends must be valid dates. If either is missing or malformed the line falls back to
        // "in saved history" and does not show half a range.
        if (from.isValid() && through.isValid())
            line += QStringLiteral(" · ") + analyticsShortDate(from) + QStringLiteral(" – ") + analyticsShortDate(through);
        else
            line += QStringLiteral(" in saved history");
    }
    return line + u'.';
}

QColor analyticsSeverityColour(const QString& severity)
{
    if (severity == QLatin1String("critical") || severity == QLatin1String("warning"))
        return accent::red;
    if (severity == QLatin1String("good"))
        return accent::green;
    // A missing or unknown severity is treated as plain information.
    return accent::blue;
}

QWidget* analyticsFinding(const Json& finding)
{
    QWidget* body = analyticsColumn();
    auto* pill = new Pill(models::textValue(finding, "sample"),
                          analyticsSeverityColour(models::textValue(finding, "severity", QString())));
    pill->setObjectName(QStringLiteral("analytics-finding-pill"));
    // The stretch behind the pill keeps it at its natural width; added straight to the column it
    // could be widened to the whole card.
    auto* pillRow = new QHBoxLayout;
    pillRow->addWidget(pill);
    pillRow->addStretch(1);
    static_cast<QVBoxLayout*>(body->layout())->addLayout(pillRow);
    analyticsAdd(body, roleLabel(models::textValue(finding, "title"), TextRole::titleSmall));
    analyticsAdd(body, roleLabel(models::textValue(finding, "detail"), TextRole::bodyMedium));
    analyticsAdd(body, makeDivider());
    analyticsAdd(body, roleLabel(models::textValue(finding, "action"), TextRole::bodySmall));
    return analyticsCard(body, QStringLiteral("analytics-finding"));
}

QWidget* analyticsBehavior(const Json& behavior, const QString& currency)
{
    QWidget* body = analyticsColumn();
    analyticsAdd(body, new Eyebrow(QStringLiteral("Behavior → results")));
    analyticsAdd(body, roleLabel(QStringLiteral("Journal insights"), TextRole::titleMedium));
    analyticsAdd(body, roleLabel(models::textValue(behavior, "coverage") + QStringLiteral(" linked trades"),
                                 TextRole::bodySmall, QStringLiteral("analytics-behavior-coverage")));
    const models::JsonList groups = models::objects(behavior, "groups");
    // With no groups the advice takes the place of the rows, and the loop below has nothing to
    // add.
    if (groups.empty()) {
        analyticsAdd(body, roleLabel(QStringLiteral("Link journal reflections to broker tickets to compare your process."),
                                     TextRole::bodyMedium, QStringLiteral("analytics-behavior-advice")));
    }
    for (const Json& group : groups) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("analytics-behavior-group"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QWidget* text = analyticsColumn(row, 0);
        analyticsAdd(text, roleLabel(models::textValue(group, "label"), TextRole::bodyMedium));
        analyticsAdd(text, roleLabel(models::textValue(group, "count") + QStringLiteral(" trades · ")
                                         + models::textValue(group, "wins") + QStringLiteral(" wins"),
                                     TextRole::bodySmall));
        // The text takes the spare width, so the net results of the rows line up at the right
        // edge.
        line->addWidget(text, 1);
        QLabel* net = roleLabel(money(models::number(group, "net"), currency), TextRole::titleSmall);
        net->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(net);
        analyticsAdd(body, row);
    }
    return analyticsCard(body, QStringLiteral("analytics-behavior"));
}

// Goes through the trades once for each of the three sources. A source without trades still gets
// its row with a count of 0, and a trade with some other source text would appear in no row.
QWidget* analyticsHowYouTrade(const models::Performance& performance)
{
    QWidget* body = analyticsColumn();
    analyticsAdd(body, new Eyebrow(QStringLiteral("How you trade")));
    analyticsAdd(body, roleLabel(QStringLiteral("Manual & automated"), TextRole::titleMedium));
    const bool complete = performance.complete();
    for (const QString& source : {QStringLiteral("Automated"), QStringLiteral("Manual"), QStringLiteral("Unclassified")}) {
        int count = 0;
        double sum = 0;
        for (const models::Trade& trade : performance.trades()) {
            if (trade.source() != source)
                continue;
            ++count;
            // A trade without a net result still counts but adds nothing: results of 30, none and
            // -10 give 3 trades and a sum of 20.
            sum += trade.netResult().value_or(0);
        }
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("analytics-source:") + source);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        line->addWidget(new IconGlyph(source == QLatin1String("Automated") ? icons::bot : icons::user2, 18,
                                      accent::blue, row));
        QWidget* text = analyticsColumn(row, 0);
        analyticsAdd(text, roleLabel(source, TextRole::bodyMedium));
        analyticsAdd(text, roleLabel(QString::number(count) + QStringLiteral(" trades · Broker magic number"),
                                     TextRole::bodySmall, QStringLiteral("analytics-source-count")));
        line->addWidget(text, 1);
        // The sum is shown only for a complete history, because a partial one would look like a
        // final result. The count beside it is shown either way.
        QLabel* total = roleLabel(complete ? money(sum, performance.currency()) : models::noText, TextRole::titleSmall,
                                  QStringLiteral("analytics-source-net"));
        QFont bold = total->font();
        bold.setBold(true);
        total->setFont(bold);
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(total);
        analyticsAdd(body, row);
    }
    return analyticsCard(body, QStringLiteral("analytics-how-you-trade"));
}

} // namespace

QList<QWidget*> NativePage::analytics()
{
    QList<QWidget*> views;
    // The account picker below reads this resource. On a first visit it is not there yet, so the
    // picker is left out until a later rebuild finds the data.
    ensure(QStringLiteral("billing"), QStringLiteral("/api/billing"));
    ensureHistory();
    if (!_store)
        return views;
    // Taken once for this build: the chips, the month picker and the review all follow the same
    // range even if the store changes before the next rebuild.
    const bool allHistory = _store->analyticsAllHistory();
    views << new PageHeading(QStringLiteral("Performance review"),
                             QStringLiteral("Understand your results. Refine your process."));
    if (QWidget* accounts = buildAccountPicker())
        views << new DesktopFullWidth(accounts);

    QPointer<workspace::VelkStore> storeRef = _store;
    auto* chips = new QWidget;
    auto* chipsColumn = new QVBoxLayout(chips);
    chipsColumn->setContentsMargins(0, 0, 0, 0);
    chipsColumn->setSpacing(8);
    chipsColumn->addWidget(roleLabel(QStringLiteral("History range"), TextRole::titleSmall));
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    const VelkTheme& theme = themeOf(this);
    for (const bool all : {false, true}) {
        const QString label = all ? QStringLiteral("All history") : QStringLiteral("By month");
        QPushButton* chip = keyedButton(label, ButtonKind::chip,
                                        all ? QStringLiteral("analytics-range-all") : QStringLiteral("analytics-range-month"));
        chip->setCheckable(true);
        chip->setChecked(all == allHistory);
        setTextColour(chip, all == allHistory ? theme.scheme.primary : theme.scheme.onSurface);
        connect(chip, &QPushButton::clicked, this, [storeRef, all, chip] {
            // A click toggles a checkable button, so pressing the range already chosen would
            // uncheck it. The other chip is not touched here; its state is taken from the store
            // when the view is built again.
            chip->setChecked(true);
            if (storeRef)
                storeRef->setAnalyticsAllHistory(all);
        });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    chipsColumn->addLayout(chipRow);
    MonthPicker* picker = nullptr;
    // A month has no meaning for the whole history, so the range card then gets a null picker.
    if (!allHistory) {
        picker = monthPickerFor(_store.data(), _store->clock());
        picker->setObjectName(QStringLiteral("analytics-month-picker"));
    }
    views << new DesktopFullWidth(new AnalyticsRangeCard(chips, picker));

    // The key is asked of the store on every build, so the view, its retry and the data stamp
    // follow the range chosen at that moment.
    const std::shared_ptr<workspace::Resource> resource = _store->resource(_store->analyticsHistoryKey());
    QPointer<NativePage> self(this);
    auto* view = new ResourceView(
        resource,
        [storeRef] {
            if (!storeRef)
                return;
            // The task is dropped and the read runs on; its outcome is picked up from the
            // resource, not from this call.
            auto reading = storeRef->loadAnalytics(true);
            Q_UNUSED(reading);
        },
        [self, allHistory](const Json& reply) -> QWidget* {
            // The builder has to return a widget, so an empty one stands in when the page is
            // already gone.
            return self ? self->analyticsReview(reply, allHistory) : new QWidget;
        });
    view->setObjectName(QStringLiteral("analytics-resource"));
    views << new DesktopFullWidth(view);
    views << new DesktopFullWidth(new DataStamp(*resource, true));
    return views;
}

// Parses the reply once and gives the same Performance to the cards that show computed figures, so
// those cannot disagree. The coach, findings and behaviour parts are taken from the reply as it
// came, and each is left out when the reply has none.
QWidget* NativePage::analyticsReview(const Json& reply, bool allHistory)
{
    const models::Performance performance = models::Performance::fromJson(reply);
    const QString& currency = performance.currency();
    const QString summary = analyticsSummary(reply, performance, allHistory);
    QList<QWidget*> sections;

    std::optional<double> expectancy;
    // The average result of a trade: a net of 120 over 8 trades gives 15. Without a net or without
    // trades the value stays unset, which also avoids a division by zero.
    if (const std::optional<double> net = performance.net(); net && !performance.trades().isEmpty())
        expectancy = *net / double(performance.trades().size());
    auto* metrics = new MetricGrid({
        {std::nullopt, 0, QStringLiteral("Win rate"), percent(performance.winRate())},
        {std::nullopt, 0, QStringLiteral("Profit factor"), analyticsTwoDecimals(performance.profitFactor())},
        {accent::red, 0, QStringLiteral("Realized drawdown"), money(performance.drawdown(), currency)},
        {std::nullopt, 0, QStringLiteral("Expectancy / trade"), money(expectancy, currency)},
    });
    metrics->setObjectName(QStringLiteral("analytics-metrics"));
    sections << metrics;

    QWidget* curveBody = analyticsColumn(nullptr, 12);
    analyticsAdd(curveBody, roleLabel(QStringLiteral("Realized P&L curve"), TextRole::titleMedium));
    // The curve adds up the trades, so one drawn from a partial history would end at a wrong
    // total. An incomplete history and an empty one both get the placeholder.
    if (performance.complete() && !performance.trades().isEmpty()) {
        analyticsAdd(curveBody, new EquityChart(performance.trades(), currency,
                                                allHistory ? QStringLiteral("All history")
                                                           : QStringLiteral("Selected month")));
    } else {
        analyticsAdd(curveBody, roleLabel(QStringLiteral("Complete closed trades will build this chart."),
                                          TextRole::bodyMedium, QStringLiteral("analytics-curve-placeholder")));
    }
    sections << new DesktopFullWidth(analyticsCard(curveBody, QStringLiteral("analytics-curve")));

    sections << new DesktopFullWidth(analyticsCoach(reply, performance, summary));

    const Json coach = models::object(reply, "coach");
    // Findings become sections of their own next to the coach card and are not nested in it. A
    // reply without a coach yields an empty list and no cards.
    for (const Json& finding : models::objects(coach, "findings"))
        sections << analyticsFinding(finding);
    if (const Json behavior = models::object(reply, "behavior"); !behavior.empty())
        sections << analyticsBehavior(behavior, currency);
    sections << analyticsHowYouTrade(performance);

    auto* review = new DesktopSections(sections);
    review->setObjectName(QStringLiteral("analytics-review"));
    return review;
}

// Builds the card in two parts. The headline, summary and averages come from the computed
// performance and are present in every case; the score, insight and dimensions come from the
// reply's "coach" object and appear only when it has content.
QWidget* NativePage::analyticsCoach(const Json& reply, const models::Performance& performance, const QString& summary)
{
    const QString& currency = performance.currency();
    QWidget* body = analyticsColumn(nullptr, 10);
    analyticsAdd(body, new Eyebrow(QStringLiteral("Your performance coach")));
    // Completeness is tested first: an unfinished history with no trades yet must not be announced
    // as a range without closed trades.
    const QString headline = !performance.complete()          ? QStringLiteral("Awaiting complete history")
        : performance.trades().isEmpty()                        ? QStringLiteral("No closed trades in this range")
                                                                : QStringLiteral("A clearer view of your edge");
    analyticsAdd(body, roleLabel(headline, TextRole::titleLarge, QStringLiteral("analytics-coach-headline")));
    analyticsAdd(body, roleLabel(summary, TextRole::bodyMedium, QStringLiteral("analytics-summary")));
    std::optional<double> payoff = performance.payoff();
    auto* averages = new MetricGrid({
        {accent::green, 0, QStringLiteral("Average winner"), money(performance.averageWinner(), currency)},
        {accent::red, 0, QStringLiteral("Average loss"), money(performance.averageLoss(), currency)},
        {std::nullopt, 0, QStringLiteral("Win/loss payoff"), analyticsTwoDecimals(payoff, QStringLiteral("×"))},
        {std::nullopt, 0, QStringLiteral("Break-even win rate"), percent(performance.breakEven())},
    });
    averages->setObjectName(QStringLiteral("analytics-averages"));
    analyticsAdd(body, averages);
    analyticsAdd(body, roleLabel(QStringLiteral("Break-even rate uses non-flat trades and the average win/loss payoff. "
                                                "Small samples need more context."),
                                 TextRole::bodySmall));
    QPushButton* journal = keyedButton(QStringLiteral("Review your process in Journal"), ButtonKind::text,
                                       QStringLiteral("analytics-journal"));
    QPointer<NativePage> self(this);
    connect(journal, &QPushButton::clicked, this, [self] {
        // The callback is looked up at the click, so one set later through setNavigate() is the
        // one used, and a page without navigation ignores the click.
        if (self && self->_navigate)
            self->_navigate(workspace::VelkPage::journal);
    });
    auto* journalRow = new QHBoxLayout;
    journalRow->addWidget(journal);
    journalRow->addStretch(1);
    static_cast<QVBoxLayout*>(body->layout())->addLayout(journalRow);

    const Json coach = models::object(reply, "coach");
    if (!coach.empty()) {
        analyticsAdd(body, makeDivider());
        auto* scoreRow = new QHBoxLayout;
        scoreRow->setSpacing(14);
        const std::optional<double> score = models::number(coach, "score");
        // The score is out of 100 and the ring wants a share, so 75 becomes 0.75. A missing score
        // draws an unfilled share of 0, while the text comes separately from the same field.
        scoreRow->addWidget(new AnalyticsScoreRing(score.value_or(0) / 100, models::textValue(coach, "score"), body));
        QWidget* scoreText = analyticsColumn(body, 2);
        analyticsAdd(scoreText, roleLabel(models::textValue(coach, "label"), TextRole::titleMedium,
                                          QStringLiteral("analytics-coach-label")));
        analyticsAdd(scoreText, roleLabel(models::textValue(coach, "tradeCount") + QStringLiteral(" closed trades · ")
                                              + models::textValue(coach, "activeDays") + QStringLiteral(" broker days"),
                                          TextRole::bodySmall, QStringLiteral("analytics-coach-counts")));
        scoreRow->addWidget(scoreText, 1);
        static_cast<QVBoxLayout*>(body->layout())->addLayout(scoreRow);
        analyticsAdd(body, roleLabel(models::textValue(coach, "headline"), TextRole::titleSmall,
                                     QStringLiteral("analytics-coach-insight")));
        // The explicit empty default leaves this line blank when the coach sends no note.
        analyticsAdd(body, roleLabel(models::textValue(coach, "scoreNote", QString()), TextRole::bodySmall,
                                     QStringLiteral("analytics-coach-note")));
        // The label repeats the dimension's value as sent; only the bar below it is rounded and
        // limited.
        for (const Json& dimension : models::objects(coach, "dimensions")) {
            analyticsAdd(body, roleLabel(models::textValue(dimension, "label") + QStringLiteral(" · ")
                                             + models::textValue(dimension, "value") + QStringLiteral("/100"),
                                         TextRole::bodySmall, QStringLiteral("analytics-dimension")));
            auto* bar = new QProgressBar(body);
            bar->setObjectName(QStringLiteral("analytics-dimension-bar"));
            bar->setRange(0, 100);
            bar->setTextVisible(false);
            bar->setFixedHeight(6);
            // QProgressBar ignores a value outside its range, so it is limited first: 104.6 fills
            // the bar to 100 and 72.6 shows as 73. A missing value gives an empty bar.
            bar->setValue(int(std::round(std::clamp(models::number(dimension, "value").value_or(0), 0.0, 100.0))));
            analyticsAdd(body, bar);
        }
    }
    return analyticsCard(body, QStringLiteral("analytics-coach"));
}

} // namespace velk::ui
