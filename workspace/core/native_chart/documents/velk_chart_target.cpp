/*
 * Turns a feed post's instrument and timeframe into a chart target, or into none when either is
 * not on the accepted lists. The result carries just these two fields, whatever else the source
 * holds.
 */
#include "workspace/core/native_chart/documents/velk_chart_target.h"

#include "workspace/core/models/models.h"

#include <QRegularExpression>
#include <QStringList>

namespace velk::workspace {

namespace {

bool chartedTimeframe(const QString& timeframe)
{
    static const QStringList fixed = {QStringLiteral("D"), QStringLiteral("H1"), QStringLiteral("H2"), QStringLiteral("H3"), QStringLiteral("H4"), QStringLiteral("H6"), QStringLiteral("H8"), QStringLiteral("H12")};
    if (fixed.contains(timeframe)) {
        return true;
    }
    static const QRegularExpression minutes(QRegularExpression::anchoredPattern(QStringLiteral("M([1-9]\\d{0,3})")));
    const QRegularExpressionMatch match = minutes.match(timeframe);
    // The pattern allows at most four digits, so the conversion cannot overflow. M1439 passes and
    // M1440 does not, as a full day is written D; M60 passes alongside H1.
    return match.hasMatch() && match.capturedView(1).toInt() <= 1'439;
}

} // namespace

std::optional<Json> velkResearchChartTarget(const Json& source)
{
    static const QStringList instruments = {QStringLiteral("XAU_USD"), QStringLiteral("EUR_USD"), QStringLiteral("GBP_USD"), QStringLiteral("USD_JPY")};
    const QString instrument = models::textValue(source, "instrument");
    const QString timeframe = models::textValue(source, "timeframe");
    if (!instruments.contains(instrument) || !chartedTimeframe(timeframe)) {
        return std::nullopt;
    }
    return Json{{"instrument", models::jsonText(instrument)}, {"timeframe", models::jsonText(timeframe)}};
}

} // namespace velk::workspace
