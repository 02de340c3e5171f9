// library_shaders.h: the library's own model shaders, made at start-up and released at the end.
#pragma once

namespace api {

// False when the shaders cannot be made; the library then has no programmable model drawing
// and GetShaderCapability answers 0.
bool InitModelShaders();
void ReleaseModelShaders();

}  // namespace api
