// Message codes the platform itself sends, and the errors of message delivery.
#pragma once

#include "support/SupportDefs.h"

enum : uint32 {
    B_SIMPLE_DATA = 'DATA',
    B_PASTE = 'PSTE',
    B_QUIT_REQUESTED = '_QRQ',
    B_REFS_RECEIVED = 'RREF',
};

enum : status_t {
    B_NAME_NOT_FOUND = B_ENTRY_NOT_FOUND,
    B_BAD_INDEX = -EDOM,
    B_BAD_HANDLER = -EBADF,
    B_BAD_PORT_ID = -EPIPE,
};
