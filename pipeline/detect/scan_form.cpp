/*
 * Tells which scan forms the processor can run; FastestScan() puts its questions to Runs(), from
 * the widest form down.
 */
#include "pipeline/detect/scan_form.h"

namespace glyfto {

bool Runs(ScanForm form) {
#if defined(__SSE2__)
    // The processor is asked once, on the first call; later calls read the stored answers.
    static const bool ssse3 = __builtin_cpu_supports("ssse3"), avx2 = __builtin_cpu_supports("avx2"),
                      avx512 = __builtin_cpu_supports("avx512bw");
    return form == ScanForm::kBytewise || (form == ScanForm::kSsse3 && ssse3) || (form == ScanForm::kAvx2 && avx2) ||
           (form == ScanForm::kAvx512 && avx512);
#else
    return form == ScanForm::kBytewise;
#endif
}

ScanForm FastestScan() {
    // Runs() accepts kBytewise on every build, so the chain can end there untested.
    static const ScanForm fastest = Runs(ScanForm::kAvx512)  ? ScanForm::kAvx512
                                    : Runs(ScanForm::kAvx2)  ? ScanForm::kAvx2
                                    : Runs(ScanForm::kSsse3) ? ScanForm::kSsse3
                                                             : ScanForm::kBytewise;
    return fastest;
}

}  // namespace glyfto
