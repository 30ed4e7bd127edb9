#pragma once

// What the research view tests share: a signed-in store whose preferences
// load, a report cached on the device for the page to restore, and result
// maps of a chosen shape.

#include "tests/support/store_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/core/research/page/research_page_state.h"

#include <QCoreApplication>
#include <QDate>
#include <QEvent>

namespace velk::testing::research {

// Single quotes stand for double quotes.
inline Json json(const char* text)
{
    return models::decodeJson(QByteArray(text).replace('\'', '"'));
}

// Signs the fixture's store in and scripts an empty preferences document.
inline void signInWithPreferences(StoreFixture& f)
{
    f.signIn();
    f.fake.on("GET", "/api/workspace", ScriptedReply::json(200, R"({"revision":1,"value":{}})"));
}

// Caches `result` as the member's report of `market` and M5, run over the
// period a new page opens with, so that it restores as current.
inline void cacheReport(StoreFixture& f, const Json& result, const QString& market = QStringLiteral("XAU_USD"))
{
    workspace::ResearchPageState probe(*f.store, QStringLiteral("tessary"));
    Json inputs = Json::object();
    inputs["start"] = workspace::ResearchPageState::day(probe.start()).toStdString();
    inputs["end"] = workspace::ResearchPageState::day(probe.end()).toStdString();
    probe.close();
    awaitTask(f.research->write(StoreFixture::memberId, market, QStringLiteral("M5"), inputs, result));
}

// `count` trades one hour apart from 1 Jun 2024 00:00 UTC, alternately long
// and short; trade i has the signal "S<i>".
inline Json trades(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json trade = Json::object();
        trade["time"] = 1717200000 + i * 3600;
        trade["bull"] = i % 2 == 0;
        trade["signal"] = "S" + std::to_string(i);
        trade["pnl"] = i % 3 == 0 ? -10.5 : 20.25;
        trade["outcome"] = "Target";
        trade["exitTime"] = 1717200000 + i * 3600 + 1800;
        list.push_back(std::move(trade));
    }
    return list;
}

// A result with `list` as its trades.
inline Json resultWith(Json list, Json extra = Json::object())
{
    Json result = Json::object();
    result["instrument"] = "XAU_USD";
    result["timeframe"] = "M5";
    result["count"] = 123456;
    result["warmup"] = 500;
    result["first"] = 1717200000;
    result["last"] = 1719791999;
    result["report"] = Json{{"net", 812.5}, {"trades", std::move(list)}};
    for (auto& [key, value] : extra.items())
        result[key] = value;
    return result;
}

// Runs the deletions that retired views and pages left behind.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace velk::testing::research
