/*
 * Edits volume profile settings through a draft that stays separate from the settings passed in.
 * The constructor fills the draft, builds the controls and then renders, in that order, because
 * render reads the draft and touches every control. Controls write into the draft; all but the
 * text fields then render again, so labels and visibility follow. Apply checks the draft, builds
 * new settings from it and finishes, while Cancel finishes with nothing. The builder turns that
 * result into the panel's close value, which the coroutine unpacks for its caller.
 */
#include "workspace/ui/chart_panels/native_profile_settings_panel.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/shell/workspace_navigation.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>

namespace velk::ui {

using workspace::NativeChartTimeRange;
using workspace::NativeProfileAppearance;
using workspace::NativeProfileAppearanceFields;
using workspace::NativeProfileDisplay;
using workspace::NativeProfileLineStyle;
using workspace::NativeProfilePlacement;
using workspace::NativeProfileRangeMode;
using workspace::NativeProfileSettings;
using workspace::NativeProfileSettingsFields;

// The row limits named here are repeated as numbers in apply, so the two must change together.
const QString nativeProfileSettingsFailure = QStringLiteral(
    "Use 1\u2013500 rows, value area above 0 and at most 100%, valid UTC dates ending Z, and #RRGGBB colors.");

namespace {

// Steps of the continuous sliders: fine enough that every position reads as a
// value of its own.
constexpr int profileSliderSteps = 1000;

// Any refusal of Apply; the panel shows its one sentence for all of them.
struct ProfileApplyRefused {};

// The order is kept, because the combo boxes built from these lists turn an index straight into an
// enum value.
QStringList profileNames(std::span<const QStringView> names)
{
    QStringList list;
    for (const QStringView name : names) {
        list.append(name.toString());
    }
    return list;
}

// Blank text means no colour of its own, which is different from an empty colour string.
// Surrounding spaces are dropped, so " #112233 " gives "#112233"; the format is not checked here.
std::optional<QString> profileColor(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace

NativeProfileSettingsPanel::NativeProfileSettingsPanel(NativeProfileSettings settings, NativeChartTimeRange bounds,
                                                       std::function<void(Result)> onClose, QWidget* parent)
    : QWidget(parent)
    , _bounds(bounds)
    , _onClose(std::move(onClose))
{
    // The theme's colours, whatever style sheets the panel carries.
    setPalette(themeOf(parent).palette);
    // The draft is filled from the settings and from the bounds, which the initializer list has
    // already stored.
    reset(settings);
    build();
    render();
    applyNativePanelPalette(this);
}

NativeProfileSettingsPanel::~NativeProfileSettingsPanel() = default;

VelkPanelBuilder NativeProfileSettingsPanel::builder(NativeProfileSettings settings, NativeChartTimeRange bounds)
{
    // Settings and bounds are captured by value, since the panel may call this after the caller's
    // copies are gone.
    return [settings, bounds](VelkPanel& panel) -> QWidget* {
        // The weak pointer lets a late result be dropped instead of reaching a destroyed panel.
        QPointer<VelkPanel> target(&panel);
        return new NativeProfileSettingsPanel(
            settings, bounds,
            [target](Result result) {
                if (!target) {
                    return;
                }
                if (result) {
                    // The whole optional is wrapped, not the settings inside it, so the type
                    // matches the one the coroutine asks for.
                    target->closeWith(QVariant::fromValue(result));
                } else {
                    target->done(QDialog::Rejected);
                }
            },
            &panel);
    };
}

QCoro::Task<NativeProfileSettingsPanel::Result>
showNativeProfileSettingsPanel(QWidget* context, NativeProfileSettings settings, NativeChartTimeRange bounds)
{
    VelkPanelOptions options;
    options.isScrollControlled = true;
    options.useSafeArea = true;
    const std::optional<QVariant> value =
        co_await showVelkPanel(context, NativeProfileSettingsPanel::builder(settings, bounds), options);
    // A panel closed without a value and a value of another type both count as no change.
    if (!value || !value->canConvert<NativeProfileSettingsPanel::Result>()) {
        co_return std::nullopt;
    }
    co_return value->value<NativeProfileSettingsPanel::Result>();
}

QString NativeProfileSettingsPanel::stamp(qint64 seconds)
{
    // The input is whole seconds, so the fraction is always written as zeros: 0 becomes
    // 1970-01-01T00:00:00.000Z.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
        + QStringLiteral(".000Z");
}

QSize NativeProfileSettingsPanel::sizeHint() const
{
    const QScreen* shown = screen();
    // 900 stands in when the widget has no screen. A 768 pixel height gives 704, while 1080 is
    // capped at 760 and very low screens still get 220.
    const int screenHeight = shown ? shown->availableGeometry().height() : 900;
    // Inside the desktop dialog the dialog's own size wins over this.
    return {480, std::clamp(screenHeight - 64, 220, 760)};
}

// The edit state -----------------------------------------------------------------

void NativeProfileSettingsPanel::reset(const NativeProfileSettings& settings)
{
    // Every field of the draft is overwritten, so this serves both the first fill and the Reset
    // button. It changes no control; the caller must render afterwards.
    const NativeProfileAppearance& look = settings.appearance();
    _edit.rows = QString::number(settings.rowCount());
    // The draft holds the value area as a percentage, so 0.7 is shown as 70, and apply divides by
    // 100 again.
    _edit.valueArea = models::numberText(settings.valueArea() * 100);
    // A stored time of 0 means that none was set, and the matching end of the bounds is offered
    // instead.
    _edit.start = stamp(settings.fixedStart() == 0 ? _bounds.start() : settings.fixedStart());
    _edit.end = stamp(settings.fixedEnd() == 0 ? _bounds.end() : settings.fixedEnd());
    // An absent colour becomes empty text, which profileColor turns back into an absent one on
    // Apply.
    _edit.upColor = look.upColor().value_or(QString());
    _edit.downColor = look.downColor().value_or(QString());
    _edit.levelColor = look.levelColor().value_or(QString());
    _edit.mode = settings.mode();
    _edit.placement = look.placement();
    _edit.display = look.display();
    _edit.lineStyle = look.lineStyle();
    _edit.width = look.widthFraction();
    _edit.opacity = look.opacity();
    _edit.lineWidth = look.lineWidth();
    _edit.showPoc = look.showPoc();
    _edit.showValueArea = look.showValueArea();
    _edit.showLabels = look.showLabels();
    _edit.error.reset();
}

void NativeProfileSettingsPanel::apply()
{
    // The parsing and the settings' construction share one try block, so a refusal from any of
    // them ends in the same sentence and leaves the draft as typed.
    try {
        const std::optional<qint64> rows = models::readWhole(_edit.rows);
        // Unreadable text and numbers outside the range are refused alike: 1 and 500 pass, 0 and
        // 501 do not.
        if (!rows || *rows < 1 || *rows > 500) {
            throw ProfileApplyRefused{};
        }
        const std::optional<double> percent = models::readDecimal(_edit.valueArea);
        // A value area of 0 % holds no volume: the sentence asks for more.
        if (!percent || !std::isfinite(*percent) || !(*percent > 0)) {
            throw ProfileApplyRefused{};
        }
        // For a visible range the bounds are stored as the fixed times and the two date texts are
        // not parsed, so a bad date in the hidden fields cannot block Apply.
        qint64 start = _bounds.start();
        qint64 end = _bounds.end();
        if (_edit.mode == NativeProfileRangeMode::fixed) {
            start = workspace::parseNativeProfileUtc(_edit.start);
            end = workspace::parseNativeProfileUtc(_edit.end);
        }
        NativeProfileAppearanceFields look;
        look.placement = _edit.placement;
        look.display = _edit.display;
        look.widthFraction = _edit.width;
        look.opacity = _edit.opacity;
        look.upColor = profileColor(_edit.upColor);
        look.downColor = profileColor(_edit.downColor);
        look.levelColor = profileColor(_edit.levelColor);
        look.showPoc = _edit.showPoc;
        look.showValueArea = _edit.showValueArea;
        look.showLabels = _edit.showLabels;
        look.lineStyle = _edit.lineStyle;
        look.lineWidth = _edit.lineWidth;
        NativeProfileSettingsFields fields;
        fields.mode = _edit.mode;
        // The narrowing is harmless because the rows were limited to 500 above.
        fields.rowCount = int(*rows);
        fields.valueArea = *percent / 100;
        fields.fixedStart = start;
        fields.fixedEnd = end;
        fields.appearance = NativeProfileAppearance(look);
        NativeProfileSettings applied(fields);
        // Finishing may close the panel, so the method returns without rendering again.
        finish(std::move(applied));
        return;
    } catch (...) {
        _edit.error = nativeProfileSettingsFailure;
    }
    render();
}

void NativeProfileSettingsPanel::finish(Result result)
{
    // Only the first result counts; later calls are ignored.
    if (_finished) {
        return;
    }
    // The flag is set before the callback runs, so a close that leads back here cannot report
    // twice.
    _finished = true;
    if (_onClose) {
        try {
            // A standard exception from the callback is logged and goes no further, so it is not
            // mistaken by apply for bad input.
            _onClose(std::move(result));
        } catch (const std::exception& failure) {
            qWarning("The volume profile settings failed to close: %s", failure.what());
        }
    }
}

// The view ----------------------------------------------------------------------

QComboBox* NativeProfileSettingsPanel::choice(const QString& label, const QStringList& options,
                                              std::function<void(int)> onPick)
{
    _list->addWidget(nativePanelLabel(label, TextRole::labelLarge, _listBody));
    auto* box = new QComboBox(_listBody);
    box->addItems(options);
    box->setAccessibleName(label);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The activated signal comes from the user's pick and not from setCurrentIndex, so the render
    // inside this handler does not call it again.
    connect(box, &QComboBox::activated, this, [this, box, onPick = std::move(onPick)](int index) {
        if (index < 0 || box->itemText(index).isEmpty()) {
            return;
        }
        onPick(index);
        render();
    });
    _list->addWidget(box);
    return box;
}

QLineEdit* NativeProfileSettingsPanel::textField(const QString& label, QString Edit::*text, QWidget* parent)
{
    // The parent must already have a vertical box layout, as the cast is unchecked; each group in
    // build sets one before adding its fields.
    auto* layout = static_cast<QVBoxLayout*>(parent->layout());
    layout->addWidget(nativePanelLabel(label, TextRole::labelLarge, parent));
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(label);
    // Editing changes only the field's own text; the error line stays.
    connect(field, &QLineEdit::textEdited, this, [this, text](const QString& typed) { _edit.*text = typed; });
    layout->addWidget(field);
    return field;
}

void NativeProfileSettingsPanel::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(10);

    _title = nativePanelLabel(QStringLiteral("Volume profile settings"), TextRole::titleLarge, this);
    column->addWidget(_title);
    _subtitle = nativePanelLabel(QStringLiteral("Chart analysis only \u00b7 no order action"), TextRole::bodySmall, this);
    column->addWidget(_subtitle);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The body has no parent yet; the scroll area takes ownership when it is set as its widget
    // below.
    _listBody = new QWidget;
    _list = new QVBoxLayout(_listBody);
    _list->setContentsMargins(0, 0, 6, 0);
    _list->setSpacing(8);

    // The index is cast to the enum, so the order of these texts must match the order of its
    // values. The same holds for the other choices below.
    _range = choice(QStringLiteral("Range"), {QStringLiteral("Visible range"), QStringLiteral("Fixed range")},
                    [this](int index) { _edit.mode = NativeProfileRangeMode(index); });
    // The two date fields share one container, so that render can show or hide them together with
    // their labels.
    _fixedRange = new QWidget(_listBody);
    auto* fixed = new QVBoxLayout(_fixedRange);
    fixed->setContentsMargins(0, 0, 0, 0);
    fixed->setSpacing(8);
    _start = textField(QStringLiteral("Start (UTC)"), &Edit::start, _fixedRange);
    _end = textField(QStringLiteral("End (UTC)"), &Edit::end, _fixedRange);
    _list->addWidget(_fixedRange);

    auto* numbers = new QWidget(_listBody);
    auto* numberColumn = new QVBoxLayout(numbers);
    numberColumn->setContentsMargins(0, 0, 0, 0);
    numberColumn->setSpacing(8);
    _rows = textField(QStringLiteral("Rows"), &Edit::rows, numbers);
    _valueArea = textField(QStringLiteral("Value area %"), &Edit::valueArea, numbers);
    for (QLineEdit* field : {_rows, _valueArea}) {
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    _list->addWidget(numbers);

    _display = choice(QStringLiteral("Display"),
                      {QStringLiteral("Up / down"), QStringLiteral("Total"), QStringLiteral("Estimated delta")},
                      [this](int index) { _edit.display = NativeProfileDisplay(index); });
    _placement = choice(QStringLiteral("Placement"), profileNames(workspace::nativeProfilePlacementNames),
                        [this](int index) { _edit.placement = NativeProfilePlacement(index); });

    // The label is passed by reference because the helper creates it and stores it in the member
    // that render later fills with the current value.
    const auto slider = [this](QLabel*& label, double minimum, double maximum, const QString& name,
                               std::function<void(double)> onChanged) {
        label = nativePanelLabel(QString(), TextRole::labelLarge, _listBody);
        _list->addWidget(label);
        NativeDrawingSliderOptions options;
        // The range is cut into 1000 parts, so the width slider, from 0.05 to 0.6, moves in steps
        // of 0.00055.
        options.divisions = profileSliderSteps;
        options.minimum = minimum;
        options.maximum = maximum;
        options.accessibleLabel = name;
        // The draft is updated before rendering, so the label above the slider shows the new value
        // while it is dragged.
        options.onChanged = [this, onChanged = std::move(onChanged)](double value) {
            onChanged(value);
            render();
        };
        auto* control = new NativeDrawingSlider(std::move(options), _listBody);
        _list->addWidget(control);
        return control;
    };
    // Width and opacity are kept as fractions; their labels show them as percentages, here 5% to
    // 60%.
    _widthSlider = slider(_widthLabel, 0.05, 0.6, QStringLiteral("Width"), [this](double value) { _edit.width = value; });
    _opacitySlider =
        slider(_opacityLabel, 0, 1, QStringLiteral("Opacity"), [this](double value) { _edit.opacity = value; });

    auto* colors = new QWidget(_listBody);
    auto* colorColumn = new QVBoxLayout(colors);
    colorColumn->setContentsMargins(0, 0, 0, 0);
    colorColumn->setSpacing(8);
    _upColor = textField(QStringLiteral("Up / positive color (optional)"), &Edit::upColor, colors);
    _downColor = textField(QStringLiteral("Down / negative color (optional)"), &Edit::downColor, colors);
    _levelColor = textField(QStringLiteral("Level color (optional)"), &Edit::levelColor, colors);
    _list->addWidget(colors);
    auto* note = nativePanelLabel(QStringLiteral("Leave colors empty for Quenzar light/dark defaults."),
                                  TextRole::bodySmall, _listBody);
    note->setWordWrap(true);
    _list->addWidget(note);

    _lineStyle = choice(QStringLiteral("Level line style"), profileNames(workspace::nativeProfileLineStyleNames),
                        [this](int index) { _edit.lineStyle = NativeProfileLineStyle(index); });
    // Unlike the two sliders above, this value is shown as it is, with one decimal.
    _levelWidthSlider = slider(_levelWidthLabel, 0.5, 4, QStringLiteral("Level width"),
                               [this](double value) { _edit.lineWidth = value; });

    _poc = nativePanelSwitch(QStringLiteral("Point of control"), _list, _listBody);
    // Each switch writes its new state to the draft first, because render sets the switch from the
    // draft and would otherwise turn it back.
    connect(_poc, &ToggleSwitch::clicked, this, [this](bool on) {
        _edit.showPoc = on;
        render();
    });
    _valueAreaLevels = nativePanelSwitch(QStringLiteral("Value area levels"), _list, _listBody);
    connect(_valueAreaLevels, &ToggleSwitch::clicked, this, [this](bool on) {
        _edit.showValueArea = on;
        render();
    });
    _labels = nativePanelSwitch(QStringLiteral("Level labels"), _list, _listBody);
    connect(_labels, &ToggleSwitch::clicked, this, [this](bool on) {
        _edit.showLabels = on;
        render();
    });
    _list->addStretch(1);
    // The body is handed over only once its layout is filled, so the scroll area takes its size
    // from the finished content.
    scroll->setWidget(_listBody);
    column->addWidget(scroll, 1);

    _errorLine = nativePanelErrorLine(this);
    column->addWidget(_errorLine);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _resetButton = new QPushButton(QStringLiteral("Reset"), this);
    connect(_resetButton, &QPushButton::clicked, this, [this] {
        // Default settings replace the draft and clear the error, but the panel stays open and
        // nothing is reported until Apply.
        reset(NativeProfileSettings());
        render();
    });
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // The draft is simply dropped; the empty result makes the builder's callback reject the panel.
    connect(_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    _applyButton = new QPushButton(QStringLiteral("Apply"), this);
    setButtonKind(_applyButton, ButtonKind::filled);
    _applyButton->setDefault(true);
    connect(_applyButton, &QPushButton::clicked, this, [this] { apply(); });
    for (QPushButton* button : {_resetButton, _cancel, _applyButton}) {
        // Equal widths whatever the texts.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // A button is at least 44 pixels high and grows when its own hint asks for more.
        button->setFixedHeight(std::max(44, button->sizeHint().height()));
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);
}

void NativeProfileSettingsPanel::render()
{
    // Text is written only when it differs, because setText moves the caret to the end and would
    // disturb a field being edited.
    const auto showText = [](QLineEdit* field, const QString& text) {
        if (field->text() != text) {
            const QSignalBlocker quiet(field);
            field->setText(text);
        }
    };
    const auto showChoice = [](QComboBox* box, int index) {
        // Signals are blocked so that showing the draft is not taken for a new pick.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    };
    showChoice(_range, int(_edit.mode));
    // Hidden date texts stay in the draft and return when the fixed range is picked again.
    _fixedRange->setVisible(_edit.mode == NativeProfileRangeMode::fixed);
    showText(_start, _edit.start);
    showText(_end, _edit.end);
    showText(_rows, _edit.rows);
    showText(_valueArea, _edit.valueArea);
    showChoice(_display, int(_edit.display));
    showChoice(_placement, int(_edit.placement));
    // The label is rounded to a whole percent while the draft keeps the exact value: 0.125 shows
    // as 13%.
    _widthLabel->setText(QStringLiteral("Width %1%").arg(std::lround(_edit.width * 100)));
    _widthSlider->setValue(_edit.width);
    _opacityLabel->setText(QStringLiteral("Opacity %1%").arg(std::lround(_edit.opacity * 100)));
    _opacitySlider->setValue(_edit.opacity);
    showText(_upColor, _edit.upColor);
    showText(_downColor, _edit.downColor);
    showText(_levelColor, _edit.levelColor);
    showChoice(_lineStyle, int(_edit.lineStyle));
    // One decimal is shown, so neighbouring slider positions can share a label although their
    // stored widths differ.
    _levelWidthLabel->setText(QStringLiteral("Level width ") + QString::number(_edit.lineWidth, 'f', 1));
    _levelWidthSlider->setValue(_edit.lineWidth);
    _poc->setChecked(_edit.showPoc);
    _valueAreaLevels->setChecked(_edit.showValueArea);
    _labels->setChecked(_edit.showLabels);
    // The error is passed on whether set or not, so a message cleared by reset also leaves the
    // line.
    showNativePanelError(_errorLine, _edit.error);
}

} // namespace velk::ui

#include "moc_native_profile_settings_panel.cpp"
