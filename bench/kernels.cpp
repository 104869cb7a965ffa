// The two loops every conversion runs: detection over the loaded bytes and the
// table walk that writes the output, on 16 MiB held in memory.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/prose.h"
#include "core/options.h"
#include "pipeline/detect.h"
#include "pipeline/run.h"
#include "presets/export_stage.h"

namespace glyfto::bench {
namespace {

constexpr std::size_t kInputBytes = std::size_t{16} << 20;

const std::string& Input(TextKind kind) {
    static std::string inputs[5];
    std::string& text = inputs[static_cast<int>(kind)];
    if (text.empty()) text = MakeText(kind, kInputBytes);
    return text;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Takes the output as a file would, without the cost of writing it.
class CountingSink : public ByteSink {
public:
    bool put(const char* bytes, std::size_t count) override {
        benchmark::DoNotOptimize(bytes);
        written += count;
        return true;
    }
    std::size_t written = 0;
};

void BM_Detect(benchmark::State& state, TextKind kind) {
    const std::string& text = Input(kind);
    for (auto _ : state) benchmark::DoNotOptimize(Detect(Bytes(text), text.size(), kModeUtf8));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Convert(benchmark::State& state, TextKind kind, int32_t mode) {
    const std::string& text = Input(kind);
    Options options;
    options.pop_ind = mode;
    RunConfig config;
    config.options = &options;
    config.exports = &kExportStage;
    const Detection detection = Detect(Bytes(text), text.size(), mode);
    Table table;
    BuildTable(table, detection, config);
    for (auto _ : state) {
        CountingSink sink;
        ConvertBytes(Bytes(text), static_cast<int64_t>(text.size()), table, options.nyl_mod, nullptr, sink);
        benchmark::DoNotOptimize(sink.written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_Detect, pc, TextKind::pc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, utf8, TextKind::utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, random, TextKind::random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, pc_to_utf8, TextKind::pc, kModeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, ansi_to_utf8, TextKind::ansi, kModeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, mac_to_utf8, TextKind::mac, kModeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, random, TextKind::random, kModeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, utf8_to_pc, TextKind::utf8, kModePc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, hex, TextKind::random, kModeHexa)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glyfto::bench
