/*
 * Shows the chart's appearance settings as four tabs of rows and hands back the edited appearance,
 * or an empty result when cancelled. Static tables describe the rows; rebuildTab turns the current
 * tab's table into fresh widgets and leaves out rows whose condition the draft does not meet.
 * Switches, choices and numbers are written into a JSON copy of the draft and read back as a
 * complete appearance, so a refused edit leaves the draft as it was. An accepted edit becomes the
 * draft and is previewed to the opener. Typed number texts are kept beside the draft until they
 * are accepted or checked by Apply. Once finish or dismissed has cleared _open, late picker
 * results are dropped.
 */
#include "workspace/ui/chart_panels/native_chart_settings.h"

#include "workspace/core/models/number_input.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/chart_panels/native_chart_color_picker.h"
#include "workspace/ui/chart_panels/native_chart_timezone_picker.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>

namespace velk::ui {

using workspace::ChartError;
using workspace::NativeChartAppearance;
using workspace::NativeChartColor;
using workspace::NativeChartSetting;
using workspace::NativeCompanyVisibility;

namespace {

// The kinds of control of the tables below.
enum class SettingsControl { section, toggle, choice, number, swatch, line, candlePair, timezone, ratioLock, company };

// The option sets of choice fields.
enum SettingsOptions {
    // The default for rows that are not choices; settingsOptions answers it with an empty list.
    settingsNoOptions,
    settingsVisibility,
    settingsLineStyle,
    settingsLineWidth,
    settingsPrecision,
    settingsTitleFormat,
    settingsPlacement,
    settingsValueDisplay,
    settingsTimeHours,
    settingsDateFormat,
    settingsTheme,
    settingsGrid,
    settingsTextSize,
    settingsRightMarginMode,
    settingsWheel,
};

// When a row shows.
enum class SettingsShown {
    always,
    title,
    priceLine,
    ratioLocked,
    gradientOff,
    gradientOn,
    verticalGrid,
    horizontalGrid,
    sessionBreaks,
    crosshair,
    // Met when at least one of the three watermark parts is switched on, since they share one
    // colour.
    watermark,
};

// The key goes into the draft when the option is picked; the label is display text only.
struct SettingsOption {
    QString key;
    QString label;
};

// A missing key or a value that is not a boolean counts as off instead of throwing, so a condition
// on it simply fails. For gradientOff, which negates the flag, the same case shows the plain
// background row.
bool settingsFlag(const Json& draft, const char* key)
{
    const auto found = draft.find(key);
    return found != draft.end() && found->is_boolean() && found->get<bool>();
}

// Anything but a string gives an empty text, so callers can compare the result without checking
// the JSON type first.
QString settingsText(const Json& value)
{
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

// The answer depends on the draft as it stands now, which is why an edit of a switch has to
// rebuild the tab: the rows that hang on it appear or go only then.
bool settingsShown(SettingsShown shown, const Json& draft)
{
    // One text governs two conditions: "both" meets each of them, "horizontal" hides the vertical
    // grid's line row, and "none" or a missing value hides both.
    const QString grid = draft.contains("grid") ? settingsText(draft.at("grid")) : QString();
    switch (shown) {
    case SettingsShown::always:
        return true;
    case SettingsShown::title:
        return settingsFlag(draft, "showTitle");
    case SettingsShown::priceLine:
        return settingsFlag(draft, "lastPriceLine");
    case SettingsShown::ratioLocked:
        return settingsFlag(draft, "lockPriceToBarRatio");
    case SettingsShown::gradientOff:
        return !settingsFlag(draft, "gradient");
    case SettingsShown::gradientOn:
        return settingsFlag(draft, "gradient");
    case SettingsShown::verticalGrid:
        return grid == u"both" || grid == u"vertical";
    case SettingsShown::horizontalGrid:
        return grid == u"both" || grid == u"horizontal";
    case SettingsShown::sessionBreaks:
        return settingsFlag(draft, "sessionBreaks");
    case SettingsShown::crosshair:
        return settingsFlag(draft, "crosshair");
    case SettingsShown::watermark:
        return settingsFlag(draft, "watermarkTicker") || settingsFlag(draft, "watermarkInterval")
            || settingsFlag(draft, "watermarkDescription");
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return true;
}

// The finite test is needed because infinity equals its own truncation and would otherwise count
// as whole; callers convert whole values to integers.
bool settingsWhole(double value)
{
    return std::isfinite(value) && value == std::trunc(value);
}

// The fewest digits that read back as the same double: 0.1 gives "0.1" and not a long tail of
// digits.
QString settingsShortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The option key a stored value selects: texts as they are; a line width as
// its integer text when whole, else its shortest text; a text size by its
// integer part.
QString settingsSelectedKey(int options, const Json& value)
{
    if (value.is_string()) {
        return settingsText(value);
    }
    // A null or boolean has no key. The empty text matches no option, so the combo box is left
    // without a selection.
    if (!value.is_number()) {
        return {};
    }
    const double number = value.get<double>();
    // Must come before the conversions to qint64 below, which are undefined for NaN and infinity.
    if (!std::isfinite(number)) {
        return {};
    }
    // A stored 12.7 selects "12". The fraction is lost for the selection only; the draft keeps it
    // until another size is picked.
    if (options == settingsTextSize) {
        return QString::number(qint64(std::trunc(number)));
    }
    // A stored 2.0 gives "2" and meets the regular width; 1.5 gives "1.5" and meets the extra
    // entry that settingsOptions adds. Both functions must format the number alike or the extra
    // entry would not be selected.
    return settingsWhole(number) ? QString::number(qint64(number)) : settingsShortest(number);
}

// `current` matters to three sets: line width, date format and right margin mode offer a stored
// value that is not among their regular entries. After another entry has been picked and the tab
// rebuilt, the extra one is no longer offered.
QList<SettingsOption> settingsOptions(int options, const Json& current)
{
    // The texts are zero-terminated literals, so fromUtf16 finds their length itself.
    const auto pairs = [](std::initializer_list<std::pair<const char16_t*, const char16_t*>> list) {
        QList<SettingsOption> out;
        for (const auto& [key, label] : list) {
            out.append({QString::fromUtf16(key), QString::fromUtf16(label)});
        }
        return out;
    };
    switch (options) {
    case settingsVisibility:
        return pairs({{u"hover", u"Visible on hover"}, {u"always", u"Always visible"}, {u"never", u"Always hidden"}});
    case settingsLineStyle:
        return pairs({{u"solid", u"Solid"}, {u"dotted", u"Dotted"}, {u"dashed", u"Dashed"}});
    case settingsLineWidth: {
        QList<SettingsOption> out;
        // With 1.5 stored the list reads "1.5 px", "1 px", "2 px", "3 px", "4 px". A whole width
        // adds nothing here, which avoids a duplicate of the entries below.
        if (current.is_number() && !settingsWhole(current.get<double>())) {
            const QString text = settingsShortest(current.get<double>());
            out.append({text, text + QStringLiteral(" px")});
        }
        for (int width = 1; width <= 4; ++width) {
            out.append({QString::number(width), QString::number(width) + QStringLiteral(" px")});
        }
        return out;
    }
    case settingsPrecision: {
        QList<SettingsOption> out = pairs({{u"default", u"Default"}, {u"integer", u"Integer"}, {u"1", u"1 decimal"}});
        // Starts at 2 because the singular "1 decimal" is already in the list above.
        for (int decimals = 2; decimals <= 15; ++decimals) {
            out.append({QString::number(decimals), QString::number(decimals) + QStringLiteral(" decimals")});
        }
        for (const char16_t* fraction : {u"1/2", u"1/4", u"1/8", u"1/16", u"1/32", u"1/64", u"1/128", u"1/320"}) {
            out.append({QString::fromUtf16(fraction), QString::fromUtf16(fraction)});
        }
        return out;
    }
    case settingsTitleFormat:
        return pairs({{u"name", u"Name"}, {u"symbol", u"Symbol"}, {u"symbolName", u"Symbol and name"}});
    case settingsPlacement:
        return pairs({{u"left", u"Stack on the left"}, {u"right", u"Stack on the right"}, {u"auto", u"Auto"}});
    case settingsValueDisplay:
        return pairs({{u"scale", u"Value according to scale"}, {u"priceAndPercentage", u"Price and percentage value"}});
    case settingsTimeHours:
        return pairs({{u"24", u"24 hours"}, {u"12", u"12 hours"}});
    case settingsDateFormat: {
        QList<SettingsOption> out;
        // Offered only while it is the stored format, so it can be kept but not chosen anew.
        if (settingsText(current) == u"legacy") {
            out.append({QStringLiteral("legacy"), QStringLiteral("Previous format")});
        }
        // The labels write one date, 29 September 1997, in each format. Its day is above 12, so
        // the order of day and month can be told apart in the numeric forms.
        out.append(pairs({
            {u"quarterShortYear", u"Q3 '97"},
            {u"quarterLongYear", u"Q3 1997"},
            {u"dayMonthShortYear", u"29 Sep '97"},
            {u"monthShortYear", u"Sep '97"},
            {u"monthDayLongYear", u"Sep 29, 1997"},
            {u"monthLongYear", u"Sep 1997"},
            {u"monthDay", u"Sep 29"},
            {u"dayMonth", u"29 Sep"},
            {u"isoLong", u"1997-09-29"},
            {u"isoShort", u"97-09-29"},
            {u"ymdShortSlashes", u"97/09/29"},
            {u"ymdLongSlashes", u"1997/09/29"},
            {u"dmyLongDashes", u"29-09-1997"},
            {u"dmyShortDashes", u"29-09-97"},
            {u"dmyShortSlashes", u"29/09/97"},
            {u"dmyLongSlashes", u"29/09/1997"},
            {u"mdyShortSlashes", u"09/29/97"},
            {u"mdyLongSlashes", u"09/29/1997"},
        }));
        return out;
    }
    case settingsTheme:
        return pairs({{u"app", u"Follow app"}, {u"light", u"Light"}, {u"dark", u"Dark"}, {u"custom", u"Custom"}});
    case settingsGrid:
        return pairs({{u"both", u"Horizontal and vertical"},
                      {u"horizontal", u"Horizontal"},
                      {u"vertical", u"Vertical"},
                      {u"none", u"None"}});
    case settingsTextSize: {
        QList<SettingsOption> out;
        for (int size : {8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 40}) {
            out.append({QString::number(size), QString::number(size)});
        }
        return out;
    }
    case settingsRightMarginMode: {
        QList<SettingsOption> out = pairs({{u"bars", u"Bars"}, {u"percentage", u"Percentage"}});
        // Like the previous date format, pixels can be kept while stored but not picked once the
        // draft has left them.
        if (settingsText(current) == u"pixels") {
            out.append({QStringLiteral("pixels"), QStringLiteral("Pixels")});
        }
        return out;
    }
    case settingsWheel:
        return pairs({{u"zoom", u"Zoom around pointer"}, {u"scroll", u"Scroll through time"}});
    // Covers settingsNoOptions: a choice row without an option set gets an empty box.
    default:
        return {};
    }
}

// "#RRGGBB · n%" of a colour text.
QString settingsColorSubtitle(const QString& text)
{
    const NativeChartColor color(text);
    // Dividing by 255.0 keeps the fraction until the rounding: an alpha of 128 is 50.196 percent
    // and shows as "50%", 255 shows as "100%".
    return QStringLiteral("#") + color.rgb().mid(1).toUpper() + QStringLiteral(" · ")
        + QString::number(std::lround(color.alpha() / 255.0 * 100)) + QStringLiteral("%");
}

// The stored value as a number field shows it: in percent with one decimal,
// else whole or with six decimals.
QString settingsNumberText(double stored, double factor)
{
    // A stored 0.1 with factor 100 shows as "10.0". With factor 1, a stored 12 shows as "12" and
    // 0.25 as "0.250000".
    if (factor != 1) {
        return QString::number(stored * factor, 'f', 1);
    }
    return QString::number(stored, 'f', settingsWhole(stored) ? 0 : 6);
}

// A row that runs an action when pressed anywhere on it.
class SettingsPressRow final : public QAbstractButton {
public:
    explicit SettingsPressRow(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest the row paints nothing; the tint marks the pointer or the keyboard focus, so
        // keyboard users see where they are too.
        if (!underMouse() && !hasFocus()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, withAlpha(themeOf(this).ink(), 0.06));
    }
    void enterEvent(QEnterEvent* event) override
    {
        // paintEvent asks underMouse(), whose answer has just changed, so a repaint has to be
        // requested here and in leaveEvent.
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

// The 46 by 34 square of a colour row: the colour over a checkerboard, or the
// automatic mark.
class SettingsColorSquare final : public QAbstractButton {
public:
    // The colour is fixed for the life of the square. A changed colour shows because rebuilding
    // the tab makes a new square.
    SettingsColorSquare(std::optional<QString> color, QWidget* parent)
        : QAbstractButton(parent)
        , _color(std::move(color))
    {
        setFixedSize(46, 34);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        // The half pixel inset puts the one pixel outline on whole pixels and keeps it from being
        // cut at the widget's edge.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(area, 6, 6);
        // Both fills below are made of rectangles; without the clip they would show outside the
        // rounded corners.
        painter.setClipPath(shape);
        if (_color) {
            const NativeChartColor color(*_color);
            for (int y = 0; y < height(); y += 6) {
                for (int x = 0; x < width(); x += 6) {
                    // Cells of 6 pixels alternate by the sum of their column and row: at (0, 0)
                    // the index is 0 and white, at (6, 0) it is 1 and grey, at (6, 6) it is 2 and
                    // white again.
                    painter.fillRect(QRect(x, y, 6, 6), ((x + y) / 6) % 2 ? QColor(0xcc, 0xcc, 0xcc) : Qt::white);
                }
            }
            // Painted over the board so that a translucent colour lets it show through and an
            // opaque one hides it.
            painter.fillRect(area, QColor::fromRgba(color.argb()));
        } else {
            painter.fillRect(area, theme.scheme.surfaceContainerHigh);
            painter.setPen(theme.muted());
            QFont font = painter.font();
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(area, Qt::AlignCenter, QStringLiteral("A"));
        }
        // The outline is centred on the clip's edge, so with the clip still on its outer half
        // would be cut away.
        painter.setClipping(false);
        painter.setPen(QPen(theme.hairline(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }

private:
    std::optional<QString> _color;
};

} // namespace

// One row of a tab's table.
struct NativeChartSettings::Row {
    // The tables fill these fields by position, so their order is part of the tables: insert a
    // field in the middle and the rows that name later fields change meaning. New fields belong at
    // the end, with a default.
    SettingsControl kind;
    QStringView label;
    // What it names depends on the kind: a setting of the draft for most rows, a flag of the
    // company visibility for a company row, and for a line row the prefix to which "Color",
    // "Style" and "Width" are added.
    QStringView key = {};
    int options = settingsNoOptions;
    SettingsShown shown = SettingsShown::always;
    // A candle pair's rising and falling colour keys.
    QStringView rising = {};
    QStringView falling = {};
    // Used to show the stored number only. The way back divides by factorOf(key), so the two must
    // agree: marginTop and marginBottom have 100 in both places.
    double factor = 1;
    QStringView suffix = {};
};

namespace {

const QString chartSettingsNumbersSentence = QStringLiteral("Enter valid numbers before applying.");

} // namespace

// The tables ---------------------------------------------------------------------

static std::span<const NativeChartSettings::Row> nativeChartSettingsRows(int tab);

// `inputs` has been moved from when the later members are initialised, so they read _inputs
// instead. Members are initialised in the order of their declaration, therefore _inputs has to be
// declared before _draft and _templatesLoaded. Without a loader the templates count as loaded from
// the start.
NativeChartSettings::NativeChartSettings(NativeChartSettingsInputs inputs, std::function<void(Result)> onClose,
                                         QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _onClose(std::move(onClose))
    , _draft(_inputs.appearance)
    , _templatesLoaded(!_inputs.onLoadTemplates)
{
    setObjectName(QStringLiteral("chart-settings"));
    setPalette(themeOf(parent).palette);
    // Has to come first: rebuildTab fills the chips and the tab area, and renderBottom sets the
    // template button and the spinner, all of which are made here.
    build();
    rebuildTab(true);
    renderBottom();
    applyNativePanelPalette(this);
    loadTemplates();
}

NativeChartSettings::~NativeChartSettings()
{
    // QPointers to this object are cleared by the base classes' destructors, which run after this
    // one. Until then a callback may still find its pointer set, and the cleared flag turns it
    // away.
    _open = false;
}

// Wires the settings to a panel in both directions: the result closes the panel, and a panel that
// closes by another route tells the settings.
VelkPanelBuilder NativeChartSettings::builder(NativeChartSettingsInputs inputs)
{
    return [inputs = std::move(inputs)](VelkPanel& panel) -> QWidget* {
        QPointer<VelkPanel> target(&panel);
        // The captured inputs are copied, not moved, into the widget, so the builder can run more
        // than once.
        auto* settings = new NativeChartSettings(
            inputs,
            [target](Result result) {
                // The panel may be gone by the time the result arrives; there is then nothing left
                // to close.
                if (!target) {
                    return;
                }
                if (result) {
                    // The whole optional is wrapped, not the appearance inside it, because
                    // showNativeChartSettings asks the variant for exactly that type. A cancel
                    // carries no value and ends as a rejection.
                    target->closeWith(QVariant::fromValue(result));
                } else {
                    target->done(QDialog::Rejected);
                }
            },
            &panel);
        // The dialog's own close button, "Cancel chart settings", stands in
        // for the panel's.
        panel.closeButton()->hide();
        QPointer<NativeChartSettings> guard(settings);
        // A panel can close without finish having run. The settings are the connection's context,
        // so it is dropped with them.
        QObject::connect(&panel, &VelkPanel::panelClosed, settings, [guard] {
            if (guard) {
                guard->dismissed();
            }
        });
        // The screen's height less 64, kept to 220..800.
        const QScreen* shown = panel.screen() ? panel.screen() : QGuiApplication::primaryScreen();
        const int screenHeight = shown ? shown->availableGeometry().height() : 900;
        // An available height of 1080 gives 1016 and is cut to 800; 700 gives 636; 250 gives 186
        // and is raised to 220. The width is the panel's own, at most 640.
        panel.setFixedSize(std::min(panel.width(), 640), std::clamp(screenHeight - 64, 220, 800));
        return settings;
    };
}

// The parameters are taken by value where they must outlive a suspension: the coroutine keeps them
// in its frame, while a reference to the caller's object could dangle.
QCoro::Task<NativeChartSettings::Result> showNativeChartSettings(QWidget* context, NativeChartSettingsInputs inputs)
{
    VelkPanelOptions options;
    options.isScrollControlled = true;
    // The builder as a local: g++ 12 mishandles temporaries in a co_await.
    VelkPanelBuilder builder = NativeChartSettings::builder(std::move(inputs));
    const std::optional<QVariant> value = co_await showVelkPanel(context, std::move(builder), options);
    // A rejected panel and a value of another type both end as an empty result, so the caller has
    // one case to handle for "nothing was applied".
    if (!value || !value->canConvert<NativeChartSettings::Result>()) {
        co_return std::nullopt;
    }
    co_return value->value<NativeChartSettings::Result>();
}

QSize NativeChartSettings::sizeHint() const
{
    return {560, 720};
}

// For a panel that is closing already. Unlike finish it does not call _onClose; it stops later
// edits and picker results from taking effect and closes the templates menu, if there is one.
void NativeChartSettings::dismissed()
{
    _open = false;
    if (_templatesMenu) {
        _templatesMenu->close();
    }
}

// The frame ----------------------------------------------------------------------

void NativeChartSettings::build()
{
    // Makes the parts that stay for the dialog's life. Later edits replace only the content of
    // _tabArea and change the state of the other controls.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    _title = nativePanelLabel(QStringLiteral("Chart settings"), TextRole::titleLarge, this);
    titleRow->addWidget(_title, 1);
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("chart-settings-close"));
    _close->setIcon(glyphIcon(icons::x, themeOf(this).ink()));
    _close->setIconSize(QSize(18, 18));
    _close->setToolTip(QStringLiteral("Cancel chart settings"));
    _close->setAccessibleName(QStringLiteral("Cancel chart settings"));
    _close->setAutoRaise(true);
    connect(_close, &QToolButton::clicked, this, [this] { cancel(); });
    titleRow->addWidget(_close);
    column->addLayout(titleRow);

    auto* chipScroll = new QScrollArea(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setWidgetResizable(true);
    // Needs no parent: setWidget below hands it to the scroll area, which owns it from then on.
    auto* chipRow = new QWidget;
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    const QStringList names{QStringLiteral("Symbol"), QStringLiteral("Status line"), QStringLiteral("Scales and lines"),
                            QStringLiteral("Canvas")};
    for (int index = 0; index < names.size(); ++index) {
        auto* chip = new QPushButton(names[index], chipRow);
        chip->setObjectName(QStringLiteral("chart-settings-tab-") + QString::number(index));
        // A checkable button toggles when clicked, so clicking the selected chip would uncheck it.
        // The click leads to rebuildTab, which sets each chip again from _tab and so keeps exactly
        // the current one checked.
        chip->setCheckable(true);
        // Push buttons inside a QDialog are auto-default unless told otherwise, and Return in a
        // number field could then click one besides submitting the number. The buttons at the
        // bottom are set the same way.
        chip->setAutoDefault(false);
        setButtonKind(chip, ButtonKind::chip);
        const VelkTheme& theme = themeOf(this);
        // The selected chip in the primary container's colours.
        chip->setStyleSheet(QStringLiteral("QPushButton:checked { background: %1; color: %2; border-color: %3; }")
                                .arg(theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name(),
                                     theme.scheme.primary.name()));
        // Connected to clicked and not to toggled, so that setChecked in rebuildTab does not lead
        // back here.
        connect(chip, &QPushButton::clicked, this, [this, index] { selectTab(index); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    chipScroll->setWidget(chipRow);
    // A scroll area may grow in height; fixing it leaves the spare room to the tab area, which has
    // the stretch.
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 6);
    column->addWidget(chipScroll);

    _tabArea = new QScrollArea(this);
    _tabArea->setObjectName(QStringLiteral("chart-settings-tab"));
    _tabArea->setFrameShape(QFrame::NoFrame);
    _tabArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the width of the area, which has no horizontal bar, and only its height
    // scrolls.
    _tabArea->setWidgetResizable(true);
    column->addWidget(_tabArea, 1);

    _errorLine = nativePanelErrorLine(this);
    _errorLine->setAccessibleName(QStringLiteral("Chart settings error"));
    column->addWidget(_errorLine);

    auto* bottom = new QHBoxLayout;
    _templatesButton = new QPushButton(QStringLiteral("Template \u25be"), this);
    _templatesButton->setObjectName(QStringLiteral("chart-settings-templates"));
    // Gives assistive technology the name without the arrow character of the visible text.
    _templatesButton->setAccessibleName(QStringLiteral("Template"));
    _templatesButton->setToolTip(QStringLiteral("Appearance templates"));
    _templatesButton->setAutoDefault(false);
    connect(_templatesButton, &QPushButton::clicked, this, [this] { openTemplatesMenu(); });
    bottom->addWidget(_templatesButton);
    _spinner = new QProgressBar(this);
    _spinner->setObjectName(QStringLiteral("chart-settings-templates-busy"));
    // An empty range makes the bar a busy indicator with no measured progress.
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedSize(28, 6);
    _spinner->setAccessibleName(QStringLiteral("Loading templates"));
    bottom->addWidget(_spinner, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("chart-settings-cancel"));
    _cancel->setAutoDefault(false);
    setButtonKind(_cancel, ButtonKind::text);
    connect(_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    bottom->addWidget(_cancel);
    _applyButton = new QPushButton(QStringLiteral("Apply"), this);
    _applyButton->setObjectName(QStringLiteral("chart-settings-apply"));
    _applyButton->setAutoDefault(false);
    setButtonKind(_applyButton, ButtonKind::filled);
    connect(_applyButton, &QPushButton::clicked, this, [this] { apply(); });
    bottom->addWidget(_applyButton);
    column->addLayout(bottom);
}

// Throws the tab's widgets away and builds them again from the draft, so no edit has to update
// single controls. With `toTop` false the scroll position and the keyboard focus are carried over,
// which makes the exchange hardly noticeable to the user.
void NativeChartSettings::rebuildTab(bool toTop)
{
    for (int index = 0; index < _chips.size(); ++index) {
        _chips[index]->setChecked(index == _tab);
    }
    // Read before the old content leaves the area, because the bar's range shrinks without it and
    // the position would be lost.
    const int scrolled = toTop ? 0 : _tabArea->verticalScrollBar()->value();
    QString focused;
    if (QWidget* old = _tabArea->widget()) {
        // The focused widget itself is about to go, so its object name is remembered. The names
        // are built from the setting keys, which gives the same control in the new content the
        // same name; they must stay stable and distinct within a tab for this to work.
        if (QWidget* focus = QApplication::focusWidget(); focus && old->isAncestorOf(focus)) {
            focused = focus->objectName();
        }
        // The control that asked for this rebuild may still be in its own
        // signal: it goes once that has returned.
        _tabArea->takeWidget();
        // Taken out of the area it has no parent and would not be deleted with the dialog, so it
        // is hidden and scheduled for deletion. Had it been left in place, setWidget would have
        // deleted it at once.
        old->hide();
        old->deleteLater();
    }
    QWidget* content = buildTab(_tab);
    _tabArea->setWidget(content);
    applyNativePanelPalette(content);
    // Gives the content its height now, so that the scroll range fits it before the position is
    // set. A position past the end of a shorter tab is held to the range.
    content->adjustSize();
    _tabArea->verticalScrollBar()->setValue(scrolled);
    if (!focused.isEmpty()) {
        // Finds nothing when the focused row no longer meets its condition; the focus is then not
        // given back.
        if (auto* again = content->findChild<QWidget*>(focused)) {
            again->setFocus();
        }
    }
}

QWidget* NativeChartSettings::buildTab(int tab)
{
    // Has no parent while it is filled; rebuildTab passes it to the scroll area, which takes
    // ownership.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("chart-settings-tab-content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 8, 8);
    column->setSpacing(8);
    for (const Row& row : nativeChartSettingsRows(tab)) {
        addRow(row, column, content);
    }
    // Takes up the spare height, so that the rows of a short tab stay together at the top.
    column->addStretch(1);
    return content;
}

void NativeChartSettings::addRow(const Row& row, QBoxLayout* into, QWidget* parent)
{
    const Json json = _draft.toJson();
    // A row that does not apply gets no widgets at all, so a search by object name will not find
    // its control.
    if (!settingsShown(row.shown, json)) {
        return;
    }
    const QString label = row.label.toString();
    const QString key = row.key.toString();
    switch (row.kind) {
    case SettingsControl::section: {
        auto* heading = nativePanelLabel(label, TextRole::titleSmall, parent);
        heading->setContentsMargins(0, 8, 0, 0);
        into->addWidget(heading);
        return;
    }
    case SettingsControl::toggle:
        toggle(key, label, into, parent);
        return;
    case SettingsControl::choice:
        choice(key, label, row.options, into, parent);
        return;
    // The factor goes along for showing the stored value; the typed text is converted back with
    // factorOf.
    case SettingsControl::number:
        number(key, label, row.factor, row.suffix.toString(), into, parent);
        return;
    case SettingsControl::swatch:
        // swatch returns its widget and leaves the placing to the caller, because candlePair puts
        // two of them side by side.
        into->addWidget(swatch(key, label, parent));
        return;
    case SettingsControl::line:
        line(key, label, into, parent);
        return;
    case SettingsControl::candlePair:
        candlePair(key, label, row.rising.toString(), row.falling.toString(), into, parent);
        return;
    case SettingsControl::timezone:
        timezoneRow(into, parent);
        return;
    // Not a plain toggle: turning the lock on also needs a ratio, and lockRatio writes both in one
    // edit.
    case SettingsControl::ratioLock: {
        auto* box = new QCheckBox(label, parent);
        box->setObjectName(QStringLiteral("setting-") + key);
        box->setChecked(_draft.flag(NativeChartSetting::lockPriceToBarRatio));
        connect(box, &QCheckBox::clicked, this, [this](bool checked) { lockRatio(checked); });
        into->addWidget(box);
        return;
    }
    // These flags live in the draft's company visibility and not among its own settings, hence the
    // separate prefix of the object name and the separate handler.
    case SettingsControl::company: {
        auto* box = new QCheckBox(label, parent);
        box->setObjectName(QStringLiteral("company-") + key);
        const Json flags = _draft.companyVisibility().toJson();
        // at() throws for a missing key, so contains() is asked first; a missing flag shows as
        // off.
        box->setChecked(flags.contains(key.toStdString()) && flags.at(key.toStdString()).get<bool>());
        connect(box, &QCheckBox::clicked, this, [this, key](bool checked) { setCompanySwitch(key, checked); });
        into->addWidget(box);
        return;
    }
    }
}

// The control kinds ---------------------------------------------------------------

void NativeChartSettings::toggle(const QString& key, const QString& label, QBoxLayout* into, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(QStringLiteral("setting-") + key);
    box->setChecked(settingsFlag(_draft.toJson(), key.toUtf8().constData()));
    // clicked comes from the user only, so setChecked above does not count as an edit. If the
    // change is refused, the rebuild makes a new box in the draft's state.
    connect(box, &QCheckBox::clicked, this, [this, key](bool checked) { change(key, Json(checked)); });
    into->addWidget(box);
}

void NativeChartSettings::choice(const QString& key, const QString& label, int options, QBoxLayout* into,
                                 QWidget* parent)
{
    const Json json = _draft.toJson();
    const std::string name = key.toStdString();
    // A missing key becomes null, which selects nothing and lets a picked option be stored as
    // text.
    const Json current = json.contains(name) ? json.at(name) : Json();
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* title = nativePanelLabel(label, TextRole::labelLarge, parent);
    column->addWidget(title);
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("setting-") + key);
    box->setAccessibleName(label);
    const QString selected = settingsSelectedKey(options, current);
    int selectedIndex = -1;
    for (const SettingsOption& option : settingsOptions(options, current)) {
        // The first match wins. count() is read before the item is added and is therefore the
        // index it will get.
        if (option.key == selected && selectedIndex < 0) {
            selectedIndex = box->count();
        }
        box->addItem(option.label, option.key);
    }
    // Stays -1 when the stored value matches no option; the box then shows no entry, and the
    // stored value is kept until the user picks one.
    box->setCurrentIndex(selectedIndex);
    title->setBuddy(box);
    // The stored value's type decides how a pick is written: with a text size of 12 stored as a
    // number, picking "14" stores the number 14, while a precision stored as the text "2" is
    // followed by another text.
    const bool numeric = current.is_number();
    // activated reports the user's choice only, not the setCurrentIndex above. The picked key is
    // copied out first, since change rebuilds the tab and retires this very box.
    connect(box, &QComboBox::activated, this, [this, key, box, numeric](int index) {
        const QString picked = box->itemData(index).toString();
        if (numeric) {
            const std::optional<double> value = models::readDecimal(picked);
            if (value) {
                change(key, Json(*value));
            }
            return;
        }
        change(key, models::jsonText(picked));
    });
    column->addWidget(box);
    into->addLayout(column);
}

void NativeChartSettings::number(const QString& key, const QString& label, double factor, const QString& suffix,
                                 QBoxLayout* into, QWidget* parent)
{
    const Json json = _draft.toJson();
    const std::string name = key.toStdString();
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* title = nativePanelLabel(label, TextRole::labelLarge, parent);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("setting-") + key);
    field->setAccessibleName(label);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QString text;
    // An unfinished text goes before the stored number. Without this, a rebuild caused by another
    // control would wipe what the user has typed, including text that is not yet a valid number.
    if (const auto typed = _numberDrafts.find(key); typed != _numberDrafts.end()) {
        text = typed->second;
    } else if (json.contains(name) && json.at(name).is_number()) {
        text = settingsNumberText(json.at(name).get<double>(), factor);
    }
    field->setText(text);
    title->setBuddy(field);
    // textEdited is not sent for setText, so filling the field does not count as typing. Typing
    // keeps this field in place; Return goes through change and rebuilds it.
    connect(field, &QLineEdit::textEdited, this, [this, key](const QString& typed) { typeNumber(key, typed); });
    connect(field, &QLineEdit::returnPressed, this, [this, key] { submitNumber(key); });
    row->addWidget(field, 1);
    if (!suffix.isEmpty()) {
        row->addWidget(nativePanelLabel(suffix, TextRole::bodyMedium, parent));
    }
    column->addLayout(row);
    into->addLayout(column);
}

QWidget* NativeChartSettings::swatch(const QString& key, const QString& label, QWidget* parent)
{
    std::optional<QString> color;
    try {
        // No colour means automatic, which the row shows as a word in the subtitle and as the mark
        // in the square.
        color = _draft.colorForEditing(key, _inputs.darkTheme);
    } catch (const ChartError&) {
        // Every key of the tables is a colour setting; show it as automatic
        // rather than failing the whole tab.
    }
    auto* row = new SettingsPressRow(parent);
    row->setObjectName(QStringLiteral("color-row-") + key);
    row->setAccessibleName(label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(nativePanelLabel(label, TextRole::bodyLarge, row));
    auto* subtitle = nativePanelLabel(color ? settingsColorSubtitle(*color) : QStringLiteral("Automatic"),
                                      TextRole::bodySmall, row);
    subtitle->setObjectName(QStringLiteral("color-subtitle-") + key);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    auto* square = new SettingsColorSquare(color, row);
    square->setObjectName(QStringLiteral("color-") + key);
    square->setAccessibleName(label + QStringLiteral(" color"));
    layout->addWidget(square);
    // The square is a button of its own and takes the clicks on it, so the row does not see them.
    // Both are connected to the same action, and one click opens one picker.
    const auto open = [this, key, label] { editColor(key, label); };
    connect(row, &QAbstractButton::clicked, this, open);
    connect(square, &QAbstractButton::clicked, this, open);
    return row;
}

void NativeChartSettings::line(const QString& prefix, const QString& label, QBoxLayout* into, QWidget* parent)
{
    // The prefix "verticalGrid" leads to the settings verticalGridColor, verticalGridStyle and
    // verticalGridWidth. A line row needs all three under these names.
    into->addWidget(swatch(prefix + QStringLiteral("Color"), label, parent));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // choice adds itself to whatever layout it is given; handing it the horizontal one puts style
    // and width next to each other.
    choice(prefix + QStringLiteral("Style"), QStringLiteral("Style"), settingsLineStyle, row, parent);
    choice(prefix + QStringLiteral("Width"), QStringLiteral("Width"), settingsLineWidth, row, parent);
    into->addLayout(row);
}

void NativeChartSettings::candlePair(const QString& key, const QString& label, const QString& rising,
                                     const QString& falling, QBoxLayout* into, QWidget* parent)
{
    toggle(key, label, into, parent);
    // The colours show only while the part itself is switched on. The toggle's change rebuilds the
    // tab, and this test then adds or leaves out the two swatches, so the table needs no condition
    // for them.
    if (!settingsFlag(_draft.toJson(), key.toUtf8().constData())) {
        return;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // Equal stretch gives the two swatches the same share of the width.
    row->addWidget(swatch(rising, QStringLiteral("Rising ") + label, parent), 1);
    row->addWidget(swatch(falling, QStringLiteral("Falling ") + label, parent), 1);
    into->addLayout(row);
}

void NativeChartSettings::timezoneRow(QBoxLayout* into, QWidget* parent)
{
    // This row reads its setting directly and uses fixed texts; the key and label in the table are
    // not consulted.
    const QString setting = _draft.text(NativeChartSetting::timezone);
    auto* row = new SettingsPressRow(parent);
    row->setObjectName(QStringLiteral("setting-timezone"));
    row->setAccessibleName(QStringLiteral("Timezone"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(nativePanelLabel(QStringLiteral("Timezone"), TextRole::bodyLarge, row));
    // Zone ids come from stored layouts: shown as plain text.
    auto* subtitle = nativePanelLabel(
        setting == u"exchange" ? QStringLiteral("Exchange · UTC fallback") : setting, TextRole::bodySmall, row);
    subtitle->setObjectName(QStringLiteral("timezone-subtitle"));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    auto* search = new QToolButton(row);
    search->setIcon(glyphIcon(icons::search, themeOf(parent).muted()));
    search->setIconSize(QSize(18, 18));
    search->setToolTip(QStringLiteral("Choose timezone"));
    search->setAccessibleName(QStringLiteral("Choose timezone"));
    search->setAutoRaise(true);
    layout->addWidget(search);
    connect(row, &QAbstractButton::clicked, this, [this] { chooseTimezone(); });
    // The icon button takes its own clicks, like the square of a colour row, and so needs the same
    // connection as the row.
    connect(search, &QToolButton::clicked, this, [this] { chooseTimezone(); });
    into->addWidget(row);
}

// The edits ----------------------------------------------------------------------

void NativeChartSettings::selectTab(int tab)
{
    if (tab < 0 || tab >= _chips.size()) {
        return;
    }
    // The typed number texts are not cleared here: they reappear when the user comes back to their
    // tab, and Apply checks them whichever tab is showing.
    _tab = tab;
    rebuildTab(true);
}

// The common path for an edit of one setting. Returns whether the draft took the value; a refusal
// leaves the draft alone, shows the reason and redraws the controls.
bool NativeChartSettings::change(const QString& key, const Json& value)
{
    // The edit is made on a copy and read as a complete appearance, so the value is judged
    // together with the other settings. The company visibility is passed on beside it unchanged.
    Json json = _draft.toJson();
    json[key.toStdString()] = value;
    try {
        const NativeChartAppearance result = NativeChartAppearance::read(json, _draft.companyVisibility());
        // Dropped only once the value is accepted, and before replace: the rebuild in there would
        // otherwise show the typed text again. A top margin typed as "10" thus returns as "10.0".
        _numberDrafts.erase(key);
        replace(result, false);
        return true;
    } catch (const ChartError& refusal) {
        setError(refusal.message());
    } catch (const std::exception& failure) {
        setError(QString::fromUtf8(failure.what()));
    }
    // The control shows what it was given; the draft did not take it.
    rebuildTab(false);
    return false;
}

void NativeChartSettings::replace(const NativeChartAppearance& appearance, bool clearNumericDrafts)
{
    // With true, the texts typed for the former appearance are discarded and the fields show the
    // new one's numbers. Edits of a single setting pass false, so unfinished texts in other fields
    // stay.
    if (clearNumericDrafts) {
        _numberDrafts.clear();
        ++_fieldResetGeneration;
    }
    // Has to be set first, since rebuildTab builds from the draft and preview sends it.
    _draft = appearance;
    setError(std::nullopt);
    rebuildTab(false);
    preview();
}

// From the number in the field to the stored one: 12.5 typed as a top margin is divided by 100 and
// stored as 0.125. A new percentage row needs its key here as well as the factor in its table.
double NativeChartSettings::factorOf(const QString& key) const
{
    return key == u"marginTop" || key == u"marginBottom" ? 100 : 1;
}

// Searches the number rows of the four tabs, whose indices must run without a gap from symbolTab
// to canvasTab. A key without a number row is returned as it is, so the message still names
// something.
QString NativeChartSettings::labelOf(const QString& key) const
{
    for (int tab = symbolTab; tab <= canvasTab; ++tab) {
        for (const Row& row : nativeChartSettingsRows(tab)) {
            if (row.kind == SettingsControl::number && row.key == key) {
                return row.label.toString();
            }
        }
    }
    return key;
}

// Runs on each keystroke and deliberately does not rebuild the tab, which would replace the field
// under the cursor.
void NativeChartSettings::typeNumber(const QString& key, const QString& text)
{
    // Kept even when it is no number, so that a rebuild can show it again and Apply can refuse it.
    _numberDrafts[key] = text;
    const std::optional<double> number = models::readDecimal(text);
    // A half-typed text, such as a lone minus sign, leaves the draft at its last accepted value,
    // without a message.
    if (!number || !std::isfinite(*number)) {
        return;
    }
    Json json = _draft.toJson();
    json[key.toStdString()] = *number / factorOf(key);
    try {
        _draft = NativeChartAppearance::read(json, _draft.companyVisibility());
    } catch (const std::exception&) {
        // Refused while typing: no message; Apply checks the text again.
        return;
    }
    setError(std::nullopt);
    preview();
}

// Return in a number field. Unlike typing, it reports a bad number by the field's label, and an
// accepted one is redrawn in the standard format by the rebuild in change.
void NativeChartSettings::submitNumber(const QString& key)
{
    QString text;
    // Without a typed text, as after an earlier accepted submit, the number showing in the field
    // is taken.
    if (const auto typed = _numberDrafts.find(key); typed != _numberDrafts.end()) {
        text = typed->second;
    } else if (auto* field = control<QLineEdit>(QStringLiteral("setting-") + key)) {
        text = field->text();
    }
    const std::optional<double> number = models::readDecimal(text);
    if (!number || !std::isfinite(*number)) {
        setError(QStringLiteral("Enter a valid number for ") + labelOf(key) + QStringLiteral("."));
        return;
    }
    change(key, Json(*number / factorOf(key)));
}

void NativeChartSettings::lockRatio(bool locked)
{
    Json json = _draft.toJson();
    json["lockPriceToBarRatio"] = locked;
    // Written in the same edit as the lock, so the draft is not read with a lock but no ratio. A
    // ratio the draft already has is kept; otherwise the chart's current one is used. This holds
    // for unlocking too.
    json["priceToBarRatio"] = _draft.priceToBarRatio().value_or(_inputs.currentPriceToBarRatio);
    try {
        replace(NativeChartAppearance::read(json, _draft.companyVisibility()), false);
    } catch (const std::exception&) {
        // Refused: the draft stays and nothing is said.
        rebuildTab(false);
    }
}

void NativeChartSettings::setCompanySwitch(const QString& name, bool on)
{
    try {
        // The flags are checked on their own first and then joined with the unchanged settings of
        // the draft. An exception from either step leaves the draft as it was.
        Json flags = _draft.companyVisibility().toJson();
        flags[name.toStdString()] = on;
        const NativeCompanyVisibility visibility = NativeCompanyVisibility::read(flags);
        replace(NativeChartAppearance::read(_draft.toJson(), visibility), false);
    } catch (const std::exception&) {
        // Refused: the draft stays and nothing is said.
        rebuildTab(false);
    }
}

// key and label are taken by value, because they are needed again after the wait for the picker,
// when the caller's texts may be gone.
QCoro::Task<void> NativeChartSettings::editColor(QString key, QString label)
{
    if (!_open) {
        co_return;
    }
    // The dialog can be destroyed while the picker is open, and this would then dangle. After the
    // wait, self is tested before a member is touched.
    QPointer<NativeChartSettings> self(this);
    // The draft before the picker opened. Each preview is worked out from this and not from the
    // preview before it, so that previews do not build on each other, and a cancel has something
    // to return to.
    const NativeChartAppearance base = _draft;
    const bool dark = _inputs.darkTheme;
    std::optional<QString> start;
    try {
        start = base.colorForEditing(key, dark);
    } catch (const ChartError& refusal) {
        setError(refusal.message());
        co_return;
    }
    const std::function<void(const QString&)> onPreview = [self, base, key, dark](const QString& color) {
        if (!self || !self->_open) {
            return;
        }
        try {
            // The previewed colour really becomes the draft for the time being, so the row behind
            // the picker and the opener's chart both show it.
            self->replace(base.withEditedColor(key, color, dark), false);
        } catch (const ChartError& refusal) {
            // The draft stays at the last colour that was accepted.
            self->setError(refusal.message());
        }
    };
    // Only the symbol line can be automatic.
    const bool allowAutomatic = key == u"symbolLineColor";
    const QString fallback = _inputs.automaticSymbolLineColor;
    const std::optional<ChartColorResult> picked =
        co_await showChartColorPicker(this, label, start, allowAutomatic, fallback, onPreview);
    // The dialog may have closed during the wait; then nothing is changed, not even back to the
    // base.
    if (!self || !self->_open) {
        co_return;
    }
    if (!picked) {
        // The previews have already altered the draft. Putting the base back also previews it, so
        // that the opener's chart follows.
        replace(base, false);
        co_return;
    }
    try {
        // An empty colour stands for automatic and is passed on as such. The final colour is
        // applied to the base as well, not to the last preview.
        replace(base.withEditedColor(key, picked->color, dark), false);
    } catch (const ChartError& refusal) {
        replace(base, false);
        // After replace, which clears the error line; in the other order the message would be
        // lost.
        setError(refusal.message());
    }
}

QCoro::Task<void> NativeChartSettings::chooseTimezone()
{
    if (!_open) {
        co_return;
    }
    QPointer<NativeChartSettings> self(this);
    const QString current = _draft.text(NativeChartSetting::timezone);
    const std::optional<QString> chosen = co_await showNativeChartTimezonePicker(this, current);
    // The zone picker sends no previews, so a cancel leaves nothing to undo.
    if (!self || !self->_open || !chosen) {
        co_return;
    }
    change(QStringLiteral("timezone"), models::jsonText(*chosen));
}

// Checks what Apply would return without touching the draft. The result holds either an appearance
// or the reason for the refusal.
NativeChartSettings::Validated NativeChartSettings::validatedDraft() const
{
    Json json = _draft.toJson();
    // The typed texts are laid over the draft because typeNumber leaves out what it cannot accept;
    // skipping them would let Apply close while a field shows a refused text. They are read in one
    // go, so numbers that are acceptable only together can pass. Fields without a typed text are
    // not read back, so a stored number shown rounded keeps its full precision.
    for (const auto& [key, text] : _numberDrafts) {
        const std::optional<double> number = models::readDecimal(text);
        if (!number || !std::isfinite(*number)) {
            return {std::nullopt, chartSettingsNumbersSentence};
        }
        json[key.toStdString()] = *number / factorOf(key);
    }
    try {
        return {NativeChartAppearance::read(json, _draft.companyVisibility()), {}};
    } catch (const ChartError& refusal) {
        return {std::nullopt, refusal.message()};
    } catch (const std::exception& failure) {
        return {std::nullopt, QString::fromUtf8(failure.what())};
    }
}

void NativeChartSettings::apply()
{
    if (!_open) {
        return;
    }
    Validated validated = validatedDraft();
    // The dialog stays open with the typed texts in place, so the user can correct them and apply
    // again.
    if (!validated.appearance) {
        setError(validated.failure);
        return;
    }
    finish(std::move(validated.appearance));
}

void NativeChartSettings::cancel()
{
    // The previews are not taken back here; the opener learns of the cancel from the empty result.
    finish(std::nullopt);
}

// The one way out for Apply and Cancel. A second call, or one after the panel was dismissed,
// returns at once.
void NativeChartSettings::finish(Result result)
{
    if (!_open) {
        return;
    }
    // Cleared before the callback, because closing the panel can lead back into this object while
    // the callback is still running.
    _open = false;
    if (_templatesMenu) {
        _templatesMenu->close();
    }
    if (_onClose) {
        // The callback may destroy this widget and _onClose with it; the local copy keeps the
        // function alive until it returns.
        const std::function<void(Result)> call = _onClose;
        try {
            call(std::move(result));
        } catch (const std::exception& failure) {
            // Caught here because this runs inside a button's signal, and Qt does not support
            // exceptions leaving a slot.
            qWarning("The chart settings failed to close: %s", failure.what());
        }
    }
}

void NativeChartSettings::preview()
{
    if (!_inputs.onPreview) {
        return;
    }
    // Copied for the same reason as in finish: the callee could destroy the dialog during the
    // call.
    const std::function<void(const NativeChartAppearance&)> call = _inputs.onPreview;
    try {
        call(_draft);
    } catch (const std::exception& failure) {
        // A failing preview is only logged. The draft has already taken the edit and keeps it.
        qWarning("A chart settings preview failed: %s", failure.what());
    }
}

void NativeChartSettings::setError(std::optional<QString> error)
{
    // Compared before _error is overwritten. The line is refreshed each time, but the announcement
    // is made only for a different text, so a repeated refusal is not read out again.
    const bool changed = error != _error;
    _error = std::move(error);
    showNativePanelError(_errorLine, _error);
    if (changed) {
        // A live region: assistive technology reads the new sentence.
        QAccessibleEvent event(_errorLine, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Carries _busy over to the controls, so it has to be called after each change of that flag.
void NativeChartSettings::renderBottom()
{
    _templatesButton->setEnabled(!_busy);
    _spinner->setVisible(_busy);
}

// The tables of the four tabs ----------------------------------------------------

namespace {

using SettingsKind = SettingsControl;
using SettingsWhen = SettingsShown;

} // namespace

// The tables are static because the returned span only points at them: they are built on the first
// call and last until the program ends. The order of the rows is their order on screen, and each
// conditional row stands below the control that governs it.
static std::span<const NativeChartSettings::Row> nativeChartSettingsRows(int tab)
{
    using Row = NativeChartSettings::Row;
    // In a candle pair the third text is the key of the switch and the last two are the keys of
    // the rising and falling colours, after the two fields in between have been spelled out.
    static const Row symbol[] = {
        {SettingsKind::section, u"Candles"},
        {SettingsKind::toggle, u"Color bars based on previous close", u"colorByPreviousClose"},
        {SettingsKind::candlePair, u"Body", u"showBodies", settingsNoOptions, SettingsWhen::always, u"bullColor", u"bearColor"},
        {SettingsKind::candlePair, u"Borders", u"showBorders", settingsNoOptions, SettingsWhen::always, u"bullBorderColor",
         u"bearBorderColor"},
        {SettingsKind::candlePair, u"Wick", u"showWicks", settingsNoOptions, SettingsWhen::always, u"bullWickColor", u"bearWickColor"},
        {SettingsKind::section, u"Data modification"},
        {SettingsKind::choice, u"Precision", u"pricePrecision", settingsPrecision},
        {SettingsKind::timezone, u"Timezone", u"timezone"},
    };
    static const Row statusLine[] = {
        {SettingsKind::section, u"Instrument"},
        {SettingsKind::toggle, u"Logo", u"showInstrumentLogo"},
        {SettingsKind::toggle, u"Title", u"showTitle"},
        {SettingsKind::choice, u"Title format", u"titleFormat", settingsTitleFormat, SettingsWhen::title},
        {SettingsKind::toggle, u"Chart values · O H L C", u"showChartValues"},
        {SettingsKind::toggle, u"Bar change values", u"showBarChangeValues"},
        {SettingsKind::toggle, u"Volume", u"showVolume"},
        {SettingsKind::section, u"Indicators"},
        {SettingsKind::toggle, u"Titles", u"showIndicatorTitles"},
        {SettingsKind::toggle, u"Inputs", u"showIndicatorInputs"},
        {SettingsKind::toggle, u"Values", u"showIndicatorValues"},
        {SettingsKind::toggle, u"Background", u"showIndicatorBackground"},
    };
    // Labels may repeat, as "Value labels" does under two headings, but keys may not: the object
    // names and the stored settings depend on them.
    static const Row scales[] = {
        {SettingsKind::section, u"Price scale"},
        {SettingsKind::choice, u"Scale modes · A / L", u"scaleModesVisibility", settingsVisibility},
        {SettingsKind::ratioLock, u"Lock price to bar ratio", u"lockPriceToBarRatio"},
        {SettingsKind::number, u"Price to bar ratio", u"priceToBarRatio", settingsNoOptions, SettingsWhen::ratioLocked},
        {SettingsKind::choice, u"Placement", u"scalePlacement", settingsPlacement},
        {SettingsKind::toggle, u"No overlapping labels", u"noOverlappingLabels"},
        {SettingsKind::toggle, u"Plus button", u"plusButton"},
        {SettingsKind::toggle, u"Countdown to bar close", u"countdown"},
        {SettingsKind::section, u"Symbol"},
        {SettingsKind::toggle, u"Name label", u"showSymbolName"},
        {SettingsKind::toggle, u"Value label", u"showSymbolValue"},
        {SettingsKind::toggle, u"Price line", u"lastPriceLine"},
        {SettingsKind::swatch, u"Symbol line", u"symbolLineColor", settingsNoOptions, SettingsWhen::priceLine},
        {SettingsKind::choice, u"Line width", u"symbolLineWidth", settingsLineWidth, SettingsWhen::priceLine},
        {SettingsKind::choice, u"Value display", u"symbolValueMode", settingsValueDisplay},
        {SettingsKind::section, u"Indicators"},
        {SettingsKind::toggle, u"Name labels", u"showIndicatorScaleNames"},
        {SettingsKind::toggle, u"Value labels", u"showIndicatorScaleValues"},
        {SettingsKind::section, u"High and low"},
        {SettingsKind::toggle, u"Value labels", u"showHighLowValues"},
        {SettingsKind::toggle, u"Lines", u"showHighLowLines"},
        {SettingsKind::section, u"Time scale"},
        {SettingsKind::toggle, u"Day of week labels", u"dayOfWeekLabels"},
        {SettingsKind::choice, u"Time hours format", u"timeHours", settingsTimeHours},
        {SettingsKind::choice, u"Date format", u"dateFormat", settingsDateFormat},
        {SettingsKind::toggle, u"Save chart left edge on interval change", u"saveLeftEdgeOnIntervalChange"},
    };
    // The background is either one row or two, as gradientOff and gradientOn exclude each other.
    // For session breaks the switch's key is "sessionBreaks" and the line's prefix "sessionBreak",
    // while the crosshair uses one text for both. The margins carry the factor 100 that factorOf
    // repeats.
    static const Row canvas[] = {
        {SettingsKind::section, u"Appearance"},
        {SettingsKind::choice, u"Chart theme", u"theme", settingsTheme},
        {SettingsKind::toggle, u"Gradient background", u"gradient"},
        {SettingsKind::swatch, u"Background", u"background", settingsNoOptions, SettingsWhen::gradientOff},
        {SettingsKind::swatch, u"Gradient top", u"gradientTop", settingsNoOptions, SettingsWhen::gradientOn},
        {SettingsKind::swatch, u"Gradient bottom", u"backgroundBottom", settingsNoOptions, SettingsWhen::gradientOn},
        {SettingsKind::choice, u"Grid lines", u"grid", settingsGrid},
        {SettingsKind::line, u"Vertical grid", u"verticalGrid", settingsNoOptions, SettingsWhen::verticalGrid},
        {SettingsKind::line, u"Horizontal grid", u"horizontalGrid", settingsNoOptions, SettingsWhen::horizontalGrid},
        {SettingsKind::toggle, u"Session breaks", u"sessionBreaks"},
        {SettingsKind::line, u"Session breaks", u"sessionBreak", settingsNoOptions, SettingsWhen::sessionBreaks},
        {SettingsKind::toggle, u"Crosshair", u"crosshair"},
        {SettingsKind::line, u"Crosshair", u"crosshair", settingsNoOptions, SettingsWhen::crosshair},
        {SettingsKind::swatch, u"Scale text", u"textColor"},
        {SettingsKind::choice, u"Scale text size", u"textSize", settingsTextSize},
        {SettingsKind::swatch, u"Scale lines", u"scaleLinesColor"},
        {SettingsKind::section, u"Watermark"},
        {SettingsKind::toggle, u"Ticker", u"watermarkTicker"},
        {SettingsKind::toggle, u"Interval", u"watermarkInterval"},
        {SettingsKind::toggle, u"Description", u"watermarkDescription"},
        {SettingsKind::swatch, u"Watermark", u"watermarkColor", settingsNoOptions, SettingsWhen::watermark},
        {SettingsKind::section, u"Buttons"},
        {SettingsKind::choice, u"Navigation buttons", u"navigationButtonsVisibility", settingsVisibility},
        {SettingsKind::choice, u"Pane buttons", u"paneButtonsVisibility", settingsVisibility},
        {SettingsKind::section, u"Margins"},
        {SettingsKind::number, u"Top margin", u"marginTop", settingsNoOptions, SettingsWhen::always, {}, {}, 100, u"%"},
        {SettingsKind::number, u"Bottom margin", u"marginBottom", settingsNoOptions, SettingsWhen::always, {}, {}, 100, u"%"},
        {SettingsKind::choice, u"Right margin units", u"rightMarginMode", settingsRightMarginMode},
        {SettingsKind::number, u"Right margin", u"rightMargin"},
        {SettingsKind::section, u"Navigation"},
        {SettingsKind::choice, u"Mouse wheel", u"wheel", settingsWheel},
        {SettingsKind::section, u"Company overlays"},
        {SettingsKind::company, u"Previous Day High / Low", u"priorDay"},
        {SettingsKind::company, u"Event Horizon", u"eventHorizon"},
        {SettingsKind::company, u"Market structure · CHOCH / BOS", u"structure"},
        {SettingsKind::company, u"Session opens · Midnight / FF / LO", u"sessions"},
        {SettingsKind::company, u"Opening-gap zones · NDOG / NWOG", u"openingGaps"},
    };
    switch (tab) {
    case NativeChartSettings::symbolTab:
        return symbol;
    case NativeChartSettings::statusLineTab:
        return statusLine;
    case NativeChartSettings::scalesTab:
        return scales;
    // Serves canvasTab and also any index outside the four tabs, so the caller gets a valid table
    // in each case.
    default:
        return canvas;
    }
}

} // namespace velk::ui

#include "moc_native_chart_settings.cpp"
