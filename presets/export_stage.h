// The conversion steps that only the desktop program and the command line
// have: the export presets for UTF-8 text and the filters of the modes from
// 50 up. The add-on's build does not link them.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"
#include "core/mt.h"

namespace glyfto {

struct ExportStage {
    // The preset for a UTF-8 file in a mode below 50, if the mode has one.
    void (*utf8_export)(mt* table, int32_t pop_ind);
    // The filter of a mode from 50 up, if the mode has one. free_table_path
    // names the user's table; null means FreeUserTable beside the executable.
    void (*mode_filter)(mt* table, int32_t pop_ind, const Diagnostics& diag, const char* free_table_path);
};

extern const ExportStage kExportStage;

}  // namespace glyfto
