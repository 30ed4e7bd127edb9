#include "workspace/ui/feed/quenzar_feed_chart.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/velk_chart_target.h"

#include <array>

namespace velk::ui {

std::optional<Json> feedChartTarget(const QString& market, const QString& timeframe)
{
    QString cleaned;
    for (const QChar c : market.toUpper()) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            cleaned.append(c);
    }
    static const std::array<QString, 4> instruments{QStringLiteral("XAU_USD"), QStringLiteral("EUR_USD"),
                                                    QStringLiteral("GBP_USD"), QStringLiteral("USD_JPY")};
    for (const QString& instrument : instruments) {
        if (!cleaned.startsWith(QString(instrument).remove(u'_')))
            continue;
        const auto target = [&instrument](const QString& frame) {
            Json source = Json::object();
            source["instrument"] = models::jsonText(instrument);
            source["timeframe"] = models::jsonText(frame);
            return workspace::velkResearchChartTarget(source);
        };
        if (std::optional<Json> found = target(timeframe))
            return found;
        return target(QStringLiteral("M15"));
    }
    return std::nullopt;
}

} // namespace velk::ui
