// The ways the scans of a text (the byte marks, the UTF-8 check) can run,
// each with the same result: byte by byte, and 64 bytes at a time in 16-,
// 32- or 64-byte registers where the processor has them.
#pragma once

namespace glyfto {

enum class ScanForm { kBytewise, kSsse3, kAvx2, kAvx512 };
constexpr ScanForm kScanForms[] = {ScanForm::kBytewise, ScanForm::kSsse3, ScanForm::kAvx2, ScanForm::kAvx512};

// Whether this processor runs the form.
bool Runs(ScanForm form);
// The widest form this processor runs.
ScanForm FastestScan();

}  // namespace glyfto
