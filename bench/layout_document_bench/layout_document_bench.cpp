// Every autosave and every undo snapshot encodes the chart's layout document,
// and every chart that opens decodes one. Goals for a document of 1,000
// drawings and 20 studies: encode ≤ 20 ms, decode of that text ≤ 40 ms.

#include "workspace/core/native_chart/documents/document.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velk::workspace;

// Builds the document both benchmarks use: 1,000 drawings, half of each tool, and 20 studies with
// three plots each. Everything derives from the loop index, so the encoded text is the same on
// every run.
NativeChartDocumentRef fullDocument()
{
    NativeChartDocumentFields fields;
    fields.owner = QStringLiteral("member-1");
    fields.account = QStringLiteral("acc-7");
    fields.symbol = QStringLiteral("XAU_USD");
    fields.timeframe = QStringLiteral("M5");
    for (int i = 0; i < 1000; ++i) {
        const double price = 2000 + i;
        const QString tool = i % 2 == 0 ? QStringLiteral("fib_retracement") : QStringLiteral("trend_line");
        // Ids are unique, and each drawing lies 60 further in time and 1 higher in price than the
        // one before. Drawing 1 runs from (1700000060, 2001) to (1700000660, 2006).
        fields.drawings.append(NativeDrawing::create(QStringLiteral("drawing-") + QString::number(i), tool,
            { NativeAnchor(1'700'000'000.0 + i * 60, price), NativeAnchor(1'700'000'600.0 + i * 60, price + 5) },
            { .text = QStringLiteral("note %1").arg(i) }));
    }
    for (int i = 0; i < 20; ++i) {
        velk::Json inputs = velk::Json::object();
        // Lengths run from 9 to 28, so no two studies have the same inputs.
        inputs["length"] = 9 + i;
        inputs["source"] = "close";
        inputs["offset"] = 0;
        velk::Json plots = velk::Json::array();
        for (const char* name : { "Basis", "Upper", "Lower" }) {
            plots.push_back(velk::Json::object(
                { { "name", name }, { "color", "#2962ff" }, { "lineWidth", 1.5 }, { "visible", true } }));
        }
        fields.studies.append(velk::Json::object({ { "id", "study-" + std::to_string(i) },
            { "name", "Bollinger Bands" }, { "schema", 1 }, { "inputs", inputs }, { "plots", plots } }));
    }
    return NativeChartDocument::create(std::move(fields));
}

void encodeFullDocument(benchmark::State& state)
{
    const NativeChartDocumentRef document = fullDocument();
    for (auto _ : state) {
        QByteArray text = document->encode();
        benchmark::DoNotOptimize(text);
    }
    // An extra encode after the loop, only to report the size.
    state.counters["bytes"] = static_cast<double>(document->encode().size());
}
BENCHMARK(encodeFullDocument)->Unit(benchmark::kMillisecond);

void decodeFullDocument(benchmark::State& state)
{
    const QByteArray text = fullDocument()->encode();
    for (auto _ : state) {
        // The four names repeat those set in fullDocument, so change both together. The view does
        // not own its bytes; text outlives the loop.
        NativeChartDocumentRef document = NativeChartDocument::decode(QByteArrayView(text), QStringLiteral("member-1"),
            QStringLiteral("acc-7"), QStringLiteral("XAU_USD"), QStringLiteral("M5"));
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(decodeFullDocument)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
