#pragma once
// Checked preconditions and invariants of the library's inner code: what its
// comments promise about counts, ranges and orderings, stated so that the
// sanitizer and fuzzing builds check it on every run. Release builds compile
// the checks out (VRAX_ASSUME still tells the compiler what holds).
//
// VRAX_CHECK_INVARIANTS is set by the build for those builds only; a failed
// check there names itself on the standard error and aborts, which the
// sanitizers and libFuzzer report with a stack. Nothing of this is in a
// release library, which prints nothing and never exits.

#if defined(VRAX_CHECK_INVARIANTS)
#include <cstdio>
#include <cstdlib>

namespace vrax::invariant_detail {

[[noreturn, gnu::cold, gnu::noinline]] inline void failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace vrax::invariant_detail

#define VRAX_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::vrax::invariant_detail::failed(#condition, __FILE__, __LINE__))
#define VRAX_ASSUME(condition) VRAX_ASSERT(condition)
#define VRAX_CHECKING_INVARIANTS 1
#else
// Not evaluated, but its names count as used.
#define VRAX_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
// What the optimiser may rely on; the checking builds test it instead.
#define VRAX_ASSUME(condition) ((condition) ? static_cast<void>(0) : __builtin_unreachable())
#define VRAX_CHECKING_INVARIANTS 0
#endif
