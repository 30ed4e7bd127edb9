// Saved read views at the largest sizes handled on the UI thread: a
// 200,000-character file text is packed in place, a file of 20,000 bytes is
// unpacked in place, and the store picks its views out of a full cache.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/read_views/saved_read_views.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/device_preferences.h"
#include "workspace/core/store/velk_store.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using velk::workspace::SavedReadViews;

// One closed trade as the review reads send it (about 230 characters), with
// prices, times and results spread as a real history spreads them, so that it
// packs about as well as real data does.
std::string tradeText(int i)
{
    static quint32 state = 1;
    const auto next = [] {
        state = state * 1'664'525u + 1'013'904'223u;
        return state >> 8;
    };
    char text[512];
    const int day = int(next() % 28) + 1;
    std::snprintf(text, sizeof text,
                  "{\"ticket\":%u,\"symbol\":\"%s\",\"side\":\"%s\",\"day\":\"2025-03-%02d\","
                  "\"closedAt\":\"2025-03-%02dT%02u:%02u:%02u\",\"lots\":%.2f,\"closePrice\":%.2f,"
                  "\"profit\":%.2f,\"commission\":%.2f,\"swap\":%.2f,\"magic\":%d}",
                  40'000'000u + next() % 9'000'000u, i % 3 == 0 ? "EURUSD" : "XAUUSD", next() % 2 ? "Buy" : "Sell",
                  day, day, next() % 24, next() % 60, next() % 60, 0.01 * (next() % 200 + 1),
                  2000.0 + (next() % 80'000) / 100.0, (int(next() % 200'000) - 100'000) / 100.0,
                  -(next() % 1000) / 100.0, (int(next() % 2000) - 1000) / 100.0, i % 4 == 0 ? 0 : 26'081'017);
    return text;
}

// The file text of one history view holding `trades` trades.
std::string fileText(int trades)
{
    std::string text = "{\"version\":1,\"owner\":\"member-1\",\"account\":\"account-1\",\"views\":[{\"key\":"
                       "\"history:2025-3:account-1\",\"at\":1767225600000,\"data\":{\"month\":\"2025-03\","
                       "\"currency\":\"USD\",\"trades\":[";
    for (int i = 0; i < trades; ++i) {
        text += (i ? "," : "") + tradeText(i);
    }
    text += "],\"complete\":true,\"net\":1234.5,\"checkedAt\":1767225600000}}]}";
    return text;
}

// A file text of exactly `chars` characters (padded in the "warning" field).
QString textOf(qsizetype chars)
{
    std::string text = fileText(0);
    for (int trades = 1; fileText(trades).size() + 40 <= std::size_t(chars); ++trades) {
        text = fileText(trades);
    }
    const std::string padding(std::size_t(chars) - text.size() - 13, 'w');
    text.insert(text.size() - 3, ",\"warning\":\"" + padding + "\"");
    return QString::fromStdString(text);
}

// The largest file of trades that stays within `bytes` after packing.
QByteArray fileOf(qsizetype bytes)
{
    QByteArray best;
    for (int trades = 100;; trades += 10) {
        QByteArray packed = SavedReadViews::_pack(QString::fromStdString(fileText(trades)));
        if (packed.size() > bytes) {
            return best;
        }
        best = std::move(packed);
    }
}

void BM_PackInPlaceLimit(benchmark::State& state)
{
    const QString text = textOf(SavedReadViews::packInPlaceChars);
    for (auto _ : state) {
        QByteArray packed = SavedReadViews::_pack(text);
        benchmark::DoNotOptimize(packed);
    }
    state.counters["chars"] = double(text.size());
}

void BM_UnpackInPlaceLimit(benchmark::State& state)
{
    const QByteArray file = fileOf(SavedReadViews::unpackInPlaceBytes);
    for (auto _ : state) {
        std::optional<velk::Json> value = SavedReadViews::_unpack(file);
        benchmark::DoNotOptimize(value);
    }
    state.counters["file_bytes"] = double(file.size());
    state.counters["json_bytes"] = double(SavedReadViews::_unpack(file)->dump().size());
}

// A full store cache of 32 resources, three of them history views of 2,000
// trades each, spread among the others.
void BM_ReadViewsOfAFullStore(benchmark::State& state)
{
    using namespace velk::workspace;
    velk::platform::ManualClock clock;
    auto client = std::make_shared<velk::platform::NetworkHttpClient>(clock);
    auto api = std::make_unique<VelkApi>(client, std::make_shared<MemorySessionVault>(), clock, clock);
    auto preferences = std::make_shared<SecureDevicePreferences>(std::make_shared<velk::platform::MemorySecureStore>());
    VelkStore store(std::move(api), preferences, nullptr, VelkStoreOptions{.clock = &clock});
    const VelkSession session(sessionCookieName, QStringLiteral("token"),
                              QDateTime::fromMSecsSinceEpoch(clock.nowMillis() + 86'400'000));
    store.attachPresentationSession(velk::Json::object(), velk::Json{{"id", "member-1"}}, QStringLiteral("account-1"),
                                    session);
    std::string trades = "[";
    for (int i = 0; i < 2000; ++i) {
        trades += (i ? "," : "") + tradeText(i);
    }
    trades += "]";
    const velk::Json tradeList = velk::Json::parse(trades);
    for (int i = 0; i < 32; ++i) {
        const bool view = i % 10 == 3;
        const QString key = view ? QStringLiteral("history:2025-%1:account-1").arg(i / 10 + 1)
                                 : QStringLiteral("tools:/api/read-%1").arg(i);
        velk::Json data = {{"month", "2025-03"}, {"currency", "USD"}, {"complete", true}, {"net", 1234.5}};
        if (view) {
            data["trades"] = tradeList;
            data["transactions"] = velk::Json::array();
        }
        const auto resource = store.resource(key);
        resource->data = std::move(data);
        resource->fetchedAt = QDateTime::fromMSecsSinceEpoch(clock.nowMillis() - 60'000);
    }
    qsizetype chars = 0;
    for (auto _ : state) {
        ReadViewTexts views = store._readViews(std::chrono::hours(72));
        chars = 0;
        for (const ReadViewText& view : views) {
            chars += view.text.size();
        }
        benchmark::DoNotOptimize(views);
    }
    state.counters["view_chars"] = double(chars);
}

} // namespace

BENCHMARK(BM_ReadViewsOfAFullStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackInPlaceLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackInPlaceLimit)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
