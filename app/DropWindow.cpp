/*
 * Turns the messages that reach the window into changes of the shared option and window records. A
 * menu code is looked up in a table of code ranges and stored as its distance from the family's
 * first code; the check box's value is stored as it comes, and a move updates the stored place.
 * The records are saved when the window is asked to close, before the application is told to quit.
 */
#include "desktop_app/DropWindow.h"

#include <cstdio>
#include <new>
#include <string>

#include "app/Application.h"
#include "desktop_app/DropView.h"
#include "desktop_app/Glyfto.h"
#include "interface/Alert.h"

using namespace glyfto;
using namespace glyfto::app;

namespace {

// The codes of one option family that the window takes: from first to last, each selecting
// its distance from the family's first code.
struct OptionCodes {
    uint32 first;
    uint32 last;
    uint32 familyFirst;
    int32_t Options::*option;
};

// 'popu' lies 20 above 'popa' and so sets pop_ind to 20; 0x93 less 'a' (0x61) gives 50. The gaps
// between the rows keep out codes that select no value.
constexpr OptionCodes kOptionCodes[] = {
    {'popa', 'popd', kMsgModeFirst, &Options::pop_ind},
    {'popu', 'popy', kMsgModeFirst, &Options::pop_ind},
    {'pop' << 8 | 0x93, 'pop' << 8 | 0x95, kMsgModeFirst, &Options::pop_ind},
    {'pop' << 8 | 0xB1, 'pop' << 8 | 0xB1, kMsgModeFirst, &Options::pop_ind},
    {'pop' << 8 | 0xBB, 'pop' << 8 | 0xBB, kMsgModeFirst, &Options::pop_ind},
    {'tabx', 'tabz', kMsgTabFirst, &Options::anz_tab},
    {'tab|', 'tab|', kMsgTabFirst, &Options::anz_tab},
    {'tab' << 8 | 0x80, 'tab' << 8 | 0x80, kMsgTabFirst, &Options::anz_tab},
    {'nylx', 'nyl{', kMsgNulFirst, &Options::nyl_mod},
};

}  // namespace

DropWindow::DropWindow(BRect frame)
    : BWindow(frame, "Glyfto", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE) {
    fDropView = new DropView(Bounds(), "MasterView");
    fDropView->SetViewColor(gWindowSettings.backcolor);
    AddChild(fDropView);
    AddShortcut(B_F1_KEY, 0, new BMessage(kMsgAbout));
}

void DropWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
        case kMsgNaming: {
            // Stays 0 when the message carries no "be:value".
            int32 value = 0;
            message->FindInt32("be:value", &value);
            gOptions.r_modus = value;
            break;
        }

        case kMsgAbout: AboutRequested(); break;

        default:
            for (const OptionCodes& codes : kOptionCodes) {
                if (message->what >= codes.first && message->what <= codes.last) {
                    gOptions.*codes.option = int32(message->what - codes.familyFirst);
                    // Leaves the loop, not the switch; the ranges do not overlap, so no later row
                    // could match.
                    break;
                }
            }
            // Any other message is ignored.
            break;
    }
}

void DropWindow::FrameMoved(BPoint position) {
    gWindowSettings.WIN_X = position.x;
    gWindowSettings.WIN_Y = position.y;
}

bool DropWindow::QuitRequested() {
    SaveSettings();
    be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    return true;
}

void DropWindow::AboutRequested() { DoError("InfoBox"); }

void DoError(const char* text) {
    beep();
    const std::string about = std::string(kAboutText) + text;
    BAlert* alert =
        new (std::nothrow) BAlert("Autsch", about.c_str(), " Autch ", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    if (alert == nullptr) {
        std::printf("Autch: '%s'...\n", text);
        return;
    }
    alert->SetShortcut(0, B_ENTER);
    // Waits for the button; the alert then deletes itself, so nothing is freed here.
    alert->Go();
}
