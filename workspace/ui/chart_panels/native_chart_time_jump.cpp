/*
 * Turns two typed fields into one instant and hands it to a waiting coroutine. The widget splits
 * the starting instant into a date text and a time text; apply joins them again, lets the zone
 * parse the result, and either shows the parser's message or calls the done callback. The dialog
 * function points that callback at a shared slot and at the dialog's closing, so the coroutine can
 * read the slot once the dialog answers 1.
 */
#include "workspace/ui/chart_panels/native_chart_time_jump.h"

#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/chart_panels/native_chart_dialog_size.h"
#include "workspace/ui/chart_panels/parts/native_panel_parts.h"
#include "workspace/ui/components/overlays/action_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace velk::ui {

namespace {

// The setting the zone was resolved from: `exchange` resolves to Etc/UTC and
// is the only setting that carries a notice.
QString timeJumpSetting(const workspace::NativeChartTimeZone& zone)
{
    return zone.notice() ? QStringLiteral("exchange") : zone.id();
}

QLineEdit* timeJumpField(const QString& label, const QString& text, QVBoxLayout* into, QWidget* parent)
{
    auto* title = nativePanelLabel(label, TextRole::labelLarge, parent);
    into->addWidget(title);
    auto* field = new QLineEdit(text, parent);
    field->setAccessibleName(label);
    // This only suggests a keyboard layout; hyphens and colons can still be typed.
    field->setInputMethodHints(Qt::ImhPreferNumbers);
    title->setBuddy(field);
    into->addWidget(field);
    return field;
}

} // namespace

NativeChartTimeJump::NativeChartTimeJump(workspace::NativeChartTimeZone zone, qint64 initialMicros,
                                         std::function<void(double seconds)> onDone, QWidget* parent)
    : QWidget(parent)
    , _zone(std::move(zone))
    , _onDone(std::move(onDone))
{
    setFixedWidth(360);
    // The zone parameter has been moved from by now, so the member is read here and below.
    const QString input = workspace::nativeChartWallTimeInput(_zone.at(initialMicros));
    // With 2024-03-05T14:30:00 the date field starts as 2024-03-05 and the time field as 14:30:00;
    // the T goes to neither.
    const qsizetype split = input.indexOf(u'T');

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The offset is the one in force at the starting instant, since a zone's offset can change
    // within a year.
    _zoneLine = nativePanelLabel(workspace::nativeChartTimeZoneLabel(timeJumpSetting(_zone)) + QStringLiteral(" · ")
                                     + _zone.offsetLabel(initialMicros),
                                 TextRole::bodyMedium, this);
    _zoneLine->setObjectName(QStringLiteral("time-jump-zone"));
    column->addWidget(_zoneLine);
    _date = timeJumpField(QStringLiteral("Date · YYYY-MM-DD"), input.left(split), column, this);
    _date->setObjectName(QStringLiteral("time-jump-date"));
    _time = timeJumpField(QStringLiteral("Time · HH:mm:ss (24-hour)"), input.mid(split + 1), column, this);
    _time->setObjectName(QStringLiteral("time-jump-time"));
    connect(_time, &QLineEdit::returnPressed, this, [this] { apply(); });
    auto* note = nativePanelLabel(
        QStringLiteral("Uses chart time. Dates outside downloaded history need available saved candles."),
        TextRole::bodySmall, this);
    note->setWordWrap(true);
    column->addWidget(note);
    _errorLine = nativePanelErrorLine(this);
    column->addWidget(_errorLine);
}

void NativeChartTimeJump::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _date->setFocus(Qt::PopupFocusReason);
}

std::optional<double> NativeChartTimeJump::apply()
{
    // The T that the constructor split at is put back, so the zone parses one text. An empty field
    // is not caught here but passed on for the parser to judge.
    const QString joined = _date->text().trimmed() + QStringLiteral("T") + _time->text().trimmed();
    qint64 micros = 0;
    try {
        micros = workspace::NativeChartWallTime::parseWallTime(_zone, joined);
    } catch (const workspace::ChartFormatError& failure) {
        // Only format errors are handled; the typed text stays in the fields to be corrected.
        _error = failure.message();
        showNativePanelError(_errorLine, _error);
        return std::nullopt;
    }
    // The instant's whole milliseconds, in seconds.
    const double seconds = double(micros / 1000) / 1000.0;
    // By here 1700000000123456 microseconds have become 1700000000.123 seconds. The callback may
    // close the dialog that owns this widget, so a local copy is called and no member is touched
    // afterwards.
    if (_onDone) {
        const std::function<void(double)> call = _onDone;
        call(seconds);
    }
    return seconds;
}

QCoro::Task<std::optional<double>> showNativeChartTimeJump(QWidget* context, workspace::NativeChartTimeZone zone,
                                                           qint64 initialMicros)
{
    auto* dialog = new ActionDialog(context, QStringLiteral("Go to date and time"), 404);
    dialog->setObjectName(QStringLiteral("chart-time-jump"));
    // The callback and the coroutine share ownership of this slot, so it outlives whichever ends
    // first.
    auto chosen = std::make_shared<std::optional<double>>();
    QPointer<ActionDialog> owner(dialog);
    auto* jump = new NativeChartTimeJump(
        std::move(zone), initialMicros,
        [owner, chosen](double seconds) {
            *chosen = seconds;
            // The slot is filled before closing, because closing is what lets the coroutine go on
            // and read it.
            if (owner) {
                owner->done(1);
            }
        },
        dialog);
    dialog->body()->addWidget(jump);
    dialog->body()->addStretch(1);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("time-jump-cancel"), 0);
    QPointer<NativeChartTimeJump> guard(jump);
    // "Go" closes through the jump's own callback when the fields convert.
    dialog->addAction(QStringLiteral("Go"), QStringLiteral("time-jump-go"), 1, true);
    fitActionDialog(dialog, jump);
    // Answers other than 1, such as Cancel's 0, pass at once. Go is held back, so bad input leaves
    // the dialog open with its error line.
    dialog->setAcceptCheck([guard](int answer) {
        if (answer != 1) {
            return true;
        }
        if (guard) {
            guard->apply();
        }
        return false;
    });
    const int answer = co_await awaitActionDialog(dialog);
    if (answer != 1) {
        co_return std::nullopt;
    }
    co_return *chosen;
}

} // namespace velk::ui

#include "moc_native_chart_time_jump.cpp"
