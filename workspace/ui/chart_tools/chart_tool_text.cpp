/*
 * Turns records and caught exceptions into the short texts the chart tool sheets show.
 */
#include "workspace/ui/chart_tools/chart_tool_text.h"

#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/store_state_error.h"

namespace velk::ui::chart_tools {

QString instrumentText(const Json& value, const QString& separator)
{
    QString text = models::textValue(value);
    // The placeholder for a missing value is returned untouched; in other texts the underscores
    // are replaced, so "XAU_USD" with " / " becomes "XAU / USD".
    if (text == models::noText) {
        return text;
    }
    return text.replace(QLatin1Char('_'), separator);
}

QString marketLine(const Json& record)
{
    return instrumentText(models::field(record, "instrument"), QStringLiteral(" / ")) + QStringLiteral(" · ")
           + models::textValue(record, "timeframe");
}

QString failureSentence(const std::exception_ptr& failure)
{
    // Rethrowing is the way to sort a stored exception by its type. The pointer must not be null,
    // since rethrowing a null one is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const workspace::StoreStateError& error) {
        return error.message();
    } catch (...) {
    }
    return QStringLiteral("Velk could not save this change. Please try again.");
}

} // namespace velk::ui::chart_tools
