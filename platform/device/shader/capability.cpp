#include "device/shader/shader.h"

namespace dev::shader {

int ShaderModelSupported() { return 300; }

}  // namespace dev::shader
