/*
 * Asks the user to pick one of up to three buttons and returns its index. With a desktop, Go has
 * Show run a modal message box in the GUI thread; without one it prints the alert to stderr and
 * lets Answer choose. Labels and shortcuts are parallel lists, matched by index.
 */
#include "interface/Alert.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "interface/Gui.h"
#include "interface/InterfaceDefs.h"

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1, const char* button2,
               button_width, alert_type type)
    : title_(title ? title : ""), text_(text ? text : ""), type_(type) {
    for (const char* label : {button0, button1, button2}) {
        // The first null label ends the list, so a later one is ignored.
        if (label == nullptr) break;
        buttons_.push_back(label);
    }
    shortcuts_.assign(buttons_.size(), 0);
}

void BAlert::SetShortcut(int32 index, char key) {
    if (index >= 0 && size_t(index) < shortcuts_.size()) shortcuts_[index] = key;
}

int32 BAlert::Go() {
    int32 chosen;
    if (glyfto::kit::HasDesktop()) {
        // The lambda writes to a local by reference, so Go must not return before it has run.
        glyfto::kit::RunInGuiAndWait([&] { chosen = Show(); });
    } else {
        std::fprintf(stderr, "%s\n%s\n", title_.c_str(), text_.c_str());
        for (const std::string& label : buttons_) std::fprintf(stderr, "[%s]", label.c_str());
        std::fprintf(stderr, "\n");
        chosen = Answer();
    }
    // The alert must come from new and is gone once Go returns.
    delete this;
    return chosen;
}

// Without anyone to click, the answer is the button a key would have chosen, or else the
// last one, where the default button stands.
int32 BAlert::Answer() const {
    for (size_t i = 0; i < shortcuts_.size(); i++) {
        if (shortcuts_[i] != 0) return int32(i);
    }
    // Three buttons without shortcuts give 2; no buttons give -1.
    return int32(buttons_.size()) - 1;
}

int32 BAlert::Show() const {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(title_));
    box.setText(QString::fromStdString(text_));
    switch (type_) {
        case B_EMPTY_ALERT: box.setIcon(QMessageBox::NoIcon); break;
        case B_INFO_ALERT:
        case B_IDEA_ALERT: box.setIcon(QMessageBox::Information); break;
        case B_WARNING_ALERT: box.setIcon(QMessageBox::Warning); break;
        case B_STOP_ALERT: box.setIcon(QMessageBox::Critical); break;
    }
    std::vector<QPushButton*> buttons;
    for (size_t i = 0; i < buttons_.size(); i++) {
        QPushButton* button = box.addButton(QString::fromStdString(buttons_[i]), QMessageBox::ActionRole);
        buttons.push_back(button);
        switch (shortcuts_[i]) {
            case 0: break;
            // Enter and Escape become roles of the box rather than key sequences.
            case B_ENTER: box.setDefaultButton(button); break;
            case B_ESCAPE: box.setEscapeButton(button); break;
            default: button->setShortcut(QKeySequence(QString(QChar(shortcuts_[i])))); break;
        }
    }
    box.exec();
    for (size_t i = 0; i < buttons.size(); i++) {
        if (box.clickedButton() == buttons[i]) return int32(i);
    }
    // Reached when the box closed without one of these buttons being clicked.
    return -1;
}
