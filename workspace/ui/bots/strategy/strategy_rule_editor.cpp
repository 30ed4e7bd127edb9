/*
 * Lets the member edit a tree of strategy rules held as JSON, and saves, copies or imports it. The
 * widgets are built from that tree and refer to its nodes by path. Switches, choices, added or
 * removed nodes and imports go through change(), which alters the tree and rebuilds the whole
 * body; typed numbers go through writeNumber(), which refreshes the review alone so that the field
 * survives. Saving checks the rules, locks the body, awaits the given operation and then either
 * leaves the page or shows the error.
 */
#include "workspace/ui/bots/strategy/strategy_rule_editor.h"

#include "workspace/core/bots/strategy_rules.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/text_clipboard.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// Limits the add buttons of one group; a longer list that arrives with the rules is still shown in
// full.
constexpr std::size_t ruleEditorMaxChildren = 16;
// Stages are depth 0, so groups can be added at depths 1, 2 and 3.
constexpr int ruleEditorMaxGroupDepth = 3;

const QString ruleEditorSeparator = QStringLiteral("/");

// The node at a path ("entry/1/0": the first child of the second child of the
// entry stage), or none.
Json* ruleEditorNodeAt(Json& rules, const QString& path)
{
    const QStringList parts = path.split(ruleEditorSeparator);
    // The result points into the tree, so it holds until the tree next changes shape. Callers look
    // the node up again for each edit instead of keeping it.
    if (parts.isEmpty() || !rules.is_object()) {
        return nullptr;
    }
    auto stage = rules.find(parts.first().toStdString());
    if (stage == rules.end()) {
        return nullptr;
    }
    Json* node = &*stage;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        bool ok = false;
        const int index = parts[i].toInt(&ok);
        // The key is tested before it is read, because operator[] on a JSON object that can be
        // changed would insert a null "children" into the rules.
        if (!ok || !node->is_object() || !node->contains("children")) {
            return nullptr;
        }
        Json& children = (*node)["children"];
        // A path can name a place that is gone by now; a bad index gives none rather than a read
        // past the end.
        if (!children.is_array() || index < 0 || std::size_t(index) >= children.size()) {
            return nullptr;
        }
        node = &children[std::size_t(index)];
    }
    return node;
}

// Index 2 below "entry/1" gives "entry/1/2". The path also ends the object names of the controls,
// and since it counts positions, removing a child renumbers those after it.
QString ruleEditorChildPath(const QString& path, std::size_t index)
{
    return path + ruleEditorSeparator + QString::number(index);
}

// Muted text takes its colour from a palette role, not a fixed colour, so it follows a change of
// palette by itself.
QLabel* ruleEditorText(const QString& text, int pixelSize, int weight = 400, bool muted = false)
{
    QLabel* label = plainLabel(text);
    label->setWordWrap(true);
    label->setFont(velkFont(velkTheme(false), pixelSize, weight));
    if (muted) {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

// A heading over its content, inside the workspace card.
GlassCard* ruleEditorCard(const QString& key, const QList<QWidget*>& rows)
{
    // Once in the layout the rows become children of the content widget and go away with it on the
    // next rebuild.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* row : rows) {
        layout->addWidget(row);
    }
    GlassCardOptions options;
    options.key = key;
    return new GlassCard(content, options);
}

// A switch with its title and subtitle in one row.
QWidget* ruleEditorSwitchRow(ToggleSwitch* toggle, const QString& title, const QString& subtitle)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ruleEditorText(title, 14, 600));
    if (!subtitle.isEmpty()) {
        texts->addWidget(ruleEditorText(subtitle, 12, 400, true));
    }
    layout->addLayout(texts, 1);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// A label over a control.
QWidget* ruleEditorField(const QString& label, QWidget* control)
{
    auto* field = new QWidget;
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(ruleEditorText(label, 12, 500, true));
    layout->addWidget(control);
    return field;
}

// The condition's controls: two columns when wider than 620, else one per row.
class RuleEditorControlGrid final : public AdaptiveWidget {
public:
    // The cells become children before the first arrangement, so that the grid built there deals
    // with widgets of this parent.
    explicit RuleEditorControlGrid(QList<QWidget*> cells) : _cells(std::move(cells))
    {
        for (QWidget* cell : _cells) {
            cell->setParent(this);
        }
        rearrange(true);
    }

protected:
    // A width of exactly twoColumnWidth still gives one column.
    int arrangementFor(int width) const override
    {
        return width > StrategyRuleEditor::twoColumnWidth ? 2 : 1;
    }
    void arrange(int columns) override
    {
        // A widget holds one layout at a time, so the former grid must be gone when this runs.
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(12);
        for (qsizetype i = 0; i < _cells.size(); ++i) {
            // Fills row by row. With two columns the fourth cell (i = 3) lands in row 1, column 1;
            // with one column in row 3, column 0.
            grid->addWidget(_cells[i], int(i / columns), int(i % columns));
        }
        for (int column = 0; column < columns; ++column) {
            grid->setColumnStretch(column, 1);
        }
    }

private:
    QList<QWidget*> _cells;
};

// The framed box of a nested group: a hairline rounded border in the theme
// of the moment.
class RuleEditorGroupBox final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        // Half a pixel of inset puts the middle of the 1 wide line on pixel centres and keeps the
        // line inside the widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(themeOf(this).hairline(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The value a kind starts with when the member picks it.
Json ruleEditorKindValue(std::string_view kind)
{
    if (kind == "blockPressure") {
        return 55;
    }
    if (kind == "signedDelta") {
        return 800;
    }
    if (kind == "rsi") {
        return 50;
    }
    // Kinds not named above start at 1, including those whose condition shows no threshold field.
    return 1;
}

// A whole number as JSON, or null when the text is not one.
Json ruleEditorWhole(const QString& text)
{
    // "12" gives 12, while an empty text or "1.5" gives null. writeNumber stores the null, so an
    // emptied field does not leave its former number in the rules.
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? Json(value) : Json();
}

// A number as JSON: digits alone stay whole, anything else with a point is
// real; null when the text is not a finite number.
Json ruleEditorDecimal(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // Keeps the kind of number typed: "55" is stored as the whole number 55 and "55.0" as a real.
    // Digits too long for 64 bits fall through to the real below, and "." ends as null.
    if (!trimmed.contains(QLatin1Char('.'))) {
        const qlonglong whole = trimmed.toLongLong(&ok);
        if (ok) {
            return Json(whole);
        }
    }
    const double value = trimmed.toDouble(&ok);
    return ok && std::isfinite(value) ? Json(value) : Json();
}

// Shows an empty field when there is no number text, such as for the null an emptied field leaves
// behind.
QString ruleEditorFieldText(const Json& value)
{
    return models::numberText(value).value_or(QString());
}

// Picks the help text for the chosen kind; kinds without one of their own share the last text. The
// literals hold characters beyond ASCII, so the caller decodes them as UTF-8.
const char* ruleEditorHint(std::string_view kind)
{
    if (kind == "signedDelta") {
        return "Delta is signed toward the trade: positive supports Buy or Sell. Multiple candles are summed.";
    }
    if (kind == "blockPressure") {
        return "Buy setups use buyers %, Sell setups use sellers %.";
    }
    if (kind == "rsi") {
        return "RSI uses its raw 0\u2013100 value. Use Buy/Sell groups for separate directional thresholds.";
    }
    return "Trends and candle direction follow the trade side. Trends use the latest closed candle. Events match "
           "within the chosen lookback; delta sums that window.";
}

// Asked for numeric kinds alone, since other kinds get no threshold field.
const char* ruleEditorThresholdLabel(std::string_view kind)
{
    if (kind == "blockPressure") {
        return "Control threshold \u00b7 %";
    }
    if (kind == "rsi") {
        return "RSI threshold";
    }
    return "Signed delta threshold";
}

// Selects the entry whose data is `value`; an unlisted value is added so the
// choice never shows something other than what is stored.
void ruleEditorSelect(QComboBox* box, const QString& value)
{
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(value, value);
        index = box->count() - 1;
    }
    // Setting the index from code does not emit activated, so filling a box during a rebuild does
    // not run its onChoice handler and start another rebuild.
    box->setCurrentIndex(index);
}

} // namespace

// Works on its own clone of the rules: the caller's tree stays as it is, and the result reaches
// the outside through the save operation or the clipboard. The scroll area has to exist before
// rebuild() puts the first body into it.
StrategyRuleEditor::StrategyRuleEditor(const Json& rules, const QString& entryTimeframe, SaveOperation save,
                                       TextClipboard& clipboard, platform::TimerFactory& timers, QWidget* parent)
    : QWidget(parent),
      _rules(workspace::cloneStrategyRules(rules)),
      _entryTimeframe(entryTimeframe),
      _entryStep(workspace::strategyRuleStep(entryTimeframe)),
      _save(std::move(save)),
      _clipboard(clipboard),
      _timers(timers)
{
    setObjectName(QStringLiteral("strategyRuleEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel* title = ruleEditorText(QStringLiteral("Tessary \u00b7 Advanced rules"), 18, 600);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setContentsMargins(20, 14, 20, 14);
    layout->addWidget(title);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("strategyRuleScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(_scroll, 1);
    rebuild();
}

StrategyRuleEditor::~StrategyRuleEditor() = default;

// The way in for edits that may alter which controls exist or what they offer. The mutation runs
// first, because rebuild() reads the new tree; an error shown for the former rules is dropped with
// it. The call is synchronous, so a mutation may capture locals by reference.
void StrategyRuleEditor::change(const std::function<void(Json& rules)>& mutation)
{
    mutation(_rules);
    _error.clear();
    ++_revision;
    rebuild();
}

// Stores a typed number without a rebuild, which would replace the field under the cursor after
// each keystroke. An empty path means the top level of the rules, as for "expiryBars".
void StrategyRuleEditor::writeNumber(const QString& path, const char* key, const Json& value)
{
    Json* node = path.isEmpty() ? &_rules : ruleEditorNodeAt(_rules, path);
    // An edit for a node that no longer exists is dropped.
    if (!node || !node->is_object()) {
        return;
    }
    (*node)[key] = value;
    refreshReview();
}

// Builds a whole new body from _rules and swaps it in. Member pointers to the summary, labels and
// buttons are set again by buildReview(), so they refer to the new body before the old one is
// deleted.
void StrategyRuleEditor::rebuild()
{
    // Read while the old body is still in place, then applied to the new one, so an edit far down
    // the page does not throw the member back to the top.
    const int scrolled = _scroll->verticalScrollBar()->value();
    auto* outer = new QWidget;
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(20, 8, 20, 28);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("strategyRuleColumn"));
    column->setMaximumWidth(maxWidth);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    rows->addWidget(buildIntro());
    rows->addWidget(buildSequence());
    for (int stage = 0; stage < int(workspace::strategyStages().size()); ++stage) {
        rows->addWidget(buildStage(stage));
    }
    rows->addWidget(buildReview());
    rows->addStretch(1);
    // The column takes the width up to its maximum; the rest is shared
    // equally on both sides.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    centre->addWidget(column, 1'000);
    centre->addStretch(1);
    // Replacing the scroll area's widget deletes the old one at once; a
    // control that triggered this rebuild may still be on the stack, so the
    // old body is taken out and deleted later.
    if (QWidget* old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(outer);
    _body = outer;
    _scroll->verticalScrollBar()->setValue(scrolled);
    // The review card is built empty, so its lines and messages are filled in here. The busy state
    // is applied as well, since new widgets start out enabled.
    refreshReview();
    applyBusy();
}

// A switch bound to one top-level flag. The handler keeps the key as a bare pointer, so callers
// must pass a string that outlives the switch, as the literals here do.
ToggleSwitch* StrategyRuleEditor::ruleSwitch(const QString& name, const char* key, const QString& title)
{
    auto* toggle = new ToggleSwitch(QSize(46, 26));
    toggle->setObjectName(name);
    toggle->setCheckable(true);
    toggle->setChecked(models::isTrue(_rules, key));
    toggle->setAccessibleName(title);
    // clicked comes from the user or from click(), not from the setChecked above, so building the
    // switch does not change the rules.
    connect(toggle, &QAbstractButton::clicked, this, [this, key](bool on) {
        change([key, on](Json& rules) { rules[key] = on; });
    });
    watchKeys(toggle);
    return toggle;
}

// Switching the workflow off changes the "enabled" flag alone; the stages stay in the tree and can
// still be edited.
QWidget* StrategyRuleEditor::buildIntro()
{
    auto* eyebrow = new Eyebrow(QStringLiteral("QUENZAR TESSARY FOR LIFE"));
    QLabel* heading = ruleEditorText(QStringLiteral("Build the sequence you want"), 20, 600);
    QLabel* text = ruleEditorText(QStringLiteral("Use Quenzar Concept and Tolvern conditions as filters, retests and "
                                                 "confirmations. Entry timeframe: ")
                                      + _entryTimeframe
                                      + QStringLiteral(". Rules calculate privately on the company engine."),
                                  13, 400, true);
    ToggleSwitch* toggle = ruleSwitch(QStringLiteral("workflowSwitch"), "enabled",
                                      QStringLiteral("Use advanced condition workflow"));
    QWidget* row = ruleEditorSwitchRow(
        toggle, QStringLiteral("Use advanced condition workflow"),
        QStringLiteral("Advanced mode replaces entry checks with the stages below. Off restores original logic. Risk, "
                       "targets and exits keep their existing settings."));
    return ruleEditorCard(QStringLiteral("strategyRulesIntro"), {eyebrow, heading, text, row});
}

QWidget* StrategyRuleEditor::buildSequence()
{
    QLabel* heading = ruleEditorText(QStringLiteral("How the sequence runs"), 16, 600);
    QLabel* steps = ruleEditorText(
        QStringLiteral("1. Trend must pass throughout the wait.\n2. Setup arms an existing, confirmed order block.\n"
                       "3. A later closed candle must satisfy the retest stage.\n4. Entry confirmation creates one "
                       "signal per visit. Leaving the block allows a fresh setup. An invalidated block cancels the "
                       "wait."),
        13);
    QLabel* note = ruleEditorText(
        QStringLiteral("Conditions mirror buy/sell direction unless you add Buy setup or Sell setup. Delta and control "
                       "percentages are estimates from candle data. Higher timeframes use complete UTC buckets; "
                       "incomplete or missing data never passes a condition."),
        12, 400, true);
    auto* lifetime = new QLineEdit(ruleEditorFieldText(models::field(_rules, "expiryBars")));
    lifetime->setObjectName(QStringLiteral("lifetimeField"));
    // The pattern also accepts an empty text, so the number can be cleared before a new one is
    // typed; in between the rules hold null.
    lifetime->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]*"))), lifetime));
    // textEdited reports typing and not text set by code, so the starting value is not written
    // back.
    connect(lifetime, &QLineEdit::textEdited, this,
            [this](const QString& text) { writeNumber(QString(), "expiryBars", ruleEditorWhole(text)); });
    ToggleSwitch* toggle = ruleSwitch(QStringLiteral("retestCandleSwitch"), "entryOnRetestBar",
                                      QStringLiteral("Allow confirmation on the retest candle"));
    return ruleEditorCard(QStringLiteral("strategyRulesSequence"),
                          {heading, steps, note,
                           ruleEditorField(QStringLiteral("Setup lifetime \u00b7 entry candles"), lifetime),
                           ruleEditorSwitchRow(toggle, QStringLiteral("Allow confirmation on the retest candle"), {})});
}

QWidget* StrategyRuleEditor::buildStage(int index)
{
    // One hint per stage, in the order of strategyStages() and read by the same index. A further
    // stage there needs its hint here, or the index runs past the end.
    static const char* const hints[] = {
        "Optional. Every active setup must keep this filter.",
        "Required. Decide which confirmed order block qualifies.",
        "Optional. Leave empty to skip the waiting stage.",
        "Required. Decide when the qualified setup becomes an entry.",
    };
    const workspace::StrategyStage& stage = workspace::strategyStages()[std::size_t(index)];
    // The size is passed along because the key is a view, which need not end in a zero byte.
    const QString key = QString::fromUtf8(stage.key.data(), qsizetype(stage.key.size()));
    QLabel* title = ruleEditorText(QString::number(index + 1) + QStringLiteral(". ") + QString::fromUtf8(stage.label),
                                   16, 600);
    QLabel* hint = ruleEditorText(QString::fromUtf8(hints[index]), 12, 400, true);
    const Json& node = models::field(_rules, stage.key);
    // The stage key is the root of the paths below it: the first child of the "entry" stage is
    // "entry/0".
    return ruleEditorCard(QStringLiteral("stage:") + key, {title, hint, group(node, 0, key)});
}

// Creates the summary container and the message labels without content and keeps pointers to them.
// refreshReview() fills them, both after a rebuild and after a typed number.
QWidget* StrategyRuleEditor::buildReview()
{
    QLabel* heading = ruleEditorText(QStringLiteral("Review your rules"), 16, 600);
    auto* summary = new QWidget;
    _summaryLayout = new QVBoxLayout(summary);
    _summaryLayout->setContentsMargins(0, 0, 0, 0);
    _summaryLayout->setSpacing(4);
    QLabel* note = ruleEditorText(
        QStringLiteral("Saving changes research rules only. Run the historical test again. An account keeps its "
                       "reviewed strategy revision until you save the new rules to that account and review Start."),
        12, 400, true);
    _errorLabel = ruleEditorText(QString(), 13, 500);
    _errorLabel->setObjectName(QStringLiteral("ruleError"));
    setTextColour(_errorLabel, velkTone(this, accent::red));
    _noticeLabel = ruleEditorText(QString(), 13, 500);
    _noticeLabel->setObjectName(QStringLiteral("ruleNotice"));
    _saveButton = new QPushButton(QStringLiteral("Save research rules"));
    _saveButton->setObjectName(QStringLiteral("saveRules"));
    // The returned task is let go: the coroutine starts at once, runs on by itself and reports
    // through the labels.
    connect(_saveButton, &QPushButton::clicked, this, [this] { save(); });
    _copyButton = new QPushButton(QStringLiteral("Copy rule preset"));
    _copyButton->setObjectName(QStringLiteral("copyRules"));
    connect(_copyButton, &QPushButton::clicked, this, &StrategyRuleEditor::copyPreset);
    _importButton = new QPushButton(QStringLiteral("Import from clipboard"));
    _importButton->setObjectName(QStringLiteral("importRules"));
    connect(_importButton, &QPushButton::clicked, this, &StrategyRuleEditor::importRules);
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(_copyButton);
    buttonRow->addWidget(_importButton);
    buttonRow->addStretch(1);
    return ruleEditorCard(QStringLiteral("strategyRulesReviewCard"),
                          {heading, summary, note, _errorLabel, _noticeLabel, _saveButton, buttons});
}

// Builds one group and calls itself for nested ones, so the widgets mirror the tree. The handlers
// keep paths and not nodes, because the JSON nodes can move in memory when the tree changes.
QWidget* StrategyRuleEditor::group(const Json& node, int depth, const QString& path)
{
    // A stage already sits in its own card, so the frame and the inner margin start at depth 1.
    QWidget* box = depth > 0 ? new RuleEditorGroupBox : new QWidget;
    box->setObjectName(QStringLiteral("group:") + path);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(depth > 0 ? QMargins(12, 12, 12, 12) : QMargins());
    layout->setSpacing(10);

    auto* match = new QComboBox;
    match->setObjectName(QStringLiteral("match:") + path);
    match->addItem(QStringLiteral("ALL \u00b7 every condition"), QStringLiteral("all"));
    match->addItem(QStringLiteral("ANY \u00b7 at least one condition"), QStringLiteral("any"));
    // Done before onChoice connects. A stored value outside the two offered gets its own entry
    // instead of being shown as one of them.
    ruleEditorSelect(match, models::textValue(node, "op", QString()));
    onChoice(match, path, [](Json& target, const std::string& op) { target["op"] = op; });
    layout->addWidget(ruleEditorField(QStringLiteral("Match conditions"), match));

    const Json& children = models::field(node, "children");
    // Missing or malformed children count as none, so the group still appears with its "No
    // conditions" line.
    const std::size_t count = children.is_array() ? children.size() : 0;
    if (count == 0) {
        layout->addWidget(ruleEditorText(QStringLiteral("No conditions in this stage."), 13, 400, true));
    }
    for (std::size_t index = 0; index < count; ++index) {
        const Json& child = children[index];
        const QString childPath = ruleEditorChildPath(path, index);
        // The presence of "children" is what tells a group from a condition; there is no separate
        // type field.
        const bool isGroup = child.is_object() && child.contains("children");
        auto* header = new QWidget;
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        headerRow->addWidget(ruleEditorText(QString::number(index + 1) + QStringLiteral(". ")
                                                + (isGroup ? QStringLiteral("Condition group")
                                                           : QStringLiteral("Indicator condition")),
                                            13, 600),
                             1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("remove:") + childPath);
        remove->setText(QStringLiteral("\u2715"));
        remove->setToolTip(QStringLiteral("Remove condition"));
        remove->setAccessibleName(QStringLiteral("Remove condition"));
        // Path and index are those of this build. They stay right because removing a child goes
        // through change(), which builds new buttons with new positions.
        connect(remove, &QToolButton::clicked, this, [this, path, index] {
            change([&](Json& rules) {
                // The place is looked up and checked again at the click, so a position that no
                // longer exists removes nothing.
                Json* target = ruleEditorNodeAt(rules, path);
                if (target && target->contains("children") && (*target)["children"].is_array()
                    && index < (*target)["children"].size()) {
                    (*target)["children"].erase(index);
                }
            });
        });
        headerRow->addWidget(remove);
        layout->addWidget(header);
        // Passing depth + 1 and the longer path gives the nested level its frame, its object names
        // and its own limit on groups.
        layout->addWidget(isGroup ? group(child, depth + 1, childPath) : condition(child, childPath));
    }

    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    // With 15 children both buttons work; at 16 they are disabled until one is removed.
    const bool room = count < ruleEditorMaxChildren;
    // Both add buttons append a fresh node to this group.
    const auto addButton = [&](const QString& text, const QString& name, Json fresh) {
        auto* button = new QPushButton(text);
        button->setObjectName(name + path);
        button->setEnabled(room);
        // The button owns its copy of the new node and appends a copy of that, so later edits in
        // the tree do not reach back into the button.
        connect(button, &QPushButton::clicked, this, [this, path, fresh = std::move(fresh)] {
            change([&](Json& rules) {
                Json* target = ruleEditorNodeAt(rules, path);
                if (target && target->contains("children") && (*target)["children"].is_array()) {
                    (*target)["children"].push_back(fresh);
                }
            });
        });
        actionRow->addWidget(button);
    };
    addButton(QStringLiteral("Add condition"), QStringLiteral("addCondition:"), workspace::ruleCondition("zel"));
    // Depths 0 to 2 offer a group and depth 3 does not. Deeper groups that come with loaded rules
    // are still drawn.
    if (depth < ruleEditorMaxGroupDepth) {
        // A new group starts with one condition, so it is not empty when it appears.
        Json nested = Json::object();
        nested["op"] = "any";
        nested["children"] = Json::array({workspace::ruleCondition("zel")});
        addButton(QStringLiteral("Add group"), QStringLiteral("addGroup:"), std::move(nested));
    }
    actionRow->addStretch(1);
    layout->addWidget(actions);
    return box;
}

// Builds the controls of one condition; which of them are shown or enabled follows from the flags
// of its kind. Changing the kind rebuilds the page, so the flags are read again.
QWidget* StrategyRuleEditor::condition(const Json& node, const QString& path)
{
    const Json& kindValue = models::field(node, "kind");
    const std::string kind = kindValue.is_string() ? kindValue.get<std::string>() : std::string();
    // A kind that is not in the table gives no row. It is then treated as a plain match: no
    // threshold, a disabled lookback and a free choice of timeframe.
    const workspace::StrategyRuleKind* row = workspace::strategyRuleKind(kind);
    const bool orderBlock = row && row->orderBlock;
    const bool numeric = row && row->numeric;
    const bool windowed = row && row->windowed;

    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("condition:") + path);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* kindBox = new QComboBox;
    kindBox->setObjectName(QStringLiteral("kind:") + path);
    // Sizes the box for about 12 characters instead of its longest label, so long labels do not
    // force the column wider.
    kindBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kindBox->setMinimumContentsLength(12);
    for (const workspace::StrategyRuleKind& entry : workspace::strategyRuleKinds()) {
        kindBox->addItem(QString::fromUtf8(entry.label),
                         QString::fromUtf8(entry.kind.data(), qsizetype(entry.kind.size())));
    }
    ruleEditorSelect(kindBox, QString::fromStdString(kind));
    // A new kind brings its own scale, so the old threshold and comparison are replaced: going to
    // "rsi" stores value 50 with "gte", which both comparison lists below offer.
    onChoice(kindBox, path, [](Json& target, const std::string& chosen) {
        target["kind"] = chosen;
        target["value"] = ruleEditorKindValue(chosen);
        target["compare"] = "gte";
        // The lookback field is disabled for kinds without a window, so a longer lookback left
        // from the former kind could not be corrected by hand.
        if (!workspace::windowedRule(chosen)) {
            target["lookback"] = 1;
        }
        // This test goes by the name, while the timeframe box goes by the orderBlock flag. The two
        // need to agree: a flagged kind without the prefix would keep its former timeframe behind
        // a disabled box.
        if (chosen.starts_with("block")) {
            target["frame"] = "chart";
            target["lookback"] = 1;
        }
    });
    layout->addWidget(ruleEditorField(QStringLiteral("Indicator condition"), kindBox));

    QList<QWidget*> cells;
    auto* frameBox = new QComboBox;
    frameBox->setObjectName(QStringLiteral("frame:") + path);
    frameBox->addItem(QStringLiteral("Entry timeframe"), QStringLiteral("chart"));
    // A step of 0 offers the entry timeframe alone and also keeps the remainder below from
    // dividing by zero.
    if (!orderBlock && _entryStep > 0) {
        for (const workspace::StrategyTimeframe& frame : workspace::strategyTimeframes()) {
            // A higher candle must be made of whole entry candles. With a step of 1,800 a frame of
            // 3,600 is offered; 900 is too short, and 2,700 leaves a remainder of 900.
            if (frame.name == "chart" || frame.seconds < _entryStep || frame.seconds % _entryStep != 0) {
                continue;
            }
            const QString name = QString::fromUtf8(frame.name.data(), qsizetype(frame.name.size()));
            frameBox->addItem(name + QStringLiteral(" \u00b7 closed UTC candle"), name);
        }
    }
    ruleEditorSelect(frameBox, models::textValue(node, "frame", QString()));
    // Order block kinds cannot leave the timeframe shown; the kind handler above has set theirs to
    // the entry timeframe.
    frameBox->setEnabled(!orderBlock);
    onChoice(frameBox, path, [](Json& target, const std::string& frame) { target["frame"] = frame; });
    cells << ruleEditorField(QStringLiteral("Timeframe"), frameBox);

    auto* compareBox = new QComboBox;
    compareBox->setObjectName(QStringLiteral("compare:") + path);
    // Numeric kinds get four comparisons. For a match the same key holds "gte" for must match and
    // "lt" for must not match, so the stored shape is one for both.
    if (numeric) {
        compareBox->addItem(QStringLiteral("At least \u2265"), QStringLiteral("gte"));
        compareBox->addItem(QStringLiteral("Greater than >"), QStringLiteral("gt"));
        compareBox->addItem(QStringLiteral("At most \u2264"), QStringLiteral("lte"));
        compareBox->addItem(QStringLiteral("Less than <"), QStringLiteral("lt"));
    } else {
        compareBox->addItem(QStringLiteral("Must match"), QStringLiteral("gte"));
        compareBox->addItem(QStringLiteral("Must not match"), QStringLiteral("lt"));
    }
    ruleEditorSelect(compareBox, models::textValue(node, "compare", QString()));
    onChoice(compareBox, path, [](Json& target, const std::string& compare) { target["compare"] = compare; });
    cells << ruleEditorField(QStringLiteral("Comparison"), compareBox);

    if (numeric) {
        auto* threshold = new QLineEdit(ruleEditorFieldText(models::field(node, "value")));
        threshold->setObjectName(QStringLiteral("threshold:") + path);
        // Takes digits with at most one point and no sign, so a negative threshold cannot be
        // typed. A lone "." passes as a step on the way to ".5" and is stored as null meanwhile.
        threshold->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]*\\.?[0-9]*"))), threshold));
        connect(threshold, &QLineEdit::textEdited, this,
                [this, path](const QString& text) { writeNumber(path, "value", ruleEditorDecimal(text)); });
        cells << ruleEditorField(QString::fromUtf8(ruleEditorThresholdLabel(kind)), threshold);
    }

    auto* lookback = new QLineEdit(ruleEditorFieldText(models::field(node, "lookback")));
    lookback->setObjectName(QStringLiteral("lookback:") + path);
    lookback->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]*"))), lookback));
    // The number stays visible for kinds without a window, but cannot be edited.
    lookback->setEnabled(windowed);
    connect(lookback, &QLineEdit::textEdited, this,
            [this, path](const QString& text) { writeNumber(path, "lookback", ruleEditorWhole(text)); });
    cells << ruleEditorField(QStringLiteral("Lookback / delta sum \u00b7 candles"), lookback);

    // The grid takes over three cells, or four with the threshold, and places them by its width.
    layout->addWidget(new RuleEditorControlGrid(cells));
    QLabel* hint = ruleEditorText(QString::fromUtf8(ruleEditorHint(kind)), 12, 400, true);
    hint->setObjectName(QStringLiteral("hint:") + path);
    layout->addWidget(hint);
    return box;
}

// Brings the summary, error and notice in line with the present rules and messages without
// touching the editing controls, so it can run while a field has the focus.
void StrategyRuleEditor::refreshReview()
{
    if (!_summaryLayout) {
        return;
    }
    // A layout item does not own its widget, so both are deleted. Deleting at once works here
    // because the summary lines are plain labels that trigger no edits.
    while (QLayoutItem* item = _summaryLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : workspace::strategyRuleSummary(_rules)) {
        QLabel* label = ruleEditorText(line, 13);
        label->setObjectName(QStringLiteral("summaryLine"));
        _summaryLayout->addWidget(label);
    }
    _errorLabel->setText(_error);
    // Empty messages are hidden so that they leave no gap in the card.
    _errorLabel->setVisible(!_error.isEmpty());
    _noticeLabel->setText(_notice);
    _noticeLabel->setVisible(!_notice.isEmpty());
}

// Disabling the body reaches the controls inside it, including Save, Copy and Import. rebuild()
// calls this too, so a body built during a save is locked as well.
void StrategyRuleEditor::applyBusy()
{
    if (_body) {
        _body->setEnabled(!_busy);
    }
    if (_saveButton) {
        _saveButton->setText(_busy ? QStringLiteral("Saving rules\u2026") : QStringLiteral("Save research rules"));
    }
}

// Checks, locks, saves and then either leaves or reports. The work after the await may find the
// editor already deleted, which decides what can be touched from there on.
QCoro::Task<void> StrategyRuleEditor::save()
{
    // A second call while a save is under way ends here, so the operation does not run twice at
    // once.
    if (_busy) {
        co_return;
    }
    // Whatever a control does on losing the focus happens here, before the rules are checked and
    // copied.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    // Broken rules stop here, before the busy flag is set and before the operation is called, so
    // the page stays open for editing.
    if (const std::optional<QString> message = workspace::strategyRulesError(_rules, _entryTimeframe)) {
        _error = *message;
        refreshReview();
        co_return;
    }
    _busy = true;
    _error.clear();
    refreshReview();
    applyBusy();
    // The page can be closed while the save is awaited. This pointer turns null then, whereas a
    // plain this would dangle.
    QPointer<StrategyRuleEditor> self(this);
    // The operation gets its own copy, so what it saves does not depend on _rules or on the life
    // of the editor.
    Json copy = workspace::cloneStrategyRules(_rules);
    QString failure;
    bool saved = false;
    // The call itself sits inside the try as well, so an error thrown before there is a task is
    // reported like one from the await. The text is kept in a local and shown after the check on
    // self.
    try {
        QCoro::Task<void> task = _save(std::move(copy));
        co_await std::move(task);
        saved = true;
    } catch (const workspace::VelkApiError& apiError) {
        failure = apiError.message();
    } catch (const std::exception& other) {
        failure = QString::fromUtf8(other.what());
    }
    // With the editor gone, no member may be read or written; locals are all that is left.
    if (!self) {
        co_return;
    }
    _busy = false;
    if (saved) {
        applyBusy();
        // Comes last on this path, since leaving may close the page.
        leave(true);
        co_return;
    }
    // An error without a text still gets a message, because an empty one would hide the label.
    _error = failure.isEmpty() ? QStringLiteral("Research rules could not be saved.") : failure;
    refreshReview();
    applyBusy();
}

// Copies the rules as they stand, with no check; importRules() does the checking when the text
// comes back.
void StrategyRuleEditor::copyPreset()
{
    if (_busy) {
        return;
    }
    // Indented by two spaces with characters beyond ASCII kept readable. The replace handler swaps
    // invalid UTF-8 for a replacement character, where the default would throw.
    const std::string text = _rules.dump(2, ' ', false, Json::error_handler_t::replace);
    _clipboard.setText(QString::fromStdString(text));
    showNotice(QStringLiteral("Rule preset copied. Indicator source is not included."));
}

// Replaces the whole tree with the clipboard's, not merging the two. The present rules stay
// untouched until each check has passed, and the new ones still have to be saved by the member.
void StrategyRuleEditor::importRules()
{
    if (_busy) {
        return;
    }
    const QString text = _clipboard.text();
    const auto fail = [this](const QString& description) {
        _error = QStringLiteral("Could not import rules: ") + description;
        refreshReview();
    };
    // Measured before parsing, so an oversized text costs no decoding. The size counts UTF-16
    // units, not bytes.
    if (text.size() > maxPresetLength) {
        fail(QStringLiteral("Rule preset is too large."));
        return;
    }
    Json decoded;
    try {
        decoded = models::decodeJson(text.toUtf8());
    } catch (const std::exception&) {
        fail(QStringLiteral("The clipboard does not hold a rule preset."));
        return;
    }
    Json result = workspace::cloneStrategyRules(decoded);
    // Checked against this editor's entry timeframe, so a preset made for another one can be
    // refused here.
    if (const std::optional<QString> message = workspace::strategyRulesError(result, _entryTimeframe)) {
        fail(*message);
        return;
    }
    // The captured reference is good because change() runs the mutation before it returns. The
    // rebuild then shows the imported rules and clears an earlier import error.
    change([&result](Json& rules) { rules = std::move(result); });
}

// Shows a passing message below the review. A new one replaces the text and gets its full time.
void StrategyRuleEditor::showNotice(const QString& text)
{
    _notice = text;
    refreshReview();
    // Made on first use and kept, so the timeout is connected once and not again with each notice.
    if (!_noticeTimer) {
        _noticeTimer = _timers.createTimer(this);
        _noticeTimer->setSingleShot(true);
        connect(_noticeTimer.get(), &platform::Timer::timeout, this, [this] {
            _notice.clear();
            refreshReview();
        });
    }
    // Restarting drops the time left from an earlier notice, which would otherwise clear the new
    // one too soon.
    _noticeTimer->stop();
    _noticeTimer->start(noticeMillis);
}

// Announces the outcome before the route is popped. The route's result is true after a save and an
// empty value after leaving without one.
void StrategyRuleEditor::leave(bool saved)
{
    Q_EMIT closed(saved);
    popRouteOf(this, saved ? QVariant(true) : QVariant());
}

// Ties a box to the node at a path: the chosen data goes to apply, which writes it into the tree,
// and the page is rebuilt.
void StrategyRuleEditor::onChoice(QComboBox* box, const QString& path,
                                  std::function<void(Json& node, const std::string& value)> apply)
{
    // activated comes from the user's pick, even of the entry already shown. Picking the same kind
    // again therefore puts its threshold back to the starting value.
    connect(box, &QComboBox::activated, this, [this, box, path, apply = std::move(apply)](int index) {
        const std::string value = box->itemData(index).toString().toStdString();
        change([&](Json& rules) {
            Json* target = ruleEditorNodeAt(rules, path);
            if (target && target->is_object()) {
                apply(*target, value);
            }
        });
    });
    watchKeys(box);
}

// Switches and boxes are made anew by each rebuild, so the filter is installed again whenever one
// is built.
void StrategyRuleEditor::watchKeys(QWidget* control)
{
    control->installEventFilter(this);
}

// Returning true uses up the key, so the same Enter does not go on to the control or its parents.
// Other events and disabled controls take the normal way.
bool StrategyRuleEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Switches and choices act on Enter as well as on Space.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (auto* toggle = qobject_cast<ToggleSwitch*>(watched); toggle && toggle->isEnabled()) {
                // click() emits clicked like a mouse press and so rebuilds the body. The switch
                // outlives this call because the old body is deleted later and not at once.
                toggle->click();
                return true;
            }
            if (auto* box = qobject_cast<QComboBox*>(watched); box && box->isEnabled()) {
                box->showPopup();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// These events can arrive before the first body is built, hence the test for the label.
void StrategyRuleEditor::changeEvent(QEvent* event)
{
    // The error colour is an accent: it takes the dark tone under a dark theme.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && _errorLabel) {
        setTextColour(_errorLabel, velkTone(this, accent::red));
    }
    QWidget::changeEvent(event);
}

// Escape leaves without saving, and edits made since the last save are lost with the page. During
// a save it is passed on instead, so the page stays until the outcome is known.
void StrategyRuleEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !_busy) {
        leave(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

Route* strategyRuleEditorRoute(const QWidget* context, const Json& rules, const QString& entryTimeframe,
                               StrategyRuleEditor::SaveOperation save, TextClipboard& clipboard,
                               platform::TimerFactory& timers)
{
    // Rules, timeframe and save operation are copied into the route, since the page is built later
    // than this call. The clipboard and the timer factory are held by reference and must outlive
    // the route.
    return workspacePageRoute(context, [rules, entryTimeframe, save = std::move(save), &clipboard,
                                        &timers](QWidget* parent) -> QWidget* {
        // The operation is passed as a copy, which leaves the route's own intact if the page is
        // built again.
        return new StrategyRuleEditor(rules, entryTimeframe, save, clipboard, timers, parent);
    });
}

} // namespace velk::ui

#include "moc_strategy_rule_editor.cpp"
