/*
 * Turns results into the text the command line prints: detection lines, failure messages, JSON
 * strings and the closing report of a run over folders. TreeReport collects and then prints: its
 * two add overloads sort walk entries and file outcomes into converted, warned, passed-over and
 * failed, and print writes those lists without changing them, so it belongs after the last add.
 * Names meant for people go through ShownName, while the NUL-separated fields and JsonString work
 * from the raw bytes.
 */
#include "cli/report.h"

#include <cstdint>
#include <cstring>

#include "core/shown_name.h"
#include "pipeline/detect/charset.h"

namespace glyfto::cli {

namespace {

// Beyond this many names a list would fill the terminal; the rest are counted.
constexpr std::size_t kNamesListed = 20;

// The length of the UTF-8 sequence at text[at], 0 when it is not one.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // Continuation bytes and the leads C0 and C1, which could only start overlong forms, fall
    // through to 0. The test for 3 has no upper bound, so F5 and above land there too and the next
    // line has to refuse them.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    // The size check comes before any later byte is read, so a sequence cut off at the end of text
    // gives 0 instead of a read past it.
    if (lead >= 0xF5 || length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    const unsigned char second = byte(at + 1);
    // Overlong forms, surrogates and code points above 10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

std::string plural(int64_t count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

void printNames(std::FILE* out, const std::vector<std::string>& names, const char* indent) {
    for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i)
        std::fprintf(out, "%s%s\n", indent, names[i].c_str());
    // With 23 names, 20 are printed and then "and 3 more"; with exactly 20 this line is left out.
    if (names.size() > kNamesListed) std::fprintf(out, "%sand %zu more\n", indent, names.size() - kNamesListed);
}

}  // namespace

void PrintDetectionLine(std::FILE* out, bool null_separated, const std::string& path, const Detection& d) {
    if (!null_separated) {
        std::fprintf(out, "%s\t%s\t%s\t%s\n", ShownName(path).c_str(), CharsetName(d.ostyle), LineEndName(d.fstyle),
                     JudgementName(d.judgement));
        return;
    }
    // The + 1 writes each string's own terminating NUL as the separator, so a record is four
    // NUL-ended fields with no newline. The path goes out unaltered.
    for (const char* field : {path.c_str(), CharsetName(d.ostyle), LineEndName(d.fstyle), JudgementName(d.judgement)})
        std::fwrite(field, 1, std::strlen(field) + 1, out);
}

// Gives an empty string for reasons that involve no other file. With shown false the other name
// keeps its exact bytes.
std::string PassDetail(const WalkEntry& entry, bool shown) {
    const std::string other = shown ? ShownName(entry.other) : entry.other;
    switch (entry.reason) {
        case PassedOver::kEarlierBackup:
        case PassedOver::kEarlierOutput: return "of " + other;
        case PassedOver::kConvertedBefore: return other + " is there";
        default: return {};
    }
}

std::string FailureOf(const std::string& path, const RunResult& result) {
    if (result.backup_in_the_way)
        return "not converted: " + ShownName(path + "-BAK") +
               " is already there (an earlier backup, perhaps the original); "
               "move it away, or use --replace-backup to replace it";
    return result.error;
}

std::string JsonString(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c < 0x20) {
            json += "\\u00";
            json += kHex[c >> 4];
            json += kHex[c & 15];
        } else if (c >= 0x80) {
            if (std::size_t length = utf8Length(text, i); length != 0) {
                json.append(text.substr(i, length));
                i += length;
                continue;
            }
            json += "\\udc";
            json += kHex[c >> 4];
            json += kHex[c & 15];
        } else {
            json += static_cast<char>(c);
        }
        ++i;
    }
    return json + "\"";
}

// Groups keep the order in which their titles first appeared. The reference lasts only until
// another group is added to the same vector, so use it at once.
TreeReport::Group& TreeReport::groupOf(std::vector<Group>& groups, const std::string& title) {
    for (Group& group : groups)
        if (group.title == title) return group;
    groups.push_back({title, {}});
    return groups.back();
}

void TreeReport::add(const WalkEntry& entry) {
    if (entry.kind == WalkEntry::Kind::kFail) {
        failed_.push_back(ShownName(entry.path) + ": " + entry.detail);
    } else if (entry.kind == WalkEntry::Kind::kPass) {
        groupOf(passed_, ReasonText(entry.reason))
            .lines.push_back(entry.other.empty() ? ShownName(entry.path)
                                                 : ShownName(entry.path) + " (" + PassDetail(entry, true) + ")");
    }
}

void TreeReport::add(const FileOutcome& outcome) {
    // Tested before ok, so a file that is not text counts as passed over and never as failed.
    if (!outcome.not_text.empty()) {
        groupOf(passed_, ReasonText(PassedOver::kNotText))
            .lines.push_back(ShownName(outcome.path) + " (" + outcome.not_text + ")");
        return;
    }
    if (!outcome.ok) {
        failed_.push_back(ShownName(outcome.path) + ": " + outcome.error);
        return;
    }
    ++converted_;
    const std::string title = outcome.judgement.empty() ? outcome.set : outcome.set + " (" + outcome.judgement + ")";
    // print takes only the number of lines from these groups, so the path is stored without
    // ShownName.
    groupOf(bySet_, title).lines.push_back(outcome.path);
    if (outcome.warnings.empty()) return;
    std::string line = ShownName(outcome.path) + ": ";
    for (std::size_t i = 0; i < outcome.warnings.size(); ++i) line += (i > 0 ? "; " : "") + outcome.warnings[i];
    warned_.push_back(std::move(line));
}

// quiet drops the converted and passed-over parts; warnings and failures are still printed.
void TreeReport::print(std::FILE* out, bool quiet) const {
    if (!quiet) {
        std::fprintf(out, "%s %s%s\n", survey_ ? "Would convert" : "Converted", plural(converted_, "file").c_str(),
                     converted_ > 0 ? ":" : "");
        for (const Group& group : bySet_) std::fprintf(out, "  %s: %zu\n", group.title.c_str(), group.lines.size());
    }
    if (!warned_.empty()) {
        std::fprintf(out, "Warned about %s:\n", plural(static_cast<int64_t>(warned_.size()), "file").c_str());
        printNames(out, warned_, "  ");
    }
    if (!quiet && !passed_.empty()) {
        std::size_t count = 0;
        for (const Group& group : passed_) count += group.lines.size();
        std::fprintf(out, "Passed over %s:\n", plural(static_cast<int64_t>(count), "file").c_str());
        for (const Group& group : passed_) {
            std::fprintf(out, "  %s: %zu\n", group.title.c_str(), group.lines.size());
            printNames(out, group.lines, "    ");
        }
    }
    if (!failed_.empty()) {
        std::fprintf(out, "Failed %s:\n", plural(static_cast<int64_t>(failed_.size()), "file").c_str());
        // Failures are listed in full, without the limit printNames sets.
        for (const std::string& line : failed_) std::fprintf(out, "  %s\n", line.c_str());
    }
    std::fflush(out);
}

}  // namespace glyfto::cli
