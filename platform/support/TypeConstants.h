// Type codes of typed attributes and message fields.
#pragma once

#include "SupportDefs.h"

enum : type_code {
    B_ANY_TYPE = 'ANYT',
    B_BOOL_TYPE = 'BOOL',
    B_INT32_TYPE = 'LONG',
    B_MIME_STRING_TYPE = 'MIMS',
    B_RAW_TYPE = 'RAWT',
    B_REF_TYPE = 'RREF',
    B_RGB_COLOR_TYPE = 'RGBC',
    B_STRING_TYPE = 'CSTR',
};
