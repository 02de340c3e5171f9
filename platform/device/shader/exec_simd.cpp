// exec_simd.cpp: placeholder until the vector kernels land.
#include "device/shader/exec_machine.h"

namespace dev::shader {

const KernelTable& SimdKernels() { return ScalarKernels(); }

}  // namespace dev::shader
