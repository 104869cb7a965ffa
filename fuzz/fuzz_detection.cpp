// Detection in blocks against the same scan one byte at a time: the blocks of
// known bytes passed over, the UTF-8 check 64 bytes at a time and the
// byte-wise rest must give the same marks, line ends, decision and check,
// the marks and the check in each of their forms that this processor runs.
// The input, less its first byte, is checked as UTF-8 padded with blanks to
// whole blocks (so that the blocks see all of it), and whole and split in two
// where the first byte says; for the pass-over, which begins after the first
// 4 KiB, it is repeated past them, with one byte of the last copy changed by
// the first byte. The conversion loop's marks of that text, through a table
// of the PC set and one of hex escapes, must give the same decision.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/convert/kernel.h"
#include "pipeline/detect/text_decision.h"
#include "pipeline/run/run.h"

using namespace glyfto;

namespace {

bool same(const Detection& a, const Detection& b) {
    return a.ostyle == b.ostyle && a.fstyle == b.fstyle && a.utf8_check_decided == b.utf8_check_decided &&
           a.judgement == b.judgement && a.misread == b.misread &&
           std::memcmp(&a.scores, &b.scores, sizeof a.scores) == 0;
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Utf8Check checkedByteByByte(const std::string& text) {
    Utf8Check check;
    for (std::size_t i = 0; i < text.size(); ++i) check.feed(bytesOf(text) + i, 1);
    return check;
}

bool sameCheck(const Utf8Check& a, const Utf8Check& b) {
    return a.passed() == b.passed() && a.cutHere().passed() == b.cutHere().passed();
}

// Tables whose loop marks for the detection: the PC set's, which drops the
// carriage return, and hex escapes, which pass both line ends.
const std::vector<std::unique_ptr<kernel::CompiledTable>>& markingTables() {
    static const auto tables = [] {
        std::vector<std::unique_ptr<kernel::CompiledTable>> all;
        Detection pc;
        pc.ostyle = kCharsetPc;
        pc.fstyle = kLineFeed | kCarriageReturn;
        Table pcTable, hexTable;
        BuildTable(pcTable, pc, RunConfig{});
        hexTable[0].Clear(Options{}, Diagnostics());
        hexTable[0].SetHexa();
        for (const Table* table : {&pcTable, &hexTable}) {
            all.push_back(std::make_unique<kernel::CompiledTable>());
            kernel::Compile(*table, false, all.back().get());
            if (!kernel::MarksAlong(*all.back())) std::abort();
        }
        return all;
    }();
    return tables;
}

ByteMarks markedByConversion(const kernel::CompiledTable& table, const std::string& text) {
    ByteMarks marks;
    std::vector<unsigned char> out(std::size_t{1} << 16);
    kernel::Cursor cursor;
    const auto len = static_cast<int64_t>(text.size());
    while (cursor.pos < len)
        kernel::ConvertFast(table, bytesOf(text), len, cursor, INT64_MAX / 2, out.data(), out.size(), &marks);
    return marks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t first = data[0];
    const std::string piece(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string padded = piece;
    padded.resize((padded.size() / 64 + 2) * 64, ' ');
    const Utf8Check expectedCheck = checkedByteByByte(padded);
    const std::size_t split = piece.size() * first / 256;
    for (const ScanForm form : kScanForms) {
        if (!Runs(form)) continue;
        Utf8Check whole, parts;
        whole.feedAs(form, bytesOf(padded), padded.size());
        parts.feedAs(form, bytesOf(padded), split);
        parts.feedAs(form, bytesOf(padded) + split, padded.size() - split);
        if (!sameCheck(whole, expectedCheck) || !sameCheck(parts, expectedCheck)) std::abort();
    }

    std::string text;
    while (text.size() < 9000) text += piece;
    const std::size_t changed = text.size() - 1 - first % piece.size();
    text[changed] = static_cast<char>(text[changed] ^ first);
    ByteMarks byteByByte;
    for (std::size_t i = 0; i < text.size(); ++i) byteByByte.feed(bytesOf(text) + i, 1);
    // Whole, and split at the changed byte, which lies past the first 4 KiB.
    for (const ScanForm form : kScanForms) {
        if (!Runs(form)) continue;
        ByteMarks whole, parts;
        whole.feedAs(form, bytesOf(text), text.size());
        parts.feedAs(form, bytesOf(text), changed);
        parts.feedAs(form, bytesOf(text) + changed, text.size() - changed);
        for (const int32_t mode : {0, 3})
            if (!same(whole.result(mode), byteByByte.result(mode)) ||
                !same(parts.result(mode), byteByByte.result(mode)))
                std::abort();
    }
    const Utf8Check checkByByte = checkedByteByByte(text);
    for (const int32_t mode : {0, 3}) {
        Detection expected = byteByByte.result(mode);
        CompleteDecision(expected, checkByByte, ReadLetters(bytesOf(text), text.size()));
        if (!same(DetectText(bytesOf(text), text.size(), mode), expected)) std::abort();
    }
    // Blanks at the end, which score nothing, keep the loop's byte-wise end
    // away from the text, which repeats itself there.
    const std::string endedInBlanks = text + std::string(128, ' ');
    for (const auto& table : markingTables()) {
        const ByteMarks marks = markedByConversion(*table, endedInBlanks);
        for (const int32_t mode : {0, 3})
            if (!same(marks.result(mode), byteByByte.result(mode))) std::abort();
    }
    return 0;
}
