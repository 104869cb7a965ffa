// The desktop program: reads the settings, opens the drop window at the stored place and
// hands files opened with the program to its drop view.
#pragma once

#include "app/Application.h"

class DropWindow;

class DropApplication : public BApplication {
public:
    DropApplication();

    void RefsReceived(BMessage* message) override;

private:
    // Queues the message for the drop view, the window's first child.
    void SendToDropView(BMessage* message);

    DropWindow* fWindow;
};
