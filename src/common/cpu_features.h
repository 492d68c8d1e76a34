#pragma once
// What the processor offers beyond the x86-64 baseline, for the kernels that
// have a wider build beside their portable one. Asked of CPUID once, when a
// kernel first needs it (__builtin_cpu_supports would link in a constructor
// that queries every leaf at each start, slow under virtualisation), and
// never changed afterwards. Everything is false where the build is not for
// x86 or the compiler offers no target attributes.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VRAX_X86_KERNELS 1
#endif

namespace vrax {

struct CpuFeatures {
    // PCLMULQDQ and SSE4.1: the 128-bit carry-less multiply.
    bool clmul = false;
    // AVX2, with the system saving the 256-bit registers.
    bool avx2 = false;
    // VPCLMULQDQ on 256-bit registers (with avx2).
    bool vpclmul_avx2 = false;
    // VPCLMULQDQ with AVX-512F, the system saving the opmask and 512-bit
    // registers (with vpclmul_avx2).
    bool vpclmul_avx512 = false;
    // AVX-512F, BW and VL with BMI2, the system saving their registers.
    bool avx512bw = false;
    // BMI2.
    bool bmi2 = false;
    // BMI1, BMI2 and LZCNT, with PEXT done in hardware at full speed (AMD
    // and Hygon processors before family 19h microcode it, many times
    // slower).
    bool fast_pext = false;
};

const CpuFeatures& cpu_features();

}  // namespace vrax
