/*
 * Builds a plain view's widget, a PeerWidget over QWidget tied to this peer.
 */
#include "interface/ViewPeer.h"

#include "interface/PeerWidget.h"

namespace glyfto::kit {

QWidget* ViewPeer::Create() { return new PeerWidget<QWidget>(this); }

}  // namespace glyfto::kit
