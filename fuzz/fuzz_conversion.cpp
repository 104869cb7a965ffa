// The whole conversion of arbitrary input in every mode: detection, the
// table of the mode, and the byte loop, checked against the table's plain
// reading; one mode per input also goes through real files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/detect.h"
#include "pipeline/run.h"
#include "support/collecting_sink.h"
#include "support/tables.h"

namespace {

using namespace glyfto;

constexpr int32_t kModes[] = {kModeUtf8, kModeHtml,  kMode7Bit,    kModeLatex, kModeTos, kModeMac,
                              kModeUpper, kModePc,   kModeAnsi,    kModeAddNL, kModeDezimal,
                              kModeHexa, kModeGFX,   kModeFreeTable, 60, -1};


// A folder of this process for the table file and the files converted,
// removed when the fuzzer ends.
class Scratch {
public:
    Scratch() {
        path_ = (std::filesystem::temp_directory_path() / "glyfto-fuzz-XXXXXX").string();
        if (mkdtemp(path_.data()) == nullptr) std::abort();
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& scratch() {
    static const Scratch folder;
    return folder.path();
}

const std::string& tablePath() {
    static const std::string path = scratch() + "/FreeUserTable";
    return path;
}

void writeFile(const std::string& path, const uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the options; the rest is the file.
    Options options;
    options.anz_tab = data[0] & 0x0F;
    options.nyl_mod = (data[0] >> 4) & 0x03;
    options.r_modus = (data[0] >> 6) & 0x01;
    const uint8_t* text = data + 1;
    const std::size_t len = size - 1;

    // The input is its own free user table too.
    writeFile(scratch() + "/FreeUserTable", text, len);

    for (int32_t mode : kModes) {
        options.pop_ind = mode;
        std::vector<unsigned char> bytes(text, text + len);
        Detection detection = Detect(bytes.data(), bytes.size(), mode);
        if (detection.ostyle == kCharsetLatex) RewriteLatex(reinterpret_cast<char*>(bytes.data()), bytes.size());

        RunConfig config;
        config.options = &options;
        config.exports = &kExportStage;
        config.free_table_path = tablePath().c_str();
        Table table;
        BuildTable(table, detection, config);

        test::CollectingSink sink;
        if (!ConvertBytes(bytes.data(), static_cast<int64_t>(bytes.size()), table, options.nyl_mod, nullptr, sink))
            std::abort();
        const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (sink.text != test::PlainReading(table, input, options.nyl_mod == 2)) std::abort();
    }

    options.pop_ind = kModes[size % (sizeof kModes / sizeof kModes[0])];
    const std::string source = scratch() + "/input.txt";
    writeFile(source, text, len);
    RunConfig config;
    config.options = &options;
    config.exports = &kExportStage;
    config.free_table_path = tablePath().c_str();
    AlyBFile(source.c_str(), config);
    return 0;
}
