// The widget of a status bar: a progress bar under its label and trailing label.
#pragma once

#include <string>

#include "interface/Peer.h"

namespace glyfto::kit {

// How finely the GUI shows a status bar's value.
constexpr int32 kBarSteps = 10000;

struct StatusBarState {
    std::string label;
    std::string trailingLabel;
    float current = 0;
    float maximum = 100;
};

class StatusBarPeer : public PeerOf<StatusBarState> {
protected:
    QWidget* Create() override;
    void ApplyTaken() override;
};

}  // namespace glyfto::kit
