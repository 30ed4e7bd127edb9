#pragma once

// A terminal page state over the real store and client, on a manual clock,
// against the loopback service that serves the workspace documents and the
// chart endpoint. Replies are built per request from the instrument asked
// for; a test changes what the service answers through the public fields.

#include "tests/support/store_fixture.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include <QHash>

#include <functional>
#include <memory>

namespace velk::testing {

// Candles every 300 s ending at `last`, with the instrument echoed.
inline Json terminalChartReply(const QString& instrument, int count, qint64 last, bool quote = true)
{
    Json candles = Json::array();
    for (int i = count - 1; i >= 0; --i) {
        const double open = 2400 + i % 7;
        candles.push_back(Json{{"time", last - 300 * qint64(i)},
                               {"open", open},
                               {"high", open + 2},
                               {"low", open - 2},
                               {"close", open + 1},
                               {"volume", 10}});
    }
    Json reply{{"instrument", instrument.toStdString()}, {"timeframe", "M5"}, {"candles", std::move(candles)}};
    if (quote) {
        reply["quote"] = Json{{"instrument", instrument.toStdString()},
                              {"tradeable", true},
                              {"bid", 2400.0},
                              {"ask", 2400.5},
                              {"time", "2026-01-01T00:00:00Z"}};
    }
    return reply;
}

class TerminalRig {
public:
    // 2026-01-01T00:00:00Z, the manual clock's start, as the newest candle.
    static constexpr qint64 lastCandle = 1'767'225'600;

    explicit TerminalRig(StoreFixture& fixture) : f(fixture)
    {
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (before) {
                if (std::optional<ScriptedReply> answered = before(request)) {
                    return answered;
                }
            }
            if (request.path == QStringLiteral("/api/workspace") && request.method == "GET") {
                const QString key = request.queryValue(QStringLiteral("key"));
                const Json value = key == QStringLiteral("preferences") ? preferences
                                   : key == QStringLiteral("workspace") ? workspace
                                                                        : Json::object();
                ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(Json{{"value", value}, {"revision", 1}}));
                reply.headDelayMs = documentDelayMs;
                return reply;
            }
            if (request.path == QStringLiteral("/api/mobile/chart")) {
                if (request.method == "GET") {
                    return ScriptedReply::json(probeStatus, "{}");
                }
                const Json body = models::decodeJson(request.body);
                const QString instrument = models::textValue(body, "instrument", QString());
                ScriptedReply reply = status == 200 ? ScriptedReply::json(200, models::encodeJson(chart(instrument)))
                                                    : ScriptedReply::json(status, R"({"error":"Refused here."})");
                reply.headDelayMs = delays.value(instrument);
                return reply;
            }
            return std::nullopt;
        });
    }

    // A state for the store, attached to the screen.
    std::unique_ptr<ui::chart_terminal::TerminalPageState> make(bool active = true)
    {
        auto made = std::make_unique<ui::chart_terminal::TerminalPageState>(
            ui::chart_terminal::TerminalPageInputs{f.store.get(), std::nullopt, active}, f.lifecycle.get());
        // No candle archive unless a test gives the state a root of its own.
        made->_archiveRoot.clear();
        made->firstShow();
        return made;
    }

    // The chart POSTs so far.
    QList<RecordedRequest> posts() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/mobile/chart")) {
            if (request.method == "POST") {
                found.append(request);
            }
        }
        return found;
    }
    QList<RecordedRequest> probes() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/mobile/chart")) {
            if (request.method == "GET") {
                found.append(request);
            }
        }
        return found;
    }

    StoreFixture& f;
    // Asked first; a reply it gives wins over the rig's own.
    std::function<std::optional<ScriptedReply>(const RecordedRequest&)> before;
    Json preferences = Json::object();
    Json workspace = Json::object();
    int status = 200;
    int probeStatus = 200;
    int documentDelayMs = 0;
    // Real milliseconds before the chart reply of an instrument.
    QHash<QString, int> delays;
    std::function<Json(const QString&)> chart = [](const QString& instrument) {
        return terminalChartReply(instrument, 100, lastCandle);
    };
};

} // namespace velk::testing
