// Arithmetic instructions, operand decoding and result modifiers, each case one small ps_3_0
// program run over a batch whose input v0 holds (1.5, -2, 0.25, 4) in every lane.
#include <cfloat>
#include <cmath>
#include <vector>

#include "exec_harness.h"

namespace {

using namespace exectest;

struct Case {
    const char* body;  // instructions; oC0 starts as (0, 0, 0, 1)
    // Expected oC0 in x, y, z, w order, the same for every lane because the input is uniform
    // across the batch.
    float want[4];
};

// Rows depend on the constants in kHeader. For example, cmp picks per component by v0 >= 0, so
// (1.5, -2, 0.25, 4) gives c0.x = 9 except in y, where -2 picks c1.y = 2. Rows that go through r0
// also check write masks: the last one writes only r0.y, so 9 and 8 from c0 must survive around
// the sine.
const Case kCases[] = {
    {"mov oC0, v0", {1.5f, -2, 0.25f, 4}},
    {"mov oC0, v0.wzyx", {4, 0.25f, -2, 1.5f}},
    {"mov oC0, -v0.y", {2, 2, 2, 2}},
    {"mov oC0, v0_abs", {1.5f, 2, 0.25f, 4}},
    {"mov oC0, -v0_abs", {-1.5f, -2, -0.25f, -4}},
    {"mov r0, c0.x\nmov r0.yw, v0\nmov oC0, r0", {9, -2, 9, 4}},
    {"mov_sat oC0, v0", {1, 0, 0.25f, 1}},
    {"add oC0, v0, v0.yxwz", {-0.5f, -0.5f, 4.25f, 4.25f}},
    {"sub oC0, v0, c0", {-7.5f, -12, -7.75f, 4}},
    {"mul oC0, v0, v0", {2.25f, 4, 0.0625f, 16}},
    {"mad oC0, v0, c1, v0.x", {3, -2.5f, 1.25f, 5.5f}},
    {"dp3 oC0, v0, c1", {-2.75f, -2.75f, -2.75f, -2.75f}},
    {"dp4 oC0, v0, c1", {1.25f, 1.25f, 1.25f, 1.25f}},
    {"dp2add oC0, v0, c1, c0.y", {7.5f, 7.5f, 7.5f, 7.5f}},
    {"min oC0, v0, c1.x", {1, -2, 0.25f, 1}},
    {"max oC0, v0, c1.x", {1.5f, 1, 1, 4}},
    {"cmp oC0, v0, c0.x, c1.y", {9, 2, 9, 9}},
    {"lrp oC0, c2.x, v0, c1", {1.25f, 0, -0.375f, 2.5f}},
    {"frc oC0, v0", {0.5f, 0, 0.25f, 0}},
    {"abs oC0, v0", {1.5f, 2, 0.25f, 4}},
    {"crs r0.xyz, v0, c1\nmov oC0, r0", {1.5f, 1.75f, 5, 0}},
    {"rcp oC0, v0.w", {0.25f, 0.25f, 0.25f, 0.25f}},
    {"rcp oC0, c0.w", {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}},
    {"rsq oC0, v0.w", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"rsq oC0, -v0.w", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"rsq oC0, c0.w", {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}},
    {"exp oC0, v0.w", {16, 16, 16, 16}},
    {"exp oC0, v0.y", {0.25f, 0.25f, 0.25f, 0.25f}},
    {"log oC0, v0.z", {-2, -2, -2, -2}},
    {"log oC0, -v0.w", {2, 2, 2, 2}},
    {"log oC0, c0.w", {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
    {"pow oC0, v0.w, c2.x", {2, 2, 2, 2}},
    {"pow oC0, c0.w, c0.w", {1, 1, 1, 1}},
    {"pow oC0, c0.w, v0.w", {0, 0, 0, 0}},
    {"nrm r0, c3\nmov oC0, r0", {0.6f, 0, 0.8f, 2}},
    {"nrm r0, c4\nmov oC0, r0", {0, 0, 0, FLT_MAX}},
    {"sincos r0.xy, c0.w\nmov oC0, r0", {1, 0, 0, 0}},
    {"mov r0, c0\nsincos r0.y, c5.x\nmov oC0, r0", {9, 1, 8, 0}},
};

// c0.w and c4.xyz supply the zeros for the rcp, rsq, log, pow and nrm edge cases. c3 has xyz
// length 5, so nrm turns its w of 10 into 2, which shows that w is scaled too.
const char* kHeader =
    "ps_3_0\n"
    "def c0, 9, 10, 8, 0\n"
    "def c1, 1, 2, -1, 1\n"
    "def c2, 0.5, 0, 0, 0\n"
    "def c3, 3, 0, 4, 10\n"
    "def c4, 0, 0, 0, 1\n"
    "def c5, 1.57079637, 0, 0, 0\n"
    "dcl_texcoord v0\n";

TEST(ExecArith, InstructionTable) {
    for (const Case& c : kCases) {
        // Both paths are held to the same table values, not to each other.
        for (ExecPath path : {ExecPath::Scalar, ExecPath::Best}) {
            auto s = Build(std::string(kHeader) + c.body + "\n", path);
            ASSERT_TRUE(s) << c.body;
            PixelBatch b;
            Fill(b.inputs[0], 1.5f, -2, 0.25f, 4);
            b.Run(*s);
            // The tolerance is relative, so an expected 0 must match exactly, and an infinity
            // fails where FLT_MAX is wanted.
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < kLanes; ++i)
                    ASSERT_NEAR(b.color[0].c[k][i], c.want[k], std::fabs(c.want[k]) * 1e-6f)
                        << c.body << " component " << k << " lane " << i;
        }
    }
}

}  // namespace
