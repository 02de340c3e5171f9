// exec_simd_fast_dot.cpp: the kernels made for one dp3 or dp4 (exec_simd_fast-inl.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_fast_dot.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "device/shader/exec_simd_fast-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

Kernel FastDot(const Op& op, bool mod, bool rel) {
    switch (op.kind) {
        case Kind::Dp3:
            return Pick<Shape::Dot3>(op, mod, rel);
        case Kind::Dp4:
            return Pick<Shape::Dot4>(op, mod, rel);
        default:
            return nullptr;
    }
}

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
