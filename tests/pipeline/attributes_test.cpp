/*
 * Checks typed file attributes stored as Linux extended attributes, often writing through one
 * interface and reading through the other: BNode and the fs_ calls on one side, getxattr and
 * setxattr on the other. An attribute appears as user.NAME with its value unchanged. The later
 * tests cover copying attributes between files, carrying them through a conversion and setting the
 * file type. The fixture prepares a source file and skips a test where the filesystem takes no
 * user attributes.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

#include "pipeline/place/attributes.h"
#include "pipeline/run/run.h"
#include "storage/Node.h"
#include "storage/NodeInfo.h"
#include "storage/fs_attr.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::CapturedStream;
using test::ReadFile;
using test::TempFolder;

class AttributeTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = folder.write("source", "x\n");
        if (setxattr(source.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
        // The probe must go again, since one test compares the complete list of attribute names.
        removexattr(source.c_str(), "user.probe");
    }
    std::string raw(const std::string& path, const std::string& name) {
        char value[256];
        ssize_t n = getxattr(path.c_str(), ("user." + name).c_str(), value, sizeof value);
        return n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n));
    }

    TempFolder folder;
    std::string source;
};

TEST_F(AttributeTest, TypedAttributesReadBackWithTheirType) {
    BNode node(source.c_str());
    const unsigned char color[4] = {150, 180, 250, 0};
    ASSERT_EQ(node.WriteAttr("RGBCOLOR", 'RGBC', 0, color, 4), 4);
    ASSERT_EQ(node.WriteAttr("note", B_RAW_TYPE, 0, "abc", 3), 3);

    attr_info info;
    ASSERT_EQ(fs_stat_attr(node.Descriptor(), "RGBCOLOR", &info), 0);
    EXPECT_EQ(info.type, static_cast<type_code>('RGBC'));
    EXPECT_EQ(info.size, 4);
    unsigned char back[4] = {};
    EXPECT_EQ(node.ReadAttr("RGBCOLOR", B_ANY_TYPE, 0, back, 4), 4);
    EXPECT_EQ(std::memcmp(back, color, 4), 0);
    // The explicit length 4 keeps the final NUL, which a plain literal would lose on its way into
    // std::string.
    EXPECT_EQ(raw(source, "RGBCOLOR"), std::string("\x96\xB4\xFA\0", 4)) << "the value is stored as it is";

    std::vector<std::string> names;
    attr_dir* dir = fs_open_attr_dir(source.c_str());
    ASSERT_NE(dir, nullptr);
    while (attr_dirent* e = fs_read_attr_dir(dir)) names.push_back(e->d_name);
    fs_close_attr_dir(dir);
    // The order in which attributes are listed is not fixed, so the names are sorted; capitals
    // come before small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"RGBCOLOR", "note"}));
}

TEST_F(AttributeTest, AttributesOfOtherToolsAreRaw) {
    // Set without BNode, so no type was recorded. It has to be reported as raw, yet a read that
    // asks for 'RGBC' still returns the four bytes.
    ASSERT_EQ(setxattr(source.c_str(), "user.RGBCOLOR", "\x96\x96\xfa\x00", 4, 0), 0);
    BNode node(source.c_str());
    attr_info info;
    ASSERT_EQ(fs_stat_attr(node.Descriptor(), "RGBCOLOR", &info), 0);
    EXPECT_EQ(info.type, static_cast<type_code>(B_RAW_TYPE));
    unsigned char color[4];
    EXPECT_EQ(node.ReadAttr("RGBCOLOR", 'RGBC', 0, color, 4), 4);
}

TEST_F(AttributeTest, CopyKeepsEveryValueAndWhatOnlyTheTargetHad) {
    ASSERT_EQ(setxattr(source.c_str(), "user.mime_type", "text/plain", 10, 0), 0);
    ASSERT_EQ(setxattr(source.c_str(), "user.icon", "\x01\x00\x02", 3, 0), 0);
    BNode(source.c_str()).WriteAttr("RGBCOLOR", 'RGBC', 0, "\x01\x02\x03\x04", 4);
    std::string target = folder.write("target", "y");
    ASSERT_EQ(setxattr(target.c_str(), "user.own", "mine", 4, 0), 0);
    // The target has an icon of its own, which the copy must overwrite, while user.own has no
    // counterpart in the source and must survive.
    ASSERT_EQ(setxattr(target.c_str(), "user.icon", "old", 3, 0), 0);

    CapturedStream echo;
    Diagnostics echoDiag(echo.stream());
    {
        BNode from(source.c_str()), to(target.c_str());
        EXPECT_EQ(dup_attr(from.Descriptor(), to.Descriptor(), &echoDiag).error, 0);
    }
    EXPECT_EQ(raw(target, "mime_type"), "text/plain");
    EXPECT_EQ(raw(target, "icon"), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(raw(target, "own"), "mine");
    BNode copy(target.c_str());
    attr_info info;
    ASSERT_EQ(fs_stat_attr(copy.Descriptor(), "RGBCOLOR", &info), 0);
    EXPECT_EQ(info.type, static_cast<type_code>('RGBC'));
    EXPECT_NE(echo.text().find("text/plain"), std::string::npos);
    EXPECT_NE(echo.text().find("\x01"), std::string::npos) << "values are echoed up to their first NUL";
}

TEST_F(AttributeTest, ConversionCopiesAttributesInBothNamings) {
    Options options;
    RunConfig config;
    config.options = &options;
    for (int32_t naming : {1, 0}) {
        // config holds a pointer to options, so the new value reaches the next run without setting
        // config again.
        options.r_modus = naming;
        // A lone 0x84 is not valid UTF-8, so there is something to convert.
        std::string file = folder.write("conv" + std::to_string(naming), "\x84\n");
        ASSERT_EQ(setxattr(file.c_str(), "user.mime_type", "text/plain", 10, 0), 0);
        RunResult result = AlyBFile(file.c_str(), config);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(raw(result.output, "mime_type"), "text/plain") << naming;
    }
}

TEST_F(AttributeTest, FileTypeIsSetOnlyWhenDifferent) {
    CapturedStream out;
    Diagnostics diag(out.stream());
    BNode node(source.c_str());
    EXPECT_EQ(mim_setA(node.Descriptor(), "text/html", diag), 0);
    EXPECT_EQ(raw(source, "mime_type"), "text/html");
    EXPECT_EQ(mim_setA(node.Descriptor(), "text/html", diag), 0);
    EXPECT_EQ(raw(source, "mime_type"), "text/html");
    EXPECT_EQ(mim_setA(node.Descriptor(), "not a type", diag), 0);
    EXPECT_EQ(raw(source, "mime_type"), "not a type") << "an invalid type is reported and still written";
    // Compared once for all three calls: the valid type, set and then repeated, prints nothing,
    // and the invalid one reports a single time.
    EXPECT_EQ(out.text(), "[Mimetyp ist nicht moeglich]");
}

}  // namespace
}  // namespace glyfto
