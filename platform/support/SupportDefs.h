// Basic types and status codes of our stand-in for the platform's kits.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using status_t = int32;
using type_code = uint32;

#include "Errors.h"
