// What `glyfto-convert --help` prints is the one source of the usage text: the README shows it as
// it is, and the manual page has an entry for each of its options and each of its forms. An
// option added to the program fails here until both say it, and the message says what to add.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace glyfto::test {
namespace {

const char kReadme[] = "README.md";
const char kManual[] = "desktop/man/glyfto-convert.1";

std::string sourceFile(const char* name) { return ReadFile(std::string(GLYFTO_SOURCE_TREE) + "/" + name); }

std::string helpText() {
    Child child;
    child.argv = {GLYFTO_CONVERT, "--help"};
    ChildOutcome help = RunChild(child);
    EXPECT_EQ(help.status, 0) << help.err;
    return help.out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The words a help line or a manual entry gives before its description: "-m, --mode MODE".
struct Flag {
    std::string name;   // "-m", "--mode"
    std::string value;  // "MODE", or empty for a switch
};
using FlagGroup = std::vector<Flag>;

// "-m MODE, --mode MODE" or "-h, --help, --version": the flags, each with the value after it; a
// value written once after the last flag ("-m, --mode MODE") belongs to every flag of the group.
FlagGroup flagsOf(std::string_view synopsis) {
    FlagGroup group;
    std::string value;
    std::size_t start = 0;
    while (start < synopsis.size()) {
        std::size_t end = synopsis.find(", ", start);
        if (end == std::string_view::npos) end = synopsis.size();
        std::string_view item = synopsis.substr(start, end - start);
        std::size_t blank = item.find(' ');
        Flag flag{std::string(item.substr(0, blank)), ""};
        if (blank != std::string_view::npos) flag.value = value = std::string(item.substr(blank + 1));
        group.push_back(flag);
        start = end + 2;
    }
    for (Flag& flag : group)
        if (flag.value.empty()) flag.value = value;
    return group;
}

// The option lines of the help: "  -x, --long VALUE    what it does" or
// "      --long    what it does"; the lines of descriptions are indented further.
std::vector<FlagGroup> helpOptions(const std::string& help) {
    std::vector<FlagGroup> options;
    for (const std::string& line : linesOf(help)) {
        bool withShort = line.rfind("  -", 0) == 0 && line.size() > 3 && line[3] != ' ';
        bool longOnly = line.rfind("      --", 0) == 0;
        if (!withShort && !longOnly) continue;
        std::size_t from = line.find('-');
        std::size_t to = line.find("  ", from);
        options.push_back(flagsOf(std::string_view(line).substr(from, to == std::string::npos ? to : to - from)));
    }
    return options;
}

// The forms of the command: "glyfto-convert [OPTIONS] FILE...".
std::vector<std::string> helpForms(const std::string& help) {
    std::vector<std::string> forms;
    for (const std::string& line : linesOf(help))
        if (line.rfind("glyfto-convert ", 0) == 0) forms.push_back(line.substr(0, line.find("  ")));
    return forms;
}

// A line of the manual page as man shows it, fonts left out: ".BI \-m " MODE"" is "-m MODE";
// the two-font macros (.BR, .IR, .RI...) join their arguments, .B and .I put blanks between.
std::string rendered(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    std::string macro;
    if (!line.empty() && line[0] == '.') {
        std::size_t blank = line.find(' ');
        macro = line.substr(1, blank == std::string::npos ? blank : blank - 1);
        i = blank == std::string::npos ? line.size() : blank;
    } else {
        words.push_back(line);
        i = line.size();
    }
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size()) break;
        std::string word;
        if (line[i] == '"') {
            std::size_t close = line.find('"', i + 1);
            word = line.substr(i + 1, close == std::string::npos ? close : close - i - 1);
            i = close == std::string::npos ? line.size() : close + 1;
        } else {
            std::size_t blank = line.find(' ', i);
            word = line.substr(i, blank == std::string::npos ? blank : blank - i);
            i = blank == std::string::npos ? line.size() : blank;
        }
        words.push_back(word);
    }
    std::string joined;
    for (const std::string& word : words) {
        if (!joined.empty() && macro.size() != 2) joined += ' ';
        joined += word;
    }
    std::string text;
    for (std::size_t c = 0; c < joined.size(); ++c) {
        if (joined[c] == '\\' && c + 1 < joined.size() && joined[c + 1] == '-') {
            text += '-';
            ++c;
        } else if (joined[c] == '\\' && c + 2 < joined.size() && joined[c + 1] == 'f') {
            c += 2;
        } else {
            text += joined[c];
        }
    }
    return text;
}

std::vector<std::string> manualSection(const std::string& manual, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : linesOf(manual)) {
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH " + name;
        else if (inside) section.push_back(line);
    }
    return section;
}

// The line after each .TP of OPTIONS names the flags of an entry.
std::vector<FlagGroup> manualOptions(const std::string& manual) {
    std::vector<FlagGroup> options;
    std::vector<std::string> section = manualSection(manual, "OPTIONS");
    for (std::size_t i = 0; i + 1 < section.size(); ++i)
        if (section[i] == ".TP") options.push_back(flagsOf(rendered(section[i + 1])));
    return options;
}

// SYNOPSIS as man shows it: the lines between two .br make one form.
std::vector<std::string> manualForms(const std::string& manual) {
    std::vector<std::string> forms(1);
    for (const std::string& line : manualSection(manual, "SYNOPSIS")) {
        if (line == ".br") {
            forms.emplace_back();
            continue;
        }
        std::string text = rendered(line);
        if (!forms.back().empty() && !text.empty()) forms.back() += ' ';
        forms.back() += text;
    }
    return forms;
}

std::map<std::string, std::string> valuesByFlag(const std::vector<FlagGroup>& options) {
    std::map<std::string, std::string> values;
    for (const FlagGroup& group : options)
        for (const Flag& flag : group) values[flag.name] = flag.value;
    return values;
}

std::string roffFlag(const std::string& name) {
    std::string text;
    for (char c : name) text += c == '-' ? std::string("\\-") : std::string(1, c);
    return text;
}

// The entry that would name a help line's flags in the manual page, as its other entries do.
std::string manualEntryFor(const FlagGroup& group) {
    std::string value = group.front().value;
    std::string entry = ".TP\n";
    if (group.size() == 1 && value.empty()) return entry + ".B " + roffFlag(group[0].name) + "\n";
    if (value.empty()) {
        entry += ".BR " + roffFlag(group[0].name);
        for (std::size_t i = 1; i < group.size(); ++i) entry += " \", \" " + roffFlag(group[i].name);
        return entry + "\n";
    }
    entry += ".BI " + roffFlag(group[0].name) + " \" " + value + "\"";
    for (std::size_t i = 1; i < group.size(); ++i) entry += " \"\\fR, \\fP" + roffFlag(group[i].name) + " \" " + value;
    return entry + "\n";
}

TEST(UsageText, TheReadmeShowsTheHelpAsItIs) {
    const std::string help = helpText();
    const std::string readme = sourceFile(kReadme);
    const std::string opening = "```\nglyfto-convert [OPTIONS]";
    std::size_t begin = readme.find(opening);
    ASSERT_NE(begin, std::string::npos)
        << kReadme << " has no block that begins with 'glyfto-convert [OPTIONS]'; put this in a ``` block under "
        << "\"### glyfto-convert\":\n"
        << help;
    begin += 4;
    std::size_t end = readme.find("```", begin);
    ASSERT_NE(end, std::string::npos);
    std::string block = readme.substr(begin, end - begin);
    if (block == help) return;
    std::vector<std::string> shown = linesOf(block), printed = linesOf(help);
    std::size_t first = 0;
    while (first < shown.size() && first < printed.size() && shown[first] == printed[first]) ++first;
    ADD_FAILURE() << kReadme << ": the usage block under \"### glyfto-convert\" is not what `glyfto-convert --help` "
                  << "prints (cli/command_line.cpp, kUsage); they part at the block's line " << first + 1
                  << ":\n  README: " << (first < shown.size() ? shown[first] : "(the block ends)")
                  << "\n  --help: " << (first < printed.size() ? printed[first] : "(the help ends)")
                  << "\nReplace the block's lines by the output of `build/cli/glyfto-convert --help`:\n"
                  << help;
}

TEST(UsageText, TheManualPageHasAnEntryForEachOptionOfTheHelp) {
    const std::string help = helpText();
    const std::vector<FlagGroup> inHelp = helpOptions(help);
    ASSERT_FALSE(inHelp.empty()) << help;
    const std::map<std::string, std::string> inManual = valuesByFlag(manualOptions(sourceFile(kManual)));
    for (const FlagGroup& group : inHelp) {
        FlagGroup missing;
        for (const Flag& flag : group) {
            auto entry = inManual.find(flag.name);
            if (entry == inManual.end()) missing.push_back(flag);
            else
                EXPECT_EQ(entry->second, flag.value)
                    << kManual << ": the entry of " << flag.name << " under .SH OPTIONS names its value '"
                    << entry->second << "', --help '" << flag.value << "'";
        }
        if (!missing.empty())
            ADD_FAILURE() << kManual << " has no entry for " << missing.front().name
                          << ", which `glyfto-convert --help` prints; add under .SH OPTIONS, where it belongs among "
                          << "the others:\n"
                          << manualEntryFor(missing) << "(what it does, as the help says it)";
    }
}

TEST(UsageText, TheManualPageHasNoOptionTheHelpLacks) {
    const std::map<std::string, std::string> inHelp = valuesByFlag(helpOptions(helpText()));
    const std::vector<FlagGroup> inManual = manualOptions(sourceFile(kManual));
    ASSERT_FALSE(inManual.empty()) << kManual << " has no entries under .SH OPTIONS";
    for (const FlagGroup& group : inManual)
        for (const Flag& flag : group)
            EXPECT_TRUE(inHelp.count(flag.name))
                << kManual << " has an entry for " << flag.name << ", which `glyfto-convert --help` does not print: "
                << "add it to kUsage in cli/command_line.cpp (and so to the README's block), or take the entry out "
                << "of the page";
}

TEST(UsageText, TheFlagsOfOneHelpLineShareOneManualEntry) {
    std::map<std::string, std::size_t> lineOf;
    const std::vector<FlagGroup> inHelp = helpOptions(helpText());
    for (std::size_t i = 0; i < inHelp.size(); ++i)
        for (const Flag& flag : inHelp[i]) lineOf[flag.name] = i;
    for (const FlagGroup& group : manualOptions(sourceFile(kManual))) {
        std::set<std::size_t> lines;
        for (const Flag& flag : group)
            if (lineOf.count(flag.name)) lines.insert(lineOf[flag.name]);
        EXPECT_LE(lines.size(), 1u) << kManual << ": the entry of " << group.front().name << " names flags that "
                                    << "`glyfto-convert --help` gives as different options";
    }
}

TEST(UsageText, TheManualSynopsisHasEachFormOfTheHelp) {
    const std::string help = helpText();
    const std::vector<std::string> forms = manualForms(sourceFile(kManual));
    const std::set<std::string> inManual(forms.begin(), forms.end());
    const std::vector<std::string> inHelp = helpForms(help);
    ASSERT_FALSE(inHelp.empty()) << help;
    for (const std::string& form : inHelp)
        EXPECT_TRUE(inManual.count(form)) << kManual << ": .SH SYNOPSIS has no form '" << form
                                          << "', which `glyfto-convert --help` begins with; add it there, after a "
                                          << ".br, as the other forms are written";
}

}  // namespace
}  // namespace glyfto::test
