/*
 * Turns a FundView into the member's dashboard: a hero with balance, bars and figures, then
 * notices, the last night, the list of nights and the side cards. FundDashboard makes its cards
 * once in the constructor, and its arrange() only lays them out again in one or two columns.
 * FundWideHero instead deletes and rebuilds its card on each arrangement. Both need the view's
 * contract to be set, and both read the nights as newest first. Presses go back to the page, which
 * does the actual work.
 */
#include "workspace/ui/private_fund_page/fund_dashboard.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/private_fund_page/fund_ledger.h"
#include "workspace/ui/private_fund_page/fund_nights.h"
#include "workspace/ui/private_fund_page/fund_notices.h"
#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_charts.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const QString notLive = QStringLiteral("Not live. Quenzar enters the result once a night.");

// The layout installs itself on the owner, and Qt refuses a second layout on the same widget. The
// owner must therefore have none at this point, also when an arrange() method runs again.
QVBoxLayout* dashColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QHBoxLayout* dashRow(QWidget* owner, int spacing)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QLabel* mutedLine(const QString& text, const VelkTheme& theme, const QString& key = {})
{
    QLabel* line = plainLabel(text);
    line->setWordWrap(true);
    if (!key.isEmpty())
        line->setObjectName(key);
    line->setFont(fundFont(theme, 12.5, 400));
    setTextColour(line, fundMuted(theme));
    return line;
}

// A night's day in the chart's caption: "5 Jan".
QString captionDay(const workspace::FundNight& night)
{
    return workspace::fundDay(night.date, false, false);
}

// The header text of the hero.
QString heroTitle(const workspace::FundContract& contract)
{
    return contract.startedOn ? QStringLiteral("Private fund · since ") + workspace::fundLongDay(*contract.startedOn)
                              : QStringLiteral("Private fund");
}

// A vertical one-pixel line in the divider's colour, before a figure cell.
FundLine* cellDivider()
{
    auto* line = new FundLine;
    // The height limits are opened and only the width is pinned; with a low maximum height left in
    // place, the Expanding policy could not stretch the line along its cell.
    line->setMinimumHeight(0);
    line->setMaximumHeight(QWIDGETSIZE_MAX);
    line->setFixedWidth(1);
    line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return line;
}

} // namespace

QString fundLastNight(const workspace::FundNight& night)
{
    return QStringLiteral("Last night ") + workspace::fundPercent(night.bps) + QStringLiteral(" · ")
         + fundMoney(night.resultCents, true);
}

// The nights come newest first while a chart reads from left to right, so the loop walks
// backwards. With 45 nights and a count of 30 it takes indexes 29 down to 0; with 3 nights it
// takes 2, 1, 0. No nights give an empty list.
std::vector<qint64> fundBars(const workspace::FundView& view, int count)
{
    std::vector<qint64> bars;
    const int shown = qMin(count, int(view.nights.size()));
    for (int i = shown - 1; i >= 0; --i)
        bars.push_back(view.nights[size_t(i)].bps);
    return bars;
}

// ---- FundWrapEnds ---------------------------------------------------------------

FundWrapEnds::FundWrapEnds(QWidget* leading, QWidget* trailing, int gap, int lineGap, QWidget* parent)
    : QWidget(parent), _leading(leading), _trailing(trailing), _gap(gap), _lineGap(lineGap)
{
    // Reparenting makes this widget the owner of both ends. They are in no layout, so
    // resizeEvent() is what places them, working from their size hints.
    _leading->setParent(this);
    _trailing->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// An exact fit stays on one line: hints of 200 and 150 with a gap of 12 need 362, so a width of
// 362 holds both and 361 wraps.
bool FundWrapEnds::wrappedAt(int width) const
{
    return _leading->sizeHint().width() + _gap + _trailing->sizeHint().width() > width;
}

// With heights of 24 and 32 and a line gap of 10, one line needs 32 and two lines need 66.
int FundWrapEnds::heightForWidth(int width) const
{
    const int leading = _leading->sizeHint().height();
    const int trailing = _trailing->sizeHint().height();
    return wrappedAt(width) ? leading + _lineGap + trailing : qMax(leading, trailing);
}

QSize FundWrapEnds::sizeHint() const
{
    const int wide = _leading->sizeHint().width() + _gap + _trailing->sizeHint().width();
    // The width asked about is never below the one-line width, so this hint always gives the
    // unwrapped height. The stacked height is reported by minimumSizeHint().
    return {wide, heightForWidth(qMax(wide, width()))};
}

QSize FundWrapEnds::minimumSizeHint() const
{
    // The width is that of the wider end, since the two can be stacked. The height is worked out
    // for the current width, so it grows when the widget becomes too narrow for one line;
    // resizeEvent() has to announce that change.
    return {qMax(_leading->minimumSizeHint().width(), _trailing->minimumSizeHint().width()), heightForWidth(width())};
}

void FundWrapEnds::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize leading = _leading->sizeHint();
    const QSize trailing = _trailing->sizeHint();
    // Stacked ends are cut to the available width, so an end wider than the widget does not reach
    // past its edge.
    if (wrappedAt(width())) {
        _leading->setGeometry(0, 0, qMin(width(), leading.width()), leading.height());
        _trailing->setGeometry(0, leading.height() + _lineGap, qMin(width(), trailing.width()), trailing.height());
    } else {
        const int line = qMax(leading.height(), trailing.height());
        // Each end is centred on the taller one: with heights 24 and 32 the leading end starts at
        // y 4 and the trailing one at 0. The trailing end is set flush with the right edge.
        _leading->setGeometry(0, (line - leading.height()) / 2, leading.width(), leading.height());
        _trailing->setGeometry(width() - trailing.width(), (line - trailing.height()) / 2, trailing.width(),
                               trailing.height());
    }
    // A new width can change the wrapping and so the height needed. updateGeometry() makes the
    // parent layout ask for the hints again; the comparison avoids further requests once the
    // height fits.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

// ---- FundWideHero ---------------------------------------------------------------

FundWideHero::FundWideHero(PrivateFundPage& page, const workspace::FundView& view, QWidget* parent)
    : AdaptiveWidget(parent), _page(page), _view(view)
{
    setObjectName(QStringLiteral("fund-hero"));
    rearrange(true);
}

void FundWideHero::arrange(int arrangement)
{
    // Deleting the card takes all widgets inside it along, so nothing from the previous
    // arrangement stays. Pointers kept to its inner parts become stale here, which is why
    // figures() refills _figureRows.
    delete _card;
    const bool wide = arrangement == 1;
    const VelkTheme& theme = themeOf(&_page);
    const workspace::FundContract& contract = *_view.contract;

    auto* header = new QWidget;
    QHBoxLayout* headerRow = dashRow(header, 10);
    QLabel* title = plainLabel(heroTitle(contract));
    title->setObjectName(QStringLiteral("fund-hero-title"));
    title->setFont(fundFont(theme, 15, 800));
    setTextColour(title, theme.scheme.onSurface);
    headerRow->addWidget(title);
    headerRow->addWidget(new FundPill(QStringLiteral("Active"), FundTone::ok), 0, Qt::AlignVCenter);

    auto* actions = new QWidget;
    QHBoxLayout* actionRow = dashRow(actions, 8);
    // These buttons end up inside the card and are deleted with it, so the page has to hand over
    // widgets that the card may own.
    for (FundButton* button : _page.moneyButtons(_view))
        actionRow->addWidget(button);
    actionRow->addWidget(_page.flatActions());

    auto* content = new QWidget;
    QVBoxLayout* column = dashColumn(content, 0);
    column->addWidget(new FundWrapEnds(header, actions, 12, 10));
    column->addSpacing(18);
    QWidget* balance = balanceBlock();
    // chartBlock() reads the first night and the oldest charted one, so it must not be called
    // without nights.
    QWidget* chart = _view.nights.empty() ? nullptr : chartBlock();
    if (wide) {
        auto* blocks = new QWidget;
        QHBoxLayout* row = dashRow(blocks, 26);
        balance->setMaximumWidth(QWIDGETSIZE_MAX);
        // The stretches share out the width left after the 26 pixel gap: 1026 pixels give about
        // 460 to the balance and 540 to the chart. Without a chart an empty stretch of 54 takes
        // its place, so the balance does not spread over the whole row.
        row->addWidget(balance, 46, Qt::AlignBottom);
        if (chart)
            row->addWidget(chart, 54, Qt::AlignBottom);
        else
            row->addStretch(54);
        column->addWidget(blocks);
    } else {
        column->addWidget(balance);
        if (chart) {
            column->addSpacing(14);
            column->addWidget(chart);
        }
    }
    column->addSpacing(16);
    column->addWidget(new FundLine);
    column->addSpacing(14);
    column->addWidget(figures(wide));

    _card = new FundCard(content, QMargins(20, 18, 20, 18));
    dashColumn(this, 0)->addWidget(_card);
    // A child added to a parent that is already on screen starts hidden, so a card made by a later
    // arrangement has to be shown.
    _card->show();
}

QWidget* FundWideHero::balanceBlock()
{
    const VelkTheme& theme = themeOf(&_page);
    auto* block = new QWidget;
    QVBoxLayout* column = dashColumn(block, 4);
    column->addWidget(new FundEyebrow(QStringLiteral("Balance"), 11));
    FittedText* balance = fundFittedText(fundMoney(_view.contract->balanceCents), fundFont(theme, 34, 800),
                                         theme.scheme.onSurface);
    balance->setObjectName(QStringLiteral("fund-balance"));
    column->addWidget(balance);
    // Before the first report there is no night to read, and the block ends with the balance.
    if (!_view.nights.empty()) {
        const workspace::FundNight& last = _view.nights.front();
        const QColor colour = fundResultColor(&_page, last.resultCents);
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("fund-last-night-chip"));
        QHBoxLayout* row = dashRow(chip, 6);
        // Only a loss gets the falling icon; a result of exactly zero counts as rising. Icon and
        // words share one colour taken from the same result.
        auto* icon = new IconGlyph(last.resultCents < 0 ? icons::trendingDown : icons::trendingUp, 16, colour);
        icon->setObjectName(QStringLiteral("fund-last-night-icon"));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        FittedText* words = fundFittedText(fundLastNight(last), fundFont(theme, 13.5, 700), colour);
        words->setObjectName(QStringLiteral("fund-last-night-text"));
        row->addWidget(words, 1);
        column->addWidget(chip);
    }
    return block;
}

QWidget* FundWideHero::chartBlock()
{
    const VelkTheme& theme = themeOf(&_page);
    auto* block = new QWidget;
    QVBoxLayout* column = dashColumn(block, 6);
    FundBarsModel model;
    model.values = std::make_shared<const std::vector<qint64>>(fundBars(_view, 30));
    model.positive = velkTone(theme, QColor::fromRgba(0xFF087D74));
    model.negative = velkTone(theme, QColor::fromRgba(0xFFC3465B));
    model.baseline = fundOutlineVariant(theme);
    auto* bars = new FundBars(model, 84);
    bars->setObjectName(QStringLiteral("fund-bars"));
    column->addWidget(bars);

    // The 30 must match the count given to fundBars() above, or the left caption would name a
    // night that is not the first bar. With 45 nights it names index 29, with 3 nights index 2,
    // and with a single night both ends show the same day.
    const int charted = qMin(30, int(_view.nights.size()));
    const QColor muted = fundMuted(theme);
    const QFont small = fundFont(theme, 11.5, 400);
    auto* caption = new QWidget;
    caption->setObjectName(QStringLiteral("fund-bars-caption"));
    QHBoxLayout* row = dashRow(caption, 6);
    // The stretches 1, 2, 1 give the two days equal cells, which keeps the middle words centred
    // under the bars however long the days are.
    row->addWidget(new FundFit(fundFittedText(captionDay(_view.nights[size_t(charted - 1)]), small, muted),
                               Qt::AlignLeft | Qt::AlignVCenter),
                   1);
    row->addWidget(new FundFit(fundFittedText(QStringLiteral("Every night's result"), small, muted),
                               Qt::AlignHCenter | Qt::AlignVCenter),
                   2);
    row->addWidget(new FundFit(fundFittedText(captionDay(_view.nights.front()), small, muted),
                               Qt::AlignRight | Qt::AlignVCenter),
                   1);
    column->addWidget(caption);
    return block;
}

QWidget* FundWideHero::figures(bool wide)
{
    const workspace::FundContract& contract = *_view.contract;
    QList<std::pair<QString, QString>> pairs{{QStringLiteral("Invested"), fundMoney(contract.investedCents)},
                                             {QStringLiteral("Paid to you"), fundMoney(contract.paidCents)},
                                             {QStringLiteral("To be paid"), fundMoney(contract.owedCents)}};
    if (contract.endsUnderCents)
        pairs << std::pair{QStringLiteral("Contract ends under"), fundMoney(*contract.endsUnderCents)};
    // Wide puts all three or four figures on one line; narrow puts two on each line.
    const int perRow = wide ? int(pairs.size()) : 2;
    // The figures listed here belonged to the card that arrange() has just deleted, so the list
    // starts again empty.
    _figureRows.clear();
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("fund-figures"));
    QVBoxLayout* rows = dashColumn(holder, 14);
    // Three figures in the narrow form give two lines: indexes 0 and 1, then index 2 and a gap,
    // because index 3 is past the end. With four figures both lines are full.
    for (qsizetype first = 0; first < pairs.size(); first += perRow) {
        QList<QWidget*> cells;
        auto* line = new QWidget;
        QHBoxLayout* row = dashRow(line, 14);
        for (int i = 0; i < perRow; ++i) {
            const qsizetype at = first + i;
            if (i > 0)
                row->addWidget(cellDivider());
            if (at < pairs.size()) {
                auto* figure = new FlatFigure(pairs.at(at).first, pairs.at(at).second);
                row->addWidget(figure, 1);
                cells << figure;
            } else {
                // The short row keeps its cells as wide as those above.
                row->addStretch(1);
                // The null keeps each row's list as long as perRow, so a cell's position in the
                // list is its column. Code that reads _figureRows has to check for it.
                cells << nullptr;
            }
        }
        _figureRows << cells;
        rows->addWidget(line);
    }
    return holder;
}

// ---- FundDashboard --------------------------------------------------------------

FundDashboard::FundDashboard(PrivateFundPage& page, const workspace::FundView& view, const QList<QWidget*>& leading,
                             QWidget* parent)
    : AdaptiveWidget(parent), _page(page), _view(view), _leading(leading)
{
    setObjectName(QStringLiteral("fund-dashboard"));
    // The caller's widgets become children of the dashboard, so they live as long as it does and
    // arrange() can find them among its direct children.
    for (QWidget* item : _leading)
        item->setParent(this);
    _hero = new FundWideHero(page, _view, this);
    _notices = notices();
    _lastNight = lastNightCard();
    // The chosen month, like the expanded state of the payouts below, is read from the page, so a
    // newly built dashboard opens as the last one was left.
    _nights = new FundNights(page, _view, page.nightsMonth());
    if (!_view.payouts.empty())
        _side << fundPayouts(page, _view.payouts, page.payoutsExpanded());
    _side << fundBankCard(page, _view.contract->bank);
    // The deposits card appears as soon as one deposit is not confirmed. When all are confirmed,
    // contractCard() alone lists them.
    const bool unconfirmed = std::any_of(_view.deposits.begin(), _view.deposits.end(),
                                         [](const workspace::FundDeposit& deposit) { return deposit.status != u"confirmed"; });
    if (unconfirmed)
        _side << depositsCard();
    _side << contractCard();
    const std::vector<workspace::FundEntry> others = fundOtherEntries(_view);
    if (!others.empty())
        _side << fundEntries(page, others);
    // Until they have a parent these widgets would be separate windows. Making them direct
    // children also lets arrange() show them.
    for (QWidget* item : _notices + QList<QWidget*>{_lastNight, _nights} + _side)
        item->setParent(this);
    // Has to stay last, because arrange() uses the hero, the cards and the lists filled above.
    rearrange(true);
}

// Moves the existing cards into a new layout without making any of them again. In both forms the
// notices come after the hero, and _side keeps the order in which the constructor filled it.
void FundDashboard::arrange(int arrangement)
{
    const bool two = arrangement == 1;
    QVBoxLayout* column = dashColumn(this, gap);
    for (QWidget* item : _leading)
        column->addWidget(item);
    // Fixed only beside another column.
    const auto fix = [two](QWidget* item) {
        if (two) {
            item->setFixedWidth(sideWidth);
        } else {
            // setFixedWidth() sets both bounds, so both are undone; otherwise a card coming from
            // the two-column form would stay sideWidth wide in the single column.
            item->setMinimumWidth(0);
            item->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    };
    fix(_lastNight);
    for (QWidget* item : _side)
        fix(item);
    if (two) {
        auto* top = new QHBoxLayout;
        top->setSpacing(gap);
        top->addWidget(_hero, 1, Qt::AlignTop);
        top->addWidget(_lastNight, 0, Qt::AlignTop);
        column->addLayout(top);
        // The notices go into the outer column, between the two rows, and so span both columns.
        for (QWidget* notice : _notices)
            column->addWidget(notice);
        auto* lower = new QHBoxLayout;
        lower->setSpacing(gap);
        lower->addWidget(_nights, 1, Qt::AlignTop);
        auto* side = new QVBoxLayout;
        side->setSpacing(gap);
        for (QWidget* item : _side)
            side->addWidget(item);
        // Takes up the spare height when the nights are taller than the side cards, which keeps
        // those cards together at the top.
        side->addStretch(1);
        lower->addLayout(side);
        column->addLayout(lower);
    } else {
        column->addWidget(_hero);
        for (QWidget* notice : _notices)
            column->addWidget(notice);
        column->addWidget(_lastNight);
        column->addWidget(_nights);
        for (QWidget* item : _side)
            column->addWidget(item);
    }
    // Only direct children are touched, so parts that a card hides inside itself stay hidden. A
    // direct child that was hidden on purpose is skipped, since show() would undo that.
    for (QWidget* item : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!explicitlyHidden(item))
            item->show();
}

// Each part of the view is tested on its own, so several notices can appear together, or none.
// Their order here is their order on the dashboard.
QList<QWidget*> FundDashboard::notices()
{
    // The pointer turns null when the page is destroyed, and each action checks it before calling
    // the page.
    QPointer<PrivateFundPage> owner(&_page);
    const bool busy = _page.state().busy();
    QList<QWidget*> shown;
    if (_view.deposit) {
        // A copy, so that the actions below carry their own deposit and do not depend on the view
        // when they are pressed.
        const workspace::FundDeposit deposit = *_view.deposit;
        auto* content = new QWidget;
        QVBoxLayout* column = dashColumn(content, 8);
        FundThumbOptions thumb;
        thumb.width = 34;
        thumb.height = 44;
        thumb.radius = 5;
        thumb.icon = icons::image;
        thumb.fit = Qt::KeepAspectRatioByExpanding;
        FundRowOptions options;
        options.thumb = new FundThumb(deposit.picture.isEmpty() ? nullptr : _page.state().picture(deposit.picture), thumb);
        options.pill = new FundPill(QStringLiteral("Waiting"), FundTone::wait);
        options.tap = [owner, deposit] {
            if (owner)
                (void)owner->openDeposit(deposit);
        };
        column->addWidget(new FundRow(fundMoney(deposit.amountCents),
                                      QStringLiteral("Screenshot sent ") + workspace::fundMoment(deposit.createdAt)
                                          + QStringLiteral(". It is added when Quenzar confirms it."),
                                      options));
        FundButtonOptions again;
        again.kind = FundButtonKind::ghost;
        again.small = true;
        again.busy = busy;
        again.icon = icons::imagePlus;
        FundAction send;
        // Left empty while the page is busy, so no second upload starts from here. Otherwise it
        // passes on the waiting deposit's amount unchanged.
        if (!busy)
            send = [owner, deposit] {
                if (owner)
                    (void)owner->sendScreenshot(deposit.amountCents, QStringLiteral("add"));
            };
        auto* button = new FundButton(QStringLiteral("Send a different screenshot"), send, again);
        button->setObjectName(QStringLiteral("fund-upload-again"));
        column->addWidget(button, 0, Qt::AlignLeft);
        auto* card = new FundCard(content);
        card->setObjectName(QStringLiteral("fund-adding"));
        shown << card;
    }
    if (const std::optional<workspace::FundDeposit> rejected = _view.rejected())
        shown << fundRejected(*rejected);
    if (_view.withdrawal) {
        const workspace::FundWithdrawal withdrawal = *_view.withdrawal;
        auto* content = new QWidget;
        QVBoxLayout* column = dashColumn(content, 8);
        column->addWidget(new FundEyebrow(QStringLiteral("You asked to take money out"), 10));
        // The amount is optional and is read only after both tests. A request for everything shows
        // "All of it" even if it also carries an amount, and so does one without an amount.
        const QString amount = withdrawal.everything || !withdrawal.amountCents ? QStringLiteral("All of it")
                                                                                  : fundMoney(*withdrawal.amountCents);
        FundKvOptions amountKey;
        amountKey.valueKey = QStringLiteral("fund-request-amount");
        column->addWidget(new FundRows(
            {new FundKv(QStringLiteral("Amount"), amount, amountKey),
             new FundKv(QStringLiteral("Asked on"),
                        workspace::fundDay(workspace::fundDateOf(withdrawal.createdAt), true, true)),
             new FundKv(QStringLiteral("Paid after the report of"), workspace::fundDay(withdrawal.dueOn, true, true))}));
        FundButtonOptions cancel;
        cancel.kind = FundButtonKind::ghost;
        cancel.small = true;
        cancel.icon = icons::x;
        FundAction ask;
        // The same rule as for the upload: while another request is running, the button has no
        // action to call.
        if (!busy)
            ask = [owner, withdrawal] {
                if (owner)
                    (void)owner->cancelTakeOut(withdrawal);
            };
        auto* button = new FundButton(QStringLiteral("Cancel request"), ask, cancel);
        button->setObjectName(QStringLiteral("fund-cancel-request"));
        column->addWidget(button, 0, Qt::AlignLeft);
        auto* card = new FundCard(content);
        card->setObjectName(QStringLiteral("fund-request"));
        shown << card;
    }
    if (!_view.refusalNote.isEmpty()) {
        auto* refusal = new FundAlert(QStringLiteral("Your last request was not paid"), _view.refusalNote);
        refusal->setObjectName(QStringLiteral("fund-refusal"));
        shown << refusal;
    }
    if (_view.contract->waitingCents > 0) {
        auto* note = new FundNote(icons::clock, fundMoney(_view.contract->waitingCents)
                                                    + QStringLiteral(" of your balance starts with the next report."));
        note->setObjectName(QStringLiteral("fund-waiting"));
        shown << note;
    }
    return shown;
}

// Both forms of the card carry the same object name, so it can be found by that name with or
// without a report. The early return also guards the reads of the first night below.
QWidget* FundDashboard::lastNightCard()
{
    const VelkTheme& theme = themeOf(&_page);
    if (_view.nights.empty()) {
        auto* content = new QWidget;
        QVBoxLayout* column = dashColumn(content, 6);
        column->addWidget(new FundHeading(QStringLiteral("No report yet")));
        column->addWidget(
            mutedLine(QStringLiteral("Your first report comes after the first night your money takes part."), theme));
        column->addWidget(mutedLine(notLive, theme, QStringLiteral("fund-not-live")));
        auto* card = new FundCard(content);
        card->setObjectName(QStringLiteral("fund-last-night"));
        return card;
    }
    const workspace::FundNight& last = _view.nights.front();
    const workspace::FundContract& contract = *_view.contract;
    FittedText* rate = fundFittedText(workspace::fundPercent(last.bps), fundFont(theme, 14.5, 700),
                                      fundResultColor(&_page, last.resultCents));
    rate->setObjectName(QStringLiteral("fund-last-rate"));

    QList<QWidget*> rows;
    FundKvOptions result;
    result.valueColour = fundResultColor(&_page, last.resultCents);
    result.valueKey = QStringLiteral("fund-last-result");
    rows << new FundKv(QStringLiteral("Result"), fundMoney(last.resultCents, true), result);
    FundKvOptions fee;
    fee.valueKey = QStringLiteral("fund-last-fee");
    // The fee is shown as a deduction: 1250 cents are passed on as -1250. Anything below one cent
    // is shown as plain zero.
    rows << new FundKv(QStringLiteral("Performance fee ") + workspace::fundShare(contract.feeBps),
                       fundMoney(last.feeCents >= 1 ? -last.feeCents : 0), fee);
    FundKvOptions payout;
    payout.valueKey = QStringLiteral("fund-last-payout");
    if (last.payoutCents >= 1) {
        // The payout is matched by kind as well as report date, so one of another kind for the
        // same date does not lend its state to this row. If none matches, the amount is shown
        // without a pill.
        const auto paid = std::find_if(_view.payouts.begin(), _view.payouts.end(), [&](const workspace::FundPayout& p) {
            return p.kind == u"profit" && p.reportDate == last.date;
        });
        if (paid != _view.payouts.end()) {
            payout.pill = paid->paid() ? new FundPill(QStringLiteral("Paid"), FundTone::ok)
                                       : new FundPill(QStringLiteral("To be paid"), FundTone::due);
            payout.pill->setObjectName(QStringLiteral("fund-last-payout-pill"));
        }
    }
    rows << new FundKv(QStringLiteral("Paid to your bank"), fundMoney(last.payoutCents), payout);
    rows << new FundKv(QStringLiteral("Balance after"), fundMoney(last.balanceAfterCents));

    auto* body = new QWidget;
    QVBoxLayout* column = dashColumn(body, 6);
    column->addWidget(new FundRows(rows));
    if (last.refillOnly())
        column->addWidget(mutedLine(QStringLiteral("This profit refills an earlier loss: no fee and no payout."), theme,
                                    QStringLiteral("fund-last-refill")));
    column->addWidget(mutedLine(notLive, theme, QStringLiteral("fund-not-live")));
    auto* section = new FundSection(QStringLiteral("Last night · ") + workspace::fundDay(last.date), body, rate);
    section->setObjectName(QStringLiteral("fund-last-night"));
    return section;
}

// Confirmed deposits come first, then the lock date, the totals and, if the view has terms, a row
// to read them.
QWidget* FundDashboard::contractCard()
{
    const VelkTheme& theme = themeOf(&_page);
    const workspace::FundContract& contract = *_view.contract;
    QPointer<PrivateFundPage> owner(&_page);
    QList<QWidget*> rows;
    // Counts the rows shown, not the deposits passed. With one unconfirmed deposit followed by two
    // confirmed ones, the first confirmed still gets the full label and the second "And".
    int lines = 0;
    for (const workspace::FundDeposit& deposit : _view.deposits) {
        if (deposit.status != u"confirmed")
            continue;
        // With six confirmed deposits only the first four in the view's order are listed.
        // Unconfirmed ones are skipped before this test and do not use up the limit.
        if (lines == 4)
            break;
        FundKvOptions options;
        // Without a picture the row gets no tap action, as there is no screenshot to open.
        if (!deposit.picture.isEmpty())
            options.tap = [owner, deposit] {
                if (owner)
                    (void)owner->openDeposit(deposit);
            };
        auto* line = new FundKv(lines == 0 ? QStringLiteral("Money you put in") : QStringLiteral("And"),
                                fundMoney(deposit.amountCents) + QStringLiteral(" · ")
                                    + workspace::fundMomentDay(deposit.createdAt, true),
                                options);
        line->setObjectName(QStringLiteral("fund-contract-deposit-") + deposit.id);
        rows << line;
        ++lines;
    }
    FundKvOptions lock;
    lock.valueKey = QStringLiteral("fund-lock-until");
    rows << new FundKv(QStringLiteral("Money can be taken out from"),
                       workspace::fundLongDay(contract.lockUntil.value_or(QString())), lock);
    // The fee is added back, so the row shows profit before the fee: 8000 cents of profit and 2000
    // of fee give 10000, with the 2000 in the row below.
    const qint64 profit = contract.profitCents + contract.feeCents;
    rows << new FundKv(QStringLiteral("Profit so far"), fundMoney(profit, true));
    rows << new FundKv(QStringLiteral("Performance fee so far"), fundMoney(contract.feeCents));
    if (_view.terms) {
        FundKvOptions read;
        read.valueColour = theme.scheme.primary;
        read.valueKey = QStringLiteral("fund-read-terms");
        read.tap = [owner] {
            if (owner)
                (void)owner->readTerms();
        };
        rows << new FundKv(QStringLiteral("Terms you agreed to"), QStringLiteral("Read"), read);
    }
    auto* card = new FundCard(new FundRows(rows));
    card->setObjectName(QStringLiteral("fund-contract"));
    return card;
}

// Lists every deposit, whatever its status, so a confirmed one can stand both here and in the
// contract card.
QWidget* FundDashboard::depositsCard()
{
    QList<QWidget*> rows;
    for (const workspace::FundDeposit& deposit : _view.deposits)
        rows << fundDepositRow(_page, deposit, _view.today);
    auto* section = new FundSection(QStringLiteral("Money you put in"), new FundRows(rows));
    section->setObjectName(QStringLiteral("fund-deposits"));
    return section;
}

} // namespace velk::ui

#include "moc_fund_dashboard.cpp"
