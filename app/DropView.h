// The view that fills the window: it takes the dropped files and colours, carries the option
// controls and the information box, and shows what the conversion run reports.
#pragma once

#include <string>

#include "interface/View.h"
#include "pipeline/convert/convert.h"

class BBox;
class BCheckBox;
class BMenuField;
class BPopUpMenu;
class BStatusBar;
class BStringView;

class DropView : public BView, public glyfto::ConversionHost {
public:
    DropView(BRect frame, const char* name);

    void MessageReceived(BMessage* message) override;
    void Draw(BRect updateRect) override;
    // The secondary button opens the view's own menu, with the about box.
    void MouseDown(BPoint where) override;

    virtual void ChangeCol(rgb_color color);
    // Converts one file in this thread, as the command line would.
    virtual void Workout(const char* path);
    void StyUpd(const char* text) override;
    virtual void BoxUpd();
    void StatUpd(int64_t len, int64_t pos) override;
    void SetFileName(const char* name) override;
    void ResetStatus() override;

    // Text lighter than the background when every component lies below it.
    uint8 Threshold() const { return fThreshold; }

private:
    // What the file line shows: a path (its name kept whole, its folders shortened in the
    // middle with "…" where the line is too short) or a message (cut at its end), and a
    // note after either. The whole text is the line's tool tip.
    struct FileLine {
        std::string text;
        bool isPath = true;
        std::string note;
    };

    void BuildOptionMenu();
    void ShowFileLine(FileLine line);
    // What a drop of more than one file says of the others, after the first is converted.
    void TellOthersLeft(int32 others);

    BBox* fInfoBox;
    BStringView* fFileName;
    BStringView* fStyle;
    BStatusBar* fStatus;
    BCheckBox* fNaming;
    BPopUpMenu* fOptionMenu;
    BMenuField* fMenuField;
    uint8 fThreshold;
    FileLine fLine;
};

// The colour a message carries as "RGBColor" or as the RGBCOLOR attribute of its first file,
// or else fallback.
rgb_color HasMsgColor(BMessage* message, rgb_color fallback);
// A lighter (factor 0.99 or less) or darker shade; lighter components stop at 254, darker
// ones that wrap become 0.
rgb_color estint_color(rgb_color color, float factor);
// The prompt's and status texts' colour on that background.
rgb_color TextColor(rgb_color background, uint8 threshold);
