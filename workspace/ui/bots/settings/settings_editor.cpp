/*
 * Builds an editing page from a JSON object of settings and hands the edited object back to
 * whoever opened it. _settings keeps the object as opened and decides whether a field is checked
 * as a number, while _values is the working copy that is sent. Switches and choice boxes write
 * into _values at once; typed fields and the texts of partial exits reach it only in apply, after
 * every check has passed. Apply calls the callback first and closes the page second, and
 * editSettings relies on that order to find the result once the awaited route ends. Leaving by the
 * back button or Escape drops the working copy.
 */
#include "workspace/ui/bots/settings/settings_editor.h"

#include "workspace/core/bots/setting_labels.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QComboBox>
#include <QEvent>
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
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace velk::ui {

namespace {

// This key and the next are the pair the bot page's form lists as lockedKeys; their switches are
// shown here but stay disabled. The presence of this one also selects the default description of
// the page.
const QString settingsBasketKey = QStringLiteral("EnableBasketSL");
const QString settingsAutoCloseKey = QStringLiteral("AutoCloseAtSL");
const QString settingsStopModeKey = QStringLiteral("SL_Mode");
const QString settingsStopValueKey = QStringLiteral("SL_Value");
const QString settingsPartialKey = QStringLiteral("partialLevels");
// A double because SL_Mode is compared through get<double>(), so a map holding 3 and one holding
// 3.0 both match.
constexpr double settingsBalanceStopMode = 3;

QLabel* settingsText(const QString& text, TextRole role, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    // Setting keys and values come from maps the member or the service
    // filled in: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

// The text a field starts with: numbers in their decimal form, texts as they
// are, a missing or null value as "null" (which then fails its check).
QString settingsFieldText(const Json& value)
{
    // Numbers go through numberText instead of dump, so the field opens with a text meant for
    // typing. If no text can be made, the field shows "null", just like a missing value.
    if (value.is_number()) {
        return models::numberText(value).value_or(QStringLiteral("null"));
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_null()) {
        return QStringLiteral("null");
    }
    // Reached by booleans, arrays and objects. buildField lets only numbers and strings through,
    // so these can come only from the "rr" or "percent" of a partial exit; their JSON text then
    // has to pass the same number check as typed text.
    return QString::fromStdString(value.dump());
}

// The one test for a usable number, shared by the checks and by the conversion on apply, so a text
// that passed the check converts the same way later. Surrounding spaces are ignored, and
// infinities or NaN count as no number.
std::optional<double> settingsFinite(const QString& text)
{
    const std::optional<double> number = models::readDecimal(text.trimmed());
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

// A typed number as the map keeps it: whole numbers as integers.
Json settingsNumber(const QString& text)
{
    // Whole numbers are tried first so that a typed 25 goes out as the integer 25 and not as 25.0,
    // while 2.5 falls through to the decimal reading below.
    if (const std::optional<qint64> whole = models::readWhole(text.trimmed())) {
        return Json(*whole);
    }
    // The 0.0 only keeps the expression total: apply converts a text after numberCheck accepted
    // it. A new caller has to check first too, or a bad text would silently become zero.
    return Json(settingsFinite(text).value_or(0.0));
}

} // namespace

// Gives the allowed texts of a setting, or an empty list for a key that is not in the map.
// buildField takes the empty list as "free text", so adding a key here turns its field into a
// choice box without further changes.
QStringList SettingsEditor::textChoices(const QString& key)
{
    using namespace Qt::StringLiterals;
    static const QMap<QString, QStringList> choices{
        {QStringLiteral("structure"), {u"All"_s, u"CHoCH"_s, u"CHoCH+"_s, u"BOS"_s}},
        {QStringLiteral("orderFilter"), {u"None"_s, u"CHoCH"_s, u"CHoCH+"_s, u"BOS"_s}},
        {QStringLiteral("displayTimeframe"),
         {u"chart"_s, u"M1"_s, u"M3"_s, u"M5"_s, u"M10"_s, u"M15"_s, u"M30"_s, u"H1"_s, u"H4"_s, u"D"_s}},
        {QStringLiteral("position"), {u"Full"_s, u"Middle"_s, u"Accurate"_s, u"Precise"_s}},
        {QStringLiteral("mitigation"), {u"Absolute"_s, u"Middle"_s}},
        {QStringLiteral("overlapMethod"), {u"Previous"_s, u"Recent"_s}},
        {QStringLiteral("divergence"), {u"Regular"_s, u"Hidden"_s, u"Regular/Hidden"_s}},
        {QStringLiteral("divergenceSource"), {u"Close"_s, u"High/Low"_s}},
        {QStringLiteral("gapMode"), {u"Until First Touch"_s, u"Until Filled"_s, u"3 Candles (Fixed)"_s}},
        {QStringLiteral("riskMode"), {u"percent"_s, u"amount"_s}},
    };
    return choices.value(key);
}

// Anything but a JSON object is replaced by an empty one, so the lookups and loops below can rely
// on keys. _values is initialised from _settings, and C++ initialises members in the order the
// class declares them, so _settings has to be declared before _values.
SettingsEditor::SettingsEditor(const QString& title, const Json& settings, const QString& actionLabel,
                               std::optional<QString> description, std::function<void()> onCreateAlert,
                               std::function<void(const Json&)> onApply, QWidget* parent)
    : QWidget(parent),
      _title(title),
      _settings(settings.is_object() ? settings : Json::object()),
      _values(_settings),
      _actionLabel(actionLabel),
      _onCreateAlert(std::move(onCreateAlert)),
      _onApply(std::move(onApply))
{
    setObjectName(QStringLiteral("settingsEditor"));
    // Brings the list in _values and the rows in _partials into step: entries that are not objects
    // are dropped from both, so index i means the same exit in each. removePartialExit depends on
    // this. For example [{"rr":1,"percent":50}, 7] gives one row and a list of one. An empty array
    // still sets _hasPartials, so exits can be added to it.
    if (auto partials = _values.find(settingsPartialKey.toStdString());
        partials != _values.end() && partials->is_array()) {
        _hasPartials = true;
        Json kept = Json::array();
        for (const Json& exit : *partials) {
            if (!exit.is_object()) {
                continue;
            }
            kept.push_back(exit);
            // A missing "rr" or "percent" is passed on as a null value and shows as "null". The
            // exit stays visible, and the member has to fill in the gap before apply accepts it.
            const auto rr = exit.find("rr");
            const auto percent = exit.find("percent");
            _partials.push_back(PartialRow{settingsFieldText(rr == exit.end() ? Json() : *rr),
                                           settingsFieldText(percent == exit.end() ? Json() : *percent)});
        }
        *partials = std::move(kept);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 20, 10);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("settingsBack"));
    _back->setToolTip(QStringLiteral("Back"));
    _back->setAccessibleName(QStringLiteral("Back"));
    _back->setAutoRaise(true);
    paintBack();
    connect(_back, &QToolButton::clicked, this, [this] { leave(false); });
    barRow->addWidget(_back);
    QLabel* heading = settingsText(title, TextRole::titleLarge, bar);
    heading->setObjectName(QStringLiteral("pageTitle"));
    barRow->addWidget(heading, 1);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's own background shows through, in either theme.
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    // Made without a parent; the scroll area takes ownership through setWidget at the end of the
    // constructor.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("settingsBody"));
    // The body needs its own transparent rule because setWidget switches on its background fill,
    // which would cover the surface that paintEvent draws. The other selector is the object name
    // Qt gives the viewport.
    scroll->setStyleSheet(QStringLiteral("#qt_scrollarea_viewport, #settingsBody { background: transparent; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 8, 20, 28);
    column->setSpacing(14);

    if (_onCreateAlert) {
        auto* alert = new QPushButton(QStringLiteral("Create alert with saved chart settings"), body);
        alert->setObjectName(QStringLiteral("createAlert"));
        setButtonKind(alert, ButtonKind::outlined);
        connect(alert, &QPushButton::clicked, this, [this] {
            if (_onCreateAlert) {
                _onCreateAlert();
            }
        });
        column->addWidget(alert, 0, Qt::AlignLeft);
    }

    // The text is chosen by the presence of the basket key, not by its value: a bot with basket
    // protection switched off still gets the bot wording. A description from the caller replaces
    // either text.
    const QString defaultDescription = _settings.contains(settingsBasketKey.toStdString())
        ? QStringLiteral("Review your basket protection and grid limits. Apply changes sends these settings to your "
                         "Bot. Its current trading mode stays the same.")
        : QStringLiteral("Apply these inputs to your chart and research. Your settings sync with your Velk workspace.");
    QLabel* about = settingsText(description.value_or(defaultDescription), TextRole::bodyMedium, body);
    about->setObjectName(QStringLiteral("settingsDescription"));
    column->addWidget(about);

    if (QWidget* switches = buildSwitches()) {
        column->addWidget(switches);
    }

    auto* fields = new QWidget(body);
    fields->setObjectName(QStringLiteral("settingsFields"));
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(12);
    // Offers every entry to buildField, which returns null for the kinds it does not edit. The
    // container is added only if at least one field came out of it; otherwise it is deleted, so
    // the column gets no empty block with spacing around it.
    for (auto it = _values.begin(); it != _values.end(); ++it) {
        if (QWidget* field = buildField(QString::fromStdString(it.key()), it.value())) {
            fieldColumn->addWidget(field);
        }
    }
    if (fieldColumn->count() > 0) {
        column->addWidget(fields);
    } else {
        delete fields;
    }

    // Depends on the key holding an array, not on there being exits: an empty list shows the card
    // with just its add button, while settings without the list get no card.
    if (_hasPartials) {
        auto* inner = new QWidget;
        auto* partialColumn = new QVBoxLayout(inner);
        partialColumn->setContentsMargins(0, 0, 0, 0);
        partialColumn->setSpacing(10);
        partialColumn->addWidget(settingsText(QStringLiteral("Partial exits"), TextRole::titleMedium));
        auto* rows = new QWidget;
        _partialRows = new QVBoxLayout(rows);
        _partialRows->setContentsMargins(0, 0, 0, 0);
        _partialRows->setSpacing(8);
        partialColumn->addWidget(rows);
        _addPartial = new QPushButton(QStringLiteral("+  Add partial exit"));
        _addPartial->setObjectName(QStringLiteral("addPartialExit"));
        setButtonKind(_addPartial, ButtonKind::text);
        connect(_addPartial, &QPushButton::clicked, this, &SettingsEditor::addPartialExit);
        partialColumn->addWidget(_addPartial, 0, Qt::AlignLeft);
        column->addWidget(new GlassCard(inner, GlassCardOptions{.key = QStringLiteral("partialExits")}));
        // Has to come after both _partialRows and _addPartial are set, since it fills the one and
        // enables or disables the other.
        rebuildPartials();
    }

    _errorLabel = settingsText(QString(), TextRole::bodyMedium, body);
    _errorLabel->setObjectName(QStringLiteral("settingsError"));
    _errorLabel->hide();
    column->addWidget(_errorLabel);

    _applyButton = new QPushButton(QStringLiteral("\u2713  ") + _actionLabel, body);
    _applyButton->setObjectName(QStringLiteral("applySettings"));
    setButtonKind(_applyButton, ButtonKind::filled);
    connect(_applyButton, &QPushButton::clicked, this, &SettingsEditor::apply);
    column->addWidget(_applyButton, 0, Qt::AlignLeft);
    column->addStretch(1);

    // Done last, when the body has its layout and children; a layout given to the body after this
    // call would leave the contents invisible.
    scroll->setWidget(body);
}

SettingsEditor::~SettingsEditor() = default;

// Gathers the boolean entries into one card. Returns null when there are none, and the constructor
// then leaves the card out.
QWidget* SettingsEditor::buildSwitches()
{
    auto* inner = new QWidget;
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    for (auto it = _values.begin(); it != _values.end(); ++it) {
        if (!it.value().is_boolean()) {
            continue;
        }
        const QString key = QString::fromStdString(it.key());
        auto* row = new QWidget(inner);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(settingsText(workspace::settingLabel(key), TextRole::bodyLarge, row), 1);
        auto* toggle = new ToggleSwitch(QSize(44, 24), row);
        toggle->setObjectName(QStringLiteral("switch:") + key);
        toggle->setCheckable(true);
        // Set before the signal is connected, so showing the stored state does not count as a
        // change by the member.
        toggle->setChecked(it.value().get<bool>());
        toggle->setAccessibleName(workspace::settingLabel(key));
        // Basket protection belongs to the bot's own settings page.
        toggle->setEnabled(key != settingsBasketKey && key != settingsAutoCloseKey);
        // The switch writes straight into the working map, which is why apply does not read the
        // switches again. The key is captured by value because the loop variable is gone by the
        // time the member clicks.
        connect(toggle, &ToggleSwitch::toggled, this,
                [this, key](bool on) { _values[key.toStdString()] = on; });
        line->addWidget(toggle);
        rows->addWidget(row);
    }
    if (rows->count() == 0) {
        delete inner;
        return nullptr;
    }
    return new GlassCard(inner, GlassCardOptions{.key = QStringLiteral("settingsSwitches")});
}

QWidget* SettingsEditor::buildField(const QString& key, const Json& value)
{
    // Booleans are shown by buildSwitches and the partial exits by their own card. Other kinds,
    // such as null or a nested object, get no editor but stay in _values and are handed over
    // unchanged on apply.
    if (!value.is_number() && !value.is_string()) {
        return nullptr;
    }
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(settingsText(workspace::settingLabel(key), TextRole::labelLarge, box));

    // Only a text value can become a choice box. A number stored under one of the listed keys
    // still gets a plain field, so its type is not turned into a string.
    const QStringList choices = value.is_string() ? textChoices(key) : QStringList();
    if (!choices.isEmpty()) {
        auto* choice = new QComboBox(box);
        choice->setObjectName(QStringLiteral("choice:") + key);
        choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        choice->setAccessibleName(workspace::settingLabel(key));
        const QString current = QString::fromStdString(value.get<std::string>());
        const bool foreign = !choices.contains(current);
        // A value that is not one of the choices stays as it is, shown as its
        // own entry, until the member picks another.
        if (foreign) {
            choice->addItem(current);
        }
        choice->addItems(choices);
        choice->setCurrentIndex(foreign ? 0 : int(choices.indexOf(current)));
        // Uses activated, which fires on the member's pick and not on changes made in code, so
        // setCurrentIndex above and removeItem below do not write a value. Choice boxes are not
        // listed in _shown, so this slot is the one place where their pick reaches _values.
        connect(choice, &QComboBox::activated, this, [this, key, choice, foreign](int index) {
            // Read before the removal below, which shifts every later entry down by one and would
            // make the index point at the wrong text.
            const QString picked = choice->itemText(index);
            // Drops the unlisted value once another entry is picked. The count check makes this
            // happen once: "structure" has 4 choices, so an unlisted value makes 5 entries and 5 >
            // 4 removes the first; on the next pick 4 > 4 is false and the real choices stay.
            if (foreign && index != 0 && choice->count() > SettingsEditor::textChoices(key).size()) {
                choice->removeItem(0);
            }
            _values[key.toStdString()] = picked.toStdString();
        });
        column->addWidget(choice);
        return box;
    }

    auto* field = new QLineEdit(settingsFieldText(value), box);
    field->setObjectName(QStringLiteral("field:") + key);
    field->setAccessibleName(workspace::settingLabel(key));
    if (value.is_number()) {
        // Only a hint for on-screen keyboards; other text can still be typed or pasted, so
        // numberCheck remains the real test.
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    column->addWidget(field);
    QLabel* error = settingsText(QString(), TextRole::bodySmall, box);
    error->setObjectName(QStringLiteral("fieldError:") + key);
    setTextColour(error, themeOf(this).scheme.error);
    error->hide();
    column->addWidget(error);
    // Registers the field for apply, which finds its text through _controllers and walks the keys
    // in _shown. Typing is not connected to _values, so a field left out of these would show edits
    // that are never sent.
    _controllers.insert(key, field);
    _fieldErrors.insert(key, error);
    if (!_shown.contains(key)) {
        _shown << key;
    }
    return box;
}

// Rebuilds all rows from _partials after each addition or removal. The slots of a row capture its
// index, so rows kept across a removal would edit or remove the wrong exit.
void SettingsEditor::rebuildPartials()
{
    if (!_partialRows) {
        return;
    }
    while (QLayoutItem* item = _partialRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor errorColour = themeOf(this).scheme.error;
    for (int index = 0; index < int(_partials.size()); ++index) {
        PartialRow& exit = _partials[std::size_t(index)];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("partialExit"));
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(2);
        const auto makeField = [&](const QString& label, const QString& name, const QString& text,
                                   QString PartialRow::*slot, int column) {
            grid->addWidget(settingsText(label, TextRole::labelLarge, row), 0, column);
            auto* field = new QLineEdit(text, row);
            field->setObjectName(name);
            field->setAccessibleName(label);
            field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // Each keystroke is stored in _partials, so text typed into one row survives the
            // rebuild caused by adding or removing another. The member pointer tells the shared
            // lambda whether to write the R value or the percentage.
            connect(field, &QLineEdit::textChanged, this, [this, index, slot](const QString& typed) {
                if (index < int(_partials.size())) {
                    _partials[std::size_t(index)].*slot = typed;
                }
            });
            grid->addWidget(field, 1, column);
            QLabel* error = settingsText(QString(), TextRole::bodySmall, row);
            setTextColour(error, errorColour);
            error->hide();
            grid->addWidget(error, 2, column);
            return std::pair{field, error};
        };
        auto [rrField, rrError] = makeField(QStringLiteral("P%1 \u00b7 R").arg(index + 1), QStringLiteral("partialRr"),
                                            exit.rr, &PartialRow::rr, 0);
        auto [percentField, percentError] = makeField(QStringLiteral("Close \u00b7 %"), QStringLiteral("partialPercent"),
                                                      exit.percent, &PartialRow::percent, 1);
        // Kept in the row so that validateFields can show its messages; each rebuild replaces the
        // pointers to the widgets it has just deleted.
        exit.rrField = rrField;
        exit.rrError = rrError;
        exit.percentField = percentField;
        exit.percentError = percentError;
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removePartialExit"));
        remove->setText(QStringLiteral("\u2715"));
        remove->setToolTip(QStringLiteral("Remove exit"));
        remove->setAccessibleName(QStringLiteral("Remove exit"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, index] { removePartialExit(index); });
        grid->addWidget(remove, 1, 2);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        _partialRows->addWidget(row);
    }
    // Matches the limit in addPartialExit: the button goes grey at maxPartialExits and comes back
    // as soon as a removal frees a place.
    _addPartial->setEnabled(_partials.size() < std::size_t(maxPartialExits));
}

void SettingsEditor::addPartialExit()
{
    // Without _hasPartials there is no array in _values to append to and no add button for the
    // rebuild to update.
    if (!_hasPartials || _partials.size() >= std::size_t(maxPartialExits)) {
        return;
    }
    // The same starting exit, R 1 and 25 percent, goes into the row as text and into the map as
    // numbers, which keeps the two lists equally long.
    _partials.push_back(PartialRow{QStringLiteral("1"), QStringLiteral("25")});
    _values[settingsPartialKey.toStdString()].push_back(Json{{"rr", 1}, {"percent", 25}});
    rebuildPartials();
}

void SettingsEditor::removePartialExit(int index)
{
    if (index < 0 || index >= int(_partials.size())) {
        return;
    }
    // Removes the exit at the same position in both lists. The numbers in the map may be older
    // than the typed texts, but apply rewrites that list from _partials, so only the positions
    // have to agree here.
    _partials.erase(_partials.begin() + index);
    Json& list = _values[settingsPartialKey.toStdString()];
    if (list.is_array() && std::size_t(index) < list.size()) {
        list.erase(list.begin() + index);
    }
    rebuildPartials();
}

// Gives the message for a number field, or none when its text is acceptable. Both apply and
// validateFields use it, so the message at the top of a failed apply and the one under the field
// agree.
std::optional<QString> SettingsEditor::numberCheck(const QString& key) const
{
    QLineEdit* field = _controllers.value(key);
    const std::optional<double> number = settingsFinite(field ? field->text() : QString());
    if (!number) {
        return QStringLiteral("Enter a finite number");
    }
    // The unit is the one the page opened with: the "SL_Mode" entry of the
    // working map changes only when the whole form is saved.
    const Json& mode = _values.contains(settingsStopModeKey.toStdString())
        ? _values[settingsStopModeKey.toStdString()]
        : Json();
    // The limit applies only to SL_Value and only under this stop mode: with SL_Mode 3, 100 passes
    // and 100.5 is refused, while in another mode 100.5 passes. A missing SL_Mode is read as null
    // above, so it sets no limit.
    if (key == settingsStopValueKey && mode.is_number() && mode.get<double>() == settingsBalanceStopMode
        && *number > 100) {
        return QStringLiteral("Use 100% of balance or less");
    }
    return std::nullopt;
}

// Goes through all fields and exits without stopping at the first failure, so every message is set
// or cleared in one pass.
bool SettingsEditor::validateFields()
{
    bool valid = true;
    for (const QString& key : std::as_const(_shown)) {
        QLabel* error = _fieldErrors.value(key);
        const Json& original = _settings[key.toStdString()];
        // The type is taken from the settings as opened, not from the typed text. A setting that
        // opened as text has no number check, even if it looks like a number.
        const std::optional<QString> problem = original.is_number() ? numberCheck(key) : std::nullopt;
        if (error) {
            error->setText(problem.value_or(QString()));
            error->setVisible(problem.has_value());
        }
        valid = valid && !problem;
    }
    for (PartialRow& exit : _partials) {
        const bool rrValid = settingsFinite(exit.rr).has_value();
        // The two parts of an exit follow different rules: the R value may be any finite number,
        // such as 1.5, but the percentage has to be whole, so 12.5 is refused.
        const bool percentValid = models::readWhole(exit.percent.trimmed()).has_value();
        if (exit.rrError) {
            exit.rrError->setText(rrValid ? QString() : QStringLiteral("Enter a number"));
            exit.rrError->setVisible(!rrValid);
        }
        if (exit.percentError) {
            exit.percentError->setText(percentValid ? QString() : QStringLiteral("Enter a whole number"));
            exit.percentError->setVisible(!percentValid);
        }
        valid = valid && rrValid && percentValid;
    }
    return valid;
}

// Runs all checks before the first write to _values, so a failed attempt leaves the working map as
// it was and the member can correct the field and try again.
void SettingsEditor::apply()
{
    if (_left) {
        return;
    }
    if (QWidget* focused = focusWidget()) {
        focused->clearFocus();
    }
    for (const QString& key : std::as_const(_shown)) {
        if (!_settings[key.toStdString()].is_number()) {
            continue;
        }
        // Stops at the first failing number to name that setting in the message above the button,
        // then lets validateFields mark the others as well.
        if (const std::optional<QString> problem = numberCheck(key)) {
            _error = workspace::settingLabel(key) + QStringLiteral(": ") + *problem;
            showError();
            validateFields();
            return;
        }
    }
    for (const PartialRow& exit : _partials) {
        if (!settingsFinite(exit.rr) || !models::readWhole(exit.percent.trimmed())) {
            _error = QStringLiteral("Check each partial exit R value and whole-number percentage.");
            showError();
            return;
        }
    }
    // The loops above have already made the same checks, so the use of this call here is to clear
    // field messages left by an earlier failed attempt.
    if (!validateFields()) {
        return;
    }
    // Writes each field back with the type it opened with. A number setting typed as "10" becomes
    // the integer 10; a text setting typed as "10" stays the string "10", with any spaces kept.
    for (const QString& key : std::as_const(_shown)) {
        const QString text = _controllers.value(key) ? _controllers.value(key)->text() : QString();
        _values[key.toStdString()] =
            _settings[key.toStdString()].is_number() ? settingsNumber(text) : Json(text.toStdString());
    }
    // Builds the list anew from the rows, so exits carry only "rr" and "percent" and other members
    // of an original exit are not kept. The R value is stored as a double, the percentage as an
    // integer: "2" and "50" give 2.0 and 50.
    if (_hasPartials) {
        Json exits = Json::array();
        for (const PartialRow& exit : _partials) {
            exits.push_back(Json{{"rr", *settingsFinite(exit.rr)}, {"percent", *models::readWhole(exit.percent.trimmed())}});
        }
        _values[settingsPartialKey.toStdString()] = std::move(exits);
    }
    // Has to run before leave, because editSettings reads what this callback stored as soon as the
    // route has its result.
    if (_onApply) {
        _onApply(_values);
    }
    leave(true);
}

void SettingsEditor::showError()
{
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    setTextColour(_errorLabel, themeOf(this).scheme.error);
}

// The single way out, for apply, the back button and Escape. The flag is set before the signal, so
// a listener that triggers another close cannot pop a second route. The route result is true after
// apply and an empty QVariant otherwise, which reads as false.
void SettingsEditor::leave(bool applied)
{
    if (_left) {
        return;
    }
    _left = true;
    Q_EMIT closed(applied);
    popRouteOf(this, applied ? QVariant(true) : QVariant());
}

void SettingsEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        leave(false);
        // Stops the key here, so a parent widget does not act on the same Escape and close
        // something more.
        event->accept();
        return;
    }
    // Enter in a field never applies: only the apply button does.
    QWidget::keyPressEvent(event);
}

// Draws the page's surface, which shows through the transparent scroll area. The colour is read
// from the theme at each paint and so needs no handling in changeEvent.
void SettingsEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), themeOf(this).scheme.surface);
}

// The app bar's back chevron in the theme's ink; an icon keeps its colour,
// so it is made again when the page joins another theme.
void SettingsEditor::paintBack()
{
    const AppBarLook& look = themeOf(this).appBar;
    _back->setIcon(glyphIcon(look.backIcon, look.iconColor));
    _back->setIconSize(QSize(look.backIconSize, look.backIconSize));
}

void SettingsEditor::changeEvent(QEvent* event)
{
    // The pointer checks here and below cover a change that arrives while the constructor is still
    // building the page. The icon and the label colours are set once when made, so they have to be
    // renewed here.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && _back) {
        paintBack();
    }
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && _errorLabel) {
        const QColor colour = themeOf(this).scheme.error;
        setTextColour(_errorLabel, colour);
        for (QLabel* error : std::as_const(_fieldErrors)) {
            setTextColour(error, colour);
        }
    }
    QWidget::changeEvent(event);
}

Route* settingsEditorRoute(const QWidget* context, const QString& title, const Json& settings,
                           const QString& actionLabel, std::optional<QString> description,
                           std::function<void()> onCreateAlert, std::function<void(const Json&)> onApply)
{
    // Captures copies, because the route may build the page after this function has returned and
    // its reference parameters are gone.
    return workspacePageRoute(context, [=](QWidget* parent) -> QWidget* {
        return new SettingsEditor(title, settings, actionLabel, description, onCreateAlert, onApply, parent);
    });
}

// Opens the page and waits for it to close; gives the applied settings, or none when the member
// left without applying or there is no navigator. Title and settings are taken by value because a
// coroutine can outlive the caller's temporaries; context is used only before the wait.
QCoro::Task<std::optional<Json>> editSettings(QWidget* context, QString title, Json settings, QString actionLabel,
                                              std::optional<QString> description,
                                              std::function<void()> onCreateAlert)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        co_return std::nullopt;
    }
    // Shared between this coroutine and the page's callback, so the callback can still write to it
    // even if the coroutine is gone by then.
    auto result = std::make_shared<std::optional<Json>>();
    Route* route = navigator->push(settingsEditorRoute(context, title, settings, actionLabel, std::move(description),
                                                       std::move(onCreateAlert),
                                                       [result](const Json& values) { *result = values; }));
    const QVariant applied = co_await routeResult(route);
    if (!applied.toBool()) {
        co_return std::nullopt;
    }
    // Filled at this point: a true result comes from leave(true), which apply calls only after the
    // callback has stored the values.
    co_return *result;
}

} // namespace velk::ui

#include "moc_settings_editor.cpp"
