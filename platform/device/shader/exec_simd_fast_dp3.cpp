// exec_simd_fast_dp3.cpp: the kernels made for one dp3 (exec_simd_fast-inl.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_fast_dp3.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "device/shader/exec_simd_fast-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

Kernel FastDp3(const Op& op, bool mod, bool rel) {
    return op.kind == Kind::Dp3 ? Pick<Shape::Dot3>(op, mod, rel) : nullptr;
}

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
