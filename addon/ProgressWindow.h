// The small window without a title tab that shows which selected file is being converted.
#pragma once

#include "interface/Window.h"

class BStringView;

class ProgressWindow : public BWindow {
public:
    ProgressWindow();

    // Nothing but the selection's end closes the window: the thread converting the files
    // holds on to it until then.
    bool QuitRequested() override;

    // From the converting thread: shows the name under the window's lock.
    void ShowName(const char* name);

private:
    BStringView* name_;
};
