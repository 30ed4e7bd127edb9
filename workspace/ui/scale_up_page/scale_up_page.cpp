/*
 * Builds the scale-up planner page and keeps it in step with its state object, which holds the
 * draft, the projection and the busy and error flags. The constructor makes the fixed frame once;
 * input handlers pass edits to the state, and its changed signal leads back to refresh(). That
 * method shows either the waiting view or the plan, rebuilds the input fields only when their key
 * changes, and refills the calculated sections on each call. Keeping the fields apart from the
 * refilled parts lets a member go on typing while the figures around them are redrawn.
 */
#include "workspace/ui/scale_up_page/scale_up_page.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/layouts/centred_column.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/scale_up_page/equity_painter.h"
#include "workspace/ui/scale_up_page/scale_up_formats.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui::scale_up {

namespace {

// Input fields in one column, or two from 290 wide; 12 apart both ways.
class FieldGrid final : public AdaptiveWidget {
public:
    // The fields become children here, and arrange() only places them. arrange() installs a new
    // QGridLayout, which Qt accepts only on a widget without a layout, so the earlier one has to
    // be gone by then.
    explicit FieldGrid(QList<QWidget*> fields, QWidget* parent = nullptr) : AdaptiveWidget(parent), _fields(fields)
    {
        for (QWidget* field : _fields)
            field->setParent(this);
        rearrange(true);
    }

protected:
    int arrangementFor(int width) const override { return width >= 290 ? 2 : 1; }
    void arrange(int columns) override
    {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(12);
        // Fills row by row: with two columns the third field (i = 2) goes to row 1, column 0, and
        // five fields take three rows. The layout index therefore follows reading order for either
        // column count, which readingPath() relies on.
        for (int i = 0; i < _fields.size(); ++i)
            grid->addWidget(_fields[i], i / columns, i % columns);
        for (int c = 0; c < columns; ++c)
            grid->setColumnStretch(c, 1);
    }

private:
    QList<QWidget*> _fields;
};

QLabel* text(const QString& value, TextRole role, QWidget* parent = nullptr)
{
    QLabel* label = plainLabel(value, parent);
    setTextRole(label, role);
    label->setWordWrap(true);
    return label;
}

QLabel* mutedText(const QString& value, const VelkTheme& theme, TextRole role = TextRole::bodySmall)
{
    QLabel* label = text(value, role);
    setTextColour(label, theme.muted());
    return label;
}

// A card with 16 of inner space around a column.
GlassCard* card(QVBoxLayout*& column, const QString& key)
{
    // The caller passes in an empty pointer and gets the body's layout back through it, to fill
    // after the card exists. The layout has no margins of its own, because the card's padding
    // already supplies the space.
    auto* body = new QWidget;
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    GlassCardOptions options;
    options.key = key;
    options.padding = QMargins(16, 16, 16, 16);
    return new GlassCard(body, options);
}

// Label/value pairs in a wrapping row: the label small above the value large.
QWidget* metrics(const QList<std::pair<QString, QString>>& pairs)
{
    auto* row = new QWidget;
    auto* wrap = new WrapLayout(row, 16);
    for (const auto& [label, value] : pairs) {
        auto* pair = new QWidget;
        auto* column = new QVBoxLayout(pair);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // One line each: a wrapping label in a wrapping row asks for a
        // fraction of its text's width and breaks a short label.
        for (auto [shown, role] : {std::pair{label, TextRole::bodySmall}, std::pair{value, TextRole::titleLarge}}) {
            QLabel* line = text(shown, role);
            line->setWordWrap(false);
            column->addWidget(line);
        }
        wrap->addWidget(pair);
    }
    return row;
}

QWidget* legend(const QString& label, QRgb colour)
{
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* dot = new QWidget;
    dot->setFixedSize(8, 8);
    // A radius of half the side makes the square a circle. name() leaves out the alpha, which
    // loses nothing for the chart's opaque colour constants.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(QColor::fromRgba(colour).name()));
    row->addWidget(dot);
    row->addWidget(text(label, TextRole::bodySmall));
    return item;
}

double numberOr(const Json& map, const char* key, double fallback = 0)
{
    return models::number(map, key).value_or(fallback);
}

QString moneyOf(const Json& map, const char* key)
{
    // A missing figure becomes NaN and so reads as a dash, not as a balance of zero dollars.
    return scaleUpMoney(models::number(map, key).value_or(std::nan("")));
}

// Installs the column as the host's layout. The refill methods cast layout() of such hosts back to
// QVBoxLayout, so a host that they refill has to get its layout from here.
QVBoxLayout* columnOf(QWidget* host, int spacing = 10)
{
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QString outcomeLabel(const char* key)
{
    // Comparing through a string_view compares the characters; two const char pointers would
    // compare addresses. A key other than the three below reads as pending.
    const std::string_view k(key);
    if (k == "win")
        return QStringLiteral("Win");
    if (k == "loss")
        return QStringLiteral("Loss");
    if (k == "flat")
        return QStringLiteral("Break-even");
    return QStringLiteral("Pending");
}

// A labelled input above its field.
QWidget* labelled(const QString& label, QWidget* input)
{
    auto* field = new QWidget;
    auto* column = columnOf(field, 4);
    column->addWidget(text(label, TextRole::bodySmall));
    column->addWidget(input);
    return field;
}

// Layout position path of a widget below `root`, for ordering by reading order.
QList<int> readingPath(QWidget* widget, QWidget* root)
{
    // Collects the widget's index in its parent's layout at each level, from the root down.
    // Calculate gives {2, 0}: the bar is item 2 of the planned view, and the button sits in a
    // nested row, where indexOf() answers -1 and is raised to 0. Reload gives {2, 3, 1} and so
    // sorts after it. A parent without a layout, such as a scroll area's viewport, also counts as
    // 0.
    QList<int> path;
    for (QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        const int index = parent && parent->layout() ? parent->layout()->indexOf(w) : 0;
        path.prepend(std::max(index, 0));
    }
    return path;
}

} // namespace

ScaleUpPage::ScaleUpPage(workspace::VelkApi& api, QWidget* parent)
    : ThemedWidget(parent), _api(&api), _state(api, this)
{
    // Lets the state take the focus out of a field without knowing any widgets. Focus held
    // elsewhere in the window is left alone, since only descendants of this page are cleared.
    _state.setLeaveField([this] {
        if (QWidget* focused = window() ? window()->focusWidget() : nullptr; focused && isAncestorOf(focused))
            focused->clearFocus();
    });
    auto* root = columnOf(this, 0);

    // The waiting view and the planned view are siblings in one column; refresh() makes exactly
    // one of them visible.
    _waiting = new QWidget(this);
    auto* waiting = columnOf(_waiting, 12);
    waiting->addStretch();
    _spinner = new QProgressBar;
    // An empty range makes Qt draw a busy indicator in place of a percentage.
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedSize(120, 4);
    waiting->addWidget(_spinner, 0, Qt::AlignHCenter);
    _waitingText = text(QString(), TextRole::bodyMedium);
    _waitingText->setAlignment(Qt::AlignHCenter);
    waiting->addWidget(_waitingText);
    _retry = new QPushButton(QStringLiteral("Retry"));
    _retry->setObjectName(QStringLiteral("scale-up-retry"));
    setButtonKind(_retry, ButtonKind::outlined);
    waiting->addWidget(_retry, 0, Qt::AlignHCenter);
    waiting->addStretch();
    root->addWidget(_waiting);

    _planned = new QWidget(this);
    auto* planned = columnOf(_planned, 0);
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _column = new CentredColumn(maxContentWidth, QMargins(16, 16, 16, 16), 10);
    _scroll->setWidget(_column);
    _scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches this on for the widget it receives, so it has to be
    // switched off after that call for the page's background to show through.
    _column->setAutoFillBackground(false);
    planned->addWidget(_scroll, 1);
    QVBoxLayout* column = _column->column();
    // These five hosts stay for the life of the page and fix the order of the sections; only the
    // contents of their layouts are replaced later. The trade log heading is added between them
    // and is not refilled.
    _header = new QWidget;
    columnOf(_header);
    _settings = new QWidget;
    columnOf(_settings);
    _equity = new QWidget;
    columnOf(_equity);
    _addArea = new QWidget;
    columnOf(_addArea, 8);
    _tradeList = new QWidget;
    columnOf(_tradeList);
    column->addWidget(_header);
    column->addWidget(_settings);
    column->addWidget(_equity);
    auto* logHead = new QWidget;
    auto* log = columnOf(logHead, 4);
    log->addWidget(text(QStringLiteral("Trade log"), TextRole::titleMedium));
    log->addWidget(text(QStringLiteral("The first five trades follow the workbook. Each additional trade sizes from "
                                       "the recorded balance."),
                        TextRole::bodySmall));
    column->addWidget(logHead);
    column->addWidget(_addArea);
    column->addWidget(_tradeList);
    column->addStretch();

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("scale-up-bar"));
    // Without this the window colour that refreshBottomBar() puts in the bar's palette would not
    // be painted.
    bar->setAutoFillBackground(true);
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(16, 10, 16, 10);
    barColumn->setSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _calculate = new QPushButton(QStringLiteral("Calculate"));
    _calculate->setObjectName(QStringLiteral("scale-up-calculate"));
    setButtonKind(_calculate, ButtonKind::filled);
    _save = new QPushButton(QStringLiteral("Save plan"));
    _save->setObjectName(QStringLiteral("scale-up-save"));
    _reset = new QPushButton(QStringLiteral("Reset draft"));
    _reset->setObjectName(QStringLiteral("scale-up-reset"));
    setButtonKind(_reset, ButtonKind::text);
    buttons->addWidget(_calculate);
    buttons->addWidget(_save);
    buttons->addWidget(_reset);
    buttons->addStretch();
    barColumn->addLayout(buttons);
    _busyBar = new QProgressBar;
    _busyBar->setRange(0, 0);
    _busyBar->setTextVisible(false);
    _busyBar->setFixedHeight(3);
    barColumn->addWidget(_busyBar);
    _status = text(QString(), TextRole::bodySmall);
    _status->setObjectName(QStringLiteral("scale-up-status"));
    barColumn->addWidget(_status);
    _errorRow = new QWidget;
    auto* errorRow = new QHBoxLayout(_errorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    _errorText = text(QString(), TextRole::bodySmall);
    _errorText->setObjectName(QStringLiteral("scale-up-error"));
    _reload = new QPushButton(QStringLiteral("Reload saved plan"));
    _reload->setObjectName(QStringLiteral("scale-up-reload"));
    setButtonKind(_reload, ButtonKind::text);
    errorRow->addWidget(_errorText, 1);
    errorRow->addWidget(_reload);
    barColumn->addWidget(_errorRow);
    planned->addWidget(makeDivider());
    planned->addWidget(bar);
    root->addWidget(_planned);

    // Retry and Reload both ask for a load: the first serves the waiting view, where no draft
    // exists yet, the second the error row below a plan that is already on screen.
    connect(_retry, &QPushButton::clicked, this, [this] { _state.request(ScaleUpAction::load); });
    connect(_calculate, &QPushButton::clicked, this, [this] { _state.request(ScaleUpAction::preview); });
    connect(_save, &QPushButton::clicked, this, [this] { _state.request(ScaleUpAction::save); });
    connect(_reset, &QPushButton::clicked, this, [this] { _state.request(ScaleUpAction::resetPreview); });
    connect(_reload, &QPushButton::clicked, this, [this] { _state.request(ScaleUpAction::load); });
    connect(&_state, &ScaleUpPageState::changed, this, &ScaleUpPage::refresh);

    // From here on applyTheme() may refresh, as all the widgets that refresh() touches now exist.
    // The load is requested last, so that a change it signals finds both the connection and the
    // finished page.
    _built = true;
    refresh();
    _state.request(ScaleUpAction::load);
}

void ScaleUpPage::applyTheme()
{
    // A theme change may arrive before the constructor has made the widgets. Afterwards a refresh
    // is enough for the colours taken from the theme here, because those parts are refilled or
    // recoloured on each call.
    if (_built)
        refresh();
}

void ScaleUpPage::refresh()
{
    // The draft alone decides which view shows. Everything below the early return dereferences it,
    // so no refill may move above that return.
    const bool planned = _state.draft().has_value();
    _waiting->setVisible(!planned);
    _planned->setVisible(planned);
    if (!planned) {
        // An error counts as a failure only while nothing is running: during a retry the spinner
        // comes back and the old message is hidden.
        const bool failed = _state.error() && !_state.busy();
        _spinner->setVisible(!failed);
        _waitingText->setVisible(failed);
        _waitingText->setText(_state.error().value_or(QString()));
        _retry->setVisible(failed);
        _retry->setEnabled(!_state.busy());
        return;
    }
    const int phase = _state.selectedPhase();
    // Names what the input fields were built for: generation 3, the first phase and five trades
    // give "3:0:5". While it stays the same, the fields keep their text, cursor and focus; adding
    // a trade turns it into "3:0:6" and makes them anew. A change that has to reach the fields
    // from outside must therefore alter one of these three parts.
    const QString key = QString::number(_state.planGeneration()) + QLatin1Char(':') + QString::number(phase)
        + QLatin1Char(':') + QString::number(_state.trades(phase).size());
    if (key != _inputsKey) {
        _inputsKey = key;
        rebuildInputs();
    }
    // Runs on each refresh and not only after a rebuild, since the busy flag can change while the
    // fields stay.
    for (QWidget* input : std::as_const(_inputs))
        input->setEnabled(!_state.busy());
    refillHeader();
    refillEquity();
    refillAddArea();
    refillTradeTops();
    for (QWidget* section : {_header, _settings, _equity, _addArea, _tradeList})
        showLayout(section->layout());
    // The trade tops sit inside cards in the trade list and are refilled separately, so they need
    // the same call as the sections.
    for (QWidget* top : std::as_const(_tradeTops))
        showLayout(top->layout());
    refreshBottomBar();
    // Comes last, because the refills above have replaced chips and buttons and the Tab chain has
    // to be made from the new ones.
    orderTabs();
}

void ScaleUpPage::rebuildInputs()
{
    // Both lists hold plain pointers to widgets that the two clearLayout() calls remove. They are
    // emptied first and filled again below, so that the loops in refresh() meet only current
    // widgets.
    _inputs.clear();
    _tradeTops.clear();
    clearLayout(_settings->layout());
    clearLayout(_tradeList->layout());
    const int phase = _state.selectedPhase();
    // These references serve only to fill the fields. The handlers below capture indexes and JSON
    // pointers instead, because an edit changes the draft after this method has returned.
    const Json& plan = *_state.draft();
    const Json& phaseMap = _state.draftPhase(phase);
    const std::string phasePath = "/phases/" + std::to_string(phase) + "/";

    // Makes one number field tied to a place in the draft. The prefix and the key join to a JSON
    // pointer: "/phases/1/" and "withdrawal" give "/phases/1/withdrawal", while a setting of the
    // whole plan passes just "/". The prefix must therefore end in a slash. The field is also
    // listed in _inputs, so that it is locked while the state is busy.
    auto decimal = [this](const Json& map, const std::string& pointer, const char* key, const QString& label) {
        auto* edit = new QLineEdit(ScaleUpPageState::decimalText(models::field(map, key)));
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        edit->setAccessibleName(label);
        const Json::json_pointer at(pointer + key);
        // textEdited fires for the member's typing and not for setText(), so filling a field does
        // not count as an edit.
        connect(edit, &QLineEdit::textEdited, this, [this, at](const QString& value) { _state.editDecimal(at, value); });
        _inputs.append(edit);
        return labelled(label, edit);
    };

    QVBoxLayout* settings = nullptr;
    GlassCard* settingsCard = card(settings, QStringLiteral("scale-up-settings"));
    settings->addWidget(text(QStringLiteral("Phase %1 settings").arg(phase + 1), TextRole::titleMedium));
    settings->addWidget(new FieldGrid({
        decimal(phaseMap, phasePath, "openingBalance", QStringLiteral("Opening balance (USD)")),
        decimal(phaseMap, phasePath, "targetBalance", QStringLiteral("Target balance (USD)")),
        decimal(phaseMap, phasePath, "initialRiskPct", QStringLiteral("Phase risk (%)")),
        decimal(phaseMap, phasePath, "rewardMultiple", QStringLiteral("Reward multiple (R)")),
        decimal(phaseMap, phasePath, "withdrawal", QStringLiteral("Planned withdrawal (USD)")),
    }));

    auto* symbol = new QLineEdit(models::textValue(plan, "symbol", QString()));
    symbol->setMaxLength(ScaleUpPageState::maxSymbolChars);
    symbol->setAccessibleName(QStringLiteral("Symbol"));
    connect(symbol, &QLineEdit::textEdited, this, [this, symbol](const QString& value) {
        // Read before setText(), which moves the cursor to the end. The state may store a text
        // other than the one typed; the field then shows the stored one with the cursor where it
        // was. As setText() does not emit textEdited, this handler is not entered again.
        const int cursor = symbol->cursorPosition();
        _state.editSymbol(value);
        const QString shown = models::textValue(*_state.draft(), "symbol", QString());
        if (symbol->text() != shown) {
            symbol->setText(shown);
            symbol->setCursorPosition(cursor);
        }
    });
    _inputs.append(symbol);
    auto* rounding = new QComboBox;
    // The first text is for display, the second is the item data that goes into the plan.
    rounding->addItem(QStringLiteral("Nearest (workbook)"), QStringLiteral("nearest"));
    rounding->addItem(QStringLiteral("Round down"), QStringLiteral("down"));
    rounding->setAccessibleName(QStringLiteral("Lot rounding"));
    // A missing or unknown value shows as nearest, the first item.
    rounding->setCurrentIndex(models::isText(models::field(plan, "rounding"), "down") ? 1 : 0);
    // activated also fires when the member picks the item already chosen, so the value is compared
    // first and an unchanged choice does not reach the state.
    connect(rounding, &QComboBox::activated, this, [this, rounding](int index) {
        const QString value = rounding->itemData(index).toString();
        if (models::textValue(*_state.draft(), "rounding", QString()) != value)
            _state.chooseRounding(value);
    });
    _inputs.append(rounding);
    auto* instrument = new FieldGrid({
        labelled(QStringLiteral("Symbol"), symbol),
        decimal(plan, "/", "originalCapital", QStringLiteral("Original capital (USD)")),
        decimal(plan, "/", "pipValue", QStringLiteral("USD per pip per lot")),
        decimal(plan, "/", "lotStep", QStringLiteral("Lot step")),
        labelled(QStringLiteral("Lot rounding"), rounding),
    });
    VelkExpansionTileOptions tileOptions;
    tileOptions.key = QStringLiteral("scale-up-instrument");
    tileOptions.tilePadding = QMargins(0, 0, 0, 0);
    // The section is made afresh with its fields; it stays as open as the
    // member left it, so that a save does not fold it away.
    tileOptions.initiallyExpanded = _instrumentOpen;
    auto* tile = new VelkExpansionTile(text(QStringLiteral("Instrument and lot settings"), TextRole::titleSmall),
                                       {instrument}, tileOptions);
    connect(tile, &VelkExpansionTile::expansionChanged, this, [this](bool open) { _instrumentOpen = open; });
    settings->addWidget(tile);
    _settings->layout()->addWidget(settingsCard);

    const QList<Json> trades = _state.trades(phase);
    for (int i = 0; i < trades.size(); ++i) {
        // Paths count trades from 0 while card keys and titles count from 1: the third trade has
        // the path "/phases/0/trades/2/" in the first phase and the key "scale-up-trade-3".
        const std::string tradePath = phasePath + "trades/" + std::to_string(i) + "/";
        QVBoxLayout* body = nullptr;
        GlassCard* tradeCard = card(body, QStringLiteral("scale-up-trade-%1").arg(i + 1));
        // An empty place for the title row and the figures, which refillTradeTops() fills on each
        // refresh. Keeping it apart from the fields below lets the figures change without touching
        // what is being typed. The tops are stored in trade order, so that index i there means
        // trade i.
        auto* top = new QWidget;
        columnOf(top, 8);
        body->addWidget(top);
        _tradeTops.append(top);
        auto* outcome = new QComboBox;
        outcome->setAccessibleName(QStringLiteral("Outcome"));
        for (const char* value : outcomeKeys)
            outcome->addItem(outcomeLabel(value), QString::fromLatin1(value));
        const int current = outcome->findData(models::textValue(trades[i], "outcome", QString()));
        // findData() answers -1 for an outcome that is not in the list; the first entry is then
        // shown.
        outcome->setCurrentIndex(std::max(current, 0));
        // Capturing the phase and the index by value is sound because another phase or another
        // number of trades changes the key in refresh(), and the cards are then rebuilt with new
        // indexes.
        connect(outcome, &QComboBox::activated, this, [this, outcome, phase, i](int index) {
            _state.chooseOutcome(phase, i, outcome->itemData(index).toString());
        });
        _inputs.append(outcome);
        body->addWidget(new FieldGrid({decimal(trades[i], tradePath, "stopPips", QStringLiteral("Stop (pips)")),
                                       labelled(QStringLiteral("Outcome"), outcome)}));
        auto* note = new QLineEdit(models::textValue(trades[i], "note", QString()));
        note->setMaxLength(ScaleUpPageState::maxNoteChars);
        note->setAccessibleName(QStringLiteral("Note"));
        connect(note, &QLineEdit::textEdited, this,
                [this, phase, i](const QString& value) { _state.editNote(phase, i, value); });
        _inputs.append(note);
        body->addWidget(labelled(QStringLiteral("Note"), note));
        _tradeList->layout()->addWidget(tradeCard);
    }
}

void ScaleUpPage::refillHeader()
{
    const VelkTheme& theme = themeOf(this);
    // The whole header is made again on each refresh. It holds chips, a button and figures but no
    // text field, so no typing is lost.
    clearLayout(_header->layout());
    auto* header = static_cast<QVBoxLayout*>(_header->layout());
    const int phase = _state.selectedPhase();
    const bool stale = _state.stale();
    const Json& projection = _state.projection();

    header->addWidget(text(QStringLiteral("Scale Up"), TextRole::headlineSmall));
    header->addWidget(mutedText(
        QStringLiteral("Record trade outcomes and work toward your balance target in each phase."), theme,
        TextRole::bodyMedium));
    auto* count = new QWidget;
    auto* countRow = new QHBoxLayout(count);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->addWidget(mutedText(QStringLiteral("Phases completed"), theme));
    // The count belongs to the last calculation, so a dash takes its place once the draft has
    // moved on. The check marks on the chips follow the same rule.
    const QString completed = stale ? QStringLiteral("\u2014")
                                    : QString::number(models::whole(projection, "completedPhases").value_or(0));
    QLabel* completedLabel = text(completed + QStringLiteral(" / 4"), TextRole::titleMedium);
    completedLabel->setObjectName(QStringLiteral("scale-up-completed"));
    countRow->addWidget(completedLabel);
    countRow->addStretch();
    header->addWidget(count);

    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (int p = 0; p < _state.planPhases(); ++p) {
        const bool check = !stale && _state.targetReached(p);
        auto* chip = new QPushButton((check ? QStringLiteral("\u2713 ") : QString()) + QStringLiteral("Phase %1").arg(p + 1));
        chip->setObjectName(QStringLiteral("scale-up-phase-%1").arg(p + 1));
        setButtonKind(chip, ButtonKind::segmented);
        chip->setCheckable(true);
        chip->setChecked(p == phase);
        chip->setEnabled(!_state.busy());
        connect(chip, &QPushButton::clicked, this, [this, p, chip] {
            // A click toggles a checkable button by itself, so the mark is set back to the
            // selected phase; otherwise clicking the current phase would uncheck it. This has to
            // come before selectPhase(), since a refresh set off by that call removes this chip.
            chip->setChecked(p == _state.selectedPhase());
            _state.selectPhase(p);
        });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    header->addWidget(chips);

    const Json& projected = _state.projectionPhase(phase);
    // Without a projection for this phase the progress card is left out and the header ends with
    // the chips.
    if (projected.is_object() && !projected.empty()) {
        const bool reached = _state.targetReached(phase);
        QVBoxLayout* body = nullptr;
        GlassCard* progressCard = card(body, QStringLiteral("scale-up-progress"));
        // Staleness is tested first: a target reached under older inputs is not announced as
        // reached.
        const QString heading = stale       ? QStringLiteral("Last calculated balance")
                                : reached   ? QStringLiteral("Target reached")
                                            : QStringLiteral("Phase %1 progress").arg(phase + 1);
        body->addWidget(mutedText(heading, theme, TextRole::titleSmall));
        body->addWidget(text(moneyOf(projected, "closingBalance"), TextRole::headlineMedium));
        body->addWidget(mutedText(QStringLiteral("Target ") + moneyOf(projected, "targetBalance"), theme));
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("scale-up-progress-bar"));
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                               .arg(theme.scheme.surfaceContainerHigh.name(QColor::HexArgb),
                                    theme.scheme.primary.name(QColor::HexArgb)));
        // The bar counts in thousandths: a progressPct of 42.37 gives a share of 0.4237 and a bar
        // value of 424. The clamp keeps a phase beyond its target at 1000 and a loss below the
        // opening balance at 0; a missing figure counts as 0.
        const double share = std::clamp(numberOr(projected, "progressPct") / 100, 0.0, 1.0);
        bar->setValue(int(std::lround(share * 1000)));
        bar->setAccessibleName(QStringLiteral("Progress toward phase target"));
        body->addWidget(bar);
        if (!reached)
            body->addWidget(text(moneyOf(projected, "remaining") + QStringLiteral(" to target"), TextRole::bodyMedium));
        body->addWidget(mutedText(QString::number(models::whole(projected, "logged").value_or(0))
                                      + QStringLiteral(" recorded · ") + QString::number(_state.pendingCount(phase))
                                      + QStringLiteral(" pending"),
                                  theme));
        // The withdrawal is read from the draft and follows each edit at once, while the recorded
        // result comes from the projection and changes with a new calculation.
        body->addWidget(metrics({{QStringLiteral("Withdrawal at target"), moneyOf(_state.draftPhase(phase), "withdrawal")},
                                 {QStringLiteral("Recorded P&L"), moneyOf(projected, "recordedPnl")}}));
        // Offered only on a current projection that reached its target, and only when a phase
        // follows: with four phases, index 3 gets no button.
        if (!stale && reached && phase + 1 < _state.planPhases()) {
            auto* next = new QPushButton(QStringLiteral("Next phase"));
            next->setObjectName(QStringLiteral("scale-up-next-phase"));
            setButtonKind(next, ButtonKind::filled);
            next->setEnabled(!_state.busy());
            connect(next, &QPushButton::clicked, this, [this, phase] { _state.selectPhase(phase + 1); });
            body->addWidget(next, 0, Qt::AlignLeft);
        }
        header->addWidget(progressCard);
    }
}

void ScaleUpPage::refillEquity()
{
    const VelkTheme& theme = themeOf(this);
    clearLayout(_equity->layout());
    const int phase = _state.selectedPhase();
    const Json& projected = _state.projectionPhase(phase);
    const Json& draftPhase = _state.draftPhase(phase);
    QVBoxLayout* body = nullptr;
    GlassCard* equityCard = card(body, QStringLiteral("scale-up-equity"));
    body->addWidget(text(QStringLiteral("Equity path"), TextRole::titleMedium));
    body->addWidget(mutedText(QStringLiteral("Only recorded outcomes move the balance."), theme));
    // Without a series the card keeps just its title and caption; the switch, the chart and the
    // figures all depend on it.
    if (const std::optional<EquitySeries> series = _state.series(phase)) {
        auto* compareRow = new QWidget;
        auto* compare = new QHBoxLayout(compareRow);
        compare->setContentsMargins(0, 0, 0, 0);
        compare->addWidget(text(QStringLiteral("Compare outcomes"), TextRole::bodyMedium));
        auto* toggle = new ToggleSwitch(QSize(40, 22));
        toggle->setObjectName(QStringLiteral("scale-up-compare"));
        toggle->setAccessibleName(QStringLiteral("Compare outcomes"));
        toggle->setCheckable(true);
        // Set before the connection below, so that restoring the switch while drawing does not
        // report a change to the state.
        toggle->setChecked(_state.compare());
        toggle->setFocusPolicy(Qt::StrongFocus);
        connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { _state.setCompare(on); });
        compare->addWidget(toggle);
        compare->addStretch();
        body->addWidget(compareRow);
        auto* legends = new QWidget;
        auto* legendRow = new WrapLayout(legends, 12);
        legendRow->addWidget(legend(QStringLiteral("Recorded balance"), recordedColour));
        legendRow->addWidget(legend(QStringLiteral("Phase target"), targetColour));
        // These two entries appear under the same flag that makes EquityPainter draw the
        // comparison paths, so the legend matches the chart.
        if (_state.compare()) {
            legendRow->addWidget(legend(QStringLiteral("All wins"), winsColour));
            legendRow->addWidget(legend(QStringLiteral("All losses"), lossesColour));
        }
        body->addWidget(legends);
        QColor muted = theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
        // Each refresh makes a new chart with its own copy of the series, held by a shared pointer
        // to const. A later change in the state cannot alter what this chart paints.
        auto* chart = new EquityChart(
            {std::make_shared<const EquitySeries>(*series), _state.compare(), muted, _state.chartTarget(phase)});
        chart->setObjectName(QStringLiteral("scale-up-chart"));
        // Speaks for the drawing, which a screen reader cannot read. The opening balance is taken
        // from the draft and the closing balance from the projection.
        chart->setAccessibleName(QStringLiteral("Phase %1 equity path. Opening %2, closing %3.")
                                     .arg(phase + 1)
                                     .arg(moneyOf(draftPhase, "openingBalance"), moneyOf(projected, "closingBalance")));
        body->addWidget(chart);
        QList<std::pair<QString, QString>> pairs{
            {QStringLiteral("Drawdown"), scaleUpPercent(models::number(projected, "drawdown").value_or(std::nan("")))},
            {QStringLiteral("Modeled withdrawal"), moneyOf(projected, "modeledWithdrawal")},
            {QStringLiteral("Balance after withdrawals"), moneyOf(projected, "retained")}};
        // A gap of less than half a cent, in either direction, would read as zero dollars and is
        // left out: 0.004 is skipped, -0.01 is shown.
        if (const std::optional<double> gap = models::number(projected, "fundingGap"); gap && std::abs(*gap) >= 0.005)
            pairs.append({QStringLiteral("Opening balance adjustment"), scaleUpMoney(*gap)});
        body->addWidget(metrics(pairs));
        // Only a reached target makes the planned withdrawal due. With 500 planned and 350 modeled
        // the warning appears. A missing figure counts as 0 on either side, so a phase without a
        // planned withdrawal gives no warning unless the modeled one is negative.
        if (_state.targetReached(phase)
            && numberOr(projected, "modeledWithdrawal") < numberOr(draftPhase, "withdrawal")) {
            QLabel* warning = text(QStringLiteral("The planned withdrawal exceeds the modeled balance."), TextRole::bodySmall);
            setTextColour(warning, theme.scheme.error);
            body->addWidget(warning);
        }
    }
    _equity->layout()->addWidget(equityCard);
}

void ScaleUpPage::refillAddArea()
{
    const VelkTheme& theme = themeOf(this);
    clearLayout(_addArea->layout());
    const int phase = _state.selectedPhase();
    const Json& projected = _state.projectionPhase(phase);
    const bool reached = _state.targetReached(phase);
    auto* add = new QPushButton(QStringLiteral("Add pending trade"));
    add->setObjectName(QStringLiteral("scale-up-add-trade"));
    // Both conditions are needed: busy blocks any edit, and canAdd() holds the state's rule for
    // this phase. The two notes below explain a disabled button where the reason can be told.
    add->setEnabled(!_state.busy() && _state.canAdd(phase));
    connect(add, &QPushButton::clicked, this, [this, phase] { _state.addPendingTrade(phase); });
    _addArea->layout()->addWidget(add);
    // With an alignment the button keeps its own width; without one the column would stretch it
    // across the page.
    static_cast<QVBoxLayout*>(_addArea->layout())->setAlignment(add, Qt::AlignLeft);
    // The balance is judged only on a current projection, because an older one may no longer match
    // the inputs. A closing balance of exactly 0 counts as not positive, and so does a missing
    // one. Once the target is reached, neither this note nor the next appears.
    if (!_state.stale() && projected.is_object() && !projected.empty() && !reached && !_state.canAdd(phase)
        && numberOr(projected, "closingBalance") <= 0)
        _addArea->layout()->addWidget(
            mutedText(QStringLiteral("This phase needs a positive balance before adding trades."), theme));
    if (!reached && _state.trades(phase).size() >= ScaleUpPageState::maxTrades)
        _addArea->layout()->addWidget(mutedText(QStringLiteral("This phase has reached its 100-trade limit."), theme));
}

void ScaleUpPage::refillTradeTops()
{
    const VelkTheme& theme = themeOf(this);
    const int phase = _state.selectedPhase();
    // Empty when no trade is pending; the comparison with i below is then false for each trade, so
    // no row is marked as next.
    const std::optional<int> first = _state.firstPending(phase);
    const bool reached = _state.targetReached(phase);
    const Json& rows = models::field(_state.projectionPhase(phase), "rows");
    for (int i = 0; i < _tradeTops.size(); ++i) {
        QWidget* top = _tradeTops[i];
        clearLayout(top->layout());
        auto* column = static_cast<QVBoxLayout*>(top->layout());
        auto* titleRow = new QWidget;
        auto* title = new QHBoxLayout(titleRow);
        title->setContentsMargins(0, 0, 0, 0);
        title->addWidget(text(QStringLiteral("Trade %1").arg(i + 1), TextRole::titleSmall));
        // One pill at most, with the next trade to record taking precedence over the continuation
        // mark. Since i counts from 0, the continuation mark starts at the trade after the first
        // workbookTrades ones.
        if (first == i && !reached)
            title->addWidget(new Pill(QStringLiteral("Next to record"), accent::green));
        else if (i >= ScaleUpPageState::workbookTrades)
            title->addWidget(new Pill(QStringLiteral("Continuation"), theme.muted()));
        title->addStretch();
        if (_state.offersRemoval(phase, i)) {
            auto* remove = new QToolButton;
            remove->setText(QStringLiteral("\u2715"));
            const QString tip = QStringLiteral("Remove pending trade %1").arg(i + 1);
            remove->setToolTip(tip);
            remove->setAccessibleName(tip);
            remove->setObjectName(QStringLiteral("scale-up-remove-%1").arg(i + 1));
            remove->setFocusPolicy(Qt::StrongFocus);
            remove->setEnabled(!_state.busy());
            // The indexes are those of this refresh. A removal changes the number of trades and
            // with it the key in refresh(), so the cards and this button are made again for the
            // trades that remain.
            connect(remove, &QToolButton::clicked, this, [this, phase, i] { _state.removeTrade(phase, i); });
            title->addWidget(remove);
        }
        column->addWidget(titleRow);
        // Rows are matched to trades by position. A trade added since the last calculation may
        // have no row yet; it then shows its title without figures, and the bounds check keeps the
        // lookup inside the array.
        if (rows.is_array() && std::size_t(i) < rows.size()) {
            const Json& row = rows[i];
            column->addWidget(metrics({{QStringLiteral("Lots"), scaleUpLots(numberOr(row, "lots", std::nan("")))},
                                       {QStringLiteral("Risk"), moneyOf(row, "risk")},
                                       {QStringLiteral("Potential gain"), moneyOf(row, "target")},
                                       {QStringLiteral("Balance"), moneyOf(row, "balance")}}));
            if (models::isTrue(row, "exceedsEquity")) {
                QLabel* warning = text(QStringLiteral("Risk exceeds the modeled equity."), TextRole::bodySmall);
                setTextColour(warning, theme.scheme.error);
                column->addWidget(warning);
            }
        }
    }
}

void ScaleUpPage::refreshBottomBar()
{
    const VelkTheme& theme = themeOf(this);
    const bool busy = _state.busy();
    // Calculate is open only while the projection lags behind the draft, and Save only while there
    // are changes to keep. Reset needs nothing but an idle state.
    _calculate->setEnabled(!busy && _state.stale());
    _save->setEnabled(!busy && _state.dirty());
    _reset->setEnabled(!busy);
    _busyBar->setVisible(busy);
    QString status;
    // One line for three messages, the first that applies: a notice, then the call to calculate,
    // then unsaved changes. A draft that is both stale and unsaved thus shows only the call to
    // calculate, while Save stays enabled.
    if (_state.notice())
        status = *_state.notice();
    else if (_state.stale())
        status = QStringLiteral("Calculate to refresh your projection.");
    else if (_state.dirty())
        status = QStringLiteral("Unsaved changes");
    _status->setText(status);
    _status->setVisible(!status.isEmpty());
    // An error that comes while a plan is on screen shows here, with the plan left in place; the
    // waiting view handles errors only as long as there is no draft.
    _errorRow->setVisible(_state.error().has_value());
    _errorText->setText(_state.error().value_or(QString()));
    setTextColour(_errorText, theme.scheme.error);
    _reload->setEnabled(!busy);
    // The label's parent is the bar itself, because a layout makes its widgets children of the
    // widget it is set on. Putting the label into a wrapper of its own would colour that wrapper
    // instead.
    if (QWidget* bar = _status->parentWidget()) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, theme.scheme.surfaceContainerLow);
        bar->setPalette(palette);
    }
}

void ScaleUpPage::orderTabs()
{
    QList<QWidget*> focusable;
    const QList<QWidget*> all = _planned->findChildren<QWidget*>();
    // A drop-down's list is a window of its own: the Tab chain stays on the page.
    for (QWidget* widget : all)
        if ((widget->focusPolicy() & Qt::TabFocus) && widget != _scroll && widget != _scroll->viewport()
            && widget->window() == _planned->window())
            focusable.append(widget);
    // The paths are worked out once per widget before sorting, since each one walks up the parent
    // chain and a sort compares the same widget several times.
    QHash<QWidget*, QList<int>> paths;
    for (QWidget* widget : std::as_const(focusable))
        paths.insert(widget, readingPath(widget, _planned));
    // Lists compare item by item, so everything in the scroll area, {0, ...}, comes before the
    // bar, {2, ...}. Calculate, Save and Reset share the path {2, 0}; the stable sort leaves them
    // in child order, which is the order they were added in.
    std::stable_sort(focusable.begin(), focusable.end(),
                     [&paths](QWidget* a, QWidget* b) { return paths.value(a) < paths.value(b); });
    // setTabOrder() links one pair at a time, so the pairs must run from front to back: a, b, c
    // become (a, b) and then (b, c). With fewer than two widgets nothing is linked.
    for (int i = 1; i < focusable.size(); ++i)
        QWidget::setTabOrder(focusable[i - 1], focusable[i]);
}

} // namespace velk::ui::scale_up

#include "moc_scale_up_page.cpp"
