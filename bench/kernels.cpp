// The two loops every conversion runs: detection over the loaded bytes and the
// table walk that writes the output, on 16 MiB held in memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/prose.h"
#include "core/options.h"
#include "pipeline/convert/kernel.h"
#include "pipeline/detect/text_decision.h"
#include "pipeline/run/run.h"
#include "presets/export_stage.h"

namespace glyfto::bench {
namespace {

constexpr std::size_t kInputBytes = std::size_t{16} << 20;

const std::string& inputOf(TextKind kind) {
    static std::string inputs[6];
    std::string& text = inputs[static_cast<int>(kind)];
    if (text.empty()) text = MakeText(kind, kInputBytes);
    return text;
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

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
    const std::string& text = inputOf(kind);
    for (auto _ : state) benchmark::DoNotOptimize(DetectText(bytesOf(text), text.size(), kModeUtf8));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// counted: with the count of bytes above 7F left as they were, which a run
// takes for every text not read as UTF-8 in the import modes.
void BM_Convert(benchmark::State& state, TextKind kind, int32_t mode, bool counted = false) {
    const std::string& text = inputOf(kind);
    Options options;
    options.pop_ind = mode;
    RunConfig config;
    config.options = &options;
    config.exports = &kExportStage;
    const Detection detection = DetectText(bytesOf(text), text.size(), mode);
    Table table;
    BuildTable(table, detection, config);
    for (auto _ : state) {
        CountingSink sink;
        int64_t raw = 0;
        ConvertBytes(bytesOf(text), static_cast<int64_t>(text.size()), table, options.nyl_mod, nullptr, sink,
                     counted ? &raw : nullptr);
        benchmark::DoNotOptimize(sink.written);
        benchmark::DoNotOptimize(raw);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The UTF-8 check over a whole UTF-8 text: what detection adds when the
// scores of such a text decide an 8-bit set. Any 8-bit text stops it at its
// first umlaut. In each form of the check that this processor runs.
void BM_Utf8Check(benchmark::State& state, TextKind kind, ScanForm form = FastestScan()) {
    if (!Runs(form)) return state.SkipWithError("not on this processor");
    const std::string& text = inputOf(kind);
    for (auto _ : state) {
        Utf8Check check;
        check.feedAs(form, bytesOf(text), text.size());
        benchmark::DoNotOptimize(check.passed());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The byte marks over a whole text, on one core, in each form that this
// processor runs: most of what detection costs.
void BM_ByteMarks(benchmark::State& state, TextKind kind, ScanForm form = FastestScan()) {
    if (!Runs(form)) return state.SkipWithError("not on this processor");
    const std::string& text = inputOf(kind);
    for (auto _ : state) {
        ByteMarks marks;
        marks.feedAs(form, bytesOf(text), text.size());
        benchmark::DoNotOptimize(marks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Detection of a UTF-8 text whose scores decide an 8-bit set: the umlauts'
// lead byte C3 made CE (Greek letters), so that only the check finds UTF-8.
void BM_DetectCheckedUtf8(benchmark::State& state) {
    static const std::string text = [] {
        std::string greek = inputOf(TextKind::kUtf8);
        for (char& c : greek)
            if (c == '\xC3') c = '\xCE';
        return greek;
    }();
    if (DetectText(bytesOf(text), text.size(), kModeUtf8).ostyle != kCharsetUtf8)
        state.SkipWithError("not read as UTF-8");
    for (auto _ : state) benchmark::DoNotOptimize(DetectText(bytesOf(text), text.size(), kModeUtf8));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The byte loop alone on one core, without the threads that hide its cost;
// marking: the loop also marks the bytes for the detection.
void BM_KernelOneCore(benchmark::State& state, TextKind kind, bool counted, bool marking = false) {
    const std::string& text = inputOf(kind);
    Options options;
    RunConfig config;
    config.options = &options;
    const Detection detection = DetectText(bytesOf(text), text.size(), options.pop_ind);
    Table table;
    BuildTable(table, detection, config);
    auto compiled = std::make_unique<kernel::CompiledTable>();
    kernel::Compile(table, false, compiled.get(), counted);
    std::vector<unsigned char> out((std::size_t{1} << 20) + kernel::kOutSlack);
    const auto len = static_cast<int64_t>(text.size());
    if (marking && !kernel::MarksAlong(*compiled)) state.SkipWithError("the table cannot mark");
    for (auto _ : state) {
        kernel::Cursor cursor;
        ByteMarks marks;
        while (cursor.pos < len) {
            std::size_t n = kernel::ConvertFast(*compiled, bytesOf(text), len, cursor, INT64_MAX / 2, out.data(),
                                                out.size(), marking ? &marks : nullptr);
            benchmark::DoNotOptimize(n);
        }
        benchmark::DoNotOptimize(cursor.raw);
        benchmark::DoNotOptimize(marks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_Detect, pc, TextKind::kPc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, utf8, TextKind::kUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, ascii, TextKind::kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, random, TextKind::kRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectCheckedUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Check, utf8, TextKind::kUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Check, utf8_bytewise, TextKind::kUtf8, ScanForm::kBytewise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Check, utf8_ssse3, TextKind::kUtf8, ScanForm::kSsse3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Check, utf8_avx2, TextKind::kUtf8, ScanForm::kAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Check, utf8_avx512, TextKind::kUtf8, ScanForm::kAvx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Check, pc, TextKind::kPc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteMarks, utf8_bytewise, TextKind::kUtf8, ScanForm::kBytewise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteMarks, utf8_ssse3, TextKind::kUtf8, ScanForm::kSsse3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteMarks, utf8_avx2, TextKind::kUtf8, ScanForm::kAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteMarks, utf8_avx512, TextKind::kUtf8, ScanForm::kAvx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteMarks, pc_ssse3, TextKind::kPc, ScanForm::kSsse3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteMarks, pc_avx2, TextKind::kPc, ScanForm::kAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteMarks, pc_avx512, TextKind::kPc, ScanForm::kAvx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteMarks, ascii, TextKind::kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, pc_to_utf8, TextKind::kPc, kModeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, pc_to_utf8_counted, TextKind::kPc, kModeUtf8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, ansi_to_utf8, TextKind::kAnsi, kModeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, ansi_to_utf8_counted, TextKind::kAnsi, kModeUtf8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, mac_to_utf8, TextKind::kMac, kModeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, mac_to_utf8_counted, TextKind::kMac, kModeUtf8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, random, TextKind::kRandom, kModeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, random_counted, TextKind::kRandom, kModeUtf8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, utf8_to_pc, TextKind::kUtf8, kModePc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, hex, TextKind::kRandom, kModeHexa)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelOneCore, pc, TextKind::kPc, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelOneCore, pc_counted, TextKind::kPc, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelOneCore, pc_marking, TextKind::kPc, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelOneCore, pc_counted_marking, TextKind::kPc, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelOneCore, mac, TextKind::kMac, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelOneCore, mac_counted, TextKind::kMac, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelOneCore, random, TextKind::kRandom, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KernelOneCore, random_counted, TextKind::kRandom, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glyfto::bench
