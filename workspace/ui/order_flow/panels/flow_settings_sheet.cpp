/*
 * Fills a bottom sheet with rows of controls that edit the controller's FlowSettings in place.
 * buildFlowSettings drives one SettingsBuild from top to bottom, so the order of its calls is the
 * order on screen, and the editing handlers carry a copy of its SettingsTarget. An edit writes a
 * field or runs a controller operation, and then a whole new body is built from the settings, so
 * no row has to update its neighbours. Sliders differ: they write on every movement and cause the
 * refill only when the knob is released.
 */
#include "workspace/ui/order_flow/panels/flow_settings_sheet.h"

#include "workspace/core/order_flow/controller.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/overlays/bottom_sheet.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/order_flow/panels/flow_level_panels.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velk::order_flow {

namespace {

// QSlider counts in whole numbers, so a range is cut into this many steps. For 0.1 to 3.0 one step
// is 0.0029, and for 8 to 32 it is 0.024.
constexpr int settingsSliderSteps = 1000;

// A round swatch of a palette's buy colour, ringed while it is the one in force.
class SettingsSwatch final : public QAbstractButton {
public:
    // The ring is fixed for the life of the swatch. A newly picked palette shows because the
    // refill creates new swatches, not because this one changes.
    SettingsSwatch(const QColor& colour, bool ringed, QWidget* parent)
        : QAbstractButton(parent), _colour(colour), _ringed(ringed)
    {
        setFixedSize(28, 28);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Repeats the state as a dynamic property, where it can be read from outside the class;
        // painting uses the field.
        setProperty("ringed", ringed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_colour);
        painter.drawEllipse(QRectF(rect()));
        const ui::VelkTheme& theme = ui::themeOf(this);
        // Being in force wins over having focus: a swatch that is both gets the ink ring, and the
        // primary colour marks one that has focus only.
        if (_ringed || hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(_ringed ? theme.ink() : theme.scheme.primary, 3));
            // A pen is centred on its path, so half of its 3 px would fall outside. Moving the
            // path in by 1.5 gives a 25 px circle whose stroke ends exactly at the 28 px edge.
            painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }

private:
    QColor _colour;
    bool _ringed;
};

// The sheet and controller an edit goes to, and the one common step.
struct SettingsTarget {
    // Copies of this struct live in signal handlers, so both pointers are guarded and turn null
    // when their object is destroyed, whichever goes first.
    QPointer<ui::VelkBottomSheet> sheet;
    QPointer<OrderFlowController> controller;

    // Fills the sheet again from the settings (the old body goes once its
    // signals have returned).
    void rebuild() const
    {
        // The new body is read entirely from the settings, so a value must be stored before this
        // is called. Without a sheet the edit stays stored and nothing is drawn.
        if (sheet && controller) {
            sheet->setContent(buildFlowSettings(sheet, controller));
        }
    }
    // Store, tell the controller, fill the sheet again.
    void change(const std::function<void(FlowSettings&)>& store, bool query) const
    {
        if (!controller) {
            return;
        }
        // The order matters: the value has to be in the settings before the controller announces
        // it, and the refill comes last so that the rows show the state after the announcement.
        store(controller->settings);
        // The flag follows the setting: the heatmap grouping passes true, for instance, while the
        // palette passes false.
        controller->markChanged(query);
        rebuild();
    }
    // For a control whose operation notifies by itself: then only the refill.
    void operation(const std::function<void(OrderFlowController&)>& run) const
    {
        if (!controller) {
            return;
        }
        // No markChanged here, since it would announce the same edit a second time. The refill
        // still belongs here, because the operation may have altered settings shown in other rows.
        run(*controller);
        rebuild();
    }
};

// The sheet being filled: its rows, in order, in one column.
class SettingsBuild {
public:
    // The body is a child of the sheet from the start, so it has an owner before setContent
    // receives it. _column is created on _body and therefore has to be declared after it.
    SettingsBuild(ui::VelkBottomSheet* sheet, OrderFlowController* controller)
        : target{sheet, controller}, _sheet(sheet), _controller(controller), _body(new QWidget(sheet)),
          _column(new QVBoxLayout(_body))
    {
        _body->setObjectName(QStringLiteral("flow-settings"));
        _column->setContentsMargins(24, 4, 24, 24);
        _column->setSpacing(6);
    }

    // The builder is a local of buildFlowSettings and is gone before the user can touch a control.
    // Handlers must copy this target and never capture the builder itself.
    const SettingsTarget target;
    QWidget* body() const { return _body; }
    // Dereferences the controller without a test, so a builder needs a controller that is not
    // null. openFlowSettingsSheet and SettingsTarget::rebuild both check before they build.
    FlowSettings& settings() const { return _controller->settings; }

    void text(const QString& text, ui::TextRole role, const QString& key = {})
    {
        QLabel* label = ui::plainLabel(text, _body);
        // Without a key the object name is simply empty, as for the line below the sheet's title.
        label->setObjectName(key);
        label->setWordWrap(true);
        ui::setTextRole(label, role);
        _column->addWidget(label);
    }

    void section(const QString& title)
    {
        _column->addSpacing(14);
        QLabel* label = ui::plainLabel(title.toUpper(), _body);
        QFont font = flowFont(10, 600);
        // Absolute spacing is in pixels, so each capital gets 0.8 px more whatever the font size.
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        label->setFont(font);
        ui::setTextColour(label, ui::themeOf(_sheet).muted());
        label->setObjectName(QStringLiteral("flow-settings-section"));
        _column->addWidget(label);
        _column->addSpacing(2);
    }

    // A dense row: title (and subtitle) on the left, `control` on the right.
    void row(const QString& title, const QString& subtitle, QWidget* control)
    {
        auto* line = new QWidget(_body);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(12);
        auto* texts = new QWidget(line);
        auto* column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        QLabel* name = ui::plainLabel(title, texts);
        name->setObjectName(QStringLiteral("title"));
        ui::setTextRole(name, ui::TextRole::bodyMedium);
        column->addWidget(name);
        // An empty subtitle adds no label at all, so such a row is only as high as its title or
        // its control.
        if (!subtitle.isEmpty()) {
            QLabel* more = ui::plainLabel(subtitle, texts);
            more->setWordWrap(true);
            ui::setTextRole(more, ui::TextRole::bodySmall);
            column->addWidget(more);
        }
        // The stretch of 1 gives all spare width to the texts, which pushes the control to the
        // right edge and leaves it at its own width.
        layout->addWidget(texts, 1);
        // The control arrives with another parent, such as the body. From here the line owns it
        // and deletes it together with the row.
        control->setParent(line);
        layout->addWidget(control, 0, Qt::AlignVCenter);
        _column->addWidget(line);
    }

    // A choice row; `pick` gets the chosen entry's value.
    void choice(const QString& title, const QString& subtitle, const QString& key,
                const QList<QPair<QVariant, QString>>& offered, const QVariant& current, const QString& currentLabel,
                std::function<void(const QVariant&)> pick)
    {
        auto* box = new QComboBox(_body);
        box->setObjectName(key);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Makes sure the current value is among the entries, so that the findData below has
        // something to find even for a value the sheet does not offer.
        const QList<QPair<QVariant, QString>> entries = flowChoiceEntries(offered, current, currentLabel);
        for (const auto& [value, label] : entries) {
            box->addItem(label, value);
        }
        box->setCurrentIndex(box->findData(current));
        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // filling the box cannot start an edit. It also fires when the shown entry is picked
        // again, which stores the same value and refills the sheet.
        QObject::connect(box, &QComboBox::activated, box, [box, pick](int index) {
            if (index >= 0) {
                pick(box->itemData(index));
            }
        });
        row(title, subtitle, box);
    }

    // A number choice whose entries read as plain numbers.
    void numbers(const QString& title, const QString& key, const QList<qint64>& offered,
                 qint64 FlowSettings::*member, bool query)
    {
        QList<QPair<QVariant, QString>> entries;
        for (const qint64 value : offered) {
            // The value is held as a qint64, the same type as the current one, so comparing the
            // two variants compares like with like. The label is the bare number.
            entries.append({QVariant(value), QString::number(value)});
        }
        const qint64 current = settings().*member;
        const SettingsTarget to = target;
        choice(title, {}, key, entries, QVariant(current), QString::number(current),
               [to, member, query](const QVariant& value) {
                   const qint64 chosen = value.toLongLong();
                   // The member pointer names the field to write, which lets every number row
                   // share this one handler.
                   to.change([member, chosen](FlowSettings& t) { t.*member = chosen; }, query);
               });
    }

    void slider(const QString& title, const QString& key, double minimum, double maximum, double FlowSettings::*member)
    {
        auto* box = new QWidget(_body);
        box->setObjectName(key);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(0);
        // The title shows the value as stored, even outside the range. A stored 5 on a slider from
        // 0.1 to 3.0 reads as 5.0 while the knob stands at the far end.
        QLabel* name = ui::plainLabel(flowSliderTitle(title, settings().*member), box);
        name->setObjectName(QStringLiteral("title"));
        ui::setTextRole(name, ui::TextRole::bodyMedium);
        column->addWidget(name);
        auto* slider = new QSlider(Qt::Horizontal, box);
        slider->setObjectName(QStringLiteral("slider"));
        slider->setRange(0, settingsSliderSteps);
        const ui::VelkTheme& theme = ui::themeOf(_sheet);
        // The handle is round by arithmetic: margins of -6 px above and below the 4 px groove make
        // it 16 px high, equal to its width, and the radius is half of that. The colours are
        // written with alpha, so translucent theme colours stay so.
        slider->setStyleSheet(
            QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                           "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                           "QSlider::handle:horizontal { background: %2; width: 16px; margin: -6px 0px; "
                           "border-radius: 8px; }"
                           "QSlider::handle:horizontal:focus { border: 2px solid %3; }")
                .arg(theme.hairline().name(QColor::HexArgb), theme.scheme.primary.name(QColor::HexArgb),
                     theme.ink().name(QColor::HexArgb)));
        const double position = flowSliderPosition(settings().*member, minimum, maximum);
        // Maps the range onto the steps, so maximum must be greater than minimum. Intensity 1.0 in
        // 0.1 to 3.0 gives 0.9 / 2.9 * 1000 = 310.3, so step 310. This happens before the
        // connection below, so placing the knob never writes a clamped or rounded value back to
        // the settings.
        slider->setValue(int(std::lround((position - minimum) / (maximum - minimum) * settingsSliderSteps)));
        column->addWidget(slider);
        const QPointer<OrderFlowController> controller(_controller);
        const SettingsTarget to = target;
        // Every movement is applied at once; the sheet is filled again when
        // the knob is let go, so a drag keeps its slider.
        QObject::connect(slider, &QSlider::valueChanged, name,
                         [controller, member, minimum, maximum, name, title](int step) {
                             if (!controller) {
                                 return;
                             }
                             // The reverse of the mapping above: step 310 gives 0.1 + 2.9 * 0.31 =
                             // 0.999. Rounding to two decimals on the next line turns that into
                             // 1.00, so the small error of the steps is not stored.
                             const double value = minimum + (maximum - minimum) * step / settingsSliderSteps;
                             controller->settings.*member = std::round(value * 100) / 100;
                             controller->markChanged(false);
                             // The label is set by hand because no refill happens while the knob
                             // moves.
                             name->setText(flowSliderTitle(title, controller->settings.*member));
                         });
        // Arrow keys change the value without a release, so they store it without a refill and the
        // slider keeps its focus.
        QObject::connect(slider, &QSlider::sliderReleased, slider, [to] { to.rebuild(); });
        _column->addWidget(box);
    }

    void toggle(const QString& title, const QString& subtitle, const QString& key, bool on,
                std::function<void(FlowSettings&, bool)> store)
    {
        auto* control = new ui::ToggleSwitch(QSize(40, 24), _body);
        control->setObjectName(key);
        control->setCheckable(true);
        // Set before the connection, and clicked is not emitted by setChecked in any case, so
        // showing the stored state does not count as an edit.
        control->setChecked(on);
        control->setFocusPolicy(Qt::StrongFocus);
        const SettingsTarget to = target;
        QObject::connect(control, &QAbstractButton::clicked, control, [to, store](bool now) {
            // The flag is fixed to false here, so this row suits only settings that need no new
            // view from the service.
            to.change([store, now](FlowSettings& t) { store(t, now); }, false);
        });
        row(title, subtitle, control);
    }

    // With the default alignment a widget takes the full width of the column, as the Done button
    // does; the reset button passes AlignLeft and keeps its own width.
    void add(QWidget* widget, Qt::Alignment alignment = {}) { _column->addWidget(widget, 0, alignment); }
    void gap(int height) { _column->addSpacing(height); }

private:
    ui::VelkBottomSheet* _sheet;
    OrderFlowController* _controller;
    QWidget* _body;
    QVBoxLayout* _column;
};

} // namespace

QList<QPair<QVariant, QString>> flowChoiceEntries(const QList<QPair<QVariant, QString>>& offered,
                                                  const QVariant& current, const QString& currentLabel)
{
    // Compares values and not labels, so a listed value keeps the label of its offered entry and
    // currentLabel goes unused.
    const bool listed = std::any_of(offered.begin(), offered.end(), [&](const auto& entry) {
        return entry.first == current;
    });
    if (listed) {
        return offered;
    }
    // With 7 stored and 1, 5, 10 offered the result is 7, 1, 5, 10. The value is added only when
    // it is absent, so it never appears twice.
    QList<QPair<QVariant, QString>> entries{{current, currentLabel}};
    entries.append(offered);
    return entries;
}

double flowSliderPosition(double value, double minimum, double maximum)
{
    // The finite test comes first because clamp would let NaN through to the rounding in the
    // slider row. Infinity also goes to the minimum and not to the maximum: in 0.1 to 3.0 it gives
    // 0.1, while 5 gives 3.0.
    return std::isfinite(value) ? std::clamp(value, minimum, maximum) : minimum;
}

QString flowSliderTitle(const QString& title, double value)
{
    return title + QStringLiteral(" \u00B7 ") + flowFixed(value, 1);
}

QWidget* buildFlowSettings(ui::VelkBottomSheet* sheet, OrderFlowController* controller)
{
    SettingsBuild build(sheet, controller);
    // Used only to read values while the body is built. The handlers reach the settings through
    // their target, which checks that the controller still exists.
    FlowSettings& s = controller->settings;
    build.text(QStringLiteral("Workspace settings"), ui::TextRole::titleLarge, QStringLiteral("flow-settings-title"));
    build.text(QStringLiteral("Saved privately on this device for this Velk member."), ui::TextRole::bodySmall);

    build.section(QStringLiteral("General"));
    // The stored name doubles as its own label, so a style outside the two offered shows as its
    // raw text at the top of the list. The edit goes through operation because the controller
    // applies a style itself.
    build.choice(QStringLiteral("Trading style"), QStringLiteral("Sets the chart timeframe and the sources of strong levels."),
                 QStringLiteral("flow-style"),
                 {{QStringLiteral("Scalping"), QStringLiteral("Scalping \u00B7 5s")},
                  {QStringLiteral("Intraday"), QStringLiteral("Intraday \u00B7 M1")}},
                 s.preset, s.preset, [to = build.target](const QVariant& value) {
                     const QString name = value.toString();
                     to.operation([name](OrderFlowController& c) { c.preset(name); });
                 });
    build.choice(QStringLiteral("Display timezone"), {}, QStringLiteral("flow-timezone"),
                 {{QStringLiteral("local"), QStringLiteral("Cambodia (UTC+7)")}, {QStringLiteral("UTC"), QStringLiteral("UTC")}},
                 s.timezone, s.timezone, [to = build.target](const QVariant& value) {
                     const QString zone = value.toString();
                     to.change([zone](FlowSettings& t) { t.timezone = zone; }, true);
                 });

    build.section(QStringLiteral("Heatmap"));
    build.numbers(QStringLiteral("Heatmap tick grouping"), QStringLiteral("flow-setting-heatGroup"), {1, 2, 5, 10, 20, 50, 100},
                  &FlowSettings::heatGroup, true);
    build.slider(QStringLiteral("Heat intensity"), QStringLiteral("flow-setting-intensity"), 0.1, 3.0,
                 &FlowSettings::intensity);
    build.slider(QStringLiteral("Heat contrast"), QStringLiteral("flow-setting-contrast"), 0.25, 3.0,
                 &FlowSettings::contrast);
    build.slider(QStringLiteral("Hide resting size under (XAU)"), QStringLiteral("flow-setting-minDepth"), 0, 10,
                 &FlowSettings::minDepth);

    build.section(QStringLiteral("Bubbles and large trades"));
    QList<QPair<QVariant, QString>> large;
    // The list is made with the stored value in it, so flowChoiceEntries finds that value and
    // returns the list as it is, without putting a second entry in front.
    for (const double value : flowBubbleLargeEntries(s.bubbleLarge)) {
        large.append({QVariant(value), flowBubbleLargeLabel(value)});
    }
    // The stored value comes last when it is not offered, as the panel lists it.
    build.choice(QStringLiteral("A bubble is large from"), QStringLiteral("Auto reads it from the trades on the chart."),
                 QStringLiteral("flow-setting-bubbleLarge"), large, QVariant(s.bubbleLarge),
                 flowBubbleLargeLabel(s.bubbleLarge), [to = build.target](const QVariant& value) {
                     const double size = value.toDouble();
                     to.operation([size](OrderFlowController& c) { c.setBubbleLarge(size); });
                 });
    // Only the exact word "large" reads as on, and any other stored text shows as off. Switching
    // writes one of the two words, never a bool.
    build.toggle(QStringLiteral("Large bubbles only"), {}, QStringLiteral("flow-setting-bubbleFilter"),
                 s.bubbleFilter == QLatin1String("large"), [](FlowSettings& t, bool on) {
                     t.bubbleFilter = on ? QStringLiteral("large") : QStringLiteral("all");
                 });
    build.slider(QStringLiteral("Hide bubbles under (XAU)"), QStringLiteral("flow-setting-bubbleMinimum"), 0, 5,
                 &FlowSettings::bubbleMinimum);

    build.section(QStringLiteral("Footprint"));
    build.choice(QStringLiteral("Footprint values"), {}, QStringLiteral("flow-setting-numbers"),
                 {{QStringLiteral("bidAsk"), QStringLiteral("Bid \u00D7 ask")},
                  {QStringLiteral("volume"), QStringLiteral("Volume")},
                  {QStringLiteral("delta"), QStringLiteral("Delta")}},
                 s.numbers, s.numbers, [to = build.target](const QVariant& value) {
                     const QString numbers = value.toString();
                     to.change([numbers](FlowSettings& t) { t.numbers = numbers; }, false);
                 });
    // The four number rows from here ask for a new view, while the font and row height sliders
    // after them only announce a change.
    build.numbers(QStringLiteral("Tick grouping"), QStringLiteral("flow-setting-group"), {1, 5, 10, 20, 50, 100, 500, 1000},
                  &FlowSettings::group, true);
    build.numbers(QStringLiteral("Imbalance ratio (100 = 1\u00D7)"), QStringLiteral("flow-setting-ratio"),
                  {100, 200, 300, 400, 600, 1000}, &FlowSettings::ratio, true);
    build.numbers(QStringLiteral("Minimum executed quantity units"), QStringLiteral("flow-setting-minQuantity"),
                  {0, 1, 10, 100, 1000}, &FlowSettings::minQuantity, true);
    build.numbers(QStringLiteral("Consecutive imbalance rows"), QStringLiteral("flow-setting-stack"), {2, 3, 4, 5, 6},
                  &FlowSettings::stack, true);
    build.slider(QStringLiteral("Footprint font"), QStringLiteral("flow-setting-fontSize"), 8, 16,
                 &FlowSettings::fontSize);
    build.slider(QStringLiteral("Minimum row height"), QStringLiteral("flow-setting-rowHeight"), 8, 32,
                 &FlowSettings::rowHeight);

    build.section(QStringLiteral("Profile and depth"));
    build.numbers(QStringLiteral("Value area %"), QStringLiteral("flow-setting-valueArea"), {50, 68, 70, 80, 90, 100},
                  &FlowSettings::valueArea, true);
    build.toggle(QStringLiteral("Split buy/sell profile"), {}, QStringLiteral("flow-setting-split"), s.split,
                 [](FlowSettings& t, bool on) { t.split = on; });
    // Unlike the heatmap's grouping, this one passes false and so asks for no new view.
    build.numbers(QStringLiteral("Depth ladder tick grouping"), QStringLiteral("flow-setting-depthGroup"),
                  {1, 2, 5, 10, 20, 50, 100}, &FlowSettings::depthGroup, false);
    build.toggle(QStringLiteral("Book imbalance line"),
                 QStringLiteral("Which side of the resting order book is heavier, under the chart."),
                 QStringLiteral("flow-setting-imbalance"), s.imbalance, [](FlowSettings& t, bool on) { t.imbalance = on; });

    build.section(QStringLiteral("Colours"));
    auto* swatches = new QWidget(build.body());
    swatches->setObjectName(QStringLiteral("flow-palette"));
    auto* swatchRow = new QHBoxLayout(swatches);
    swatchRow->setContentsMargins(0, 0, 0, 0);
    swatchRow->setSpacing(8);
    int index = 0;
    for (const auto& [buy, sell] : flowPalettes) {
        // Only the buy colour decides the ring, so palettes have to differ in it; a stored colour
        // found in no palette leaves all of them without a ring. The cast keeps the low 32 bits,
        // which hold the ARGB value, and fromRgba keeps its alpha.
        auto* swatch = new SettingsSwatch(QColor::fromRgba(QRgb(quint32(buy))), s.buyColor == buy, swatches);
        // The increment falls between the two names: the object name counts from 0 and the
        // accessible name from 1, so the first swatch is flow-palette-0 and is read out as palette
        // 1.
        swatch->setObjectName(QStringLiteral("flow-palette-%1").arg(index++));
        swatch->setAccessibleName(QStringLiteral("Buy / sell palette %1").arg(index));
        const qint64 buyColour = buy;
        const qint64 sellColour = sell;
        QObject::connect(swatch, &QAbstractButton::clicked, swatch, [to = build.target, buyColour, sellColour] {
            // Both colours are written in one change, so there is one announcement and one refill,
            // and the buy colour of one palette is never announced with the sell colour of
            // another.
            to.change([buyColour, sellColour](FlowSettings& t) {
                t.buyColor = buyColour;
                t.sellColor = sellColour;
            }, false);
        });
        swatchRow->addWidget(swatch);
    }
    build.row(QStringLiteral("Buy / sell palette"), QStringLiteral("Direction also uses columns, arrows and signs."),
              swatches);

    build.gap(14);
    auto* reset = new QPushButton(QStringLiteral("Reset workspace to defaults"), build.body());
    reset->setObjectName(QStringLiteral("flow-settings-reset"));
    reset->setIcon(ui::glyphIcon(flowIcons::restart, ui::themeOf(sheet).scheme.primary));
    ui::setButtonKind(reset, ui::ButtonKind::text);
    // Acts at once, with no question first. The refill then shows whatever values the reset left
    // in the settings.
    QObject::connect(reset, &QPushButton::clicked, reset,
                     [to = build.target] { to.operation([](OrderFlowController& c) { c.reset(); }); });
    build.add(reset, Qt::AlignLeft);
    auto* done = new QPushButton(QStringLiteral("Done"), build.body());
    done->setObjectName(QStringLiteral("flow-settings-done"));
    ui::setButtonKind(done, ui::ButtonKind::filled);
    // Only closes the sheet. There is nothing left to save, since each edit was stored when it was
    // made.
    QObject::connect(done, &QPushButton::clicked, sheet, &QWidget::close);
    build.add(done);
    // The body is not yet on show; the caller has to hand it to setContent.
    return build.body();
}

ui::VelkBottomSheet* openFlowSettingsSheet(QWidget* context, OrderFlowController* controller)
{
    // Without a controller no sheet is created and the caller gets null, so the result has to be
    // tested before use.
    if (!controller) {
        return nullptr;
    }
    ui::VelkBottomSheetOptions options;
    options.key = QStringLiteral("flow-settings-sheet");
    auto* sheet = new ui::VelkBottomSheet(context, options);
    // The sheet has to exist first, because the body is created as its child and takes its theme
    // colours from it.
    sheet->setContent(buildFlowSettings(sheet, controller));
    return sheet;
}

QCoro::Task<> showFlowSettingsSheet(QWidget* context, OrderFlowController* controller)
{
    // Edits arrive through signal connections while this waits, so the task carries no result.
    // Both arguments are used before the first suspension and not after it.
    co_await ui::untilBottomSheetCloses(openFlowSettingsSheet(context, controller));
}

} // namespace velk::order_flow
