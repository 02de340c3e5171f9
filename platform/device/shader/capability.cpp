// capability.cpp: the shader model the device reports. The executor runs every instruction,
// register and flow-control form of vs_3_0 and ps_3_0 (and of the 2.0 and 2.x models below
// them), so the device reports 300.
//
// Vertex constants (kVertexConstants, 1024): how many c# a vertex program may name is not fixed
// by its model but by the device, which offers 256 or more; the runtime checks a program's c#
// against that figure. Compilers place their literals after the highest constant a program
// declares, so a program with a large matrix palette names constants past 256 (a vs_2_0 skinning
// program of our corpus defines c297). 1024 holds every such program with room to spare while
// the constant store and each program's def table stay small (16 KB each); the 11-bit register
// field could name 2048.
#include "device/shader/shader.h"

namespace dev::shader {

int ShaderModelSupported() {
    return 300;
}

std::uint32_t VertexConstantsSupported() {
    return kVertexConstants;
}

}  // namespace dev::shader
