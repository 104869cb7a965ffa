// The program's only window: it holds the drop view, records each option the view's controls
// choose and its own moves, and saves the settings when it closes.
#pragma once

#include "interface/Window.h"

class DropView;

class DropWindow : public BWindow {
public:
    explicit DropWindow(BRect frame);

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    void FrameMoved(BPoint position) override;

    virtual void AboutRequested();

private:
    DropView* fDropView;
};

// Shows the about box with the text after the program's name and revision.
void DoError(const char* text);
