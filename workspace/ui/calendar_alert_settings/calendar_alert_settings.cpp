/*
 * Builds a scrollable panel with one switch for each news alert preference and keeps it in step
 * with the member activity. The constructor lays out the widgets from options(), and refresh()
 * then copies the activity's preferences, busy state and message into them, at the start, after
 * each click and whenever the activity reports a change. A click only asks the activity to save,
 * so a switch moves for good once the activity holds the new value. Closing is left to the
 * callback given by the host.
 */
#include "workspace/ui/calendar_alert_settings/calendar_alert_settings.h"

#include "workspace/core/activity/member_activity.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/theme/icons.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

// Shown when the panel is built with alerts disabled. Only this sentence depends on that flag; the
// switches stay usable, so choices can still be changed during a pause.
const QString pausedText = QStringLiteral(
    "Delivery is paused. Your two alert choices remain saved for when Calendar alerts are available.");
const QString onText = QStringLiteral("Both are on by default. Turn either alert off at any time.");

} // namespace

// The single source for the rows. The key names the preference in the activity and also ends the
// object names of the row and the switch, so changing one affects stored choices and widget
// lookups. The table is built on the first call and lives until the program ends, so references
// into it stay valid.
const QList<CalendarAlertOption>& CalendarAlertSettings::options()
{
    static const QList<CalendarAlertOption> table{
        {QStringLiteral("news_reminders"), QStringLiteral("15-minute news reminders"),
         QStringLiteral("Before medium and high-impact USD releases.")},
        {QStringLiteral("news_analysis"), QStringLiteral("AI analysis ready"),
         QStringLiteral("When the detailed XAUUSD breakdown is saved.")},
    };
    return table;
}

CalendarAlertSettings::CalendarAlertSettings(workspace::MemberActivity* activity, bool alertsEnabled,
                                             std::function<bool()> current, std::function<void()> close,
                                             QWidget* parent)
    : ThemedWidget(parent), _activity(activity), _current(std::move(current)),
      _closePanel(std::move(close))
{
    setObjectName(QStringLiteral("calendar-alert-settings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Caps the panel at 85 % of the usable screen height, for example 850 of 1000 pixels; longer
    // content scrolls. heightFor() applies the same factor, so the two must change together.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        scroll->setMaximumHeight(int(screen->availableGeometry().height() * 0.85));
    outer->addWidget(scroll);
    auto* body = new QWidget;
    // Kept because heightFor() measures the content's layout, not the scroll area around it.
    _body = body;
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(0);

    // Header: the bell on its tinted square, the title, the close button.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    _bellTile = new QWidget;
    _bellTile->setFixedSize(40, 40);
    auto* bellRow = new QHBoxLayout(_bellTile);
    bellRow->setContentsMargins(0, 0, 0, 0);
    bellRow->addWidget(new IconGlyph(icons::bell, 20), 0, Qt::AlignCenter);
    header->addWidget(_bellTile, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(roleLabel(QStringLiteral("News alerts"), TextRole::titleMedium, QStringLiteral("calendar-alert-title")));
    _subtitle = roleLabel(QStringLiteral("Choose what reaches you."), TextRole::bodySmall);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    _close = new QToolButton;
    _close->setObjectName(QStringLiteral("calendar-alert-close"));
    _close->setToolTip(QStringLiteral("Close news alert settings"));
    _close->setAccessibleName(QStringLiteral("Close news alert settings"));
    _close->setAutoRaise(true);
    // The panel does not close itself. Without a callback, this button and Done do nothing.
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_closePanel)
            _closePanel();
    });
    header->addWidget(_close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(16);

    _explanation = roleLabel(alertsEnabled ? onText : pausedText, TextRole::bodyMedium,
                             QStringLiteral("calendar-alert-explanation"));
    column->addWidget(_explanation);
    column->addSpacing(16);

    // One switch row per choice, a divider indented 16 between them.
    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    // Switches are appended in the order of options(), and refresh() pairs them by index. A row
    // skipped or reordered here would show one preference's value on another's switch.
    for (int i = 0; i < options().size(); ++i) {
        const CalendarAlertOption& option = options().at(i);
        if (i > 0) {
            auto* divider = new QWidget;
            auto* dividerRow = new QHBoxLayout(divider);
            dividerRow->setContentsMargins(16, 0, 16, 0);
            dividerRow->addWidget(makeDivider());
            rowColumn->addWidget(divider);
        }
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("calendar-alert-row-") + option.key);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(12);
        // The icon is chosen by position, not by key: the first row gets the clock and later rows
        // the bell.
        auto* icon = new IconGlyph(i == 0 ? icons::clock : icons::bell, 20);
        _icons << icon;
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(roleLabel(option.title, TextRole::titleSmall));
        QLabel* subtitle = roleLabel(option.subtitle, TextRole::bodySmall);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        auto* toggle = new ToggleSwitch(QSize(44, 26));
        toggle->setObjectName(QStringLiteral("calendar-alert-") + option.key);
        toggle->setAccessibleName(option.title);
        // The switch shows what the activity holds: a click asks for the
        // change and puts the stored value back until the activity confirms.
        connect(toggle, &QAbstractButton::clicked, this, [this, key = option.key](bool wanted) {
            // Asked again at the moment of the click, because the answer may have changed since
            // refresh() last enabled the switch.
            const bool stillCurrent = _current && _current();
            if (_activity && stillCurrent) {
                // The result is not waited for here. Progress and outcome are read from the
                // activity's preferenceBusy() and preferenceMessage() in refresh().
                auto saving = _activity->setNotificationPreference(key, wanted);
                Q_UNUSED(saving);
            }
            // Runs even when nothing was sent, since the click has already flipped the switch on
            // screen. The setChecked() call in there does not emit clicked, so putting the value
            // back cannot start another save.
            refresh();
        });
        _toggles << toggle;
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        rowColumn->addWidget(row);
    }
    GlassCardOptions cardOptions;
    cardOptions.padding = QMargins(0, 0, 0, 0);
    cardOptions.key = QStringLiteral("calendar-alert-choices");
    column->addWidget(new GlassCard(rows, cardOptions));

    column->addSpacing(14);
    _status = roleLabel(QString(), TextRole::bodySmall, QStringLiteral("calendar-alert-status"));
    column->addWidget(_status);
    column->addSpacing(12);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(8);
    _infoIcon = new IconGlyph(icons::info, 16);
    foot->addWidget(_infoIcon, 0, Qt::AlignTop);
    _footnote = roleLabel(QStringLiteral("Uses your enabled phone or web notifications. Timing depends on source "
                                         "updates, your connection and device permissions."),
                          TextRole::bodySmall, QStringLiteral("calendar-alert-footnote"));
    foot->addWidget(_footnote, 1);
    column->addLayout(foot);
    column->addSpacing(20);

    _done = keyedButton(QStringLiteral("Done"), ButtonKind::filled, QStringLiteral("calendar-alert-done"));
    connect(_done, &QPushButton::clicked, this, [this] {
        if (_closePanel)
            _closePanel();
    });
    column->addWidget(_done);
    column->addStretch(1);

    // Progress and results of a save, and changes made elsewhere, reach the panel through this
    // signal.
    if (_activity)
        connect(_activity, &workspace::MemberActivity::changed, this, &CalendarAlertSettings::refresh);
    // Both calls must come last: refresh() uses the switches and the status label, and
    // applyTheme() the tile, icons, labels and close button, without null checks.
    refresh();
    applyTheme();
}

// Finds the switch by its object name and returns null for a key that has no row.
ToggleSwitch* CalendarAlertSettings::toggle(const QString& key) const
{
    for (ToggleSwitch* toggle : _toggles)
        if (toggle->objectName() == QStringLiteral("calendar-alert-") + key)
            return toggle;
    return nullptr;
}

void CalendarAlertSettings::refresh()
{
    // _activity is a QPointer, so this is null once the activity has been destroyed. The panel
    // then shows the defaults with its switches disabled.
    workspace::MemberActivity* activity = _activity;
    const bool saving = activity && activity->preferenceBusy();
    // Switches can be used only with an activity, no save in progress and a host that still counts
    // as current. A save of one preference therefore locks both rows until it ends, and a missing
    // callback counts as not current.
    const bool enabled = activity && !saving && _current && _current();
    for (int i = 0; i < _toggles.size(); ++i) {
        ToggleSwitch* toggle = _toggles.at(i);
        const QString& key = options().at(i).key;
        // On by default: a missing value, or no activity at all.
        const bool on = activity ? activity->preferences().value(key, true) : true;
        // Overwrites whatever the switch shows. If the stored value is on and the member clicks it
        // off, it returns to on here and goes off when the activity holds the new value.
        toggle->setChecked(on);
        toggle->setEnabled(enabled);
    }
    QString status;
    // The saving text takes precedence over the activity's last message, so an old result is not
    // shown beside a new request.
    if (saving)
        status = QStringLiteral("Saving your choice…");
    else if (activity)
        status = activity->preferenceMessage();
    // refresh() runs often, so an unchanged sentence is not announced again.
    if (status != _status->text()) {
        _status->setText(status);
        // A live region: assistive technology reads the new sentence.
        _status->setAccessibleName(status);
        QAccessibleEvent changed(_status, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    // An empty status line is hidden so that it takes no room above the footnote.
    _status->setVisible(!status.isEmpty());
}

// Lets the host size its dialog or sheet before showing it. The texts wrap, so a narrower width
// can need more height: content wanting 900 pixels on a screen with 1000 usable gives 850, and
// content wanting 600 gives 600. Without a screen there is no cap.
int CalendarAlertSettings::heightFor(int width) const
{
    const QLayout* layout = _body->layout();
    const int wanted = layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::min(wanted, int(screen->availableGeometry().height() * 0.85)) : wanted;
}

void CalendarAlertSettings::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    // The panel is the whole of its dialog or sheet: it brings the surface.
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, theme.dialog.color);
    setPalette(surface);
    const QColor primary = theme.scheme.primary;
    // The tint is the primary colour at 8 % opacity, written as #AARRGGBB because the plain
    // #RRGGBB name would lose the alpha and paint a solid square.
    _bellTile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(withAlpha(primary, 0.08).name(QColor::HexArgb)));
    // The bell is not kept in a member, so it is looked up as the tile's IconGlyph child.
    if (auto* bell = _bellTile->findChild<IconGlyph*>())
        bell->setColour(primary);
    for (IconGlyph* icon : _icons)
        icon->setColour(velkTone(theme, accent::blue));
    _infoIcon->setColour(theme.muted());
    for (QLabel* muted : {_subtitle, _footnote})
        setTextColour(muted, theme.muted());
    // The colour is an argument of the icon, so a new icon is made each time the theme is applied.
    _close->setIcon(glyphIcon(icons::x, theme.muted()));
}

} // namespace velk::ui

#include "moc_calendar_alert_settings.cpp"
