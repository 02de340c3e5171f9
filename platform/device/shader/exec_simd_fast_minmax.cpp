// exec_simd_fast_minmax.cpp: the kernels made for one min or max (exec_simd_fast-inl.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_fast_minmax.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "device/shader/exec_simd_fast-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

Kernel FastMinMax(const Op& op, bool mod, bool rel) {
    switch (op.kind) {
        case Kind::Min:
            return Pick<Shape::Binary, nullptr, Ops::Min>(op, mod, rel);
        case Kind::Max:
            return Pick<Shape::Binary, nullptr, Ops::Max>(op, mod, rel);
        default:
            return nullptr;
    }
}

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
