#pragma once

// Whole-picture pixel kernels are plain loops over rows that the compiler vectorises. On
// x86 processors with 256-bit integer vectors the same loops are compiled a second time
// for them and chosen at run time; everywhere else, or with other compilers, the one
// portable build runs. Both builds come from the same source, so they give the same pixels.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARVELO_WIDE_KERNELS 1
#define TARVELO_KERNEL [[gnu::always_inline]] inline
#else
#define TARVELO_WIDE_KERNELS 0
#define TARVELO_KERNEL inline
#endif

namespace tarvelo {

// Benchmarks and tests can hold every kernel to the 128-bit build, to measure and check the
// path that processors without 256-bit vectors (and the 32-bit plug-in on them) take.
inline bool& NarrowVectorsForced() {
  static bool forced = false;
  return forced;
}

#if TARVELO_WIDE_KERNELS
// For the small helpers of hand-written 256-bit loops: compiled for those vectors and always
// inlined into the loop that calls them.
#define TARVELO_AVX2_INLINE gnu::target("avx2"), gnu::always_inline

inline bool WideVectors() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide && !NarrowVectorsForced();
}

template <auto Kernel, typename... Args>
[[gnu::target("avx2")]] void RunWide(Args... args) {
  Kernel(args...);
}
#endif

// Runs Kernel (a function marked TARVELO_KERNEL) with the widest build the processor has.
template <auto Kernel, typename... Args>
void RunKernel(Args... args) {
#if TARVELO_WIDE_KERNELS
  if (WideVectors()) {
    RunWide<Kernel>(args...);
    return;
  }
#endif
  Kernel(args...);
}

}  // namespace tarvelo
