// exec_simd_fast_mad.cpp: the kernels made for one mad or cmp (exec_simd_fast-inl.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_fast_mad.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "device/shader/exec_simd_fast-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

Kernel FastMadCmp(const Op& op, bool mod, bool rel) {
    switch (op.kind) {
        case Kind::Mad:
            return Pick<Shape::Ternary, nullptr, nullptr, Ops::Mad>(op, mod, rel);
        case Kind::Cmp:
            return Pick<Shape::Ternary, nullptr, nullptr, Ops::Cmp>(op, mod, rel);
        default:
            return nullptr;
    }
}

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
