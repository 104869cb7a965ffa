// The screens that windows stand on, in the coordinates that window frames are given in.
#pragma once

#include "interface/Rect.h"
#include "support/SupportDefs.h"

struct screen_id {
    int32 id;
};

// The screen that the desktop calls its primary one.
inline constexpr screen_id B_MAIN_SCREEN_ID{0};

class BScreen {
public:
    explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);

    // False for a screen past the last, and for every screen before an application exists.
    bool IsValid() const { return valid_; }
    BRect Frame() const { return frame_; }
    screen_id ID() const { return id_; }
    // The screen after this one: B_ERROR, and no longer valid, after the last.
    status_t SetToNext();

private:
    void SetTo(screen_id id);

    screen_id id_;
    bool valid_ = false;
    BRect frame_;
};
