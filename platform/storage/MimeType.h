#pragma once

#include "support/SupportDefs.h"

class BMimeType {
public:
    // A type "supertype[/subtype]" of printable ASCII without blanks or
    // separators, shorter than B_MIME_TYPE_LENGTH.
    static bool IsValid(const char* type);
};
