/*
 * Builds the settings form from the indicator's defaults and decides which edits reach the chart.
 * The kind of a default picks its control: switches and choice lists write into `_values` as they
 * are used, while text fields keep their text to themselves until `apply` reads them. `apply`
 * works on a copy and commits it when no field is refused, setting `_result` just before it
 * accepts. A reset replaces `_values` and runs `build` again, so typed text that was not applied
 * is dropped. `build` must find `_column` in place, which is why the constructor calls it last.
 */
#include "app/terminal_ui/study_settings_dialog.h"

#include "app/terminal_ui/terminal_parts.h"
#include "workspace/core/models/number_input.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace velk::app {

namespace {
namespace study_parts {

// One list serves every text setting, whatever its key. `build` puts the setting's current value
// in front of it, so a value that is missing here can still be shown and kept.
const QStringList fixedChoices{
    QStringLiteral("All"), QStringLiteral("CHoCH"), QStringLiteral("CHoCH+"), QStringLiteral("BOS"),
    QStringLiteral("None"), QStringLiteral("Full"), QStringLiteral("Middle"), QStringLiteral("Accurate"),
    QStringLiteral("Precise"), QStringLiteral("Absolute"), QStringLiteral("Regular"), QStringLiteral("Hidden"),
    QStringLiteral("Regular/Hidden"), QStringLiteral("Close"), QStringLiteral("High/Low"), QStringLiteral("Previous"),
    QStringLiteral("Recent"), QStringLiteral("Until First Touch"), QStringLiteral("Until Filled"),
    QStringLiteral("3 Candles (Fixed)")};

// Both ends are allowed values: `apply` refuses what lies below `low` or above `high`.
struct Range {
    double low;
    double high;
};

// The limits go by key, not by the size of the default. A key without a case of its own gets 1 to
// 2000, so 0 is refused there but accepted for `oversold`, and `sessionOffset` goes down to -12. A
// new numeric setting that needs zero, a fraction below 1 or a negative value has to get its own
// case here.
Range rangeOf(const std::string& key)
{
    if (key == "profileBins") {
        return {1, 500};
    }
    if (key == "dedupePct") {
        return {0.01, 1};
    }
    if (key == "sessionOffset") {
        return {-12, 2000};
    }
    if (key == "oversold") {
        return {0, 2000};
    }
    return {1, 2000};
}

// Tells whether a number field takes whole numbers only, judged by its default. A default of 14 or
// 14.0 gives true, so 14.5 is refused for that key; a default of 0.5 gives false and fractions
// pass. A default that should allow fractions must therefore not be a whole number itself.
bool wholeDefault(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return true;
    }
    return value.is_number_float() && std::isfinite(value.get<double>())
           && value.get<double>() == std::round(value.get<double>());
}

} // namespace study_parts
} // namespace

// Each capital gets its own blank, so "dedupePct" becomes "Dedupe Pct" and a run of capitals is
// spread out letter by letter. The result is for display and accessible names; `_values`,
// `_fields` and the object names keep using the raw key.
QString studySettingLabel(const QString& key)
{
    QString label;
    for (const QChar c : key) {
        if (c.isUpper()) {
            label += u' ';
        }
        label += c;
    }
    // An empty key has no first character to raise.
    if (!label.isEmpty()) {
        label[0] = label[0].toUpper();
    }
    return label;
}

// A `current` that is not an object counts as empty, so each control starts from its default;
// `defaults` that are not an object give a form without rows. Entries of `current` without a
// default get no control, but they stay in `_values` and come back in the result unless a reset
// drops them.
StudySettingsDialog::StudySettingsDialog(const QString& title, Json current, Json defaults, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr), _values(current.is_object() ? std::move(current) : Json::object()),
      _defaults(defaults.is_object() ? std::move(defaults) : Json::object())
{
    using namespace terminal_parts;
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setFixedWidth(dialogWidth);
    const ui::VelkTheme& theme = ui::themeOf(parent);
    ui::applyVelkTheme(this, theme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(10);
    column->addWidget(textLine(title, ui::velkFont(theme, 19, 700), pageInk, this));
    column->addWidget(textLine(note, ui::velkFont(theme, 13, 500), quietInk, this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _controls = new QWidget(scroll);
    _column = new QVBoxLayout(_controls);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(6);
    scroll->setWidget(_controls);
    column->addWidget(scroll, 1);
    auto* actions = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Reset chart defaults"), this);
    reset->setObjectName(QLatin1String(study_settings_keys::reset));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QLatin1String(study_settings_keys::cancel));
    auto* applying = new QPushButton(QStringLiteral("Apply to chart"), this);
    applying->setObjectName(QLatin1String(study_settings_keys::apply));
    ui::setButtonKind(applying, ui::ButtonKind::filled);
    for (QPushButton* button : {reset, cancel, applying}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a text
        // field would then press one of them.
        button->setAutoDefault(false);
    }
    actions->addWidget(reset);
    actions->addStretch(1);
    actions->addWidget(cancel);
    actions->addWidget(applying);
    column->addLayout(actions);
    connect(reset, &QPushButton::clicked, this, [this] { resetToDefaults(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(applying, &QPushButton::clicked, this, [this] { apply(); });
    setMinimumHeight(360);
    build();
}

// Makes the rows afresh from `_defaults` and `_values`, for the first showing as well as after a
// reset. The old rows are taken out first, because the same column is filled again.
void StudySettingsDialog::build()
{
    using namespace terminal_parts;
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the dialog at once: the fields of the reset take its place.
            widget->hide();
            widget->setParent(nullptr);
            // Without a parent nothing else would delete the row, so it is told to delete itself.
            widget->deleteLater();
        }
        // `takeAt` hands the item to the caller, and deleting a widget's item leaves the widget
        // alone. The stretch at the end of the column is an item without a widget, so it needs
        // nothing more than this.
        delete item;
    }
    // Both tables point into the rows just removed and must be emptied before the new fields are
    // entered.
    _fields.clear();
    _messages.clear();
    const ui::VelkTheme& theme = ui::themeOf(this);
    for (auto entry = _defaults.begin(); entry != _defaults.end(); ++entry) {
        const std::string key = entry.key();
        const QString name = QString::fromStdString(key);
        const Json& fallback = entry.value();
        // A key that the current values lack shows its default. Showing it does not write it to
        // `_values`; for switches and choices that takes a change by the user.
        const Json& working = _values.contains(key) ? _values.at(key) : fallback;
        auto* row = new QWidget(_controls);
        // The reset count makes the row names differ between builds: "study-profileBins-0" at
        // first, "study-profileBins-1" after one reset.
        row->setObjectName(u"study-" + name + u'-' + QString::number(_resets));
        auto* line = new QVBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        QLabel* label = textLine(studySettingLabel(name), ui::velkFont(theme, 12, 600), quietInk, row);
        label->setObjectName(QStringLiteral("study-label"));
        line->addWidget(label);
        if (fallback.is_boolean()) {
            auto* toggle = new ui::ToggleSwitch(QSize(44, 24), row);
            toggle->setObjectName(u"study-switch-" + name);
            toggle->setAccessibleName(studySettingLabel(name));
            toggle->setCheckable(true);
            // The state is set before the signal is connected, so filling the form does not write
            // to `_values`. Anything other than JSON true shows as off.
            toggle->setChecked(working == Json(true));
            connect(toggle, &QAbstractButton::toggled, this, [this, key](bool on) { _values[key] = on; });
            line->addWidget(toggle, 0, Qt::AlignLeft);
        } else if (fallback.is_string()) {
            auto* choice = new QComboBox(row);
            choice->setObjectName(u"study-choice-" + name);
            choice->setAccessibleName(studySettingLabel(name));
            // The current value comes first and is thus the one the box selects. With "Full" as
            // the current value the list reads "Full", "All", "CHoCH" and so on, and the later
            // "Full" is skipped.
            QStringList items{receivedText(working)};
            for (const QString& fixed : study_parts::fixedChoices) {
                if (!items.contains(fixed)) {
                    items.append(fixed);
                }
            }
            choice->addItems(items);
            // `textActivated` reports choices by the user, so a box that is left alone keeps its
            // value in `_values` unchanged.
            connect(choice, &QComboBox::textActivated, this,
                    [this, key](const QString& text) { _values[key] = models::jsonText(text); });
            line->addWidget(choice);
        } else {
            // Numbers end up here, and so does a default of any kind other than boolean or string.
            // These fields are entered in `_fields`, which is how `apply` knows what it has to
            // read.
            auto* edit = new QLineEdit(receivedText(working), row);
            edit->setObjectName(u"study-field-" + name);
            edit->setAccessibleName(studySettingLabel(name));
            line->addWidget(edit);
            QLabel* message = textLine(QString(), ui::velkFont(theme, 12, 500), errorInk, row);
            message->setObjectName(u"study-message-" + name);
            message->hide();
            line->addWidget(message);
            _fields.insert(name, edit);
            _messages.insert(name, message);
        }
        _column->addWidget(row);
    }
    _column->addStretch(1);
}

// Changes the working values and the form but not the result: the chart gets the defaults when
// "Apply to chart" follows, and Cancel still leaves without a result.
void StudySettingsDialog::resetToDefaults()
{
    _values = _defaults;
    ++_resets;
    build();
}

// Goes through all the fields before it decides, so one press shows every refusal together. The
// first check needs a parsed number before the later ones may look at its value.
void StudySettingsDialog::apply()
{
    // The fields are written to a copy. If one of them is refused, the accepted ones are not kept
    // in `_values` either.
    Json values = _values;
    bool valid = true;
    for (auto entry = _defaults.begin(); entry != _defaults.end(); ++entry) {
        const QString name = QString::fromStdString(entry.key());
        QLineEdit* edit = _fields.value(name);
        QLabel* message = _messages.value(name);
        // Switches and choice lists have no entry in the tables; their values are already in the
        // copy.
        if (!edit || !message) {
            continue;
        }
        const QString text = edit->text();
        QString refusal;
        if (entry.value().is_number()) {
            const bool whole = study_parts::wholeDefault(entry.value());
            const study_parts::Range range = study_parts::rangeOf(entry.key());
            const std::optional<double> number = models::readDecimal(text);
            // With a default of 20 and the general range, "20" passes, "20.5" fails the
            // whole-number test and "0" fails the lower limit. For `dedupePct`, "0.01" and "1" are
            // both accepted as the ends of its range.
            if (!number || !std::isfinite(*number) || *number < range.low || *number > range.high
                || (whole && *number != std::round(*number))) {
                refusal = whole ? QStringLiteral("Enter a valid whole number.") : QStringLiteral("Enter a valid number.");
            } else if (const std::optional<qint64> integer = models::readWhole(text)) {
                // Text that reads as a whole number is stored as an integer, even where fractions
                // are allowed: "1" for `dedupePct` becomes 1, while "0.5" is stored as a
                // floating-point number.
                values[entry.key()] = *integer;
            } else {
                values[entry.key()] = *number;
            }
        } else {
            const QString trimmed = text.trimmed();
            // The length is taken before trimming: 78 characters with three blanks around them
            // count as 81 and are refused. Blanks alone count as empty.
            if (trimmed.isEmpty() || text.size() > 80) {
                refusal = QStringLiteral("Enter up to 80 characters.");
            } else {
                values[entry.key()] = models::jsonText(trimmed);
            }
        }
        // An empty refusal also clears and hides the message left by an earlier attempt.
        message->setText(refusal);
        message->setVisible(!refusal.isEmpty());
        valid = valid && refusal.isEmpty();
    }
    if (!valid) {
        return;
    }
    _values = std::move(values);
    // Set before `accept`, so that whoever is told of the closing already finds the result.
    _result = _values;
    accept();
}

} // namespace velk::app

#include "moc_study_settings_dialog.cpp"
