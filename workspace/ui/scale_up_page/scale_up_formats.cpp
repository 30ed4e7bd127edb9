/*
 * Turns the planner's numbers into display texts in the default locale. Percentages and lots go
 * through decimals(), which rounds to the largest number of places and then strips spare zeros; a
 * missing figure arrives as NaN and shows as a dash.
 */
#include "workspace/ui/scale_up_page/scale_up_formats.h"

#include "workspace/ui/components/market/formats.h"

#include <QLocale>

#include <cmath>

namespace velk::ui::scale_up {

namespace {

// `value` with at least `least` and at most `most` decimals, without groups.
QString decimals(double value, int least, int most)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', most);
    const QString point = locale.decimalPoint();
    const qsizetype at = text.indexOf(point);
    if (at < 0)
        return text;
    qsizetype end = text.size();
    const QString zero = locale.zeroDigit();
    // 0.1 with 2 to 3 places is first "0.100" and ends as "0.10". The step is the length of the
    // locale's zero digit, which can take more than one QChar.
    while (end > at + point.size() + least && text.mid(end - zero.size(), zero.size()) == zero)
        end -= zero.size();
    if (end == at + point.size())
        end = at;
    return text.left(end);
}

} // namespace

QString scaleUpMoney(double value)
{
    return money(value);
}

QString scaleUpPercent(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2014");
    return decimals(value, 0, 1) + QLatin1Char('%');
}

QString scaleUpLots(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2014");
    return decimals(value, 2, 3);
}

QString scaleUpAxisMoney(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2014");
    const QLocale locale;
    if (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates) {
        // The sign goes before the dollar symbol, so the number is passed on without it.
        if (value < 0)
            return QStringLiteral("-$") + compactNumber(-value);
        return QLatin1Char('$') + compactNumber(value);
    }
    return locale.toCurrencyString(std::round(value), QStringLiteral("$"), 0);
}

} // namespace velk::ui::scale_up
