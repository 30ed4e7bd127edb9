#pragma once

// Replies of the history read (/api/mobile/review, mode "history") for the
// history, calendar and analytics pages: closed trades, cash movements,
// broker adjustments, the completeness flags and the coaching blocks. Month
// reads and all-history reads (period=all) answer from two builders at once
// through `routeHistoryReplies`.

#include "tests/support/fake_service.h"
#include "workspace/core/models/json.h"

#include <QString>

#include <optional>

namespace velk::testing {

inline const QString historyReviewPath = QStringLiteral("/api/mobile/review");

class HistoryReply {
public:
    // A trade whose profit is `net` (commission and swap 0 unless given).
    // Without a close time it closes at 10:00 on its day plus the ticket as
    // seconds, so trades of one day keep their order.
    HistoryReply& trade(const QString& day, double net, const QString& ticket = {}, std::optional<double> magic = {},
                        const QString& closedAt = {}, double commission = 0, std::optional<double> swap = 0.0)
    {
        const int number = int(_reply["trades"].size()) + 1;
        Json trade{{"ticket", (ticket.isEmpty() ? QString::number(number) : ticket).toStdString()},
                   {"symbol", "XAUUSD"},
                   {"side", "buy"},
                   {"day", day.toStdString()},
                   {"closedAt", (closedAt.isEmpty()
                                     ? day + QStringLiteral("T10:00:%1Z").arg(number % 60, 2, 10, QLatin1Char('0'))
                                     : closedAt)
                                    .toStdString()},
                   {"lots", 0.1},
                   {"profit", net - commission - swap.value_or(0)},
                   {"commission", commission}};
        if (swap)
            trade["swap"] = *swap;
        if (magic)
            trade["magic"] = *magic;
        _reply["trades"].push_back(trade);
        return *this;
    }
    HistoryReply& transaction(const QString& kind, const QString& day, const Json& amount)
    {
        _reply["transactions"].push_back(Json{{"kind", kind.toStdString()}, {"day", day.toStdString()}, {"amount", amount}});
        return *this;
    }
    HistoryReply& adjustment(const QString& kind, const QString& day, double amount, const QString& ticket = {})
    {
        _reply["adjustments"].push_back(Json{{"kind", kind.toStdString()},
                                             {"day", day.toStdString()},
                                             {"amount", amount},
                                             {"ticket", ticket.toStdString()}});
        return *this;
    }
    HistoryReply& complete(bool value)
    {
        _reply["complete"] = value;
        return *this;
    }
    HistoryReply& cashFlowsComplete(bool value)
    {
        _reply["cashFlowsComplete"] = value;
        return *this;
    }
    HistoryReply& warning(const QString& text)
    {
        _reply["warning"] = text.toStdString();
        return *this;
    }
    HistoryReply& range(const QString& fromDay, const QString& throughDay)
    {
        _reply["fromDay"] = fromDay.toStdString();
        _reply["throughDay"] = throughDay.toStdString();
        return *this;
    }
    HistoryReply& month(const QString& month)
    {
        _reply["month"] = month.toStdString();
        return *this;
    }
    HistoryReply& period(const QString& period)
    {
        _reply["period"] = period.toStdString();
        return *this;
    }
    HistoryReply& currency(const QString& code)
    {
        _reply["currency"] = code.toStdString();
        return *this;
    }
    HistoryReply& coach(const Json& coach)
    {
        _reply["coach"] = coach;
        return *this;
    }
    HistoryReply& behavior(const Json& behavior)
    {
        _reply["behavior"] = behavior;
        return *this;
    }

    const Json& json() const { return _reply; }
    QByteArray body() const { return models::encodeJson(_reply); }

private:
    Json _reply = Json{{"trades", Json::array()}, {"transactions", Json::array()}, {"adjustments", Json::array()},
                       {"complete", true}, {"currency", "USD"}};
};

// Answers month reads with `month` and all-history reads (period=all) with
// `all`; other requests fall through to the service's scripted replies.
inline void routeHistoryReplies(FakeService& fake, const HistoryReply& month, const HistoryReply& all = {})
{
    const QByteArray monthBody = month.body();
    const QByteArray allBody = all.body();
    fake.onRequest([monthBody, allBody](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path != historyReviewPath)
            return std::nullopt;
        return ScriptedReply::json(200, request.queryValue(QStringLiteral("period")) == QLatin1String("all") ? allBody
                                                                                                             : monthBody);
    });
}

} // namespace velk::testing
