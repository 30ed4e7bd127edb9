#include "workspace/ui/components/market/formats.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <iterator>

namespace velk::ui {

namespace {

struct MoneyFormat {
    QLocale locale;
    QString symbol;
};

// Filled once per currency code and never emptied; money may be formatted from
// worker tasks too, hence the lock. Amounts are written in the workspace's own
// en-US form whatever the machine's locale: on C.UTF-8 the process locale would
// put the symbol after the number ("10,844.00$").
const MoneyFormat& moneyFormat(const QString& code)
{
    static QMutex mutex;
    static QHash<QString, MoneyFormat> moneyFormats;
    QMutexLocker lock(&mutex);
    auto it = moneyFormats.find(code);
    if (it == moneyFormats.end()) {
        const QString symbol = code == QLatin1String("USD") ? QStringLiteral("$") : code + u' ';
        it = moneyFormats.insert(code, MoneyFormat{QLocale(QLocale::English, QLocale::UnitedStates), symbol});
    }
    return *it;
}

} // namespace

QString money(std::optional<double> value, const QString& currency)
{
    if (!value || !std::isfinite(*value))
        return models::noText;
    const MoneyFormat& format = moneyFormat(currency);
    const double rounded = models::roundHalfAwayFromZero(*value, 2);
    // Some locales write losses in parentheses; the workspace always puts the
    // minus sign first.
    const QString amount = format.locale.toCurrencyString(std::abs(rounded), format.symbol, 2);
    return rounded < 0 ? format.locale.negativeSign() + amount : amount;
}

QString percent(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return models::noText;
    return QLocale::c().toString(models::roundHalfAwayFromZero(*value, 1), 'f', 1) + u'%';
}

namespace {

// The English short form's units, shared by both compact formats.
constexpr const char* compactSuffixes[] = {"", "K", "M", "B", "T"};

} // namespace

QString compactNumber(double value)
{
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0");
    constexpr int lastSuffix = int(std::size(compactSuffixes)) - 1;
    double magnitude = std::abs(value);
    int unit = 0;
    while (unit < lastSuffix && magnitude >= 1000) {
        magnitude /= 1000;
        ++unit;
    }
    // One integer digit keeps two significant digits; a value below one keeps
    // as many decimals as two significant digits need.
    const auto roundScaled = [](double scaled) {
        if (scaled >= 10)
            return models::roundHalfAwayFromZero(scaled, 0);
        const int decimals = scaled >= 1 ? 1 : 1 - int(std::floor(std::log10(scaled)));
        return models::roundHalfAwayFromZero(scaled, decimals);
    };
    double rounded = roundScaled(magnitude);
    // 999.6 rounds to 1000: that is the next unit's 1.
    if (rounded >= 1000 && unit < lastSuffix) {
        ++unit;
        rounded = roundScaled(rounded / 1000);
    }
    if (rounded == 0)
        return QStringLiteral("0");
    QString digits = QLocale::c().toString(rounded, 'f', rounded >= 10 ? 0 : 12);
    if (digits.contains(u'.')) {
        while (digits.endsWith(u'0'))
            digits.chop(1);
        if (digits.endsWith(u'.'))
            digits.chop(1);
    }
    const QString text = digits + QLatin1String(compactSuffixes[unit]);
    return value < 0 ? u'-' + text : text;
}

QString profileCount(qint64 count)
{
    // Worked out on the integer, so the halves are exact.
    const bool negative = count < 0;
    const quint64 magnitude = negative ? quint64(-(count + 1)) + 1 : quint64(count);
    if (magnitude < 10'000)
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(count);
    constexpr int lastSuffix = int(std::size(compactSuffixes)) - 1;
    quint64 value = magnitude;
    for (int unit = 1;; ++unit) {
        quint64 unitSize = 1;
        for (int i = 0; i < unit; ++i)
            unitSize *= 1000;
        const quint64 whole = value / unitSize;
        if (whole >= 1000 && unit < lastSuffix)
            continue;
        const int digits = whole >= 100 ? 3 : whole >= 10 ? 2 : 1;
        const int decimals = std::max(0, 3 - digits);
        quint64 step = unitSize;
        for (int i = 0; i < decimals; ++i)
            step /= 10;
        quint64 kept = value / step;
        const quint64 rest = value % step;
        if (rest * 2 > step || (rest * 2 == step && kept % 2 == 1))
            ++kept;
        quint64 scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        if (kept / scale >= 1000 && unit < lastSuffix) {
            // 999.95K is the next unit's 1.
            value = kept * step;
            continue;
        }
        QString text = QString::number(kept / scale);
        if (decimals > 0) {
            QString fraction = QStringLiteral("%1").arg(kept % scale, decimals, 10, QLatin1Char('0'));
            while (fraction.endsWith(u'0'))
                fraction.chop(1);
            if (!fraction.isEmpty())
                text += u'.' + fraction;
        }
        text += QLatin1String(compactSuffixes[unit]);
        return negative ? u'-' + text : text;
    }
}

} // namespace velk::ui
