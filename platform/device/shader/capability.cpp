// capability.cpp: the shader model the device reports. The executor runs every instruction,
// register and flow-control form of vs_3_0 and ps_3_0 (and of the 2.0 and 2.x models below
// them), so the device reports 300.
#include "device/shader/shader.h"

namespace dev::shader {

int ShaderModelSupported() {
    return 300;
}

}  // namespace dev::shader
