/*
 * Lets a member edit one chart indicator's settings as a form and hands the edited map back to the
 * caller. editCompanyIndicator merges the configured defaults with the current values through
 * fromConfig, pushes the page and waits for its route to finish. The constructor sorts the keys
 * into titled cards, and buildField makes a switch, a choice or a text field for a key. Switches
 * and choices write into _values directly; text waits until save has checked every field. Both
 * exits run through leave, and _onSave runs before it so the waiting coroutine finds a result.
 */
#include "workspace/ui/company_indicator_editor/company_indicator_editor.h"

#include "workspace/core/bots/setting_labels.h"
#include "workspace/core/models/icon_points.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/research/sideway_dashboard.h"
#include "workspace/core/store/velk_store.h"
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
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velk::ui {

namespace {

// Upper bound of the form column in device-independent pixels; in a narrower window the form
// shrinks below it.
constexpr int indicatorFormWidth = 760;

// Left out of the form for the sideway detector only. It stays in _values, so it is still part of
// what is saved.
const QString indicatorHiddenKey = QStringLiteral("i_al_disc");
// The one setting of an SMT group that still gets a field; the group's other settings are carried
// through unedited.
const QString indicatorSmtKey = QStringLiteral("showSMT");
// The one text setting whose format is tested in check; other texts are accepted as typed.
const QString indicatorSessionKey = QStringLiteral("orbSession");

// Settings whose numbers may always carry a fraction.
const QSet<QString>& indicatorDecimalKeys()
{
    // The whole key must match here, unlike the prefixes of the group table. "tp1" takes
    // fractions, while a key such as "tp1Size" would need a whole number unless decimalKeys names
    // it.
    static const QSet<QString> keys{
        QStringLiteral("bbThreshold"),  QStringLiteral("bbMultiplier"),     QStringLiteral("volatilityMultiplier"),
        QStringLiteral("stopAtrMultiplier"), QStringLiteral("stopPercent"), QStringLiteral("tp1"),
        QStringLiteral("tp2"),          QStringLiteral("tp3"),              QStringLiteral("upper"),
        QStringLiteral("lower"),        QStringLiteral("overbought1"),      QStringLiteral("overbought2"),
        QStringLiteral("oversold1"),    QStringLiteral("oversold2"),        QStringLiteral("zvwapUpper"),
        QStringLiteral("zvwapUpperBottom"), QStringLiteral("zvwapLower"),   QStringLiteral("zvwapLowerBottom"),
    };
    return keys;
}

// Sends keys that start with one of the prefixes to the card called title. Two rules may share a
// title, as "Market structure" does; their keys then meet on one card, because the constructor
// collects keys by title.
struct IndicatorGroupRule {
    QStringList prefixes;
    // Read with QString::fromLatin1, so a title has to stay within Latin-1.
    const char* title;
};

// First match wins; each prefix is compared with the start of the key only.
const std::vector<IndicatorGroupRule>& indicatorGroupRules()
{
    using namespace Qt::StringLiterals;
    // Order matters where one prefix begins another. A key "halfLength" reaches "half" first and
    // lands in "Market structure"; with the "ha" rule placed earlier it would land in "HA market
    // bias".
    static const std::vector<IndicatorGroupRule> rules{
        {{u"session"_s, u"profile"_s, u"poc"_s, u"valueArea"_s, u"liveZone"_s, u"forex"_s, u"resolution"_s,
          u"barMode"_s, u"volume"_s, u"smooth"_s},
         "Sessions & volume profile"},
        {{u"pivot"_s, u"dailyBased"_s, u"orb"_s, u"exchange"_s}, "Pivots & opening range"},
        {{u"orderBlocks"_s, u"fvg"_s, u"structureFvg"_s, u"rejectionBlocks"_s, u"bos"_s, u"mitigated"_s, u"ob"_s,
          u"rjb"_s, u"shortSwings"_s, u"intermediateSwings"_s, u"longSwings"_s},
         "Market structure"},
        {{u"adr"_s, u"hideAdr"_s, u"hideThird"_s}, "Average daily range"},
        {{u"tradingStyle"_s, u"adx"_s, u"dashboard"_s, u"watermark"_s, u"killzone"_s}, "Dashboards"},
        {{u"targets"_s, u"atrStop"_s, u"stop"_s, u"tp1"_s, u"tp2"_s, u"tp3"_s, u"history"_s, u"showStop"_s,
          u"showTp"_s},
         "Targets & stop"},
        {{u"reference"_s, u"previous"_s, u"labelOffset"_s, u"tracker"_s}, "Previous period levels"},
        {{u"swing"_s, u"confirmation"_s, u"choch"_s, u"half"_s}, "Market structure"},
        {{u"regular"_s, u"hidden"_s, u"labels"_s}, "Divergences"},
        {{u"ha"_s}, "HA market bias"},
        {{u"zvwap"_s}, "ZVWAP"},
    };
    return rules;
}

QLabel* indicatorText(const QString& text, TextRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keys, labels and values come from the configuration and the member's
    // settings: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

// A value as the member reads it: texts as they are, numbers in their plain
// form (14 is "14", 1.5 is "1.5").
QString indicatorPlain(const Json& value)
{
    // Taken out directly, because dump() would put quotation marks around the text.
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_number()) {
        return models::numberText(value).value_or(QString());
    }
    // Null looks the same as an empty text from here on, so save goes back to the original value
    // to tell the two apart.
    if (value.is_null()) {
        return QString();
    }
    return QString::fromStdString(value.dump());
}

// Fields edit texts and numbers; null starts as an empty text. Lists and
// maps have no field and come back as they were.
bool indicatorEditable(const Json& value)
{
    // Booleans are not listed because buildField has already turned them into switches by the time
    // it asks.
    return value.is_number() || value.is_string() || value.is_null();
}

// A saved number keeps the kind the member typed: "14" an integer, "14.0"
// and "1.50" fractions.
Json indicatorNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (const std::optional<qint64> whole = models::readWhole(trimmed)) {
        return Json(*whole);
    }
    // save gets here only after check has read the same trimmed text as a decimal, so the 0.0 does
    // not stand in for a typing error.
    return Json(models::readDecimal(trimmed).value_or(0.0));
}

// Looks a key up without inserting it and answers null both for a missing key and for a map that
// is not an object. Callers test for the type they need, such as is_array or is_string, so null
// counts as nothing configured.
Json indicatorEntry(const Json& map, const QString& key)
{
    if (!map.is_object()) {
        return Json();
    }
    const auto it = map.find(key.toStdString());
    return it == map.end() ? Json() : *it;
}

} // namespace

// Builds the editor's input by laying the current settings over the defaults stored under key.
// Defaults {a: 1, b: 2} with values {b: 5, c: 7} merge to {a: 1, b: 5, c: 7}. A null in values
// replaces its default too, and values that are not an object leave the defaults as they are.
CompanyIndicatorSetup CompanyIndicatorSetup::fromConfig(const Json& config, const QString& key, const QString& title,
                                                        const Json& values)
{
    CompanyIndicatorSetup setup;
    setup.title = title;
    Json merged = models::object(config, key.toStdString());
    if (values.is_object()) {
        // The ordered map keeps a default's place when the current value
        // replaces it and puts keys of the current settings only at the end.
        for (auto it = values.begin(); it != values.end(); ++it) {
            merged[it.key()] = it.value();
        }
    }
    // The key alone decides whether the settings pass through sidewayDashboardSettings and whether
    // the sideway labels, groups and decimals are read. A matching title on its own only sets the
    // sideway flag.
    const bool sideway = key == QStringLiteral("sideway");
    setup.sideway = sideway || title == CompanyIndicatorEditor::sidewayTitle();
    setup.settings = sideway ? workspace::sidewayDashboardSettings(merged) : std::move(merged);
    setup.options = models::object(config, "companySettingOptions");
    setup.limits = models::object(config, "companySettingLimits");
    if (sideway) {
        setup.labels = models::object(config, "sidewayLabels");
        setup.groups = models::object(config, "sidewayGroups");
        // The contains test has to come first, since operator[] on a constant object requires the
        // key to exist.
        const Json decimals = config.is_object() && config.contains("sidewayDecimals") ? config["sidewayDecimals"]
                                                                                       : Json();
        if (decimals.is_array()) {
            for (const Json& entry : decimals) {
                const QString text = models::textValue(entry, QString());
                // Entries that give no text are skipped, so the set holds no empty key.
                if (!text.isEmpty()) {
                    setup.decimalKeys.insert(text);
                }
            }
        }
    }
    return setup;
}

// Finds the card title of a key: a text in groups wins, then the first matching prefix, then a
// catch-all. If groups does not name "orbSession", it passes the first rule, because "session" is
// not at its start, and matches "orb" for "Pivots & opening range".
QString CompanyIndicatorEditor::group(const QString& key, const Json& groups)
{
    const Json named = indicatorEntry(groups, key);
    if (named.is_string()) {
        return QString::fromStdString(named.get<std::string>());
    }
    for (const IndicatorGroupRule& rule : indicatorGroupRules()) {
        for (const QString& prefix : rule.prefixes) {
            if (key.startsWith(prefix, Qt::CaseSensitive)) {
                return QString::fromLatin1(rule.title);
            }
        }
    }
    // A key that no rule covers still gets a title, so a new setting can appear in the form
    // without a change to the table.
    return QStringLiteral("Signals & display");
}

// Goes by the type of the original value, not by what the text looks like. Numbers are tested for
// readability, range and wholeness in that order, and the first failure gives the message. With
// limits [5, 200] on a whole-number key, "201" and "2.5" both yield "Enter 5 to 200", while "7.5"
// yields "Enter a whole number".
std::optional<QString> CompanyIndicatorEditor::check(const QString& key, const Json& original, const QString& text,
                                                     const Json& limits, const QSet<QString>& decimalKeys)
{
    if (!original.is_number()) {
        if (key != indicatorSessionKey) {
            return std::nullopt;
        }
        // Anchored on the whole text, so a line feed after a valid time fails.
        static const QRegularExpression session(QRegularExpression::anchoredPattern(
            QStringLiteral("([01][0-9]|2[0-3])[0-5][0-9]-([01][0-9]|2[0-3])[0-5][0-9]")));
        // The text is matched untrimmed, so a space around it fails. "0915-0945" passes and
        // "2400-0100" does not, as hours end at 23. The two times are not compared with each
        // other.
        if (!session.match(text).hasMatch()) {
            return QStringLiteral("Use HHMM-HHMM, for example 0915-0945");
        }
        return std::nullopt;
    }
    const std::optional<double> number = models::readDecimal(text.trimmed());
    // The second test turns away a reading that is not finite, for which JSON has no number.
    if (!number || !std::isfinite(*number)) {
        return QStringLiteral("Enter a valid number");
    }
    const Json range = indicatorEntry(limits, key);
    if (range.is_array() && range.size() == 2) {
        const std::optional<double> low = models::number(range[0]);
        const std::optional<double> high = models::number(range[1]);
        // Both ends are allowed values, and an end that is not a number sets no bound on its side.
        if ((low && *number < *low) || (high && *number > *high)) {
            return QStringLiteral("Enter ") + indicatorPlain(range[0]) + QStringLiteral(" to ")
                + indicatorPlain(range[1]);
        }
    }
    // Comparing with the rounded value tests the amount and not the spelling, so "14.0" counts as
    // whole.
    if (!indicatorDecimalKeys().contains(key) && !decimalKeys.contains(key) && *number != std::round(*number)) {
        return QStringLiteral("Enter a whole number");
    }
    return std::nullopt;
}

// _values starts as a copy of _setup.settings, so the original types stay available to check and
// save while the copy changes. This relies on _setup being declared before _values in the class.
// Settings that are not an object give a form without fields.
CompanyIndicatorEditor::CompanyIndicatorEditor(CompanyIndicatorSetup setup, std::function<void()> onCreateAlert,
                                               std::function<void(const Json&)> onSave, QWidget* parent)
    : QWidget(parent),
      _setup(std::move(setup)),
      _values(_setup.settings.is_object() ? _setup.settings : Json::object()),
      _onCreateAlert(std::move(onCreateAlert)),
      _onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("company-indicator-editor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 20, 10);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("company-indicator-back"));
    _back->setToolTip(QStringLiteral("Back"));
    _back->setAccessibleName(QStringLiteral("Back"));
    _back->setAutoRaise(true);
    paintBack();
    connect(_back, &QToolButton::clicked, this, [this] { leave(false); });
    barRow->addWidget(_back);
    QLabel* heading = indicatorText(_setup.title, TextRole::titleLarge, bar);
    heading->setObjectName(QStringLiteral("pageTitle"));
    barRow->addWidget(heading, 1);
    auto* saveTop = new QPushButton(QStringLiteral("Save"), bar);
    saveTop->setObjectName(QStringLiteral("company-indicator-save"));
    setButtonKind(saveTop, ButtonKind::text);
    connect(saveTop, &QPushButton::clicked, this, &CompanyIndicatorEditor::save);
    barRow->addWidget(saveTop);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("company-indicator-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    // The form keeps a readable width on wide windows and sits in the middle.
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("company-indicator-outer"));
    // paintEvent fills the page with the surface colour, so the viewport and the two widgets
    // inside it have to be transparent or their own backgrounds would cover it.
    scroll->setStyleSheet(QStringLiteral(
        "#qt_scrollarea_viewport, #company-indicator-outer, #company-indicator-form { background: transparent; }"));
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(outer);
    body->setObjectName(QStringLiteral("company-indicator-form"));
    // Once the form reaches its maximum, the two stretches share the rest: with 1000 pixels of
    // room the form takes 760 and each side gets 120.
    body->setMaximumWidth(indicatorFormWidth);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch();
    centre->addWidget(body, 1);
    centre->addStretch();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 8, 20, 28);
    column->setSpacing(14);

    // Without a callback the button is left out. Its handler neither saves the form nor leaves the
    // page.
    if (_onCreateAlert) {
        auto* alert = new QPushButton(QStringLiteral("Create alert with saved chart settings"), body);
        alert->setObjectName(QStringLiteral("company-indicator-alert"));
        setButtonKind(alert, ButtonKind::outlined);
        alert->setIcon(glyphIcon(icons::bell, themeOf(this).scheme.primary));
        connect(alert, &QPushButton::clicked, this, [this] {
            if (_onCreateAlert) {
                _onCreateAlert();
            }
        });
        column->addWidget(alert, 0, Qt::AlignLeft);
    }
    column->addWidget(indicatorText(
        QStringLiteral("Display settings only. Adding or editing this indicator does not start a Bot."),
        TextRole::bodyMedium, body));

    // Known by its key as well as by its title: the chart terminal lists the
    // detector under another name.
    const bool sideway = _setup.sideway || _setup.title == sidewayTitle();
    // titles keeps the order in which groups first appear in the settings; members cannot, because
    // a QMap sorts its keys.
    QStringList titles;
    QMap<QString, QStringList> members;
    for (auto it = _values.begin(); it != _values.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const QString title = group(key, _setup.groups);
        if (!members.contains(title)) {
            titles << title;
        }
        members[title] << key;
    }
    for (const QString& title : std::as_const(titles)) {
        // No title in the fixed table starts with "SMT", so such a card gets its title from the
        // groups map.
        const bool smt = sideway && title.startsWith(QStringLiteral("SMT"));
        auto* inner = new QWidget;
        auto* rows = new QVBoxLayout(inner);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(12);
        rows->addWidget(indicatorText(title, TextRole::titleMedium, inner));
        if (smt) {
            QLabel* notice = indicatorText(smtNotice(), TextRole::bodySmall, inner);
            notice->setObjectName(QStringLiteral("company-indicator-smt"));
            rows->addWidget(notice);
        }
        int fields = 0;
        for (const QString& key : members.value(title)) {
            // Skipped settings get no widget but remain in _values, so saving returns them
            // unchanged.
            if ((sideway && key == indicatorHiddenKey) || (smt && key != indicatorSmtKey)) {
                continue;
            }
            if (QWidget* field = buildField(key, _values[key.toStdString()], inner)) {
                rows->addWidget(field);
                ++fields;
            }
        }
        // A card without fields is dropped, though an SMT card stays for its notice. inner has no
        // parent yet and must be deleted by hand. Nothing in _controllers or _fieldErrors points
        // into it, because buildField fills them only when it returns a field.
        if (fields == 0 && !smt) {
            delete inner;
            continue;
        }
        column->addWidget(new GlassCard(inner, GlassCardOptions{.key = QStringLiteral("company-indicator-group")}));
    }

    auto* saveBottom = new QPushButton(QStringLiteral("Save indicator settings"), body);
    saveBottom->setObjectName(QStringLiteral("company-indicator-save-settings"));
    setButtonKind(saveBottom, ButtonKind::filled);
    connect(saveBottom, &QPushButton::clicked, this, &CompanyIndicatorEditor::save);
    column->addWidget(saveBottom, 0, Qt::AlignLeft);
    column->addStretch(1);

    // Done last, when outer has its layout and contents. outer had no parent until now; the scroll
    // area takes ownership of it here.
    scroll->setWidget(outer);
}

CompanyIndicatorEditor::~CompanyIndicatorEditor() = default;

// A configured label wins if it gives a non-empty text; otherwise settingLabel supplies the name.
QString CompanyIndicatorEditor::label(const QString& key) const
{
    const QString named = models::textValue(indicatorEntry(_setup.labels, key), QString());
    return named.isEmpty() ? workspace::settingLabel(key) : named;
}

// Picks the control from the value and its options. A boolean becomes a switch even if options
// exist for it, an option list makes a choice box for the other types, and remaining texts,
// numbers and nulls get a line edit. A list or map without options returns null, and the
// constructor leaves it out. Only line edits are registered for the checks in save.
QWidget* CompanyIndicatorEditor::buildField(const QString& key, const Json& value, QWidget* parent)
{
    const QString name = label(key);
    if (value.is_boolean()) {
        auto* row = new QWidget(parent);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(indicatorText(name, TextRole::bodyLarge, row), 1);
        auto* toggle = new ToggleSwitch(QSize(44, 24), row);
        toggle->setObjectName(QStringLiteral("switch:") + key);
        toggle->setCheckable(true);
        toggle->setChecked(value.get<bool>());
        toggle->setAccessibleName(name);
        // Connected after the initial setChecked, so only later changes write into _values.
        connect(toggle, &ToggleSwitch::toggled, this, [this, key](bool on) { _values[key.toStdString()] = on; });
        line->addWidget(toggle);
        return row;
    }
    const Json choices = indicatorEntry(_setup.options, key);
    if (!choices.is_array() && !indicatorEditable(value)) {
        return nullptr;
    }
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(indicatorText(name, TextRole::labelLarge, box));
    if (choices.is_array()) {
        auto* choice = new QComboBox(box);
        choice->setObjectName(QStringLiteral("choice:") + key);
        choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        choice->setMinimumContentsLength(8);
        choice->setAccessibleName(name);
        const QString current = indicatorPlain(value);
        int start = -1;
        for (const Json& option : choices) {
            const QString text = indicatorPlain(option);
            if (start < 0 && text == current) {
                // The count before addItem is the index this option is about to get. The start < 0
                // test keeps the first match if an option is listed twice.
                start = choice->count();
            }
            choice->addItem(text);
        }
        start = std::max(start, 0);
        // Without a match the first option is shown. An empty list selects nothing, as it has no
        // index 0.
        choice->setCurrentIndex(choice->count() > 0 ? start : -1);
        // Only a pick writes: an untouched choice whose value is not an
        // option keeps that value.
        connect(choice, &QComboBox::activated, this, [this, key, choice](int index) {
            _values[key.toStdString()] = choice->itemText(index).toStdString();
        });
        column->addWidget(choice);
        return box;
    }
    auto* field = new QLineEdit(indicatorPlain(value), box);
    field->setObjectName(QStringLiteral("field:") + key);
    field->setAccessibleName(name);
    // This only advises on-screen keyboards and does not filter what is typed, so check still has
    // to read the text.
    field->setInputMethodHints(value.is_number() ? Qt::ImhFormattedNumbersOnly : Qt::ImhNone);
    column->addWidget(field);
    const Json range = indicatorEntry(_setup.limits, key);
    if (range.is_array() && range.size() == 2) {
        QLabel* helper = indicatorText(indicatorPlain(range[0]) + QStringLiteral(" \u2013 ") + indicatorPlain(range[1]),
                                       TextRole::bodySmall, box);
        helper->setObjectName(QStringLiteral("limits:") + key);
        column->addWidget(helper);
    }
    QLabel* error = indicatorText(QString(), TextRole::bodySmall, box);
    error->setObjectName(QStringLiteral("fieldError:") + key);
    error->hide();
    column->addWidget(error);
    _controllers.insert(key, field);
    _fieldErrors.insert(key, error);
    // The new label must already be in _fieldErrors, since paintErrors colours only the labels it
    // finds there.
    paintErrors();
    return box;
}

// Works in two passes, checking all text fields before storing any. One faulty field therefore
// keeps every typed text out of _values, while switches and choices have already written theirs.
void CompanyIndicatorEditor::save()
{
    if (_left) {
        return;
    }
    bool valid = true;
    for (auto it = _controllers.cbegin(); it != _controllers.cend(); ++it) {
        const std::optional<QString> problem = check(it.key(), _setup.settings[it.key().toStdString()],
                                                     it.value()->text(), _setup.limits, _setup.decimalKeys);
        // Updated for passing fields too, which clears a message left by an earlier attempt. The
        // loop does not stop at the first problem, so all faulty fields are marked together.
        if (QLabel* error = _fieldErrors.value(it.key())) {
            error->setText(problem.value_or(QString()));
            error->setVisible(problem.has_value());
        }
        valid = valid && !problem;
    }
    if (!valid) {
        return;
    }
    for (auto it = _controllers.cbegin(); it != _controllers.cend(); ++it) {
        // The original decides the stored type: 14 edited to "20" is saved as the number 20, while
        // the text "14" edited to "20" is saved as the text "20".
        const Json& original = _setup.settings[it.key().toStdString()];
        const QString text = it.value()->text();
        // Stays null when a null setting's field is still empty. A text setting that was emptied
        // becomes an empty text instead.
        Json stored;
        if (original.is_number()) {
            stored = indicatorNumber(text);
        } else if (!(original.is_null() && text.isEmpty())) {
            stored = text.toStdString();
        }
        _values[it.key().toStdString()] = std::move(stored);
    }
    if (_onSave) {
        // Has to come before leave, because editCompanyIndicator reads what this callback stored
        // once the route completes with true.
        _onSave(_values);
    }
    leave(true);
}

// The common way out for Back, Escape and save. A cancel completes the route with an empty
// QVariant, which toBool reads as false.
void CompanyIndicatorEditor::leave(bool saved)
{
    if (_left) {
        return;
    }
    // Set before the signal, so a slot that calls save or leads back here finds the page already
    // left and the route is popped once.
    _left = true;
    Q_EMIT closed(saved);
    popRouteOf(this, saved ? QVariant(true) : QVariant());
}

void CompanyIndicatorEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Edits live only in _values and the line edits, so leaving this way discards them.
        leave(false);
        event->accept();
        return;
    }
    // The base class ignores the key, which lets it travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

void CompanyIndicatorEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), themeOf(this).scheme.surface);
}

void CompanyIndicatorEditor::paintBack()
{
    const AppBarLook& look = themeOf(this).appBar;
    _back->setIcon(glyphIcon(look.backIcon, look.iconColor));
    _back->setIconSize(QSize(look.backIconSize, look.backIconSize));
}

void CompanyIndicatorEditor::paintErrors()
{
    const QColor colour = themeOf(this).scheme.error;
    for (QLabel* error : std::as_const(_fieldErrors)) {
        setTextColour(error, colour);
    }
}

void CompanyIndicatorEditor::changeEvent(QEvent* event)
{
    // The back icon and the error labels were coloured from the theme at the time and do not
    // follow a change by themselves. _back is tested because such an event may arrive before the
    // constructor has made the button.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && _back) {
        paintBack();
        paintErrors();
    }
    QWidget::changeEvent(event);
}

// Parameters are taken by value because a reference could dangle once the coroutine is suspended.
// context and store are used only before the co_await, so this function does not touch them after
// the page closes.
QCoro::Task<std::optional<Json>> editCompanyIndicator(QWidget* context, QPointer<workspace::VelkStore> store,
                                                      QString key, QString title, Json values,
                                                      std::function<void()> onCreateAlert)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator || !store) {
        co_return std::nullopt;
    }
    CompanyIndicatorSetup setup = CompanyIndicatorSetup::fromConfig(store->config(), key, title, values);
    // Shared between this coroutine and the page's save callback, so the slot lives as long as
    // either of them holds it.
    auto result = std::make_shared<std::optional<Json>>();
    Route* route = navigator->push(workspacePageRoute(
        context, [setup = std::move(setup), onCreateAlert = std::move(onCreateAlert), result](QWidget* parent) {
            // The lambda is not mutable, so setup is constant here and a page gets its own copy of
            // it.
            return new CompanyIndicatorEditor(setup, onCreateAlert,
                                              [result](const Json& saved) { *result = saved; }, parent);
        }));
    const QVariant saved = co_await routeResult(route);
    // Back and Escape arrive here with an empty QVariant; result has not been filled in that case.
    if (!saved.toBool()) {
        co_return std::nullopt;
    }
    co_return *result;
}

} // namespace velk::ui

#include "moc_company_indicator_editor.cpp"
