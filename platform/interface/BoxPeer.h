// The widget of a box: a frame in the box's border style.
#pragma once

#include "interface/Peer.h"

namespace glyfto::kit {

struct BoxState {
    border_style border = B_FANCY_BORDER;
};

class BoxPeer : public PeerOf<BoxState> {
protected:
    QWidget* Create() override;
    void ApplyTaken() override;
};

}  // namespace glyfto::kit
