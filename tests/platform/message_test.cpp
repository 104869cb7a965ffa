/*
 * Checks the value types that the kits pass around: a message's typed fields, a rectangle's
 * arithmetic and the shading of colours. The message tests fill a BMessage through its Add calls
 * and read it back by name, type and index, expecting a distinct error for each way a lookup can
 * miss. The printing tests capture standard output around PrintToStream and compare the text. No
 * application object is created here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/Message.h"
#include "interface/GraphicsDefs.h"
#include "interface/InterfaceDefs.h"
#include "interface/Rect.h"

TEST(Message, KeepsTypedFieldsByNameAndIndex) {
    BMessage message('DATA');
    const entry_ref first("/tmp/a b.txt");
    const entry_ref second("/tmp/ä.txt");
    const rgb_color color{1, 2, 3, 4};
    ASSERT_EQ(message.AddRef("refs", &first), B_OK);
    // A second add under the same name appends: first stays at index 0 and second gets index 1.
    ASSERT_EQ(message.AddRef("refs", &second), B_OK);
    ASSERT_EQ(message.AddInt32("be:value", -7), B_OK);
    ASSERT_EQ(message.AddBool("flag", true), B_OK);
    ASSERT_EQ(message.AddString("name", "Glyfto"), B_OK);
    ASSERT_EQ(message.AddData("RGBColor", B_RGB_COLOR_TYPE, &color, sizeof color), B_OK);

    entry_ref ref;
    ASSERT_EQ(message.FindRef("refs", 1, &ref), B_OK);
    EXPECT_EQ(ref, second);
    // Without an index the lookup takes the first value, index 0.
    ASSERT_EQ(message.FindRef("refs", &ref), B_OK);
    EXPECT_EQ(ref, first);
    int32 value = 0;
    ASSERT_EQ(message.FindInt32("be:value", &value), B_OK);
    EXPECT_EQ(value, -7);
    bool flag = false;
    ASSERT_EQ(message.FindBool("flag", &flag), B_OK);
    EXPECT_TRUE(flag);
    const char* name = nullptr;
    ASSERT_EQ(message.FindString("name", &name), B_OK);
    EXPECT_STREQ(name, "Glyfto");
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(message.FindData("RGBColor", B_RGB_COLOR_TYPE, &data, &size), B_OK);
    ASSERT_EQ(size, ssize_t(sizeof color));
    EXPECT_EQ(std::memcmp(data, &color, sizeof color), 0);
    // B_ANY_TYPE matches whatever type the field was stored with, so the colour is found without
    // naming its type.
    ASSERT_EQ(message.FindData("RGBColor", B_ANY_TYPE, 0, &data, &size), B_OK);

    // A copy is independent of the original.
    BMessage copy(message);
    // The copy now holds -7 and 5 under this name, while index 1 must still be missing in the
    // original.
    copy.AddInt32("be:value", 5);
    EXPECT_EQ(copy.FindInt32("be:value", 1, &value), B_OK);
    EXPECT_NE(message.FindInt32("be:value", 1, &value), B_OK);
}

TEST(Message, FindFailsOnMissingNameWrongTypeOrIndex) {
    BMessage message('PSTE');
    message.AddInt32("be:value", 1);
    const char* text = nullptr;
    int32 value = 0;
    entry_ref ref;
    EXPECT_EQ(message.FindRef("refs", &ref), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.FindString("be:value", &text), B_BAD_TYPE);
    EXPECT_EQ(message.FindInt32("be:value", 1, &value), B_BAD_INDEX);
    EXPECT_EQ(message.FindInt32("be:value", -1, &value), B_BAD_INDEX);
    // A name holds values of one type, so adding a string to an int32 field is refused.
    EXPECT_EQ(message.AddString("be:value", "one"), B_BAD_TYPE);
    // The type is checked before anything is handed out: with null result pointers the answer is
    // still B_BAD_TYPE.
    EXPECT_EQ(message.FindData("be:value", B_RGB_COLOR_TYPE, nullptr, nullptr), B_BAD_TYPE);
}

TEST(Message, PrintsCodeAndEveryField) {
    BMessage message('DATA');
    const entry_ref ref("/tmp/x.txt");
    message.AddRef("refs", &ref);
    message.AddInt32("be:value", 1);
    const rgb_color color{0xAB, 0, 0x10, 0xFF};
    message.AddData("RGBColor", B_RGB_COLOR_TYPE, &color, sizeof color);
    testing::internal::CaptureStdout();
    message.PrintToStream();
    // The last byte, 0x93, is no printable ASCII character, so the code is expected in hexadecimal
    // instead of between quotes.
    BMessage(0x706F7093).PrintToStream();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("BMessage('DATA')"), std::string::npos) << out;
    EXPECT_NE(out.find("refs[0] = entry_ref(path=\"/tmp/x.txt\")"), std::string::npos) << out;
    EXPECT_NE(out.find("be:value[0] = int32(1"), std::string::npos) << out;
    // Raw data prints in memory order with two digits a byte, so the zero green channel shows as
    // 00.
    EXPECT_NE(out.find("'RGBC', 4 bytes: ab 00 10 ff"), std::string::npos) << out;
    EXPECT_NE(out.find("BMessage(0x706f7093)"), std::string::npos) << out;
}

TEST(Rect, WidthCountsFromEdgeToEdgeAndPrintsItsEdges) {
    BRect frame(30, 50, 490, 148);
    // Width is right minus left, 490 - 30 = 460, without counting the edge itself as one more.
    EXPECT_EQ(frame.Width(), 460);
    EXPECT_EQ(frame.Height(), 98);
    EXPECT_EQ(frame.OffsetToCopy(BPoint(0, 0)), BRect(0, 0, 460, 98));
    EXPECT_EQ(BRect(0, 0, 460, 98).InsetByCopy(1, 1), BRect(1, 1, 459, 97));
    testing::internal::CaptureStdout();
    frame.PrintToStream();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BRect(l:30.0, t:50.0, r:490.0, b:148.0)\n");
}

// The platform truncates toward zero; the drop view's dark frame shade is tint 1.295.
TEST(TintColor, LightensTowardWhiteAndDarkensTowardBlackTruncating) {
    struct Case {
        rgb_color color;
        float tint;
        rgb_color expected;
    } cases[] = {
        {{100, 150, 200, 7}, 1.0f, {100, 150, 200, 7}},
        {{100, 150, 200, 7}, 0.0f, {255, 255, 255, 7}},
        {{100, 150, 200, 7}, 2.0f, {0, 0, 0, 7}},
        {{100, 150, 200, 7}, 0.5f, {177, 202, 227, 7}},
        {{100, 150, 200, 7}, 1.295f, {70, 105, 141, 7}},
        {{150, 180, 250, 0}, 1.295f, {105, 126, 176, 0}},
        {{255, 255, 255, 255}, 1.295f, {179, 179, 179, 255}},
        {{0, 0, 0, 255}, 1.295f, {0, 0, 0, 255}},
    };
    // Below 1 a channel moves toward 255: 100 at tint 0.5 gives 100 + 155 * 0.5 = 177.5, cut to
    // 177. Above 1 it is scaled by 2 - tint: 150 at 1.295 gives 150 * 0.705 = 105.75, cut to 105.
    // The fourth channel stays as it was.
    for (const Case& c : cases) {
        const rgb_color shade = tint_color(c.color, c.tint);
        EXPECT_EQ(shade, c.expected) << "tint " << c.tint << ": " << int(shade.red) << "," << int(shade.green) << ","
                                     << int(shade.blue);
    }
}
