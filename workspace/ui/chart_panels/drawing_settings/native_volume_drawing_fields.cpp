/*
 * Builds a column of labelled inputs for one volume drawing tool and keeps them in step with a
 * JSON settings map. The constructor picks a fixed list of fields by tool name, and each field
 * becomes an Item that ties a settings key to its row and widgets. A user edit runs from the
 * widget's signal to report, which updates the map, calls the owner's callback and then calls
 * render. A map from outside enters through setValues and ends in the same render. Since render
 * never writes to text inputs, their text is set once, while the row is built.
 */
#include "workspace/ui/chart_panels/drawing_settings/native_volume_drawing_fields.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/ui/chart_panels/parts/native_drawing_slider.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/theme/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

namespace volume_fields_detail {

using Options = QList<std::pair<QString, QString>>;

// Each pair is the stored value followed by the text shown for it. The three line style choices
// share this list, so a change here reaches all of them.
Options lineStyles()
{
    return {{QStringLiteral("solid"), QStringLiteral("Solid")},
            {QStringLiteral("dotted"), QStringLiteral("Dotted")},
            {QStringLiteral("dashed"), QStringLiteral("Dashed")}};
}

// Anything other than the text "rows", a missing value included, counts as the increment layout.
// The two groups of row fields are therefore never both hidden or both visible.
bool rowsLayout(const Json& values)
{
    return models::isText(models::field(values, "rowLayout"), "rows");
}

// The text an input is first filled with.
QString firstText(const Json& value)
{
    // A string is shown as it stands. report stores number text that could not be parsed as a
    // string, so a map carrying such text fills the input with exactly what was typed.
    if (value.is_string()) {
        return models::qText(value.get_ref<const std::string&>());
    }
    return models::numberText(value).value_or(QString());
}

// A missing or non-numeric opacity counts as 0, so the slider and its caption agree on a value
// even for an empty map.
double opacityOf(const Json& value)
{
    return models::number(value).value_or(0);
}

QString opacityText(const QString& label, const Json& value)
{
    // Rounding matters because the product can fall just short of a whole number: 0.29 * 100 gives
    // 28.999999999999996, which truncation would show as 28% and lround shows as 29%.
    return label + QStringLiteral(" \u00b7 ") + QString::number(std::lround(opacityOf(value) * 100)) + u'%';
}

} // namespace volume_fields_detail

// A value that is not an object is replaced by an empty one, because report later assigns into the
// map by key. The map has to be in place before the fields are built, since add reads it to fill
// text inputs and sliders.
NativeVolumeDrawingFields::NativeVolumeDrawingFields(QString tool, Json values, OnChanged onChanged, QWidget* parent)
    : QWidget(parent)
    , _tool(std::move(tool))
    , _values(values.is_object() ? std::move(values) : Json::object())
    , _onChanged(std::move(onChanged))
{
    // The column must exist before the build methods run, as both add and note append their rows
    // to it.
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    _column->addWidget(makeDivider(this));
    const bool vwap = _tool == u"anchored_vwap";
    _column->addWidget(nativePanelLabel(vwap ? QStringLiteral("Anchored VWAP inputs")
                                             : QStringLiteral("Volume profile inputs"),
                                        TextRole::titleSmall, this));
    // Only this one name selects the VWAP fields; any other tool name gets the profile fields.
    if (vwap) {
        buildVwap();
    } else {
        buildProfile();
    }
    // Building leaves the selected choices, switch states, captions and row visibility unset. The
    // first render fills them in, once every shownWhen condition has been attached.
    render();
}

// The items go before the QWidget base deletes the child widgets. Items only borrow their widget
// pointers and must not delete them.
NativeVolumeDrawingFields::~NativeVolumeDrawingFields() = default;

void NativeVolumeDrawingFields::buildVwap()
{
    add(Kind::choice, QStringLiteral("source"), QStringLiteral("Source"), -1,
        {{QStringLiteral("open"), QStringLiteral("Open")},
         {QStringLiteral("high"), QStringLiteral("High")},
         {QStringLiteral("low"), QStringLiteral("Low")},
         {QStringLiteral("close"), QStringLiteral("Close")},
         {QStringLiteral("volume"), QStringLiteral("Volume")},
         {QStringLiteral("hl2"), QStringLiteral("(High + Low) / 2")},
         {QStringLiteral("hlc3"), QStringLiteral("(High + Low + Close) / 3")},
         {QStringLiteral("ohlc4"), QStringLiteral("(Open + High + Low + Close) / 4")},
         {QStringLiteral("hlcc4"), QStringLiteral("(High + Low + Close + Close) / 4")}});
    add(Kind::choice, QStringLiteral("bandsMode"), QStringLiteral("Bands calculation"), -1,
        {{QStringLiteral("stdev"), QStringLiteral("Standard deviation")},
         {QStringLiteral("percent"), QStringLiteral("Percentage")}});
    // The three rows of a band address the same position in three parallel lists: "Band 1" uses
    // element 0 of bandEnabled, bandMultipliers and bandColors, and "Band 3" uses element 2.
    for (int band = 0; band < 3; ++band) {
        const QString name = QStringLiteral("Band ") + QString::number(band + 1);
        add(Kind::toggle, QStringLiteral("bandEnabled"), name, band);
        add(Kind::number, QStringLiteral("bandMultipliers"), name + QStringLiteral(" multiplier"), band);
        add(Kind::color, QStringLiteral("bandColors"), name + QStringLiteral(" color"), band);
    }
    // One opacity serves all bands, so the element stays at its default of -1 and the key holds a
    // plain number.
    add(Kind::opacity, QStringLiteral("bandOpacity"), QStringLiteral("Band fill opacity"));
    note(QStringLiteral("Starts at the selected candle. Uses the supplied chart-bar source and volume; zero-volume "
                        "candles do not invent weight."));
}

// Rows appear in the order of these calls. Labels are also what input and opacityCaption search
// by, and both return the first match, so two inputs of one tool need different labels.
void NativeVolumeDrawingFields::buildProfile()
{
    using namespace volume_fields_detail;
    add(Kind::choice, QStringLiteral("rowLayout"), QStringLiteral("Rows layout"), -1,
        {{QStringLiteral("rows"), QStringLiteral("Number of rows")},
         {QStringLiteral("ticks"), QStringLiteral("Price increments per row")}});
    // The condition is set through the reference that add returns, after the row has been built.
    // Nothing evaluates it until render.
    add(Kind::wholeNumber, QStringLiteral("rows"), QStringLiteral("Number of rows \u00b7 1\u2013500")).shownWhen =
        rowsLayout;
    // Being the exact negation of rowsLayout, this swaps the two groups of fields as soon as the
    // layout choice changes, because report ends in render.
    const auto byIncrement = [](const Json& values) { return !rowsLayout(values); };
    add(Kind::wholeNumber, QStringLiteral("ticksPerRow"), QStringLiteral("Increments per row")).shownWhen = byIncrement;
    add(Kind::number, QStringLiteral("priceIncrement"), QStringLiteral("Price increment \u00b7 chart analysis only"))
        .shownWhen = byIncrement;
    note(QStringLiteral("This groups analysis rows. It does not set or infer the broker order tick size. Maximum 500 "
                        "rows."),
         byIncrement);
    add(Kind::number, QStringLiteral("valueAreaPercent"), QStringLiteral("Value area \u00b7 %"));
    add(Kind::choice, QStringLiteral("volumeDisplay"), QStringLiteral("Volume display"), -1,
        {{QStringLiteral("total"), QStringLiteral("Total")},
         {QStringLiteral("upDown"), QStringLiteral("Up / Down")},
         {QStringLiteral("delta"), QStringLiteral("Delta (Up \u2212 Down)")}});
    add(Kind::choice, QStringLiteral("placement"), QStringLiteral("Placement"), -1,
        {{QStringLiteral("left"), QStringLiteral("Left")}, {QStringLiteral("right"), QStringLiteral("Right")}});
    add(Kind::number, QStringLiteral("widthPercent"), QStringLiteral("Profile width \u00b7 %"));
    add(Kind::toggle, QStringLiteral("showProfile"), QStringLiteral("Show volume histogram"));
    add(Kind::opacity, QStringLiteral("opacity"), QStringLiteral("Profile opacity"));
    add(Kind::opacity, QStringLiteral("valueAreaOpacity"), QStringLiteral("Value area opacity"));
    add(Kind::color, QStringLiteral("upColor"), QStringLiteral("Up volume color"));
    add(Kind::color, QStringLiteral("downColor"), QStringLiteral("Down volume color"));
    add(Kind::color, QStringLiteral("valueUpColor"), QStringLiteral("Value area up volume color"));
    add(Kind::color, QStringLiteral("valueDownColor"), QStringLiteral("Value area down volume color"));
    add(Kind::toggle, QStringLiteral("showValues"), QStringLiteral("Show row values"));
    add(Kind::number, QStringLiteral("valuesFontSize"), QStringLiteral("Row values font size \u00b7 8\u201348"));
    add(Kind::color, QStringLiteral("valuesColor"), QStringLiteral("Row values color"));
    note(QStringLiteral("Row values appear where the row is tall and wide enough to avoid overlapping text. Show "
                        "labels also controls their visibility."));
    add(Kind::color, QStringLiteral("boxColor"), QStringLiteral("Histogram box color"));
    add(Kind::opacity, QStringLiteral("boxOpacity"), QStringLiteral("Histogram box opacity"));
    add(Kind::toggle, QStringLiteral("showPoc"), QStringLiteral("Point of Control (POC)"));
    add(Kind::color, QStringLiteral("pocColor"), QStringLiteral("POC color"));
    add(Kind::number, QStringLiteral("pocLineWidth"), QStringLiteral("POC line width \u00b7 0.5\u201312"));
    add(Kind::choice, QStringLiteral("pocLineStyle"), QStringLiteral("POC line style"), -1, lineStyles());
    add(Kind::toggle, QStringLiteral("showVah"), QStringLiteral("Value Area High (VAH)"));
    add(Kind::color, QStringLiteral("vahColor"), QStringLiteral("VAH color"));
    add(Kind::number, QStringLiteral("vahLineWidth"), QStringLiteral("VAH line width \u00b7 0.5\u201312"));
    add(Kind::choice, QStringLiteral("vahLineStyle"), QStringLiteral("VAH line style"), -1, lineStyles());
    add(Kind::toggle, QStringLiteral("showVal"), QStringLiteral("Value Area Low (VAL)"));
    add(Kind::color, QStringLiteral("valColor"), QStringLiteral("VAL color"));
    add(Kind::number, QStringLiteral("valLineWidth"), QStringLiteral("VAL line width \u00b7 0.5\u201312"));
    add(Kind::choice, QStringLiteral("valLineStyle"), QStringLiteral("VAL line style"), -1, lineStyles());
    note(QStringLiteral("Estimated volume at price from loaded chart candles, allocated across each candle range. "
                        "Up/down is candle direction, not actual buy/sell order flow. Missing lower-timeframe or tick "
                        "data is not manufactured."));
    if (_tool == u"anchored_volume_profile") {
        note(QStringLiteral("One candle anchor through the latest bar. The histogram stays on the selected edge of the "
                            "viewport as the chart moves."));
    }
}

// Creates the item, builds its row and connects its signal to report. The returned reference
// points at the heap object and not into the vector, so it stays valid when later calls make the
// vector grow.
NativeVolumeDrawingFields::Item& NativeVolumeDrawingFields::add(Kind kind, const QString& key, const QString& label,
                                                                int element,
                                                                QList<std::pair<QString, QString>> options)
{
    using namespace volume_fields_detail;
    _items.push_back(std::make_unique<Item>());
    Item& item = *_items.back();
    // Key and element must be set before the switch below, because the text and opacity cases call
    // current to read their starting value.
    item.kind = kind;
    item.key = key;
    item.element = element;
    item.label = label;
    item.options = std::move(options);
    // The slots run long after this function has returned, so they capture this pointer by value.
    // It stays good as long as the item remains in _items.
    Item* const target = &item;

    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Caption and input share one row widget, so hiding the row in render hides both.
    item.row = row;
    switch (kind) {
    case Kind::choice: {
        column->addWidget(nativePanelLabel(label, TextRole::labelLarge, row));
        item.box = new QComboBox(row);
        // Entries are added in the order of item.options. The slot and render both translate
        // between the two by index, so the box must not be sorted or given extra entries.
        for (const auto& [value, shown] : item.options) {
            item.box->addItem(shown, value);
        }
        item.box->setAccessibleName(label);
        item.box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // QComboBox emits activated only when the user picks an entry, so the setCurrentIndex call
        // in render cannot come back here as a new change.
        connect(item.box, &QComboBox::activated, this, [this, target](int index) {
            if (index >= 0 && index < target->options.size()) {
                report(*target, models::jsonText(target->options[index].first));
            }
        });
        column->addWidget(item.box);
        break;
    }
    case Kind::number:
    case Kind::wholeNumber:
    case Kind::color: {
        // Colour inputs carry the format in their accessible name as well. Looking one up through
        // input needs the full text, for example "POC color · #RRGGBB".
        const QString shown = kind == Kind::color ? label + QStringLiteral(" \u00b7 #RRGGBB") : label;
        column->addWidget(nativePanelLabel(shown, TextRole::labelLarge, row));
        // This is the only place where the text is written. A hidden row is filled too, and shows
        // this text when it later appears.
        item.line = new QLineEdit(firstText(current(item)), row);
        item.line->setAccessibleName(shown);
        if (kind != Kind::color) {
            // This is a hint for input methods and not a validator, so the slot below still has to
            // cope with text that is no number.
            item.line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        }
        // textEdited is emitted for user edits only. Each keystroke is reported, with no wait for
        // the field to lose focus.
        connect(item.line, &QLineEdit::textEdited, this, [this, target](const QString& typed) {
            if (target->kind == Kind::color) {
                report(*target, models::jsonText(typed));
                return;
            }
            if (target->kind == Kind::wholeNumber) {
                if (const std::optional<qint64> whole = models::readWhole(typed)) {
                    report(*target, Json(*whole));
                    return;
                }
            } else if (const std::optional<double> decimal = models::readDecimal(typed)) {
                report(*target, Json(*decimal));
                return;
            }
            // Text that the number readers reject is reported as a string. The map then matches
            // what the input shows instead of keeping the last number that parsed.
            report(*target, models::jsonText(typed));
        });
        column->addWidget(item.line);
        break;
    }
    case Kind::toggle:
        item.toggle = nativePanelSwitch(label, column, row);
        connect(item.toggle, &ToggleSwitch::clicked, this, [this, target](bool on) { report(*target, Json(on)); });
        break;
    case Kind::opacity: {
        // The caption starts empty because its text includes the current percentage, which render
        // writes.
        item.caption = nativePanelLabel(QString(), TextRole::labelLarge, row);
        column->addWidget(item.caption);
        NativeDrawingSliderOptions slider;
        // A hundred divisions across 0 to 1 make a step of 0.01, which is one whole percent in the
        // caption.
        slider.divisions = 100;
        slider.minimum = 0;
        slider.maximum = 1;
        slider.value = opacityOf(current(item));
        slider.accessibleLabel = label;
        slider.onChanged = [this, target](double value) { report(*target, Json(value)); };
        item.slider = new NativeDrawingSlider(std::move(slider), row);
        column->addWidget(item.slider);
        break;
    }
    case Kind::note:
        break;
    }
    _column->addWidget(row);
    return item;
}

// A note has no key and no input; the label itself serves as the row. It is still stored as an
// item so that render can apply shownWhen to it. Without a condition it stays visible.
void NativeVolumeDrawingFields::note(const QString& text, std::function<bool(const Json&)> shownWhen)
{
    _items.push_back(std::make_unique<Item>());
    Item& item = *_items.back();
    item.kind = Kind::note;
    item.label = text;
    item.shownWhen = std::move(shownWhen);
    auto* label = nativePanelLabel(text, TextRole::bodySmall, this);
    label->setWordWrap(true);
    item.row = label;
    _column->addWidget(label);
}

// Reads the item's value afresh from the map. For a band item, a value that is no list, or a list
// too short, gives null: element 2 of a two-entry list is null and not an error.
Json NativeVolumeDrawingFields::current(const Item& item) const
{
    const Json& value = models::field(_values, item.key.toStdString());
    if (item.element < 0) {
        return value;
    }
    if (value.is_array() && std::size_t(item.element) < value.size()) {
        return value[std::size_t(item.element)];
    }
    return nullptr;
}

// Stores an edit, announces it, then redraws. The callback may call setValues, in which case the
// final render shows the owner's map and not the edit. It must leave this widget alive, as render
// runs after it returns.
void NativeVolumeDrawingFields::report(const Item& item, Json value)
{
    Json reported = std::move(value);
    if (item.element >= 0) {
        // The band keys hold three parallel lists: the whole list goes back
        // with one element replaced.
        const Json& stored = models::field(_values, item.key.toStdString());
        Json list = stored.is_array() ? stored : Json::array();
        // Missing positions are padded with null so the element lands in its own place. With
        // [true] stored, an edit of element 2 grows the list to three entries and gives [true,
        // null, new value].
        while (list.size() <= std::size_t(item.element)) {
            list.push_back(nullptr);
        }
        list[std::size_t(item.element)] = std::move(reported);
        reported = std::move(list);
    }
    // The panel usually answers with setValues; until it does, the block shows
    // the change itself.
    _values[item.key.toStdString()] = reported;
    if (_onChanged) {
        // The call runs on a local copy and passes a local value, so neither changes underneath
        // the callback if it replaces the map through setValues.
        const OnChanged call = _onChanged;
        call(item.key, reported);
    }
    render();
}

// Does not call _onChanged, so an owner can answer a reported change with a new map without
// starting a loop.
void NativeVolumeDrawingFields::setValues(Json values)
{
    _values = values.is_object() ? std::move(values) : Json::object();
    render();
}

// Brings every item in line with _values and can be repeated freely. It runs over all items, since
// one changed value may show or hide other rows.
void NativeVolumeDrawingFields::render()
{
    using namespace volume_fields_detail;
    for (const std::unique_ptr<Item>& held : _items) {
        Item& item = *held;
        // An empty shownWhen means the row is always shown.
        item.row->setHidden(item.shownWhen && !item.shownWhen(_values));
        const Json value = current(item);
        switch (item.kind) {
        case Kind::choice: {
            // A value that matches no option leaves the box without a selection, so it does not
            // suggest a setting that the map does not hold.
            int index = -1;
            for (int i = 0; i < item.options.size(); ++i) {
                if (value.is_string() && models::qText(value.get_ref<const std::string&>()) == item.options[i].first) {
                    index = i;
                }
            }
            // Keeps the box from signalling an index change that came from the map and not from
            // the user.
            const QSignalBlocker quiet(item.box);
            item.box->setCurrentIndex(index);
            break;
        }
        case Kind::toggle:
            // Only a JSON true switches it on; missing, null or numeric values read as off. The
            // type is tested first so that get<bool> is called on a boolean only.
            item.toggle->setChecked(value.is_boolean() && value.get<bool>());
            break;
        case Kind::opacity:
            item.caption->setText(opacityText(item.label, value));
            item.slider->setValue(opacityOf(value));
            break;
        // Text inputs are skipped on purpose: report calls render on each keystroke, and rewriting
        // the text then would disturb half-typed input and the cursor.
        default:
            break;
        }
    }
}

QWidget* NativeVolumeDrawingFields::input(const QString& label) const
{
    for (const std::unique_ptr<Item>& item : _items) {
        if (item->box && item->box->accessibleName() == label) {
            return item->box;
        }
        if (item->line && item->line->accessibleName() == label) {
            return item->line;
        }
        if (item->toggle && item->toggle->accessibleName() == label) {
            return item->toggle;
        }
        // The slider is matched by the item's label, and the inner QSlider is returned instead of
        // the wrapper. Hidden rows are found as well, since visibility is not checked.
        if (item->slider && item->label == label) {
            return item->slider->slider();
        }
    }
    return nullptr;
}

QLabel* NativeVolumeDrawingFields::opacityCaption(const QString& label) const
{
    // The search uses the stored label because the caption's own text changes with the percentage.
    for (const std::unique_ptr<Item>& item : _items) {
        if (item->kind == Kind::opacity && item->label == label) {
            return item->caption;
        }
    }
    return nullptr;
}

} // namespace velk::ui

#include "moc_native_volume_drawing_fields.cpp"
