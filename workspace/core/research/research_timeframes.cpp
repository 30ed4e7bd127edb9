/*
 * Turns timeframe codes and month counts into the short texts shown for them, and holds the fixed
 * lists of choices. Each list is a function-local static, built at its first call and handed out
 * by reference, so callers share one copy.
 */
#include "workspace/core/research/research_timeframes.h"

namespace velk::workspace {

QString timeframeLabel(const QString& code)
{
    if (code == QStringLiteral("D")) {
        return QStringLiteral("1D");
    }
    if (code.startsWith(u'H')) {
        // The letter moves behind the number and turns lower case: "H4" keeps "4" and becomes
        // "4h".
        return code.mid(1) + u'h';
    }
    return code.mid(1) + u'm';
}

const QStringList& researchMarkets()
{
    static const QStringList markets{QStringLiteral("XAU_USD"), QStringLiteral("EUR_USD"), QStringLiteral("GBP_USD"),
                                     QStringLiteral("USD_JPY")};
    return markets;
}

const QStringList& researchTimeframes()
{
    static const QStringList codes{QStringLiteral("M1"),  QStringLiteral("M3"),  QStringLiteral("M5"),
                                   QStringLiteral("M10"), QStringLiteral("M15"), QStringLiteral("M30"),
                                   QStringLiteral("H1"),  QStringLiteral("H4"),  QStringLiteral("D")};
    return codes;
}

const QList<int>& researchPeriods()
{
    static const QList<int> months{1, 3, 6, 12, 24, 60, 120, 240};
    return months;
}

QString researchPeriodLabel(int months)
{
    if (months == 1) {
        return QStringLiteral("1 month");
    }
    if (months < 12) {
        return QString::number(months) + QStringLiteral(" months");
    }
    if (months == 12) {
        return QStringLiteral("1 year");
    }
    // Integer division drops left-over months, so this suits multiples of 12: 240 gives "20
    // years".
    return QString::number(months / 12) + QStringLiteral(" years");
}

} // namespace velk::workspace
