/*
 * Picks the table preset for a mode number and has it fill the table passed in. One function
 * serves the exports of UTF-8 text, the other the filter modes, and callers reach both through the
 * pointers in kExportStage. A mode without a case leaves the table as it came.
 */
#include "presets/export_stage.h"

#include <string>

namespace glyfto {

namespace {

void applyUtf8Export(mt* table, int32_t pop_ind) {
    switch (pop_ind) {
        case kModeHtml: table->SetBe2Html(); break;
        case kMode7Bit: table->SetBe27bit(); break;
        case kModeTos: table->SetBe2Tos(); break;
        case kModeMac: table->SetBe2Mac(); break;
        case kModeUpper: table->SetUpper(); break;
        case kModePc: table->SetBe2Pc(); break;
        case kModeAnsi: table->SetBe2Ansi(); break;
        default: break;
    }
}

// The user's table, beside the executable or at the path given.
void applyFreeTable(mt* table, const Diagnostics& diag, const char* path) {
    if (path == nullptr) {
        table->GetFreeStyle("/FreeUserTable", diag);
        return;
    }
    // GetFreeStyle joins folder and name as they stand, so the name carries the slash: "a/b.txt"
    // gives "a" and "/b.txt", a bare "b.txt" gives "." and "/b.txt". For "/b.txt" the folder goes
    // in empty, or the path would begin with two slashes.
    const std::string at = path;
    const std::size_t slash = at.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
    const std::string name = "/" + (slash == std::string::npos ? at : at.substr(slash + 1));
    table->GetFreeStyle(name.c_str(), diag, folder == "/" ? "" : folder.c_str());
}

void applyModeFilter(mt* table, int32_t pop_ind, const Diagnostics& diag, const char* free_table_path) {
    switch (pop_ind) {
        case kModeAddNL: table->SetAddNL(); break;
        case kModeDezimal: table->SetDezimal(); break;
        case kModeHexa: table->SetHexa(); break;
        case kModeGFX: table->SetGFX(); break;
        case kModeFreeTable: applyFreeTable(table, diag, free_table_path); break;
        default: break;
    }
}

}  // namespace

const ExportStage kExportStage{applyUtf8Export, applyModeFilter};

}  // namespace glyfto
