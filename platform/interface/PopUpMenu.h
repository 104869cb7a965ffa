// The menu of a menu field.
#pragma once

#include "interface/Menu.h"
#include "interface/Point.h"

class BPopUpMenu : public BMenu {
public:
    explicit BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
                        menu_layout layout = B_ITEMS_IN_COLUMN);

    // Shows the menu at that point of the screen, from any thread, and waits for the user:
    // the item chosen, or null when none was or there is no desktop. The item's message is
    // not sent.
    BMenuItem* Go(BPoint screenWhere);
};
