#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/convert/convert.h"
#include "pipeline/convert/kernel.h"
#include "pipeline/detect/text_decision.h"
#include "pipeline/run/run.h"
#include "support/collecting_sink.h"

namespace glyfto::kernel {
namespace {

std::string run(bool fast, const CompiledTable& t, const std::string& input, int64_t budgetStep, int64_t* raw = nullptr,
                ByteMarks* marks = nullptr) {
    std::string out;
    std::vector<unsigned char> buffer(4096);
    Cursor cursor;
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    const auto len = static_cast<int64_t>(input.size());
    while (cursor.pos < len) {
        std::size_t n = fast ? ConvertFast(t, in, len, cursor, budgetStep, buffer.data(), buffer.size(), marks)
                             : ConvertScalar(t, in, len, cursor, budgetStep, buffer.data(), buffer.size(), marks);
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    if (raw != nullptr) *raw = cursor.raw;
    return out;
}

// Tables that exercise the block test: the usual import shape, a table without
// any unchanged run, every byte unchanged, and skip counts; then the first,
// third and fourth again with the bytes above 7F written as themselves counted.
std::vector<std::unique_ptr<CompiledTable>> tables() {
    std::vector<std::unique_ptr<CompiledTable>> all;
    std::mt19937 random(7);
    for (int variant = 0; variant < 7; ++variant) {
        const int shape = variant < 4 ? variant : variant == 4 ? 0 : variant - 3;
        Table table;
        table[0].Clear(Options{}, Diagnostics());
        table[0].SetNewline(3);
        for (int b = 0x80; b < 256; ++b) {
            if (shape == 0 && b % 3 == 0) table[b].ud(0xC3, b - 0x40);
            if (shape == 1) table[b].setStr("[long text]");
        }
        if (shape == 1)
            for (int b = 0; b < 0x80; ++b) table[b].ud(b == 0 ? 'Z' : b + 1);
        if (shape == 2)
            for (int b = 0; b < 256; ++b) table[b].ud(b);
        if (shape == 3)
            for (int b : {0xC3, 0xE2, 0x22}) table[b].setb(1 + static_cast<int>(random() % 3));
        auto compiled = std::make_unique<CompiledTable>();
        Compile(table, shape == 2, compiled.get(), variant >= 4);
        all.push_back(std::move(compiled));
    }
    return all;
}

TEST(KernelTest, FastFormMatchesThePlainOne) {
    std::mt19937 random(42);
    auto all = tables();
    for (int round = 0; round < 100; ++round) {
        std::string input(1 + random() % 3000, '\0');
        // From pure ASCII prose to random bytes, where blocks are walked byte by byte.
        const int density = static_cast<int>(random() % 5);
        const unsigned randomShare = density == 4 ? 100 : static_cast<unsigned>(3 * density * density);
        for (char& c : input) {
            unsigned r = random() % 100;
            c = static_cast<char>(r < randomShare ? random() % 256 : r < 98 ? 'a' + random() % 26 : '\n');
        }
        int64_t budget = round % 3 == 0 ? 7 : INT64_MAX / 2;
        for (std::size_t t = 0; t < all.size(); ++t) {
            int64_t fastRaw = -1, plainRaw = -1;
            ASSERT_EQ(run(true, *all[t], input, budget, &fastRaw), run(false, *all[t], input, budget, &plainRaw))
                << "table " << t << " round " << round;
            ASSERT_EQ(fastRaw, plainRaw) << "table " << t << " round " << round;
        }
    }
}

TEST(KernelTest, BudgetCountsLookedUpBytesOnly) {
    Table table;
    table[0].Clear(Options{}, Diagnostics());
    table['s'].setb(2);
    CompiledTable t;
    Compile(table, false, &t);
    const std::string input = "ask me";  // s consumes "k "
    std::vector<unsigned char> out(kOutSlack + 16);
    for (auto convert : {&ConvertScalar, &ConvertFast}) {
        Cursor cursor;
        convert(t, reinterpret_cast<const unsigned char*>(input.data()), 6, cursor, 3, out.data(), out.size(), nullptr);
        EXPECT_EQ(cursor.converted, 3);
        EXPECT_EQ(cursor.pos, 5) << "a, s with the two after it, m";
    }
}

// The count covers the bytes above 7F that come out as themselves, and only
// when asked for; a byte a skip count consumes is not looked up.
TEST(KernelTest, CountsBytesAbove7FWrittenAsThemselves) {
    Table table;
    table[0].Clear(Options{}, Diagnostics());
    table[0x84].ud(0xC3, 0xA4);
    table[0x8A].setb(1);
    const std::string clean(40, 'x');
    const struct {
        std::string input;
        int64_t raw;
    } cases[] = {
        {"plain ASCII, tab\tand line\n" + clean, 0},
        {"gr\x84n" + clean, 0},               // mapped: not raw
        {"caf\x8E" + clean + "\xA9\xE9", 3},  // left as they were, at both ends of a block
        {"\x8A\xE9" + clean, 0},              // E9 is consumed by 8A's skip count
        {"ab\x8A\x80\x80\x81" + clean, 2},    // so is the first 80; the rest are in the run
        {std::string(64, '\xFF'), 64},
    };
    CompiledTable counting, silent;
    Compile(table, false, &counting, true);
    Compile(table, false, &silent, false);
    for (const auto& c : cases) {
        for (bool fast : {false, true}) {
            int64_t raw = -1;
            run(fast, counting, c.input, INT64_MAX / 2, &raw);
            EXPECT_EQ(raw, c.raw) << (fast ? "fast: " : "plain: ") << c.input;
            run(fast, silent, c.input, INT64_MAX / 2, &raw);
            EXPECT_EQ(raw, 0) << "nothing counted unless asked";
        }
    }
}

// What the decision is made of, in one comparable string.
std::string decisionOf(const ByteMarks& detector, int32_t mode) {
    const Detection d = detector.result(mode);
    const Scores& s = d.scores;
    return std::to_string(d.ostyle) + " " + std::to_string(d.fstyle) + " scores " + std::to_string(s.tos) + " " +
           std::to_string(s.utf8) + " " + std::to_string(s.pc) + " " + std::to_string(s.latex) + " " +
           std::to_string(s.ansi) + " " + std::to_string(s.mac);
}

// Converting with marks leaves the decision that a scan of the same bytes
// gives, and the same output, whatever the import table, the text and where
// the calls end: quotation marks and their next byte, C3 pairs and line ends
// that first turn up late, at the edges of blocks too.
TEST(KernelTest, MarksGiveTheDecisionOfAScan) {
    // Each import set, whose table drops or turns the carriage return, for
    // CR LF text and the PC set for LF text.
    std::vector<std::unique_ptr<CompiledTable>> imports;
    const std::pair<int32_t, int32_t> setsAndLineEnds[] = {{kCharsetTos, kLineFeed | kCarriageReturn},
                                                           {kCharsetPc, kLineFeed | kCarriageReturn},
                                                           {kCharsetMac, kLineFeed | kCarriageReturn},
                                                           {kCharsetAnsi, kLineFeed | kCarriageReturn},
                                                           {kCharsetPc, kLineFeed}};
    for (const auto& [set, lineEnds] : setsAndLineEnds) {
        Detection detection;
        detection.ostyle = set;
        detection.fstyle = lineEnds;
        Table table;
        BuildTable(table, detection, RunConfig{});
        auto compiled = std::make_unique<CompiledTable>();
        Compile(table, false, compiled.get(), lineEnds == kLineFeed);
        ASSERT_TRUE(MarksAlong(*compiled)) << "set " << set;
        imports.push_back(std::move(compiled));
    }
    {
        // Hex escapes, which pass both line ends.
        Table hexa;
        hexa[0].Clear(Options{}, Diagnostics());
        hexa[0].SetHexa();
        auto compiled = std::make_unique<CompiledTable>();
        Compile(hexa, false, compiled.get());
        ASSERT_TRUE(MarksAlong(*compiled));
        imports.push_back(std::move(compiled));
    }
    {
        Table unchanged;
        unchanged[0].Clear(Options{}, Diagnostics());
        for (int b = 0; b < 256; ++b) unchanged[b].ud(b);
        CompiledTable t;
        Compile(unchanged, false, &t);
        EXPECT_FALSE(MarksAlong(t)) << "it passes the scored bytes without a look";
    }

    const std::string groups[] = {
        "abcdefghijklmnopqrstuvwxyz ,.",
        "\"aouAOUs",
        "\xC3\x84\x96\x9C\x9F\xA4\xB6\xBC",
        "\x80\x81\x82\x84\x8E\x94\x99\x9A\xB4\xC2\xE1\xE4\xE6\xF6\xFA\xFC\xEE",
        "\r\n",
    };
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::string input(1 + random() % 4000, 'x');
        const unsigned used = 1 + random() % 31;  // which groups this text draws from
        for (char& c : input) {
            unsigned group = random() % 5;
            if ((used >> group & 1) == 0) group = 0;
            c = groups[group][random() % groups[group].size()];
        }
        // A line end or a quotation mark that turns up only late.
        if (round % 4 == 0)
            input[input.size() - 1 - random() % std::min<std::size_t>(input.size(), 300)] = "\r\n\""[round % 3];
        ByteMarks scan;
        scan.feed(reinterpret_cast<const unsigned char*>(input.data()), input.size());
        const int64_t budget = round % 3 == 0 ? 1 + static_cast<int64_t>(random() % 200) : INT64_MAX / 2;
        for (std::size_t t = 0; t < imports.size(); ++t) {
            for (bool fast : {true, false}) {
                ByteMarks marks;
                ASSERT_EQ(run(fast, *imports[t], input, budget, nullptr, &marks), run(fast, *imports[t], input, budget))
                    << "table " << t << " round " << round;
                for (int32_t mode : {0, 3})
                    ASSERT_EQ(decisionOf(marks, mode), decisionOf(scan, mode))
                        << "table " << t << " round " << round << (fast ? " fast" : " plain") << " mode " << mode;
            }
        }
    }
}

}  // namespace
}  // namespace glyfto::kernel

namespace glyfto {
namespace {

using test::CollectingSink;

class Positions : public ConversionHost {
public:
    void StatUpd(int64_t, int64_t pos) override { seen.push_back(pos); }
    std::vector<int64_t> seen;
};

// Large inputs without skip counts are converted in stretches on several
// threads; the bytes and the progress calls must be those of one pass.
TEST(ConvertBytesTest, StretchesOnThreadsMatchOnePass) {
    std::mt19937 random(11);
    std::string input(5 * 1024 * 1024 + 77, '\0');
    for (char& c : input) c = static_cast<char>(random() % 100 < 95 ? 'a' + random() % 26 : 0x80 + random() % 128);
    Table plain;
    plain[0].Clear(Options{}, Diagnostics());
    plain[0].SetNewline(3);
    for (int b = 0x80; b < 256; b += 2) plain[b].setStr("<>");  // the odd ones are left as they were
    Table withSkip;
    for (int b = 0; b < mt::kTableSize; ++b) withSkip[b] = plain[b];
    withSkip[0x7F].setb(1);  // never in the input, but it keeps the conversion on one thread
    for (unsigned char c : input) ASSERT_NE(c, 0x7F);

    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    CollectingSink threaded, single;
    Positions threadedCalls, singleCalls;
    int64_t threadedRaw = -1, singleRaw = -1;
    ASSERT_TRUE(
        ConvertBytes(bytes, static_cast<int64_t>(input.size()), plain, 0, &threadedCalls, threaded, &threadedRaw));
    ASSERT_TRUE(ConvertBytes(bytes, static_cast<int64_t>(input.size()), withSkip, 0, &singleCalls, single, &singleRaw));
    EXPECT_EQ(threaded.text, single.text);
    EXPECT_EQ(threadedCalls.seen, singleCalls.seen);
    EXPECT_EQ(threadedRaw, singleRaw);
    EXPECT_GT(threadedRaw, 0);
    EXPECT_EQ(threadedCalls.seen.size(), 99u);

    CollectingSink failing(3 * 1024 * 1024);
    EXPECT_FALSE(ConvertBytes(bytes, static_cast<int64_t>(input.size()), plain, 0, nullptr, failing));
}

// Each part of the input is told once it has been converted and is read no
// more: the whole pages of a told part are made unreadable at once, so that a
// later read crashes the test. On threads (no skip counts) and on one, and
// with a scan on the way, in the conversion's loop (the PC set's table) or
// of each part (a table that passes most bytes from 80 up); the scan then
// decides as one of the whole input does.
TEST(ConvertBytesTest, EachConvertedPartIsToldOnceAndReadNoMore) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::mt19937 random(5);
    std::string input(5 * 1024 * 1024 + 77, '\0');
    for (char& c : input) c = static_cast<char>(random() % 100 < 95 ? 'a' + random() % 26 : 0x80 + random() % 128);
    Table plain;
    plain[0].Clear(Options{}, Diagnostics());
    for (int b = 0x80; b < 256; b += 2) plain[b].setStr("<>");
    Table withSkip;
    for (int b = 0; b < mt::kTableSize; ++b) withSkip[b] = plain[b];
    withSkip[0xFF].setb(2);
    Table pc;
    Detection pcText;
    pcText.ostyle = kCharsetPc;
    BuildTable(pc, pcText, RunConfig{});
    Table kept;
    kept[0].Clear(Options{}, Diagnostics());
    for (int b = 0x80; b < 0xFF; ++b) kept[b].ud(b);
    kept[0xFF].setStr("<>");
    {
        kernel::CompiledTable compiled;
        kernel::Compile(pc, false, &compiled);
        ASSERT_TRUE(kernel::MarksAlong(compiled));
        kernel::Compile(kept, false, &compiled);
        ASSERT_FALSE(kernel::MarksAlong(compiled));
    }
    ByteMarks whole;
    whole.feed(reinterpret_cast<const unsigned char*>(input.data()), input.size());

    const struct {
        const Table* table;
        bool scans;
    } runs[] = {{&plain, false}, {&withSkip, false}, {&pc, true}, {&kept, true}};
    for (const auto& [table, scans] : runs) {
        CollectingSink expected;
        ASSERT_TRUE(ConvertBytes(reinterpret_cast<const unsigned char*>(input.data()),
                                 static_cast<int64_t>(input.size()), *table, 0, nullptr, expected));

        const std::size_t mapped = (input.size() + page - 1) / page * page;
        void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(region, MAP_FAILED);
        auto* bytes = static_cast<unsigned char*>(region);
        std::memcpy(bytes, input.data(), input.size());
        std::mutex mutex;
        std::vector<std::pair<int64_t, int64_t>> told;
        const ConvertedPart tell = [&](int64_t from, int64_t to) {
            std::lock_guard<std::mutex> lock(mutex);
            told.emplace_back(from, to);
            const std::size_t begin = (static_cast<std::size_t>(from) + page - 1) / page * page;
            const std::size_t end = static_cast<std::size_t>(to) / page * page;
            if (begin < end) {
                ASSERT_EQ(mprotect(bytes + begin, end - begin, PROT_NONE), 0);
            }
        };
        CollectingSink sink;
        ByteMarks scan;
        ASSERT_TRUE(ConvertBytes(bytes, static_cast<int64_t>(input.size()), *table, 0, nullptr, sink, nullptr, tell,
                                 scans ? &scan : nullptr));
        munmap(region, mapped);
        EXPECT_EQ(sink.text, expected.text);
        if (scans) {
            EXPECT_EQ(kernel::decisionOf(scan, 0), kernel::decisionOf(whole, 0));
        }

        std::sort(told.begin(), told.end());
        int64_t covered = 0;
        for (const auto& [from, to] : told) {
            EXPECT_EQ(from, covered) << "each byte told once, in parts that follow each other";
            EXPECT_LT(from, to);
            covered = to;
        }
        EXPECT_EQ(covered, static_cast<int64_t>(input.size()));
        EXPECT_GT(told.size(), 4u);
    }
}

}  // namespace
}  // namespace glyfto
