// Packing and unpacking of saved read views at the largest sizes handled on
// the UI thread: a 200,000-character file text is packed in place, a file of
// 20,000 bytes is unpacked in place.

#include "workspace/core/models/json.h"
#include "workspace/core/read_views/saved_read_views.h"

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

} // namespace

BENCHMARK(BM_PackInPlaceLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackInPlaceLimit)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
