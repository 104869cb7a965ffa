// Message codes the platform itself sends.
#pragma once

#include "support/SupportDefs.h"

enum : uint32 {
    B_SIMPLE_DATA = 'DATA',
    B_PASTE = 'PSTE',
    B_QUIT_REQUESTED = '_QRQ',
    B_REFS_RECEIVED = 'RREF',
};
