// The diagnostic line of a decision.
#pragma once

#include "core/diagnostics.h"
#include "pipeline/detect/detection.h"

namespace glyfto {

// The line with the six scores and the line-end name.
void PrintDetection(const Detection& detection, const Diagnostics& diag);

}  // namespace glyfto
