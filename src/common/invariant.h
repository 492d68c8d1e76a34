#pragma once
// Checked preconditions and invariants of the library's inner code: what its
// comments promise about counts, ranges and orderings, stated so that the
// sanitizer and fuzzing builds check it on every run. Release builds compile
// the checks out (VRAX_ASSUME still tells the compiler what holds).
//
// VRAX_CHECK_INVARIANTS is set by the build for those builds only. Even
// there the library prints nothing: a failed check traps inside failed(),
// whose arguments name the condition and its place, and the sanitizers,
// libFuzzer or a debugger report it with a stack. Nothing of this is in a
// release library.

#if defined(VRAX_CHECK_INVARIANTS)
namespace vrax::invariant_detail {

[[noreturn, gnu::cold, gnu::noinline]] inline void failed(const char* condition, const char* file, int line) {
    // Kept live, so that the frame shows them.
    asm volatile("" : : "r"(condition), "r"(file), "r"(line));
    __builtin_trap();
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
