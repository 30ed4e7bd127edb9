// Merging into a thread that holds 10,000 messages: one live message (goal
// under 1 ms) and a 50-message older page (goal under 5 ms), so that a long
// history never stalls the UI thread.

#include "workspace/core/chat/chat_records.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using velk::chat::ChatMessage;
using velk::chat::ChatPending;

ChatMessage message(qint64 seq)
{
    ChatMessage m;
    m.seq = seq;
    m.at = 1'767'225'600'000 + seq * 1000;
    m.id = QStringLiteral("6f1c2a9e-0b7d-4c1e-9a3f-%1").arg(seq, 12, 10, QLatin1Char('0'));
    m.sender = QStringLiteral("member-%1").arg(seq % 7);
    m.body = QStringLiteral("A message of an ordinary length, about a trade on gold at the open.");
    return m;
}

// Seqs 1001..11000 held, with three of this client's messages on their way.
struct Held {
    QList<ChatMessage> messages;
    QList<ChatPending> pending;
};

Held held()
{
    Held h;
    h.messages.reserve(10'001);
    for (qint64 seq = 1001; seq <= 11'000; ++seq) {
        h.messages.append(message(seq));
    }
    for (int i = 0; i < 3; ++i) {
        ChatPending p;
        p.id = QStringLiteral("pending-%1").arg(i);
        h.pending.append(p);
    }
    return h;
}

// Times the merge of `incoming` alone: the held list is built before it and
// dropped after it with the clock paused.
void merge(benchmark::State& state, const QList<ChatMessage>& incoming)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<Held>(held());
        state.ResumeTiming();
        velk::chat::chatMerge(h->messages, h->pending, incoming);
        benchmark::DoNotOptimize(h->messages.size());
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
}

void liveMessage(benchmark::State& state)
{
    merge(state, {message(11'001)});
}
BENCHMARK(liveMessage)->Unit(benchmark::kMicrosecond);

void olderPage(benchmark::State& state)
{
    QList<ChatMessage> page;
    for (qint64 seq = 951; seq <= 1000; ++seq) {
        page.append(message(seq));
    }
    merge(state, page);
}
BENCHMARK(olderPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
