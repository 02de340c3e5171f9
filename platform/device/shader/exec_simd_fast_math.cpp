// exec_simd_fast_math.cpp: the kernels made for one rcp, rsq, nrm or pow (exec_simd_fast-inl.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_fast_math.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "device/shader/exec_simd_fast-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

Kernel FastMath(const Op& op, bool mod, bool rel) {
    switch (op.kind) {
        case Kind::Rcp:
            return Pick<Shape::Rcp>(op, mod, rel);
        case Kind::Rsq:
            return Pick<Shape::Rsq>(op, mod, rel);
        case Kind::Nrm:
            return Pick<Shape::Nrm>(op, mod, rel);
        case Kind::Pow:
            return Pick<Shape::Pow>(op, mod, rel);
        default:
            return nullptr;
    }
}

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
