// Flow control: divergent branches under lane masks, loops with aL and relative addressing,
// breaks per lane, subroutines, predication, and the bound on executed instructions.
#include <chrono>

#include "exec_harness.h"

namespace {

using namespace exectest;

// Every lane's v0.x is its lane number, so lanes take different ways through the program.
void LaneNumbers(Lanes& l) {
    for (int i = 0; i < kLanes; ++i) {
        l.c[0][i] = float(i);
        // y counts down from 16 to 1 as x counts up from 0.
        l.c[1][i] = float(kLanes - i);
        l.c[2][i] = 0;
        l.c[3][i] = 1;
    }
}

// A pixel program gets the lane numbers in v0 and its result is read from oC0; a vertex program
// gets them in v1 and its result is read from output slot 1. New rows have to keep to these
// registers.
struct FlowCase {
    const char* name;
    const char* program;  // vs_3_0 writing o1, or ps_3_0 writing oC0
    float want[kLanes];   // x of the result per lane
};

// The first three numbers of a loop's defi are passes, start and step: 3, 2, 2 makes aL 2, 4 and
// 6, which sums c2, c4 and c6 to 111. A lane that breaks keeps its registers: in the rep of ten,
// lane 3 stops at 3, while lanes 10 to 15 run out of passes at 10. The nested loops give 21 only
// if aL is back at 4 and then 5 after each inner loop, since c4 holds 1 and c5 holds 20.
const FlowCase kFlow[] = {
    {"predicate if/else",
     "ps_3_0\ndef c0, 7.5, 1, 2, 0\ndcl_texcoord v0\n"
     "setp_gt p0.x, v0.x, c0.x\nif p0.x\nmov r0, c0.y\nelse\nmov r0, c0.z\nendif\nmov oC0, r0\n",
     {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"negated predicate and nested compare",
     "ps_3_0\ndef c0, 3.5, 11.5, 1, 2\ndef c1, 3, 0, 0, 0\ndcl_texcoord v0\n"
     "setp_lt p0, v0.x, c0.x\nmov r0, c1.y\nif !p0.x\nif_gt v0.x, c0.y\nmov r0, c0.w\nelse\n"
     "mov r0, c0.z\nendif\nelse\nmov r0, c1.x\nendif\nmov oC0, r0\n",
     {3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}},
    {"break per lane leaves the others looping",
     "ps_3_0\ndefi i0, 10, 0, 1, 0\ndef c0, 1, 0, 0, 0\ndcl_texcoord v0\n"
     "mov r0, c0.y\nrep i0\nadd r0.x, r0.x, c0.x\nbreak_ge r0.x, v0.x\nendrep\nmov oC0, r0\n",
     {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10, 10, 10}},
    {"break inside a divergent if, then more code in the loop",
     "ps_3_0\ndefi i0, 6, 0, 1, 0\ndef c0, 1, 0, 4.5, 0\ndcl_texcoord v0\n"
     "mov r0, c0.y\nmov r1, c0.y\nrep i0\nadd r1.x, r1.x, c0.x\n"
     "setp_gt p0.x, r1.x, v0.x\nif p0.x\nbreak\nendif\nadd r0.x, r0.x, c0.x\nendrep\n"
     "mov oC0, r0\n",
     {0, 1, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}},
    {"predicated writes",
     "ps_3_0\ndef c0, 5.5, 1, 2, 0\ndcl_texcoord v0\n"
     "setp_ge p0.y, v0.x, c0.x\nmov r0, c0.w\n(p0.y) mov r0.x, c0.y\n(!p0.y) add r0.x, r0.x, c0.z\n"
     "mov oC0, r0\n",
     {2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"loop counter steps through constants",
     "vs_3_0\ndefi i0, 3, 2, 2, 0\ndef c2, 1, 0, 0, 0\ndef c4, 10, 0, 0, 0\ndef c6, 100, 0, 0, 0\n"
     "dcl_position v0\ndcl_texcoord v1\ndcl_position o0\ndcl_texcoord o1\n"
     "mov o0, v0\nmov r0, c0\nloop aL, i0\nadd r0, r0, c[aL]\nendloop\nmov o1, r0\n",
     {111, 111, 111, 111, 111, 111, 111, 111, 111, 111, 111, 111, 111, 111, 111, 111}},
    {"inner loop restores the outer counter",
     "vs_3_0\ndefi i0, 2, 4, 1, 0\ndefi i1, 3, 0, 1, 0\ndef c4, 1, 0, 0, 0\ndef c5, 20, 0, 0, 0\n"
     "dcl_position v0\ndcl_position o0\ndcl_texcoord o1\n"
     "mov o0, v0\nmov r0, c0\nloop aL, i0\nloop aL, i1\nadd r0.y, r0.y, c[aL]\nendloop\n"
     "add r0.x, r0.x, c[aL]\nendloop\nmov o1, r0\n",
     {21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21}},
    {"a0 per lane, out of range reads give 0",
     "vs_3_0\ndef c10, 5, 0, 0, 0\ndef c11, 6, 0, 0, 0\ndef c12, 7, 0, 0, 0\n"
     "def c0, 10, -20, 0, 0\ndcl_position v0\ndcl_texcoord v1\ndcl_position o0\ndcl_texcoord o1\n"
     "mov o0, v0\nadd r0, v1.x, c0.x\nmova a0.x, r0.x\nmov r1, c[a0.x]\nadd r0, v1.x, c0.y\n"
     "mova a0.y, r0.x\nadd r1, r1, c[a0.y + 10]\nmov o1, r1\n",
     {5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0}},  // lanes 0-9 read c-10 .. c-1
    {"a0 changed by a second mova is read anew",
     "vs_3_0\ndef c10, 5, 0, 0, 0\ndef c11, 6, 0, 0, 0\ndef c12, 7, 0, 0, 0\ndef c13, 100, 0, 0, 0\n"
     "def c0, 10, 1, 0, 0\ndcl_position v0\ndcl_texcoord v1\ndcl_position o0\ndcl_texcoord o1\n"
     "mov o0, v0\nadd r0, v1.x, c0.x\nmova a0.x, r0.x\nmov r1, c[a0.x]\nadd r0, r0, c0.y\n"
     "mova a0.x, r0.x\nadd r1, r1, c[a0.x]\nmov o1, r1\n",
     {11, 13, 107, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"subroutines: call, callnz on b# and on p0",
     "ps_3_0\ndefb b0, false\ndefb b1, true\ndef c0, 1, 100, 8.5, 0\ndcl_texcoord v0\n"
     "mov r0, c0.w\ncallnz l0, b0\ncallnz l1, b1\nsetp_gt p0.x, v0.x, c0.z\ncallnz l0, p0.x\n"
     "callnz l1, !b0\nmov oC0, r0\nret\nlabel l0\nadd r0.x, r0.x, c0.y\nret\n"
     "label l1\nadd r0.x, r0.x, c0.x\nret\n",
     {2, 2, 2, 2, 2, 2, 2, 2, 2, 102, 102, 102, 102, 102, 102, 102}},
    {"uniform if on b#",
     "ps_3_0\ndefb b0, true\ndef c0, 1, 2, 0, 0\ndcl_texcoord v0\n"
     "if !b0\nmov r0, c0.x\nelse\nmov r0, c0.y\nendif\nmov oC0, r0\n",
     {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
};

TEST(ExecFlow, LanesFollowTheirOwnPath) {
    for (const FlowCase& c : kFlow) {
        for (ExecPath path : {ExecPath::Scalar, ExecPath::Best}) {
            auto s = Build(c.program, path);
            ASSERT_TRUE(s) << c.name;
            // Points into pb or vb, whichever the program's type selects; both live until the end
            // of the loop body, so the comparison below can read through it.
            const Lanes* result;
            PixelBatch pb;
            VertexBatch vb;
            if (s->Info().type == ShaderType::Pixel) {
                LaneNumbers(pb.inputs[0]);
                pb.Run(*s);
                result = &pb.color[0];
            } else {
                // v0 is left at the harness's (0, 0, 0, 1) because the vertex programs copy it to
                // the position.
                LaneNumbers(vb.inputs[1]);
                vb.Run(*s);
                result = &vb.outputs[1];
            }
            // No wanted value is negative, so a lane left at the batch's initial -7 fails too.
            for (int i = 0; i < kLanes; ++i)
                EXPECT_EQ(result->c[0][i], c.want[i]) << c.name << " lane " << i;
        }
    }
}

// A v# the program does not declare is not part of its batch: a relative read of it gives 0 like
// one out of range, never what an earlier program on the same thread left in its register.
TEST(ExecFlow, RelativeReadsOfUndeclaredInputsGiveZero) {
    for (ExecPath path : {ExecPath::Scalar, ExecPath::Best}) {
        // Declares v1 to v3, so that running it loads those registers with the batch's values.
        auto wide = Build(
            "vs_3_0\ndcl_position v0\ndcl_texcoord v1\ndcl_texcoord1 v2\ndcl_texcoord2 v3\n"
            "dcl_position o0\ndcl_texcoord o1\nmov o0, v0\nadd r0, v1, v2\nadd o1, r0, v3\n",
            path);
        // Declares only v0, then reaches v3 with a0 = 3 and v1 with a0 = 1. r0.x keeps the v3 read
        // and r0.y takes r0.x plus v1.x, so stale 7s would show as 7 in x and 14 in y.
        auto narrow = Build(
            "vs_3_0\ndef c0, 3, 1, 0, 0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\n"
            "mov o0, v0\nmova a0.x, c0.x\nmov r0, v0[a0.x]\nmova a0.x, c0.y\nadd r0.y, r0.x, v0[a0.x].x\n"
            "mov o1, r0\n",
            path);
        ASSERT_TRUE(wide && narrow);
        VertexBatch first;
        for (Lanes& l : first.inputs) Fill(l, 7, 7, 7, 7);
        first.Run(*wide);  // leaves 7s in the registers of v1..v3
        // The two runs must stay in this order and on this thread, or no old values would be there
        // to leak into the second one.
        VertexBatch second;
        second.Run(*narrow);
        for (int i = 0; i < kLanes; ++i) {
            EXPECT_EQ(second.outputs[1].c[0][i], 0.0f) << "v3, lane " << i;
            EXPECT_EQ(second.outputs[1].c[1][i], 0.0f) << "v1, lane " << i;
        }
    }
}

TEST(ExecFlow, LanesPastTheCountDoNotRun) {
    // Lanes 8-15 hold values that would loop to the instruction bound; only lanes 0-7 count.
    auto s = Build(
        "ps_3_0\ndefi i0, 255, 0, 1, 0\ndef c0, 1, 0, 0, 0\ndcl_texcoord v0\nmov r0, c0.y\nrep i0\n"
        "rep i0\nadd r0.x, r0.x, c0.x\nbreak_ge r0.x, v0.x\nendrep\nbreak_ge r0.x, v0.x\nendrep\n"
        "mov oC0, r0\n");
    ASSERT_TRUE(s);
    PixelBatch b;
    // In this full run each lane ends with its own number, so lanes 8 to 15 have a nonzero colour
    // before the short run.
    LaneNumbers(b.inputs[0]);
    b.Run(*s);  // a full batch first, so that the registers hold values of all 16 lanes
    // A count that grows by 1 cannot reach 1e30 within the passes of these loops, so such a lane
    // would never take either break.
    for (int i = 8; i < kLanes; ++i) b.inputs[0].c[0][i] = 1e30f;
    b.job.count = 8;
    b.Run(*s);
    // The add comes before the test, so lane 0 leaves with 1 just as lane 1 does. The outer
    // break_ge sees the same r0.x as the inner one, so a lane that left the inner loop leaves the
    // outer one as well.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.color[0].c[0][i], i == 0 ? 1.0f : float(i)) << i;
    // The wanted 0 differs both from the batch's initial -7 and from the 8 to 15 of the first run,
    // so the short run has to clear these lanes and not just skip them.
    for (int i = 8; i < kLanes; ++i)
        EXPECT_EQ(b.color[0].c[0][i], 0.0f) << i;  // never ran, nothing stale
}

TEST(ExecFlow, BuiltInConstantsAndTheirOverrides) {
    // The library's b#/i# values hold unless the program defines its own.
    auto s = Build(
        "vs_2_0\ndefi i1, 2, 0, 1, 0\ndef c0, 1, 0, 0, 0\ndcl_position v0\n"
        "mov oPos, v0\nmov r0, c1\nrep i0\nadd r0.x, r0.x, c0.x\nendrep\n"
        "rep i1\nadd r0.y, r0.y, c0.x\nendrep\nif b3\nadd r0.z, r0.z, c0.x\nendif\nmov oT0, r0\n");
    ASSERT_TRUE(s);
    VertexBatch b;
    // Only the pass count is set, which is all that rep needs from an i# register.
    b.constants.i[0][0] = 5;
    b.constants.i[1][0] = 9;  // overridden by defi
    // Bit n of this mask is b#n, so this sets b3 alone.
    b.constants.b = 1u << 3;
    // r0 starts as a copy of c1, so w carries this library value through untouched while x, y and
    // z count from 0.
    b.constants.f[1][3] = 0.5f;
    b.Run(*s);
    ASSERT_EQ(s->Info().outputs.size(), 2u);
    // The size check above guards this index. oPos is the first entry and oT0 the second, and the
    // entry gives the slot that oT0 was written to.
    const Lanes& t0 = b.outputs[s->Info().outputs[1].slot];
    // x counts the 5 passes of the library's i0, y the 2 passes of the program's own i1 and not
    // the library's 9, and z the single add under b3.
    EXPECT_EQ(t0.c[0][0], 5);
    EXPECT_EQ(t0.c[1][0], 2);
    EXPECT_EQ(t0.c[2][0], 1);
    EXPECT_EQ(t0.c[3][0], 0.5f);
}

// texkill fails a lane when x, y or z is below 0. With y and z at 0 only x decides: it is the lane
// number minus 3.5, so lanes 0 to 3 run from -3.5 to -0.5 and fail, while lane 4 has 0.5 and
// stays. That gives bits 0 to 3, the mask 0x000F.
TEST(ExecFlow, KillMarksOnlyTheLanesThatFail) {
    auto s = Build(
        "ps_3_0\ndef c0, -3.5, 0, 0, 0\ndcl_texcoord v0\n"
        "add r0, v0.x, c0.x\nmov r0.yzw, c0.y\ntexkill r0\nmov oC0, v0\n");
    ASSERT_TRUE(s);
    PixelBatch b;
    LaneNumbers(b.inputs[0]);
    b.Run(*s);
    EXPECT_TRUE(s->Info().usesKill);
    EXPECT_EQ(b.job.killMask, 0x000Fu);
}

// The four nested loops ask for about 4.2 billion passes. Only the time is checked, because where
// the bound cuts the program off decides what r0 holds.
TEST(ExecFlow, RunawayLoopsStop) {
    // 255^4 passes: the executor's bound on executed instructions ends it in a fraction of a
    // second.
    auto s = Build(
        "ps_3_0\ndefi i0, 255, 0, 1, 0\ndef c0, 1, 0, 0, 0\ndcl_texcoord v0\nmov r0, c0.y\nrep i0\n"
        "rep i0\nrep i0\nrep i0\nadd r0.x, r0.x, c0.x\nendrep\nendrep\nendrep\nendrep\n"
        "mov oC0, r0\n");
    ASSERT_TRUE(s);
    PixelBatch b;
    auto start = std::chrono::steady_clock::now();
    b.Run(*s);
    // Five seconds is far above the expected time, so a slow or busy machine does not fail the
    // test, while a loop that runs unbounded still does. The steady clock keeps changes of the
    // system time out of the measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
