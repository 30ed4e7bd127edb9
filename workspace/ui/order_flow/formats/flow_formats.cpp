/*
 * Turns the stream's integer-like quantities and prices into display text. The instrument's tick
 * or step is read from the message as text, because that text gives both the factor and the number
 * of decimals; unusable values fall back to defaults. The formatters then choose decimals by
 * magnitude and pass through flowFixed(), the one place that rounds. Times take a separate path
 * through clockOf(), whose invalid result becomes an empty text.
 */
#include "workspace/ui/order_flow/formats/flow_formats.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"
#include "workspace/core/order_flow/coercions.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>

namespace velk::order_flow {

namespace {

const QString defaultTick = QStringLiteral("0.01");
const QString defaultStep = QStringLiteral("0.001");

// The instrument field as written: a text as it is, a number in its shortest form.
QString instrumentText(const Json* message, const char* key, const QString& fallback)
{
    if (!message) {
        return fallback;
    }
    const Json& value = models::field(models::field(*message, "instrument"), key);
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>()).trimmed();
    }
    if (value.is_number()) {
        return QString::fromUtf8(models::encodeJson(value));
    }
    return fallback;
}

// The field's text when it reads as a positive number, else the fallback text.
QString usableText(const Json* message, const char* key, const QString& fallback)
{
    const QString text = instrumentText(message, key, fallback);
    const double value = flowNum(Json(text.toStdString()));
    // A step of 0 would turn every quantity into 0, so zero, negative and non-finite values use
    // the fallback.
    return value > 0 && std::isfinite(value) ? text : fallback;
}

// Any zone other than "local" is treated as UTC. Fractions of a millisecond are dropped.
QDateTime clockOf(double millis, const QString& zone)
{
    const double whole = std::trunc(millis);
    if (zone == QLatin1String("local")) {
        return models::cambodiaFromMillis(whole);
    }
    // The limit is 100 million days either side of 1970; it also keeps the cast to qint64 in
    // range.
    if (!std::isfinite(whole) || std::abs(whole) > 8.64e15) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(whole), QTimeZone::utc());
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString thousands(double v)
{
    return flowFixed(v / 1000, 1) + QLatin1Char('k');
}

} // namespace

// "0.250" gives 2, while "10" gives 0 because zeros are only removed after a dot.
int flowDecimalsOf(const QString& text)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return 0;
    }
    QString after = text.mid(dot + 1);
    while (after.endsWith(QLatin1Char('0'))) {
        after.chop(1);
    }
    return int(std::clamp<qsizetype>(after.size(), 0, 8));
}

QString flowFixed(double value, int decimals)
{
    // Infinity and NaN become a bare "0", whatever number of decimals was asked for.
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    return QString::number(models::roundHalfAwayFromZero(value, decimals), 'f', decimals);
}

double flowTick(const Json* message)
{
    return flowNum(Json(usableText(message, "tickSize", defaultTick).toStdString()));
}

double flowStep(const Json* message)
{
    return flowNum(Json(usableText(message, "quantityStep", defaultStep).toStdString()));
}

// The sign is kept while the magnitude picks the form: -1500 reads "-1.5k". The choice is made
// before rounding, so 9.996 reads "10.00" and not "10.0".
QString flowCell(double quantity, double step)
{
    const double v = quantity * step;
    const double size = std::abs(v);
    if (size >= 1000) {
        return thousands(v);
    }
    // Also catches negative zero, which would otherwise take the three-decimal form.
    if (v == 0) {
        return QStringLiteral("0");
    }
    return flowFixed(v, size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3);
}

QString flowPrice(double price, const Json* message)
{
    // One text supplies both factor and decimals, so they cannot disagree: tick "0.25" turns 101
    // into "25.25".
    const QString tick = usableText(message, "tickSize", defaultTick);
    return flowFixed(price * flowNum(Json(tick.toStdString())), flowDecimalsOf(tick));
}

QString flowTime(double millis, const QString& zone, bool seconds)
{
    const QDateTime clock = clockOf(millis, zone);
    if (!clock.isValid()) {
        return {};
    }
    const QTime time = clock.time();
    QString text = twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute());
    if (seconds) {
        text += QLatin1Char(':') + twoDigits(time.second());
    }
    return text;
}

QString flowDay(double millis, const QString& zone)
{
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime clock = clockOf(millis, zone);
    if (!clock.isValid()) {
        return {};
    }
    const QDate date = clock.date();
    // QDate counts months from 1, the table from 0.
    return QString::number(date.day()) + QLatin1Char(' ') + QLatin1String(months[std::size_t(date.month() - 1)]);
}

QString flowQuantity(double quantity, const Json* message)
{
    const QString step = usableText(message, "quantityStep", defaultStep);
    const double v = quantity * flowNum(Json(step.toStdString()));
    const double size = std::abs(v);
    if (size >= 1000) {
        return thousands(v);
    }
    // Unlike flowCell(), 250 keeps a decimal as "250.0", and zero is written with the step's
    // decimals, "0.000" by default.
    return flowFixed(v, size >= 10 ? 1 : flowDecimalsOf(step));
}

// The size is already in XAU, so no step is applied.
QString xau(double size)
{
    return flowFixed(size, size >= 100 ? 0 : size >= 10 ? 1 : 2);
}

QString _lasted(double bars, double timeframe)
{
    const double seconds = bars * timeframe / 1000;
    // Minutes start at 90 s: five bars of 15000 ms read "75 s", six read "2 min" because 1.5
    // rounds up.
    if (seconds >= 90) {
        return flowFixed(seconds / 60, 0) + QStringLiteral(" min");
    }
    return flowFixed(seconds, 0) + QStringLiteral(" s");
}

QString _times(double ratio)
{
    // Decimals are chosen before rounding, so 9.96 reads "10.0×" but 10 reads "10×".
    return flowFixed(ratio, ratio >= 10 ? 0 : 1) + QStringLiteral("\u00D7");
}

QString _distance(double distance, const Json* message)
{
    return flowFixed(distance * flowTick(message), 2);
}

} // namespace velk::order_flow
