/*
 * Builds the research page as one scrolling column: hero, run card, section tabs, the chosen
 * section and the methodology card. ResearchPageState holds the data and the choices; the controls
 * pass their changes to it, and its changed signal leads to refresh, which updates the run card in
 * place and rebuilds tabs and section only when a snapshot of their inputs differs.
 * ResearchInputGrid arranges the run card's cells by width. The scroll position and the
 * methodology tile's open state live in a PageStorageBucket; the first show starts the state's
 * opening, after which the kept position is put back, and scroll moves are not saved before that.
 */
#include "workspace/ui/research/research_page.h"

#include "workspace/core/models/models.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/research/research_record.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/research/research_calendar.h"
#include "workspace/ui/research/research_copy.h"
#include "workspace/ui/research/research_formats.h"
#include "workspace/ui/research/research_inputs.h"
#include "workspace/ui/research/research_overview.h"
#include "workspace/ui/studio_layout/studio_hero.h"
#include "workspace/ui/studio_layout/studio_tabs.h"
#include "workspace/ui/terminal_page/setup_terminal_page.h"
#include "workspace/ui/theme/icons.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

const QColor pageGrey = QColor::fromRgba(0xFF7184A4);

// A labelled input cell of the run card.
QWidget* pageInputCell(const QString& label, QWidget* control)
{
    auto* cell = new QWidget;
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(ResearchFormats::text(label, TextRole::labelSmall, cell, pageGrey));
    // Ignoring the control's own width lets the grid decide it. With a normal policy, a long combo
    // entry or date text could keep the cell from shrinking to its column.
    control->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(control);
    return cell;
}

} // namespace

// ---- ResearchInputGrid ------------------------------------------------------------------

ResearchInputGrid::ResearchInputGrid(QList<QWidget*> cells, QWidget* parent) : QWidget(parent), _cells(std::move(cells))
{
    setObjectName(QStringLiteral("research-input-grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells the enclosing layout to ask heightForWidth, since the number of rows depends on the
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (QWidget* cell : _cells) {
        // setParent hides a widget, so each cell has to be shown again explicitly.
        cell->setParent(this);
        cell->show();
    }
}

// The six cells of the run card divide evenly in each case: a width of 1000 gives one row of six,
// 999 gives two rows of three, and 739 gives three rows of two.
int ResearchInputGrid::columnsFor(int width)
{
    return width >= 1000 ? 6 : width >= 740 ? 3 : 2;
}

// The gaps lie only between columns, so three columns lose two gaps before the division. The
// result stays fractional, and place rounds the edges.
qreal ResearchInputGrid::cellWidthFor(int width)
{
    const int columns = columnsFor(width);
    return (width - (columns - 1) * qreal(gapX)) / columns;
}

// Measures and places with the same arithmetic, so the height reported to the layout agrees with
// the rows really set. With `apply` false it only returns the height. Each row is as tall as its
// tallest cell, and no cells give 0.
int ResearchInputGrid::place(int width, bool apply)
{
    const int columns = columnsFor(width);
    const qreal cellWidth = cellWidthFor(width);
    int top = 0;
    int total = 0;
    for (int start = 0; start < _cells.size(); start += columns) {
        const int end = std::min(int(_cells.size()), start + columns);
        int rowHeight = 0;
        for (int index = start; index < end; ++index) {
            const QWidget* cell = _cells[index];
            // Takes the larger of the two hints, then bounds it by the cell's own limits. The
            // upper bound is raised to the minimum height where needed, because std::clamp
            // requires that it is not below the lower one.
            const int h = std::max(cell->sizeHint().height(), cell->minimumSizeHint().height());
            // A cell's own fixed or bounded height wins.
            rowHeight = std::max(rowHeight, std::clamp(h, cell->minimumHeight(),
                                                       std::max(cell->minimumHeight(), cell->maximumHeight())));
        }
        for (int index = start; index < end && apply; ++index) {
            const qreal left = (index - start) * (cellWidth + gapX);
            const int x = int(std::round(left));
            // Both edges are rounded and the width is their difference, so rounding errors don't
            // add up across a row: a cell from 110.4 to 210.8 goes from 110 to 211 and is 101
            // wide.
            _cells[index]->setGeometry(x, top, int(std::round(left + cellWidth)) - x, rowHeight);
        }
        // The gap goes into `top` for the next row but not into `total`, so nothing is left over
        // below the last row.
        total = top + rowHeight;
        top = total + gapY;
    }
    return total;
}

int ResearchInputGrid::heightForWidth(int width) const
{
    // With `apply` false, place changes neither the grid nor a cell; the cast only lets this const
    // method share it.
    return const_cast<ResearchInputGrid*>(this)->place(width, false);
}

QSize ResearchInputGrid::sizeHint() const
{
    // 600 falls in the two-column range, so the hint describes the tall, narrow arrangement.
    return {600, heightForWidth(600)};
}

void ResearchInputGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // If the rows need another height than the one just given, the parent layout is asked for a
    // new pass; once they agree, this stops.
    if (place(width(), true) != height())
        updateGeometry();
}

// The grid has no QLayout, so it answers the request Qt posts when a child's size hint changes.
// The cells are placed here as well, because the grid's own size may stay the same and then no
// resize event would follow.
bool ResearchInputGrid::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place(width(), true);
    }
    return QWidget::event(event);
}

// ---- ResearchPage ----------------------------------------------------------------------------

QStringList ResearchPage::sectionNames()
{
    // The position in this list is the section number that buildSection tests and the state keeps,
    // so a new order here needs the same change there.
    return {QStringLiteral("Overview"), QStringLiteral("P&L Calendar"), QStringLiteral("Trades"),
            QStringLiteral("Rule Settings")};
}

ResearchPage::ResearchPage(workspace::VelkStore& store, const QString& companyStrategy, ResearchPageOptions options,
                           QWidget* parent)
    : QWidget(parent), _state(new workspace::ResearchPageState(store, companyStrategy, this))
{
    setObjectName(QStringLiteral("research-page"));
    _rules = new ResearchRuleActions(*_state, this, std::move(options.editors), this);
    // An empty function in the options means the standard terminal, so the opener always receives
    // something it can call.
    OpenSetupTerminal open = options.openSetupTerminal
        ? std::move(options.openSetupTerminal)
        : OpenSetupTerminal([](QWidget* context, workspace::VelkStore& on, Json setup) {
              return openSetupTerminal(context, on, std::move(setup));
          });
    _opener = new ResearchSetupOpener(*_state, this, std::move(open), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(scrollKey);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(_scroll);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("research-page-content"));
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(18, 18, 18, 24);
    _column->setSpacing(16);
    _scroll->setWidget(_content);
    _scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which switches the content's background filling on.
    _content->setAutoFillBackground(false);

    _export = new QPushButton(QStringLiteral("Export trades"));
    _export->setObjectName(QStringLiteral("research-export"));
    setButtonKind(_export, ButtonKind::outlined);
    _export->setIcon(glyphIcon(research_icon::copy, Qt::white));
    _export->setStyleSheet(QStringLiteral("QPushButton { color: white; border-color: rgba(255,255,255,0.7); }"
                                          "QPushButton:disabled { color: rgba(255,255,255,0.45);"
                                          " border-color: rgba(255,255,255,0.3); }"));
    connect(_export, &QPushButton::clicked, this, [this] { copyResearchCsv(this, _state); });
    _hero = new StudioHero(_state->strategyName(),
                           QStringLiteral("A complete research workspace. Refine your rules, test your edge and "
                                          "inspect every setup."),
                           QStringLiteral("QUENZAR VELK / SYSTEMATIC RESEARCH"), _export, _content);
    _column->addWidget(_hero);
    _column->addWidget(buildRunCard());
    // The card made here marks where refresh inserts the tabs and the section, so it must exist
    // before the first refresh.
    _column->addWidget(buildMethodology());
    _column->addStretch(1);

    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { rememberScroll(); });
    // The range grows as sections are laid out, and each change is another chance to reach a kept
    // position that was too far down before.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { applyPendingScroll(); });
    connect(_state, &workspace::ResearchPageState::changed, this, &ResearchPage::refresh);
    // Fills the page once without waiting for a signal. It uses the widgets made above without
    // null checks, so it has to stay after them.
    refresh();
}

ResearchPage::~ResearchPage()
{
    // The state is a child of the page and is deleted only later, by the QObject base, so it can
    // still be reached here.
    _state->close();
}

QString ResearchPage::companyStrategy() const
{
    return _state->companyStrategy();
}

// Creates the run card along with the status, progress, error and button members that refresh
// later updates in place; the card itself is never rebuilt.
QWidget* ResearchPage::buildRunCard()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new IconGlyph(research_icon::research, 18, velkTone(this, accent::blue), inner));
    head->addWidget(ResearchFormats::text(QStringLiteral("Deep backtest"), TextRole::titleMedium, inner), 1);
    QLabel* zone = ResearchFormats::text(QStringLiteral("UTC+7 \u00b7 Completed candles"), TextRole::bodySmall, inner,
                                         pageGrey);
    zone->setWordWrap(false);
    head->addWidget(zone);
    column->addLayout(head);

    // The date picker opens over the page; the cells below take the controls.
    _inputs = new ResearchInputControls(*_state, this);
    _run = new QPushButton;
    _run->setObjectName(QStringLiteral("research-run"));
    setButtonKind(_run, ButtonKind::filled);
    // One button both starts and cancels. The state is asked at the moment of the click, so the
    // choice doesn't depend on the button's text.
    connect(_run, &QPushButton::clicked, this, [this] {
        if (_state->running())
            _state->cancel();
        else
            _state->run();
    });
    // The cells fill the grid row by row in this order. A label of one space keeps the height of a
    // label line, so the buttons line up with the labelled controls beside them.
    _grid = new ResearchInputGrid({pageInputCell(QStringLiteral("Market"), _inputs->market()),
                                   pageInputCell(QStringLiteral("Timeframe"), _inputs->timeframe()),
                                   pageInputCell(QStringLiteral(" "), _inputs->from()),
                                   pageInputCell(QStringLiteral(" "), _inputs->through()),
                                   pageInputCell(QStringLiteral("Period"), _inputs->period()),
                                   pageInputCell(QStringLiteral(" "), _run)},
                                  inner);
    column->addWidget(_grid);
    _status = ResearchFormats::text(QString(), TextRole::bodySmall, inner, pageGrey);
    _status->setObjectName(QStringLiteral("research-status"));
    column->addWidget(_status);
    _progress = new QProgressBar(inner);
    _progress->setObjectName(QStringLiteral("research-progress"));
    _progress->setTextVisible(false);
    _progress->setFixedHeight(6);
    column->addWidget(_progress);
    _error = ResearchFormats::text(QString(), TextRole::bodySmall, inner);
    _error->setObjectName(QStringLiteral("research-error"));
    column->addWidget(_error);
    GlassCardOptions options;
    options.key = QStringLiteral("research-run-card");
    return new GlassCard(inner, options, _content);
}

QWidget* ResearchPage::buildMethodology()
{
    auto* title = ResearchFormats::text(QStringLiteral("Research methodology & limitations"), TextRole::titleSmall);
    QLabel* text = ResearchFormats::text(
        QStringLiteral("Historical simulation starts flat, uses completed candles and configured transaction costs. "
                       "Warm-up data establishes indicators. Ambiguous candle paths use conservative fills. Results "
                       "do not submit orders and do not establish future performance. Broker margin, commission, "
                       "financing and currency conversion are not modeled."),
        TextRole::bodySmall, nullptr, pageGrey);
    VelkExpansionTileOptions options;
    options.key = methodologyKey;
    options.childrenPadding = QMargins(16, 0, 16, 14);
    _methodology = new VelkExpansionTile(title, {text}, options);
    // The bucket is looked up on each change and may be absent; the tile then still opens and
    // closes, but its state is not kept.
    connect(_methodology, &VelkExpansionTile::expansionChanged, this, [this](bool open) {
        if (PageStorageBucket* bucket = PageStorageBucket::of(this))
            bucket->write(methodologyKey, open);
    });
    GlassCardOptions card;
    card.key = QStringLiteral("research-methodology");
    card.padding = QMargins(2, 2, 2, 2);
    _methodologyCard = new GlassCard(_methodology, card, _content);
    return _methodologyCard;
}

// Gathers the values that decide whether the tabs and section must be rebuilt. If a section starts
// to read another state value only while it is being built, that value belongs here too, or the
// section keeps showing the old one.
ResearchPage::SectionInputs ResearchPage::sectionInputs() const
{
    SectionInputs inputs;
    inputs.result = _state->result().get();
    inputs.section = _state->section();
    inputs.tradePage = _state->tradePage();
    inputs.filter = _state->filter();
    inputs.openingTrade = _state->openingTrade();
    inputs.calendarMonth = _state->calendarMonth();
    inputs.instrument = _state->instrument();
    inputs.start = _state->start();
    inputs.end = _state->end();
    inputs.running = _state->running();
    inputs.preferences = _state->preferences();
    // The toned colours are fixed when the views are built, so a theme switch has to make the
    // snapshot differ.
    inputs.dark = themeOf(this).dark;
    return inputs;
}

QString ResearchPage::summaryText(const Json& result)
{
    const workspace::ResearchResult read = workspace::researchResult(result);
    // A fixed locale keeps the digit grouping the same on every system.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Drops the fraction towards zero, so 1234.9 is shown as 1,234; a missing count becomes 0.
    const qint64 count = read.count ? qint64(std::trunc(*read.count)) : 0;
    return english.toString(count) + QStringLiteral(" candles \u00b7 ") + ResearchFormats::plain(read.warmup)
        + QStringLiteral(" warm-up \u00b7 ") + ResearchFormats::stamp(read.first) + QStringLiteral(" \u2192 ")
        + ResearchFormats::stamp(read.last);
}

// Null before the first section is built, and also for the rules section and the empty view, since
// buildSection adds the summary label to neither.
QLabel* ResearchPage::summaryLine() const
{
    return _section ? _section->findChild<QLabel*>(QStringLiteral("research-summary")) : nullptr;
}

// Returns the section inside a box but does not place it; refresh inserts it into the column and
// retires the one before.
QWidget* ResearchPage::buildSection()
{
    auto* box = new QWidget(_content);
    box->setObjectName(QStringLiteral("research-section"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const int section = _state->section();
    // This copy of the pointer keeps the result alive until the section is complete, even if the
    // state takes another one meanwhile.
    const std::shared_ptr<const Json> result = _state->result();
    // Tested before the result, because the rules can be shown and edited without a finished run.
    if (section == 3) {
        column->addWidget(new ResearchRulesCard(*_state, _rules, box));
        return box;
    }
    if (!result) {
        auto* inner = new QWidget;
        auto* empty = new QVBoxLayout(inner);
        empty->setContentsMargins(12, 24, 12, 24);
        empty->setSpacing(8);
        empty->addWidget(new IconGlyph(research_icon::research, 28, velkTone(this, accent::blue), inner), 0,
                         Qt::AlignHCenter);
        QLabel* title = ResearchFormats::text(QStringLiteral("Build your evidence"), TextRole::titleMedium, inner);
        title->setAlignment(Qt::AlignCenter);
        empty->addWidget(title);
        QLabel* text = ResearchFormats::text(
            QStringLiteral("Choose a market and period, then run a complete historical test."), TextRole::bodyMedium,
            inner, pageGrey);
        text->setAlignment(Qt::AlignCenter);
        empty->addWidget(text);
        GlassCardOptions options;
        options.key = QStringLiteral("research-empty");
        column->addWidget(new GlassCard(inner, options, box));
        return box;
    }
    QLabel* summary = ResearchFormats::text(summaryText(*result), TextRole::bodySmall, box, pageGrey);
    summary->setObjectName(QStringLiteral("research-summary"));
    column->addWidget(summary);
    // 3 has already returned above, so the last branch stands for the trades and also catches any
    // number outside the list.
    if (section == 0)
        column->addWidget(new ResearchOverview(*result, box));
    else if (section == 1)
        column->addWidget(new ResearchCalendarCard(*_state, _opener, box));
    else
        column->addWidget(new ResearchTradesCard(*_state, _opener, box));
    return box;
}

// Works in two steps: the run card's texts, progress and error are updated on each call, then the
// tabs and section are replaced only if their inputs changed. Progress messages during a run
// therefore don't rebuild the views.
void ResearchPage::refresh()
{
    const bool running = _state->running();
    const bool dark = themeOf(this).dark;
    _export->setEnabled(bool(_state->result()));
    _run->setText(running ? QStringLiteral("Cancel research") : QStringLiteral("Run backtest"));
    _run->setAccessibleName(_run->text());

    const Json& progress = _state->progress();
    QString status;
    // The first case that applies wins: a running research, then a stale result, then a notice,
    // then the idle text. While running, a missing or empty message falls back to the preparing
    // text.
    if (running) {
        const Json& message = models::field(progress, "message");
        status = message.is_string() && !message.get_ref<const std::string&>().empty()
            ? models::qText(message.get_ref<const std::string&>())
            : preparingStatus();
    } else if (_state->stale()) {
        status = staleStatus();
    } else if (_state->notice()) {
        status = *_state->notice();
    } else {
        status = idleStatus();
    }
    _status->setText(status);
    _progress->setVisible(running);
    // Scales to 1000 steps for a finer bar: 42.5 percent becomes 425, and 130 is held at 1000.
    if (const std::optional<double> percent = models::number(progress, "percent"); running && percent) {
        _progress->setRange(0, 1000);
        _progress->setValue(int(std::round(std::clamp(*percent / 100, 0.0, 1.0) * 1000)));
    } else {
        // Equal limits make QProgressBar show a busy indicator, which serves a run that has not
        // reported a percentage yet.
        _progress->setRange(0, 0);
    }
    _error->setText(_state->error().value_or(QString()));
    _error->setVisible(bool(_state->error()));
    setTextColour(_error, velkTone(dark, accent::red));

    const SectionInputs inputs = sectionInputs();
    if (_built && *_built == inputs)
        return;
    // Stored before the views are built, so a refresh that arrives during the building with the
    // same inputs returns above and doesn't build a second set.
    _built = inputs;
    // The old views may be running one of their own handlers: retired, not deleted.
    StudioTabs* tabs = new StudioTabs(sectionNames(), _state->section(),
                                      [state = QPointer<workspace::ResearchPageState>(_state)](int index) {
                                          if (state)
                                              state->setSection(index);
                                      },
                                      _content);
    QWidget* section = buildSection();
    // The index is looked up afresh because the old pair still stands in the column. The new tabs
    // and section go directly above the methodology card, and the old ones are retired after that.
    const int at = _column->indexOf(_methodologyCard);
    _column->insertWidget(at, tabs);
    _column->insertWidget(at + 1, section);
    retireWidget(_tabs);
    retireWidget(_section);
    _tabs = tabs;
    _section = section;
}

void ResearchPage::rememberScroll()
{
    // Before the kept position is back, a move is the list growing, not the member.
    if (!_scrollRestored || _pendingScroll)
        return;
    if (PageStorageBucket* bucket = PageStorageBucket::of(this))
        bucket->write(scrollKey, _scroll->verticalScrollBar()->value());
}

void ResearchPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The stored open state is applied on a show only until start has finished; later shows leave
    // the tile as the member set it.
    if (PageStorageBucket* bucket = PageStorageBucket::of(this); bucket && !_scrollRestored) {
        if (bucket->contains(methodologyKey))
            _methodology->setExpanded(bucket->read(methodologyKey).toBool());
    }
    if (!_opened) {
        // Set before the timer is started, so hiding and showing the page again doesn't open the
        // state twice. The timer is bound to the page and does not fire once the page is gone.
        _opened = true;
        // After the first frame: the remembered view and the cached report.
        QTimer::singleShot(0, this, [this] { start(); });
    }
}

QCoro::Task<void> ResearchPage::start()
{
    // The page can be destroyed while open() is awaited. The guarded pointer tells so afterwards,
    // and it must be checked before any member is touched.
    QPointer<ResearchPage> self(this);
    co_await _state->open();
    if (!self)
        co_return;
    // The restored sections may not be laid out yet: the kept position is
    // applied once the list is long enough for it.
    if (const PageStorageBucket* bucket = PageStorageBucket::of(this); bucket && bucket->contains(scrollKey))
        _pendingScroll = bucket->read(scrollKey).toInt();
    // Set only after the pending position is known, so no scroll move can overwrite the kept value
    // before it has been read.
    _scrollRestored = true;
    applyPendingScroll();
}

// Called by start and on every range change. A kept position of 900 waits while the maximum is 400
// and is applied once the maximum reaches 900 or more; without a pending position it does nothing.
void ResearchPage::applyPendingScroll()
{
    QScrollBar* bar = _scroll->verticalScrollBar();
    if (!_pendingScroll || bar->maximum() < *_pendingScroll)
        return;
    const int value = *_pendingScroll;
    // Cleared before the bar moves, because setValue can emit valueChanged, and rememberScroll
    // ignores moves while a position is pending.
    _pendingScroll.reset();
    bar->setValue(value);
}

void ResearchPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme switch: the toned colours are chosen when the views are built.
    if (event->type() == QEvent::PaletteChange && _built && _built->dark != themeOf(this).dark)
        refresh();
}

} // namespace velk::ui

#include "moc_research_page.cpp"
