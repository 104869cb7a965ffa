// The widget of a plain view: its view colour and what its Draw drew.
#pragma once

#include "interface/Peer.h"

namespace glyfto::kit {

class ViewPeer : public Peer {
protected:
    QWidget* Create() override;
};

}  // namespace glyfto::kit
