// The widget of a string view: one line of text.
#pragma once

#include <string>

#include "interface/Peer.h"

namespace glyfto::kit {

struct StringViewState {
    std::string text;
};

class StringViewPeer : public PeerOf<StringViewState> {
protected:
    QWidget* Create() override;
    void ApplyTaken() override;
};

}  // namespace glyfto::kit
