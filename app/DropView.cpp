/*
 * Shows the drop area of the desktop window and turns what is dropped on it into a conversion or a
 * new background colour. MessageReceived sorts the messages: a file carrying a colour attribute
 * goes to ChangeCol, another file to Workout, which runs the conversion with the global options
 * and passes the view itself as host. File name, notes and failures pass through ShowFileLine,
 * which fits them to their field and keeps the full text in fLine, so that a note can be added
 * later. Menu, colours and drawing read gOptions and gWindowSettings, which have to be filled
 * before the view is built.
 */
#include "desktop_app/DropView.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/shown_name.h"
#include "desktop_app/Glyfto.h"
#include "interface/Box.h"
#include "interface/CheckBox.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/PopUpMenu.h"
#include "interface/StatusBar.h"
#include "interface/StringView.h"
#include "interface/Window.h"
#include "pipeline/run/run.h"
#include "pipeline/sniff/text_file.h"
#include "presets/export_stage.h"
#include "storage/Entry.h"
#include "storage/Node.h"
#include "storage/Path.h"

using namespace glyfto;
using namespace glyfto::app;

namespace {

constexpr uint8 kThreshold = 122;
constexpr rgb_color kLightText{81, 181, 251, 155};
constexpr rgb_color kDarkText{18, 18, 18, 155};
constexpr char kColorAttribute[] = "RGBCOLOR";
constexpr char kColorItem[] = "RGBColor";
// Both factors work as divisors or tints around 1: below it a colour gets lighter, above it
// darker. The light one goes through estint_color, the dark one through tint_color.
constexpr float kLightShade = 0.715f;
constexpr float kDarkShade = 1.295f;
constexpr char kPrompt[] = "Drag some Text..";
constexpr BPoint kPromptOrigin(265, 89);

// The code becomes the what of the item's message. Its distance from the first code of its family
// is the option's value, which is how markStored finds an item again, so changing a code changes
// the meaning of stored settings.
struct MenuEntry {
    const char* label;
    uint32 code;
};

// The option menu: the submenus stand where a null label is.
constexpr MenuEntry kModesBeforeSubmenus[] = {
    {"All to StyledEdit / UTF8", 'popa'},
    {"if LaTeX to StyledEdit", 'popd'},
    {"if StyledEdit to 7Bit", 'popc'},
    {"if StyledEdit to HTML", 'popb'},
};
// Counted from 'popa', 'popu' is mode 20, 0x93 is mode 50 and 0xBB is mode 90. Codes past the
// ASCII range are put together by shifting, and the order of the rows decides only where an item
// stands in the menu. Workout relies on the filters starting at 50.
constexpr MenuEntry kModesAfterSubmenus[] = {
    {"if StyledEdit to TOS", 'popu'},
    {"if StyledEdit to MAC", 'popv'},
    {"if StyledEdit to PC", 'popx'},
    {"if StyledEdit to ANSI", 'popy'},
    {"if StyledEdit to Uppercase", 'popw'},
    {"add Space befor newline", 'pop' << 8 | 0x93},
    {"<32  and >127  to Dezimal", 'pop' << 8 | 0x94},
    {"<32  and >127  to Hex", 'pop' << 8 | 0x95},
    {"Free User Table", 'pop' << 8 | 0xBB},
};
// The last byte counts up from 'x' by the number of spaces: 'tab|' lies 4 above 'tabx', and 0x80
// lies 8 above it.
constexpr MenuEntry kTabItems[] = {
    {"No", 'tabx'}, {"1", 'taby'}, {"2", 'tabz'}, {"4", 'tab|'}, {"8", 'tab' << 8 | 0x80},
};
constexpr MenuEntry kNulItems[] = {
    {"none/kill", 'nylx'},
    {"1 Space", 'nyly'},
    {"survive", 'nylz'},
};

template <size_t N>
void addItems(BMenu* menu, const MenuEntry (&entries)[N]) {
    for (const MenuEntry& entry : entries) menu->AddItem(new BMenuItem(entry.label, new BMessage(entry.code)));
}

// Marks the item of the option's value, or else the first item and sets the option to 0.
void markStored(BMenu* menu, uint32 familyFirst, int32_t& option) {
    // A stored tab value of 4 looks for 'tabx' + 4 = 'tab|' and marks "4". A value of 3 gives a
    // code no item has, so "No" is marked and the option itself becomes 0, which keeps menu and
    // conversion in agreement. The items have to be in the menu before this is called.
    if (BMenuItem* item = menu->FindItem(familyFirst + uint32(option))) {
        item->SetMarked(true);
        return;
    }
    if (BMenuItem* first = menu->FindItem(familyFirst)) first->SetMarked(true);
    option = 0;
}

template <size_t N>
BMenu* submenu(const char* name, const MenuEntry (&entries)[N], uint32 familyFirst, int32_t& option) {
    BMenu* menu = new BMenu(name, B_ITEMS_IN_COLUMN);
    addItems(menu, entries);
    markStored(menu, familyFirst, option);
    menu->SetRadioMode(true);
    menu->SetFont(be_plain_font, B_FONT_ALL);
    menu->SetFontSize(10);
    return menu;
}

// Reads as a colour only if the attribute delivers the full size of one; a shorter read or an
// error status counts as none. The caller may use the colour only after true, since it can
// otherwise be left unset.
bool readColorAttribute(const entry_ref& ref, rgb_color* color) {
    BNode node(ref.path.c_str());
    return node.ReadAttr(kColorAttribute, B_RGB_COLOR_TYPE, 0, color, sizeof *color) == ssize_t(sizeof *color);
}

std::string baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

constexpr char kEllipsis[] = "\u2026";
// Shown in the style field after a drop that was not converted.
constexpr char kNoStyle[] = "---";

// A path's name stays whole as long as "…/" and the name fit; its folders give way first,
// in their middle.
std::string shortenedPath(const BFont& font, const std::string& path, float width) {
    const size_t slash = path.rfind('/');
    std::string head = slash == std::string::npos ? path : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? "" : path.substr(slash);
    // For "/home/user/docs/a.txt" the head is "/home/user/docs" and the name "/a.txt", slash
    // included. If the whole path is too wide but "…/a.txt" fits, the head is cut to the width the
    // name leaves over. If even that is too wide, the folders are dropped and the bare name is cut
    // in its middle.
    if (font.StringWidth(path.c_str()) <= width) return path;
    if (name.empty() || font.StringWidth((kEllipsis + name).c_str()) > width) {
        std::string shortened = name.empty() ? path : name.substr(1);
        font.TruncateString(&shortened, B_TRUNCATE_MIDDLE, width);
        return shortened;
    }
    font.TruncateString(&head, B_TRUNCATE_MIDDLE, width - font.StringWidth(name.c_str()));
    return head + name;
}

}  // namespace

DropView::DropView(BRect frame, const char* name)
    : BView(frame, name, B_FOLLOW_RIGHT, B_WILL_DRAW | B_FRAME_EVENTS), fThreshold(kThreshold) {
    SetViewColor(gWindowSettings.backcolor);
    SetLowColor(gWindowSettings.backcolor);
    SetFont(be_plain_font, B_FONT_ALL);
    SetFontSize(20);

    // The inset leaves the outermost line of the view free for the edge that Draw puts there.
    const BRect inner = Bounds().InsetByCopy(1, 1);
    const BRect box(inner.left + 2, inner.top + 2, inner.right - 2, inner.top + 42);
    const rgb_color menuColor = ui_color(B_MENU_BACKGROUND_COLOR);

    fInfoBox = new BBox(box, "Info", B_FOLLOW_ALL, B_WILL_DRAW, B_FANCY_BORDER);
    fInfoBox->SetBorder(B_FANCY_BORDER);
    // The box's children are placed by the box's frame, but inside the box.
    fFileName = new BStringView(BRect(box.left + 5, box.top, box.right - 65, box.top + 13), "nRect", "File : --- ",
                                B_FOLLOW_LEFT, B_WILL_DRAW);
    fStyle = new BStringView(BRect(box.right - 60, box.top, box.right - 11, box.top + 13), "sRect", "Style : --- ",
                             B_FOLLOW_LEFT, B_WILL_DRAW);
    fStatus = new BStatusBar(BRect(box.left + 1, box.top, box.right - 10, box.top + 27), "stRect", nullptr, nullptr);
    // These start in the menu's grey and take the background colour with the first ChangeCol,
    // which the application triggers by sending kMsgStartColor once the window is shown.
    for (BView* child : {static_cast<BView*>(fInfoBox), static_cast<BView*>(fFileName), static_cast<BView*>(fStyle)}) {
        child->SetFont(be_plain_font, B_FONT_ALL);
        child->SetFontSize(10);
        child->SetViewColor(menuColor);
        child->SetLowColor(menuColor);
    }
    fStatus->SetFont(be_plain_font, B_FONT_ALL);
    fStatus->SetFontSize(10);

    fNaming = new BCheckBox(BRect(inner.left + 10, inner.top + 50, inner.left + 65, inner.top + 70), "CB_EINS", "-NEW",
                            new BMessage(kMsgNaming), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    fNaming->SetViewColor(gWindowSettings.backcolor);
    fNaming->SetLowColor(gWindowSettings.backcolor);
    fNaming->SetValue(gOptions.r_modus);

    // Has to come before the menu field, whose constructor is given fOptionMenu.
    BuildOptionMenu();
    fMenuField = new BMenuField(BRect(inner.left + 67, inner.top + 48, inner.left + 250, inner.top + 70), "D_BUT", "",
                                fOptionMenu, B_FOLLOW_LEFT, B_WILL_DRAW);
    fMenuField->SetDivider(2);
    fMenuField->SetDrawingMode(B_OP_SELECT);
    fMenuField->SetViewColor(gWindowSettings.backcolor);
    fMenuField->SetLowColor(gWindowSettings.backcolor);

    // The bar's frame encloses those of both text fields, so it is added first and they follow it
    // in the box's list of children.
    fInfoBox->AddChild(fStatus);
    fInfoBox->AddChild(fFileName);
    fInfoBox->AddChild(fStyle);
    AddChild(fInfoBox);
    AddChild(fMenuField);
    AddChild(fNaming);
}

// The two submenus keep radio marks of their own, so the tab and NUL choices stay independent of
// the mode. The mode is marked last, once all its items are there; as the pop-up takes its label
// from the marked item, this also decides what the menu field shows.
void DropView::BuildOptionMenu() {
    fOptionMenu = new BPopUpMenu("POPA", true, true, B_ITEMS_IN_COLUMN);
    addItems(fOptionMenu, kModesBeforeSubmenus);
    fOptionMenu->AddItem(submenu("TAB to Space      (global)  ", kTabItems, kMsgTabFirst, gOptions.anz_tab));
    fOptionMenu->AddItem(submenu("NYL replace with  (global)  ", kNulItems, kMsgNulFirst, gOptions.nyl_mod));
    addItems(fOptionMenu, kModesAfterSubmenus);
    fOptionMenu->SetFont(be_plain_font, B_FONT_ALL);
    fOptionMenu->SetFontSize(10);
    markStored(fOptionMenu, kMsgModeFirst, gOptions.pop_ind);
}

// Only the first entry of a drop counts. If it carries a colour attribute, the drop is taken as a
// colour change and nothing is converted, whatever else was dropped with it.
void DropView::MessageReceived(BMessage* message) {
    switch (message->what) {
        case B_SIMPLE_DATA: {
            entry_ref ref;
            if (message->FindRef("refs", 0, &ref) != B_OK) {
                std::printf("\n NO_SIMPLE_DATA\n");
                message->PrintToStream();
                std::fflush(stdout);
                break;
            }
            rgb_color color;
            if (readColorAttribute(ref, &color)) {
                ChangeCol(color);
                break;
            }
            BEntry entry(&ref, false);
            BPath path;
            if (entry.GetPath(&path) == B_OK) Workout(path.Path());
            int32 files = 1;
            while (message->FindRef("refs", files, &ref) == B_OK) files++;
            // Index 0 is known to exist, so counting starts at 1: with three files, indexes 1 and
            // 2 are found, 3 is not, and two are reported as left. This has to follow Workout,
            // which may replace the line the note is added to.
            if (files > 1) TellOthersLeft(files - 1);
            break;
        }

        case kMsgStartColor: ChangeCol(gWindowSettings.backcolor); break;

        case B_PASTE: ChangeCol(HasMsgColor(message, gWindowSettings.backcolor)); break;

        default:
            // Any other message is ignored.
            break;
    }
}

void DropView::MouseDown(BPoint where) {
    int32 buttons = 0;
    BMessage* current = Window()->CurrentMessage();
    // The pressed button is read from the message being handled. Without such a message, or with
    // another button, the click does nothing.
    if (current == nullptr || current->FindInt32("buttons", &buttons) != B_OK || !(buttons & B_SECONDARY_MOUSE_BUTTON))
        return;
    BPopUpMenu menu("ViewMenu", false, false);
    menu.AddItem(new BMenuItem("About Glyfto", new BMessage(kMsgAbout)));
    // Go returns null if the menu is closed without a choice. The item belongs to the menu on the
    // stack, so its message is posted before the menu goes out of scope.
    if (BMenuItem* chosen = menu.Go(ConvertToScreen(where))) Window()->PostMessage(chosen->Message());
}

void DropView::ChangeCol(rgb_color color) {
    // Stored first, because Draw takes the background from the settings and not from an argument.
    gWindowSettings.backcolor = color;
    SetViewColor(color);
    SetLowColor(color);
    SetHighColor(color);
    Invalidate();

    fNaming->SetHighColor(color);
    fNaming->SetViewColor(color);
    fNaming->SetLowColor(color);
    fNaming->Invalidate();

    for (BView* child : {static_cast<BView*>(fMenuField), static_cast<BView*>(fInfoBox), static_cast<BView*>(fFileName),
                         static_cast<BView*>(fStyle), static_cast<BView*>(fStatus)}) {
        child->SetViewColor(color);
        child->SetLowColor(color);
        child->Invalidate();
    }
    // Draw also derives the text colour from the new background and hands it to the name, style
    // and status views, which the loop above gave only view and low colours. The colour sent at
    // the start comes through here as well, so SaveSettings runs then too.
    Draw(Bounds());
    SaveSettings();
}

void DropView::Draw(BRect) {
    const rgb_color back = gWindowSettings.backcolor;
    const rgb_color light = estint_color(back, kLightShade);
    const rgb_color dark = tint_color(back, kDarkShade);
    const BRect b = Bounds();

    SetPenSize(1);
    BeginLineArray(4);
    AddLine(BPoint(b.left, b.bottom), BPoint(b.right, b.bottom), dark);
    AddLine(BPoint(b.right, b.bottom), BPoint(b.right, b.top), dark);
    AddLine(BPoint(b.right, b.top), BPoint(b.left, b.top), light);
    // Stops one point short of the bottom, so that the corner shared with the bottom line stays
    // dark. Light edges at the top and left against dark ones at the bottom and right make the
    // view look raised.
    AddLine(BPoint(b.left, b.top), BPoint(b.left, b.bottom - 1), light);
    EndLineArray();

    SetFont(be_bold_font, B_FONT_ALL);
    SetFontSize(17);
    const rgb_color text = TextColor(back, fThreshold);
    for (BView* child : {static_cast<BView*>(fFileName), static_cast<BView*>(fStyle), static_cast<BView*>(fStatus)}) {
        child->SetHighColor(text);
        child->Invalidate();
    }
    SetHighColor(text);
    MovePenTo(kPromptOrigin);
    DrawString(kPrompt);
}

// Ends in one of three ways: content that is no text is turned down before a run starts, a run
// that succeeds keeps its line and may gain a warning, and a failed one replaces style and line
// with the reason.
void DropView::Workout(const char* path) {
    // The modes below 50 import text; the filters from 50 up take any bytes.
    const int32_t mode = gOptions.pop_ind;
    // Mode 20 ("if StyledEdit to TOS") is checked for text, while mode 50 ("add Space befor
    // newline") goes straight to the run.
    if (mode >= 0 && mode < 50) {
        if (const TextVerdict verdict = ClassifyPath(path); !verdict.text) {
            std::printf("\n %s (%s)\n", NotTextNote(ShownName(path)).c_str(), verdict.reason.c_str());
            std::fflush(stdout);
            fStyle->SetText(kNoStyle);
            ShowFileLine({NotTextNote(baseName(path)), false, {}});
            return;
        }
    }
    RunConfig config;
    config.deliverable = Deliverable::kProgram;
    config.options = &gOptions;
    config.diag = Output();
    config.host = this;
    config.exports = &kExportStage;
    // A second drop in backup mode would put the first one's result in place of the original.
    config.replace_backup = false;
    const RunResult result = AlyBFile(path, config);
    if (result.backup_in_the_way) std::printf("\n %s\n", BackupInTheWayNote(ShownName(path)).c_str());
    if (result.ok && result.misread > 0) {
        // A result that looks misread says so where the user looks, as a failure does.
        const std::string warning = MisreadWarning(result.misread);
        std::printf("\n %s: %s\n", ShownName(path).c_str(), warning.c_str());
        // Works on a copy of the current line, so its text and the way it is shortened stay and
        // only the note changes.
        FileLine line = fLine;
        line.note = warning;
        ShowFileLine(line);
    }
    std::fflush(stdout);
    if (result.ok) return;
    // A failure stays in view until the next drop: a program started from the desktop has
    // nobody reading its standard output.
    fStyle->SetText(kNoStyle);
    if (result.backup_in_the_way) ShowFileLine({BackupInTheWayNote(baseName(path)), false, {}});
    else ShowFileLine({"File : " + baseName(path) + ": " + result.error, false, {}});
}

void DropView::TellOthersLeft(int32 others) {
    const std::string note = std::to_string(others) + (others == 1 ? " more file" : " more files") +
                             " not converted: drop them one at a time";
    std::printf("\n %s\n", note.c_str());
    std::fflush(stdout);
    // After what the file's own conversion noted, if anything.
    FileLine line = fLine;
    // After a misread warning both notes share the brackets, as in "(warning; 2 more files not
    // converted: …)", instead of the second pushing out the first.
    line.note = line.note.empty() ? note : line.note + "; " + note;
    ShowFileLine(line);
}

// The note gets its width first and is never shortened here; the text has to fit into what
// remains. A path loses its middle, so that the file name survives, and a message loses its end.
// The tool tip holds both in full.
void DropView::ShowFileLine(FileLine line) {
    const std::string note = line.note.empty() ? "" : "  (" + line.note + ")";
    BFont font;
    fFileName->GetFont(&font);
    const float width = fFileName->Bounds().Width() - font.StringWidth(note.c_str());
    std::string shown = line.text;
    if (line.isPath) shown = shortenedPath(font, line.text, width);
    else font.TruncateString(&shown, B_TRUNCATE_END, width);
    fFileName->SetText((shown + note).c_str());
    fFileName->SetToolTip(line.note.empty() ? line.text.c_str() : (line.text + "\n" + line.note).c_str());
    // Keeps the unshortened text, so a later note can be fitted afresh. The move comes last, since
    // everything above still reads the line.
    fLine = std::move(line);
}

void DropView::StyUpd(const char* text) {
    fStyle->SetText(text);
    BoxUpd();
}

void DropView::BoxUpd() { PopState(); }

void DropView::StatUpd(int64_t len, int64_t pos) {
    // Keeps the division below from meeting a length of zero. With a maximum of 100, position 50
    // of 200 sets the bar to 25.
    if (len <= 0) return;
    fStatus->SetTo(float(double(fStatus->MaxValue()) * double(pos) / double(len)));
    BoxUpd();
}

// Starts a line with an empty note, which clears what an earlier file left there.
void DropView::SetFileName(const char* name) { ShowFileLine({name, true, {}}); }

void DropView::ResetStatus() { fStatus->Reset(); }

// Looks in three places in order: a colour item in the message, the colour attribute of the first
// file, then the fallback. MessageReceived passes the current background as fallback, so pasting
// something without a colour applies the same one again.
rgb_color HasMsgColor(BMessage* message, rgb_color fallback) {
    const void* data = nullptr;
    ssize_t size = 0;
    rgb_color color;
    // Only an item of exactly one colour is taken.
    if (message->FindData(kColorItem, B_RGB_COLOR_TYPE, &data, &size) == B_OK && size == ssize_t(sizeof color)) {
        std::memcpy(&color, data, sizeof color);
        return color;
    }
    entry_ref ref;
    if (message->FindRef("refs", 0, &ref) == B_OK && readColorAttribute(ref, &color)) return color;
    return fallback;
}

// Divides each component by the factor and keeps the low byte, so a result smaller than its
// component shows that it ran over. With 0.715, 100 becomes 139; 217 gives 303, which wraps to 47,
// and as 47 is below 217 the component is set to 254. Alpha is passed on unchanged.
rgb_color estint_color(rgb_color color, float factor) {
    const bool lighter = double(factor) <= 0.99;
    auto shade = [&](uint8 component) -> uint8 {
        const uint8 result = uint8(int32(float(component) / factor) & 0xFF);
        if (lighter) return result > 253 || result < component ? 254 : result;
        return result == 255 || result > component ? 0 : result;
    };
    return rgb_color{shade(color.red), shade(color.green), shade(color.blue), color.alpha};
}

// All three components have to lie below the threshold for the light text. At 122, a background of
// (100, 100, 100) gets it, while (200, 0, 0) gets the dark text because of its red alone.
rgb_color TextColor(rgb_color background, uint8 threshold) {
    const bool dark = background.red < threshold && background.green < threshold && background.blue < threshold;
    return dark ? kLightText : kDarkText;
}
