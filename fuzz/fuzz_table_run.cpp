// The conversion in memory, many thousand inputs a second: detection, the
// LaTeX rewriting and the table of the mode the first byte chooses, then the
// byte loop, checked against the table's plain reading.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pipeline/run/run.h"
#include "support/collecting_sink.h"
#include "support/tables.h"

using namespace glyfto;

namespace {

// A small table of the user's own for mode 90, written once.
const std::string& freeTable() {
    static const std::string path =
        fuzz::Scratch().write("FreeUserTable", "# umlauts and a word\nx84=xE4\nx94=xF6\nxA4='ae'\nx0A=x0D\n");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Options options = fuzz::OptionsFrom(data[0]);
    std::vector<char> bytes(data + 1, data + size);
    bytes.push_back('\0');  // loaded text ends in a NUL byte, as a loaded file does
    const int64_t len = static_cast<int64_t>(size - 1);

    RunConfig config;
    config.options = &options;
    config.exports = &kExportStage;
    config.free_table_path = freeTable().c_str();
    Detection detection = AnalyseLoaded(bytes.data(), len, config);
    if (bytes[static_cast<std::size_t>(len)] != '\0') std::abort();  // the rewriting stays inside the text

    Table table;
    BuildTable(table, detection, config);
    test::CollectingSink sink;
    if (!ConvertBytes(reinterpret_cast<const unsigned char*>(bytes.data()), len, table, options.nyl_mod, nullptr, sink))
        std::abort();
    const std::string_view text(bytes.data(), static_cast<std::size_t>(len));
    if (sink.text != test::PlainReading(table, text, options.nyl_mod == 2)) std::abort();
    return 0;
}
