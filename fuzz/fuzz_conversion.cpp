// The whole run through real files: the input, less its first byte, is
// written as a file (and as the user's table) and converted in the mode and
// naming the first byte chooses; the output must hold the table's plain
// reading of the text, and in backup mode the backup the text itself.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "pipeline/run/run.h"
#include "support/tables.h"

using namespace glyfto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Options options = fuzz::OptionsFrom(data[0]);
    options.r_modus = size % 2;  // the length picks the naming, so that both see every mode
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string source = fuzz::Scratch().write("input.txt", text);
    const std::string table = fuzz::Scratch().write("FreeUserTable", text);

    RunConfig config;
    config.options = &options;
    config.exports = &kExportStage;
    config.free_table_path = table.c_str();
    RunResult result = AlyBFile(source.c_str(), config);
    if (!result.ok) std::abort();

    // The same text, detected, rewritten and read through the same table.
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    const int64_t len = static_cast<int64_t>(text.size());
    Detection detection = AnalyseLoaded(bytes.data(), len, config);
    Table expected;
    BuildTable(expected, detection, config);
    const std::string reading =
        test::PlainReading(expected, std::string_view(bytes.data(), text.size()), options.nyl_mod == 2);
    if (test::ReadFile(result.output) != reading) std::abort();
    if (options.r_modus == 0 && test::ReadFile(result.backup) != text) std::abort();
    return 0;
}
