#include "presets/export_stage.h"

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

void applyModeFilter(mt* table, int32_t pop_ind, const Diagnostics& diag, const char* free_table_folder) {
    switch (pop_ind) {
        case kModeAddNL: table->SetAddNL(); break;
        case kModeDezimal: table->SetDezimal(); break;
        case kModeHexa: table->SetHexa(); break;
        case kModeGFX: table->SetGFX(); break;
        case kModeFreeTable: table->GetFreeStyle("/FreeUserTable", diag, free_table_folder); break;
        default: break;
    }
}

}  // namespace

const ExportStage kExportStage{applyUtf8Export, applyModeFilter};

}  // namespace glyfto
