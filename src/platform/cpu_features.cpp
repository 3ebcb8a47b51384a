/*
 * Asks the processor once which instruction sets it offers and hands every caller the same answer.
 */
#include "platform/cpu_features.h"

namespace pedtally {

namespace {

CpuFeatures probe() {
  CpuFeatures f;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  f.popcnt = __builtin_cpu_supports("popcnt");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.avx512f = __builtin_cpu_supports("avx512f");
  f.avx512bw = __builtin_cpu_supports("avx512bw");
  f.avx512vl = __builtin_cpu_supports("avx512vl");
  f.avx512vpopcntdq = __builtin_cpu_supports("avx512vpopcntdq");
#endif
  return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  // A function-local static is initialised by the first call alone, even when several threads
  // arrive together.
  static const CpuFeatures features = probe();
  return features;
}

}  // namespace pedtally
