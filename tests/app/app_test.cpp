// The desktop program's classes in this process, under Qt's offscreen platform: start-up
// against the stored settings, the option messages, the drops through the message path, the
// drawing, and a large file's progress.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "desktop_app/DropApplication.h"
#include "desktop_app/DropView.h"
#include "desktop_app/DropWindow.h"
#include "desktop_app/Glyfto.h"
#include "interface/Box.h"
#include "interface/CheckBox.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/StatusBar.h"
#include "interface/StringView.h"
#include "platform/Support.h"
#include "storage/Node.h"
#include "support/temp_folder.h"

using glyfto::Getsetfile;
using glyfto::Getsettings;
using glyfto::Options;
using glyfto::WindowSettings;
using glyfto::app::gOptions;
using glyfto::app::gWindowSettings;
using glyfto::app::kMsgAbout;
using glyfto::app::kMsgNaming;
using glyfto::test::Exists;
using glyfto::test::ReadFile;
using glyfto::test::TempFolder;

namespace {

// Builds the 28 bytes of a settings file by hand: two floats at 0 and 4, four 32-bit integers at 8
// to 20 and the four colour bytes at 24, in the machine's byte order. The tests compare whole
// files with it and start the program from it, so a change to the stored layout shows up here.
std::string settingsBytes(float x, float y, int32_t r_modus, int32_t pop_ind, int32_t anz_tab, int32_t nyl_mod,
                          rgb_color color) {
    std::string bytes(28, '\0');
    std::memcpy(&bytes[0], &x, 4);
    std::memcpy(&bytes[4], &y, 4);
    std::memcpy(&bytes[8], &r_modus, 4);
    std::memcpy(&bytes[12], &pop_ind, 4);
    std::memcpy(&bytes[16], &anz_tab, 4);
    std::memcpy(&bytes[20], &nyl_mod, 4);
    std::memcpy(&bytes[24], &color, 4);
    return bytes;
}

// The children of the drop view, by the names the view gives them.
struct Children {
    // The pointers belong to the window and hold only inside the call that InWindow makes, while
    // the lock is held.
    DropView* view;
    BBox* box;
    BStringView* fileName;
    BStringView* style;
    BStatusBar* status;
    BMenuField* field;
    BCheckBox* naming;
};

// Answers in the window's thread, after everything queued at the window before.
class SyncHandler : public BHandler {
public:
    void MessageReceived(BMessage*) override { seen++; }
    // The window's thread counts up while the test's thread polls, hence the atomic.
    std::atomic<int> seen{0};
};

// The fixture gives each test a settings folder of its own and runs the real application object in
// this process. Tests act on the window in two ways: by messages, followed by Settle, or directly
// under its lock through InWindow. Start may be called repeatedly; what the next start sees from
// the one before is only what is in the settings file.
class Desktop : public testing::Test {
protected:
    void SetUp() override {
        // Must be set before Start, so that the program looks for its settings in the temporary
        // folder and not in the user's own.
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        settingsFile_ = config_.file(Getsetfile);
    }

    void TearDown() override {
        // The handler comes off while the window still exists; after the reset window_ points to
        // nothing.
        ReleaseSync();
        app_.reset();
        unsetenv("XDG_CONFIG_HOME");
    }

    // Starts the program as main does, with the option records as a new process has them.
    void Start() {
        ReleaseSync();
        // The old application has to be gone before the new one is built. The assignment below
        // alone would construct the second one first and have two at a time.
        app_.reset();
        // These globals outlive the application object. Without the reset a value left from the
        // previous start could pass for one read from the file.
        gOptions = Options{};
        gWindowSettings = WindowSettings{};
        app_ = std::make_unique<DropApplication>();
        window_ = static_cast<DropWindow*>(be_app->WindowAt(0));
        ASSERT_NE(window_, nullptr);
        // A looper takes a handler only while it is locked. From here on Settle can send to sync_.
        ASSERT_TRUE(window_->Lock());
        window_->AddHandler(&sync_);
        window_->Unlock();
    }

    // Runs the call in the window's thread's stead, under the window's lock.
    void InWindow(const std::function<void(const Children&)>& call) {
        ASSERT_TRUE(window_->Lock());
        // Children are found by index and cast without a check: the view holds box, menu field and
        // check box at 0, 1 and 2, the box holds status bar, file name and style at 0, 1 and 2.
        // Whoever changes the order in which they are added must change these lines too.
        auto* view = static_cast<DropView*>(window_->ChildAt(0));
        auto* box = static_cast<BBox*>(view->ChildAt(0));
        call({view, box, static_cast<BStringView*>(box->ChildAt(1)), static_cast<BStringView*>(box->ChildAt(2)),
              static_cast<BStatusBar*>(box->ChildAt(0)), static_cast<BMenuField*>(view->ChildAt(1)),
              static_cast<BCheckBox*>(view->ChildAt(2))});
        window_->Unlock();
    }

    // Waits until the window has handled everything queued before.
    void Settle() {
        // Taken before the message is sent: read afterwards, the count might already include it
        // and the wait would ask for one too many. With three seen so far it waits for the fourth.
        // The window handles its queue in order, so by then everything sent earlier is done.
        const int wanted = sync_.seen + 1;
        BMessenger(&sync_).SendMessage('sync');
        ASSERT_TRUE(WaitFor([&] { return sync_.seen >= wanted; }));
    }

    // Reads the file through Getsettings, which fills both records at once; the window's part is
    // dropped here, the options in StoredWindow.
    Options StoredOptions() {
        Options options;
        WindowSettings window;
        EXPECT_TRUE(Getsettings(Getsetfile, options, window));
        return options;
    }

    WindowSettings StoredWindow() {
        Options options;
        WindowSettings window;
        EXPECT_TRUE(Getsettings(Getsetfile, options, window));
        return window;
    }

    // Asks the window to close, as its close button does, and waits until it has.
    // The window's end must not touch the test's own handler.
    void ReleaseSync() {
        // A null window_ is the normal case before the first Start and after Close. Otherwise the
        // handler can be removed only under the lock, so a lock that fails ends the matter.
        if (window_ == nullptr || !window_->Lock()) return;
        window_->RemoveHandler(&sync_);
        window_->Unlock();
    }

    // Sends the quit request through the window's queue, so whatever was queued earlier is handled
    // first. The application object stays, which is why its window count can be polled.
    void Close() {
        ReleaseSync();
        BMessenger(window_).SendMessage(B_QUIT_REQUESTED);
        ASSERT_TRUE(WaitFor([] { return be_app->CountWindows() == 0; }));
        // A window deletes itself when it quits; null keeps a later ReleaseSync from locking it.
        window_ = nullptr;
    }

    // Settle stands outside the InWindow call on purpose: the window's thread needs the lock to
    // handle a message, so waiting with the lock held would never end.
    void Send(BMessage message) {
        InWindow([&](const Children& c) { BMessenger(c.view).SendMessage(&message); });
        Settle();
    }

    // All paths travel in one message, in the given order, as a file manager drops a selection.
    // When Drop returns the window has handled the message, so the tests read the results at once.
    void Drop(const std::vector<std::string>& paths) {
        BMessage drop(B_SIMPLE_DATA);
        for (const std::string& path : paths) {
            const entry_ref ref(path);
            drop.AddRef("refs", &ref);
        }
        Send(drop);
    }

    // Declared before app_ and so destroyed after it: the handler outlives the window it is
    // attached to.
    SyncHandler sync_;
    TempFolder config_;
    TempFolder files_;
    std::string settingsFile_;
    std::unique_ptr<DropApplication> app_;
    // Not owned; Start fetches it anew from the application.
    DropWindow* window_ = nullptr;
};

TEST_F(Desktop, FirstStartWritesTheDefaultsAndOpensAtTheirPlace) {
    // Capturing begins before Start because the lines are printed during the start itself.
    testing::internal::CaptureStdout();
    Start();
    Settle();
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the beginning, so nothing may be printed ahead of
    // these two lines. The rectangle is the default place (30, 50) plus a width of 460 and a
    // height of 98.
    EXPECT_EQ(out.rfind("Settings geschrieben..\nBRect(l:30.0, t:50.0, r:490.0, b:148.0)\n", 0), 0u) << out;
    // The defaults byte for byte: naming mode 1, the other options 0, and the blue background with
    // a fourth byte of 0.
    EXPECT_EQ(ReadFile(settingsFile_), settingsBytes(30, 50, 1, 0, 0, 0, {150, 180, 250, 0}));
    InWindow([&](const Children&) { EXPECT_EQ(window_->Frame(), BRect(30, 50, 490, 148)); });
}

// The offscreen platform has one screen of 800 by 600 at (0, 0).
TEST_F(Desktop, ASavedPlaceOnNoScreenOpensTheWindowAtTheDefaultPlaceAndSaysSo) {
    // NaN is worth a case of its own: each ordering comparison with it is false, so a check that
    // only asks whether the place lies too far out would let it through. The first case is the
    // counterpart, a good place that must be kept without a word: 200 + 460 gives 660, 300 + 98
    // gives 398.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        BRect frame;
        const char* said;
    } cases[] = {
        {200, 300, BRect(200, 300, 660, 398), nullptr},
        {-5000, -5000, BRect(30, 50, 490, 148), "the saved place (-5000, -5000) is on no screen"},
        {nan, nan, BRect(30, 50, 490, 148), "the saved place (nan, nan) is on no screen"},
        {inf, 0, BRect(30, 50, 490, 148), "the saved place (inf, 0) is on no screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        TempFolder::WriteAt(settingsFile_, settingsBytes(c.x, c.y, 1, 0, 0, 0, {150, 180, 250, 0}));
        testing::internal::CaptureStdout();
        Start();
        Settle();
        const std::string out = testing::internal::GetCapturedStdout();
        InWindow([&](const Children&) { EXPECT_EQ(window_->Frame(), c.frame); });
        if (c.said == nullptr) {
            EXPECT_EQ(out.find("on no screen"), std::string::npos) << out;
            continue;
        }
        const std::string line = std::string(c.said) + ": the window opens at (30, 50)\n";
        // The message must come first in the output, ahead of the other start-up lines.
        EXPECT_EQ(out.rfind(line, 0), 0u) << out;
        // The search begins behind the first message, so a second one anywhere later would be
        // found.
        EXPECT_EQ(out.find("on no screen", line.size()), std::string::npos) << "said once: " << out;
    }
}

// Each row gives stored values, the labels that must be marked and the values left in the globals.
// A value without a menu item falls back to 0, each option on its own: in the last row 60 and 7
// are replaced while the tab width 2 stays. The second row's 80, and 3 for NUL bytes, can be set
// by message, yet a start puts them back as well.
TEST_F(Desktop, StartShowsTheStoredOptionsAndPutsBackValuesWithoutAnItem) {
    struct Case {
        int32_t pop_ind, anz_tab, nyl_mod, r_modus;
        const char* mode;
        const char* tab;
        const char* nul;
        int32_t pop_after, tab_after, nul_after;
    } cases[] = {
        {1, 8, 2, 1, "if StyledEdit to HTML", "8", "survive", 1, 8, 2},
        {80, 3, 3, 0, "All to StyledEdit / UTF8", "No", "none/kill", 0, 0, 0},
        {52, 4, 1, 1, "<32  and >127  to Hex", "4", "1 Space", 52, 4, 1},
        {90, 0, 0, 0, "Free User Table", "No", "none/kill", 90, 0, 0},
        {60, 2, 7, 1, "All to StyledEdit / UTF8", "2", "none/kill", 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempFolder::WriteAt(settingsFile_,
                            settingsBytes(200, 300, c.r_modus, c.pop_ind, c.anz_tab, c.nyl_mod, {0, 0, 0, 255}));
        Start();
        Settle();
        InWindow([&](const Children& ch) {
            BMenu* menu = ch.field->Menu();
            ASSERT_NE(menu->FindMarked(), nullptr);
            EXPECT_STREQ(menu->FindMarked()->Label(), c.mode);
            // The code 'tabx' belongs to the item "No" inside the tab submenu. Menu() of an item
            // is the menu that holds it, so this looks for the mark among the tab widths; 'nylx'
            // does the same for the NUL choices.
            EXPECT_STREQ(menu->FindItem('tabx')->Menu()->FindMarked()->Label(), c.tab);
            EXPECT_STREQ(menu->FindItem('nylx')->Menu()->FindMarked()->Label(), c.nul);
            EXPECT_EQ(ch.naming->Value(), c.r_modus);
            EXPECT_EQ(gOptions.pop_ind, c.pop_after);
            EXPECT_EQ(gOptions.anz_tab, c.tab_after);
            EXPECT_EQ(gOptions.nyl_mod, c.nul_after);
            EXPECT_EQ(window_->Frame(), BRect(200, 300, 660, 398));
        });
        auto* button = FindWidget("D_BUT") ? FindWidget("D_BUT")->findChild<QPushButton*>() : nullptr;
        ASSERT_NE(button, nullptr);
        // The label reaches the Qt button through the GUI thread, some time after the window has
        // handled its messages, so it is polled.
        EXPECT_TRUE(WaitFor([&] { return button->text() == c.mode; })) << button->text().toStdString();
        Close();
    }
}

// Frames are in the parent's coordinates: file name, style and status bar are placed within the
// box, the others within the view.
TEST_F(Desktop, ChildrenHaveTheirFramesAndAfterTheStartColourTheBackground) {
    // Black differs from the default blue, so a child that kept its own colour is noticed.
    TempFolder::WriteAt(settingsFile_, settingsBytes(30, 50, 1, 0, 0, 0, {0, 0, 0, 255}));
    Start();
    Settle();
    InWindow([&](const Children& c) {
        EXPECT_EQ(c.view->Frame(), BRect(0, 0, 460, 98));
        EXPECT_EQ(c.box->Frame(), BRect(3, 3, 457, 43));
        EXPECT_EQ(c.fileName->Frame(), BRect(8, 3, 392, 16));
        EXPECT_EQ(c.style->Frame(), BRect(397, 3, 446, 16));
        EXPECT_EQ(c.status->Frame(), BRect(4, 3, 447, 30));
        EXPECT_EQ(c.naming->Frame(), BRect(11, 51, 66, 71));
        EXPECT_EQ(c.field->Frame(), BRect(68, 49, 251, 71));
        EXPECT_STREQ(c.field->Label(), "");
        EXPECT_EQ(c.field->Divider(), 2);
        EXPECT_STREQ(c.fileName->Text(), "File : --- ");
        EXPECT_STREQ(c.style->Text(), "Style : --- ");
        const rgb_color black{0, 0, 0, 255};
        for (BView* child : {static_cast<BView*>(c.view), static_cast<BView*>(c.box), static_cast<BView*>(c.fileName),
                             static_cast<BView*>(c.style), static_cast<BView*>(c.status), static_cast<BView*>(c.field),
                             static_cast<BView*>(c.naming)}) {
            SCOPED_TRACE(child->Name());
            EXPECT_EQ(child->ViewColor(), black);
            // The low colour has to follow the background, because text is smoothed against it;
            // with another one the letters would get a fringe.
            EXPECT_EQ(child->LowColor(), black);
        }
        // The light text colour that TextColor gives for a dark background, its fourth byte
        // included.
        const rgb_color lightBlue{81, 181, 251, 155};
        EXPECT_EQ(c.fileName->HighColor(), lightBlue);
        EXPECT_EQ(c.style->HighColor(), lightBlue);
        EXPECT_EQ(c.view->HighColor(), lightBlue);
    });
    // On black the check box is black and its label light.
    auto* box = FindWidget("CB_EINS");
    ASSERT_NE(box, nullptr);
    QImage image;
    // The grab is repeated until the new colour has reached the widget. The pixel at the upper
    // right edge stands for the background.
    ASSERT_TRUE(WaitFor([&] {
        image = box->grab().toImage();
        return image.pixelColor(image.width() - 1, 1) == QColor(0, 0, 0);
    }));
    int light = 0;
    for (int x = 0; x < image.width(); x++) {
        // Adds one for each pixel with a lightness above 160. On black only what is drawn light
        // can count, and the test asks for more than ten instead of an exact number, since the
        // shapes depend on the font.
        for (int y = 0; y < image.height(); y++) light += image.pixelColor(x, y).lightness() > 160;
    }
    EXPECT_GT(light, 10);
}

// In these codes the last byte carries the value, counted from 'a' in the pop family and from 'x'
// in the two others. So 'popu' is 0x75 - 0x61 = 20, 0x706F7093 is 0x93 - 0x61 = 50, and 'tab|' is
// 0x7C - 0x78 = 4. The member pointer lets one loop check three different fields.
TEST_F(Desktop, EveryOptionCodeSetsItsGlobalAndCloseWritesThemForTheNextStart) {
    Start();
    struct Case {
        uint32 code;
        int32_t Options::*option;
        int32_t value;
    } cases[] = {
        {'popa', &Options::pop_ind, 0},      {'popb', &Options::pop_ind, 1},      {'popc', &Options::pop_ind, 2},
        {'popd', &Options::pop_ind, 3},      {'popu', &Options::pop_ind, 20},     {'popv', &Options::pop_ind, 21},
        {'popw', &Options::pop_ind, 22},     {'popx', &Options::pop_ind, 23},     {'popy', &Options::pop_ind, 24},
        {0x706F7093, &Options::pop_ind, 50}, {0x706F7094, &Options::pop_ind, 51}, {0x706F7095, &Options::pop_ind, 52},
        {0x706F70B1, &Options::pop_ind, 80}, {0x706F70BB, &Options::pop_ind, 90}, {'tabx', &Options::anz_tab, 0},
        {'taby', &Options::anz_tab, 1},      {'tabz', &Options::anz_tab, 2},      {'tab|', &Options::anz_tab, 4},
        {0x74616280, &Options::anz_tab, 8},  {'nylx', &Options::nyl_mod, 0},      {'nyly', &Options::nyl_mod, 1},
        {'nylz', &Options::nyl_mod, 2},      {'nyl{', &Options::nyl_mod, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        BMessage message(c.code);
        BMessenger(window_).SendMessage(&message);
        Settle();
        // Read under the lock, as the window's thread is the one that writes the options.
        InWindow([&](const Children&) { EXPECT_EQ(gOptions.*c.option, c.value); });
    }
    // Codes beside the families, and a naming message without its field.
    InWindow([&](const Children&) { gOptions = Options{21, 1, 4, 2}; });
    // By the same arithmetic these would be 4, 25 and 53 for pop, 3 and 9 for tab, 4 for nyl, and
    // a negative number for 'popA'. None is a value of its family, so the options must stay as
    // they are.
    for (uint32 code : {uint32('pope'), uint32('popz'), uint32(0x706F7096), uint32('tab{'), uint32(0x74616281),
                        uint32('nyl|'), uint32('popA')}) {
        BMessage message(code);
        BMessenger(window_).SendMessage(&message);
    }
    Settle();
    InWindow([&](const Children&) {
        EXPECT_EQ(gOptions.pop_ind, 21);
        EXPECT_EQ(gOptions.anz_tab, 4);
        EXPECT_EQ(gOptions.nyl_mod, 2);
    });
    BMessage naming(kMsgNaming);
    // The new state of the check box. The options set above have naming mode 1, so the 0 is a
    // visible change.
    naming.AddInt32("be:value", 0);
    BMessenger(window_).SendMessage(&naming);
    Settle();
    InWindow([&](const Children&) { EXPECT_EQ(gOptions.r_modus, 0); });

    // The window moved by the window manager is remembered.
    QWidget* widget = FindWidget("Glyfto");
    ASSERT_NE(widget, nullptr);
    // The window has to be on screen first, so that the new geometry counts as a move of a shown
    // window.
    ASSERT_TRUE(WaitFor([&] { return widget->isVisible(); }));
    // Right and bottom of a BRect are inclusive: 200 to 660 is 461 pixels and 300 to 398 is 99,
    // hence one more than width and height.
    widget->setGeometry(200, 300, 461, 99);
    // The move goes from the GUI thread to the window's thread, so the test polls until the record
    // has it; closing earlier could save the old place.
    ASSERT_TRUE(WaitFor([&] {
        bool moved = false;
        InWindow([&](const Children&) { moved = gWindowSettings.WIN_X == 200; });
        return moved;
    }));
    Close();
    const Options stored = StoredOptions();
    EXPECT_EQ(stored.pop_ind, 21);
    EXPECT_EQ(stored.anz_tab, 4);
    EXPECT_EQ(stored.nyl_mod, 2);
    EXPECT_EQ(stored.r_modus, 0);
    EXPECT_EQ(StoredWindow().WIN_X, 200);
    EXPECT_EQ(StoredWindow().WIN_Y, 300);

    // Start clears the globals, so what is shown now can come only from the file that Close wrote.
    Start();
    InWindow([&](const Children& c) {
        EXPECT_EQ(window_->Frame(), BRect(200, 300, 660, 398));
        EXPECT_STREQ(c.field->Menu()->FindMarked()->Label(), "if StyledEdit to MAC");
        EXPECT_STREQ(c.field->Menu()->FindItem('tabx')->Menu()->FindMarked()->Label(), "4");
        EXPECT_EQ(c.naming->Value(), 0);
    });
}

TEST_F(Desktop, ColoursGiveShadesAndTextColoursAsThePartsSay) {
    struct Shade {
        rgb_color color;
        rgb_color lighter;
    } shades[] = {
        {{100, 150, 200, 255}, {139, 209, 254, 255}},
        {{181, 182, 0, 255}, {253, 254, 0, 255}},
        {{255, 255, 255, 255}, {254, 254, 254, 255}},
    };
    // Each component is divided by the factor, cut to a whole number and held at 254: 100 / 0.715
    // gives 139, 200 / 0.715 would be 279 and becomes 254. Even 255 comes down to 254. The fourth
    // byte isn't touched.
    for (const Shade& s : shades) EXPECT_EQ(estint_color(s.color, 0.715f), s.lighter);
    // Darker: a component that would grow wraps to 0.
    EXPECT_EQ(estint_color({201, 0, 255, 9}, 0.995f), (rgb_color{0, 0, 0, 9}));
    // A factor above 1 darkens by the same division: 100 / 2 is 50 and 200 / 2 is 100.
    EXPECT_EQ(estint_color({100, 0, 200, 9}, 2.0f), (rgb_color{50, 0, 100, 9}));

    const rgb_color lightBlue{81, 181, 251, 155};
    const rgb_color darkGrey{18, 18, 18, 155};
    EXPECT_EQ(TextColor({0, 0, 0, 0}, 122), lightBlue);
    EXPECT_EQ(TextColor({121, 121, 121, 0}, 122), lightBlue);
    // One component that reaches the limit is enough for dark text: 122, 0, 0 counts as bright
    // although its average is about 41. With 121 in all three the text stays light.
    EXPECT_EQ(TextColor({122, 0, 0, 0}, 122), darkGrey);
    EXPECT_EQ(TextColor({200, 200, 200, 0}, 122), darkGrey);
}

TEST_F(Desktop, TheViewIsFramedLightTopLeftAndDarkBottomRight) {
    // The same colour as in the first shade above, so the light edge is known to be 139, 209, 254.
    TempFolder::WriteAt(settingsFile_, settingsBytes(30, 50, 1, 0, 0, 0, {100, 150, 200, 255}));
    Start();
    QWidget* view = FindWidget("MasterView");
    ASSERT_NE(view, nullptr);
    const QColor light(139, 209, 254);
    const QColor dark = QColor(70, 105, 141);
    QImage image;
    // The first grab may come before the view is drawn in its colour; the light corner shows that
    // it has been.
    ASSERT_TRUE(WaitFor([&] {
        image = view->grab().toImage();
        return image.pixelColor(0, 0) == light;
    }));
    EXPECT_EQ(image.pixelColor(230, 0), light);  // top
    EXPECT_EQ(image.pixelColor(0, 50), light);   // left
    EXPECT_EQ(image.pixelColor(0, 97), light);   // the left edge ends at 97
    EXPECT_EQ(image.pixelColor(0, 98), dark);    // bottom
    EXPECT_EQ(image.pixelColor(230, 98), dark);
    EXPECT_EQ(image.pixelColor(460, 50), dark);  // right
    // A spot with no child on it: the box ends at y 43 and the menu field at x 251, so the plain
    // background must show.
    EXPECT_EQ(image.pixelColor(300, 55), QColor(100, 150, 200));
}

// The bytes glyfto-convert writes for the same file and options.
std::string convertedText(const TempFolder& folder, const std::string& name, const std::string& bytes,
                          const std::string& options, const std::string& suffix) {
    // The prefix keeps this copy and its result apart from the file that the desktop program
    // converts in the same folder.
    const std::string path = folder.write("cli-" + name, bytes);
    const std::string command = std::string(GLYFTO_CONVERT) + " -q " + options + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // The suffix tells where the result is: "-N" for a new file beside the original, empty when
    // the file was converted in place.
    return ReadFile(path + suffix);
}

TEST_F(Desktop, ADroppedFileIsConvertedAsTheCommandLineDoesAndOnlyTheFirstOfSeveral) {
    Start();
    // The DOS bytes 81, E1 and 84 are ü, ß and ä. The literal is split after \xe1 because the
    // following e would be read as another hex digit; the UTF-8 text below is split for the same
    // reason.
    const std::string pc = "Gr\x81\xe1"
                           "e aus M\x84nchen\r\nZeile\tzwei\r\n";
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f"
                             "e <&> \xc3\xa4\n";
    const std::string first = files_.write("first.txt", pc);
    const std::string second = files_.write("second.txt", pc);
    const std::string third = files_.write("third.txt", pc);
    testing::internal::CaptureStdout();
    Drop({first, second, third});
    const std::string out = testing::internal::GetCapturedStdout();
    // The command line's result is the measure, so both programs must agree byte for byte without
    // the text being spelled out here.
    EXPECT_EQ(ReadFile(first + "-N"), convertedText(files_, "first.txt", pc, "-n", "-N"));
    EXPECT_FALSE(Exists(second + "-N"));
    EXPECT_FALSE(Exists(third + "-N"));
    // The others are not dropped without a word.
    const std::string others = "2 more files not converted: drop them one at a time";
    EXPECT_NE(out.find("\n " + others + "\n"), std::string::npos) << out;
    InWindow([&](const Children& c) {
        EXPECT_STREQ(c.style->Text(), "--PC--");
        // The folders give way to the note.
        EXPECT_TRUE(std::string(c.fileName->Text()).ends_with("/first.txt-N  (" + others + ")")) << c.fileName->Text();
        // The tooltip has the full path that the line had to shorten.
        EXPECT_EQ(std::string(c.fileName->ToolTipText()), first + "-N\n" + others);
        EXPECT_EQ(c.status->CurrentValue(), 0);
    });

    // HTML in backup mode, with tabs as blanks, chosen by messages as the menu sends them.
    for (uint32 code : {uint32('popb'), uint32('tab|')}) {
        // 'popb' chooses mode 1, HTML, and 'tab|' a tab width of 4. Nothing waits in between:
        // these messages and the naming message are queued ahead of the drop and so take effect
        // before it.
        BMessage message(code);
        BMessenger(window_).SendMessage(&message);
    }
    BMessage naming(kMsgNaming);
    naming.AddInt32("be:value", 0);
    BMessenger(window_).SendMessage(&naming);
    const std::string page = files_.write("page.txt", utf8 + "\tx\n");
    Drop({page});
    // Backup mode puts the result under the file's own name, hence the empty suffix; -b, -m html
    // and -t 4 are the same choices on the command line.
    EXPECT_EQ(ReadFile(page), convertedText(files_, "page.txt", utf8 + "\tx\n", "-b -m html -t 4", ""));
    EXPECT_EQ(ReadFile(page + "-BAK"), utf8 + "\tx\n");
}

TEST_F(Desktop, AFailedConversionShowsItsReasonAndWritesNothing) {
    Start();
    const std::string path = files_.write("notes.txt", "text\n");
    // A folder where the result should go makes the writing fail for root as well, which taking
    // away permissions would not.
    std::filesystem::create_directory(path + "-N");
    testing::internal::CaptureStdout();
    Drop({path});
    testing::internal::GetCapturedStdout();
    InWindow([&](const Children& c) {
        const std::string shown = c.fileName->Text();
        EXPECT_EQ(shown.rfind("File : notes.txt: ", 0), 0u) << shown;
        // Only asks that some reason follows the name, since its wording may come from the system.
        EXPECT_GT(shown.size(), std::strlen("File : notes.txt: ")) << shown;
    });
    EXPECT_EQ(ReadFile(path), "text\n");
    EXPECT_TRUE(std::filesystem::is_directory(path + "-N"));

    // A folder is refused, and says so.
    const std::string folder = files_.path() + "/folder";
    std::filesystem::create_directory(folder);
    Drop({folder});
    InWindow([&](const Children& c) {
        EXPECT_EQ(std::string(c.fileName->Text()).rfind("File : folder: ", 0), 0u) << c.fileName->Text();
    });
    EXPECT_FALSE(Exists(folder + "-N"));
}

// A result that looks misread says so in the information box; valid UTF-8 does not.
TEST_F(Desktop, AResultThatLooksMisreadSaysSoInTheInformationBox) {
    Start();
    const struct {
        const char* name;
        std::string text;
        std::string note;
    } rows[] = {
        {"quotes.txt", "caf\xE9 \x93gut\x94\n", "  (1 character looks misread; try --from)"},
        {"spanish.txt",
         "Gu\xC3\xAD"
         "a del ni\xC3\xB1o\n",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = files_.write(row.name, row.text);
        testing::internal::CaptureStdout();
        Drop({path});
        const std::string out = testing::internal::GetCapturedStdout();
        // The note is part of the expected ending. For the second row it is empty, so the line
        // must stop right after "-N", which also rules out a note.
        InWindow([&](const Children& c) {
            EXPECT_TRUE(std::string(c.fileName->Text()).ends_with(std::string(row.name) + "-N" + row.note))
                << c.fileName->Text();
        });
        // Compares two truth values: the word is printed exactly when the row has a note.
        EXPECT_EQ(out.find("misread") != std::string::npos, !row.note.empty()) << out;
    }
}

// Run twice in place, the second drop would put the first one's result where the original is.
TEST_F(Desktop, ASecondDropInBackupModeLeavesTheFileAndTheOriginalAndSaysSo) {
    Start();
    BMessage naming(kMsgNaming);
    // 0 selects backup mode, in which the result takes the file's name and the original moves to
    // -BAK.
    naming.AddInt32("be:value", 0);
    BMessenger(window_).SendMessage(&naming);
    const std::string pc = "K\x84se\r\n";
    const std::string path = files_.write("letter.txt", pc);
    Drop({path});
    // An assertion that stops the test, as the second drop proves nothing unless the first one
    // converted the file.
    ASSERT_EQ(ReadFile(path), "K\xc3\xa4se\n");
    testing::internal::CaptureStdout();
    Drop({path});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(path), "K\xc3\xa4se\n");
    EXPECT_EQ(ReadFile(path + "-BAK"), pc);
    const std::string note = "-BAK is already there (perhaps the original); move it away to convert again";
    EXPECT_NE(out.find("not converted: " + path + note), std::string::npos) << out;
    InWindow([&](const Children& c) {
        // The tooltip names the file without its folders, whereas the printed line above has the
        // whole path.
        EXPECT_EQ(std::string(c.fileName->ToolTipText()), "not converted: letter.txt" + note);
        // The style of the file before is no longer in view.
        EXPECT_STREQ(c.style->Text(), "---");
    });
}

TEST_F(Desktop, FilesThatHoldNoTextAreLeftInTheImportModesAndFilteredFromFiftyUp) {
    Start();
    // The length is given because the bytes contain NULs, at which a plain literal would end. 33
    // is the PNG signature of 8 plus a header chunk of 25.
    const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde", 33);
    const std::string path = files_.write("picture.png", picture);
    // A real conversion first, so the style line holds something that the refused picture has to
    // replace with "---".
    Drop({files_.write("letter.txt", "K\x84se\r\n")});
    testing::internal::CaptureStdout();
    Drop({path});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Exists(path + "-N"));
    EXPECT_NE(out.find("not a text file: " + path + " (image/png)"), std::string::npos) << out;
    InWindow([&](const Children& c) {
        EXPECT_EQ(std::string(c.fileName->Text()), "not a text file: picture.png");
        EXPECT_STREQ(c.style->Text(), "---");
    });

    // Makes 0x706F7095: the three letters move up one byte and 0x95 fills the last. That is 0x95 -
    // 0x61 = 52, the mode that writes bytes outside ASCII as hex.
    BMessage hex('pop' << 8 | 0x95);
    BMessenger(window_).SendMessage(&hex);
    Drop({path});
    // This mode's result has an h after the path. The first picture byte, 0x89, is written as the
    // five characters [x89], and with PNG that makes the eight compared.
    EXPECT_EQ(ReadFile(path + "h").substr(0, 8), "[x89]PNG");
}

// The file line shows as much of a long path as it can hold, the name always, and the whole
// path when the pointer rests on it; a long reason stays inside the line too.
TEST_F(Desktop, ALongPathKeepsItsNameAndShortensItsFoldersInTheMiddle) {
    Start();
    std::string folder = files_.path();
    for (int i = 0; i < 12; i++) folder += "/folder-with-a-long-name-" + std::to_string(i);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Brief an Müller.txt";
    TempFolder::WriteAt(path, "K\x84se\r\n");
    Drop({path});
    ASSERT_TRUE(Exists(path + "-N"));
    InWindow([&](const Children& c) {
        const std::string shown = c.fileName->Text();
        // Measured with the view's own font, so the check holds whatever font the machine has.
        EXPECT_LE(c.fileName->StringWidth(shown.c_str()), c.fileName->Bounds().Width()) << shown;
        EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
        // The beginning of the path survives too; together with the name at the end this places
        // the ellipsis in the middle.
        EXPECT_EQ(shown.rfind(files_.path().substr(0, 4), 0), 0u) << shown;
        EXPECT_TRUE(shown.ends_with("/Brief an Müller.txt-N")) << shown;
        EXPECT_EQ(std::string(c.fileName->ToolTipText()), path + "-N");
    });

    // Here the name alone is too long and a folder is refused, so the line holds name and reason
    // and is cut at its end instead. The tooltip still has all 200 letters.
    const std::string locked = folder + "/" + std::string(200, 'x');
    std::filesystem::create_directory(locked);
    testing::internal::CaptureStdout();
    Drop({locked});
    testing::internal::GetCapturedStdout();
    InWindow([&](const Children& c) {
        const std::string shown = c.fileName->Text();
        EXPECT_LE(c.fileName->StringWidth(shown.c_str()), c.fileName->Bounds().Width()) << shown;
        EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
        EXPECT_EQ(std::string(c.fileName->ToolTipText()).rfind("File : " + std::string(200, 'x') + ": ", 0), 0u);
    });
}

// A colour can arrive as a file's attribute, as data in a paste or as a file named in a paste.
// Each time both the views and the settings file must have it at once, without waiting for Close.
TEST_F(Desktop, ColoursComeFromAFileAttributeOrAPasteAndAreSaved) {
    Start();
    const std::string colourFile = files_.write("colour.txt", "not converted\n");
    const rgb_color stored{10, 20, 30, 40};
    {
        BNode node(colourFile.c_str());
        // Some file systems take no user attributes; fewer than the four bytes written means the
        // test can't be done here.
        if (node.WriteAttr("RGBCOLOR", B_RGB_COLOR_TYPE, 0, &stored, 4) != 4) GTEST_SKIP() << "no user attributes here";
    }
    Drop({colourFile});
    // A file that carries a colour only gives its colour and isn't converted.
    EXPECT_FALSE(Exists(colourFile + "-N"));
    EXPECT_EQ(StoredWindow().backcolor, stored);
    InWindow([&](const Children& c) { EXPECT_EQ(c.naming->ViewColor(), stored); });

    BMessage paste(B_PASTE);
    const rgb_color pasted{200, 100, 50, 255};
    paste.AddData("RGBColor", B_RGB_COLOR_TYPE, &pasted, sizeof pasted);
    Send(paste);
    EXPECT_EQ(StoredWindow().backcolor, pasted);
    InWindow([&](const Children& c) {
        EXPECT_EQ(c.view->ViewColor(), pasted);
        // The bright red part of 200 is enough to turn the text dark.
        EXPECT_EQ(c.fileName->HighColor(), (rgb_color{18, 18, 18, 155}));
    });

    // A paste that carries a colour file, then one with nothing: redrawn and saved anyway.
    BMessage withFile(B_PASTE);
    const entry_ref ref(colourFile);
    withFile.AddRef("refs", &ref);
    Send(withFile);
    EXPECT_EQ(StoredWindow().backcolor, stored);
    // With the file gone, the stored colour read below can come only from a new save made by the
    // empty paste.
    std::filesystem::remove(settingsFile_);
    Send(BMessage(B_PASTE));
    EXPECT_EQ(StoredWindow().backcolor, stored);

    Close();
    Start();
    InWindow([&](const Children& c) { EXPECT_EQ(c.view->ViewColor(), stored); });
}

TEST_F(Desktop, ADropWithoutFilesPrintsTheMessage) {
    Start();
    // Start-up lines must be out before capturing begins, because the check below wants the
    // message at the very start.
    Settle();
    BMessage drop(B_SIMPLE_DATA);
    drop.AddString("be:url", "http://example.org/page.txt");
    testing::internal::CaptureStdout();
    Send(drop);
    const std::string out = testing::internal::GetCapturedStdout();
    // Without refs there is nothing to convert, so the message itself is printed, and its unknown
    // field with it.
    EXPECT_EQ(out.rfind("\n NO_SIMPLE_DATA\nBMessage('DATA') {\n", 0), 0u) << out;
    EXPECT_NE(out.find("be:url[0] = string(\"http://example.org/page.txt\""), std::string::npos) << out;
}

TEST_F(Desktop, ALargeFileMovesTheBarInTheGuiAndCloseWaitsForTheConversion) {
    // 64 MiB, large enough for the bar to take several values on the way.
    std::string big(64 << 20, 'a');
    for (size_t i = 0; i < big.size(); i += 61)
        big[i] = '\x84';  // PC umlauts, so that every byte goes through the table
    const std::string path = files_.write("big.txt", big);
    big.clear();

    // Every value the bar takes in the GUI thread, however busy the machine is: a look at the
    // bar now and then could miss them all.
    std::set<int> seen;
    Start();
    QWidget* status = FindWidget("stRect");
    ASSERT_NE(status, nullptr);
    QProgressBar* bar = status->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // Connected before the drop, so no change is missed. The lambda runs in the thread that emits
    // the signal; zero is left out because it is the bar at rest, not progress.
    QObject::connect(bar, &QProgressBar::valueChanged, [&seen](int value) {
        if (value > 0) seen.insert(value);
    });
    BMessage drop(B_SIMPLE_DATA);
    const entry_ref ref(path);
    drop.AddRef("refs", &ref);
    testing::internal::CaptureStdout();
    // Posted without Send, whose Settle would wait for the whole conversion; the quit request has
    // to be queued while the drop is still ahead of it.
    InWindow([&](const Children& c) { BMessenger(c.view).SendMessage(&drop); });
    ReleaseSync();
    BMessenger(window_).SendMessage(B_QUIT_REQUESTED);
    // Cleared by hand, as Close does, so that TearDown leaves the closed window alone.
    window_ = nullptr;
    WaitFor([&] { return be_app->CountWindows() == 0; });
    testing::internal::GetCapturedStdout();
    // The window closed only after the file was complete, and saved the settings.
    EXPECT_EQ(std::filesystem::file_size(path + "-N"), std::filesystem::file_size(path) + ((64 << 20) + 60) / 61);
    EXPECT_EQ(ReadFile(settingsFile_).size(), 28u);
    // Two different values show movement; a single one could be a jump straight to the end.
    EXPECT_GE(seen.size(), 2u);
}

TEST_F(Desktop, TheAboutBoxNamesTheProgramAndAnswersEnter) {
    Start();
    testing::internal::CaptureStderr();
    BMessenger(window_).SendMessage(kMsgAbout);
    Settle();
    const std::string err = testing::internal::GetCapturedStderr();
    // Title, text and button as the alert prints them. Settle has returned by then, so the box did
    // not hold up the window waiting for a click.
    EXPECT_NE(err.find("Autsch\nGlyfto (Rev:0.82)InfoBox\n[ Autch ]\n"), std::string::npos) << err;
}

TEST_F(Desktop, CloseWithSettingsThatCannotBeWrittenStillClosesAndSaysWhyOnce) {
    Start();
    Settle();
    std::filesystem::remove(settingsFile_);
    // A folder in the file's place can't be opened for writing, whoever runs the test.
    std::filesystem::create_directory(settingsFile_);
    testing::internal::CaptureStdout();
    // Close fails the test itself if the window stays open because its settings could not be
    // saved.
    Close();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "can't write the settings '" + settingsFile_ + "': ";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The first and the last occurrence are the same, so the line is printed once.
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
}

}  // namespace
