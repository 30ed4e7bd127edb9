/*
 * Matches a market name to one of four charted instruments and opens that chart in the terminal.
 * The choice travels through the stored preferences document: openFeedChart reads it, writes the
 * target's instrument and timeframe into it, and goes to the terminal only after the save has
 * succeeded. A failed load or save ends in a snack bar instead.
 */
#include "workspace/ui/feed/quenzar_feed_chart.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/velk_chart_target.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/shell/workspace_route_scope.h"
#include "workspace/ui/view/navigator.h"

#include <QPointer>
#include <QWidget>

#include <array>

namespace velk::ui {

std::optional<Json> feedChartTarget(const QString& market, const QString& timeframe)
{
    // Upper-casing and dropping all but A-Z and 0-9 turns "xau/usd" into "XAUUSD" and "XAUUSD.m"
    // into "XAUUSDM"; both start with "XAU_USD" less its underscore.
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

QCoro::Task<void> openFeedChart(QWidget* context, workspace::VelkStore& store, QString market, TraderLinks links)
{
    const QString preferences = QStringLiteral("preferences");
    // An uncharted market ends here, before the preferences are read or changed.
    if (!feedChartTarget(market) || !context)
        co_return;
    QPointer<QWidget> where = context;
    // The window is kept apart from the context, so a failed save can still be reported when the
    // widget itself has gone.
    QPointer<QWidget> area = context->window();
    const TraderLinks completed = TraderLinks::from(std::move(links), context);
    bool saved = false;
    try {
        QCoro::Task<void> reading = store.loadDocument(preferences, true);
        co_await std::move(reading);
        if (!where)
            co_return;
        // The whole document is copied and saved back with two keys replaced, so the member's
        // other preferences survive.
        Json copy = store.document(preferences);
        if (!copy.is_object())
            copy = Json::object();
        // The member's timeframe as just read, where the chart takes it.
        const std::optional<Json> target =
            feedChartTarget(market, models::textValue(copy, "timeframe", QString()));
        copy["instrument"] = (*target)["instrument"];
        copy["timeframe"] = (*target)["timeframe"];
        QCoro::Task<void> saving = store.saveDocument(preferences, std::move(copy));
        co_await std::move(saving);
        // Reached only when the awaited save has completed; an exception from loading or saving
        // skips it.
        saved = true;
    } catch (...) {
        saved = false;
    }
    if (!saved) {
        if (area) {
            if (VelkSnackBar* showing = VelkSnackBar::showing(area))
                showing->dismiss();
            VelkSnackBar::show(area, QStringLiteral("The chart could not be opened. Try again."));
        }
        co_return;
    }
    // With the widget gone the new preferences stay saved, but nothing is opened.
    if (!where)
        co_return;
    if (!completed.navigate) {
        // Outside the shell the terminal opens as a page of its own.
        QCoro::Task<void> opening =
            openWorkspaceRoute(where, store, QStringLiteral("Terminal"), QStringLiteral("/app/terminal"));
        co_await std::move(opening);
        co_return;
    }
    // The feed's full-screen pages close; the shell shows the terminal.
    if (Navigator* root = Navigator::rootOf(where))
        root->popToFirst();
    completed.navigate(QStringLiteral("Terminal"), QStringLiteral("/app/terminal"));
}

} // namespace velk::ui
