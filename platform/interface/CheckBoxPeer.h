// The widget of a check box: its label and tick; a click goes to the check box's view.
#pragma once

#include <string>

#include "interface/Peer.h"

namespace glyfto::kit {

struct CheckBoxState {
    std::string label;
    int32 value = 0;
};

class CheckBoxPeer : public PeerOf<CheckBoxState> {
protected:
    QWidget* Create() override;
    void ApplyTaken() override;
    QColor TextColor(const PeerState& state) const override;
};

}  // namespace glyfto::kit
