// What the processor offers the faster paths: asked once for the process,
// here and nowhere else. The kernels, the kinship screen and the converter
// pick their variants (named ...Avx512, ...Avx2, ...Popcnt, ...Portable)
// from it. Depends on nothing, so that every library may use it.
#pragma once

namespace pedtally {

struct CpuFeatures {
  bool popcnt = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vl = false;
  bool avx512vpopcntdq = false;
};

// The features of this processor (all false off x86-64), probed on the
// first call.
const CpuFeatures& cpuFeatures();

}  // namespace pedtally
