/*
 * Combines what CPUID says the processor can do with what XGETBV says the system saves, and
 * derives the flags from both. Wider registers need both answers, because their instructions fault
 * where the system has not enabled that state. If a basic CPUID query fails, the flags keep their
 * false defaults.
 */
#include "common/cpu_features.h"

#ifdef VRAX_X86_KERNELS
#include <cpuid.h>

#include <cstdint>
#endif

namespace vrax {

namespace {

#ifdef VRAX_X86_KERNELS
// The register state that XGETBV reports the system as saving.
std::uint64_t saved_state() {
    unsigned lo = 0, hi = 0;
    // XGETBV faults unless OSXSAVE is set, so ask_cpu tests that bit before calling here.
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return static_cast<std::uint64_t>(hi) << 32 | lo;
}

CpuFeatures ask_cpu() {
    CpuFeatures f;
    unsigned max_leaf = 0, vendor_b = 0, vendor_c = 0, vendor_d = 0;
    if (__get_cpuid(0, &max_leaf, &vendor_b, &vendor_c, &vendor_d) == 0) return f;
    unsigned eax1 = 0, ebx1 = 0, ecx1 = 0, edx1 = 0;
    if (__get_cpuid(1, &eax1, &ebx1, &ecx1, &edx1) == 0) return f;
    unsigned ebx7 = 0, ecx7 = 0;
    if (max_leaf >= 7) {
        unsigned eax7 = 0, edx7 = 0;
        // __cpuid_count does not check the leaf itself, hence the max_leaf test; without leaf 7
        // both words stay 0 and the flags built on them stay false.
        __cpuid_count(7, 0, eax7, ebx7, ecx7, edx7);
    }
    unsigned ecx_ext = 0;
    {
        unsigned eax = 0, ebx = 0, edx = 0;
        if (__get_cpuid(0x80000001, &eax, &ebx, &ecx_ext, &edx) == 0) ecx_ext = 0;
    }
    // The 128-bit registers are always saved on a 64-bit system; wider ones
    // only where the system says so.
    const std::uint64_t state = (ecx1 & bit_OSXSAVE) != 0 ? saved_state() : 0;
    const bool ymm = (ecx1 & bit_AVX) != 0 && (state & 0x6) == 0x6;
    // 0xE6 adds the opmask and 512-bit state to the XMM and YMM bits of 0x6; a state of 0x7 gives
    // ymm but not zmm.
    const bool zmm = ymm && (state & 0xE6) == 0xE6;

    f.clmul = (ecx1 & bit_PCLMUL) != 0 && (ecx1 & bit_SSE4_1) != 0;
    f.avx2 = ymm && (ebx7 & bit_AVX2) != 0;
    f.vpclmul_avx2 = f.clmul && f.avx2 && (ecx7 & bit_VPCLMULQDQ) != 0;
    f.vpclmul_avx512 = f.vpclmul_avx2 && zmm && (ebx7 & bit_AVX512F) != 0;
    f.bmi2 = (ebx7 & bit_BMI2) != 0;
    constexpr unsigned avx512bw = bit_AVX512F | bit_AVX512BW | bit_AVX512VL | bit_BMI2;
    f.avx512bw = zmm && (ebx7 & avx512bw) == avx512bw;

    // "AuthenticAMD" and "HygonGenuine".
    const bool amd = (vendor_b == 0x68747541 && vendor_d == 0x69746e65 && vendor_c == 0x444d4163) ||
                     (vendor_b == 0x6f677948 && vendor_d == 0x6e65476e && vendor_c == 0x656e6975);
    const unsigned base_family = (eax1 >> 8) & 0xF;
    // The extended field counts only when the base is 0xF: 0xF plus 0xA gives 0x19, which passes
    // the test below, while 0xF plus 8 gives 0x17, which does not.
    const unsigned family = base_family == 0xF ? base_family + ((eax1 >> 20) & 0xFF) : base_family;
    f.fast_pext = (ebx7 & bit_BMI) != 0 && f.bmi2 && (ecx_ext & bit_LZCNT) != 0 && !(amd && family < 0x19);
    return f;
}
#else
CpuFeatures ask_cpu() { return {}; }
#endif

}  // namespace

const CpuFeatures& cpu_features() {
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
    // ask_cpu.
    static const CpuFeatures features = ask_cpu();
    return features;
}

}  // namespace vrax
