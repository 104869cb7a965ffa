// Status codes. Errors are negative; system errors keep their errno value, negated.
#pragma once

#include <cerrno>

enum : int32_t {
    B_OK = 0,
    B_NO_ERROR = 0,
    B_ERROR = -1,
    B_NO_MEMORY = -ENOMEM,
    B_BAD_VALUE = -EINVAL,
    B_NO_INIT = -ENXIO,
    B_ENTRY_NOT_FOUND = -ENOENT,
    B_NOT_ALLOWED = -EPERM,
    B_PERMISSION_DENIED = -EACCES,
    B_IS_A_DIRECTORY = -EISDIR,
    B_UNSUPPORTED = -ENOTSUP,
    B_BUSY = -EBUSY,
    B_TIMED_OUT = -ETIMEDOUT,
    B_WOULD_BLOCK = -EWOULDBLOCK,
    B_BAD_TYPE = -EPROTOTYPE,
    B_NAME_NOT_FOUND = -ENOENT,
    B_BAD_INDEX = -EDOM,
    B_BAD_HANDLER = -EBADF,
    B_BAD_PORT_ID = -EPIPE,
};
