/*
 * Shows a form for one drawing and hands back a changed copy, or nothing when the member cancels.
 * The constructor copies the drawing's flags and sizes into a draft state, builds numbered
 * sections and renders them; switches and sliders then write to the draft and render again, while
 * typed text stays in its input until Apply. Applying reads and checks those inputs, gathers them
 * with the draft into one set of changes and copies the drawing with it. A refused value leaves
 * the form open with a sentence, and the close callback runs at most once.
 */
#include "workspace/ui/chart_panels/drawing_settings/native_drawing_settings.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/ui/chart_panels/drawing_settings/native_drawing_anchor_fields.h"
#include "workspace/ui/chart_panels/drawing_settings/native_volume_drawing_fields.h"
#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/native_drawing_style/native_drawing_text_size.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/theme.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace velk::ui {

using workspace::NativeAnchor;
using workspace::NativeDrawing;
using workspace::NativeDrawingChanges;
using workspace::NativeDrawingRef;
using workspace::NativeVolumeDrawingSettings;

namespace drawing_settings_detail {

// A refusal of Apply with the sentence the panel shows.
struct SettingsRefusal {
    // Thrown by value and caught by its own type in `apply`, ahead of the catch-all there. It does
    // not derive from std::exception, so a handler for that type would miss it.
    QString sentence;
};

const QString invalidNumber = QStringLiteral("Invalid double");

const QStringList swatchColors = {QStringLiteral("#536ac8"), QStringLiteral("#007f73"), QStringLiteral("#bd3453"),
                                  QStringLiteral("#976200"), QStringLiteral("#9371cc")};

// Compares whole names, case included. The "gannbox" and "fib_" families are matched by prefix in
// the tests that need them.
bool oneOf(QStringView tool, std::initializer_list<QStringView> ids)
{
    return std::find(ids.begin(), ids.end(), tool) != ids.end();
}

// Writes 0.5 and 1 as "0.5, 1". `readLevels` splits at the bare comma and passes each piece on
// with its blank, so reading this text back relies on `readDecimal` accepting a leading blank.
QString levelsText(const QList<double>& levels)
{
    QStringList pieces;
    for (const double level : levels) {
        pieces.append(models::numberText(level));
    }
    return pieces.join(QStringLiteral(", "));
}

// Empty text: no levels. Otherwise every comma-separated piece must read as a
// number, an empty piece included.
QList<double> readLevels(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return {};
    }
    QList<double> levels;
    for (const QString& piece : text.split(u',')) {
        const std::optional<double> level = models::readDecimal(piece);
        if (!level) {
            throw SettingsRefusal{invalidNumber};
        }
        levels.append(*level);
    }
    return levels;
}

bool isSixDigitColor(const QString& text)
{
    // Anchored at both ends, so "#536ac8" passes while "#fff", "#536ac8ff" and a colour name do
    // not. The pattern is compiled once, on first use.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("#[a-fA-F0-9]{6}")));
    return pattern.match(text).hasMatch();
}

// A key that holds null counts as missing, like one that is absent; a value already there is kept.
void fillIfMissing(Json& draft, const char* key, Json value)
{
    if (!draft.contains(key) || draft[key].is_null()) {
        draft[key] = std::move(value);
    }
}

} // namespace drawing_settings_detail

// The order of the steps matters. The section tests read `_legacy`, the anchor rows read
// `_editedAnchors`, `build` takes slider and volume values from the draft that `initialise` fills,
// and `render` uses widgets that `build` has to create first.
NativeDrawingSettings::NativeDrawingSettings(NativeDrawingRef drawing, std::optional<double> barIntervalSeconds,
                                             BarIndexAtTime barIndexAtTime, std::function<void(Result)> onClose,
                                             QWidget* parent)
    : QWidget(parent)
    , _drawing(std::move(drawing))
    , _barIntervalSeconds(barIntervalSeconds)
    , _barIndexAtTime(std::move(barIndexAtTime))
    , _onClose(std::move(onClose))
{
    setPalette(themeOf(parent).palette);
    _legacy = workspace::nativeDrawingNeedsGeometryUpgrade(*_drawing);
    _editedAnchors = nativeDrawingEditedAnchors(*_drawing, _barIndexAtTime);
    initialise();
    build();
    render();
    applyNativePanelPalette(this);
}

NativeDrawingSettings::~NativeDrawingSettings() = default;

// Returns a function that makes the form inside a panel and turns its result into the panel's own
// way of closing. The captures are copies, so the function can be kept and run after this call has
// returned.
VelkPanelBuilder NativeDrawingSettings::builder(NativeDrawingRef drawing, std::optional<double> barIntervalSeconds,
                                                BarIndexAtTime barIndexAtTime)
{
    return [drawing, barIntervalSeconds, barIndexAtTime](VelkPanel& panel) -> QWidget* {
        // A guarded pointer, because the callback is stored in the form and must find out when the
        // panel is already gone.
        QPointer<VelkPanel> target(&panel);
        return new NativeDrawingSettings(
            drawing, barIntervalSeconds, barIndexAtTime,
            [target](Result result) {
                if (!target) {
                    return;
                }
                // A drawing closes the panel with a value; null, which Cancel sends, closes it as
                // rejected and so without one.
                if (result) {
                    target->closeWith(QVariant::fromValue(result));
                } else {
                    target->done(QDialog::Rejected);
                }
            },
            &panel);
    };
}

// Suspends until the panel closes. Cancelling, dismissing the panel and a value of another type
// all end in the same empty result, so the caller has one test to make.
QCoro::Task<NativeDrawingSettings::Result> showNativeDrawingSettings(QWidget* context, NativeDrawingRef drawing,
                                                                     std::optional<double> barIntervalSeconds,
                                                                     NativeDrawingSettings::BarIndexAtTime barIndexAtTime)
{
    VelkPanelOptions options;
    options.isScrollControlled = true;
    options.useSafeArea = true;
    const std::optional<QVariant> value = co_await showVelkPanel(
        context, NativeDrawingSettings::builder(std::move(drawing), barIntervalSeconds, std::move(barIndexAtTime)),
        options);
    if (!value || !value->canConvert<NativeDrawingSettings::Result>()) {
        co_return NativeDrawingSettings::Result();
    }
    co_return value->value<NativeDrawingSettings::Result>();
}

// A tool missing from the tool table shows its identifier with blanks for underscores:
// "fib_trend_ext" becomes "fib trend ext".
QString NativeDrawingSettings::toolLabel(QStringView tool)
{
    if (const workspace::NativeDrawingTool* entry = workspace::findNativeDrawingTool(tool)) {
        return entry->label.toString();
    }
    QString shown = tool.toString();
    return shown.replace(u'_', u' ');
}

// The caller's interval comes first, then the one stored in the drawing, then 300 seconds. `apply`
// writes it into Gann drawings only.
double NativeDrawingSettings::interval() const
{
    if (_barIntervalSeconds) {
        return *_barIntervalSeconds;
    }
    return _drawing->barIntervalSeconds().value_or(300);
}

// The builder makes the panel this form's parent, so the window to measure is that of the panel's
// own parent. A window 1000 px high gives 880. Without a usable one the screen's free height
// counts, and without a screen 900, which gives 792.
QSize NativeDrawingSettings::sizeHint() const
{
    // 88 % of the window's height; the desktop dialog's own size caps it.
    const QWidget* host = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    int height = host ? host->window()->height() : 0;
    if (height <= 0) {
        const QScreen* shown = screen();
        height = shown ? shown->availableGeometry().height() : 900;
    }
    return {560, int(std::lround(height * 0.88))};
}

// The height limit is taken anew at each showing, since the window may have changed size. Focus
// and selection are set at the first showing only; a later one would otherwise select the text
// being edited, and the next key would replace it.
void NativeDrawingSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setMaximumHeight(sizeHint().height());
    if (!_focused && textAnnotation() && _text) {
        _focused = true;
        _text->setFocus(Qt::OtherFocusReason);
        _text->selectAll();
    }
}

// Tool groups and section tests --------------------------------------------------

bool NativeDrawingSettings::volumeTool() const
{
    // These tools take only times for their anchors: `buildAnchorRows` gives them no price inputs,
    // and `readAnchors` then keeps the prices they had.
    return drawing_settings_detail::oneOf(_drawing->tool(),
                                          {u"anchored_vwap", u"fixed_range_volume_profile", u"anchored_volume_profile"});
}

bool NativeDrawingSettings::textAnnotation() const
{
    // Decides where the single text input is placed. "price_note" belongs here too, though `apply`
    // accepts it without any text.
    return drawing_settings_detail::oneOf(_drawing->tool(), {u"text", u"note", u"signpost", u"callout", u"price_note"});
}

bool NativeDrawingSettings::positionTool() const
{
    return drawing_settings_detail::oneOf(_drawing->tool(), {u"long_position", u"short_position"});
}

bool NativeDrawingSettings::gannTool() const
{
    // Matches the whole family by prefix, "gannbox" itself as well as "gannbox_square",
    // "gannbox_fixed" and "gannbox_fan".
    return _drawing->tool().startsWith(u"gannbox");
}

// True for a drawing that needs no upgrade, and for a legacy one while its geometry switch is on.
// Many section tests start from this, so that switch shows and hides sections at the next render.
bool NativeDrawingSettings::currentGeometry() const
{
    return !_legacy || _state.geometryVersion >= 2;
}

bool NativeDrawingSettings::supportsCustomText() const
{
    if (volumeTool()) {
        return false;
    }
    // "projection" takes text even with its old geometry; the other legacy drawings have to be
    // switched over first.
    return currentGeometry() || _drawing->tool() == u"projection";
}

bool NativeDrawingSettings::supportsTextSize() const
{
    if (volumeTool()) {
        return false;
    }
    // For a legacy drawing the answer depends on the drawing as it was opened, not on the draft.
    return currentGeometry() || nativeDrawingSupportsTextSize(*_drawing);
}

bool NativeDrawingSettings::hasLevels() const
{
    const QString& tool = _drawing->tool();
    // "fib_spiral" is the one "fib_" tool left out, so a new tool with that prefix gets a levels
    // input without being listed.
    return currentGeometry()
        && ((tool.startsWith(u"fib_") && tool != u"fib_spiral") || tool == u"pitchfan" || gannTool());
}

bool NativeDrawingSettings::hasBackground() const
{
    if (!currentGeometry()) {
        return false;
    }
    const QString& tool = _drawing->tool();
    // `_state.closed` is the draft flag, so turning "Close shape" on for a polyline brings up its
    // background switch and opacity at once. Volume tools pass here for the background switch; the
    // opacity section leaves them out by a test of its own.
    if (volumeTool() || positionTool() || gannTool() || (tool == u"polyline" && _state.closed)) {
        return true;
    }
    return drawing_settings_detail::oneOf(
        tool, {u"xabcd_pattern", u"cypher_pattern", u"triangle_pattern", u"pitchfan", u"curve", u"double_curve",
               u"arrow_up", u"arrow_down", u"arrow_left", u"arrow_right", u"rectangle", u"rotated_rectangle",
               u"ellipse", u"circle", u"triangle", u"parallel_channel", u"disjoint_angle", u"flat_bottom",
               u"fib_channel", u"fib_circles", u"fib_speed_resist_arcs", u"fib_speed_resist_fan", u"fib_retracement",
               u"fib_trend_ext", u"fib_timezone", u"fib_trend_time", u"projection", u"note", u"signpost",
               u"price_note", u"price_label", u"callout", u"flag", u"icon", u"date_range", u"price_range",
               u"date_and_price_range", u"measure"});
}

bool NativeDrawingSettings::hasRatios() const
{
    return currentGeometry()
        && drawing_settings_detail::oneOf(_drawing->tool(), {u"xabcd_pattern", u"cypher_pattern", u"abcd_pattern",
                                                             u"3divers_pattern", u"gannbox_square", u"gannbox_fixed"});
}

// The list includes one volume tool, "fixed_range_volume_profile", so being a volume tool does not
// rule a drawing out here.
bool NativeDrawingSettings::extendable() const
{
    return currentGeometry()
        && drawing_settings_detail::oneOf(
               _drawing->tool(), {u"trend_line", u"info_line", u"trend_angle", u"curve", u"double_curve", u"arrow",
                                  u"parallel_channel", u"disjoint_angle", u"flat_bottom", u"fib_channel",
                                  u"fib_retracement", u"fib_trend_ext", u"fixed_range_volume_profile"});
}

// Unlike its neighbours this does not ask for the current geometry: a legacy line keeps its arrow
// switches.
bool NativeDrawingSettings::arrows() const
{
    return drawing_settings_detail::oneOf(_drawing->tool(), {u"trend_line", u"info_line", u"arrow", u"ray",
                                                             u"extended", u"curve", u"double_curve", u"polyline",
                                                             u"path"});
}

// Asks the same conditions that `render` uses, not the widgets, so the answer follows the draft
// even while the form itself is not on screen.
QList<int> NativeDrawingSettings::shownSections() const
{
    QList<int> shown;
    for (const Section& entry : _sections) {
        if (entry.shown()) {
            shown.append(entry.number);
        }
    }
    return shown;
}

// Finds a switch by its title, hidden ones included, and gives null when none has it. Switches
// inside the volume inputs are passed over, because a title could occur there as well.
ToggleSwitch* NativeDrawingSettings::toggle(const QString& title) const
{
    for (ToggleSwitch* candidate : findChildren<ToggleSwitch*>()) {
        if (candidate->accessibleName() == title && (!_volumeFields || !_volumeFields->isAncestorOf(candidate))) {
            return candidate;
        }
    }
    return nullptr;
}

// The draft ----------------------------------------------------------------------

void NativeDrawingSettings::initialise()
{
    const NativeDrawing& drawing = *_drawing;
    Json volume = drawing.volumeSettings().toJson();
    // The volume inputs start from the drawing's own look where it stored nothing for them. A
    // dashed drawing of width 2 without a "pocLineStyle" or "pocLineWidth" opens with "dashed" and
    // 2.
    drawing_settings_detail::fillIfMissing(volume, "boxOpacity", drawing.fillOpacity());
    for (const char* key : {"pocLineWidth", "vahLineWidth", "valLineWidth"}) {
        drawing_settings_detail::fillIfMissing(volume, key, drawing.lineWidth());
    }
    for (const char* key : {"pocLineStyle", "vahLineStyle", "valLineStyle"}) {
        drawing_settings_detail::fillIfMissing(volume, key, drawing.dashed() ? "dashed" : "solid");
    }
    _state.volumeDraft = std::move(volume);
    // A drawing without a stored price scale is the automatic case; there is no separate flag for
    // it in the drawing.
    _state.automaticGann = !drawing.gannPricePerBar().has_value();
    _state.geometryVersion = drawing.geometryVersion();
    _state.width = drawing.lineWidth();
    _state.textSize = drawing.textSize();
    _state.opacity = drawing.fillOpacity();
    _state.visible = drawing.visible();
    _state.locked = drawing.locked();
    _state.labels = drawing.showLabels();
    _state.dashed = drawing.dashed();
    _state.closed = drawing.closed();
    _state.arrowStart = drawing.arrowStart();
    _state.arrowEnd = drawing.arrowEnd();
    _state.extendLeft = drawing.extendLeft();
    _state.extendRight = drawing.extendRight();
    _state.reverse = drawing.reverse();
    _state.background = drawing.showBackground();
    _state.fan = drawing.showFan();
    _state.arcs = drawing.showArcs();
    _state.ratios = drawing.showRatios();
    _state.fullCircles = drawing.fullCircles();
    _state.grid = drawing.showGrid();
    _state.errorText.reset();
}

// The view -----------------------------------------------------------------------

QWidget* NativeDrawingSettings::field(const QString& label, QWidget* parent, int maxLines)
{
    // The parent must already have a vertical box layout, as `section` gives its body; the cast
    // does not check this. The caption goes in before the input, and `build` counts on that order
    // to find the caption of the levels.
    auto* column = static_cast<QVBoxLayout*>(parent->layout());
    column->addWidget(nativePanelLabel(label, TextRole::labelLarge, parent));
    // The line count decides the type returned: above 1 a plain text editor, otherwise a line
    // edit. Callers cast to the matching type without a check.
    if (maxLines > 1) {
        auto* input = new QPlainTextEdit(parent);
        input->setAccessibleName(label);
        // Tab then leaves the input instead of typing a tab, so the form can be walked through by
        // keyboard.
        input->setTabChangesFocus(true);
        const int lineHeight = input->fontMetrics().lineSpacing();
        // Room for the lines inside the outlined field's padding.
        input->setFixedHeight(lineHeight * maxLines + 2 * int(input->document()->documentMargin()) + 32);
        connect(input, &QPlainTextEdit::textChanged, this, &NativeDrawingSettings::typed);
        column->addWidget(input);
        return input;
    }
    auto* input = new QLineEdit(parent);
    input->setAccessibleName(label);
    // `textEdited` reports the member's typing only, so the `setText` calls that fill an input do
    // not run `typed`. The text editor above has no such signal and reports changes made by code
    // too.
    connect(input, &QLineEdit::textEdited, this, &NativeDrawingSettings::typed);
    column->addWidget(input);
    return input;
}

void NativeDrawingSettings::typed()
{
    // A position's summary follows its prices as they are typed; elsewhere
    // typing only changes the input, unless a sentence is there to clear.
    if (_state.errorText || positionTool()) {
        _state.errorText.reset();
        render();
    }
}

// Ties a switch to one flag of the draft in both directions. A click writes the flag and renders,
// and the entry in `_bound` lets every render set the switch from the flag, so no switch needs
// code of its own there.
ToggleSwitch* NativeDrawingSettings::addSwitch(const QString& title, QVBoxLayout* into, QWidget* parent,
                                               bool DrawingSettingsState::*flag)
{
    ToggleSwitch* control = nativePanelSwitch(title, into, parent);
    connect(control, &ToggleSwitch::clicked, this, [this, flag](bool on) {
        _state.*flag = on;
        render();
    });
    _bound.append({control, flag});
    return control;
}

// Adds a body to the list and keeps its condition, which each render asks again. Sections appear
// in the order of these calls; the number only identifies them for `shownSections`. `_listBody`
// and `_list` must exist before the first call.
QWidget* NativeDrawingSettings::section(int number, const QString& name, std::function<bool()> shown)
{
    auto* body = new QWidget(_listBody);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    body->setObjectName(QStringLiteral("drawing-section-") + name);
    _list->addWidget(body);
    _sections.push_back({number, name, std::move(shown), body});
    return body;
}

// Makes one row per edited anchor, so entry i of `_timeFields` belongs to entry i of
// `_editedAnchors`. Price inputs are made for every row or for none, which keeps their index the
// same. `readAnchors` and `render` rely on both.
void NativeDrawingSettings::buildAnchorRows(QVBoxLayout* into, QWidget* parent)
{
    const bool position = positionTool();
    const bool withPrice = !volumeTool();
    static const QStringList positionTitles = {QStringLiteral("Entry"), QStringLiteral("Stop loss"),
                                               QStringLiteral("Take profit")};
    for (int i = 0; i < _editedAnchors.size(); ++i) {
        const NativeAnchor& anchor = _editedAnchors[i];
        // The first three rows of a position are named by role; a fourth would be "Anchor 4",
        // counted from one.
        const QString title = position && i < 3 ? positionTitles[i] : QStringLiteral("Anchor ") + QString::number(i + 1);
        QLabel* heading = nativePanelLabel(title, TextRole::titleSmall, parent);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        into->addWidget(heading);
        _rowTitles.append(heading);

        const QString timeText = nativeAnchorTimeText(anchor.time());
        // Remembered so that `readAnchors` can tell an untouched time from an edited one.
        _state.initialTimeTexts.append(timeText);
        auto* time = static_cast<QLineEdit*>(field(QStringLiteral("Time \u00b7 UTC"), parent));
        time->setText(timeText);
        _timeFields.append(time);
        if (withPrice) {
            auto* price = static_cast<QLineEdit*>(field(QStringLiteral("Price"), parent));
            price->setText(models::numberText(anchor.price()));
            _priceFields.append(price);
            // The second price sets the height of the box. The note is created for every Gann
            // drawing, and `render` shows it only while a fixed scale governs that height.
            if (i == 1 && gannTool()) {
                _gannHeightNote = nativePanelLabel(QStringLiteral("Height follows the price-units-per-bar scale."),
                                                   TextRole::bodySmall, parent);
                _gannHeightNote->setWordWrap(true);
                into->addWidget(_gannHeightNote);
            }
        }
    }
}

// Creates the inputs of hidden sections as well, because `render` and `apply` use most widgets
// without a null test. The close button, the volume inputs and the Gann height note are the
// exceptions made for some cases only. It runs once; later changes only show, hide and refill.
void NativeDrawingSettings::build()
{
    const NativeDrawing& drawing = *_drawing;
    const QString& tool = drawing.tool();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    _title = nativePanelLabel(toolLabel(tool), TextRole::titleLarge, this);
    header->addWidget(_title, 1);
    if (!nativeDesktop()) {
        _close = new QToolButton(this);
        _close->setText(QStringLiteral("\u2715"));
        _close->setAccessibleName(QStringLiteral("Cancel drawing settings"));
        _close->setToolTip(QStringLiteral("Cancel drawing settings"));
        connect(_close, &QToolButton::clicked, this, [this] { finish(nullptr); });
        header->addWidget(_close);
    }
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Has no parent yet; the scroll area takes ownership when it receives the finished list near
    // the end.
    _listBody = new QWidget;
    _list = new QVBoxLayout(_listBody);
    _list->setContentsMargins(0, 0, 6, 0);
    _list->setSpacing(10);

    // 1: the geometry switch of a legacy drawing.
    QWidget* geometry = section(1, QStringLiteral("geometry"), [this] { return _legacy; });
    _geometrySwitch = nativePanelSwitch(QStringLiteral("Use updated geometry"),
                                        static_cast<QVBoxLayout*>(geometry->layout()), geometry);
    connect(_geometrySwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        // Only the draft changes here. The render that follows asks the section conditions again,
        // so a legacy drawing gains or loses its levels, ratios and other sections straight away.
        _state.geometryVersion = on ? 2 : 1;
        render();
    });
    auto* geometryNote = nativePanelLabel(QStringLiteral("Apply the current tool geometry to this saved drawing. Your "
                                                         "anchors stay saved; Undo restores the previous version."),
                                          TextRole::bodySmall, geometry);
    geometryNote->setWordWrap(true);
    geometry->layout()->addWidget(geometryNote);

    // 2: a plan is only a drawing.
    QWidget* planNotice = section(2, QStringLiteral("planNotice"), [this] { return positionTool(); });
    auto* notice = nativePanelLabel(QStringLiteral("A chart plan only. Editing or saving does not place an order."),
                                    TextRole::bodyMedium, planNotice);
    notice->setWordWrap(true);
    planNotice->layout()->addWidget(notice);

    // The text input and the text-size slider are one each: a text
    // annotation shows them at the top (3), any other tool lower down (8, 9).
    const auto addTextSize = [this](QWidget* into) {
        _textSizeCaption = nativePanelLabel(QString(), TextRole::labelLarge, into);
        into->layout()->addWidget(_textSizeCaption);
        NativeDrawingSliderOptions options;
        options.minimum = 8;
        options.maximum = 96;
        // 88 divisions between 8 and 96 make steps of 1.
        options.divisions = 88;
        options.value = _state.textSize;
        options.accessibleLabel = QStringLiteral("Drawing text size");
        options.label = QString::number(std::lround(_state.textSize));
        options.onChanged = [this](double value) {
            _state.textSize = value;
            render();
        };
        _textSizeSlider = new NativeDrawingSlider(std::move(options), into);
        into->layout()->addWidget(_textSizeSlider);
    };
    QWidget* annotationText = section(3, QStringLiteral("annotationText"), [this] { return textAnnotation(); });
    // The section exists for any tool, but the input is made here only for annotations; for the
    // others it is made in section 8. Exactly one of the two branches sets `_text` and the size
    // slider, which `render` and `apply` need.
    if (textAnnotation()) {
        _text = static_cast<QPlainTextEdit*>(field(QStringLiteral("Text"), annotationText, 2));
        addTextSize(annotationText);
    }

    // 4: the position summary.
    QWidget* summary = section(4, QStringLiteral("positionSummary"), [this] { return positionTool(); });
    _summaryCard = new QFrame(summary);
    _summaryCard->setObjectName(QStringLiteral("position-summary-card"));
    _summaryCard->setStyleSheet(QStringLiteral("#position-summary-card { background: %1; border-radius: 12px; }")
                                    .arg(themeOf(this).scheme.surfaceContainerHigh.name()));
    auto* cardColumn = new QVBoxLayout(_summaryCard);
    cardColumn->setContentsMargins(12, 10, 12, 10);
    cardColumn->setSpacing(4);
    // Four labels for the four lines of `nativePositionSummary`. `render` indexes the lines by the
    // number of labels, so a label without a line would read past the end of the list.
    for (int line = 0; line < 4; ++line) {
        // The ratio stands out; the note on costs is in small type.
        const TextRole role = line == 0 ? TextRole::titleSmall : line == 3 ? TextRole::bodySmall : TextRole::bodyMedium;
        QLabel* label = nativePanelLabel(QString(), role, _summaryCard);
        label->setWordWrap(true);
        cardColumn->addWidget(label);
        _summaryLines.append(label);
    }
    summary->layout()->addWidget(_summaryCard);
    // Takes the place of the card while the typed prices make no valid plan; `render` shows one or
    // the other.
    _summarySentence = nativePanelLabel(nativePositionSidesSentence, TextRole::bodyMedium, summary);
    _summarySentence->setWordWrap(true);
    summary->layout()->addWidget(_summarySentence);

    // 5: the anchor rows.
    QWidget* anchors = section(5, QStringLiteral("anchors"), [] { return true; });
    buildAnchorRows(static_cast<QVBoxLayout*>(anchors->layout()), anchors);

    // 6: the volume inputs.
    QWidget* volume = section(6, QStringLiteral("volumeInputs"), [this] { return volumeTool(); });
    // `_volumeFields` stays null for other tools, and the code that uses it later tests for that.
    // Each change in these inputs writes one key of the draft and renders, which hands the whole
    // draft back to them.
    if (volumeTool()) {
        _volumeFields = new NativeVolumeDrawingFields(tool, _state.volumeDraft,
                                                      [this](const QString& key, const Json& value) {
                                                          _state.volumeDraft[key.toStdString()] = value;
                                                          render();
                                                      },
                                                      volume);
        volume->layout()->addWidget(_volumeFields);
    }

    // 7: divider.
    QWidget* divider = section(7, QStringLiteral("divider"), [] { return true; });
    divider->layout()->addWidget(makeDivider(divider));

    // 8, 9: text and its size for the other tools.
    QWidget* drawingText = section(8, QStringLiteral("text"), [this] {
        // "price_label" is left out although it passes the custom text test. Its text still sits
        // in the hidden input, so applying keeps it.
        return !textAnnotation() && supportsCustomText() && _drawing->tool() != u"price_label";
    });
    if (!textAnnotation()) {
        _text = static_cast<QPlainTextEdit*>(field(QStringLiteral("Text"), drawingText, 2));
    }
    {
        // The first filling is no keystroke.
        const QSignalBlocker quiet(_text);
        // Setting the text by code raises `textChanged`. For a position tool `typed` would then
        // render, with the line width and opacity controls not built yet.
        _text->setPlainText(drawing.text());
    }
    QWidget* textSize =
        section(9, QStringLiteral("textSize"), [this] { return !textAnnotation() && supportsTextSize(); });
    if (!textAnnotation()) {
        addTextSize(textSize);
    }

    // 10: colour and swatches.
    QWidget* color = section(10, QStringLiteral("color"),
                             [this] { return !volumeTool() || _drawing->tool() == u"anchored_vwap"; });
    // The same condition guards colour, line width and the dash switch: of the volume tools only
    // "anchored_vwap" has them here. The inputs exist for the others too and hand the stored
    // values back on Apply.
    _color = static_cast<QLineEdit*>(field(QStringLiteral("Color"), color));
    _color->setText(drawing.color());
    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(6);
    for (const QString& swatch : drawing_settings_detail::swatchColors) {
        const QColor ink(swatch);
        NativeDrawingIconButton* button = nativeDrawingIconButton(
            [](QPainter& painter, const QRectF& box, const QColor& fill) {
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                // Drawn one unit inside the box on each side, which leaves room for the smoothed
                // edge of the dot.
                painter.drawEllipse(box.adjusted(1, 1, -1, -1));
            },
            [this, swatch] {
                // Setting the text by code does not run `typed`, so the render is asked for here.
                _color->setText(swatch);
                render();
            },
            QStringLiteral("Use ") + swatch, 24, ink, color);
        swatchRow->addWidget(button);
        _swatches.append(button);
    }
    swatchRow->addStretch(1);
    static_cast<QVBoxLayout*>(color->layout())->addLayout(swatchRow);

    // 11: the contrast note.
    QWidget* contrast = section(11, QStringLiteral("contrastNote"), [] { return true; });
    auto* contrastNote = nativePanelLabel(
        QStringLiteral("Low-contrast drawing colors adapt to the chart background. Your saved color is retained."),
        TextRole::bodySmall, contrast);
    contrastNote->setWordWrap(true);
    contrast->layout()->addWidget(contrastNote);

    // 12: line width.
    QWidget* lineWidth = section(12, QStringLiteral("lineWidth"),
                                 [this] { return !volumeTool() || _drawing->tool() == u"anchored_vwap"; });
    _lineWidthCaption = nativePanelLabel(QString(), TextRole::labelLarge, lineWidth);
    lineWidth->layout()->addWidget(_lineWidthCaption);
    {
        NativeDrawingSliderOptions options;
        options.minimum = 0.5;
        options.maximum = 12;
        // 23 divisions over a range of 11.5 make steps of 0.5, which the one decimal of the
        // caption shows exactly.
        options.divisions = 23;
        options.value = _state.width;
        options.accessibleLabel = QStringLiteral("Drawing line width");
        options.label = QString::number(_state.width, 'f', 1);
        options.onChanged = [this](double value) {
            _state.width = value;
            render();
        };
        _lineWidthSlider = new NativeDrawingSlider(std::move(options), lineWidth);
        lineWidth->layout()->addWidget(_lineWidthSlider);
    }

    // 13: fill opacity.
    QWidget* opacity =
        section(13, QStringLiteral("fillOpacity"), [this] { return hasBackground() && !volumeTool(); });
    // Volume tools are left out by the condition above because their opacity is in the volume
    // draft, under "boxOpacity".
    _opacityCaption = nativePanelLabel(QString(), TextRole::labelLarge, opacity);
    opacity->layout()->addWidget(_opacityCaption);
    {
        NativeDrawingSliderOptions options;
        options.minimum = 0;
        options.maximum = 1;
        // 100 divisions between 0 and 1 make steps of one per cent, matching the whole per cents
        // of the caption.
        options.divisions = 100;
        options.value = _state.opacity;
        options.accessibleLabel = QStringLiteral("Drawing fill opacity");
        options.onChanged = [this](double value) {
            _state.opacity = value;
            render();
        };
        _opacitySlider = new NativeDrawingSlider(std::move(options), opacity);
        opacity->layout()->addWidget(_opacitySlider);
    }

    // 14, 15: levels.
    QWidget* levels = section(14, QStringLiteral("levels"), [this] { return hasLevels(); });
    // These two tools keep separate levels for price and time, so their first input is named after
    // the price and section 15 adds the second.
    const bool priceLevels = tool == u"gannbox" || tool == u"fib_speed_resist_fan";
    _levels = static_cast<QLineEdit*>(field(priceLevels ? QStringLiteral("Price levels \u00b7 comma separated")
                                                        : QStringLiteral("Levels \u00b7 comma separated"),
                                            levels));
    // `field` adds the caption ahead of the input, so item 0 is the label. Anything inserted
    // before it would break this cast.
    _levelsCaption = static_cast<QLabel*>(levels->layout()->itemAt(0)->widget());
    // Filled for every tool, as are the time levels below. `apply` reads both inputs even when
    // their sections are hidden, and an input left empty would save an empty list.
    _levels->setText(drawing_settings_detail::levelsText(drawing.levels()));
    QWidget* timeLevels = section(15, QStringLiteral("timeLevels"), [this] {
        return currentGeometry() && drawing_settings_detail::oneOf(_drawing->tool(), {u"gannbox", u"fib_speed_resist_fan"});
    });
    _timeLevels = static_cast<QLineEdit*>(field(QStringLiteral("Time levels \u00b7 comma separated"), timeLevels));
    _timeLevels->setText(drawing_settings_detail::levelsText(drawing.timeLevels()));

    // 16: the Gann price scale and switches.
    QWidget* gann = section(16, QStringLiteral("gann"), [this] { return gannTool() && currentGeometry(); });
    auto* gannColumn = static_cast<QVBoxLayout*>(gann->layout());
    addSwitch(QStringLiteral("Automatic price scale"), gannColumn, gann, &DrawingSettingsState::automaticGann);
    auto* gannNote =
        nativePanelLabel(QStringLiteral("Calibrate price units per bar from the anchors."), TextRole::bodySmall, gann);
    gannNote->setWordWrap(true);
    gannColumn->addWidget(gannNote);
    // A widget of its own, so that `render` can hide the caption and the input together while the
    // scale is automatic.
    _gannScaleRow = new QWidget(gann);
    auto* scaleColumn = new QVBoxLayout(_gannScaleRow);
    scaleColumn->setContentsMargins(0, 0, 0, 0);
    scaleColumn->setSpacing(6);
    _gannScale = static_cast<QLineEdit*>(field(QStringLiteral("Price units per bar"), _gannScaleRow));
    gannColumn->addWidget(_gannScaleRow);
    // A stored scale is shown as it is. Otherwise the input is prepared with the scale the first
    // two anchors imply, so switching the automatic scale off starts from a usable number: 5 price
    // units over 20 bars give 0.25.
    if (const std::optional<double> stored = drawing.gannPricePerBar()) {
        _gannScale->setText(models::numberText(*stored));
    } else {
        const QList<NativeAnchor>& points = drawing.anchors();
        // This runs for every tool, not only for Gann boxes, so the drawing must have at least one
        // anchor. With exactly one, both ends are the same point and the scale becomes 1.
        const NativeAnchor& a = points.first();
        const NativeAnchor& b = points.size() > 1 ? points[1] : points.first();
        // Absolute, since the second anchor may lie to the left of the first. Without an index
        // function the distance is 0, which the next line turns into a scale of 1 instead of a
        // division by zero.
        const double bars =
            _barIndexAtTime ? std::abs(_barIndexAtTime(b.time()) - _barIndexAtTime(a.time())) : 0.0;
        double scale = bars == 0 ? 1 : std::abs(b.price() - a.price()) / bars;
        // Written as a negation so that a scale that is not a number fails too. Two anchors at the
        // same price give 0 and also end at 1, because `apply` accepts positive scales only.
        if (!(std::isfinite(scale) && scale > 0)) {
            scale = 1;
        }
        _gannScale->setText(models::numberText(scale));
    }
    // Leaving a switch out does not drop its flag: the draft keeps the drawing's value and `apply`
    // saves it. The same holds for the arcs below.
    if (tool != u"gannbox_fan") {
        addSwitch(QStringLiteral("Show fan"), gannColumn, gann, &DrawingSettingsState::fan);
    }
    if (tool == u"gannbox_square" || tool == u"gannbox_fixed") {
        addSwitch(QStringLiteral("Show arcs"), gannColumn, gann, &DrawingSettingsState::arcs);
    }

    // 17 to 28: the tool's switches.
    const auto switchSection = [this](int number, const QString& name, std::function<bool()> shown) {
        QWidget* body = section(number, name, std::move(shown));
        return std::make_pair(body, static_cast<QVBoxLayout*>(body->layout()));
    };
    {
        auto [body, into] = switchSection(17, QStringLiteral("reverse"), [this] {
            return currentGeometry()
                && (gannTool()
                    || drawing_settings_detail::oneOf(_drawing->tool(),
                                                      {u"fib_speed_resist_fan", u"fib_retracement", u"fib_spiral"}));
        });
        // The spiral uses the same flag under another title; `toggle` has to be asked for the
        // title that fits the tool.
        addSwitch(tool == u"fib_spiral" ? QStringLiteral("Counterclockwise") : QStringLiteral("Reverse direction"),
                  into, body, &DrawingSettingsState::reverse);
    }
    {
        auto [body, into] = switchSection(18, QStringLiteral("fullCircles"), [this] {
            return currentGeometry() && _drawing->tool() == u"fib_speed_resist_arcs";
        });
        addSwitch(QStringLiteral("Full circles"), into, body, &DrawingSettingsState::fullCircles);
    }
    {
        auto [body, into] = switchSection(19, QStringLiteral("grid"), [this] {
            return currentGeometry() && _drawing->tool() == u"fib_speed_resist_fan";
        });
        addSwitch(QStringLiteral("Show grid"), into, body, &DrawingSettingsState::grid);
    }
    {
        auto [body, into] = switchSection(20, QStringLiteral("extend"), [this] { return extendable(); });
        addSwitch(QStringLiteral("Extend left"), into, body, &DrawingSettingsState::extendLeft);
        addSwitch(QStringLiteral("Extend right"), into, body, &DrawingSettingsState::extendRight);
    }
    {
        auto [body, into] = switchSection(21, QStringLiteral("arrows"), [this] { return arrows(); });
        addSwitch(QStringLiteral("Arrow at start"), into, body, &DrawingSettingsState::arrowStart);
        addSwitch(QStringLiteral("Arrow at end"), into, body, &DrawingSettingsState::arrowEnd);
    }
    {
        // Decided once, because the form changes anchors but neither adds nor removes any. Two
        // points have no area to close.
        const bool closable = tool == u"polyline" && drawing.anchors().size() >= 3;
        auto [body, into] = switchSection(22, QStringLiteral("closeShape"), [closable] { return closable; });
        addSwitch(QStringLiteral("Close shape"), into, body, &DrawingSettingsState::closed);
    }
    {
        auto [body, into] = switchSection(23, QStringLiteral("background"), [this] { return hasBackground(); });
        // The profiles share the background flag with the other tools; only the title says what it
        // covers.
        const bool profile = tool == u"fixed_range_volume_profile" || tool == u"anchored_volume_profile";
        addSwitch(profile ? QStringLiteral("Show histogram box background") : QStringLiteral("Show background"), into,
                  body, &DrawingSettingsState::background);
    }
    {
        auto [body, into] = switchSection(24, QStringLiteral("ratios"), [this] { return hasRatios(); });
        addSwitch(QStringLiteral("Show ratios"), into, body, &DrawingSettingsState::ratios);
    }
    {
        auto [body, into] = switchSection(25, QStringLiteral("dashed"), [this] {
            return !volumeTool() || _drawing->tool() == u"anchored_vwap";
        });
        addSwitch(QStringLiteral("Dashed line"), into, body, &DrawingSettingsState::dashed);
    }
    {
        auto [body, into] =
            switchSection(26, QStringLiteral("labels"), [this] { return supportsTextSize() || volumeTool(); });
        // Volume tools have no text size, so they are named separately in the condition above to
        // get this switch.
        addSwitch(QStringLiteral("Show labels"), into, body, &DrawingSettingsState::labels);
    }
    {
        auto [body, into] = switchSection(27, QStringLiteral("visible"), [] { return true; });
        addSwitch(QStringLiteral("Visible"), into, body, &DrawingSettingsState::visible);
    }
    {
        auto [body, into] = switchSection(28, QStringLiteral("locked"), [] { return true; });
        addSwitch(QStringLiteral("Lock on chart"), into, body, &DrawingSettingsState::locked);
        auto* lockNote = nativePanelLabel(QStringLiteral("Keeps anchors fixed while panning."), TextRole::bodySmall, body);
        lockNote->setWordWrap(true);
        into->addWidget(lockNote);
    }
    _list->addStretch(1);
    // Set only after the list has its layout and sections, since a scroll area expects the layout
    // to be there when it receives its widget. From here on the scroll area owns the list.
    scroll->setWidget(_listBody);
    column->addWidget(scroll, 1);

    // Placed outside the scroll area, so a refusal can be read wherever the list is scrolled to.
    _errorLine = nativePanelErrorLine(this);
    column->addWidget(_errorLine);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setButtonKind(_cancel, ButtonKind::text);
    connect(_cancel, &QPushButton::clicked, this, [this] { finish(nullptr); });
    _apply = new QPushButton(QStringLiteral("Apply"), this);
    setButtonKind(_apply, ButtonKind::filled);
    // Return in a one-line input applies; it never cancels the edits.
    _cancel->setAutoDefault(false);
    _apply->setDefault(true);
    connect(_apply, &QPushButton::clicked, this, [this] { apply(); });
    for (QPushButton* button : {_cancel, _apply}) {
        button->setMinimumHeight(std::max(40, button->sizeHint().height()));
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
}

// Brings the widgets in line with the draft and has to follow every change of it. It also runs
// from within the switch and slider callbacks, so nothing it sets may answer with another change.
// Typed text is read only for the position summary and is not altered, apart from what the volume
// inputs do with their draft.
void NativeDrawingSettings::render()
{
    for (const Section& entry : _sections) {
        // Hiding keeps what an input holds, so switching the geometry off and on again loses no
        // typing.
        entry.widget->setHidden(!entry.shown());
    }
    _geometrySwitch->setChecked(_state.geometryVersion >= 2);
    for (const Bound& bound : _bound) {
        bound.toggle->setChecked(_state.*bound.flag);
    }
    // Only the caption is rounded: a stored size of 12.4 shows as 12 and is saved as 12.4 unless
    // the slider is moved.
    const QString size = QString::number(std::lround(_state.textSize));
    _textSizeCaption->setText(QStringLiteral("Text size \u00b7 ") + size);
    _textSizeSlider->setValue(_state.textSize, size);
    const QString width = QString::number(_state.width, 'f', 1);
    _lineWidthCaption->setText(QStringLiteral("Line width \u00b7 ") + width);
    _lineWidthSlider->setValue(_state.width, width);
    _opacityCaption->setText(QStringLiteral("Fill opacity \u00b7 ") + QString::number(std::lround(_state.opacity * 100))
                             + u'%');
    _opacitySlider->setValue(_state.opacity);

    _gannScaleRow->setHidden(_state.automaticGann);
    // While the scale is fixed the height of the box follows it.
    const bool fixedHeight = gannTool() && currentGeometry() && !_state.automaticGann;
    if (_priceFields.size() > 1 && gannTool()) {
        // Read-only, not cleared: `readAnchors` still takes a price from this input.
        _priceFields[1]->setReadOnly(fixedHeight);
    }
    if (_gannHeightNote) {
        _gannHeightNote->setHidden(!fixedHeight);
    }

    if (positionTool()) {
        QStringList prices;
        for (QLineEdit* price : _priceFields) {
            prices.append(price->text());
        }
        // Works on the text as typed, so a half-written price simply gives no lines and the
        // sentence replaces the card until the price reads again.
        const std::optional<QStringList> lines =
            nativePositionSummary(_drawing->tool() == u"long_position", prices);
        _summaryCard->setHidden(!lines);
        _summarySentence->setHidden(lines.has_value());
        // The test of `lines` inside the loop condition skips the loop for an invalid plan; the
        // labels then keep their old text inside the hidden card.
        for (int i = 0; lines && i < _summaryLines.size(); ++i) {
            _summaryLines[i]->setText((*lines)[i]);
        }
    }
    if (_volumeFields) {
        _volumeFields->setValues(_state.volumeDraft);
    }
    showNativePanelError(_errorLine, _state.errorText);
}

// Apply --------------------------------------------------------------------------

QList<NativeAnchor> NativeDrawingSettings::readAnchors() const
{
    // Reads the rows into anchors in their order and throws a `SettingsRefusal` at the first price
    // or time that does not read. One sentence serves both cases.
    const QString anchorSentence = QStringLiteral("Enter a valid UTC time and finite price for each anchor.");
    const QList<NativeAnchor>& opened = _drawing->anchors();
    QList<NativeAnchor> anchors;
    for (int i = 0; i < _timeFields.size(); ++i) {
        const QString timeText = _timeFields[i]->text().trimmed();
        const std::optional<double> parsed = readNativeAnchorTime(timeText);
        // Stands when the row has no price input, as with the volume tools.
        double price = _editedAnchors[i].price();
        if (i < _priceFields.size()) {
            const std::optional<double> typed = models::readDecimal(_priceFields[i]->text());
            // Reading as a number is not enough: an infinite or undefined price is refused here as
            // well.
            if (!typed || !std::isfinite(*typed)) {
                throw drawing_settings_detail::SettingsRefusal{anchorSentence};
            }
            price = *typed;
        }
        if (!parsed) {
            throw drawing_settings_detail::SettingsRefusal{anchorSentence};
        }
        // An untouched time keeps every digit the drawing stored.
        const double time =
            timeText == _state.initialTimeTexts.value(i) && i < opened.size() ? opened[i].time() : *parsed;
        anchors.append(NativeAnchor(time, price));
    }
    // These tools show fewer rows than they have anchors. A combo with six anchors gives four rows
    // and takes anchors 5 and 6 from the drawing; a freehand stroke has no rows and takes them
    // all. Without this, applying would cut the drawing short.
    if (_drawing->tool() == u"elliott_double_combo" || workspace::isNativeFreehandTool(_drawing->tool())) {
        for (qsizetype i = anchors.size(); i < opened.size(); ++i) {
            anchors.append(opened[i]);
        }
    }
    return anchors;
}

// Checks the inputs one after another and stops at the first refusal, whose sentence is then
// shown. The opened drawing is only read: the accepted values go into a copy at the end, so a
// refusal halfway leaves nothing partly changed.
void NativeDrawingSettings::apply()
{
    using drawing_settings_detail::SettingsRefusal;
    // A further click while the panel is closing must not build a second copy.
    if (_finished) {
        return;
    }
    try {
        const QString& tool = _drawing->tool();
        const QString text = _text->toPlainText();
        // Blanks alone count as no text, but accepted text is saved as typed, with its outer
        // blanks.
        if (drawing_settings_detail::oneOf(tool, {u"text", u"note", u"signpost", u"callout"})
            && text.trimmed().isEmpty()) {
            throw SettingsRefusal{QStringLiteral("Enter the text for this annotation.")};
        }
        const QList<NativeAnchor> anchors = readAnchors();
        if (positionTool()) {
            if (anchors.size() < 3) {
                // Carries no sentence of its own; the catch-all below shows the one for positions,
                // and this text is not displayed.
                throw std::invalid_argument("position plan without three anchors");
            }
            // Refuses SL or TP on the wrong side; the sentence follows below.
            const workspace::NativePositionPlan plan(tool == u"long_position" ? workspace::NativePlanSide::long_
                                                                              : workspace::NativePlanSide::short_,
                                                     anchors[0].price(), anchors[1].price(), anchors[2].price());
            // The plan is built only for the check in its constructor; nothing of it is stored.
            Q_UNUSED(plan);
        }
        const QList<double> levels = drawing_settings_detail::readLevels(_levels->text());
        // Trimmed before the check, so a pasted colour with blanks around it is accepted and saved
        // without them.
        const QString color = _color->text().trimmed();
        if (!drawing_settings_detail::isSixDigitColor(color)) {
            throw SettingsRefusal{QStringLiteral("Use a six-digit color such as #536ac8.")};
        }
        std::optional<double> gannScale;
        // With the automatic scale the hidden input is not read at all, so whatever it holds
        // cannot refuse the Apply.
        if (gannTool() && !_state.automaticGann) {
            gannScale = models::readDecimal(_gannScale->text());
            // The test for a missing value comes first, as the other two read it. Zero and
            // negative scales are refused too.
            if (!gannScale || !std::isfinite(*gannScale) || !(*gannScale > 0)) {
                throw SettingsRefusal{QStringLiteral("Enter a positive price scale per bar.")};
            }
        }
        const QList<double> timeLevels = drawing_settings_detail::readLevels(_timeLevels->text());
        std::optional<NativeVolumeDrawingSettings> volume;
        // A handler of its own, since the general one below would show a less exact sentence. The
        // draft is read for every tool, including those that show no volume inputs.
        try {
            volume = NativeVolumeDrawingSettings::read(_state.volumeDraft);
        } catch (...) {
            throw SettingsRefusal{QStringLiteral("Invalid volume drawing settings")};
        }

        NativeDrawingChanges changes;
        changes.volumeSettings = *volume;
        changes.anchors = anchors;
        // For a legacy drawing this is where the geometry switch takes effect; otherwise the draft
        // still holds the version the drawing came with.
        changes.geometryVersion = _state.geometryVersion;
        changes.text = text;
        changes.color = color;
        changes.lineWidth = _state.width;
        changes.textSize = _state.textSize;
        changes.fillOpacity = _state.opacity;
        changes.levels = levels;
        changes.timeLevels = timeLevels;
        changes.visible = _state.visible;
        changes.locked = _state.locked;
        changes.showLabels = _state.labels;
        changes.dashed = _state.dashed;
        changes.closed = _state.closed;
        changes.arrowStart = _state.arrowStart;
        changes.arrowEnd = _state.arrowEnd;
        changes.extendLeft = _state.extendLeft;
        changes.extendRight = _state.extendRight;
        changes.reverse = _state.reverse;
        changes.showBackground = _state.background;
        changes.showFan = _state.fan;
        changes.showArcs = _state.arcs;
        changes.showRatios = _state.ratios;
        changes.fullCircles = _state.fullCircles;
        changes.showGrid = _state.grid;
        // Set for Gann drawings only, so other tools carry no scale or bar interval in their
        // changes.
        if (gannTool()) {
            changes.gannPricePerBar = gannScale;
            // With the automatic scale the value above is none. This flag says that the stored
            // scale is to go, which a missing value alone would leave open.
            changes.clearGannScale = _state.automaticGann;
            changes.barIntervalSeconds = interval();
        }
        // Still inside the try block: if the copy is refused by an exception, the form stays open
        // and shows a sentence like any other refusal.
        NativeDrawingRef applied = _drawing->copyWith(changes);
        finish(std::move(applied));
        return;
    } catch (const drawing_settings_detail::SettingsRefusal& refusal) {
        _state.errorText = refusal.sentence;
    } catch (...) {
        // Failures without a sentence of their own end here, such as a plan with its stop on the
        // wrong side or a copy that throws.
        _state.errorText =
            positionTool() ? nativePositionSidesSentence : QStringLiteral("Review the drawing values and levels.");
    }
    // Reached after a refusal only, as success returns above. It shows the sentence, and the
    // inputs keep what was typed so that it can be corrected.
    render();
}

// The single way out for Cancel, the close button and Apply. A null result means that nothing was
// applied.
void NativeDrawingSettings::finish(Result result)
{
    if (_finished) {
        return;
    }
    // Set before the callback runs, so a second call made while the panel is closing returns at
    // once and the result is reported a single time.
    _finished = true;
    if (_onClose) {
        try {
            // An exception must not travel on from here: the call comes from a button's signal,
            // and Qt does not support exceptions passing through its signal delivery. Within
            // `apply` it would also be mistaken for a refused value. It is logged, and the form
            // stays finished.
            _onClose(std::move(result));
        } catch (const std::exception& failure) {
            qWarning("The drawing settings failed to close: %s", failure.what());
        }
    }
}

} // namespace velk::ui

#include "moc_native_drawing_settings.cpp"
