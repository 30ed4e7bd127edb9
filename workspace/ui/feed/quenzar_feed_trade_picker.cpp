/*
 * Turns the store's account list and an ISO closing time into short display text. _openAccount
 * looks for the store's selected id in the "account-slots" data and builds a label from the first
 * match, while _when parses and formats a single time. Neither keeps state, so each call works
 * afresh from its input.
 */
#include "workspace/ui/feed/quenzar_feed_trade_picker.h"

#include "workspace/core/models/models.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/velk_store.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace velk::ui {

FeedOpenAccount _openAccount(workspace::VelkStore& store)
{
    FeedOpenAccount result;
    const std::shared_ptr<workspace::Resource> slots = store.resource(QStringLiteral("account-slots"));
    const models::JsonList accounts =
        slots && slots->data ? models::objects(*slots->data, "accounts") : models::JsonList();
    result.several = accounts.size() >= 2;
    const QString selected = store.accountId();
    for (const Json& account : accounts) {
        // With no account selected every entry is skipped, which leaves the general label below.
        if (selected.isEmpty() || models::textValue(account, "id", QString()) != selected)
            continue;
        const QString broker = models::textValue(account, "broker", QString());
        QString login = models::textValue(account, "login", QString());
        // Enough of the login to tell accounts apart, not enough to copy it.
        if (login.size() > 4)
            login = QStringLiteral("··") + login.right(4);
        QStringList parts;
        for (const QString& part : {broker, login}) {
            if (!part.isEmpty())
                parts << part;
        }
        result.label = parts.join(QLatin1Char(' '));
        break;
    }
    // Also reached when the matching account has neither broker nor login.
    if (result.label.isEmpty())
        result.label = QStringLiteral("the trading account you have open");
    return result;
}

QString _when(const QString& iso)
{
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // A text with 09:30 and +02:00 is shown as 07:30; one without a zone keeps its own clock time.
    if (time.timeSpec() != Qt::LocalTime)
        time = time.toUTC();
    return QLocale(QLocale::English).toString(time, QStringLiteral("d MMM HH:mm"));
}

} // namespace velk::ui
