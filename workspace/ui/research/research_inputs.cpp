/*
 * Keeps five input controls, three combo boxes and two date buttons, in step with the research
 * page state. User picks go to the state through changeInputs, and the state's changed signal
 * brings refresh, which rewrites the controls from the state's values. The controls therefore hold
 * no inputs of their own. The period box is derived: matchedPeriod works out from the two dates
 * which preset, if any, they amount to. Single dates come from pickDate, a coroutine that waits
 * for a dialog and checks again afterwards that its objects are still there.
 */
#include "workspace/ui/research/research_inputs.h"

#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/research/research_timeframes.h"
#include "workspace/ui/components/controls/date_calendar.h"
#include "workspace/ui/components/market/market_label.h"
#include "workspace/ui/components/overlays/action_dialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace velk::ui {

namespace {

// The earliest day the date dialog offers; a stored date before it is shown as this day.
const QDate researchFirstDay(2006, 1, 1);

QComboBox* researchChoice(const QString& key, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The width hint comes from the minimum length set below, not from the longest item, so a long
    // label cannot widen the form.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    return box;
}

// Fills `box` with (text, value) items unless it already holds exactly those,
// then selects `current`; no pick is reported for either.
void researchFill(QComboBox* box, const QList<std::pair<QString, QVariant>>& items, int current)
{
    // Clearing, adding and selecting would otherwise emit index changes as if the choice had
    // moved.
    const QSignalBlocker quiet(box);
    bool same = box->count() == items.size();
    for (int index = 0; same && index < items.size(); ++index) {
        same = box->itemText(index) == items[index].first && box->itemData(index) == items[index].second;
    }
    // refresh runs on every change of the state, so an unchanged list is left standing and just
    // the selection is set.
    if (!same) {
        box->clear();
        for (const auto& [text, value] : items) {
            box->addItem(text, value);
        }
    }
    // An index of -1 leaves the box with nothing selected.
    box->setCurrentIndex(current);
}

} // namespace

ResearchInputControls::ResearchInputControls(workspace::ResearchPageState& state, QWidget* parent)
    : QObject(parent), _state(&state), _context(parent)
{
    _market = researchChoice(QStringLiteral("research-market"), parent);
    _timeframe = researchChoice(QStringLiteral("research-timeframe"), parent);
    _period = researchChoice(QStringLiteral("research-period"), parent);
    _from = new QPushButton(parent);
    _from->setObjectName(QStringLiteral("research-from"));
    _through = new QPushButton(parent);
    _through->setObjectName(QStringLiteral("research-through"));

    // activated is sent for user picks, not for setCurrentIndex, so refresh cannot feed its own
    // selection back into the state. It is also sent when the current item is picked again, which
    // lets the custom dates entry reopen its dialog.
    connect(_market, &QComboBox::activated, this, [this](int index) {
        const QString symbol = _market->itemData(index).toString();
        if (_state) {
            _state->changeInputs([symbol](workspace::ResearchInputs& inputs) { inputs.instrument = symbol; });
        }
    });
    connect(_timeframe, &QComboBox::activated, this, [this](int index) {
        const QString code = _timeframe->itemData(index).toString();
        if (_state) {
            _state->changeInputs([code](workspace::ResearchInputs& inputs) { inputs.timeframe = code; });
        }
    });
    connect(_period, &QComboBox::activated, this, [this](int index) {
        if (!_state) {
            return;
        }
        // Presets carry their number of months; the custom dates entry carries 0 and leads to the
        // dialog for the start date.
        const int months = _period->itemData(index).toInt();
        if (months <= 0) {
            // The coroutine returns here once it is waiting for the dialog, so the refresh below
            // runs while the dialog is still open.
            pickDate(true);
            // The choice shows what the dates are until a date is picked.
            refresh();
            return;
        }
        const QDate start = _state->monthsAgo(months);
        const QDate end = _state->today();
        // Both ends go in with one call, so the range is not handed over half changed.
        _state->changeInputs([start, end](workspace::ResearchInputs& inputs) {
            inputs.start = start;
            inputs.end = end;
        });
    });
    connect(_from, &QPushButton::clicked, this, [this] { pickDate(true); });
    connect(_through, &QPushButton::clicked, this, [this] { pickDate(false); });
    connect(&state, &workspace::ResearchPageState::changed, this, &ResearchInputControls::refresh);
    refresh();
}

// Finds the preset that the state's dates amount to: the end must be today and the start must
// equal monthsAgo of a listed period. If 6 is listed, a range from monthsAgo(6) to today gives 6;
// the same range ending yesterday gives none. The first match in list order wins.
std::optional<int> ResearchInputControls::matchedPeriod() const
{
    if (!_state) {
        return std::nullopt;
    }
    const QString start = workspace::ResearchPageState::day(_state->start());
    const QString end = workspace::ResearchPageState::day(_state->end());
    if (end != workspace::ResearchPageState::day(_state->today())) {
        return std::nullopt;
    }
    for (int months : workspace::researchPeriods()) {
        if (start == workspace::ResearchPageState::day(_state->monthsAgo(months))) {
            return months;
        }
    }
    return std::nullopt;
}

void ResearchInputControls::refresh()
{
    if (!_state) {
        return;
    }
    const bool idle = !_state->running();

    QList<std::pair<QString, QVariant>> markets;
    // Stays -1 when the state's instrument is not in the list, and the box then shows no
    // selection.
    int market = -1;
    for (const QString& symbol : workspace::researchMarkets()) {
        if (symbol == _state->instrument()) {
            market = int(markets.size());
        }
        markets.append({marketIdentity(symbol).pair, symbol});
    }
    researchFill(_market, markets, market);

    QList<std::pair<QString, QVariant>> frames;
    int frame = -1;
    for (const QString& code : workspace::researchTimeframes()) {
        if (code == _state->timeframe()) {
            frame = int(frames.size());
        }
        frames.append({workspace::timeframeLabel(code), code});
    }
    // A timeframe outside the list gets an item of its own at the end, so the box still shows what
    // the state holds.
    if (frame < 0) {
        frame = int(frames.size());
        frames.append({workspace::timeframeLabel(_state->timeframe()), _state->timeframe()});
    }
    researchFill(_timeframe, frames, frame);

    QList<std::pair<QString, QVariant>> periods;
    const std::optional<int> matched = matchedPeriod();
    int period = -1;
    for (int months : workspace::researchPeriods()) {
        if (matched == months) {
            period = int(periods.size());
        }
        periods.append({workspace::researchPeriodLabel(months), months});
    }
    // Without a match the index points just past the presets, where the custom entry is appended
    // next: with four presets that is index 4.
    if (period < 0) {
        period = int(periods.size());
    }
    periods.append({customDatesText(), 0});
    researchFill(_period, periods, period);

    _from->setText(QStringLiteral("From ") + workspace::ResearchPageState::day(_state->start()));
    _through->setText(QStringLiteral("Through ") + workspace::ResearchPageState::day(_state->end()));
    // The casts give the braced list one element type, which the loop needs.
    for (QWidget* control : {static_cast<QWidget*>(_market), static_cast<QWidget*>(_timeframe),
                             static_cast<QWidget*>(_period), static_cast<QWidget*>(_from),
                             static_cast<QWidget*>(_through)}) {
        control->setEnabled(idle);
    }
}

QCoro::Task<void> ResearchInputControls::pickDate(bool start)
{
    // The controls may be destroyed while the dialog is open, and a member can be read after the
    // wait only if this pointer still holds.
    QPointer<ResearchInputControls> self(this);
    if (!_state || !_context) {
        co_return;
    }
    const QDate today = _state->today();
    const QDate current = start ? _state->start() : _state->end();
    auto* dialog = new ActionDialog(_context, start ? QStringLiteral("From") : QStringLiteral("Through"));
    dialog->setObjectName(QStringLiteral("research-date-dialog"));
    auto* calendar = new DateCalendar(dialog);
    calendar->setObjectName(QStringLiteral("research-date-calendar"));
    calendar->setMinimumDate(researchFirstDay);
    calendar->setMaximumDate(today);
    // A start of 10 May 2005 opens the calendar on 1 January 2006, and a date after today opens it
    // on today. An invalid date is replaced before it can reach the clamp.
    calendar->setSelectedDate(current.isValid() ? std::clamp(current, researchFirstDay, today) : today);
    dialog->body()->addWidget(calendar);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("research-date-cancel"), 0);
    dialog->addAction(QStringLiteral("Choose"), QStringLiteral("research-date-choose"), 1, true);
    QPointer<QCalendarWidget> picker(calendar);
    // Read before the dialog goes with its answer.
    QDate chosen;
    // chosen lives in the coroutine's frame, which lasts through the wait, so the slot can write
    // to it by reference.
    connect(dialog, &QDialog::finished, dialog, [picker, &chosen] {
        if (picker) {
            chosen = picker->selectedDate();
        }
    });
    const int answer = co_await awaitActionDialog(dialog);
    // self is tested first because the members after it belong to that object. Answer 1 is the
    // "Choose" action added above; any other answer leaves the inputs as they were.
    if (!self || !_state || !_state->isOpen() || answer != 1 || !chosen.isValid()) {
        co_return;
    }
    _state->changeInputs([start, chosen](workspace::ResearchInputs& inputs) {
        if (start) {
            inputs.start = chosen;
        } else {
            inputs.end = chosen;
        }
    });
}

} // namespace velk::ui

#include "moc_research_inputs.cpp"
