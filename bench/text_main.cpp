// Writes a benchmark input to standard output: glyfto-bench-text KIND MIB.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/prose.h"

int main(int argc, char** argv) {
    using namespace glyfto::bench;
    TextKind kind;
    long mib = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (argc != 3 || !ParseTextKind(argv[1], kind) || mib <= 0) {
        std::fprintf(stderr, "usage: glyfto-bench-text utf8|pc|ansi|mac|ascii|random|randompc MIB\n");
        return 2;
    }
    // One block written again and again: the text's statistics are all a converter sees.
    const std::size_t total = static_cast<std::size_t>(mib) << 20;
    const std::string block = MakeText(kind, std::size_t{8} << 20);
    for (std::size_t written = 0; written < total; written += block.size())
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
    return std::fclose(stdout) == 0 ? 0 : 1;
}
