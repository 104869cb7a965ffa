// A message box with up to three buttons. Go shows it and waits for a button, from any
// thread; where there is no desktop it writes title, text and buttons to standard error and
// answers with the shortcut button at once.
#pragma once

#include <string>
#include <vector>

#include "support/SupportDefs.h"

enum button_width : uint32 {
    B_WIDTH_AS_USUAL = 0,
    B_WIDTH_FROM_WIDEST = 1,
    B_WIDTH_FROM_LABEL = 2,
};

enum alert_type : uint32 {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT = 1,
    B_IDEA_ALERT = 2,
    B_WARNING_ALERT = 3,
    B_STOP_ALERT = 4,
};

class BAlert {
public:
    // The desktop's dialog sizes its buttons itself, whatever the width asked for.
    BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
           const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);

    void SetShortcut(int32 index, char key);
    // Returns the index of the button chosen, or -1 if the box was closed without one, and
    // deletes the alert.
    int32 Go();

private:
    ~BAlert() = default;
    int32 Show() const;
    int32 Answer() const;

    std::string title_;
    std::string text_;
    std::vector<std::string> buttons_;
    std::vector<char> shortcuts_;
    alert_type type_;
};
