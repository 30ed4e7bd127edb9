/*
 * Lets the user edit an indicator's inputs, plot styles and visibility as a draft, and hands back
 * a new configuration only when Apply accepts it. Loading copies the configuration into edit
 * state, building creates the controls once, and rendering writes the state back into them after a
 * change. Handlers change the state first and then render, so the widgets never hold the truth
 * themselves. Typed numbers and colours stay plain text until Apply, which rebuilds the
 * configuration from them and turns a refusal into the error line. Apply and Cancel both end in
 * one closing step that reports a single result to the callback.
 */
#include "workspace/ui/chart_panels/native_study_settings.h"

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/shell/workspace_navigation.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace velk::ui {

using workspace::ChartFormatError;
using workspace::NativeInputType;
using workspace::NativePlotAppearance;
using workspace::NativePlotAppearanceFields;
using workspace::NativePlotType;
using workspace::NativeStudyConfiguration;
using workspace::NativeStudyConfigurationValues;
using workspace::NativeStudyDefinition;

// The order is part of the contract: a card creates its swatch buttons in this order, and render()
// and swatch() pair button i with entry i. The lower-case spelling counts too, since a plot's
// colour is compared with these strings letter by letter.
const std::array<QStringView, 6> nativeStudySwatches{u"#536ac8", u"#a77216", u"#bd3453",
                                                     u"#007f73", u"#9371cc", u"#7e92a7"};

namespace {

// The fallback for failures that carry no message meant for the user; a ChartFormatError shows its
// own text instead.
const QString studyReviewSentence = QStringLiteral("Review the indicator settings.");

// A round colour swatch; a check mark while it matches the plot's colour.
class StudySwatchButton final : public NativeDrawingIconButton {
public:
    // The label names the swatch for lookup by assistive tools, as the button paints no text.
    StudySwatchButton(const QColor& fill, std::function<void()> action, const QString& label, QWidget* parent)
        : NativeDrawingIconButton({}, std::move(action), label, 24, {}, parent)
        , _fill(fill)
    {
        // The painting below is laid out for this square: the disc is 26 wide after its inset of
        // 3, and the selection ring 30 after its inset of 1.
        setFixedSize(32, 32);
    }

protected:
    // Replaces the base class's painting completely, so the selected state has to be drawn here: a
    // ring around the disc and a check mark on it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(3, 3, -3, -3);
        if (isSelected()) {
            // The ring takes the palette's text colour and so follows the theme, while the check
            // mark stays white because it lies on the swatch's own fill.
            painter.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        // Drops the ring's pen; otherwise a selected disc would get an outline that an unselected
        // one lacks.
        painter.setPen(Qt::NoPen);
        painter.setBrush(_fill);
        painter.drawEllipse(disc);
        if (isSelected()) {
            QPainterPath check;
            // The points are fractions of the disc. With the disc at 3 and 26 wide, the stroke
            // runs from (10.28, 16.52) down to (14.44, 20.68) and up to (21.98, 11.84).
            check.moveTo(disc.left() + disc.width() * 0.28, disc.top() + disc.height() * 0.52);
            check.lineTo(disc.left() + disc.width() * 0.44, disc.top() + disc.height() * 0.68);
            check.lineTo(disc.left() + disc.width() * 0.73, disc.top() + disc.height() * 0.34);
            painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // drawPath also fills the open path with the current brush. That brush is still the
            // swatch colour, so the filled triangle cannot be seen on the disc.
            painter.drawPath(check);
        }
    }

private:
    QColor _fill;
};

// A JSON number as the text the member edits: 9 as "9", 2.0 as "2.0".
QString studyInputText(const Json& value)
{
    // Numbers go first, and a string is taken as it stands. Anything else, such as null or an
    // object, gives an empty field.
    if (const std::optional<QString> number = models::numberText(value)) {
        return *number;
    }
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

// The placeholder only hints at the form. No validator is set, so half-typed text is allowed and
// the colour is judged on Apply.
QLineEdit* studyHexField(const QString& accessibleName, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(QStringLiteral("#RRGGBB"));
    field->setAccessibleName(accessibleName);
    return field;
}

} // namespace

// The order of calls matters: build() makes one card for each entry in _styles, so _populate()
// must have filled it, and render() writes to switches and an error line that build() creates.
NativeStudySettings::NativeStudySettings(NativeStudyConfiguration configuration, std::function<void(Result)> onClose,
                                         QWidget* parent)
    : QWidget(parent)
    , _configuration(std::move(configuration))
    , _onClose(std::move(onClose))
{
    // The theme's colours, whatever style sheets the panel carries.
    setPalette(themeOf(parent).palette);
    _populate(_configuration);
    build();
    render();
    applyNativePanelPalette(this);
}

// Destroying the panel reports nothing by itself; the callback runs only through finish().
NativeStudySettings::~NativeStudySettings() = default;

// The returned function keeps its own configuration and copies it into the widget on each call, so
// it can be run more than once and every panel starts from the same values.
VelkPanelBuilder NativeStudySettings::builder(NativeStudyConfiguration configuration)
{
    return [configuration = std::move(configuration)](VelkPanel& panel) -> QWidget* {
        // The callback outlives this call, so it holds the panel through a QPointer, which turns
        // null once the panel is destroyed.
        QPointer<VelkPanel> target(&panel);
        return new NativeStudySettings(
            configuration,
            [target](Result result) {
                if (!target) {
                    return;
                }
                if (result) {
                    // Wraps the whole optional, not the configuration inside it, because
                    // showNativeStudySettings() asks the QVariant for exactly that type.
                    target->closeWith(QVariant::fromValue(result));
                } else {
                    target->done(QDialog::Rejected);
                }
            },
            &panel);
    };
}

// Cancel, a dismissed panel and a value of another type all complete with no result, so a caller
// has one case to handle for "leave the indicator as it is".
QCoro::Task<NativeStudySettings::Result> showNativeStudySettings(QWidget* context,
                                                                 NativeStudyConfiguration configuration)
{
    VelkPanelOptions options;
    options.isScrollControlled = true;
    const std::optional<QVariant> value =
        co_await showVelkPanel(context, NativeStudySettings::builder(std::move(configuration)), options);
    if (!value || !value->canConvert<NativeStudySettings::Result>()) {
        co_return std::nullopt;
    }
    co_return value->value<NativeStudySettings::Result>();
}

// May be null. Callers test it, and without a definition the panel offers no inputs, only the
// appearance and the two indicator switches.
const NativeStudyDefinition* NativeStudySettings::definition() const
{
    return _configuration.definition();
}

QSize NativeStudySettings::sizeHint() const
{
    const QScreen* shown = screen();
    // Without a screen a height of 900 is assumed, which gives a hint of 792. A screen with 1000
    // available gives 880.
    const int height = shown ? shown->availableGeometry().height() : 900;
    return {560, int(std::round(height * 0.88))};
}

// Loading the edit state ------------------------------------------------------

void NativeStudySettings::_populate(const NativeStudyConfiguration& configuration)
{
    // Serves both the first load and a reset, so the lists are emptied first; _styles is appended
    // to and would otherwise hold each plot twice. The text maps are overwritten key by key
    // instead.
    _choices.clear();
    _styles.clear();
    // The definition comes from _configuration, not from the argument. Both callers pass a
    // configuration with the same id.
    if (const NativeStudyDefinition* entry = definition()) {
        const Json& inputs = configuration.inputs();
        for (const auto& input : entry->inputs) {
            const std::string key = input.key.toStdString();
            // An input that the configuration does not hold shows the definition's default, and
            // Apply then writes that value out like any other.
            const Json value = inputs.is_object() && inputs.contains(key) ? inputs.at(key) : input.defaultValue;
            if (input.type == NativeInputType::choice) {
                // A choice that is not a string becomes empty text, which leaves the combo box
                // without a selection.
                _choices[input.key] = value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
            } else {
                _inputTexts[input.key] = studyInputText(value);
            }
        }
    }
    for (const auto& [plot, style] : configuration.appearance()) {
        _styles.append({plot, style});
        // Keeps the colours a second time as text: first the main one, second the negative one.
        // The fields edit these strings, so an unfinished colour never has to pass through a
        // NativePlotAppearance.
        _colorTexts[plot] = {style.color(), style.negativeColor()};
    }
    _showLabel = configuration.showLabel();
    _showStudy = configuration.visible();
}

// The common path for switches, swatches, the style box and the sliders. A change names only the
// fields it sets; the others keep the plot's present values.
void NativeStudySettings::_style(const QString& plot, const NativePlotStyleChange& change)
{
    PlotEdit* edit = plotEdit(plot);
    if (!edit) {
        return;
    }
    // Apply reads colours from the text, not from the style, so a picked swatch has to be written
    // here too or the previous text would win.
    if (change.color) {
        _colorTexts[plot].first = *change.color;
    }
    // Works on a copy of the fields and builds a new style from it. For example, a change with
    // only width 2.0 keeps colour, opacity and type, and a throwing constructor leaves the old
    // style in place.
    NativePlotAppearanceFields fields = edit->style.fields();
    fields.color = change.color.value_or(fields.color);
    fields.width = change.width.value_or(fields.width);
    fields.opacity = change.opacity.value_or(fields.opacity);
    fields.visible = change.visible.value_or(fields.visible);
    fields.dashed = change.dashed.value_or(fields.dashed);
    fields.type = change.type.value_or(fields.type);
    fields.colorByChange = change.colorByChange.value_or(fields.colorByChange);
    try {
        edit->style = NativePlotAppearance(fields);
    } catch (const std::exception& failure) {
        // The controls offer only values a style takes; keep the style.
        qWarning("A plot style change was refused: %s", failure.what());
    }
    // Runs after a refusal as well, which puts the control the user moved back to the value that
    // was kept.
    render();
}

// Builds the complete configuration before it closes anything. If any part throws, the draft stays
// as typed, the panel stays open and the error line tells why.
void NativeStudySettings::_apply()
{
    try {
        workspace::NativeNamedValues<NativePlotAppearance> appearance;
        // Plots come before inputs, so when both hold a bad value the plot's failure is the one
        // shown.
        for (const PlotEdit& edit : _styles) {
            NativePlotAppearanceFields fields = edit.style.fields();
            const auto& texts = _colorTexts[edit.plot];
            // Both colours come from the edited text without surrounding blanks. The down colour
            // is read for every plot type, also while its field is hidden.
            fields.color = texts.first.trimmed();
            fields.negativeColor = texts.second.trimmed();
            appearance.insert(edit.plot, NativePlotAppearance(fields));
        }
        // Starts from an empty object, so the result holds just the inputs that the definition
        // lists.
        Json inputs = Json::object();
        if (const NativeStudyDefinition* entry = definition()) {
            for (const auto& input : entry->inputs) {
                const std::string key = input.key.toStdString();
                if (input.type == NativeInputType::choice) {
                    inputs[key] = models::jsonText(choice(input.key));
                    continue;
                }
                const QString text = inputText(input.key).trimmed();
                // Whole numbers are tried first so that 9 stays an integer in the JSON; the
                // decimal reading is for what is left, such as 2.5.
                if (const std::optional<qint64> whole = models::readWhole(text)) {
                    inputs[key] = *whole;
                } else if (const std::optional<double> real = models::readDecimal(text)) {
                    inputs[key] = *real;
                } else {
                    // Text that reads as no number, an empty field included, is passed on as a
                    // string. The key is still present, and the verdict is left to the
                    // configuration's constructor below.
                    inputs[key] = "invalid";
                }
            }
        }
        NativeStudyConfigurationValues values;
        values.inputs = std::move(inputs);
        values.appearance = std::move(appearance);
        values.showLabel = _showLabel;
        values.visible = _showStudy;
        // Identity and name are carried over unchanged; only the values are new. The error is
        // cleared after this line, once the constructor has accepted them.
        NativeStudyConfiguration applied(_configuration.id(), _configuration.name(), std::move(values));
        _error.reset();
        finish(std::move(applied));
        // Leaves without the render() below, which is there to show a refusal.
        return;
    } catch (const ChartFormatError& failure) {
        _error = QString::fromUtf8(failure.what());
    } catch (...) {
        _error = studyReviewSentence;
    }
    render();
}

// Puts the defaults into the draft only: the panel stays open, and Cancel afterwards still
// discards everything.
void NativeStudySettings::resetDefaults()
{
    try {
        // A configuration made from id and name alone supplies the default values. It is built
        // before _populate() starts, so if its constructor throws, the draft has not been touched.
        _populate(NativeStudyConfiguration(_configuration.id(), _configuration.name()));
        ++_resetCount;
        _error.reset();
    } catch (...) {
        _error = studyReviewSentence;
    }
    render();
}

// The single way out for Apply and the cancel buttons. The first call wins and later ones are
// ignored.
void NativeStudySettings::finish(Result result)
{
    if (_finished) {
        return;
    }
    // Set before the callback runs, so a second finish() triggered while the panel is closing
    // returns at once.
    _finished = true;
    if (_onClose) {
        try {
            _onClose(std::move(result));
        } catch (const std::exception& failure) {
            qWarning("The indicator settings failed to close: %s", failure.what());
        }
    }
}

// Reading the edit state ------------------------------------------------------

QString NativeStudySettings::inputText(const QString& key) const
{
    // An unknown key gives empty text and, unlike operator[], a lookup adds no entry to the map.
    const auto found = _inputTexts.find(key);
    return found == _inputTexts.end() ? QString() : found->second;
}

QString NativeStudySettings::choice(const QString& key) const
{
    const auto found = _choices.find(key);
    return found == _choices.end() ? QString() : found->second;
}

// Null when the plot has no style. The pointer leads into _styles, so it must not be kept across a
// reset, which clears and refills that list.
const NativePlotAppearance* NativeStudySettings::workingStyle(const QString& plot) const
{
    for (const PlotEdit& edit : _styles) {
        if (edit.plot == plot) {
            return &edit.style;
        }
    }
    return nullptr;
}

// The writable counterpart for _style(); its pointer has the same short life.
NativeStudySettings::PlotEdit* NativeStudySettings::plotEdit(const QString& plot)
{
    for (PlotEdit& edit : _styles) {
        if (edit.plot == plot) {
            return &edit;
        }
    }
    return nullptr;
}

// The text of the colour field, which can differ from workingStyle()'s colour while the user is
// typing.
QString NativeStudySettings::colorText(const QString& plot) const
{
    const auto found = _colorTexts.find(plot);
    return found == _colorTexts.end() ? QString() : found->second.first;
}

QString NativeStudySettings::negativeColorText(const QString& plot) const
{
    const auto found = _colorTexts.find(plot);
    return found == _colorTexts.end() ? QString() : found->second.second;
}

// The view ----------------------------------------------------------------------

void NativeStudySettings::build()
{
    // Runs once, from the constructor. It settles which controls exist, while their values are
    // left to render(). Qt's textEdited and activated signals fire for user input only, so values
    // written by the program do not come back as edits.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    _title = nativePanelLabel(_configuration.name(), TextRole::titleLarge, this);
    // Ignoring the label's own width keeps a long indicator name from forcing the panel wider; the
    // stretch gives it whatever space is left.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(_title, 1);
    if (!nativeDesktop()) {
        // Touch layouts have no panel close button of their own.
        auto* close = new QPushButton(QStringLiteral("\u2715"), this);
        close->setAccessibleName(QStringLiteral("Cancel indicator settings"));
        close->setToolTip(QStringLiteral("Cancel indicator settings"));
        setButtonKind(close, ButtonKind::text);
        connect(close, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
        titleRow->addWidget(close);
    }
    column->addLayout(titleRow);

    // Only the inputs and the appearance scroll. The title, error line and buttons sit outside
    // this area and stay in view however many plots there are.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Has no parent yet; setWidget() further down gives the scroll area ownership.
    auto* body = new QWidget;
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 6, 0);
    fields->setSpacing(8);

    fields->addWidget(nativePanelLabel(QStringLiteral("Inputs"), TextRole::titleMedium, body));
    if (_configuration.auxiliaryPlots()) {
        _smoothingNote = nativePanelLabel(
            QStringLiteral("Enable Smoothed MA in Appearance to show the optional smoothing line."), TextRole::bodySmall,
            body);
        _smoothingNote->setWordWrap(true);
        fields->addWidget(_smoothingNote);
    }
    if (const NativeStudyDefinition* entry = definition()) {
        for (const auto& input : entry->inputs) {
            // Either the combo box or the line field is set, never both. render() tells the two
            // kinds of input apart by that.
            InputControls controls;
            controls.key = input.key;
            auto* label = nativePanelLabel(input.label, TextRole::labelLarge, body);
            fields->addWidget(label);
            if (input.type == NativeInputType::choice) {
                auto* box = new QComboBox(body);
                for (const QString& option : input.choices) {
                    box->addItem(option);
                }
                box->setAccessibleName(input.label);
                // Copied because the handler outlives the loop and needs the key, not the loop's
                // reference.
                const QString key = input.key;
                connect(box, &QComboBox::activated, this, [this, key, box](int index) {
                    const QString picked = box->itemText(index);
                    // An index without an item gives empty text, which must not replace the stored
                    // choice.
                    if (picked.isEmpty()) {
                        return;
                    }
                    _choices[key] = picked;
                    _error.reset();
                    render();
                });
                label->setBuddy(box);
                fields->addWidget(box);
                controls.choice = box;
            } else {
                auto* text = new QLineEdit(body);
                text->setAccessibleName(input.label);
                // Only a hint for on-screen keyboards. Other characters can still arrive, so the
                // text is checked on Apply.
                text->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                const QString key = input.key;
                connect(text, &QLineEdit::textEdited, this, [this, key](const QString& typed) {
                    _inputTexts[key] = typed;
                    // Once the user edits the value, the last refusal no longer describes the
                    // draft, so its message goes.
                    _error.reset();
                    render();
                });
                label->setBuddy(text);
                fields->addWidget(text);
                controls.text = text;
            }
            _inputControls.append(controls);
        }
    }
    fields->addWidget(makeDivider(body));
    fields->addWidget(nativePanelLabel(QStringLiteral("Appearance"), TextRole::titleMedium, body));
    // The cards are made here and not again after a reset; render() matches them to the refilled
    // styles by plot name.
    for (const PlotEdit& edit : _styles) {
        fields->addWidget(buildPlotCard(edit.plot, body));
    }
    _showLabelSwitch = nativePanelSwitch(QStringLiteral("Show indicator label"), fields, body);
    connect(_showLabelSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        _showLabel = on;
        render();
    });
    _showStudySwitch = nativePanelSwitch(QStringLiteral("Show indicator"), fields, body);
    connect(_showStudySwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        _showStudy = on;
        render();
    });
    fields->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    _errorLine = nativePanelErrorLine(this);
    column->addWidget(_errorLine);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _reset = new NativePanelElidedButton(QStringLiteral("Reset defaults"), this);
    setButtonKind(_reset, ButtonKind::text);
    connect(_reset, &QPushButton::clicked, this, [this] { resetDefaults(); });
    buttons->addWidget(_reset, 1);
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    buttons->addWidget(_cancel);
    _applyButton = new QPushButton(QStringLiteral("Apply"), this);
    setButtonKind(_applyButton, ButtonKind::filled);
    // Within a dialog, Enter in a line field triggers the default button.
    _applyButton->setDefault(true);
    connect(_applyButton, &QPushButton::clicked, this, [this] { _apply(); });
    buttons->addWidget(_applyButton);
    column->addLayout(buttons);
}

// Creates the controls of one plot and records them in _plotControls. The handlers capture the
// plot's name and look its style up on each change, because a pointer into _styles would dangle
// after a reset.
QWidget* NativeStudySettings::buildPlotCard(const QString& plot, QWidget* parent)
{
    auto* card = new QFrame(parent);
    // The selector limits the border to the card itself. A rule for plain QFrame would also frame
    // the labels inside, as QLabel derives from QFrame.
    card->setObjectName(QStringLiteral("study-plot-card"));
    const VelkTheme& theme = themeOf(parent);
    card->setStyleSheet(QStringLiteral("QFrame#study-plot-card { border: 1px solid %1; border-radius: 12px; }")
                            .arg(theme.hairline().name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);

    PlotControls controls;
    controls.plot = plot;
    controls.visible = nativePanelSwitch(plot, column, card);
    connect(controls.visible, &ToggleSwitch::clicked, this, [this, plot](bool on) {
        NativePlotStyleChange change;
        change.visible = on;
        _style(plot, change);
    });

    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(6);
    // Appending in array order is what lets render() and swatch() use the button's index as the
    // index of its colour.
    for (const QStringView hex : nativeStudySwatches) {
        const QString color = hex.toString();
        auto* swatch = new StudySwatchButton(
            QColor(color),
            [this, plot, color] {
                NativePlotStyleChange change;
                change.color = color;
                _style(plot, change);
            },
            plot + QStringLiteral(" color ") + color, card);
        swatches->addWidget(swatch);
        controls.swatches.append(swatch);
    }
    swatches->addStretch(1);
    column->addLayout(swatches);

    column->addWidget(nativePanelLabel(QStringLiteral("Custom hex color"), TextRole::labelLarge, card));
    controls.color = studyHexField(QStringLiteral("Custom hex color"), card);
    connect(controls.color, &QLineEdit::textEdited, this, [this, plot](const QString& typed) {
        // Changes the text alone. The working style, and with it the marked swatch, keeps its
        // colour while something like "#53" is still being typed.
        _colorTexts[plot].first = typed;
        _error.reset();
        render();
    });
    column->addWidget(controls.color);

    // Groups the controls that matter for histograms so render() can show or hide them together.
    // Hiding loses nothing: the down colour and the switch keep their values if the user changes
    // the type back.
    controls.histogram = new QWidget(card);
    auto* histogram = new QVBoxLayout(controls.histogram);
    histogram->setContentsMargins(0, 0, 0, 0);
    histogram->setSpacing(8);
    histogram->addWidget(
        nativePanelLabel(QStringLiteral("Down / negative hex color"), TextRole::labelLarge, controls.histogram));
    controls.negativeColor = studyHexField(QStringLiteral("Down / negative hex color"), controls.histogram);
    // This field leaves the error line as it is.
    connect(controls.negativeColor, &QLineEdit::textEdited, this,
            [this, plot](const QString& typed) { _colorTexts[plot].second = typed; });
    histogram->addWidget(controls.negativeColor);
    controls.colorByChange = nativePanelSwitch(QStringLiteral("Color by change"), histogram, controls.histogram);
    connect(controls.colorByChange, &ToggleSwitch::clicked, this, [this, plot](bool on) {
        NativePlotStyleChange change;
        change.colorByChange = on;
        _style(plot, change);
    });
    column->addWidget(controls.histogram);

    column->addWidget(nativePanelLabel(QStringLiteral("Plot style"), TextRole::labelLarge, card));
    controls.type = new QComboBox(card);
    controls.type->setAccessibleName(QStringLiteral("Plot style"));
    // Items are added in the order of the names, and the index is cast straight to NativePlotType
    // here and back in render(). The names must therefore keep the enum's order.
    for (const QStringView name : workspace::nativePlotTypeNames) {
        controls.type->addItem(name.toString());
    }
    connect(controls.type, &QComboBox::activated, this, [this, plot](int index) {
        // Guards the cast below, since an index outside the names would make an enum value that
        // stands for no type.
        if (index < 0 || index >= int(workspace::nativePlotTypeNames.size())) {
            return;
        }
        NativePlotStyleChange change;
        change.type = NativePlotType(index);
        _style(plot, change);
    });
    column->addWidget(controls.type);

    // Adds a title with a value label beside it and returns the label through the reference, so
    // render() can update the number. It captures locals by reference and is used only within this
    // call.
    const auto sliderRow = [&](const QString& title, QLabel*& value) {
        auto* row = new QHBoxLayout;
        row->addWidget(nativePanelLabel(title, TextRole::labelLarge, card), 1);
        value = nativePanelLabel(QString(), TextRole::labelLarge, card);
        row->addWidget(value);
        column->addLayout(row);
    };
    sliderRow(QStringLiteral("Width"), controls.widthValue);
    NativeDrawingSliderOptions width;
    // 11 divisions over the span of 5.5 make steps of 0.5, so one decimal is enough to show a
    // width.
    width.divisions = 11;
    width.minimum = 0.5;
    width.maximum = 6;
    width.accessibleLabel = QStringLiteral("Width");
    width.label = QString();
    width.onChanged = [this, plot](double value) {
        NativePlotStyleChange change;
        change.width = value;
        _style(plot, change);
    };
    controls.width = new NativeDrawingSlider(std::move(width), card);
    column->addWidget(controls.width);

    sliderRow(QStringLiteral("Opacity"), controls.opacityValue);
    NativeDrawingSliderOptions opacity;
    // 10 divisions from 0 to 1 make steps of 0.1, shown as 10% each.
    opacity.divisions = 10;
    opacity.minimum = 0;
    opacity.maximum = 1;
    opacity.accessibleLabel = QStringLiteral("Opacity");
    opacity.label = QString();
    opacity.onChanged = [this, plot](double value) {
        NativePlotStyleChange change;
        change.opacity = value;
        _style(plot, change);
    };
    controls.opacity = new NativeDrawingSlider(std::move(opacity), card);
    column->addWidget(controls.opacity);

    controls.dashed = nativePanelSwitch(QStringLiteral("Dashed line"), column, card);
    connect(controls.dashed, &ToggleSwitch::clicked, this, [this, plot](bool on) {
        NativePlotStyleChange change;
        change.dashed = on;
        _style(plot, change);
    });
    // The list stores a copy, so this must come after the last pointer is set; a control assigned
    // later would be missing from what render() sees.
    _plotControls.append(controls);
    return card;
}

// Writes the edit state into the controls and never reads from them. It refreshes everything, so a
// handler need not know which other controls its change affects.
void NativeStudySettings::render()
{
    const auto showText = [](QLineEdit* field, const QString& text) {
        // Leaves equal text alone, since setText() moves the cursor to the end and clears the undo
        // history. While the user types, the state already equals the field, so the cursor stays
        // put.
        if (field->text() != text) {
            const QSignalBlocker quiet(field);
            field->setText(text);
        }
    };
    for (const InputControls& controls : _inputControls) {
        if (controls.text) {
            showText(controls.text, inputText(controls.key));
        } else if (controls.choice) {
            const QSignalBlocker quiet(controls.choice);
            // findText() gives -1 for a choice that is not in the list, and the box then shows no
            // selection instead of a wrong one.
            controls.choice->setCurrentIndex(controls.choice->findText(choice(controls.key)));
        }
    }
    for (const PlotControls& controls : _plotControls) {
        const NativePlotAppearance* style = workingStyle(controls.plot);
        // A plot without a style after a reset is passed over, and its card keeps what it last
        // showed.
        if (!style) {
            continue;
        }
        controls.visible->setChecked(style->visible());
        // The mark follows the working style, not the text field, so typing a swatch's hex value
        // does not mark it.
        for (qsizetype i = 0; i < controls.swatches.size(); ++i) {
            // Exact: a colour in other letter case marks no swatch.
            controls.swatches[i]->setSelected(style->color() == nativeStudySwatches[size_t(i)]);
        }
        showText(controls.color, colorText(controls.plot));
        showText(controls.negativeColor, negativeColorText(controls.plot));
        controls.histogram->setVisible(style->type() == NativePlotType::histogram);
        controls.colorByChange->setChecked(style->colorByChange());
        {
            const QSignalBlocker quiet(controls.type);
            controls.type->setCurrentIndex(int(style->type()));
        }
        const QString width = QString::number(style->width(), 'f', 1);
        controls.widthValue->setText(width);
        controls.width->setValue(style->width(), width);
        // Rounds because the product can fall just short: 0.29 * 100 is 28.999..., which
        // truncation would show as 28%.
        const QString opacity = QString::number(std::lround(style->opacity() * 100)) + u'%';
        controls.opacityValue->setText(opacity);
        controls.opacity->setValue(style->opacity(), opacity);
        controls.dashed->setChecked(style->dashed());
    }
    _showLabelSwitch->setChecked(_showLabel);
    _showStudySwitch->setChecked(_showStudy);
    showNativePanelError(_errorLine, _error);
}

// Controls by name --------------------------------------------------------------

QLineEdit* NativeStudySettings::inputField(const QString& key) const
{
    // Null for an unknown key and also for a choice input, whose control choiceField() returns.
    for (const InputControls& controls : _inputControls) {
        if (controls.key == key) {
            return controls.text;
        }
    }
    return nullptr;
}

QComboBox* NativeStudySettings::choiceField(const QString& key) const
{
    // The reverse case: a numeric input is found here but has no combo box, so the result is null.
    for (const InputControls& controls : _inputControls) {
        if (controls.key == key) {
            return controls.choice;
        }
    }
    return nullptr;
}

// The list is filled only by build(), so the pointer stays good for as long as the panel lives.
const NativeStudySettings::PlotControls* NativeStudySettings::plotControls(const QString& plot) const
{
    for (const PlotControls& controls : _plotControls) {
        if (controls.plot == plot) {
            return &controls;
        }
    }
    return nullptr;
}

// Like the other lookups by plot below, gives null when the plot has no card.
ToggleSwitch* NativeStudySettings::plotSwitch(const QString& plot) const
{
    const PlotControls* controls = plotControls(plot);
    return controls ? controls->visible : nullptr;
}

NativeDrawingIconButton* NativeStudySettings::swatch(const QString& plot, QStringView hex) const
{
    const PlotControls* controls = plotControls(plot);
    if (!controls) {
        return nullptr;
    }
    for (qsizetype i = 0; i < controls->swatches.size(); ++i) {
        // Finds the button through its colour's position in the array. The match is exact, so the
        // same colour in capitals finds nothing.
        if (nativeStudySwatches[size_t(i)] == hex) {
            return controls->swatches[i];
        }
    }
    return nullptr;
}

QLineEdit* NativeStudySettings::colorField(const QString& plot) const
{
    const PlotControls* controls = plotControls(plot);
    return controls ? controls->color : nullptr;
}

// Returns the field even while the plot is no histogram and the field is hidden; the same holds
// for the colour-by-change switch.
QLineEdit* NativeStudySettings::negativeColorField(const QString& plot) const
{
    const PlotControls* controls = plotControls(plot);
    return controls ? controls->negativeColor : nullptr;
}

ToggleSwitch* NativeStudySettings::colorByChangeSwitch(const QString& plot) const
{
    const PlotControls* controls = plotControls(plot);
    return controls ? controls->colorByChange : nullptr;
}

QComboBox* NativeStudySettings::plotStyleField(const QString& plot) const
{
    const PlotControls* controls = plotControls(plot);
    return controls ? controls->type : nullptr;
}

NativeDrawingSlider* NativeStudySettings::widthSlider(const QString& plot) const
{
    const PlotControls* controls = plotControls(plot);
    return controls ? controls->width : nullptr;
}

NativeDrawingSlider* NativeStudySettings::opacitySlider(const QString& plot) const
{
    const PlotControls* controls = plotControls(plot);
    return controls ? controls->opacity : nullptr;
}

ToggleSwitch* NativeStudySettings::dashedSwitch(const QString& plot) const
{
    const PlotControls* controls = plotControls(plot);
    return controls ? controls->dashed : nullptr;
}

} // namespace velk::ui

#include "moc_native_study_settings.cpp"
